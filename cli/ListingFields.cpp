/*
 * Turns row values into printable text. EscapeField rewrites a name byte by byte, while KindName
 * and LongState map an entry's state to fixed words, LongState giving an empty string where there
 * is nothing to tell.
 */
#include "cli/ListingFields.h"

#include <cstdio>
#include <utility>

namespace kestrine::cli {

std::string EscapeField(const std::string& utf8, Slash slash)
{
    std::string out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and be taken for
        // controls by the test against 0x20.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; continue;
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F || (slash == Slash::Escape && c == '/')) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

const char* KindName(EntryKind kind)
{
    switch (kind) {
    case kFile: return "file";
    case kDirectory: return "dir";
    case kDeletedFile: return "deleted-file";
    case kDeletedDirectory: return "deleted-dir";
    }
    return "file";
}

std::string LongState(const EntryRow& row)
{
    // Set faults come first, so a faulty set never reports its name as complete; the checksum and
    // cut bits together give "checksum-failed+cut".
    if (row.SetFault != kSetSound) {
        std::string failed;
        for (const auto& [bit, word] : {std::pair{kSetChecksumFails, "checksum-failed"},
                                        std::pair{kSetNameHashFails, "name-hash-failed"}, std::pair{kSetCut, "cut"}})
            if ((row.SetFault & bit) != 0)
                failed.append(failed.empty() ? "" : "+").append(word);
        return failed;
    }
    if (row.LongName.empty())
        return "";
    return row.LongNameIncomplete ? "incomplete" : "complete";
}

} // namespace kestrine::cli
