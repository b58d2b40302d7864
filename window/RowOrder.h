// The orders a click on a column header puts the rows in: names without
// regard to case, sizes and clusters as numbers, times as times, and the
// condition by its text. The listing's own order (directories first, then
// the captions' bytes) breaks every tie, and the parent row stays first, so
// that Up still finds it in row 0.
#pragma once

#include "volume/EntryRow.h"

#include <Qt>

#include <vector>

namespace kestrine {

// The rows' places after sorting `rows`, which are in the listing's order,
// by `column` (an EntryModel::Column) in `order`: element i is the row that
// goes to place i. Rows that tie keep the listing's order either way.
std::vector<int> SortedOrder(const std::vector<EntryRow>& rows, int column, Qt::SortOrder order);

} // namespace kestrine
