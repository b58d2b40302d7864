// The three times of a directory entry: created (to 10 ms), modified (to
// two seconds) and last accessed (the day only). FAT keeps them as local
// time with no zone, and so do we: the texts name no zone. exFAT keeps the
// same fields with more: the modification time to 10 ms, the access time
// of day, and each time's offset from UTC, which the texts then name.
#pragma once

#include "format/FatTime.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrine {

// The fields as the entry holds them (format/FatLayout.h).
struct EntryTimes {
    std::uint16_t CreatedDate;
    std::uint16_t CreatedTime;
    std::uint8_t CreatedTenMs;
    std::uint16_t AccessedDate;
    std::uint16_t ModifiedDate;
    std::uint16_t ModifiedTime;
    // exFAT only; zero on FAT.
    std::uint8_t ModifiedTenMs;
    std::uint16_t AccessedTime;
    std::uint8_t CreatedUtc; // UTC offset bytes (DecodeUtcOffset)
    std::uint8_t ModifiedUtc;
    std::uint8_t AccessedUtc;
};

namespace detail {
inline std::optional<FatDateTime> withOffset(std::optional<FatDateTime> time, std::uint8_t utc)
{
    if (time)
        time->UtcOffsetMinutes = DecodeUtcOffset(utc);
    return time;
}
} // namespace detail

inline std::optional<FatDateTime> CreatedAt(const EntryTimes& t)
{
    return detail::withOffset(DecodeFatDateTime(t.CreatedDate, t.CreatedTime, t.CreatedTenMs), t.CreatedUtc);
}
inline std::optional<FatDateTime> ModifiedAt(const EntryTimes& t)
{
    return detail::withOffset(DecodeFatDateTime(t.ModifiedDate, t.ModifiedTime, t.ModifiedTenMs), t.ModifiedUtc);
}
inline std::optional<FatDateTime> AccessedOn(const EntryTimes& t)
{
    return detail::withOffset(DecodeFatDateTime(t.AccessedDate, t.AccessedTime), t.AccessedUtc);
}

// How much of a time a text shows.
enum class TimeDetail { Day, Second, Centisecond };

// ISO 8601 without a zone: "2024-03-05", "2024-03-05T14:05:32",
// "2024-03-05T14:05:33.47"; with its offset where the time records one
// (exFAT): "2024-03-05T14:05:32+01:00". Empty for a time that was never set
// or names no real moment.
std::string IsoText(const std::optional<FatDateTime>& time, TimeDetail detail);

// The same in the listing's day.month.year order: "05.03.2024",
// "05.03.2024 14:05:32", "05.03.2024 14:05:33.47".
std::string DisplayText(const std::optional<FatDateTime>& time, TimeDetail detail);

} // namespace kestrine
