// The geometry of an exFAT volume from its main boot sector, the checks
// that refuse a boot sector that cannot describe one, and the boot
// region's checksum. An exFAT boot sector stores sizes as powers of two
// (their exponents) and 64-bit sector counts; we read volumes whose
// sectors can be numbered in 32 bits, as every sector read of ours is.
#pragma once

#include "format/ExfatLayout.h"

#include <cstdint>
#include <string>

namespace kestrine {

struct ExfatGeometry {
    std::uint64_t PartitionOffset = 0; // as recorded; informative only
    std::uint64_t VolumeLength = 0;    // sectors
    std::uint32_t FatOffset = 0;
    std::uint32_t FatLength = 0;
    std::uint32_t ClusterHeapOffset = 0;
    std::uint32_t ClusterCount = 0;
    std::uint32_t RootCluster = 0;
    std::uint32_t SerialNumber = 0;
    std::uint16_t Revision = 0;
    std::uint16_t VolumeFlags = 0;
    std::uint32_t BytesPerSector = 0;
    std::uint32_t SectorsPerCluster = 0;
    std::uint8_t NumberOfFats = 0;

    // Why this boot sector cannot describe an exFAT volume; empty when it can.
    std::string Refusal;
};

// Whether sector 0 names itself exFAT ("EXFAT   " at offset 3); `sector`
// holds at least 512 bytes.
bool IsExfatBootSector(ByteSpan sector);

// The geometry of the boot sector `sector` (at least 512 bytes), or the
// refusal that names the first field no exFAT volume can hold.
ExfatGeometry DeriveExfatGeometry(ByteSpan sector);

// The boot checksum of the main boot region's first eleven sectors
// (`region`, eleven sectors of `bytesPerSector`): every byte but the
// volume flags and the percent in use, which change without the checksum
// being written again.
std::uint32_t BootRegionChecksum(ByteSpan region, std::uint32_t bytesPerSector);

// Checks the checksum sector (the twelfth of `region`, which holds the
// twelve sectors of the main boot region) against the eleven before it.
// The refusal when it does not match, else empty.
std::string CheckBootRegion(ByteSpan region, std::uint32_t bytesPerSector);

} // namespace kestrine
