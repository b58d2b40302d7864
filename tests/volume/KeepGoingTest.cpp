// Reading past unreadable sectors: a deleted file on a drive whose chosen
// sectors fail with EIO comes back whole, zeros exactly where those
// sectors lie, with their byte ranges; without keep-going the recovery
// fails as it always did.
#include "tests/support/FailingSectors.h"
#include "tests/support/FatImage.h"
#include "tests/support/Rows.h"
#include "volume/RecoveredFileWriter.h"
#include "volume/UnreadableSectors.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

TEST(UnreadableBytes, SectorsMergeIntoSortedRanges)
{
    struct Case {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> added; // first byte, count
        std::string text;
    };
    const Case cases[] = {
        {{{4096, 512}}, "bytes 4096-4607"},
        {{{4608, 512}, {4096, 512}}, "bytes 4096-5119"},                          // touching, added out of order
        {{{4096, 512}, {4096, 512}, {4352, 512}}, "bytes 4096-4863"},             // read twice, overlapping
        {{{12288, 512}, {0, 1}, {4096, 512}}, "bytes 0, 4096-4607, 12288-12799"}, // apart
        {{{0, 512}, {1024, 512}, {512, 512}}, "bytes 0-1535"},                    // the gap between two filled
        {{{100, 0}}, "bytes "},                                                   // nothing
    };
    for (const Case& c : cases) {
        UnreadableBytes unreadable;
        for (const auto& [first, count] : c.added)
            unreadable.Add(first, count);
        EXPECT_EQ(UnreadableText(unreadable), c.text);
    }
}

namespace {

// Where two files' bytes first differ, or "same": a failure names the byte
// instead of printing megabytes.
std::string firstDifference(const std::string& got, const std::string& expected)
{
    const auto [at, _] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    if (got.size() == expected.size() && at == got.end())
        return "same";
    return "differ from byte " + std::to_string(at - got.begin()) + " (sizes " + std::to_string(got.size()) + ", " +
           std::to_string(expected.size()) + ")";
}

// A deleted file of a little more than 1.5 MiB on a FAT16 volume of four
// 512-byte sectors per cluster, contiguous from its first cluster, longer
// than the writer's staging buffer so that a zeroed sector cannot pass for
// what the buffer held before.
struct DeletedOnFailingDrive {
    static constexpr std::uint32_t kSector = 512;
    FatImage image{{16, 16384, 512, 4}};
    std::string content = PatternContent(3 * 512 * 1024 + 700, 7);
    std::uint32_t firstSector = 0; // the file's first sector on the drive
    EntryRow row;

    DeletedOnFailingDrive()
    {
        image.Copy("/DATA.BIN", content).Delete("/DATA.BIN");
        const auto volume = image.Mount();
        std::vector<EntryRow> rows;
        ListDirectory(*volume, 0, EntryFilter::All, rows);
        row = RowNamed(rows, "?ATA.BIN");
        firstSector = volume->ClusterToSector(row.Data.FirstCluster);
    }

    // The drive with the file's sectors `bad` (counted from its first) failing.
    std::unique_ptr<FAT> mountFailing(const std::set<std::uint64_t>& bad) const
    {
        std::set<std::uint64_t> onDrive;
        for (std::uint64_t sector : bad)
            onDrive.insert(firstSector + sector);
        return std::make_unique<FAT>('C', FailingSectorsOpener(image.Table(), onDrive, kSector));
    }

    // The content with the file's sectors `bad` as zeros.
    std::string withZeros(const std::set<std::uint64_t>& bad) const
    {
        std::string expected = content;
        for (std::uint64_t sector : bad)
            if (sector * kSector < expected.size())
                expected.replace(sector * kSector, std::min<std::size_t>(kSector, expected.size() - sector * kSector),
                                 std::min<std::size_t>(kSector, expected.size() - sector * kSector), '\0');
        return expected;
    }
};

// Sectors 5 and 6 (one range across a cluster's edge), one past the first
// MiB, and the file's last sector, which it fills only in part.
const std::set<std::uint64_t> kBad = {5, 6, 2500, 3073};
const std::vector<ByteRange> kBadRanges = {
    {2560, 3583}, {2500 * 512, 2501 * 512 - 1}, {3073 * 512, 3 * 512 * 1024 + 700 - 1}};

} // namespace

TEST(KeepGoing, ASectorThatStillFailsAloneIsZeroedAndItsBytesKept)
{
    DeletedOnFailingDrive d;
    const auto volume = d.mountFailing(kBad);
    const std::uint32_t clusters = static_cast<std::uint32_t>(d.content.size() / volume->BytesPerCluster() + 1);
    // A buffer full of something else: what is not read must not stay.
    std::vector<std::uint8_t> buffer(std::size_t{clusters} * volume->BytesPerCluster(), 0xAA);
    UnreadableBytes unreadable;
    ReadClustersPastFailures(*volume, d.row.Data.FirstCluster, clusters, buffer.data(), 0, d.content.size(),
                             unreadable);

    EXPECT_EQ(
        firstDifference(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(d.content.size())),
                        d.withZeros(kBad)),
        "same");
    EXPECT_EQ(unreadable.Ranges(), kBadRanges);
    EXPECT_EQ(unreadable.Reason, "Input/output error");
}

TEST(KeepGoing, TheRecoveryWritesTheFileWholeWithZerosWhereSectorsFail)
{
    DeletedOnFailingDrive d;
    const auto volume = d.mountFailing(kBad);
    const fs::path target = d.image.Folder() / "out.bin";
    PlanOptions planning;
    planning.KeepGoing = true;
    const StreamedRecovery recovered =
        RecoverIntoFile(*volume, d.row.Data, target.string(), Replace::Never, {}, {}, planning);

    ASSERT_EQ(recovered.write.outcome, WriteOutcome::Written);
    EXPECT_EQ(firstDifference(ReadWholeFile(target), d.withZeros(kBad)), "same");
    EXPECT_EQ(recovered.unreadable.Ranges(), kBadRanges);
    EXPECT_EQ(recovered.unreadable.Reason, "Input/output error");
    // Zeros are not what the file held: the verdict says so, and the
    // fragment search does not take them for evidence.
    EXPECT_EQ(recovered.plan.Checked.Kind, VerdictKind::Damaged);
    EXPECT_EQ(recovered.plan.Checked.DamagedAt, 2560u);
    EXPECT_EQ(recovered.plan.Search, SearchOutcome::Unreadable);
    EXPECT_EQ(PlanText(recovered.plan),
              "damaged at byte 2560 (unreadable sectors); no fragment search over unreadable sectors");
}

TEST(KeepGoing, WithoutItAFailedSectorFailsTheRecoveryAndLeavesNoFile)
{
    DeletedOnFailingDrive d;
    const auto volume = d.mountFailing({2500});
    const fs::path target = d.image.Folder() / "out.bin";
    EXPECT_THROW(RecoverIntoFile(*volume, d.row.Data, target.string(), Replace::Never, {}), EDiskAccess);
    EXPECT_FALSE(fs::exists(target));

    // A drive that reads whole gives the file as it was, and no ranges.
    const auto whole = d.mountFailing({});
    PlanOptions planning;
    planning.KeepGoing = true;
    const StreamedRecovery recovered =
        RecoverIntoFile(*whole, d.row.Data, target.string(), Replace::Never, {}, {}, planning);
    ASSERT_EQ(recovered.write.outcome, WriteOutcome::Written);
    EXPECT_EQ(firstDifference(ReadWholeFile(target), d.content), "same");
    EXPECT_TRUE(recovered.unreadable.Empty());
    EXPECT_NE(recovered.plan.Checked.Kind, VerdictKind::Damaged);
}
