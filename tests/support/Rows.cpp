/*
 * Scans the rows in order for a caption; the reference returned points into the caller's vector.
 */
#include "tests/support/Rows.h"

#include <stdexcept>

namespace kestrine::test {

const EntryRow& RowNamed(const std::vector<EntryRow>& rows, const std::string& caption)
{
    for (const EntryRow& r : rows)
        if (r.Caption == caption)
            return r;
    throw std::runtime_error("no row " + caption);
}

} // namespace kestrine::test
