// Hand-made directory entries for the byte builder: short entries and the
// LFN runs that stand before them, byte for byte as the format lays them out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrine::test {

using Slot = std::array<std::uint8_t, 32>;

struct ShortEntry {
    std::string name11;        // the 11 name bytes, blank-padded: "README  TXT"
    std::uint8_t attr = 0x20;  // archive
    std::uint32_t cluster = 0; // low word at 26, high word at 20
    std::uint32_t size = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    bool deleted = false; // byte 0 becomes 0xE5
};

Slot MakeShortSlot(const ShortEntry& entry);

// The LFN run for `longName` (ASCII here) whose checksum is that of the
// 11 name bytes, last piece first. `deleted` marks every entry 0xE5.
std::vector<Slot> MakeLfnRun(const std::string& longName, const std::string& name11, bool deleted = false);

// A date and time field from their parts.
std::uint16_t DosDate(int year, int month, int day);
std::uint16_t DosTime(int hour, int minute);

} // namespace kestrine::test
