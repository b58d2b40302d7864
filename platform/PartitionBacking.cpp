#include "platform/PartitionBacking.h"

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

} // namespace kestrine
