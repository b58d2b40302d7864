// Deleted directories on real images: trees deleted with mdeltree open and
// list their entries, their files recover, the entries inside a folder whose
// own entry alone was marked are deleted ones, and the walk over free
// clusters takes a directory's own clusters and nothing after them.
#include "volume/DeletedDirectory.h"
#include "tests/support/FatImage.h"
#include "tests/support/HighWord.h"
#include "tests/support/Rows.h"
#include "volume/EntryRow.h"
#include "volume/Recovery.h"

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

std::vector<std::string> captions(const std::vector<EntryRow>& rows)
{
    std::vector<std::string> out;
    for (const EntryRow& r : rows)
        out.push_back(r.Caption);
    return out;
}

// The rows of the deleted directory listed as `caption` in the root.
std::vector<EntryRow> listDeleted(FAT& volume, const std::string& caption)
{
    std::vector<EntryRow> root, rows;
    ListDirectory(volume, 0, EntryFilter::All, root);
    const EntryRow& folder = RowNamed(root, caption);
    EXPECT_EQ(folder.Kind, kDeletedDirectory);
    EXPECT_TRUE(ListDirectory(volume, DirectoryAt{folder.Data.FirstCluster, true}, EntryFilter::All, rows));
    return rows;
}

} // namespace

TEST(DeletedDirectory, ATreeDeletedWithMdeltreeOpensAtEveryLevelAndItsFilesRecover)
{
    for (const FatImageOptions& variant : kFatVariants) {
        SCOPED_TRACE(::testing::PrintToString(variant));
        FatImage image(variant);
        const std::string letter = PatternContent(700, 1), deep = PatternContent(9000, 2);
        image.MakeDir("/Old stuff").Copy("/Old stuff/Letter one.txt", letter);
        image.MakeDir("/Old stuff/Inner").Copy("/Old stuff/Inner/Deep note.txt", deep);
        image.Copy("/KEEP.TXT", "live").DeleteTree("/Old stuff");
        auto volume = image.Mount();

        const std::vector<EntryRow> outer = listDeleted(*volume, "OLDSTU~1");
        EXPECT_EQ(captions(outer), (std::vector<std::string>{" ..", "INNER", "LETTER~1.TXT"}));
        EXPECT_EQ(RowNamed(outer, " ..").Data.FirstCluster, 0u); // its parent is the root
        const EntryRow& inner = RowNamed(outer, "INNER");
        ASSERT_EQ(inner.Kind, kDeletedDirectory);
        EXPECT_EQ(inner.LongName, u"Inner");
        EXPECT_EQ(DeletedDirectoryStateOf(*volume, inner.Data.FirstCluster), DeletedDirectoryState::Opens);

        std::vector<EntryRow> rows;
        ASSERT_TRUE(ListDirectory(*volume, DirectoryAt{inner.Data.FirstCluster, true}, EntryFilter::All, rows));
        EXPECT_EQ(captions(rows), (std::vector<std::string>{" ..", "DEEPNO~1.TXT"}));
        const EntryRow& file = RowNamed(rows, "DEEPNO~1.TXT");
        EXPECT_EQ(file.Kind, kDeletedFile);
        EXPECT_EQ(file.Condition, kRecoverable);
        const std::optional<CollectedFile> collected = CollectDeletedFile(*volume, file.Data);
        ASSERT_TRUE(collected);
        EXPECT_TRUE(std::string(collected->Data.begin(), collected->Data.begin() + collected->Size) == deep);
        const std::optional<CollectedFile> first = CollectDeletedFile(*volume, RowNamed(outer, "LETTER~1.TXT").Data);
        ASSERT_TRUE(first);
        EXPECT_TRUE(std::string(first->Data.begin(), first->Data.begin() + first->Size) == letter);
    }
}

// One sector per cluster, so 16 entries fill a directory's cluster: "." and
// ".." and 14 files leave it without the slot that ends a directory, and
// the walk must judge the free cluster after it.
TEST(DeletedDirectory, TheWalkTakesTheDirectorysOwnClustersAndStopsAtAnythingElse)
{
    struct Case {
        const char* what;
        int files;
        bool withData;      // the files have content, which follows the directory's cluster
        bool nextDirectory; // a deleted directory is made right after
        std::size_t rows;   // " .." and the files
    };
    const Case cases[] = {
        {"its one full cluster, then file data", 14, true, false, 15},
        {"its one full cluster, then another deleted directory", 14, false, true, 15},
        {"two clusters of its own, one after the other", 20, false, false, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FatImage image(ClusterPerSectorFloppy());
        image.MakeDir("/FULL");
        for (int i = 1; i <= c.files; ++i) {
            const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
            image.Copy("/FULL/F" + number + ".TXT", c.withData ? PatternContent(600, i) : "");
        }
        if (c.nextDirectory)
            image.MakeDir("/NEXT").Copy("/NEXT/OTHER.TXT", "other");
        image.DeleteTree("/FULL");
        if (c.nextDirectory)
            image.DeleteTree("/NEXT");
        auto volume = image.Mount();

        const std::vector<EntryRow> rows = listDeleted(*volume, "?ULL");
        EXPECT_EQ(rows.size(), c.rows);
        for (const EntryRow& row : rows) {
            if (row.Caption == kParentCaption)
                continue;
            // One of ?01.TXT ... ?20.TXT: nothing read from elsewhere.
            EXPECT_TRUE(row.Kind == kDeletedFile && row.Caption.size() == 7 && row.Caption.front() == '?' &&
                        row.Caption.compare(3, 4, ".TXT") == 0)
                << row.Caption;
        }
    }
}

TEST(DeletedDirectory, OneWhoseFirstClusterWasTakenOrWrittenOverDoesNotOpen)
{
    struct Case {
        const char* what;
        bool deleteTheNewFile;
        DeletedDirectoryState state;
        const char* condition;
    };
    const Case cases[] = {
        {"a new file took its first cluster", false, DeletedDirectoryState::Lost, kLost},
        {"a file written there and deleted again", true, DeletedDirectoryState::Overwritten, kRecoverable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FatImage image(ClusterPerSectorFloppy());
        // The new file goes into KEEP: in the root it would take the
        // deleted folder's slot too.
        image.MakeDir("/KEEP").MakeDir("/GONE").Copy("/GONE/A.TXT", "a").DeleteTree("/GONE");
        image.Copy("/KEEP/NEW.BIN", PatternContent(200, 7)); // takes the lowest free cluster: the folder's
        if (c.deleteTheNewFile)
            image.Delete("/KEEP/NEW.BIN");
        auto volume = image.Mount();

        std::vector<EntryRow> root, rows{EntryRow{}};
        ListDirectory(*volume, 0, EntryFilter::All, root);
        const EntryRow& folder = RowNamed(root, "?ONE");
        EXPECT_EQ(folder.Condition, c.condition);
        EXPECT_EQ(DeletedDirectoryStateOf(*volume, folder.Data.FirstCluster), c.state);
        EXPECT_FALSE(ListDirectory(*volume, DirectoryAt{folder.Data.FirstCluster, true}, EntryFilter::All, rows));
        EXPECT_TRUE(rows.empty());
    }
}

TEST(DeletedDirectory, EntriesInsideThatStillLookLiveAreDeletedAndJudgedAsSuch)
{
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "MULT2.DAT's first cluster taken" : "all clusters free");
        FolderDeletedAlone tree;
        if (taken)
            tree.image.Copy("/KEEP/NEW.TXT", "new"); // the lowest free cluster: MULT2.DAT's first
        const auto volume = tree.image.Mount();
        const std::vector<EntryRow> rows = listDeleted(*volume, "?IR1");
        EXPECT_EQ(captions(rows), (std::vector<std::string>{kParentCaption, "DIR2", "MULT2.DAT"}));

        // ".." names the parent: no data of its own, no condition.
        EXPECT_EQ(rows[0].Kind, kDirectory);
        EXPECT_EQ(rows[0].Condition, "");
        EXPECT_EQ(rows[1].Kind, kDeletedDirectory);
        EXPECT_EQ(rows[1].Condition, kRecoverable);
        const EntryRow& mult2 = rows[2];
        EXPECT_EQ(mult2.Kind, kDeletedFile);
        EXPECT_EQ(mult2.Condition, taken ? kLost : kRecoverable);
        if (!taken) {
            const std::optional<CollectedFile> file = CollectDeletedFile(*volume, mult2.Data);
            ASSERT_TRUE(file);
            EXPECT_TRUE(std::string(file->Data.begin(), file->Data.begin() + file->Size) == tree.mult2);
        }

        // One level further down, entered as deleted.
        std::vector<EntryRow> inner;
        ASSERT_TRUE(ListDirectory(*volume, DirectoryOf(rows[1]), EntryFilter::DeletedOnly, inner));
        const EntryRow& frag3 = RowNamed(inner, "FRAG3.DAT");
        EXPECT_EQ(frag3.Kind, kDeletedFile);
        EXPECT_EQ(frag3.Condition, kRecoverable);
    }
}
