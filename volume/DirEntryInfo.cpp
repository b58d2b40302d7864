/*
 * Turns a directory record, or the packed times in it, into the forms callers show, compare and
 * sort by. The helpers work from their arguments alone and share no state. Those that read a name
 * run up to its terminating zero, so the record must be filled in before the call.
 */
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
    // The year is written as two pairs, 2024 as 20 and 24.
    two(out + 6, year / 100);
    two(out + 8, year % 100);
    out[10] = ' ';
    two(out + 11, time >> 11);
    out[13] = ':';
    two(out + 14, (time >> 5) & 0x3F);
    out[16] = '\0';
}

std::string NameExtension(const DirEntryInfo& info)
{
    std::string name;
    if (info.LongName[0] != 0) {
        for (const char16_t* c = info.LongName; *c != 0; ++c)
            name.push_back(*c < 0x80 ? static_cast<char>(*c) : '\x7F');
    } else {
        for (const unsigned char* c = info.ShortName; *c != 0; ++c)
            name.push_back(*c < 0x80 ? static_cast<char>(*c) : '\x7F');
    }
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    const std::string extension = name.substr(dot + 1);
    // Characters beyond ASCII became 0x7F above, and that mark matters only after the last dot:
    // such a letter in the base name does not cost the extension.
    return extension.find('\x7F') == std::string::npos ? extension : std::string();
}

std::uint64_t WrittenStamp(const EntryTimes& times)
{
    if (times.ModifiedDate == 0)
        return 0;
    // Date 0x5821, time 0x6000 and 5 hundredths give 0x5821600005.
    return std::uint64_t{times.ModifiedDate} << 24 | std::uint64_t{times.ModifiedTime} << 8 | times.ModifiedTenMs;
}

} // namespace kestrine
