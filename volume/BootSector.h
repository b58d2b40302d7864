// The boot sector of a FAT volume: where each BIOS parameter block field
// lies, and the geometry that follows from them.
#pragma once

#include "volume/ByteOrder.h"

#include <array>
#include <cstdint>
#include <string>

namespace kestrine {

// The first 90 bytes of sector 0 are all the volume code keeps: jump,
// OEM name, the BIOS parameter block and the FAT12/16 or FAT32 extension.
inline constexpr std::size_t kBootRecordSize = 90;
using BootRecordBytes = std::array<std::uint8_t, kBootRecordSize>;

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

// The largest sector we serve; buffers that hold "a sector" are this big.
inline constexpr std::uint32_t kMaxSectorSize = 4096;

enum FatTypes : std::int32_t { kFat12 = 1, kFat16 = 2, kFat32 = 3 };

// The FAT type follows from the cluster count alone, as the FAT standard
// defines it: fewer than 4085 clusters is FAT12, fewer than 65525 FAT16.
std::int32_t FatTypeForClusterCount(std::uint32_t clusterCount);

// The geometry derived from a boot record, in unsigned 32-bit arithmetic as
// the format defines it.
struct Geometry {
    std::uint32_t FirstRootDirSector = 0; // first sector of the FAT12/16 root region
    std::uint32_t RootDirSectors = 0;     // sectors of that region; 0 on FAT32
    std::uint32_t FatSize = 0;            // sectors per FAT
    std::uint32_t TotalSectors = 0;
    std::uint32_t DataSectors = 0;     // from FirstDataSector to the end
    std::uint32_t ClusterCount = 0;    // data clusters, numbered 2 .. ClusterCount + 1
    std::uint32_t FirstDataSector = 0; // first sector of cluster 2
    std::uint32_t BytesPerCluster = 0;
    std::int32_t FatType = 0;

    // Why this boot sector cannot describe a FAT volume; empty when it can.
    std::string Refusal;
};

Geometry DeriveGeometry(const BootRecordBytes& bootRecord);

} // namespace kestrine
