/*
 * Decodes an exFAT boot sector into a geometry and verifies the checksum of the boot region around
 * it. The fields are copied out first and then tested in an order where each test relies on those
 * before it; the first failure ends the work with a text that says why. The checksum is separate,
 * as it needs the whole region and the sector size, which the geometry supplies. Refusals are
 * returned as text, and an empty one means the checks passed.
 */
#include "volume/exfat/ExfatBootSector.h"

#include <cstdio>
#include <cstring>

namespace kestrine {

namespace {

// "0x", eight digits and the terminator take 11 of the 16 bytes.
std::string hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

bool IsExfatBootSector(ByteSpan sector)
{
    // The size is tested first, so the comparison does not read past a short span.
    return sector.size() >= kMinSectorSize &&
           std::memcmp(sector.data() + exfat::FileSystemName, exfat::kFileSystemName, 8) == 0;
}

ExfatGeometry DeriveExfatGeometry(ByteSpan b)
{
    ExfatGeometry g;
    // Returns a copy of the geometry as filled so far, so a refused one can still carry raw
    // fields; callers must look at Refusal before using any of them.
    auto refuse = [&g](std::string why) {
        g.Refusal = "not an exFAT volume: " + std::move(why);
        return g;
    };
    // Must come before the field reads below, which take fixed offsets within these bytes.
    if (b.size() < kMinSectorSize)
        return refuse("its boot sector is shorter than 512 bytes");

    const unsigned sectorShift = le8(b, exfat::BytesPerSectorShift);
    const unsigned clusterShift = le8(b, exfat::SectorsPerClusterShift);
    g.PartitionOffset = le64(b, exfat::PartitionOffset);
    g.VolumeLength = le64(b, exfat::VolumeLength);
    g.FatOffset = le32(b, exfat::FatOffset);
    g.FatLength = le32(b, exfat::FatLength);
    g.ClusterHeapOffset = le32(b, exfat::ClusterHeapOffset);
    g.ClusterCount = le32(b, exfat::ClusterCount);
    g.RootCluster = le32(b, exfat::FirstClusterOfRoot);
    g.SerialNumber = le32(b, exfat::VolumeSerialNumber);
    g.Revision = le16(b, exfat::FileSystemRevision);
    g.VolumeFlags = le16(b, exfat::VolumeFlags);
    g.NumberOfFats = le8(b, exfat::NumberOfFats);

    if (le16(b, exfat::BootSignature) != 0xAA55)
        return refuse("boot signature is " + hex32(le16(b, exfat::BootSignature)) + " (0xAA55 is needed)");
    if (sectorShift < 9 || sectorShift > 12)
        return refuse("bytes per sector shift is " + std::to_string(sectorShift) + " (9 to 12 is needed)");
    // The limit is on both shifts together, that is on the bytes in a cluster: shifts 9 and 3 make
    // 512 * 8 = 4096 bytes. The sector shift has been bounded above, before it is subtracted here.
    if (clusterShift > exfat::kMaxClusterShift - sectorShift)
        return refuse("sectors per cluster shift is " + std::to_string(clusterShift) + " (at most " +
                      std::to_string(exfat::kMaxClusterShift - sectorShift) + " with " +
                      std::to_string(1u << sectorShift) + "-byte sectors)");
    // Set only once both shifts are in range; a refusal before this point leaves the two sizes at
    // 0.
    g.BytesPerSector = 1u << sectorShift;
    g.SectorsPerCluster = 1u << clusterShift;
    if (g.NumberOfFats != 1 && g.NumberOfFats != 2)
        return refuse("number of FATs is " + std::to_string(g.NumberOfFats) + " (1 or 2 is needed)");
    // Every sector we read is numbered in 32 bits: 2 TiB of 512-byte
    // sectors, 16 TiB of 4096-byte ones.
    if (g.VolumeLength > 0xFFFFFFFFull)
        return refuse("volume length is " + std::to_string(g.VolumeLength) +
                      " sectors (Kestrine reads volumes of up to 4294967295 sectors)");
    // The main boot region and its backup, of equal length, come before the FAT.
    if (g.FatOffset < 2 * exfat::kMainBootRegionSectors)
        return refuse("FAT offset is " + std::to_string(g.FatOffset) + " (the boot regions end at sector 24)");
    if (g.FatLength == 0)
        return refuse("FAT length is 0 sectors");
    if (g.ClusterCount == 0)
        return refuse("cluster count is 0");
    // Widened to 64 bits before multiplying, so that large recorded values cannot wrap round and
    // pass the test below.
    const std::uint64_t fatsEnd = std::uint64_t{g.FatOffset} + std::uint64_t{g.FatLength} * g.NumberOfFats;
    // A gap between the FATs and the heap is accepted; only an overlap is refused.
    if (g.ClusterHeapOffset < fatsEnd)
        return refuse("cluster heap offset " + std::to_string(g.ClusterHeapOffset) +
                      " lies inside the FATs, which end at sector " + std::to_string(fatsEnd));
    // A heap at sector 4096 with 1000 clusters of 8 sectors ends at 4096 + 8000 = 12096, the least
    // volume length that passes.
    const std::uint64_t heapEnd = std::uint64_t{g.ClusterHeapOffset} + (std::uint64_t{g.ClusterCount} << clusterShift);
    if (heapEnd > g.VolumeLength)
        return refuse("cluster heap of " + std::to_string(g.ClusterCount) + " clusters ends at sector " +
                      std::to_string(heapEnd) + ", past the volume length " + std::to_string(g.VolumeLength));
    // Each FAT entry takes 4 bytes, and two entries come before that of the first data cluster.
    // For 1000 clusters that is 4008 bytes: 7 sectors of 512 bytes (3584) are too few, 8 (4096)
    // are enough.
    if (std::uint64_t{g.FatLength} * g.BytesPerSector < (std::uint64_t{g.ClusterCount} + 2) * 4)
        return refuse("FAT length of " + std::to_string(g.FatLength) + " sectors is too short for " +
                      std::to_string(g.ClusterCount) + " clusters");
    // Numbering starts at 2, so the last of 1000 clusters is 1001. The sum is made in 64 bits, as
    // a count near the 32-bit limit would wrap.
    if (g.RootCluster < kFirstDataCluster || g.RootCluster > std::uint64_t{g.ClusterCount} + 1)
        return refuse("root cluster is " + std::to_string(g.RootCluster) + " (a data cluster from 2 to " +
                      std::to_string(std::uint64_t{g.ClusterCount} + 1) + " is needed)");
    return g;
}

std::uint32_t BootRegionChecksum(ByteSpan region, std::uint32_t bytesPerSector)
{
    const std::size_t length = std::size_t{bytesPerSector} * exfat::kChecksumSector;
    std::uint32_t sum = 0;
    // A region shorter than eleven sectors is summed as far as it goes, without an error;
    // CheckBootRegion tests the size before it calls.
    for (std::size_t i = 0; i < length && i < region.size(); ++i) {
        // Skipped bytes do not turn the sum either: they are passed over as if absent, not counted
        // as zeros.
        if (i == exfat::VolumeFlags || i == exfat::VolumeFlags + 1 || i == exfat::PercentInUse)
            continue;
        // Turns the sum right by one bit, then adds the byte modulo 2^32. A sum of 3 and a byte of
        // 5 give 0x80000000 + 1 + 5 = 0x80000006.
        sum = ((sum & 1) != 0 ? 0x80000000u : 0u) + (sum >> 1) + region[i];
    }
    return sum;
}

std::string CheckBootRegion(ByteSpan region, std::uint32_t bytesPerSector)
{
    const std::size_t checksumAt = std::size_t{bytesPerSector} * exfat::kChecksumSector;
    // The checksum sector must be there in full, since the loop below reads it to its end.
    if (region.size() < checksumAt + bytesPerSector)
        return "not an exFAT volume: too small to hold its main boot region";
    const std::uint32_t computed = BootRegionChecksum(region, bytesPerSector);
    // The checksum sector holds the checksum once in every four bytes.
    for (std::size_t at = checksumAt; at < checksumAt + bytesPerSector; at += 4) {
        const std::uint32_t stored = le32(region, at);
        // Every copy must match; the first that differs is the one named.
        if (stored != computed)
            return "not an exFAT volume: boot checksum " + hex32(computed) + " of sectors 0 to 10 differs from " +
                   hex32(stored) + " in the checksum sector";
    }
    return {};
}

} // namespace kestrine
