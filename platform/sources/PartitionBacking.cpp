#include "platform/sources/PartitionBacking.h"

#include <algorithm>

namespace kestrine {

std::int64_t PartitionBacking::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (offset >= length_)
        return 0;
    const std::uint64_t left = length_ - offset;
    // An offset past what the whole backing can address reads nothing.
    if (offset_ > UINT64_MAX - offset)
        return 0;
    return whole_->ReadAt(offset_ + offset,
                          out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left))));
}

// Bounded the same way as a read: nothing past the partition's end.
std::int64_t PartitionBacking::CopyOut(std::uint64_t offset, std::uint64_t length, int to, std::uint64_t toOffset)
{
    if (offset >= length_ || offset_ > UINT64_MAX - offset)
        return 0;
    return whole_->CopyOut(offset_ + offset, std::min(length, length_ - offset), to, toOffset);
}

} // namespace kestrine
