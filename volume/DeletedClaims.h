// What the directories still say about deleted data. Every deleted entry
// keeps its first cluster and its size after deletion, so a cluster that
// is the first of another deleted file's data is known to hold that file's
// beginning, not this file's middle; files written one after another
// around each other are told apart by this alone. The index comes from one
// walk of every directory (deleted ones too, where they still open) and
// serves every file of one command, built when a recovery first needs it.
#pragma once

#include "volume/ClusterRuns.h"
#include "volume/FAT.h"

#include <cstdint>
#include <vector>

namespace kestrine {

struct DeletedClaim {
    std::uint32_t FirstCluster = 0;
    std::uint32_t Clusters = 0; // as many as its size needs; a directory's first only
};

class DeletedClaims {
public:
    // Nothing is read until a question is asked.
    explicit DeletedClaims(FAT& volume) : volume_(volume) {}

    // Whether `cluster` begins the data of a deleted entry whose first
    // cluster is not `own` (the file being recovered, and the entries of
    // its earlier versions, share that one).
    bool BeginsOther(std::uint32_t cluster, std::uint32_t own);

    // Where the other deleted files sit if each was written in one piece:
    // from its first cluster on, as many clusters as its size needs;
    // sorted, overlaps merged. Claims that begin at `own` are left out.
    ClusterRuns OtherExtents(std::uint32_t own);

    // The claims, sorted by first cluster; walks the directories the first time.
    const std::vector<DeletedClaim>& Claims();

private:
    FAT& volume_;
    bool built_ = false;
    std::vector<DeletedClaim> claims_;
};

} // namespace kestrine
