// A sparse file in memory, as long as a backing, into which chosen regions
// of the backing are copied; the rest reads as zeros and takes no memory.
// It gives a descriptor to a library that reads only from one (libblkid)
// the parts of an image that is no plain file (an E01, a split image) that
// it needs, without copying the whole image.
#pragma once

#include "platform/sources/Backing.h"

#include <cstdint>
#include <set>

namespace kestrine {

class SparseCopy {
public:
    // At most kMaxBlocks blocks are ever copied, whatever is asked.
    static constexpr std::uint64_t kBlockBytes = std::uint64_t{1} << 20;
    static constexpr std::size_t kMaxBlocks = 256;

    // Descriptor() is -1 when no memory file could be made.
    SparseCopy(Backing& source, std::uint64_t size);
    ~SparseCopy();
    SparseCopy(const SparseCopy&) = delete;
    SparseCopy& operator=(const SparseCopy&) = delete;

    int Descriptor() const { return fd_; }
    // Copies the blocks (of kBlockBytes, aligned) that the range touches
    // within the size, each block once: whether any block was copied now.
    // What the backing fails to give stays zeros.
    bool Copy(std::uint64_t offset, std::uint64_t length);

private:
    Backing& source_;
    std::uint64_t size_;
    int fd_ = -1;
    std::set<std::uint64_t> blocks_; // those copied, by index
};

} // namespace kestrine
