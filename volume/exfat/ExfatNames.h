// The checks that tell an exFAT entry set as it was written from one that
// was since damaged: the set checksum over its entries, and the hash of the
// up-cased name that the stream extension keeps. Up-casing follows the
// volume's own up-case table, which maps every UTF-16 unit to its capital
// and is stored compressed (0xFFFF and a count stand for that many units
// that map to themselves).
#pragma once

#include "format/ExfatLayout.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrine {

class UpcaseTable {
public:
    // An empty table: nothing known, Known() false.
    UpcaseTable() = default;

    // The table stored in `bytes` (the up-case table's data, `bytes.size()`
    // its data length), compressed or not. A trailing odd byte is ignored.
    static UpcaseTable Decode(ByteSpan bytes);

    bool Known() const { return !map_.empty(); }

    // The capital of `unit`; a unit past the table's end maps to itself.
    char16_t Upcase(char16_t unit) const { return unit < map_.size() ? map_[unit] : unit; }

private:
    std::vector<char16_t> map_;
};

// The up-case table's checksum (TableChecksum of its directory entry): the
// boot checksum's rotate-and-add over every byte of its data.
std::uint32_t UpcaseTableChecksum(ByteSpan bytes);

// The name hash a stream extension keeps: a 16-bit rotate-and-add over the
// bytes of the up-cased name, low byte of each unit first.
std::uint16_t NameHash(const UpcaseTable& table, std::u16string_view name);

// The set checksum a File entry keeps: a 16-bit rotate-and-add over every
// byte of the set's entries (`set`, 32 bytes each), the checksum field
// itself left out. Each entry's type byte is taken with its in-use bit set,
// so that a deleted set, whose type bytes lost that bit, checks as it was
// written.
std::uint16_t EntrySetChecksum(ByteSpan set);

} // namespace kestrine
