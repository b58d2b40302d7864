// FAT dates and times, taken apart. A directory entry keeps its times as
// local wall-clock time with no zone: a date field (year-1980 in bits 9-15,
// month 5-8, day 0-4) and a time field (hour 11-15, minute 5-10, seconds/2
// 0-4), the creation time with a further byte of 10 ms units (0-199) that
// carries the odd second and the hundredths. The access date has no time.
#pragma once

#include <cstdint>
#include <optional>

namespace kestrine {

// A local time as a FAT entry holds it.
struct FatDateTime {
    int Year = 1980;
    int Month = 1; // 1-12
    int Day = 1;   // 1-31
    int Hour = 0;
    int Minute = 0;
    int Second = 0;      // 0-59
    int Centisecond = 0; // 0-99; FAT's creation time and exFAT's creation and modification times have them
    // exFAT records how far east of UTC the local time was, in minutes
    // (a multiple of 15); FAT records no zone.
    std::optional<int> UtcOffsetMinutes;
};

// An exFAT UTC offset byte: bit 7 says it is recorded, bits 0-6 are a signed
// count of 15-minute steps.
inline std::optional<int> DecodeUtcOffset(std::uint8_t byte)
{
    if ((byte & 0x80) == 0)
        return std::nullopt;
    const int steps = (byte & 0x40) != 0 ? static_cast<int>(byte & 0x7F) - 128 : byte & 0x3F;
    return steps * 15;
}

// The date and time of two fields and a count of 10 ms units. A date of 0
// means "never set" (DOS left creation and access dates so): nothing. So
// does a field that names no real moment (month 13, day 0, hour 24, minute
// 60, seconds 60 and more), as a damaged or crafted entry may; a day past
// the end of its month (30 February) is taken as written.
inline std::optional<FatDateTime> DecodeFatDateTime(std::uint16_t date, std::uint16_t time, std::uint8_t tenMs = 0)
{
    if (date == 0)
        return std::nullopt;
    FatDateTime t;
    t.Year = 1980 + (date >> 9);
    t.Month = (date >> 5) & 0x0F;
    t.Day = date & 0x1F;
    t.Hour = time >> 11;
    t.Minute = (time >> 5) & 0x3F;
    const int hundredths = (time & 0x1F) * 200 + (tenMs <= 199 ? tenMs : 0);
    t.Second = hundredths / 100;
    t.Centisecond = hundredths % 100;
    if (t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Hour > 23 || t.Minute > 59 || t.Second > 59)
        return std::nullopt;
    return t;
}

// A date field alone, at midnight.
inline std::optional<FatDateTime> DecodeFatDate(std::uint16_t date) { return DecodeFatDateTime(date, 0); }

} // namespace kestrine
