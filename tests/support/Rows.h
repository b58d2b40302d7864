// Finding the rows a listing gave, for the tests' checks.
#pragma once

#include "volume/EntryRow.h"

#include <string>
#include <vector>

namespace kestrine::test {

// The row whose caption (the short name as listed) is `caption`; throws
// when there is none, so that a test fails where the row was wanted.
const EntryRow& RowNamed(const std::vector<EntryRow>& rows, const std::string& caption);

} // namespace kestrine::test
