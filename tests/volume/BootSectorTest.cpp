// Geometry derived from boot sectors, and the boot sectors we refuse.
#include "volume/BootSector.h"
#include "tests/support/ImageBytes.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrine;
using kestrine::test::BootParams;
using kestrine::test::ImageBytes;

namespace {

BootRecordBytes recordOf(ImageBytes image)
{
    BootRecordBytes record{};
    std::copy_n(image.Bytes().begin(), kBootRecordSize, record.begin());
    return record;
}

Geometry derive(const BootParams& p) { return DeriveGeometry(recordOf(ImageBytes(p, 1))); }

} // namespace

TEST(Geometry, FloppyAndFat32Examples)
{
    // One reserved sector and two FATs of 9 put the root at 19; 224 entries of 32 bytes fill 14
    // sectors, so data starts at 33 and 2880 - 33 = 2847 clusters of one sector remain, below the
    // 4085 where FAT16 begins.
    const Geometry floppy = derive(test::FloppyParams());
    EXPECT_EQ(floppy.Refusal, "");
    EXPECT_EQ(floppy.RootDirSectors, 14u);
    EXPECT_EQ(floppy.FirstRootDirSector, 19u);
    EXPECT_EQ(floppy.FatSize, 9u);
    EXPECT_EQ(floppy.TotalSectors, 2880u);
    EXPECT_EQ(floppy.FirstDataSector, 33u);
    EXPECT_EQ(floppy.DataSectors, 2847u);
    EXPECT_EQ(floppy.ClusterCount, 2847u);
    EXPECT_EQ(floppy.BytesPerCluster, 512u);
    EXPECT_EQ(floppy.FatType, FatTypes::Fat12);

    // 32 reserved sectors and two FATs of 8176 end at 16384; 8388608 - 16384 = 8372224 data
    // sectors make 1046528 clusters of 8. A FAT32 root is an ordinary cluster chain, so no sectors
    // are set aside for it.
    const Geometry big = derive(test::Fat32Params());
    EXPECT_EQ(big.Refusal, "");
    EXPECT_EQ(big.RootDirSectors, 0u);
    EXPECT_EQ(big.FirstRootDirSector, 32u);
    EXPECT_EQ(big.FatSize, 8176u);
    EXPECT_EQ(big.FirstDataSector, 16384u);
    EXPECT_EQ(big.DataSectors, 8372224u);
    EXPECT_EQ(big.ClusterCount, 1046528u);
    EXPECT_EQ(big.BytesPerCluster, 4096u);
    EXPECT_EQ(big.FatType, FatTypes::Fat32);
}

TEST(Geometry, FatTypeFollowsTheClusterCountAlone)
{
    // Each limit is tested from both sides: 4085 is the first FAT16 count, 65525 the first FAT32
    // one.
    const std::pair<std::uint32_t, FatTypes> cases[] = {{0, FatTypes::Fat12},     {4084, FatTypes::Fat12},
                                                        {4085, FatTypes::Fat16},  {65524, FatTypes::Fat16},
                                                        {65525, FatTypes::Fat32}, {0xFFFFFFFF, FatTypes::Fat32}};
    for (auto [count, type] : cases)
        EXPECT_EQ(FatTypeForClusterCount(count), type) << count;
}

TEST(Geometry, SixteenBitFieldsWinOverTheirThirtyTwoBitTwins)
{
    BootParams p = test::FloppyParams();
    p.totalSectors32 = 99999; // ignored: TotSec16 is not 0
    ImageBytes image(p, 1);
    image.Put32(36, 77); // FATSz32 ignored: FATSz16 is not 0
    const Geometry g = DeriveGeometry(recordOf(image));
    EXPECT_EQ(g.TotalSectors, 2880u);
    EXPECT_EQ(g.FatSize, 9u);
}

TEST(Geometry, RefusesBootSectorsThatDescribeNoFatVolume)
{
    // NTFS keeps "NTFS    " at 3, 512-byte sectors, but no FATs and no FAT size.
    ImageBytes ntfs(std::vector<std::uint8_t>(512, 0));
    ntfs.PutBytes(3, "NTFS    ");
    ntfs.Put16(11, 512);
    // With valid sector and cluster sizes the refusal has to come from the missing FATs.
    ntfs.Put8(13, 8);
    // exFAT zeroes bytes 11 to 63: no BIOS parameter block at all.
    ImageBytes exfat(std::vector<std::uint8_t>(512, 0));
    exfat.PutBytes(3, "EXFAT   ");

    BootParams badSectorSize = test::FloppyParams();
    badSectorSize.bytesPerSector = 768;
    BootParams noClusters = test::FloppyParams();
    noClusters.sectorsPerCluster = 3;
    BootParams noFats = test::FloppyParams();
    noFats.numberOfFats = 0;
    BootParams noFatSize = test::FloppyParams();
    noFatSize.fatSize16 = 0;
    BootParams tooSmall = test::FloppyParams();
    // Data would start at sector 33, so 33 sectors, 0 to 32, leave none for it.
    tooSmall.totalSectors16 = 33;
    // The first data sector must come out as 32 + 2 * 2147483649 = 4294967330, beyond 32 bits;
    // wrapped, it would be 34 and the volume would seem large enough.
    BootParams wrappingFats = test::Fat32Params();
    wrappingFats.fatSize32 = 0x80000001; // two of them wrap 32 bits to 2 sectors
    BootParams fat32WithFewClusters = test::Fat32Params();
    // 24384 sectors leave 8000 for data, or 1000 clusters: a FAT12 count, at odds with the 0 root
    // entries of a FAT32 volume.
    fat32WithFewClusters.totalSectors32 = 16384 + 8 * 1000;
    // A FAT32 root outside the data area (clusters 2 to 1046529) lists as an
    // empty volume, which would say there is nothing to find.
    BootParams rootCluster0 = test::Fat32Params(), rootCluster1 = test::Fat32Params(),
               rootPastEnd = test::Fat32Params();
    rootCluster0.rootCluster = 0;
    rootCluster1.rootCluster = 1;
    // 1046528 clusters numbered from 2 end at 1046529; this is the first number past them.
    rootPastEnd.rootCluster = 1046530;

    // Reasons are matched as parts of the message, so most cases leave out the hint in
    // parentheses. The NTFS sector has no FAT size either, yet the number of FATs is the reason
    // expected.
    const std::pair<BootRecordBytes, std::string> cases[] = {
        {recordOf(ntfs), "number of FATs is 0"},
        {recordOf(exfat), "bytes per sector is 0 (a power of two from 512 to 4096 is needed)"},
        {recordOf(ImageBytes(std::vector<std::uint8_t>(512, 0))), "bytes per sector is 0"},
        {recordOf(ImageBytes(badSectorSize, 1)), "bytes per sector is 768"},
        {recordOf(ImageBytes(noClusters, 1)), "sectors per cluster is 3"},
        {recordOf(ImageBytes(noFats, 1)), "number of FATs is 0"},
        {recordOf(ImageBytes(noFatSize, 1)), "FAT size is 0 sectors"},
        {recordOf(ImageBytes(tooSmall, 1)), "total sectors 33 do not reach past the first data sector 33"},
        {recordOf(ImageBytes(wrappingFats, 1)),
         "total sectors 8388608 do not reach past the first data sector 4294967330"},
        {recordOf(ImageBytes(fat32WithFewClusters, 1)), "root entries is 0, but the cluster count 1000 makes it FAT12"},
        {recordOf(ImageBytes(rootCluster0, 1)), "root cluster is 0 (a data cluster from 2 to 1046529 is needed)"},
        {recordOf(ImageBytes(rootCluster1, 1)), "root cluster is 1"},
        {recordOf(ImageBytes(rootPastEnd, 1)), "root cluster is 1046530"},
    };
    for (const auto& [record, reason] : cases) {
        const std::string refusal = DeriveGeometry(record).Refusal;
        // rfind from position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(refusal.rfind("not a FAT12/16/32 volume: ", 0), 0u) << refusal;
        EXPECT_NE(refusal.find(reason), std::string::npos) << refusal << " lacks " << reason;
    }
}

TEST(Geometry, LargerSectorsAreServed)
{
    for (std::uint16_t size : {1024, 2048, 4096}) {
        BootParams p = test::FloppyParams();
        p.bytesPerSector = size;
        const Geometry g = derive(p);
        EXPECT_EQ(g.Refusal, "") << size;
        EXPECT_EQ(g.BytesPerCluster, size);
        // 224 entries take 7168 bytes, rounded up to whole sectors: 7 of 1024, 4 of 2048 or 2 of
        // 4096.
        EXPECT_EQ(g.RootDirSectors, (size + 224u * 32 - 1) / size);
    }
}
