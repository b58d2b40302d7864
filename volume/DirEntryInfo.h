// What a directory walk hands on: one record per entry, FAT's and exFAT's
// alike, and which directory to walk.
#pragma once

#include "volume/EntryAddress.h"
#include "volume/EntryTimes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kestrine {

// What the scanner hands on for each entry that is not an LFN entry. The
// scanner owns one record, zeroes it before each entry and reuses it: a
// record is valid only during the visitor call.
struct DirEntryInfo {
    char16_t LongName[256];      // the LFN run's name, zero-terminated; empty when there was none; exFAT's one name
    unsigned char ShortName[16]; // the 8.3 name as text ("README.TXT"), code-page bytes, zero-terminated
    std::uint32_t FirstCluster;
    std::uint64_t Size;      // the entry's size in bytes (exFAT's data length is 64-bit)
    std::uint32_t Flags;     // kEntryDirectory | kEntryDeleted | kEntryInDeletedFolder
    char Modified[17];       // "dd.mm.yyyy hh:mm"
    std::uint8_t NameCase;   // the lower-case flags of byte 12 (kLowerCaseBase, kLowerCaseExtension)
    bool LongNameIncomplete; // LongName lacks its end: a piece of the run was overwritten
    EntryTimes Times;        // created, modified and accessed, as stored
    std::uint8_t Attributes; // the attribute byte (read-only, hidden, system ...)
    EntryAddress Address;    // the directory's first cluster and the short entry's slot in it
    // exFAT: the data is one run of clusters with nothing in the FAT (the
    // stream extension's NoFatChain flag).
    bool NoFatChain;
    // exFAT: what of the entry set does not hold as it was written
    // (SetFault); the name or the size may then be another's or damaged.
    std::uint8_t SetFault;
};

// The extension of the name the entry is known by, the long name first:
// what follows its last '.', ASCII only ("" when there is none, or when it
// holds a character no extension we know has).
std::string NameExtension(const DirEntryInfo& info);

// The entry's modification time as one number that sorts in time order:
// date, time and hundredths, most significant first; 0 when unset.
std::uint64_t WrittenStamp(const EntryTimes& times);

// What an exFAT entry set's own checks say of it.
enum SetFault : std::uint8_t {
    kSetSound = 0,
    kSetChecksumFails = 1, // the set checksum of the File entry does not match the set
    kSetNameHashFails = 2, // the stream extension's name hash is not that of the name
    kSetCut = 4,           // entries of the set were overwritten by another set or are missing
};

inline constexpr std::uint32_t kEntryDirectory = 1; // attribute bit 0x10
// Deleted: the entry's own slot says so (FAT's first byte 0xE5, exFAT's
// in-use bit clear), or it lies in a deleted directory (kEntryInDeletedFolder).
inline constexpr std::uint32_t kEntryDeleted = 2;
// The entry's slot still looks live, but the directory it lies in is a
// deleted one: deleting a folder marks only the folder's own entry and
// frees the chains below it, so every entry inside is as deleted as a file
// whose slot was marked. Its slot, untouched, keeps its first character and
// the high word of its first cluster. Always set with kEntryDeleted.
inline constexpr std::uint32_t kEntryInDeletedFolder = 4;

// Called once per entry; its result is ignored. A callable rather than a
// bare function pointer, so that a caller can carry its own context.
using EntryVisitor = std::function<int(DirEntryInfo*)>;

// A directory to walk: its first cluster (0: the root) and whether its
// entry is a deleted one. On exFAT its entry also says how long it is and
// whether its clusters are one run that the FAT knows nothing of; FAT
// directories have neither (a chain, with no length).
struct DirectoryAt {
    std::uint32_t Cluster = 0;
    bool Deleted = false;
    bool NoFatChain = false;
    std::uint64_t Length = 0;
};

// Whether the entry is a FAT directory's "." or ".." entry, which name the
// directory itself and its parent.
bool IsDotEntry(const DirEntryInfo& info);

// "dd.mm.yyyy hh:mm" from a FAT date and time field: day bits 0-4, month
// 5-8, year-1980 9-15; minute 5-10, hour 11-15 (the seconds are not shown).
// Every number is below 100 but the year (1980 to 2107), so the text is
// always 16 characters and its end; `out` holds 17.
void FormatModified(unsigned date, unsigned time, char* out);

} // namespace kestrine
