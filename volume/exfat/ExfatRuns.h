// Where a deleted exFAT file's data is. exFAT deletion clears the in-use
// bit of the entry set and the file's bits in the allocation bitmap, and
// nothing else: the stream extension keeps the first cluster and the exact
// length, and says whether the data was one run with no FAT chain. For
// such a file the run is known whole. For a file that had a chain, most
// implementations leave the chain in the FAT; where every cluster of it is
// still free and it holds exactly the clusters the length needs, it is the
// file's. Otherwise only the walk over free clusters that FAT recovery uses
// is left.
#pragma once

#include "volume/ClusterRuns.h"

namespace kestrine {

// How a deleted exFAT file's clusters were found.
enum class ExfatRunsFrom {
    Run,        // the contiguous run its entry names
    StaleChain, // its FAT chain, left in place on deletion
    FreeWalk,   // the free-cluster walk: the chain was not there whole
};

struct ExfatRuns {
    WalkedRuns Walked;
    ExfatRunsFrom From = ExfatRunsFrom::FreeWalk;
    // Of a run: how many of its clusters are in use again.
    std::uint64_t InUse = 0;
};

// The clusters of the deleted exFAT file (or folder) `data`. Reads the FAT
// and the bitmap; a failed read raises EDiskAccess.
ExfatRuns DeletedExfatRuns(FAT& volume, const EntryData& data);

// The condition of a deleted exFAT entry: Lost when its first cluster is
// in use (or outside the data area), Partly overwritten when it has a run
// of which some later cluster is in use again, else Recoverable. Reads the
// bitmap; a failed read raises EDiskAccess.
const char* ExfatConditionOf(FAT& volume, const EntryData& data);

// "the contiguous run its entry names", "its FAT chain, left in place",
// "the free clusters from its first on (its FAT chain was not left whole)".
const char* ExfatRunsText(ExfatRunsFrom from);

} // namespace kestrine
