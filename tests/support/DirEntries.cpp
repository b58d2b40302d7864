/*
 * Builds the raw 32-byte FAT directory slots, and the packed dates and times, that tests fill
 * directories with. A long name's run takes its checksum from a short slot built of the same 11
 * bytes, so that short entry must directly follow the run.
 */
#include "tests/support/DirEntries.h"

#include "volume/DirectoryScanner.h"

#include <stdexcept>

namespace kestrine::test {

Slot MakeShortSlot(const ShortEntry& e)
{
    if (e.name11.size() != 11)
        throw std::invalid_argument("a short name has 11 bytes");
    Slot s{};
    for (std::size_t i = 0; i < 11; ++i)
        s[i] = static_cast<std::uint8_t>(e.name11[i]);
    if (e.deleted)
        s[0] = 0xE5;
    s[11] = e.attr;
    // FAT numbers are little-endian. The cluster is split: 0x12345 puts 0x0001 at 20 and 0x2345 at
    // 26.
    auto put16 = [&s](std::size_t at, std::uint32_t v) {
        s[at] = static_cast<std::uint8_t>(v);
        s[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(20, e.cluster >> 16);
    put16(22, e.time);
    put16(24, e.date);
    put16(26, e.cluster & 0xFFFF);
    put16(28, e.size & 0xFFFF);
    put16(30, e.size >> 16);
    return s;
}

std::vector<Slot> MakeLfnRun(const std::string& longName, const std::string& name11, bool deleted)
{
    // Built undeleted even for a deleted run, as 0xE5 would change the checksum.
    const Slot shortSlot = MakeShortSlot({name11});
    const std::uint8_t checksum = ShortNameChecksum(shortSlot.data());

    // The name in 13-unit pieces, ended by 0x0000 and padded with 0xFFFF.
    std::u16string units(longName.begin(), longName.end());
    // Rounds up: 14 units need two pieces.
    const std::size_t pieces = (units.size() + 12) / 13;
    // A name that exactly fills its last piece gets no terminator.
    if (units.size() % 13 != 0)
        units.push_back(u'\0');
    units.resize(pieces * 13, u'\xFFFF');

    static constexpr std::size_t unitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::vector<Slot> run;
    // The name's last piece comes first, marked 0x40: two pieces give 0x42, then 0x01.
    for (std::size_t p = pieces; p-- > 0;) {
        Slot s{};
        s[0] = deleted ? 0xE5 : static_cast<std::uint8_t>((p + 1) | (p + 1 == pieces ? 0x40 : 0));
        s[11] = 0x0F;
        s[13] = checksum;
        for (std::size_t u = 0; u < 13; ++u) {
            s[unitOffsets[u]] = static_cast<std::uint8_t>(units[p * 13 + u]);
            s[unitOffsets[u] + 1] = static_cast<std::uint8_t>(units[p * 13 + u] >> 8);
        }
        run.push_back(s);
    }
    return run;
}

std::uint16_t DosDate(int year, int month, int day)
{
    // 5 March 2024 gives 44 * 512 + 3 * 32 + 5 = 22629.
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

std::uint16_t DosTime(int hour, int minute) { return static_cast<std::uint16_t>((hour << 11) | (minute << 5)); }

} // namespace kestrine::test
