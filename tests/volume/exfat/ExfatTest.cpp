// exFAT volumes made by mkfs.exfat and filled through exfat-fuse, read by
// the volume code and held against what was written and against The
// Sleuth Kit; what no driver leaves behind (a stale chain, a damaged set or
// boot region) is laid out by hand on such a volume.
#include "tests/support/ExfatBytes.h"
#include "tests/support/ExfatImage.h"
#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"
#include "tests/support/Rows.h"
#include "tests/support/Sleuth.h"
#include "volume/Recovery.h"
#include "volume/RecoveryPlan.h"
#include "volume/TextEncoding.h"
#include "volume/exfat/ExfatBootSector.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

struct CardGeometry {
    unsigned sectorSize, clusterBytes;
};

void PrintTo(const CardGeometry& g, std::ostream* os)
{
    *os << g.sectorSize << "-byte sectors, " << g.clusterBytes << "-byte clusters";
}

// Every row below `at`, deleted folders entered, keyed by its path from
// the root ("Photos/holiday.jpg").
void listTree(FAT& volume, const DirectoryAt& at, const std::string& prefix, std::map<std::string, EntryRow>& out)
{
    std::vector<EntryRow> rows;
    ASSERT_TRUE(ListDirectory(volume, at, EntryFilter::All, rows)) << prefix;
    for (const EntryRow& row : rows) {
        const std::string path = prefix + row.Caption;
        out.emplace(path, row);
        if (IsDirectoryKind(row.Kind))
            listTree(volume, DirectoryOf(row), path + "/", out);
    }
}

std::string collect(FAT& volume, const EntryRow& row, bool* partial = nullptr)
{
    const std::optional<CollectedFile> file = CollectDeletedFile(volume, row.Data);
    if (!file)
        throw std::runtime_error("out of memory");
    if (partial != nullptr)
        *partial = file->PartiallyDestroyed;
    std::string bytes(file->Data.begin(), file->Data.end());
    bytes.resize(file->Size);
    return bytes;
}

// A card as a camera and a computer leave it: photos in folders, one
// deleted in one piece, two files written in turn so that they
// interleave, one of them deleted, and a folder deleted with a file in it.
class ExfatCard : public ::testing::TestWithParam<CardGeometry> {
protected:
    void SetUp() override
    {
        KESTRINE_SKIP_UNLESS_EMPTY(ExfatFillUnavailable());
        const CardGeometry g = GetParam();
        MakeExfatImage(image, {16384, g.sectorSize, g.clusterBytes, "CARD"});
        piece = g.clusterBytes;
        fragA = PatternContent(4 * piece + 10, 3);
        fragB = PatternContent(3 * piece, 4);
        FillExfat(image, g.sectorSize, [&](const fs::path& root) {
            fs::create_directories(root / "Photos" / "Old");
            WriteFile(root / "Photos" / "holiday.jpg", holiday);
            WriteFile(root / "Photos" / "Old" / "Brief an Großmutter.txt", letter);
            WriteFile(root / "Photos" / "keep.txt", "kept");
            WriteAlternately(root / "fragA.bin", fragA, root / "fragB.bin", fragB, piece);
            WriteFile(root / longName, "a name of 255 units");
        });
        {
            const ExfatBytes raw(image);
            fragAChain = raw.Clusters("/fragA.bin");
        }
        FillExfat(image, g.sectorSize, [&](const fs::path& root) {
            fs::remove(root / "Photos" / "holiday.jpg");
            fs::remove(root / "fragA.bin");
            fs::remove_all(root / "Photos" / "Old");
        });
    }

    TempDir dir;
    fs::path image = dir.Path() / "card.img";
    std::size_t piece = 0;
    std::string holiday = PatternContent(50000, 1), letter = PatternContent(900, 2), fragA, fragB;
    std::string longName = std::string(250, 'n') + ".txt";
    std::vector<std::uint32_t> fragAChain;
};

} // namespace

TEST_P(ExfatCard, ListsWhatTheSleuthKitListsWithTheWholeNamesOfDeletedFiles)
{
    const auto volume = MountImageFile(image);
    ASSERT_TRUE(volume->Valid()) << volume->FailureReason();
    EXPECT_TRUE(volume->IsExfat());
    EXPECT_EQ(volume->BytesPerSector(), GetParam().sectorSize);
    EXPECT_EQ(volume->BytesPerCluster(), GetParam().clusterBytes);
    EXPECT_EQ(Utf16ToUtf8(volume->ExfatLabel()), "CARD");

    std::map<std::string, EntryRow> ours;
    listTree(*volume, DirectoryAt{}, "", ours);
    std::set<std::pair<std::string, bool>> listed, flsListed;
    for (const auto& [path, row] : ours)
        listed.insert({path, IsDeletedKind(row.Kind)});
    for (const FlsRow& row : Fls(image))
        if (row.path.find('$') == std::string::npos && row.path.find("Volume Label") == std::string::npos)
            flsListed.insert({row.path, row.deleted});
    EXPECT_EQ(listed, flsListed);

    const EntryRow& holidayRow = ours.at("Photos/holiday.jpg");
    EXPECT_EQ(holidayRow.Kind, kDeletedFile);
    EXPECT_EQ(holidayRow.Data.Size, holiday.size());
    EXPECT_EQ(holidayRow.SizeText, "49KB");
    EXPECT_TRUE(holidayRow.Data.NoFatChain);
    EXPECT_EQ(holidayRow.Condition, kRecoverable);
    EXPECT_TRUE(holidayRow.LongName.empty()) << "one name, shown as the caption";
    EXPECT_EQ(holidayRow.SetFault, kSetSound);
    EXPECT_EQ(ours.at("Photos/Old").Kind, kDeletedDirectory);
    EXPECT_EQ(ours.at("Photos/Old/Brief an Großmutter.txt").Kind, kDeletedFile);
    EXPECT_EQ(ours.at("fragA.bin").Condition, kRecoverable);
    EXPECT_FALSE(ours.at("fragA.bin").Data.NoFatChain);
    EXPECT_EQ(ours.at(longName).Caption.size(), 254u);
    EXPECT_TRUE(ours.at("Photos/keep.txt").Condition.empty());
}

TEST_P(ExfatCard, DeletedFilesComeBackAsTheyWereWrittenAndAsIcatGivesThem)
{
    const auto volume = MountImageFile(image);
    std::map<std::string, EntryRow> ours;
    listTree(*volume, DirectoryAt{}, "", ours);
    const std::vector<FlsRow> fls = Fls(image);
    const std::pair<std::string, std::string> files[] = {
        {"Photos/holiday.jpg", holiday}, {"Photos/Old/Brief an Großmutter.txt", letter}, {"fragA.bin", fragA}};
    for (const auto& [path, content] : files) {
        SCOPED_TRACE(path);
        bool partial = true;
        const std::string recovered = collect(*volume, ours.at(path), &partial);
        EXPECT_FALSE(partial);
        EXPECT_TRUE(recovered == content);
        EXPECT_TRUE(recovered == Icat(image, FlsFind(fls, path, true).inode));
    }
    // exfat-fuse clears a deleted file's chain: fragA.bin comes from the walk
    // over free clusters, which the live fragB.bin steers around, and says so.
    const RecoveryPlan plan = PlanRecovery(*volume, ours.at("fragA.bin").Data);
    EXPECT_NE(PlanText(plan).find("its FAT chain was not left whole"), std::string::npos) << PlanText(plan);
    const RecoveryPlan holidayPlan = PlanRecovery(*volume, ours.at("Photos/holiday.jpg").Data);
    EXPECT_EQ(PlanText(holidayPlan), VerdictText(holidayPlan.Checked)); // its run: nothing found another way
}

// A system may delete a folder by its own entry set alone: the sets inside
// keep their in-use bits, while their clusters are freed all the same.
TEST_P(ExfatCard, ASetLeftInUseInsideADeletedFolderIsADeletedFile)
{
    ExfatBytes(image).MarkInUse("/Photos/Old/Brief an Großmutter.txt");
    const auto volume = MountImageFile(image);
    std::map<std::string, EntryRow> ours;
    listTree(*volume, DirectoryAt{}, "", ours);
    const EntryRow& row = ours.at("Photos/Old/Brief an Großmutter.txt");
    EXPECT_EQ(row.Kind, kDeletedFile);
    EXPECT_EQ(row.Condition, kRecoverable);
    EXPECT_EQ(row.SetFault, kSetSound);
    EXPECT_TRUE(collect(*volume, row) == letter);
}

// Both interleaved files deleted: the walk over free clusters would take
// fragB's clusters into fragA. A chain left in place (as many drivers leave
// it) is followed instead, where every link is free and its length fits.
TEST_P(ExfatCard, AStaleChainLeftWholeIsFollowedAndOneTakenAgainIsNot)
{
    FillExfat(image, GetParam().sectorSize, [](const fs::path& root) { fs::remove(root / "fragB.bin"); });
    {
        ExfatBytes raw(image);
        raw.LayChain("/fragA.bin", fragAChain);
    }
    {
        const auto volume = MountImageFile(image);
        std::vector<EntryRow> rows;
        ListDirectory(*volume, 0, EntryFilter::All, rows);
        const EntryRow& row = RowNamed(rows, "fragA.bin");
        const RecoveryPlan plan = PlanRecovery(*volume, row.Data);
        EXPECT_NE(PlanText(plan).find("its FAT chain, left in place on deletion"), std::string::npos) << PlanText(plan);
        EXPECT_TRUE(collect(*volume, row) == fragA);
    }
    {
        ExfatBytes raw(image);
        raw.SetAllocated(fragAChain[2], true);
    }
    const auto volume = MountImageFile(image);
    std::vector<EntryRow> rows;
    ListDirectory(*volume, 0, EntryFilter::All, rows);
    const RecoveryPlan plan = PlanRecovery(*volume, RowNamed(rows, "fragA.bin").Data);
    EXPECT_NE(PlanText(plan).find("its FAT chain was not left whole"), std::string::npos) << PlanText(plan);
}

// A contiguous file knows every cluster it needs: one taken again in the
// middle makes it partly overwritten, its first taken makes it lost.
TEST_P(ExfatCard, AContiguousFileWithClustersInUseAgainIsPartlyOverwrittenOrLost)
{
    std::uint32_t first = 0;
    {
        ExfatBytes raw(image);
        first = raw.Find("/Photos/holiday.jpg").firstCluster;
        raw.SetAllocated(first + 1, true);
    }
    {
        const auto volume = MountImageFile(image);
        std::map<std::string, EntryRow> ours;
        listTree(*volume, DirectoryAt{}, "", ours);
        const EntryRow& row = ours.at("Photos/holiday.jpg");
        EXPECT_EQ(row.Condition, kPartlyOverwritten);
        EXPECT_TRUE(CanRecover(row));
        const RecoveryPlan plan = PlanRecovery(*volume, row.Data);
        EXPECT_TRUE(plan.PartiallyDestroyed);
        const std::uint64_t clusters = ClustersNeeded(holiday.size(), volume->BytesPerCluster());
        EXPECT_NE(PlanText(plan).find("1 of the " + std::to_string(clusters) + " clusters of its run are in use again"),
                  std::string::npos)
            << PlanText(plan);
    }
    {
        ExfatBytes raw(image);
        raw.SetAllocated(first, true);
    }
    const auto volume = MountImageFile(image);
    std::map<std::string, EntryRow> ours;
    listTree(*volume, DirectoryAt{}, "", ours);
    EXPECT_EQ(ours.at("Photos/holiday.jpg").Condition, kLost);
}

TEST_P(ExfatCard, ASetThatFailsItsChecksumOrNameHashSaysSo)
{
    {
        ExfatBytes raw(image);
        raw.BreakSetChecksum("/Photos/holiday.jpg");
        raw.BreakNameHash("/fragA.bin");
    }
    const auto volume = MountImageFile(image);
    std::map<std::string, EntryRow> ours;
    listTree(*volume, DirectoryAt{}, "", ours);
    EXPECT_EQ(ours.at("Photos/holiday.jpg").SetFault, kSetChecksumFails);
    EXPECT_EQ(ours.at("fragA.bin").SetFault, kSetNameHashFails);
    EXPECT_EQ(ours.at("fragB.bin").SetFault, kSetSound);
    EXPECT_EQ(ours.at("Photos/holiday.jpg").Condition, kRecoverable) << "still listed and judged";
}

INSTANTIATE_TEST_SUITE_P(Cards, ExfatCard, ::testing::Values(CardGeometry{512, 4096}, CardGeometry{4096, 16384}));

// The boot region: what mkfs.exfat made mounts with its geometry, up to
// 32 MiB clusters; a boot sector no exFAT system writes, or a region whose
// checksum sector no longer matches, is refused with what is wrong.
TEST(ExfatBootRegion, GeometryIsReadAndDamageIsRefusedByName)
{
    TempDir dir;
    const fs::path image = dir.Path() / "big-clusters.img";
    MakeExfatImage(image, {std::uint64_t{256} * 1024, 512, 32u << 20, ""});
    {
        const auto volume = MountImageFile(image);
        ASSERT_TRUE(volume->Valid()) << volume->FailureReason();
        const ExfatBytes raw(image);
        EXPECT_EQ(volume->BytesPerCluster(), 32u << 20);
        EXPECT_EQ(volume->ClusterCount(), raw.ClusterCount());
        std::vector<EntryRow> rows;
        ListDirectory(*volume, 0, EntryFilter::All, rows);
        EXPECT_TRUE(rows.empty());
    }

    // Puts `value` at `offset` and gives back the byte that stood there.
    const auto patch = [&](std::size_t offset, std::uint8_t value) {
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(static_cast<std::streamoff>(offset));
        const auto was = static_cast<std::uint8_t>(f.get());
        f.seekp(static_cast<std::streamoff>(offset));
        f.put(static_cast<char>(value));
        return was;
    };
    const struct {
        std::size_t offset;
        std::uint8_t value;
        const char* refusal; // empty: still mounts
    } cases[] = {
        {300, 0x5A, "boot checksum"},       // boot code: the checksum no longer matches
        {512 + 100, 0x5A, "boot checksum"}, // an extended boot sector
        {exfat::BytesPerSectorShift, 13, "bytes per sector shift is 13"},
        {exfat::NumberOfFats, 0, "number of FATs is 0"},
        {exfat::FirstClusterOfRoot + 3, 0x7F, "root cluster is"},
        {exfat::PercentInUse, 77, ""}, // changes without the checksum being written again
        {exfat::VolumeFlags, 0x02, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const std::uint8_t was = patch(c.offset, c.value);
        const auto volume = MountImageFile(image);
        patch(c.offset, was);
        if (*c.refusal == '\0') {
            EXPECT_TRUE(volume->Valid()) << volume->FailureReason();
            continue;
        }
        EXPECT_FALSE(volume->Valid());
        EXPECT_EQ(volume->Failure(), MountFailure::NotFat);
        EXPECT_EQ(volume->FailureReason().rfind("not an exFAT volume: ", 0), 0u) << volume->FailureReason();
        EXPECT_NE(volume->FailureReason().find(c.refusal), std::string::npos) << volume->FailureReason();
    }
}
