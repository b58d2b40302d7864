// Deleted FAT32 entries whose first cluster lost its high word, as Windows
// leaves them: real volumes of more than 65,536 clusters made by mkfs.fat,
// files written and deleted by mtools, the high word then cleared.
#include "volume/ClearedHighWord.h"
#include "tests/support/DirEntries.h"
#include "tests/support/FatImage.h"
#include "tests/support/HighWord.h"
#include "tests/support/Rows.h"
#include "volume/Recovery.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// 40 MB of 512-byte clusters: about 80,000 clusters. The root takes
// cluster 2 and a 32 MiB file the 65,536 after it, so what is written next
// begins above cluster 65,536, where its high word is 1.
const FatImageOptions kLargeFat32{32, 40000, 512, 1};
constexpr std::size_t kFillerBytes = 65536u * 512u;

struct Layout {
    const char* what;
    bool fillerDeleted;   // the filler's clusters, which hold the photo's low word, are free too
    bool photoTakenAgain; // a new file took the photo's clusters after it was deleted
    bool photoIsJpeg;     // else bytes of no type under the same name
    bool inferred;
    const char* condition;
};

void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.what; }

class ClearedHighWord : public ::testing::TestWithParam<Layout> {};

// The free clusters of an image, as mtools counts them.
std::size_t freeClusters(const FatImage& image)
{
    const std::string info = RunTool({"minfo", "-i", image.Path().string(), "::"});
    const std::size_t at = info.find("free clusters=");
    if (at == std::string::npos)
        throw std::runtime_error("minfo: no free cluster count");
    return std::stoul(info.substr(at + 14));
}

} // namespace

TEST_P(ClearedHighWord, TheFirstClusterIsInferredWhereItCanBe)
{
    const Layout& layout = GetParam();
    FatImage image(kLargeFat32);
    const std::string photo = layout.photoIsJpeg ? PlasmaJpeg(image.Folder(), 1) : PatternContent(2700, 3);
    // KEEP.TXT after the photo keeps the photo's one slot between live
    // ones, so that the new file's entry (three slots) does not reuse it.
    image.Copy("/FILLER.BIN", std::string(kFillerBytes, '\0')).Copy("/PHOTO.JPG", photo).Copy("/KEEP.TXT", "kept");
    image.Delete("/PHOTO.JPG");
    if (layout.fillerDeleted)
        image.Delete("/FILLER.BIN");
    const std::uint32_t written = ClearHighWord(image.Path(), "PHOTO   JPG");
    ASSERT_GT(written, 0xFFFFu);
    // mtools writes after the clusters it took last, so only a file that
    // fills the volume comes round to the photo's.
    if (layout.photoTakenAgain)
        image.Copy("/A new picture.bin", PatternContent(freeClusters(image) * 512, 2));

    const auto volume = image.Mount();
    ASSERT_GT(volume->ClusterCount(), 65536u);
    std::vector<EntryRow> rows;
    ListDirectory(*volume, 0, EntryFilter::All, rows);
    const EntryRow& row = RowNamed(rows, "?HOTO.JPG");
    const std::uint32_t shown = layout.inferred ? written : written & 0xFFFF;
    EXPECT_EQ(row.Data.FirstCluster, shown);
    EXPECT_EQ(row.ClusterText, std::to_string(shown));
    EXPECT_EQ(row.Data.FirstClusterInferred, layout.inferred);
    EXPECT_EQ(row.Condition, layout.condition);
    if (row.Condition == kRecoverable) {
        const std::optional<CollectedFile> file = CollectDeletedFile(*volume, row.Data);
        ASSERT_TRUE(file);
        EXPECT_EQ(std::string(file->Data.begin(), file->Data.begin() + file->Size), photo);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ClearedHighWord,
    ::testing::Values(
        // The low word's cluster is in use: the one free candidate is the photo's.
        Layout{"LowWordInUse", false, false, true, true, kRecoverable},
        // Both candidates free: the photo's first bytes are the JPEG that ".JPG" suggests.
        Layout{"BothFreeTheTypeDecides", true, false, true, true, kRecoverable},
        // Free above, but nothing there says it is the photo: the entry's own value stays, in use.
        Layout{"FreeAboveWithoutEvidence", false, false, false, false, kLost},
        // No candidate free (the volume was filled): the entry's own value stays, and the photo is Lost.
        Layout{"EveryCandidateInUse", false, true, true, false, kLost}),
    [](const ::testing::TestParamInfo<Layout>& param) { return std::string(param.param.what); });

// Two deleted files of one folder whose candidates meet: FIRST at cluster
// 3, the filler after it, SECOND at 65,539 (3 + 65,536), all deleted.
struct Neighbours {
    const char* what;
    const char* first; // its 11 name bytes; the name is the same with a dot
    const char* second;
    bool firstIsText;          // else pattern bytes under a .JPG name, which no candidate can verify
    bool clearSecondsHighWord; // else SECOND keeps it, as a system that only marks the entry leaves it
};

void PrintTo(const Neighbours& layout, std::ostream* os) { *os << layout.what; }

class ClearedHighWordNeighbours : public ::testing::TestWithParam<Neighbours> {};

std::string dosName(const std::string& name11)
{
    const auto trimmed = [](std::string part) { return part.erase(part.find_last_not_of(' ') + 1); };
    return "/" + trimmed(name11.substr(0, 8)) + "." + trimmed(name11.substr(8));
}

TEST_P(ClearedHighWordNeighbours, EachKeepsTheClusterWhereItBegan)
{
    const Neighbours& layout = GetParam();
    FatImage image(kLargeFat32);
    // Both texts the same length, so that either one's check passes over the other's bytes.
    const std::string first = layout.firstIsText ? std::string(3000, 'f') + "\n" : PatternContent(3001, 4);
    const std::string second = layout.firstIsText ? std::string(3000, 's') + "\n" : PlasmaJpeg(image.Folder(), 2);
    const std::size_t firstClusters = (first.size() + 511) / 512;
    image.Copy(dosName(layout.first), first)
        .Copy("/FILLER.BIN", std::string(kFillerBytes - firstClusters * 512, '\0'))
        .Copy(dosName(layout.second), second)
        .Copy("/KEEP.TXT", "kept");
    image.Delete(dosName(layout.first)).Delete(dosName(layout.second)).Delete("/FILLER.BIN");
    if (layout.clearSecondsHighWord) {
        ASSERT_EQ(ClearHighWord(image.Path(), layout.second), 65539u);
    }
    // A camera writes one file after another, from the card's start on.
    SetDeletedEntryModified(image, layout.first, DosDate(2024, 6, 1), DosTime(10, 0));
    SetDeletedEntryModified(image, layout.second, DosDate(2024, 6, 1), DosTime(10, 5));

    const auto volume = image.Mount();
    std::vector<EntryRow> rows;
    ListDirectory(*volume, 0, EntryFilter::All, rows);
    const std::string firstRow = "?" + dosName(layout.first).substr(2),
                      secondRow = "?" + dosName(layout.second).substr(2);
    const struct {
        const EntryRow& row;
        std::uint32_t cluster;
        bool inferred;
        const std::string& content;
    } expected[] = {{RowNamed(rows, firstRow), 3, false, first},
                    {RowNamed(rows, secondRow), 65539, layout.clearSecondsHighWord, second}};
    for (const auto& [row, cluster, inferred, content] : expected) {
        SCOPED_TRACE(row.Caption);
        EXPECT_EQ(row.Data.FirstCluster, cluster);
        EXPECT_EQ(row.ClusterText, std::to_string(cluster));
        EXPECT_EQ(row.Data.FirstClusterInferred, inferred);
        EXPECT_EQ(row.Condition, kRecoverable);
        const std::optional<CollectedFile> file = CollectDeletedFile(*volume, row.Data);
        ASSERT_TRUE(file);
        EXPECT_EQ(std::string(file->Data.begin(), file->Data.begin() + file->Size), content);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ClearedHighWordNeighbours,
                         ::testing::Values(
                             // Both lost their high word (FIRST's was 0 all along): either text
                             // verifies at either candidate, and the older file keeps the lower.
                             Neighbours{"OneLowWordTwoFiles", "FIRST   TXT", "SECOND  TXT", true, true},
                             // SECOND kept its high word, so a JPEG at 65,539 is known to be its
                             // own: FIRST.JPG, whose bytes are no JPEG, is not given it.
                             Neighbours{"AnotherEntryBeganThere", "FIRST   JPG", "SECOND  JPG", false, false}),
                         [](const ::testing::TestParamInfo<Neighbours>& param) {
                             return std::string(param.param.what);
                         });

TEST(ClearedHighWordDirectory, ADeletedFolderOpensAtItsInferredCluster)
{
    FatImage image(kLargeFat32);
    image.Copy("/FILLER.BIN", std::string(kFillerBytes, '\0')).MakeDir("/ALBUM").Copy("/ALBUM/SUMMER.TXT", "sun");
    image.DeleteTree("/ALBUM");
    const std::uint32_t written = ClearHighWord(image.Path(), "ALBUM      ");
    ASSERT_GT(written, 0xFFFFu);

    const auto volume = image.Mount();
    std::vector<EntryRow> rows;
    ListDirectory(*volume, 0, EntryFilter::All, rows);
    const EntryRow& album = RowNamed(rows, "?LBUM");
    EXPECT_EQ(album.Data.FirstCluster, written);
    EXPECT_TRUE(album.Data.FirstClusterInferred);
    EXPECT_EQ(album.Condition, kRecoverable);
    ASSERT_TRUE(ListDirectory(*volume, DirectoryAt{album.Data.FirstCluster, true}, EntryFilter::All, rows));
    EXPECT_EQ(RowNamed(rows, "?UMMER.TXT").Kind, kDeletedFile);
}

TEST(ClearedHighWordScope, OnlyDeletedFat32EntriesOfLargeVolumesAreCandidates)
{
    FatImage large(kLargeFat32);
    large.Copy("/A.TXT", "a");
    const auto fat32 = large.Mount();
    FatImage small(ClusterPerSectorFloppy());
    small.Copy("/A.TXT", "a");
    const auto fat12 = small.Mount();
    DirEntryInfo info{};
    info.FirstCluster = 3;
    info.Size = 1;
    info.Flags = kEntryDeleted;
    EXPECT_TRUE(MayHaveLostHighWord(*fat32, info));
    EXPECT_FALSE(MayHaveLostHighWord(*fat12, info));
    DirEntryInfo live = info, empty = info, high = info;
    live.Flags = 0;
    empty.Size = 0;
    high.FirstCluster = 0x10003;
    for (const DirEntryInfo& other : {live, empty, high})
        EXPECT_FALSE(MayHaveLostHighWord(*fat32, other));
}
