#include "volume/BootSector.h"

namespace kestrine {

Geometry DeriveGeometry(const BootRecordBytes& bootRecord)
{
    const ByteSpan b(bootRecord);
    const std::uint32_t bytesPerSector = le16(b, bpb::BytsPerSec);
    const std::uint32_t sectorsPerCluster = le8(b, bpb::SecPerClus);
    const std::uint32_t reservedSectors = le16(b, bpb::RsvdSecCnt);
    const std::uint32_t numberOfFats = le8(b, bpb::NumFATs);
    const std::uint32_t rootEntries = le16(b, bpb::RootEntCnt);
    const std::uint32_t fatSize16 = le16(b, bpb::FATSz16);
    const std::uint32_t totalSectors16 = le16(b, bpb::TotSec16);

    Geometry g;
    auto refuse = [&g](std::string why) {
        g.Refusal = "not a FAT12/16/32 volume: " + std::move(why);
        return g;
    };

    // A field that no FAT volume can hold means this is something else: an
    // NTFS, exFAT or ext4 volume, a blank disk. Refusing it here turns what
    // would be nonsense geometry into a clear answer.
    if (!IsUsableSectorSize(bytesPerSector))
        return refuse("bytes per sector is " + std::to_string(bytesPerSector) +
                      " (a power of two from 512 to 4096 is needed)");
    if (!IsPowerOfTwo(sectorsPerCluster))
        return refuse("sectors per cluster is " + std::to_string(sectorsPerCluster) +
                      " (a power of two from 1 to 128 is needed)");
    if (numberOfFats == 0)
        return refuse("number of FATs is 0");

    // The root region's bytes, 32 per entry, rounded up to whole sectors.
    g.RootDirSectors = (bytesPerSector + rootEntries * 32 - 1) / bytesPerSector;
    // Only the 16-bit FAT size enters here: the region exists on FAT12/16 only.
    g.FirstRootDirSector = reservedSectors + numberOfFats * fatSize16;
    g.FatSize = fatSize16 != 0 ? fatSize16 : le32(b, bpb::FATSz32);
    g.TotalSectors = totalSectors16 != 0 ? totalSectors16 : le32(b, bpb::TotSec32);
    g.FirstDataSector = reservedSectors + numberOfFats * g.FatSize + g.RootDirSectors;

    if (g.FatSize == 0)
        return refuse("FAT size is 0 sectors");
    // The regions before the data are summed again without wrapping: a FAT
    // size near 2^32 times the number of FATs wraps the 32-bit sum to a
    // small first data sector, which would lay cluster 2 over the FATs and
    // list FAT bytes as directory entries. Sector numbers are 32-bit, so
    // such regions cannot end inside any volume.
    const std::uint64_t firstDataSector =
        std::uint64_t{reservedSectors} + std::uint64_t{numberOfFats} * g.FatSize + g.RootDirSectors;
    if (g.TotalSectors <= firstDataSector)
        return refuse("total sectors " + std::to_string(g.TotalSectors) + " do not reach past the first data sector " +
                      std::to_string(firstDataSector));

    g.DataSectors = g.TotalSectors - g.FirstDataSector;
    g.ClusterCount = g.DataSectors / sectorsPerCluster;
    g.BytesPerCluster = sectorsPerCluster * bytesPerSector;
    g.BytesPerSector = bytesPerSector;
    g.SectorsPerCluster = sectorsPerCluster;
    g.FatOffset = reservedSectors;
    g.FatType = FatTypeForClusterCount(g.ClusterCount);

    // FAT12 and FAT16 keep their root directory in a fixed region; without
    // one there is nowhere to list. (A volume formatted as "FAT32" with fewer
    // than 65,525 clusters lands here: by its cluster count it is FAT16.)
    // FAT32 keeps its root directory in the data area, starting at the root
    // cluster: one outside the data area leaves nothing to list, and a
    // volume that seems empty would tell the user there is nothing to find.
    const std::uint32_t rootCluster = le32(b, bpb::RootClus);
    if (g.FatType == FatTypes::Fat32 && (rootCluster < kFirstDataCluster || rootCluster > g.ClusterCount + 1))
        return refuse("root cluster is " + std::to_string(rootCluster) + " (a data cluster from 2 to " +
                      std::to_string(g.ClusterCount + 1) + " is needed)");
    if (g.FatType != FatTypes::Fat32 && rootEntries == 0)
        return refuse("root entries is 0, but the cluster count " + std::to_string(g.ClusterCount) + " makes it " +
                      FatTypeName(g.FatType) + ", which needs a root directory region");
    if (g.FatType == FatTypes::Fat32)
        g.RootCluster = rootCluster;
    return g;
}

} // namespace kestrine
