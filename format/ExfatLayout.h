// The exFAT on-disk layout, in one place, as FatLayout.h is for FAT12/16/32:
// the fields of the main boot sector, of the directory entries that make an
// entry set, and the marks the format gives special meaning. exFAT shares
// little with FAT but the idea of a cluster chain: it has no BIOS parameter
// block (bytes 11 to 63 of its boot sector are zero, so that FAT code
// refuses it), sizes are powers of two stored as their exponents, and a
// file is a set of 32-byte entries of which the first says how many follow.
//
// Every multi-byte field is little-endian at a fixed offset; fields are read
// with le8/le16/le32/le64 from their offsets, never by casting a buffer.
#pragma once

#include "format/FatLayout.h"

#include <cstddef>
#include <cstdint>

namespace kestrine {

inline std::uint64_t le64(ByteSpan bytes, std::size_t offset)
{
    return std::uint64_t{le32(bytes, offset)} | (std::uint64_t{le32(bytes, offset + 4)} << 32);
}

// ---------------------------------------------------------------------------
// The boot region. The main boot region is sectors 0 to 11: the boot sector,
// eight extended boot sectors, the OEM parameters, a reserved sector and the
// checksum sector; the backup boot region repeats it at sectors 12 to 23.

namespace exfat {

inline constexpr std::size_t FileSystemName = 3;           // 8 bytes: "EXFAT   "
inline constexpr std::size_t MustBeZero = 11;              // 53 bytes, zero where a FAT BPB would be
inline constexpr std::size_t MustBeZeroLength = 53;        //
inline constexpr std::size_t PartitionOffset = 64;         // 64 bits: sectors before the volume on its disk
inline constexpr std::size_t VolumeLength = 72;            // 64 bits: sectors of the volume
inline constexpr std::size_t FatOffset = 80;               // 32 bits: first sector of the first FAT
inline constexpr std::size_t FatLength = 84;               // 32 bits: sectors per FAT
inline constexpr std::size_t ClusterHeapOffset = 88;       // 32 bits: first sector of cluster 2
inline constexpr std::size_t ClusterCount = 92;            // 32 bits: clusters of the heap, numbered from 2
inline constexpr std::size_t FirstClusterOfRoot = 96;      // 32 bits: the root directory's first cluster
inline constexpr std::size_t VolumeSerialNumber = 100;     // 32 bits
inline constexpr std::size_t FileSystemRevision = 104;     // 16 bits: minor in the low byte, major in the high
inline constexpr std::size_t VolumeFlags = 106;            // 16 bits: active FAT, volume dirty, media failure
inline constexpr std::size_t BytesPerSectorShift = 108;    // 8 bits: 9 to 12 (512 to 4096 bytes)
inline constexpr std::size_t SectorsPerClusterShift = 109; // 8 bits: at most 25 minus the sector shift (32 MiB)
inline constexpr std::size_t NumberOfFats = 110;           // 8 bits: 1, or 2 on TexFAT
inline constexpr std::size_t PercentInUse = 112;           // 8 bits
inline constexpr std::size_t BootSignature = 510;          // 16 bits: 0xAA55

inline constexpr std::size_t kBootRecordSize = 120; // the fields above BootCode; all the volume code keeps
inline constexpr char kFileSystemName[] = "EXFAT   ";

inline constexpr std::uint32_t kMainBootRegionSectors = 12;
inline constexpr std::uint32_t kChecksumSector = 11;  // of each boot region
inline constexpr std::uint32_t kMaxClusterShift = 25; // 32 MiB clusters

// VolumeFlags: which FAT and bitmap are active on a TexFAT volume.
inline constexpr std::uint16_t kActiveFat = 0x0001;

// ---------------------------------------------------------------------------
// The FAT: 32-bit entries, one per cluster from 0. On exFAT the FAT is not
// the truth of which clusters are free (the allocation bitmap is), and a
// file whose stream extension says "no FAT chain" has no chain in it at all.

inline constexpr std::uint32_t kBadCluster = 0xFFFFFFF7;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFF;

// ---------------------------------------------------------------------------
// Directory entries: 32 bytes each, the first byte the entry type.
//
// The type byte: bit 7 "in use", bit 6 the category (0 primary, 1
// secondary), bit 5 the importance (0 critical, 1 benign), bits 0-4 the
// code. Deleting an entry clears bit 7 alone: a deleted File entry reads
// 0x05, its Stream Extension 0x40, its File Name entries 0x41. 0x00 ends
// the directory.

inline constexpr std::size_t EntryType = 0;

inline constexpr std::uint8_t kTypeEndOfDirectory = 0x00;
inline constexpr std::uint8_t kTypeInUse = 0x80;
inline constexpr std::uint8_t kTypeSecondary = 0x40;
inline constexpr std::uint8_t kTypeBenign = 0x20;

inline constexpr std::uint8_t kTypeAllocationBitmap = 0x81;
inline constexpr std::uint8_t kTypeUpcaseTable = 0x82;
inline constexpr std::uint8_t kTypeVolumeLabel = 0x83;
inline constexpr std::uint8_t kTypeFile = 0x85;
inline constexpr std::uint8_t kTypeVolumeGuid = 0xA0;
inline constexpr std::uint8_t kTypeStreamExtension = 0xC0;
inline constexpr std::uint8_t kTypeFileName = 0xC1;

// The fields of the entries that hold a cluster and a length (the
// allocation bitmap, the up-case table, the stream extension).
inline constexpr std::size_t EntryFirstCluster = 20; // 32 bits
inline constexpr std::size_t EntryDataLength = 24;   // 64 bits

// Allocation bitmap entry (0x81).
inline constexpr std::size_t BitmapFlags = 1; // bit 0: which FAT it goes with

// Up-case table entry (0x82).
inline constexpr std::size_t TableChecksum = 4; // 32 bits

// Volume label entry (0x83).
inline constexpr std::size_t LabelCharacterCount = 1; // 8 bits: UTF-16 units, at most 11
inline constexpr std::size_t VolumeLabelText = 2;     // 22 bytes
inline constexpr std::size_t kMaxLabelUnits = 11;

// File entry (0x85).
inline constexpr std::size_t SecondaryCount = 1;     // 8 bits: entries after this one in its set, 2 to 18
inline constexpr std::size_t SetChecksum = 2;        // 16 bits: of the whole set, this field left out
inline constexpr std::size_t FileAttributes = 4;     // 16 bits: the FAT attribute bits
inline constexpr std::size_t CreateTimestamp = 8;    // 32 bits: FAT date in the high half, time in the low
inline constexpr std::size_t ModifiedTimestamp = 12; // 32 bits
inline constexpr std::size_t AccessedTimestamp = 16; // 32 bits
inline constexpr std::size_t Create10ms = 20;        // 8 bits: 0-199, the odd second and hundredths
inline constexpr std::size_t Modified10ms = 21;      // 8 bits
inline constexpr std::size_t CreateUtcOffset = 22;   // 8 bits: see kUtcOffsetValid
inline constexpr std::size_t ModifiedUtcOffset = 23; // 8 bits
inline constexpr std::size_t AccessedUtcOffset = 24; // 8 bits

// A UTC offset byte: bit 7 says the offset is recorded; bits 0-6 are a
// signed count of 15-minute steps east of UTC (-48 to +56).
inline constexpr std::uint8_t kUtcOffsetValid = 0x80;

inline constexpr std::uint8_t kMinSecondaryCount = 2;  // a stream extension and one name entry
inline constexpr std::uint8_t kMaxSecondaryCount = 18; // ... and up to 17 name entries (255 units)

// Stream extension entry (0xC0).
inline constexpr std::size_t SecondaryFlags = 1;  // 8 bits: kAllocationPossible, kNoFatChain
inline constexpr std::size_t NameLength = 3;      // 8 bits: UTF-16 units of the name, 1 to 255
inline constexpr std::size_t NameHash = 4;        // 16 bits: of the up-cased name
inline constexpr std::size_t ValidDataLength = 8; // 64 bits: bytes written; the rest reads as zeros

inline constexpr std::uint8_t kAllocationPossible = 0x01;
inline constexpr std::uint8_t kNoFatChain = 0x02; // the data is one contiguous run; the FAT holds nothing of it

// File name entry (0xC1): 15 UTF-16 units of the name.
inline constexpr std::size_t FileNameText = 2; // 30 bytes
inline constexpr std::size_t kNameUnitsPerEntry = 15;
inline constexpr std::size_t kMaxNameUnits = 255;

} // namespace exfat

} // namespace kestrine
