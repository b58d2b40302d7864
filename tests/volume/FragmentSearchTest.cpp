// Recovery plans on real images: the verdict of the free-cluster walk, and
// the fragment search that mends a file written around another one.
#include "tests/support/DirEntries.h"
#include "tests/support/FailingSectors.h"
#include "tests/support/FatImage.h"
#include "tests/support/Fragmented.h"
#include "tests/support/HighWord.h"
#include "tests/support/Rows.h"
#include "volume/RecoveredFileWriter.h"
#include "volume/RecoveryPlan.h"

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// The bytes a plan's runs give, as the writer writes them.
std::string planned(FAT& volume, const EntryData& data, const RecoveryPlan& plan)
{
    const std::optional<CollectedFile> file = CollectDeletedFile(volume, data, plan.Runs);
    if (!file)
        return {};
    std::string bytes(file->Data.begin(), file->Data.end());
    bytes.resize(file->Size);
    return bytes;
}

EntryData rootEntry(FAT& volume, const std::string& caption)
{
    std::vector<EntryRow> rows;
    ListDirectory(volume, 0, EntryFilter::All, rows);
    return RowNamed(rows, caption).Data;
}

} // namespace

// Which file is fragmented, and whether the search has the deleted
// entries' claims (without them the two-fragment search alone finds it).
struct FragmentedCase {
    const char* type;
    bool claims;
};

void PrintTo(const FragmentedCase& c, std::ostream* os) { *os << c.type << (c.claims ? " with claims" : ""); }

// A (n clusters of 512 bytes) is written as its first 6 clusters, then B
// (m clusters), then A whole: A takes clusters 2-7 and 8+m on, B 8 to 7+m.
class FragmentedAroundAnother : public ::testing::TestWithParam<FragmentedCase> {
protected:
    void SetUp() override
    {
        a = std::string(GetParam().type) == "JPEG" ? JpegFile(120, 90, 5) : PngFile(40, 48, 1);
        b = PngFile(30, 25, 2);
        n = static_cast<std::uint32_t>(ClustersNeeded(static_cast<std::uint32_t>(a.size()), 512));
        m = static_cast<std::uint32_t>(ClustersNeeded(static_cast<std::uint32_t>(b.size()), 512));
        ASSERT_GT(n, 7u);
        WriteAround(image, "/ALPHA.PIC", a, 6 * 512, "/BETA.PNG", b);
        {
            // The chain mtools wrote: A breaks after cluster 7 and goes on after B.
            const auto live = image.Mount();
            ASSERT_EQ(live->GetFatEntry(7, kFirstFat), 8 + m);
            ASSERT_EQ(live->GetFatEntry(7 + m, kFirstFat), 0xFFFu);
        }
        image.Delete("/ALPHA.PIC").Delete("/BETA.PNG");
        volume = image.Mount();
    }

    FatImage image{ClusterPerSectorFloppy()};
    std::string a, b;
    std::uint32_t n = 0, m = 0;
    std::unique_ptr<FAT> volume;
};

TEST_P(FragmentedAroundAnother, TheWalkIsDamagedAndTheSearchFindsTheFragments)
{
    DeletedClaims claims(*volume);
    PlanOptions planning;
    planning.SearchBudget = kPatientSearch;
    planning.Claims = GetParam().claims ? &claims : nullptr;
    const EntryData fileA = rootEntry(*volume, "?LPHA.PIC");
    const EntryData fileB = rootEntry(*volume, "?ETA.PNG");
    const std::string type = GetParam().type;

    PlanOptions plain = planning;
    plain.Search = false;
    const RecoveryPlan walked = PlanRecovery(*volume, fileA, plain);
    EXPECT_EQ(walked.Runs, (ClusterRuns{{2, n}}));
    EXPECT_EQ(walked.Checked.Kind, VerdictKind::Damaged) << VerdictText(walked.Checked);
    EXPECT_EQ(walked.Search, SearchOutcome::NotRun);
    EXPECT_FALSE(planned(*volume, fileA, walked) == a);

    const RecoveryPlan searched = PlanRecovery(*volume, fileA, planning);
    const ClusterRuns fragments{{2, 6}, {8 + m, n - 6}};
    EXPECT_EQ(searched.Runs, fragments);
    EXPECT_TRUE(searched.FromSearch);
    EXPECT_FALSE(searched.PartiallyDestroyed);
    EXPECT_TRUE(planned(*volume, fileA, searched) == a);
    EXPECT_EQ(PlanText(searched, planning),
              "verified (" + type + "), clusters " + RunsText(fragments) + " found by the fragment search");

    const RecoveryPlan other = PlanRecovery(*volume, fileB, planning);
    EXPECT_EQ(other.Runs, (ClusterRuns{{8, m}}));
    EXPECT_EQ(PlanText(other, planning), "verified (PNG)");
    EXPECT_TRUE(planned(*volume, fileB, other) == b);
}

// Reading past unreadable sectors: a candidate cluster that cannot be read
// ends the search, and the walk's clusters stand; without keep-going the
// failure is raised as any failed read.
TEST_P(FragmentedAroundAnother, AnUnreadableCandidateEndsTheSearchUnderKeepGoing)
{
    // The last cluster of A's second fragment lies past the walk's clusters.
    const std::set<std::uint64_t> bad = {volume->ClusterToSector(n + m + 1)};
    FAT failing('C', FailingSectorsOpener(image.Table(), bad));
    const EntryData fileA = rootEntry(failing, "?LPHA.PIC");
    PlanOptions planning;
    planning.SearchBudget = kPatientSearch;
    EXPECT_THROW(PlanRecovery(failing, fileA, planning), EDiskAccess);

    planning.KeepGoing = true;
    const RecoveryPlan plan = PlanRecovery(failing, fileA, planning);
    EXPECT_EQ(plan.Search, SearchOutcome::Unreadable);
    EXPECT_EQ(plan.Runs, (ClusterRuns{{2, n}}));
    EXPECT_FALSE(plan.FromSearch);
    EXPECT_TRUE(plan.Unreadable.Empty()); // the walk's own clusters all read
    EXPECT_EQ(plan.Checked.Kind, VerdictKind::Damaged);
}

INSTANTIATE_TEST_SUITE_P(Files, FragmentedAroundAnother,
                         ::testing::Values(FragmentedCase{"PNG", false}, FragmentedCase{"PNG", true},
                                           FragmentedCase{"JPEG", false}));

// A PNG whose one IDAT chunk spans 64 clusters, cut after 55 of them with
// a 78-cluster file between its pieces, as on a floppy: every boundary in
// the chunk and every free cluster after it is a candidate, and were each
// checked by the chunk's CRC the search would spend its work bound long
// before the right one. The image data says where the picture's own bytes
// stop and which next fragment goes on with it.
TEST(RecoveryPlans, APictureCutInsideALargeChunkIsFoundByItsImageData)
{
    FatImage image{ClusterPerSectorFloppy()};
    const std::string a = PngFile(100, 120, 7, 32768);
    const std::string b = PngFile(200, 66, 8, 32768);
    const auto n = static_cast<std::uint32_t>(ClustersNeeded(static_cast<std::uint32_t>(a.size()), 512));
    const auto m = static_cast<std::uint32_t>(ClustersNeeded(static_cast<std::uint32_t>(b.size()), 512));
    ASSERT_GT(n, 64u);
    WriteAround(image, "/ALPHA.PNG", a, 55 * 512, "/BETA.PNG", b);
    image.Delete("/ALPHA.PNG").Delete("/BETA.PNG");
    const auto volume = image.Mount();

    // Without the claims: BETA.PNG's would mark where the hole is.
    PlanOptions planning;
    planning.SearchBudget = kPatientSearch;
    const EntryData fileA = rootEntry(*volume, "?LPHA.PNG");
    const RecoveryPlan searched = PlanRecovery(*volume, fileA, planning);
    const ClusterRuns fragments{{2, 55}, {57 + m, n - 55}};
    EXPECT_EQ(searched.Runs, fragments);
    EXPECT_EQ(PlanText(searched, planning),
              "verified (PNG), clusters " + RunsText(fragments) + " found by the fragment search");
    EXPECT_TRUE(planned(*volume, fileA, searched) == a);
}

// A file written over an older deleted one: ALPHA.PIC's second fragment
// begins on the cluster where the deleted OLD.BIN began. The search keeps
// off claimed clusters first, then takes that one as a fragment's start.
TEST(RecoveryPlans, AFragmentMayBeginWhereAnOlderDeletedFileBegan)
{
    FatImage image{ClusterPerSectorFloppy()};
    const std::string a = PngFile(40, 48, 1);
    const std::string b = PngFile(30, 25, 2);
    const auto n = static_cast<std::uint32_t>(ClustersNeeded(static_cast<std::uint32_t>(a.size()), 512));
    const auto m = static_cast<std::uint32_t>(ClustersNeeded(static_cast<std::uint32_t>(b.size()), 512));
    // Two empty files hold the first slots, so that the new entries reuse
    // theirs and OLD.BIN's deleted entry stays.
    image.Copy("/E1", "").Copy("/E2", "");
    image.Copy("/FILL.BIN", std::string((6 + m) * 512, 'f')).Copy("/OLD.BIN", std::string(512, 'o'));
    image.Delete("/E1").Delete("/E2").Delete("/FILL.BIN").Delete("/OLD.BIN");
    WriteAround(image, "/ALPHA.PIC", a, 6 * 512, "/BETA.PNG", b);
    image.Delete("/ALPHA.PIC").Delete("/BETA.PNG");
    // Written before ALPHA.PIC: their claims may be set aside.
    for (const char* older : {"FILL    BIN", "OLD     BIN"})
        SetDeletedEntryModified(image, older, DosDate(2020, 1, 1), DosTime(9, 0));
    const auto volume = image.Mount();
    std::vector<EntryRow> rows;
    ListDirectory(*volume, 0, EntryFilter::All, rows);
    ASSERT_EQ(RowNamed(rows, "?LD.BIN").Data.FirstCluster, 8 + m);

    DeletedClaims claims(*volume);
    PlanOptions planning;
    planning.Claims = &claims;
    planning.SearchBudget = kPatientSearch;
    const EntryData fileA = rootEntry(*volume, "?LPHA.PIC");
    const RecoveryPlan searched = PlanRecovery(*volume, fileA, planning);
    EXPECT_EQ(searched.Runs, (ClusterRuns{{2, 6}, {8 + m, n - 6}}));
    EXPECT_TRUE(searched.Checked.IsVerified()) << VerdictText(searched.Checked);
    EXPECT_TRUE(planned(*volume, fileA, searched) == a);
}

// The writer takes the plan's runs: the file written is the verified one.
TEST(RecoveryPlans, TheWriterWritesThePlannedClusters)
{
    FatImage image(ClusterPerSectorFloppy());
    const std::string a = PngFile(40, 48, 3);
    WriteAround(image, "/ALPHA.PNG", a, 6 * 512, "/BETA.PNG", PngFile(30, 25, 4));
    image.Delete("/ALPHA.PNG").Delete("/BETA.PNG");
    const auto volume = image.Mount();
    DeletedClaims claims(*volume);
    PlanOptions planning;
    planning.SearchBudget = kPatientSearch;
    planning.Claims = &claims;

    const TempDir out;
    const auto target = out.Path() / "alpha.png";
    const StreamedRecovery r = RecoverIntoFile(*volume, rootEntry(*volume, "?LPHA.PNG"), target.string(),
                                               Replace::Never, SaveGuard(), {}, planning);
    ASSERT_EQ(r.write.outcome, WriteOutcome::Written);
    EXPECT_TRUE(r.plan.FromSearch);
    EXPECT_TRUE(ReadWholeFile(target) == a);
}

// A file whose middle was overwritten is never called verified, whatever
// the search tries: its runs stay the walk's.
TEST(RecoveryPlans, AnOverwrittenFileIsNeverVerified)
{
    FatImage image(ClusterPerSectorFloppy());
    const std::string a = PngFile(40, 48, 5);
    // A at 2-13; then its first cluster is rewritten with its own bytes and
    // the next four with others, and both are deleted again.
    // A in a folder (cluster 2) at 3-14, so that its entry keeps its slot;
    // then its first cluster is rewritten with its own bytes and the next
    // four with others, and both are deleted again.
    image.MakeDir("/KEPT").Copy("/KEPT/ALPHA.PNG", a).Delete("/KEPT/ALPHA.PNG");
    image.Copy("/HEAD.BIN", a.substr(0, 512)).Copy("/OVER.BIN", PatternContent(4 * 512, 6));
    image.Delete("/HEAD.BIN").Delete("/OVER.BIN");
    // HEAD.BIN's claim on ALPHA's first cluster is set aside (it is older,
    // and holds the same bytes); OVER.BIN's on the next stands.
    SetDeletedEntryModified(image, "HEAD    BIN", DosDate(2020, 1, 1), DosTime(9, 0));

    const auto volume = image.Mount();
    DeletedClaims claims(*volume);
    PlanOptions planning;
    planning.Claims = &claims;
    std::vector<EntryRow> rows;
    ListDirectory(*volume, 2, EntryFilter::All, rows);
    const RecoveryPlan plan = PlanRecovery(*volume, RowNamed(rows, "?LPHA.PNG").Data, planning);
    EXPECT_EQ(plan.Checked.Kind, VerdictKind::Damaged) << VerdictText(plan.Checked);
    EXPECT_FALSE(plan.FromSearch);
    EXPECT_NE(plan.Search, SearchOutcome::NotRun);
    EXPECT_EQ(plan.Runs, (ClusterRuns{{3, 12}}));

    // Out of time, the search says it gave up, and the walk stands.
    planning.SearchBudget = std::chrono::milliseconds(0);
    const RecoveryPlan hurried = PlanRecovery(*volume, RowNamed(rows, "?LPHA.PNG").Data, planning);
    EXPECT_EQ(hurried.Search, SearchOutcome::GaveUp);
    EXPECT_EQ(hurried.Runs, (ClusterRuns{{3, 12}}));
    EXPECT_TRUE(PlanText(hurried, planning).ends_with("; the fragment search gave up after 0 s"))
        << PlanText(hurried, planning);
}

// A file of a type without a check is taken as the walk gives it, unsearched.
TEST(RecoveryPlans, AnUncheckedTypeKeepsTheWalk)
{
    FatImage image(ClusterPerSectorFloppy());
    std::string binary(5000, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7 % 256); // no type's magic, and NUL bytes: not text
    WriteAround(image, "/DATA.BIN", binary, 4 * 512, "/BETA.PNG", PngFile(30, 25, 7));
    image.Delete("/DATA.BIN").Delete("/BETA.PNG");

    const auto volume = image.Mount();
    const EntryData data = rootEntry(*volume, "?ATA.BIN");
    const RecoveryPlan plan = PlanRecovery(*volume, data);
    EXPECT_EQ(plan.Checked.Kind, VerdictKind::Unchecked);
    EXPECT_EQ(plan.Search, SearchOutcome::NotRun);
    EXPECT_EQ(plan.Runs, (ClusterRuns{{2, 10}}));
    EXPECT_EQ(PlanText(plan), "unchecked");
}

// A text file written around another one that was there first: its walk
// takes the other's clusters, and text passes any text. The other file's
// claim stands (text is no check that reads every byte), so the walk is
// damaged where the other began, and the search finds the file's own
// clusters. A file no check can judge steps over the other instead.
TEST(RecoveryPlans, AClaimThatStandsKeepsTheOtherFilesBytesOut)
{
    struct Case {
        const char* what;
        std::string a, l;
        const char* verdict;
    };
    std::string binary(5000, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7 % 256); // no type's magic, and NUL bytes: not text
    std::string diary;
    for (int line = 0; diary.size() < 5000; ++line)
        diary += "Day " + std::to_string(line) + ": rain, then sun.\n";
    const Case cases[] = {
        {"text", diary, std::string(3 * 512, 'l'), "verified (text), clusters 2-5,9-14 found by the fragment search"},
        {"unchecked", binary, std::string(3 * 512, '\x01'),
         "unchecked; the walk stepped over the other deleted files' clusters (cluster 6 begins the deleted file "
         "?OG.BIN's data)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FatImage image(ClusterPerSectorFloppy());
        WriteAround(image, "/ALPHA.BIN", c.a, 4 * 512, "/LOG.BIN", c.l);
        image.Delete("/ALPHA.BIN").Delete("/LOG.BIN");
        SetDeletedEntryModified(image, "LOG     BIN", DosDate(2024, 3, 1), DosTime(10, 0));
        SetDeletedEntryModified(image, "ALPHA   BIN", DosDate(2024, 3, 1), DosTime(11, 0));
        const auto volume = image.Mount();
        DeletedClaims claims(*volume);
        PlanOptions planning;
        planning.Claims = &claims;
        const EntryData alpha = rootEntry(*volume, "?LPHA.BIN");

        planning.Search = false; // the walk alone: damaged where the other began
        const RecoveryPlan walked = PlanRecovery(*volume, alpha, planning);
        EXPECT_EQ(walked.Runs, (ClusterRuns{{2, 10}}));
        EXPECT_EQ(VerdictText(walked.Checked), "damaged at byte 2048 (" +
                                                   std::string(walked.Checked.Type.empty() ? "" : "text: ") +
                                                   "cluster 6 begins the deleted file ?OG.BIN's data)");

        planning.Search = true;
        const RecoveryPlan plan = PlanRecovery(*volume, alpha, planning);
        EXPECT_EQ(PlanText(plan, planning), c.verdict);
        EXPECT_EQ(plan.Runs, (ClusterRuns{{2, 4}, {9, 6}}));
        EXPECT_TRUE(planned(*volume, alpha, plan) == c.a);
        // The other file's own recovery is untouched by the claim.
        EXPECT_TRUE(planned(*volume, rootEntry(*volume, "?OG.BIN"),
                            PlanRecovery(*volume, rootEntry(*volume, "?OG.BIN"), planning)) == c.l);
    }
}

// Hostile sizes. ALPHA.PNG is written around BETA.PNG and both are deleted,
// so that ALPHA's walk is damaged; then its size field is made to claim
// more than its bytes, as a damaged or crafted entry does.
class HostileSize : public ::testing::Test {
protected:
    void SetUp() override
    {
        image.Copy("/KEEP.TXT", "kept"); // in cluster 2: ALPHA's free space is one cluster short of the volume
        WriteAround(image, "/ALPHA.PNG", PngFile(40, 48, 1), 6 * 512, "/BETA.PNG", PngFile(30, 25, 2));
        image.Delete("/ALPHA.PNG").Delete("/BETA.PNG");
        const auto volume = image.Mount();
        for (std::uint32_t c = 2; volume->IsDataCluster(c); ++c)
            freeClusters += volume->IsClusterFree(c) ? 1 : 0;
    }

    // ALPHA's plan, with `size` in its entry.
    RecoveryPlan plan(std::uint32_t size, const PlanOptions& planning)
    {
        SetDeletedEntrySize(image, "ALPHA   PNG", size);
        const auto volume = image.Mount();
        return PlanRecovery(*volume, rootEntry(*volume, "?LPHA.PNG"), planning);
    }

    FatImage image{ClusterPerSectorFloppy()};
    std::uint32_t freeClusters = 0; // from ALPHA's first cluster (3) on: all there are
};

// A size of exactly the free clusters: the walk takes them all, and every
// sequence the search tries runs out of free clusters before it is whole,
// so no candidate is ever checked. The search still keeps its deadline and
// its work bound.
TEST_F(HostileSize, TheSearchKeepsItsBoundsWhenEveryWalkFails)
{
    PlanOptions hurried;
    hurried.SearchBudget = std::chrono::milliseconds(0);
    const RecoveryPlan late = plan(freeClusters * 512, hurried);
    EXPECT_EQ(late.Checked.Kind, VerdictKind::Damaged) << VerdictText(late.Checked);
    EXPECT_EQ(late.Search, SearchOutcome::GaveUp) << PlanText(late, hurried);
    EXPECT_EQ(late.Runs, (ClusterRuns{{3, freeClusters}}));

    // Some thousand walks over the volume are more than 100,000 clusters.
    PlanOptions bounded;
    bounded.SearchBudget = kPatientSearch;
    bounded.SearchWork = 100'000;
    EXPECT_EQ(plan(freeClusters * 512, bounded).Search, SearchOutcome::GaveUp);
}

// One cluster more than are free from its first on: no sequence of free
// clusters can hold it, which the walk already knows. No search is made.
TEST_F(HostileSize, ASizeLargerThanTheFreeSpaceIsJudgedWithoutASearch)
{
    PlanOptions planning;
    planning.SearchBudget = kPatientSearch;
    const RecoveryPlan judged = plan((freeClusters + 1) * 512, planning);
    EXPECT_EQ(judged.Search, SearchOutcome::LargerThanFreeSpace);
    EXPECT_TRUE(judged.PartiallyDestroyed);
    EXPECT_EQ(judged.Runs, (ClusterRuns{{3, freeClusters}}));
    EXPECT_EQ(judged.Refusal, "");
    EXPECT_TRUE(
        PlanText(judged, planning)
            .ends_with("; no fragment search: its size is larger than the free space from its first cluster on"))
        << PlanText(judged, planning);
}

// More clusters than the data area has: refused before anything is read,
// the FAT and the data included (every sector past the boot sector fails).
TEST_F(HostileSize, ASizeLargerThanTheVolumeIsRefusedUnread)
{
    SetDeletedEntrySize(image, "ALPHA   PNG", 3'000'000'000u);
    const auto volume = image.Mount();
    const EntryData data = rootEntry(*volume, "?LPHA.PNG");
    std::set<std::uint64_t> pastBoot;
    for (std::uint64_t sector = 1; sector < volume->TotalSectors(); ++sector)
        pastBoot.insert(sector);
    FAT failing('D', FailingSectorsOpener(image.Table('D'), pastBoot));
    const RecoveryPlan refused = PlanRecovery(failing, data);
    EXPECT_EQ(refused.Refusal, "its size is larger than the volume (3000000000 bytes; its clusters hold " +
                                   std::to_string(std::uint64_t{volume->ClusterCount()} * 512) + ")");
    EXPECT_TRUE(refused.Runs.empty());
    EXPECT_EQ(PlanText(refused), refused.Refusal);
    EXPECT_EQ(SizeRefusal(*volume, std::uint64_t{volume->ClusterCount()} * 512), "");
}
