// Whether a deleted directory can still be opened, on FAT and exFAT alike
// (DeletedDirectoryStateOf, ExfatDeletedDirectoryState).
#pragma once

namespace kestrine {

enum class DeletedDirectoryState {
    Opens,      // its first cluster is free and still holds its entries
    Lost,       // its first cluster is in use again (or outside the data area)
    Overwritten // its first cluster is free but holds something else now
};

} // namespace kestrine
