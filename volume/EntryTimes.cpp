/*
 * Formats a decoded time as ISO or day-first text, cut to the detail asked for, and gives an empty
 * string when there is no time.
 */
#include "volume/EntryTimes.h"

#include <cstdio>

namespace kestrine {

std::string IsoText(const std::optional<FatDateTime>& time, TimeDetail detail)
{
    if (!time)
        return {};
    const FatDateTime& t = *time;
    char text[32];
    switch (detail) {
    case TimeDetail::Day: std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.Year, t.Month, t.Day); break;
    case TimeDetail::Second:
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                      t.Second);
        break;
    case TimeDetail::Centisecond:
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                      t.Second, t.Centisecond);
        break;
    }
    // Copied out first, because the offset below is printed into the same buffer.
    std::string iso = text;
    if (t.UtcOffsetMinutes && detail != TimeDetail::Day) {
        // The sign is printed apart from the magnitude, so an offset under an hour keeps it: -30
        // gives "-00:30", where -30 / 60 alone would be 0. A recorded offset of 0 gives "+00:00".
        const int minutes = *t.UtcOffsetMinutes < 0 ? -*t.UtcOffsetMinutes : *t.UtcOffsetMinutes;
        std::snprintf(text, sizeof text, "%c%02d:%02d", *t.UtcOffsetMinutes < 0 ? '-' : '+', minutes / 60,
                      minutes % 60);
        iso += text;
    }
    return iso;
}

std::string DisplayText(const std::optional<FatDateTime>& time, TimeDetail detail)
{
    if (!time)
        return {};
    const FatDateTime& t = *time;
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%02d.%02d.%04d", t.Day, t.Month, t.Year);
    if (detail != TimeDetail::Day)
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %02d:%02d:%02d", t.Hour, t.Minute,
                      t.Second);
    // Written over the terminator of the time part: the date takes n = 10 characters and "
    // 14:05:32" takes 9, so ".47" starts at 19.
    if (detail == TimeDetail::Centisecond)
        std::snprintf(text + n + 9, sizeof text - static_cast<std::size_t>(n) - 9, ".%02d", t.Centisecond);
    return text;
}

} // namespace kestrine
