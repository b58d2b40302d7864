#include "volume/DirEntryInfo.h"

#include <cstring>

namespace kestrine {

bool IsDotEntry(const DirEntryInfo& info)
{
    const char* name = reinterpret_cast<const char*>(info.ShortName);
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

void FormatModified(unsigned date, unsigned time, char* out)
{
    auto two = [](char* at, unsigned v) {
        at[0] = static_cast<char>('0' + v / 10);
        at[1] = static_cast<char>('0' + v % 10);
    };
    const unsigned year = (date >> 9) + 1980;
    two(out, date & 0x1F);
    out[2] = '.';
    two(out + 3, (date >> 5) & 0x0F);
    out[5] = '.';
    two(out + 6, year / 100);
    two(out + 8, year % 100);
    out[10] = ' ';
    two(out + 11, time >> 11);
    out[13] = ':';
    two(out + 14, (time >> 5) & 0x3F);
    out[16] = '\0';
}

} // namespace kestrine
