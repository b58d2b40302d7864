// FAT's local times read in a named zone: offsets in winter and summer,
// the hour skipped and the hour repeated when daylight saving begins and
// ends, and names that are no zone of the database.
#include "platform/system/ZoneTime.h"

#include <gtest/gtest.h>

using namespace kestrine;

TEST(ZoneTime, LocalTimesBecomeMomentsWithTheOffsetTheZoneHadThen)
{
    const struct {
        const char* zone;
        FatDateTime local;
        std::int64_t unix;
        const char* iso;
    } cases[] = {
        {"UTC", {2024, 3, 5, 14, 0, 0, 47, {}}, 1709647200, "2024-03-05T14:00:00.47Z"},
        {"Europe/Berlin", {2024, 3, 5, 14, 0, 0, 0, {}}, 1709643600, "2024-03-05T14:00:00.00+01:00"},
        {"Europe/Berlin", {2024, 7, 1, 9, 30, 0, 0, {}}, 1719819000, "2024-07-01T09:30:00.00+02:00"},
        {"America/New_York", {2024, 1, 2, 3, 4, 5, 0, {}}, 1704182645, "2024-01-02T03:04:05.00-05:00"},
        {"Asia/Kolkata", {2024, 1, 2, 3, 4, 5, 0, {}}, 1704144845, "2024-01-02T03:04:05.00+05:30"},
        // 02:30 never came on 31 March 2024 in Berlin: read one hour on.
        {"Europe/Berlin", {2024, 3, 31, 2, 30, 0, 0, {}}, 1711848600, "2024-03-31T03:30:00.00+02:00"},
        // 02:30 came twice on 27 October 2024: the first, in summer time,
        // whatever was read before.
        {"Europe/Berlin", {2024, 10, 27, 2, 30, 0, 0, {}}, 1729989000, "2024-10-27T02:30:00.00+02:00"},
        {"Europe/Berlin", {2024, 10, 27, 1, 30, 0, 0, {}}, 1729985400, "2024-10-27T01:30:00.00+02:00"},
        {"Europe/Berlin", {2024, 10, 27, 2, 30, 0, 0, {}}, 1729989000, "2024-10-27T02:30:00.00+02:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.iso);
        const Expected<TimeZone, std::string> zone = TimeZone::Named(c.zone);
        ASSERT_TRUE(zone) << zone.error();
        const std::optional<ZonedMoment> moment = zone->MomentOf(c.local);
        ASSERT_TRUE(moment);
        EXPECT_EQ(moment->UnixSeconds, c.unix);
        EXPECT_EQ(IsoZonedText(*moment, c.local.Centisecond), c.iso);
    }
}

TEST(ZoneTime, OnlyNamesOfTheDatabaseAreZones)
{
    for (const char* name : {"", "Mars/Olympus", "../../etc/passwd", "/etc/localtime", "Europe//Berlin", "Europe/",
                             "Europe/./Berlin", "Europe/Berlin\n", "EST5EDT,M3.2.0,M11.1.0", "Europe"}) {
        const Expected<TimeZone, std::string> zone = TimeZone::Named(name);
        ASSERT_FALSE(zone) << name;
        EXPECT_FALSE(zone.error().empty()) << name;
    }
    EXPECT_TRUE(TimeZone::Named("UTC"));
    const Expected<TimeZone, std::string> deep = TimeZone::Named("America/Argentina/Buenos_Aires");
    EXPECT_TRUE(deep) << deep.error();
}
