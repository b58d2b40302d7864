// Reading a ContentSource front to back, or hopping forward, through one
// buffer: the checks walk a format's structure a few bytes at a time, and
// each small read must not become a read of the disk.
#pragma once

#include "content/ContentSource.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kestrine {

class SourceReader {
public:
    explicit SourceReader(ContentSource& source, std::size_t bufferBytes = 256 * 1024);

    std::uint64_t Size() const { return size_; }
    // The offset of the next byte Get or Take returns.
    std::uint64_t Offset() const { return offset_; }
    std::uint64_t Remaining() const { return size_ - offset_; }
    bool AtEnd() const { return offset_ >= size_; }

    // The next byte; false at the end of the file.
    bool Get(std::uint8_t& byte);
    // The next `into.size()` bytes; false, having consumed what there was,
    // when the file ends first.
    bool Take(std::span<std::uint8_t> into);
    // Up to `most` of the next bytes, straight from the buffer and consumed:
    // for a check that streams over a stretch (a CRC, a byte scan) without
    // copying it. Shorter than `most` where the buffer ends; empty only at
    // the end of the file.
    std::span<const std::uint8_t> TakeUpTo(std::size_t most);
    // Moves to `offset`; false (and at the end) when it lies past the file.
    bool Seek(std::uint64_t offset);
    bool Skip(std::uint64_t bytes) { return bytes <= Remaining() && Seek(offset_ + bytes); }

    // Little-endian and big-endian fields; false at the end of the file.
    bool Le16(std::uint16_t& value);
    bool Le32(std::uint32_t& value);
    bool Be32(std::uint32_t& value);
    bool Be64(std::uint64_t& value);

private:
    bool fill();

    ContentSource& source_;
    std::uint64_t size_;
    std::uint64_t offset_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t bufferStart_ = 0; // the file offset of buffer_[0]
    std::size_t bufferLength_ = 0;
};

} // namespace kestrine
