// The FAT on-disk layout, in one place: where every boot-sector,
// directory-entry and long-name field lies, its width and unit, the marks
// the format gives special meaning, and the little-endian reads that take
// the fields out of a byte buffer. Nothing here depends on anything but
// the standard library, so the volume code and the platform code (which
// reads the sector size and the label before any volume is mounted) share
// it.
//
// Every multi-byte field is stored little-endian at a fixed byte offset,
// with no alignment. We never cast a buffer to a struct: each field is read
// byte by byte from its offset, which is correct on any host and for any
// alignment.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrine {

using ByteSpan = std::span<const std::uint8_t>;

// Callers check `offset + width <= bytes.size()` before reading; these
// helpers only assert it in debug builds through span's own bounds.
inline std::uint8_t le8(ByteSpan bytes, std::size_t offset) { return bytes[offset]; }

inline std::uint16_t le16(ByteSpan bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t le32(ByteSpan bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// ---------------------------------------------------------------------------
// The boot sector (sector 0).

// The first 90 bytes of sector 0 are all the volume code keeps: jump, OEM
// name, the BIOS parameter block and the FAT12/16 or FAT32 extension.
inline constexpr std::size_t kBootRecordSize = 90;
using BootRecordBytes = std::array<std::uint8_t, kBootRecordSize>;

// The BIOS parameter block, common to FAT12, FAT16 and FAT32.
namespace bpb {
inline constexpr std::size_t BytsPerSec = 11; // 16 bits: bytes per sector
inline constexpr std::size_t SecPerClus = 13; // 8 bits: sectors per cluster
inline constexpr std::size_t RsvdSecCnt = 14; // 16 bits: sectors before the first FAT
inline constexpr std::size_t NumFATs = 16;    // 8 bits: copies of the FAT
inline constexpr std::size_t RootEntCnt = 17; // 16 bits: FAT12/16 root entries, 0 on FAT32
inline constexpr std::size_t TotSec16 = 19;   // 16 bits: total sectors, 0 when TotSec32 holds it
inline constexpr std::size_t FATSz16 = 22;    // 16 bits: sectors per FAT, 0 on FAT32
inline constexpr std::size_t TotSec32 = 32;   // 32 bits: total sectors
inline constexpr std::size_t FATSz32 = 36;    // 32 bits: sectors per FAT (FAT32 only)
inline constexpr std::size_t RootClus = 44;   // 32 bits: first cluster of the root (FAT32 only)
} // namespace bpb

// The extended boot block that follows the BPB: at 36 on FAT12/16, 28
// bytes further on FAT32, whose BPB is longer. Its label is valid only
// after the extended boot signature.
namespace bs {
inline constexpr std::size_t BootSig16 = 38; // 8 bits: 0x29 when the fields below are present
inline constexpr std::size_t VolLab16 = 43;  // 11 bytes: the volume label, blank-padded
inline constexpr std::size_t BootSig32 = 66; // the same fields on FAT32
inline constexpr std::size_t VolLab32 = 71;
inline constexpr std::size_t VolLabLength = 11;
inline constexpr std::uint8_t kExtendedBootSignature = 0x29;
} // namespace bs

// The sector sizes a FAT volume can have and that we serve: a power of
// two from 512 to 4096 bytes. Buffers that hold "a sector" are the largest.
inline constexpr std::uint32_t kMinSectorSize = 512;
inline constexpr std::uint32_t kMaxSectorSize = 4096;

inline constexpr bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

inline constexpr bool IsUsableSectorSize(std::uint32_t bytes)
{
    return IsPowerOfTwo(bytes) && bytes >= kMinSectorSize && bytes <= kMaxSectorSize;
}

// ---------------------------------------------------------------------------
// The FAT.

// The FAT type, numbered as the volume code has always numbered it. exFAT
// (format/ExfatLayout.h) is no FAT by its boot sector, but its clusters,
// chains and directories are walked through the same volume class.
enum class FatTypes : std::int32_t { Fat12 = 1, Fat16 = 2, Fat32 = 3, ExFat = 4 };

// The FAT type follows from the cluster count alone, as the FAT standard
// defines it: fewer than 4085 clusters is FAT12, fewer than 65525 FAT16.
inline constexpr FatTypes FatTypeForClusterCount(std::uint32_t clusterCount)
{
    return clusterCount < 4085 ? FatTypes::Fat12 : clusterCount < 65525 ? FatTypes::Fat16 : FatTypes::Fat32;
}

inline constexpr const char* FatTypeName(FatTypes type)
{
    switch (type) {
    case FatTypes::Fat12: return "FAT12";
    case FatTypes::Fat16: return "FAT16";
    case FatTypes::Fat32: break;
    case FatTypes::ExFat: return "exFAT";
    }
    return "FAT32";
}

// Entry values: 0 is a free cluster; at or above the end-of-chain mark the
// end of a chain; anything else the next cluster of the chain.
inline constexpr std::uint32_t kFreeCluster = 0;

inline constexpr std::uint32_t EndOfChainMark(FatTypes type)
{
    switch (type) {
    case FatTypes::Fat12: return 0xFF8;
    case FatTypes::Fat16: return 0xFFF8;
    case FatTypes::Fat32: break;
    case FatTypes::ExFat: return 0xFFFFFFF7; // the bad-cluster mark, then the reserved values and the end
    }
    return 0x0FFFFFF8;
}

// The top four bits of a FAT32 entry are reserved and not part of it.
inline constexpr std::uint32_t kFat32EntryMask = 0x0FFFFFFF;

// Data clusters are numbered from 2; clusters 0 and 1 have FAT entries of
// their own (the media byte and flags) but no place in the data area.
inline constexpr std::uint32_t kFirstDataCluster = 2;

// ---------------------------------------------------------------------------
// A 32-byte directory entry.

inline constexpr std::size_t kDirEntrySize = 32;

namespace dirent {
inline constexpr std::size_t Name = 0;        // 8 bytes, blank-padded; see the slot marks below
inline constexpr std::size_t Ext = 8;         // 3 bytes, blank-padded
inline constexpr std::size_t NameLength = 11; // name and extension together, as the checksum takes them
inline constexpr std::size_t Attr = 11;       // 8 bits: attributes (below)
inline constexpr std::size_t NameCase = 12;   // 8 bits: lower-case flags of an 8.3 name (below)
inline constexpr std::size_t CrtTenth = 13;   // 8 bits: 10 ms units, 0-199, added to the creation time
inline constexpr std::size_t CrtTime = 14;    // 16 bits: creation time, laid out as Time
inline constexpr std::size_t CrtDate = 16;    // 16 bits: creation date, laid out as Date
inline constexpr std::size_t AccDate = 18;    // 16 bits: last access date (no time), laid out as Date
inline constexpr std::size_t ClusterHi = 20;  // 16 bits: high word of the first cluster (FAT32 only)
inline constexpr std::size_t Time = 22;       // 16 bits: hour 11-15, minute 5-10, seconds/2 0-4
inline constexpr std::size_t Date = 24;       // 16 bits: year-1980 9-15, month 5-8, day 0-4
inline constexpr std::size_t ClusterLo = 26;  // 16 bits: low word of the first cluster
inline constexpr std::size_t Size = 28;       // 32 bits: size in bytes
} // namespace dirent

// The first name byte of a slot.
inline constexpr std::uint8_t kEndOfDirectorySlot = 0x00; // this slot and every one after it are unused
inline constexpr std::uint8_t kDeletedSlot = 0xE5;        // the entry was deleted
// A name whose first character really is 0xE5 (a lead byte in Japanese code
// pages) stores 0x05 there instead, so that it does not read as deleted.
inline constexpr std::uint8_t kStoredE5 = 0x05;

// The lower-case flags of byte 12. An 8.3 name is stored in capitals; a
// name that was all lower case in its base, its extension or both ("winter.txt")
// needs no long name on Windows NT and later, which set these bits instead.
inline constexpr std::uint8_t kLowerCaseBase = 0x08;
inline constexpr std::uint8_t kLowerCaseExtension = 0x10;

// Attribute bits.
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrLongName = 0x0F; // exactly these bits: a long-name entry

// ---------------------------------------------------------------------------
// A long-file-name (LFN) entry: 13 UTF-16 units of the name in three runs.

namespace lfn {
inline constexpr std::size_t Sequence = 0;  // 8 bits: piece number; bit 0x40 marks the last piece, stored first
inline constexpr std::size_t Checksum = 13; // 8 bits: checksum of the short entry's 11 name bytes
inline constexpr std::uint8_t kLastPiece = 0x40;
inline constexpr std::uint8_t kOrdinalMask = 0x3F; // the piece number, 1 for the name's first 13 units
inline constexpr std::size_t kMaxNameUnits = 255;
struct Run {
    std::size_t offset;
    std::size_t units;
};
inline constexpr Run Runs[] = {{1, 5}, {14, 6}, {28, 2}};
} // namespace lfn

} // namespace kestrine
