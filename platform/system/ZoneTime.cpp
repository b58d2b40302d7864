#include "platform/system/ZoneTime.h"

#include "platform/output/FileTimes.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace kestrine {

namespace {

constexpr const char* kZoneDirectory = "/usr/share/zoneinfo/";

// Letters, digits and "_+-/" only, no empty or dot-led component: a name
// of the database, never a path of another shape.
bool wellFormed(const std::string& name)
{
    if (name.empty() || name.size() > 64 || name.front() == '/' || name.back() == '/')
        return false;
    char previous = '/';
    for (char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                             c == '+' || c == '-' || c == '/' || c == '.';
        if (!allowed || (previous == '/' && (c == '/' || c == '.')))
            return false;
        previous = c;
    }
    return true;
}

} // namespace

// TZ as it was when the first time was read, put back when the zone goes.
class TimeZone::Activation {
public:
    explicit Activation(std::string tz) : tz_(std::move(tz))
    {
        if (const char* old = std::getenv("TZ")) {
            had_ = true;
            old_ = old;
        }
    }
    ~Activation()
    {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;

    // Sets TZ to the zone unless it holds it already (another zone may have
    // been read since).
    void use() const
    {
        const char* now = std::getenv("TZ");
        if (now == nullptr || tz_ != now) {
            ::setenv("TZ", tz_.c_str(), 1);
            ::tzset();
        }
    }

private:
    std::string tz_; // what TZ holds for the zone
    bool had_ = false;
    std::string old_;
};

// ":" makes glibc read the name as a file of the database, never as a
// POSIX rule string.
TimeZone::TimeZone(std::string name)
    : name_(std::move(name)), active_(std::make_shared<Activation>(name_ == "UTC" ? "UTC0" : ":" + name_))
{
}

Expected<TimeZone, std::string> TimeZone::Named(const std::string& name)
{
    if (name == "UTC")
        return TimeZone(name);
    if (!wellFormed(name))
        return Unexpected("not a time zone name (such as Europe/Berlin or UTC)");
    struct stat st {};
    const std::string file = kZoneDirectory + name;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Unexpected("no such time zone in " + std::string(kZoneDirectory));
    return TimeZone(name);
}

std::optional<ZonedMoment> TimeZone::MomentOf(const FatDateTime& local) const
{
    active_->use();
    // mktime left to guess daylight saving (tm_isdst -1) answers a time
    // that came twice by what it read last; asked both ways, the moments
    // whose clocks show the time are found, and the earlier is taken.
    std::optional<std::time_t> found;
    for (const int dst : {1, 0}) {
        std::tm tm = LocalFieldsOf(local);
        tm.tm_isdst = dst;
        const std::time_t moment = std::mktime(&tm);
        std::tm shown{};
        if (moment == static_cast<std::time_t>(-1) || ::localtime_r(&moment, &shown) == nullptr)
            continue;
        if (shown.tm_year + 1900 == local.Year && shown.tm_mon + 1 == local.Month && shown.tm_mday == local.Day &&
            shown.tm_hour == local.Hour && shown.tm_min == local.Minute && shown.tm_sec == local.Second &&
            (!found || moment < *found))
            found = moment;
    }
    if (!found) {
        // No clock showed it: the hour skipped when daylight saving began.
        std::tm tm = LocalFieldsOf(local);
        const std::time_t moment = std::mktime(&tm);
        if (moment == static_cast<std::time_t>(-1)) // FAT's years start at 1980: never a real moment
            return std::nullopt;
        found = moment;
    }
    // The offset: the clocks' fields at that moment, read as UTC, less the moment.
    std::tm shown{};
    if (::localtime_r(&*found, &shown) == nullptr)
        return std::nullopt;
    shown.tm_isdst = 0;
    const std::time_t asUtc = ::timegm(&shown);
    return ZonedMoment{static_cast<std::int64_t>(*found), static_cast<int>(asUtc - *found)};
}

std::string IsoZonedText(const ZonedMoment& moment, std::optional<int> centiseconds)
{
    const std::time_t wall = static_cast<std::time_t>(moment.UnixSeconds + moment.OffsetSeconds);
    std::tm tm{};
    ::gmtime_r(&wall, &tm);
    char text[64];
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    const auto rest = [&] { return sizeof text - static_cast<std::size_t>(n); };
    if (centiseconds)
        n += std::snprintf(text + n, rest(), ".%02d", *centiseconds % 100);
    if (moment.OffsetSeconds == 0) {
        std::snprintf(text + n, rest(), "Z");
    } else {
        const int offset = moment.OffsetSeconds < 0 ? -moment.OffsetSeconds : moment.OffsetSeconds;
        std::snprintf(text + n, rest(), "%c%02d:%02d", moment.OffsetSeconds < 0 ? '-' : '+', offset / 3600,
                      offset / 60 % 60);
    }
    return text;
}

} // namespace kestrine
