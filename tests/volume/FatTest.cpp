// The mounted volume: geometry of real images checked against The Sleuth
// Kit, FAT entries of every width, and failed mounts.
#include "volume/FAT.h"
#include "platform/dos/SectorService.h"
#include "tests/support/FatImage.h"
#include "tests/support/ImageBytes.h"
#include "volume/ClusterChain.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <vector>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// One number from fsstat's report, found by a pattern with one group.
std::uint64_t fsstatNumber(const std::string& report, const std::string& pattern)
{
    // The matches in m point into report, so m must not outlive it. The search takes the first
    // place that fits, so each pattern has to carry enough of its label to be found nowhere
    // earlier.
    std::smatch m;
    // A label that fsstat didn't print raises here and fails the test, instead of giving a number
    // that could match by chance.
    if (!std::regex_search(report, m, std::regex(pattern)))
        throw std::runtime_error("fsstat printed no " + pattern);
    return std::stoull(m[1]);
}

} // namespace

// Holds no state: each test builds its own image from its parameter, so no image is shared between
// cases.
class FatGeometryAgainstFsstat : public ::testing::TestWithParam<FatImageOptions> {};

// The image file is read twice, once by the mount and once by fsstat, and the two accounts of its
// geometry are compared. Where fsstat prints a position or a last number, the expected count is
// derived from it.
TEST_P(FatGeometryAgainstFsstat, MatchesTheSleuthKit)
{
    const FatImageOptions options = GetParam();
    FatImage image(options);
    const auto volume = image.Mount();
    ASSERT_TRUE(volume->Valid()) << volume->FailureReason();

    const std::string report = RunTool({"fsstat", image.Path().string()});
    EXPECT_EQ(volume->FatType(), options.fatBits == 12   ? FatTypes::Fat12
                                 : options.fatBits == 16 ? FatTypes::Fat16
                                                         : FatTypes::Fat32);
    EXPECT_NE(report.find("File System Type: FAT" + std::to_string(options.fatBits)), std::string::npos);
    EXPECT_EQ(volume->BytesPerSector(), fsstatNumber(report, R"(Sector Size: (\d+))"));
    EXPECT_EQ(volume->BytesPerCluster(), fsstatNumber(report, R"(Cluster Size: (\d+))"));
    // fsstat gives the last sector's number, counted from 0, so a range of 0 - 2879 means 2880
    // sectors.
    EXPECT_EQ(volume->TotalSectors(), fsstatNumber(report, R"(Total Range: 0 - (\d+))") + 1);
    // The first FAT follows the reserved sectors directly, so the sector it starts on equals their
    // count.
    EXPECT_EQ(volume->ReservedSectors(), fsstatNumber(report, R"(\* FAT 0: (\d+) -)"));
    // The second FAT starts where the first ends: its start less the first one's start is the
    // length of one FAT.
    EXPECT_EQ(volume->FatSize(), fsstatNumber(report, R"(\* FAT 1: (\d+) -)") - volume->ReservedSectors());
    EXPECT_EQ(volume->FirstDataSector(), fsstatNumber(report, R"(Cluster Area: (\d+) -)"));
    // Clusters are numbered from 2, so the last number is the count plus 1: 100 clusters would be
    // 2 to 101.
    EXPECT_EQ(volume->ClusterCount() + 1, fsstatNumber(report, R"(Total Cluster Range: 2 - (\d+))"));
    // A FAT32 root directory is an ordinary cluster chain, so it has no sectors of its own and
    // fsstat prints one cluster number. On FAT12 and FAT16 it is a fixed area before the data,
    // printed as a range of sectors.
    if (options.fatBits == 32) {
        EXPECT_EQ(volume->RootDirSectors(), 0u);
        EXPECT_EQ(volume->RootCluster(), fsstatNumber(report, R"(Root Directory: (\d+)\n)"));
    } else {
        EXPECT_EQ(volume->FirstRootDirSector(), fsstatNumber(report, R"(Root Directory: (\d+) -)"));
        EXPECT_EQ(volume->FirstRootDirSector() + volume->RootDirSectors() - 1,
                  fsstatNumber(report, R"(Root Directory: \d+ - (\d+))"));
    }
    // Cluster 2 is the first of the data area; checking cluster 3 as well shows that the step is
    // one whole cluster and not one sector.
    EXPECT_EQ(volume->ClusterToSector(2), volume->FirstDataSector());
    EXPECT_EQ(volume->ClusterToSector(3), volume->FirstDataSector() + volume->SectorsPerCluster());
}

INSTANTIATE_TEST_SUITE_P(Images, FatGeometryAgainstFsstat,
                         ::testing::Values(FatImageOptions{12, 1440, 512, 1}, FatImageOptions{12, 8192, 4096, 1},
                                           FatImageOptions{16, 16384, 512, 4}, FatImageOptions{16, 65536, 2048, 2},
                                           FatImageOptions{32, 40000, 512, 1}, FatImageOptions{32, 300000, 4096, 1},
                                           FatImageOptions{32, 600000, 1024, 8}),
                         [](const auto& paramInfo) {
                             // Test names must be unique within the suite and may hold only
                             // letters, digits and underscores. The first case becomes
                             // FAT12_512B_1spc. The second option is not part of the name, so two
                             // cases that differ in nothing else would clash.
                             const FatImageOptions& s = paramInfo.param;
                             return "FAT" + std::to_string(s.fatBits) + "_" + std::to_string(s.sectorSize) + "B_" +
                                    std::to_string(s.sectorsPerCluster) + "spc";
                         });

TEST(FatVolume, LargerSectorsReadWholeSectorsOfTheirOwnSize)
{
    FatImage image({16, 65536, 4096, 1});
    image.Copy("/HELLO.TXT", "hello");
    const auto volume = image.Mount();
    ASSERT_TRUE(volume->Valid()) << volume->FailureReason();
    // The root's size is counted in sectors of 4096 bytes. A buffer sized for 512-byte sectors
    // would be overrun by the read below.
    std::vector<std::uint8_t> root(4096 * volume->RootDirSectors());
    // Position and count are both in the volume's own sectors. A directory entry takes 32 bytes
    // and starts with its 11-byte name, so bytes 32 to 42 are the name in entry 1.
    volume->Disk()->ReadSectors(volume->FirstRootDirSector(), static_cast<std::uint16_t>(volume->RootDirSectors()),
                                root.data());
    // Entry 0 is the volume label TEST, entry 1 the file.
    EXPECT_EQ(std::string(root.begin() + 32, root.begin() + 43), "HELLO   TXT");
}

namespace {

struct FatCase {
    BootParams params;
    int bits;
};

// A volume in memory whose first FAT holds `entries`, mounted with every
// device call recorded.
struct RecordedVolume {
    // Shared with the opener, so that calls made through the volume later still land in the list
    // the test reads.
    std::shared_ptr<std::vector<RecordedCall>> calls = std::make_shared<std::vector<RecordedCall>>();
    std::unique_ptr<FAT> volume;

    // Mounting reads the device too; those calls are cleared so that the list holds only what the
    // test itself causes.
    RecordedVolume(ImageBytes& image)
    {
        volume = std::make_unique<FAT>('C', RecordingOpener(MemoryOpener(image.Share()), calls));
        calls->clear();
    }
    // Needs at least one call since the mount, as back() on an empty list is undefined. The
    // reference points into the list, so use it before the next read, which may move the elements.
    const DISKIO& lastPacket() const { return calls->back().packet; }
};

// 40,000 sectors at 4 to a cluster give just under 10,000 clusters, within FAT16's range of 4,085
// to 65,524. A FAT of 40 sectors holds 40 * 256 = 10,240 entries, enough for them all.
BootParams fat16Params()
{
    BootParams p;
    p.sectorsPerCluster = 4;
    p.rootEntries = 512;
    p.totalSectors16 = 40000;
    p.fatSize16 = 40;
    return p;
}

} // namespace

TEST(FatEntries, Fat12EvenOddAndStraddlingEntries)
{
    const BootParams p = FloppyParams();
    ImageBytes image(p, 2880);
    // Entry n starts at byte n + n / 2, so entries 2 and 3 start at 3 and 4 and share byte 4. The
    // bytes from 3 on are 23 61 45: the even entry takes the low 12 bits of its two bytes (0x6123
    // gives 0x123), the odd one the high 12 (0x4561 gives 0x456).
    image.SetFat(p, 12, 2, 0x123);
    image.SetFat(p, 12, 3, 0x456);
    image.SetFat(p, 12, 340, 0x0AB);
    image.SetFat(p, 12, 341, 0xFF8);
    RecordedVolume v(image);

    EXPECT_EQ(v.volume->GetFatEntry(2, kFirstFat), 0x123u);
    EXPECT_EQ(v.lastPacket().dwStartSector, 1u); // offset 3 of sector 1
    EXPECT_EQ(v.lastPacket().wSectors, 2u);      // a FAT12 entry may straddle two sectors
    EXPECT_EQ(v.volume->GetFatEntry(3, kFirstFat), 0x456u);
    EXPECT_EQ(v.volume->GetFatEntry(340, kFirstFat), 0x0ABu);
    // Cluster 341 lies at offset 511: the last byte of sector 1 and the first of sector 2.
    EXPECT_EQ(v.volume->GetFatEntry(341, kFirstFat), 0xFF8u);
    EXPECT_EQ(v.lastPacket().dwStartSector, 1u);
    EXPECT_EQ(v.volume->GetFatEntry(4, kFirstFat), 0u);
}

TEST(FatEntries, Fat16ReadsOneSectorAtTheEntrysPosition)
{
    const BootParams p = fat16Params();
    ImageBytes image(p, 40000);
    image.SetFat(p, 16, 300, 0xFFF8);
    RecordedVolume v(image);
    // The width of an entry follows from the type, so the offsets below hold only for FAT16.
    ASSERT_EQ(v.volume->FatType(), FatTypes::Fat16);
    EXPECT_EQ(v.volume->GetFatEntry(300, kFirstFat), 0xFFF8u);
    EXPECT_EQ(v.lastPacket().dwStartSector, 2u); // offset 600: sector ReservedSectors + 1, position 88
    // Two-byte entries start at even offsets and so cannot cross a sector's end, unlike those of
    // FAT12.
    EXPECT_EQ(v.lastPacket().wSectors, 1u);
}

TEST(FatEntries, Fat32TopFourBitsAreNotPartOfTheEntry)
{
    BootParams p = Fat32Params();
    p.sectorsPerCluster = 1;
    // The sum leaves 70,000 clusters of one sector for data. More than 65,524 makes the volume
    // FAT32, and 600 sectors of 128 entries hold 76,800, enough for all.
    p.totalSectors32 = 70000 + 32 + 2 * 600;
    p.fatSize32 = 600;
    ImageBytes image(p, 3000); // only the FATs are read; the data area need not exist
    image.SetFat(p, 32, 5, 0xF0000006);
    image.SetFat(p, 32, 6, 0x0FFFFFFF);
    image.SetFat(p, 32, 7, 0xA0000000);
    RecordedVolume v(image);
    ASSERT_EQ(v.volume->FatType(), FatTypes::Fat32);
    // The stored 0xF0000006 keeps its low 28 bits, which are 6. Unmasked, it would look like a
    // number far outside the volume.
    EXPECT_EQ(v.volume->GetFatEntry(5, kFirstFat), 6u);
    EXPECT_EQ(v.volume->GetFatEntry(6, kFirstFat), 0x0FFFFFFFu);
    EXPECT_GE(v.volume->GetFatEntry(6, kFirstFat), EndOfChainMark(FatTypes::Fat32));
    EXPECT_EQ(v.volume->GetFatEntry(7, kFirstFat), 0u); // free: only reserved bits were set
}

TEST(FatEntries, SecondCopyIsFatSizeSectorsFurtherOn)
{
    const BootParams p = fat16Params();
    ImageBytes image(p, 40000);
    image.SetFat(p, 16, 10, 0x0011);
    // The byte lies in sector 1 + 40 = 41, at 2 bytes * cluster 10. Different values in the two
    // copies show which one answered.
    image.Put16((p.reservedSectors + p.fatSize16) * 512 + 20, 0x0022); // copy 1 differs
    RecordedVolume v(image);
    EXPECT_EQ(v.volume->GetFatEntry(10, kFirstFat), 0x11u);
    EXPECT_EQ(v.lastPacket().dwStartSector, 1u);
    EXPECT_EQ(v.volume->GetFatEntry(10, 1), 0x22u);
    EXPECT_EQ(v.lastPacket().dwStartSector, 41u);
}

TEST(FatMount, AFailedMountKeepsItsReasonAndFailsItsFirstUseWithoutReading)
{
    struct Case {
        std::string name;
        DiskServiceOpener opener;
        MountFailure failure;
        std::string reason;
        // Whether Disk() is still set after the failure: it is null only where the opener gave no
        // service at all.
        bool disk;
    };
    ImageBytes zeros(std::vector<std::uint8_t>(4096, 0));
    Drive missing;
    missing.Letter = 'C';
    missing.Backing = "/nonexistent/stick.img";
    DriveTable missingTable({missing});
    const Case cases[] = {
        {"no service", [] { return std::unique_ptr<DiskService>(); }, MountFailure::CannotOpen, "Can't open vwin32.",
         false},
        {"no medium", [missingTable] { return std::make_unique<SectorService>(missingTable); },
         MountFailure::CannotOpen, "No such file or directory", true},
        {"blank", MemoryOpener(zeros.Share()), MountFailure::NotFat, "bytes per sector is 0", true},
        {"empty", MemoryOpener(std::make_shared<const std::vector<std::uint8_t>>()), MountFailure::NotFat,
         "too small to hold a boot sector", true},
        {"other letter", MemoryOpener(zeros.Share(), 'D'), MountFailure::CannotOpen, "no drive has number 3", true},
    };
    for (const Case& c : cases) {
        auto calls = std::make_shared<std::vector<RecordedCall>>();
        // The volume is always mounted as C, drive number 3 counting from A as 1, which is why an
        // opener that serves only D fails.
        FAT volume('C', RecordingOpener(c.opener, calls));
        EXPECT_FALSE(volume.Valid()) << c.name;
        EXPECT_EQ(volume.Failure(), c.failure) << c.name;
        EXPECT_NE(volume.FailureReason().find(c.reason), std::string::npos) << c.name << ": " << volume.FailureReason();
        EXPECT_EQ(volume.Disk() != nullptr, c.disk) << c.name;

        // The mount may have read the device before it failed, so the test compares with the count
        // at this point and not with zero.
        const std::size_t readsSoFar = calls->size();
        std::vector<std::uint8_t> buffer(4096);
        // Written out, where EXPECT_THROW would do for the type alone, because the exception's
        // code is checked too.
        try {
            volume.GetFatEntry(2, kFirstFat);
            ADD_FAILURE() << c.name << ": use of a failed volume must raise";
        } catch (const EDiskAccess& e) {
            EXPECT_EQ(e.Code, -3);
        }
        EXPECT_THROW(volume.ReadCluster(2, buffer.data()), EDiskAccess);
        EXPECT_EQ(calls->size(), readsSoFar) << c.name;
    }
}

// One FAT of each width, with a chain that ends at the smallest end mark,
// one that loops, one that leaves the data area and one that meets a free
// entry: the walk gives each chain's clusters and says how it ended.
TEST(ClusterChain, EndsAtTheMarkOutsideTheDataAreaOrWhenItLoops)
{
    struct Width {
        int bits;
        BootParams params;
        // May be far less than the volume claims: the FAT32 one claims 561,232 sectors, but its
        // reserved sectors and two FATs end at 1,232, within the 3,000 made.
        std::uint32_t imageSectors;
    };
    BootParams fat32 = Fat32Params();
    fat32.sectorsPerCluster = 8;
    fat32.totalSectors32 = 70000 * 8 + 32 + 2 * 600;
    fat32.fatSize32 = 600;
    for (const Width& width :
         {Width{12, FloppyParams(), 2880}, Width{16, fat16Params(), 40000}, Width{32, fat32, 3000}}) {
        SCOPED_TRACE(width.bits);
        const BootParams& p = width.params;
        ImageBytes image(p, width.imageSectors);
        const FatTypes type = width.bits == 12 ? FatTypes::Fat12 : width.bits == 16 ? FatTypes::Fat16 : FatTypes::Fat32;
        image.SetFat(p, width.bits, 2, 3);
        image.SetFat(p, width.bits, 3, 4);
        image.SetFat(p, width.bits, 4, EndOfChainMark(type));
        image.SetFat(p, width.bits, 5, 6); // 5 -> 6 -> 5 ...
        image.SetFat(p, width.bits, 6, 5);
        image.SetFat(p, width.bits, 8, 9); // 8 -> 9 -> free
        // Mounted first only to learn the type and cluster count, which entry 7 needs; the walks
        // below use w, mounted once that entry is written.
        RecordedVolume v(image);
        ASSERT_EQ(v.volume->FatType(), type);
        // The last valid number is ClusterCount() + 1, so this is the first one outside: 70,002
        // for the 70,000 clusters of the FAT32 volume.
        const std::uint32_t pastLast = v.volume->ClusterCount() + 2;
        image.SetFat(p, width.bits, 7, pastLast); // 7 -> outside the data area
        RecordedVolume w(image);

        struct Case {
            std::uint32_t first;
            std::vector<std::uint32_t> clusters;
            ChainEnd end;
        };
        // A cluster is given before its entry is followed, so 7 and 9 are listed although what
        // they lead to is not a data cluster. A free entry reads as 0, which is below 2 and ends
        // the walk like a number past the end. A bad first cluster gives no clusters.
        for (const Case& c : {Case{2, {2, 3, 4}, ChainEnd::EndMark}, Case{7, {7}, ChainEnd::OutOfRange},
                              Case{8, {8, 9}, ChainEnd::OutOfRange}, Case{0, {}, ChainEnd::OutOfRange},
                              Case{pastLast, {}, ChainEnd::OutOfRange}}) {
            SCOPED_TRACE(c.first);
            ClusterChain chain(*w.volume, c.first);
            std::vector<std::uint32_t> walked;
            while (const std::optional<std::uint32_t> cluster = chain.Next())
                walked.push_back(*cluster);
            EXPECT_EQ(walked, c.clusters);
            EXPECT_EQ(chain.End(), c.end);
            EXPECT_FALSE(chain.Next()); // an ended walk stays ended
        }

        // A loop ends once the walk has given more clusters than the volume has.
        ClusterChain loop(*w.volume, 5);
        // Finishes only because the chain limits itself; without that limit, 5 and 6 would follow
        // each other for ever.
        while (loop.Next()) {
        }
        EXPECT_EQ(loop.End(), ChainEnd::TooLong);
        // A chain without repeats can't be longer than the volume's cluster count, so one more
        // proves a loop. The sum is made in 64 bits so that it cannot wrap.
        EXPECT_EQ(loop.Walked(), std::uint64_t{w.volume->ClusterCount()} + 1);
    }
}
