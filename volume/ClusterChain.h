// Following a cluster chain. A FAT entry holds the number of the cluster
// that comes next in its file, or a mark at or above the end-of-chain mark
// (0xFF8 on FAT12, 0xFFF8 on FAT16, 0x0FFFFFF8 on FAT32, 0xFFFFFFF7 on
// exFAT, whose bad-cluster mark ends a chain too). Every walk over a chain
// in the first FAT goes through ClusterChain, so a damaged FAT is met the
// same way everywhere: the walk ends at the end mark, at a number outside
// the data area (a free entry's 0 included), or once it has given more
// clusters than the volume has, which only a chain that loops can.
#pragma once

#include "volume/FAT.h"

#include <cstdint>
#include <optional>

namespace kestrine {

// How a chain walk ended.
enum class ChainEnd {
    Walking,    // it has not ended yet
    EndMark,    // the last cluster's entry is the end mark
    OutOfRange, // the chain names a number outside the data area
    TooLong,    // more clusters than the volume has: the chain loops
};

// The clusters of the chain that begins at `first`, one per Next(). The
// entry of a cluster is read only when the cluster after it is asked for,
// so a walk that stops early reads no further.
class ClusterChain {
public:
    ClusterChain(FAT& volume, std::uint32_t first) : volume_(volume), next_(first) {}

    // The chain's next cluster, or nothing once it has ended (End says how).
    // Reads the FAT entry of the cluster given last; a failed read raises
    // EDiskAccess.
    std::optional<std::uint32_t> Next();

    ChainEnd End() const { return end_; }
    // How many clusters the walk has given.
    std::uint64_t Walked() const { return walked_; }

private:
    FAT& volume_;
    std::uint32_t next_;
    std::uint64_t walked_ = 0;
    ChainEnd end_ = ChainEnd::Walking;
};

} // namespace kestrine
