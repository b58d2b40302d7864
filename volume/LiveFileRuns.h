// A live file's clusters, as its FAT chain gives them: the bytes a reader
// of the file system reads, for `kestrine-cli cat`.
#pragma once

#include "volume/ClusterRuns.h"

namespace kestrine {

struct ChainRuns {
    ClusterRuns Runs;
    // The chain ended (an end mark, a free or bad cluster, a cluster
    // outside the data area, or one already taken: a damaged FAT) before it
    // held the clusters the size needs; what it lacks reads as zero bytes.
    bool Short = false;
};

// Follows the chain from `data.FirstCluster` through the first FAT until
// it holds the clusters `data.Size` needs, and no further: a chain longer
// than the size (slack clusters a careless writer left) is cut there. An
// empty file with no first cluster has no runs. A failed read raises
// EDiskAccess.
ChainRuns LiveFileRuns(FAT& volume, const EntryData& data);

} // namespace kestrine
