// Recovering a deleted file into an output stream (standard output, for a
// pipe into sha256sum or a viewer), cluster by cluster through a small
// buffer, as the file would be written: exactly its size, the part no
// cluster could fill as zero bytes.
#pragma once

#include "volume/Recovery.h"

#include <ostream>

namespace kestrine {

// Writes the clusters of `runs` (a recovery plan's) for the file `data`.
// Collection::Stopped when the stream failed; a failed read raises
// EDiskAccess, with what was written so far already in the stream. With
// `keepGoing` given, the reading goes past unreadable sectors instead: they
// are written as zero bytes and added to `keepGoing` (CollectClusters).
Collection RecoverIntoStream(FAT& volume, const EntryData& data, const ClusterRuns& runs, std::ostream& out,
                             UnreadableBytes* keepGoing = nullptr);

} // namespace kestrine
