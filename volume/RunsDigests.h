// The hashes of a recovered file: of exactly the bytes its recovery writes
// (the clusters of its runs, cut to its size, zero bytes for what they do
// not cover), read once more from the volume. The writer copies long runs
// from the drive into the file without passing them through memory, so
// the hashes are taken from the drive, never from the file written.
#pragma once

#include "content/Digests.h"
#include "volume/ClusterRuns.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kestrine {

// A failed read raises EDiskAccess; with `keepGoing` a sector that cannot
// be read counts as the zeros that keep-going recovery writes for it, so
// the hashes stay those of the file written.
std::vector<Digest> DigestsOfRuns(FAT& volume, const ClusterRuns& runs, std::uint64_t size,
                                  std::span<const DigestKind> kinds, bool keepGoing = false);

} // namespace kestrine
