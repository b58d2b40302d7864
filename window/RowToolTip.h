// The tool tip of a row of the directory list. The captions of the icon
// and list styles are 8.3 names; the tip tells what the caption cannot:
// the long name, the size in bytes, the time it was last written and, for a
// deleted entry, its condition.
#pragma once

#include "volume/EntryRow.h"

#include <QString>

namespace kestrine {

// Rich text, so that a long name wraps at its spaces instead of running
// off the screen; the name is escaped, whatever characters it holds.
QString RowToolTip(const EntryRow& row);

} // namespace kestrine
