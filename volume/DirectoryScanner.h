// The directory scanner: walks one directory of a mounted volume at sector
// level and hands every entry, deleted ones included, to a visitor, in
// on-disk order. Long names are rebuilt from the long-file-name (LFN)
// entries before a short entry; the first character of a deleted short
// name, which deletion overwrote with 0xE5, is restored from the checksum
// those LFN entries carry. That is the FAT12/16/32 walk; ScanDirectory
// hands the walk to the volume's family (FileSystemFormat), and an exFAT
// directory is walked as entry sets (volume/exfat/ExfatDirectory.h) and
// handed on in the same records.
#pragma once

#include "volume/DirEntryInfo.h"
#include "volume/FAT.h"

#include <cstdint>
#include <functional>

namespace kestrine {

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
bool ScanFatDirectory(FAT& volume, const EntryVisitor& visitor, std::uint32_t startCluster);

// Walks a deleted directory. Its chain is gone, so its clusters are found
// as a deleted file's are (WalkFreeClusters): its first cluster, then each
// free cluster after it, up to the first that is not a directory cluster
// (volume/DeletedDirectory.h), the first that begins another directory, the
// one that holds the directory's end, or the most a directory can have.
// Returns false, handing nothing on, when the directory cannot be read
// (DeletedDirectoryStateOf is not Opens). Reads and raises as ScanDirectory.
bool ScanDeletedDirectory(FAT* volume, const EntryVisitor& visitor, std::uint32_t firstCluster);
bool ScanFatDeletedDirectory(FAT& volume, const EntryVisitor& visitor, std::uint32_t firstCluster);

// ScanDirectory or ScanDeletedDirectory, as `directory` says: the volume's
// family walks it (FileSystemFormat::ScanDirectory). The Scan... overloads
// above that take a FAT* ask this one; the ScanFat... ones are the
// FAT12/16/32 walks themselves.
bool ScanDirectory(FAT* volume, const EntryVisitor& visitor, const DirectoryAt& directory);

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
