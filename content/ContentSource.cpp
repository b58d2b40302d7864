#include "content/ContentSource.h"

#include <algorithm>

namespace kestrine {

std::size_t MemorySource::Read(std::uint64_t offset, std::span<std::uint8_t> into)
{
    if (offset >= m_bytes.size())
        return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), m_bytes.size() - offset));
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
    return count;
}

SliceSource::SliceSource(ContentSource& whole, std::uint64_t offset, std::uint64_t length)
    : m_whole(whole), m_offset(std::min(offset, whole.Size())), m_length(std::min(length, whole.Size() - m_offset))
{
}

std::size_t SliceSource::Read(std::uint64_t offset, std::span<std::uint8_t> into)
{
    if (offset >= m_length)
        return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), m_length - offset));
    return m_whole.Read(m_offset + offset, into.first(count));
}

} // namespace kestrine
