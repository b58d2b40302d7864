// A live file's clusters as runs: its chain in the first FAT, followed from
// the entry's first cluster for as many clusters as its size needs; or, for
// an exFAT file whose entry says it has no FAT chain, the run of that many
// clusters from its first.
#pragma once

#include "volume/ClusterRuns.h"

namespace kestrine {

// The chain of a live file of `data.Size` bytes, as runs in the file's
// order. A chain that leaves the data area or ends before the size is
// covered (a damaged FAT) ends the runs there. One that comes back on
// itself is followed as the FAT says, its clusters given again, until the
// size is covered or the walk has given more clusters than the volume has
// (ClusterChain). Reads the FAT; a failed read raises EDiskAccess.
ClusterRuns ChainRuns(FAT& volume, const EntryData& data);

// Where a cluster's bytes begin on the volume.
std::uint64_t ClusterByteOffset(const FAT& volume, std::uint32_t cluster);

} // namespace kestrine
