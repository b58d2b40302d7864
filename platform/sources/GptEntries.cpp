#include "platform/sources/GptEntries.h"

#include "format/ExfatLayout.h"
#include "format/FatLayout.h"

#include <cstdio>
#include <limits>
#include <unistd.h>
#include <zlib.h>

namespace kestrine {

namespace {

// The GPT header's fields (UEFI, "GPT Header"), at their byte offsets.
namespace gpt {
constexpr std::size_t HeaderSize = 12;     // 4 bytes
constexpr std::size_t HeaderCrc = 16;      // 4 bytes, of HeaderSize bytes with this field as zeros
constexpr std::size_t FirstUsableLba = 40; // 8 bytes
constexpr std::size_t LastUsableLba = 48;  // 8 bytes
constexpr std::size_t EntriesLba = 72;     // 8 bytes
constexpr std::size_t EntryCount = 80;     // 4 bytes
constexpr std::size_t EntrySize = 84;      // 4 bytes, a multiple of 128
constexpr std::size_t EntriesCrc = 88;     // 4 bytes, of the whole array
constexpr std::size_t kMinHeaderSize = 92;
// An entry: the type GUID, then the first and last LBA.
constexpr std::size_t EntryType = 0;   // 16 bytes
constexpr std::size_t EntryFirst = 32; // 8 bytes
constexpr std::size_t EntryLast = 40;  // 8 bytes
constexpr std::size_t kMinEntrySize = 128;
// The array a header may name: 128 entries of 128 bytes as every tool
// writes it, and room to spare, but never a size a damaged header makes up.
constexpr std::uint64_t kMaxArrayBytes = 4u << 20;
} // namespace gpt

bool readAt(int fd, std::vector<std::uint8_t>& buffer, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return false;
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::uint32_t crcOf(const std::uint8_t* bytes, std::size_t length)
{
    return static_cast<std::uint32_t>(crc32_z(0, bytes, length));
}

std::string guidText(ByteSpan entry)
{
    // The first three fields are stored little-endian, the last two as bytes.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned>(le32(entry, 0)), static_cast<unsigned>(le16(entry, 4)),
                  static_cast<unsigned>(le16(entry, 6)), entry[8], entry[9], entry[10], entry[11], entry[12], entry[13],
                  entry[14], entry[15]);
    return text;
}

// The table of the header at `lba`, when the header and its array are whole.
GptEntries tableAt(int fd, std::uint32_t sectorSize, std::uint64_t lba)
{
    GptEntries table;
    std::vector<std::uint8_t> header(sectorSize);
    if (lba > std::numeric_limits<std::uint64_t>::max() / sectorSize || !readAt(fd, header, lba * sectorSize))
        return table;
    const ByteSpan h(header);
    const std::uint32_t headerSize = le32(h, gpt::HeaderSize);
    if (std::string(header.begin(), header.begin() + 8) != "EFI PART" || headerSize < gpt::kMinHeaderSize ||
        headerSize > sectorSize)
        return table;
    const std::uint32_t headerCrc = le32(h, gpt::HeaderCrc);
    std::vector<std::uint8_t> zeroed(header.begin(), header.begin() + headerSize);
    std::fill(zeroed.begin() + gpt::HeaderCrc, zeroed.begin() + gpt::HeaderCrc + 4, 0);
    if (crcOf(zeroed.data(), zeroed.size()) != headerCrc)
        return table;

    const std::uint64_t entriesLba = le64(h, gpt::EntriesLba);
    const std::uint32_t count = le32(h, gpt::EntryCount);
    const std::uint32_t entrySize = le32(h, gpt::EntrySize);
    if (entrySize < gpt::kMinEntrySize || entrySize % gpt::kMinEntrySize != 0 ||
        std::uint64_t{count} * entrySize > gpt::kMaxArrayBytes ||
        entriesLba > std::numeric_limits<std::uint64_t>::max() / sectorSize)
        return table;
    std::vector<std::uint8_t> array(std::size_t{count} * entrySize);
    if (!readAt(fd, array, entriesLba * sectorSize) || crcOf(array.data(), array.size()) != le32(h, gpt::EntriesCrc))
        return table;

    table.Read = true;
    table.FirstUsableLba = le64(h, gpt::FirstUsableLba);
    table.LastUsableLba = le64(h, gpt::LastUsableLba);
    for (std::uint32_t i = 0; i < count; ++i) {
        const ByteSpan entry(array.data() + std::size_t{i} * entrySize, entrySize);
        bool used = false;
        for (std::size_t b = 0; b < 16; ++b)
            used = used || entry[gpt::EntryType + b] != 0;
        if (used)
            table.Entries.push_back({i + 1, le64(entry, gpt::EntryFirst), le64(entry, gpt::EntryLast),
                                     guidText(entry.subspan(gpt::EntryType, 16))});
    }
    return table;
}

} // namespace

GptEntries ReadGptEntries(int fd, std::uint32_t sectorSize, std::uint64_t diskSize)
{
    if (sectorSize < 512 || diskSize / sectorSize < 2)
        return {};
    GptEntries primary = tableAt(fd, sectorSize, 1);
    if (primary.Read)
        return primary;
    return tableAt(fd, sectorSize, diskSize / sectorSize - 1);
}

std::string GptEntryFault(const GptEntry& entry, const GptEntries& table, std::uint32_t sectorSize,
                          std::uint64_t diskSize)
{
    const std::string first = std::to_string(entry.FirstLba), last = std::to_string(entry.LastLba);
    if (entry.LastLba < entry.FirstLba)
        return "is a bad entry: its last sector (LBA " + last + ") comes before its first (LBA " + first + ")";
    const std::uint64_t sectors = diskSize / sectorSize;
    if (entry.LastLba >= sectors) {
        // Its end in bytes, where 64 bits hold it.
        const std::string end = entry.LastLba < std::numeric_limits<std::uint64_t>::max() / sectorSize
                                    ? "byte " + std::to_string((entry.LastLba + 1) * sectorSize)
                                    : "LBA " + last;
        return "reaches past the end of the disk (it ends at " + end + ", the disk holds " + std::to_string(diskSize) +
               ")";
    }
    if (entry.FirstLba < table.FirstUsableLba || entry.LastLba > table.LastUsableLba)
        return "lies outside the sectors the GPT header gives partitions (LBA " + std::to_string(table.FirstUsableLba) +
               " to " + std::to_string(table.LastUsableLba) + ")";
    return {};
}

} // namespace kestrine
