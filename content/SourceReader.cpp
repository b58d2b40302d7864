/*
 * Serves small reads from one buffer that holds a window of the source. Get, Take and TakeUpTo
 * call fill first, which reads from the source only when the offset lies outside that window, then
 * copy or hand out bytes and advance the offset. Seek only moves the offset, so a hop inside the
 * window costs no read. The fixed-width fields are built on Take.
 */
#include "content/SourceReader.h"

#include <algorithm>
#include <array>

namespace kestrine {

// The floor of 16 keeps the buffer from being empty, with which fill could never deliver a byte.
SourceReader::SourceReader(ContentSource& source, std::size_t bufferBytes)
    : source_(source), size_(source.Size()), buffer_(std::max<std::size_t>(bufferBytes, 16))
{
}

// Makes offset_ fall inside the buffer; false at the end of the file.
bool SourceReader::fill()
{
    if (offset_ >= bufferStart_ && offset_ < bufferStart_ + bufferLength_)
        return true;
    if (offset_ >= size_)
        return false;
    bufferStart_ = offset_;
    // A short read is fine, as only the returned length counts as filled; a read of nothing is
    // reported like the end of the file.
    bufferLength_ = source_.Read(offset_, buffer_);
    return bufferLength_ != 0;
}

bool SourceReader::Get(std::uint8_t& byte)
{
    if (!fill())
        return false;
    byte = buffer_[static_cast<std::size_t>(offset_ - bufferStart_)];
    ++offset_;
    return true;
}

// Loops because a request may straddle the window's end or exceed the whole buffer.
bool SourceReader::Take(std::span<std::uint8_t> into)
{
    std::size_t done = 0;
    while (done < into.size()) {
        if (!fill())
            return false;
        const std::size_t at = static_cast<std::size_t>(offset_ - bufferStart_);
        const std::size_t count = std::min(into.size() - done, bufferLength_ - at);
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(at), count,
                    into.begin() + static_cast<std::ptrdiff_t>(done));
        done += count;
        offset_ += count;
    }
    return true;
}

// The span points into the buffer, so use it before the next call that may refill it.
std::span<const std::uint8_t> SourceReader::TakeUpTo(std::size_t most)
{
    if (!fill())
        return {};
    const std::size_t at = static_cast<std::size_t>(offset_ - bufferStart_);
    const std::size_t count = std::min(most, bufferLength_ - at);
    offset_ += count;
    return {buffer_.data() + at, count};
}

bool SourceReader::Seek(std::uint64_t offset)
{
    if (offset > size_) {
        offset_ = size_;
        return false;
    }
    offset_ = offset;
    return true;
}

namespace {

// Walks from the last byte down: 34 12 gives 0x12, then 0x1234.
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

// Like the other field readers, leaves `value` untouched on failure, though the bytes that
// remained are consumed.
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
