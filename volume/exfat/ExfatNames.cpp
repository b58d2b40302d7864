/*
 * Unpacks the up-case table into an array indexed by UTF-16 unit and computes the rotate-and-add
 * sums. Decode rejects nothing, so mounting compares UpcaseTableChecksum over the stored bytes
 * first.
 */
#include "volume/exfat/ExfatNames.h"

namespace kestrine {

UpcaseTable UpcaseTable::Decode(ByteSpan bytes)
{
    UpcaseTable table;
    const std::size_t units = bytes.size() / 2;
    table.map_.reserve(0x10000);
    for (std::size_t i = 0; i < units && table.map_.size() < 0x10000; ++i) {
        const char16_t unit = static_cast<char16_t>(le16(bytes, i * 2));
        // Stored units FFFF 0061 0041 map 0 to 0x60 to themselves, then 0x61 to 0x41. A final
        // 0xFFFF has no count and is kept as a mapping.
        if (unit == 0xFFFF && i + 1 < units) {
            // A run of units that map to themselves.
            const std::size_t count = le16(bytes, ++i * 2);
            for (std::size_t k = 0; k < count && table.map_.size() < 0x10000; ++k)
                table.map_.push_back(static_cast<char16_t>(table.map_.size()));
            continue;
        }
        table.map_.push_back(unit);
    }
    return table;
}

std::uint32_t UpcaseTableChecksum(ByteSpan bytes)
{
    std::uint32_t sum = 0;
    for (const std::uint8_t byte : bytes)
        sum = ((sum & 1) != 0 ? 0x80000000u : 0u) + (sum >> 1) + byte;
    return sum;
}

namespace {

std::uint16_t rotateAdd(std::uint16_t sum, std::uint8_t byte)
{
    // Sum 0x0001 with byte 0x05 gives 0x8005; the cast drops any carry past 16 bits.
    return static_cast<std::uint16_t>(((sum & 1) != 0 ? 0x8000u : 0u) + (sum >> 1) + byte);
}

} // namespace

std::uint16_t NameHash(const UpcaseTable& table, std::u16string_view name)
{
    std::uint16_t hash = 0;
    for (const char16_t unit : name) {
        // With an empty table this hashes the name as spelled.
        const char16_t capital = table.Upcase(unit);
        hash = rotateAdd(hash, static_cast<std::uint8_t>(capital & 0xFF));
        hash = rotateAdd(hash, static_cast<std::uint8_t>(capital >> 8));
    }
    return hash;
}

std::uint16_t EntrySetChecksum(ByteSpan set)
{
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        // Only the first entry's field is skipped; later entries count in full.
        if (i == exfat::SetChecksum || i == exfat::SetChecksum + 1)
            continue;
        std::uint8_t byte = set[i];
        if (i % kDirEntrySize == exfat::EntryType)
            byte |= exfat::kTypeInUse;
        sum = rotateAdd(sum, byte);
    }
    return sum;
}

} // namespace kestrine
