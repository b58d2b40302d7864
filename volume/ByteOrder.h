// Little-endian field reads from byte buffers.
//
// Every multi-byte field of a FAT volume is stored little-endian at a fixed
// byte offset, with no alignment. We never cast a buffer to a struct; each
// field is read byte by byte from its offset, which is correct on any host
// and for any alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrine {

using ByteSpan = std::span<const std::uint8_t>;

// Callers check `offset + width <= bytes.size()` before reading; these
// helpers only assert it in debug builds through span's own bounds.
inline std::uint8_t le8(ByteSpan bytes, std::size_t offset) { return bytes[offset]; }

inline std::uint16_t le16(ByteSpan bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t le32(ByteSpan bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

} // namespace kestrine
