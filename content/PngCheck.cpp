// A PNG is an 8-byte signature and a chain of chunks, each a 4-byte
// big-endian length, a 4-byte type of ASCII letters, the data and a CRC-32
// of type and data. The chain starts with IHDR and ends with IEND. Every
// chunk's CRC is computed, so a stretch of wrong bytes anywhere in the file
// shows as the chunk that holds it.
//
// IEND must end exactly at the file's size. The size is the directory
// entry's, and PNG writers put nothing after IEND, so bytes that follow it
// came from clusters that were not this file's; they are reported as damage
// where they start, even when they are all zero (a recovered file's last
// clusters zeroed by a format are not the file's either).
#include "content/Checks.h"
#include "content/GaveUp.h"
#include "content/SourceReader.h"

#include <zlib.h>

#include <array>
#include <chrono>
#include <string>

namespace kestrine {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A chunk's length is at most 2^31 - 1 by the format's own rule.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;
// How a failed CRC is told, so that PngResumePoint knows the failure.
const std::string kBadCrc = "bad CRC in chunk ";

bool IsChunkType(const std::array<std::uint8_t, 4>& type)
{
    for (std::uint8_t c : type)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

std::string TypeName(const std::array<std::uint8_t, 4>& type) { return std::string(type.begin(), type.end()); }

// The CRC of the next `length` bytes, read through the reader's buffer;
// false when the file ends first.
bool CrcOf(SourceReader& reader, std::uint32_t length, uLong& crc)
{
    while (length > 0) {
        const std::span<const std::uint8_t> piece = reader.TakeUpTo(length);
        if (piece.empty())
            return false;
        crc = crc32_z(crc, piece.data(), piece.size());
        length -= static_cast<std::uint32_t>(piece.size());
    }
    return true;
}

// The chunks from the reader's offset on, up to IEND; `first` when the
// next chunk is the first of the file.
Verdict checkChunks(SourceReader& reader, const CheckBudget& budget, bool first,
                    std::chrono::steady_clock::time_point started)
{
    const std::string png = "PNG";
    while (true) {
        if (budget.Expired())
            return GaveUp(png, started);
        const std::uint64_t start = reader.Offset();
        std::uint32_t length = 0;
        std::array<std::uint8_t, 4> type{};
        if (!reader.Be32(length) || !reader.Take(type))
            return DamagedAt(png, start, "the file ends before IEND");
        if (!IsChunkType(type))
            return DamagedAt(png, start, "not a chunk header");
        const std::string name = TypeName(type);
        if (length > kMaxChunkLength || length > reader.Remaining() || reader.Remaining() - length < 4)
            return DamagedAt(png, start, "chunk " + name + " runs past the end of the file");
        if (first && (name != "IHDR" || length != 13))
            return DamagedAt(png, start, "the first chunk is not IHDR");
        if (!first && name == "IHDR")
            return DamagedAt(png, start, "a second IHDR");
        if (name == "IEND" && length != 0)
            return DamagedAt(png, start, "IEND holds data");

        uLong crc = crc32_z(0, type.data(), type.size());
        std::uint32_t stored = 0;
        if (!CrcOf(reader, length, crc) || !reader.Be32(stored))
            return DamagedAt(png, start, "chunk " + name + " runs past the end of the file");
        if (crc != stored)
            return DamagedAt(png, start, kBadCrc + name);
        first = false;

        if (name == "IEND") {
            if (!reader.AtEnd())
                return DataAfterEnd(png, reader.Offset(), "data after IEND");
            return Verified(png);
        }
    }
}

} // namespace

Verdict CheckPng(ContentSource& source, const CheckBudget& budget)
{
    const auto started = std::chrono::steady_clock::now();
    SourceReader reader(source);
    std::array<std::uint8_t, 8> signature{};
    if (!reader.Take(signature) || signature != kSignature)
        return DamagedAt("PNG", 0, "no PNG signature");
    return checkChunks(reader, budget, true, started);
}

Verdict CheckPngFrom(ContentSource& source, const CheckBudget& budget, std::uint64_t chunkStart)
{
    if (chunkStart <= kSignature.size())
        return CheckPng(source, budget);
    SourceReader reader(source);
    if (!reader.Seek(chunkStart))
        return CheckPng(source, budget);
    return checkChunks(reader, budget, false, std::chrono::steady_clock::now());
}

std::optional<std::uint64_t> PngResumePoint(const Verdict& verdict)
{
    if (verdict.Type != "PNG" || verdict.Kind != VerdictKind::Damaged || verdict.DamagedAt <= kSignature.size() ||
        verdict.Reason.rfind(kBadCrc, 0) != 0)
        return std::nullopt;
    return verdict.DamagedAt;
}

} // namespace kestrine
