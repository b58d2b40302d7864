// The geometry that follows from a FAT volume's boot sector, and the
// field-by-field checks that refuse a sector that cannot describe one.
#pragma once

#include "format/FatLayout.h"

#include <cstdint>
#include <string>

namespace kestrine {

// The geometry derived from a boot record, in unsigned 32-bit arithmetic as
// the format defines it.
struct Geometry {
    std::uint32_t BytesPerSector = 0;
    std::uint32_t SectorsPerCluster = 0;
    std::uint32_t FatOffset = 0;          // first sector of the first FAT
    std::uint32_t RootCluster = 0;        // first cluster of the root on FAT32 and exFAT; 0 on FAT12/16
    std::uint32_t FirstRootDirSector = 0; // first sector of the FAT12/16 root region
    std::uint32_t RootDirSectors = 0;     // sectors of that region; 0 on FAT32
    std::uint32_t FatSize = 0;            // sectors per FAT
    std::uint32_t TotalSectors = 0;
    std::uint32_t DataSectors = 0;     // from FirstDataSector to the end
    std::uint32_t ClusterCount = 0;    // data clusters, numbered 2 .. ClusterCount + 1
    std::uint32_t FirstDataSector = 0; // first sector of cluster 2
    std::uint32_t BytesPerCluster = 0;
    FatTypes FatType = FatTypes::Fat12;

    // Why this boot sector cannot describe a FAT volume; empty when it can.
    std::string Refusal;
};

Geometry DeriveGeometry(const BootRecordBytes& bootRecord);

} // namespace kestrine
