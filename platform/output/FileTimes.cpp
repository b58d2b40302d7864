/*
 * Turns the wall-clock fields of a FAT entry into Unix time and sets it on an open file. A
 * recorded UTC offset decides where there is one; otherwise mktime applies the zone rules.
 */
#include "platform/output/FileTimes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrine {

namespace {

timespec systemTime(const std::optional<FatDateTime>& local)
{
    if (local)
        if (const std::optional<timespec> t = SystemTimeOf(*local))
            return *t;
    // Tells futimens to leave this time as it is, for an unknown time and for one that cannot be
    // converted.
    return {0, UTIME_OMIT};
}

} // namespace

std::tm LocalFieldsOf(const FatDateTime& local)
{
    std::tm tm{};
    tm.tm_year = local.Year - 1900;
    tm.tm_mon = local.Month - 1;
    tm.tm_mday = local.Day;
    tm.tm_hour = local.Hour;
    tm.tm_min = local.Minute;
    tm.tm_sec = local.Second;
    tm.tm_isdst = -1;
    return tm;
}

std::optional<std::int64_t> RecordedUtcSeconds(const FatDateTime& local)
{
    if (!local.UtcOffsetMinutes)
        return std::nullopt;
    // timegm reads the fields as UTC whatever TZ says.
    std::tm tm = LocalFieldsOf(local);
    tm.tm_isdst = 0;
    const std::time_t asUtc = ::timegm(&tm);
    // Local time is ahead of UTC by the offset: 12:00 with 120 minutes is 10:00 UTC.
    return static_cast<std::int64_t>(asUtc) - std::int64_t{*local.UtcOffsetMinutes} * 60;
}

std::optional<timespec> SystemTimeOf(const FatDateTime& local)
{
    if (const std::optional<std::int64_t> exact = RecordedUtcSeconds(local))
        return timespec{static_cast<std::time_t>(*exact), static_cast<long>(local.Centisecond) * 10'000'000L};
    std::tm tm = LocalFieldsOf(local);
    // -1 is also the valid second before 1970, so only a cleared errno that mktime then sets marks
    // a failure.
    errno = 0;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && errno != 0)
        return std::nullopt;
    return timespec{t, static_cast<long>(local.Centisecond) * 10'000'000L};
}

bool SetFileTimes(int fd, const FileTimes& times)
{
    const timespec when[2] = {systemTime(times.Accessed), systemTime(times.Modified)};
    return ::futimens(fd, when) == 0;
}

} // namespace kestrine
