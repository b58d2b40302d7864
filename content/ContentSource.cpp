/*
 * Bounded reads from memory and from a window on another source; both return 0 at or past their
 * end.
 */
#include "content/ContentSource.h"

#include <algorithm>

namespace kestrine {

std::size_t MemorySource::Read(std::uint64_t offset, std::span<std::uint8_t> into)
{
    if (offset >= bytes_.size())
        return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), bytes_.size() - offset));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
    return count;
}

// offset_ is declared before length_ and so is set first, which length_ relies on. In a source of
// 100 bytes, offset 90 and length 50 become 90 and 10; offset 120 becomes 100, with length 0.
SliceSource::SliceSource(ContentSource& whole, std::uint64_t offset, std::uint64_t length)
    : whole_(whole), offset_(std::min(offset, whole.Size())), length_(std::min(length, whole.Size() - offset_))
{
}

std::size_t SliceSource::Read(std::uint64_t offset, std::span<std::uint8_t> into)
{
    if (offset >= length_)
        return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), length_ - offset));
    return whole_.Read(offset_ + offset, into.first(count));
}

} // namespace kestrine
