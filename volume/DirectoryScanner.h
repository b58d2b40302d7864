// The directory scanner: walks one directory of a mounted volume at sector
// level and hands every entry, deleted ones included, to a visitor, in
// on-disk order. Long names are rebuilt from the long-file-name (LFN)
// entries before a short entry; the first character of a deleted short
// name, which deletion overwrote with 0xE5, is restored from the checksum
// those LFN entries carry. An exFAT directory is walked as entry sets
// (volume/ExfatDirectory.h) and handed on in the same records.
#pragma once

#include "volume/EntryAddress.h"
#include "volume/EntryTimes.h"
#include "volume/FAT.h"

#include <cstdint>
#include <functional>

namespace kestrine {

// What the scanner hands on for each entry that is not an LFN entry. The
// scanner owns one record, zeroes it before each entry and reuses it: a
// record is valid only during the visitor call.
struct DirEntryInfo {
    char16_t LongName[256];      // the LFN run's name, zero-terminated; empty when there was none; exFAT's one name
    unsigned char ShortName[16]; // the 8.3 name as text ("README.TXT"), code-page bytes, zero-terminated
    std::uint32_t FirstCluster;
    std::uint64_t Size;      // the entry's size in bytes (exFAT's data length is 64-bit)
    std::uint32_t Flags;     // kEntryDirectory | kEntryDeleted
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

// What an exFAT entry set's own checks say of it.
enum SetFault : std::uint8_t {
    kSetSound = 0,
    kSetChecksumFails = 1, // the set checksum of the File entry does not match the set
    kSetNameHashFails = 2, // the stream extension's name hash is not that of the name
    kSetCut = 4,           // entries of the set were overwritten by another set or are missing
};

inline constexpr std::uint32_t kEntryDirectory = 1; // attribute bit 0x10
inline constexpr std::uint32_t kEntryDeleted = 2;   // the slot's first byte is 0xE5

// Called once per entry; its result is ignored. A callable rather than a
// bare function pointer, so that a caller can carry its own context.
using EntryVisitor = std::function<int(DirEntryInfo*)>;

// Which LFN run an entry takes. A live entry takes the run before it only
// when the run's checksum is that of its own name. A deleted entry has lost
// its first byte, so the checksum cannot be compared; it takes the run
// unless the run shows it is someone else's: a piece still live (deletion
// marks every piece of a file's run), or a checksum from which no
// character an 8.3 name can begin with comes back.
//
// A first byte of 0x05 is shown as the 0xE5 it stands for.
//
// Walks the directory that begins at `startCluster` (0: the root, on FAT32
// too). Returns false, reading nothing, when there is no volume; true when
// the walk has ended. A failed read raises EDiskAccess; the visitor calls
// made so far stand. A volume whose mount failed raises at once. The walk,
// with whatever the visitor reads, is one operation (ReadAheadScope): it
// reads the disk afresh, and the next walk does too.
bool ScanDirectory(FAT* volume, const EntryVisitor& visitor, std::uint32_t startCluster);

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

// Walks a deleted directory. Its chain is gone, so its clusters are found
// as a deleted file's are (WalkFreeClusters): its first cluster, then each
// free cluster after it, up to the first that is not a directory cluster
// (volume/DeletedDirectory.h), the first that begins another directory, the
// one that holds the directory's end, or the most a directory can have.
// Returns false, handing nothing on, when the directory cannot be read
// (DeletedDirectoryStateOf is not Opens). Reads and raises as ScanDirectory.
bool ScanDeletedDirectory(FAT* volume, const EntryVisitor& visitor, std::uint32_t firstCluster);

// ScanDirectory or ScanDeletedDirectory, as `directory` says.
bool ScanDirectory(FAT* volume, const EntryVisitor& visitor, const DirectoryAt& directory);

// "dd.mm.yyyy hh:mm" from a FAT date and time field: day bits 0-4, month
// 5-8, year-1980 9-15; minute 5-10, hour 11-15 (the seconds are not shown).
// Every number is below 100 but the year (1980 to 2107), so the text is
// always 16 characters and its end; `out` holds 17.
void FormatModified(unsigned date, unsigned time, char* out);

// The byte that stood at offset 0 of a short entry when the LFN checksum
// was computed, worked back from the checksum and bytes 1 to 10.
std::uint8_t RecoverFirstChar(std::uint8_t checksum, const std::uint8_t* entry);

// The LFN checksum of a short entry's 11 name bytes, as the FAT standard
// computes it: rotate right by one bit, add the next byte.
std::uint8_t ShortNameChecksum(const std::uint8_t* entry);

// Whether an 8.3 name can begin with this byte: not a blank, no control
// character but 0x05, no lower-case letter and none of " * + , . / : ; < =
// > ? [ \ ] |; and not 0xE5, which is stored as 0x05.
bool CanBeginShortName(std::uint8_t byte);

} // namespace kestrine
