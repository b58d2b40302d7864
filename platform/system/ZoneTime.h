// Reading FAT times in a named time zone. A directory entry keeps local
// wall-clock time with no zone; an examiner who knows where a card was
// written names the zone (an IANA name such as "Europe/Berlin", or "UTC"),
// and the times become moments: Unix seconds and ISO 8601 with the offset
// that zone had then. libstdc++ 12 has no <chrono> zone database, so the
// rules are the C library's: mktime with TZ set to the zone. TZ stays set
// while a TimeZone lives (setting it afresh for each time would reload the
// zone's file every time) and is put back when the last copy goes; the
// process's own local time is not to be asked for meanwhile.
#pragma once

#include "base/Expected.h"
#include "format/FatTime.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kestrine {

// A moment: seconds since 1970-01-01T00:00:00Z and the zone's offset from
// UTC then, in seconds east.
struct ZonedMoment {
    std::int64_t UnixSeconds = 0;
    int OffsetSeconds = 0;
};

class TimeZone {
public:
    // "UTC", or a zone of the system's tz database (/usr/share/zoneinfo).
    // A name that is not one (or that could reach outside the database: a
    // leading '/', a ".." component, characters no zone name has) gives
    // the reason instead.
    static Expected<TimeZone, std::string> Named(const std::string& name);

    const std::string& Name() const { return name_; }

    // The moment a local time names in this zone. A time the clocks
    // skipped (the hour lost to daylight saving) is read as mktime reads
    // it, one hour on; a time that came twice (the hour the clocks went
    // back) as the first, in daylight saving time.
    // Nothing when the C library cannot place it.
    std::optional<ZonedMoment> MomentOf(const FatDateTime& local) const;

private:
    class Activation; // TZ set to the zone, and put back
    explicit TimeZone(std::string name);
    std::string name_;
    std::shared_ptr<Activation> active_;
};

// ISO 8601 of a moment as the zone's clocks showed it, with the offset:
// "2024-03-05T14:05:32+01:00", "Z" for an offset of 0. `centiseconds`
// (0-99) adds the hundredths: "2024-03-05T14:05:33.47Z".
std::string IsoZonedText(const ZonedMoment& moment, std::optional<int> centiseconds = std::nullopt);

} // namespace kestrine
