#include "content/SourceReader.h"

#include <algorithm>
#include <array>

namespace kestrine {

SourceReader::SourceReader(ContentSource& source, std::size_t bufferBytes)
    : m_source(source), m_size(source.Size()), m_buffer(std::max<std::size_t>(bufferBytes, 16))
{
}

// Makes m_offset fall inside the buffer; false at the end of the file.
bool SourceReader::fill()
{
    if (m_offset >= m_bufferStart && m_offset < m_bufferStart + m_bufferLength)
        return true;
    if (m_offset >= m_size)
        return false;
    m_bufferStart = m_offset;
    m_bufferLength = m_source.Read(m_offset, m_buffer);
    return m_bufferLength != 0;
}

bool SourceReader::Get(std::uint8_t& byte)
{
    if (!fill())
        return false;
    byte = m_buffer[static_cast<std::size_t>(m_offset - m_bufferStart)];
    ++m_offset;
    return true;
}

bool SourceReader::Take(std::span<std::uint8_t> into)
{
    std::size_t done = 0;
    while (done < into.size()) {
        if (!fill())
            return false;
        const std::size_t at = static_cast<std::size_t>(m_offset - m_bufferStart);
        const std::size_t count = std::min(into.size() - done, m_bufferLength - at);
        std::copy_n(m_buffer.begin() + static_cast<std::ptrdiff_t>(at), count,
                    into.begin() + static_cast<std::ptrdiff_t>(done));
        done += count;
        m_offset += count;
    }
    return true;
}

std::span<const std::uint8_t> SourceReader::TakeUpTo(std::size_t most)
{
    if (!fill())
        return {};
    const std::size_t at = static_cast<std::size_t>(m_offset - m_bufferStart);
    const std::size_t count = std::min(most, m_bufferLength - at);
    m_offset += count;
    return {m_buffer.data() + at, count};
}

bool SourceReader::Seek(std::uint64_t offset)
{
    if (offset > m_size) {
        m_offset = m_size;
        return false;
    }
    m_offset = offset;
    return true;
}

namespace {

template <std::size_t N>
std::uint64_t little(const std::array<std::uint8_t, N>& bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = N; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

template <std::size_t N>
std::uint64_t big(const std::array<std::uint8_t, N>& bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < N; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace

bool SourceReader::Le16(std::uint16_t& value)
{
    std::array<std::uint8_t, 2> bytes{};
    if (!Take(bytes))
        return false;
    value = static_cast<std::uint16_t>(little(bytes));
    return true;
}

bool SourceReader::Le32(std::uint32_t& value)
{
    std::array<std::uint8_t, 4> bytes{};
    if (!Take(bytes))
        return false;
    value = static_cast<std::uint32_t>(little(bytes));
    return true;
}

bool SourceReader::Be32(std::uint32_t& value)
{
    std::array<std::uint8_t, 4> bytes{};
    if (!Take(bytes))
        return false;
    value = static_cast<std::uint32_t>(big(bytes));
    return true;
}

bool SourceReader::Be64(std::uint64_t& value)
{
    std::array<std::uint8_t, 8> bytes{};
    if (!Take(bytes))
        return false;
    value = big(bytes);
    return true;
}

} // namespace kestrine
