// Giving a written file or folder the times of the entry it came from.
// FAT times are local wall-clock times with no zone; they become the
// system's time through this machine's zone rules (mktime), with daylight
// saving worked out for the date itself. An exFAT time that records its
// offset from UTC names one exact moment, which no zone changes.
#pragma once

#include "format/FatTime.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace kestrine {

// A time left unknown is not changed.
struct FileTimes {
    std::optional<FatDateTime> Modified;
    std::optional<FatDateTime> Accessed;
};

// The system time of a local time: the moment its recorded UTC offset
// names, else through this machine's zone rules; nothing when the zone
// rules have no such moment.
std::optional<timespec> SystemTimeOf(const FatDateTime& local);

// Unix seconds of a time that records its UTC offset (the wall-clock
// fields less the offset); nothing for a time without one.
std::optional<std::int64_t> RecordedUtcSeconds(const FatDateTime& local);

// The fields of a FAT local time for mktime, with tm_isdst -1: the zone's
// rules say whether daylight saving was in force then.
std::tm LocalFieldsOf(const FatDateTime& local);

// utimensat on an open file (futimens). False with errno on failure.
bool SetFileTimes(int fd, const FileTimes& times);

} // namespace kestrine
