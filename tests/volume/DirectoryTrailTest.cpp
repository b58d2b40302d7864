// The way down and back up real FAT and exFAT images, as a browser walks
// it: the path text at every step, the directory each move names to list
// (a deleted folder staying deleted on the way back up), the parent row FAT
// lists and the one the trail makes on exFAT, and the root that stays the
// root.
#include "volume/DirectoryTrail.h"
#include "tests/support/ExfatImage.h"
#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"
#include "tests/support/Rows.h"

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// The rows of the directory the trail stands in, as a browser shows them.
std::vector<EntryRow> listCurrent(FAT& volume, const DirectoryTrail& trail)
{
    std::vector<EntryRow> rows;
    EXPECT_TRUE(ListDirectory(volume, trail.Current(), EntryFilter::All, rows)) << trail.Path();
    trail.AddParentRow(volume, rows);
    return rows;
}

void expectSame(const DirectoryAt& actual, const DirectoryAt& expected)
{
    EXPECT_EQ(actual.Cluster, expected.Cluster);
    EXPECT_EQ(actual.Deleted, expected.Deleted);
    EXPECT_EQ(actual.NoFatChain, expected.NoFatChain);
    EXPECT_EQ(actual.Length, expected.Length);
}

} // namespace

TEST(DirectoryTrail, GoesDownAndBackUpByTheDotDotEntriesOfEachFatVariant)
{
    for (const FatImageOptions& variant : kFatVariants) {
        SCOPED_TRACE(::testing::PrintToString(variant));
        FatImage image(variant);
        image.Copy("/README.TXT", "read me").MakeDir("/PHOTOS").Copy("/PHOTOS/INDEX.TXT", "index");
        image.MakeDir("/PHOTOS/2023").Copy("/PHOTOS/2023/BEACH.TXT", "sunny");
        auto volume = image.Mount();
        DirectoryTrail trail;
        EXPECT_TRUE(trail.AtRoot());

        const std::vector<EntryRow> root = listCurrent(*volume, trail);
        EXPECT_NE(root.front().Caption, kParentCaption); // no parent row is made on FAT
        const EntryRow& photosRow = RowNamed(root, "PHOTOS");
        expectSame(trail.Enter(photosRow), {photosRow.Data.FirstCluster, false, false, 0});
        EXPECT_EQ(trail.Path(), "\\PHOTOS\\");

        const std::vector<EntryRow> photos = listCurrent(*volume, trail);
        ASSERT_EQ(photos.size(), 3u); // " ..", 2023, INDEX.TXT: the ".." entry itself
        EXPECT_TRUE(trail.IsParentRow(*volume, photos[0], 0));
        trail.Enter(photos[1]);
        EXPECT_EQ(trail.Path(), "\\PHOTOS\\2023\\");
        EXPECT_FALSE(trail.AtRoot());

        // Up by each ".." entry: the clusters they name.
        const std::vector<EntryRow> year = listCurrent(*volume, trail);
        ASSERT_TRUE(trail.IsParentRow(*volume, year[0], 0));
        expectSame(trail.Up(*volume, year[0].Data.FirstCluster), {photosRow.Data.FirstCluster, false, false, 0});
        EXPECT_EQ(trail.Path(), "\\PHOTOS\\");
        expectSame(trail.Up(*volume, photos[0].Data.FirstCluster), DirectoryAt{});
        EXPECT_EQ(trail.Path(), "\\");
        EXPECT_TRUE(trail.AtRoot());

        // A damaged root's ".." entry leads nowhere: up from the root is the root.
        expectSame(trail.Up(*volume, photosRow.Data.FirstCluster), DirectoryAt{});
        EXPECT_EQ(trail.Path(), "\\");

        // Opening a drive anew starts at its root.
        trail.Enter(photosRow);
        trail.Restart();
        EXPECT_EQ(trail.Path(), "\\");
        expectSame(trail.Current(), DirectoryAt{});
    }
}

// FAT's ".." entry names the parent's cluster but cannot say that the
// parent was a deleted folder: the trail does.
TEST(DirectoryTrail, EntersOnlyADeletedFolderThatOpensAndListsItsParentAsDeletedOnTheWayUp)
{
    FatImage image(ClusterPerSectorFloppy());
    // NEW.TXT takes the lowest free cluster, GONE's first; it goes into
    // KEEP, and OLD is made before, as in the root either would take GONE's
    // slot too.
    image.MakeDir("/KEEP").MakeDir("/OLD").Copy("/OLD/LIST.TXT", "list");
    image.MakeDir("/OLD/Inner").Copy("/OLD/Inner/NOTE.TXT", "note"); // its long name gives back its first letter
    image.MakeDir("/GONE").Copy("/GONE/A.TXT", "a").DeleteTree("/GONE");
    image.Copy("/KEEP/NEW.TXT", "new").DeleteTree("/OLD");
    auto volume = image.Mount();
    DirectoryTrail trail;
    const std::vector<EntryRow> root = listCurrent(*volume, trail);

    EXPECT_EQ(trail.EnterDeleted(*volume, RowNamed(root, "?ONE")), DeletedDirectoryState::Lost);
    EXPECT_EQ(trail.Path(), "\\");
    expectSame(trail.Current(), DirectoryAt{});

    const EntryRow& oldRow = RowNamed(root, "?LD");
    ASSERT_EQ(trail.EnterDeleted(*volume, oldRow), DeletedDirectoryState::Opens);
    EXPECT_EQ(trail.Path(), "\\?LD\\");
    expectSame(trail.Current(), {oldRow.Data.FirstCluster, true, false, 0});
    const std::vector<EntryRow> old = listCurrent(*volume, trail);
    ASSERT_EQ(trail.EnterDeleted(*volume, RowNamed(old, "INNER")), DeletedDirectoryState::Opens);
    EXPECT_EQ(trail.Path(), "\\?LD\\INNER\\");

    const std::vector<EntryRow> inner = listCurrent(*volume, trail);
    ASSERT_TRUE(trail.IsParentRow(*volume, inner[0], 0));
    EXPECT_EQ(inner[0].Data.FirstCluster, oldRow.Data.FirstCluster);
    expectSame(trail.Up(*volume, inner[0].Data.FirstCluster), {oldRow.Data.FirstCluster, true, false, 0});
    EXPECT_EQ(trail.Path(), "\\?LD\\");
    expectSame(trail.Up(*volume, old[0].Data.FirstCluster), DirectoryAt{}); // the root, live
    EXPECT_EQ(trail.Path(), "\\");
}

// exFAT keeps no ".." entries: the trail makes the parent row, and the way
// up gives back each folder as it was entered, run and length included.
TEST(DirectoryTrail, MakesExfatsParentRowAndGoesUpToTheFolderAsEntered)
{
    KESTRINE_SKIP_UNLESS_EMPTY(ExfatFillUnavailable());
    TempDir dir;
    const fs::path image = dir.Path() / "card.img";
    MakeExfatImage(image, {8192, 512, 4096, "CARD"});
    FillExfat(image, 512, [](const fs::path& top) {
        fs::create_directories(top / "Café" / "Inner");
        WriteFile(top / "Café" / " ..", "a file whose name is the parent row's caption");
        WriteFile(top / "Café" / "Inner" / "note.txt", "note");
        fs::create_directories(top / "Old");
        WriteFile(top / "Old" / "old.txt", "old");
        WriteFile(top / "keep.txt", "kept"); // after Old, so that the root keeps Old's deleted set
    });
    FillExfat(image, 512, [](const fs::path& top) { fs::remove_all(top / "Old"); });
    const auto volume = MountImageFile(image);
    ASSERT_TRUE(volume->Valid()) << volume->FailureReason();
    DirectoryTrail trail;

    const std::vector<EntryRow> root = listCurrent(*volume, trail);
    EXPECT_NE(root.front().Caption, kParentCaption); // none at the root
    const EntryRow& cafeRow = RowNamed(root, "Café");
    const DirectoryAt cafe = trail.Enter(cafeRow);
    expectSame(cafe, DirectoryOf(cafeRow));
    EXPECT_EQ(trail.Path(), "\\Café\\");

    // The parent row names the root's own cluster; a file named " .."
    // (after Inner: directories first) is no parent row.
    const std::vector<EntryRow> inCafe = listCurrent(*volume, trail);
    ASSERT_EQ(inCafe.size(), 3u);
    EXPECT_EQ(inCafe[0].Caption, kParentCaption);
    EXPECT_EQ(inCafe[0].Kind, kDirectory);
    EXPECT_EQ(inCafe[0].Data.FirstCluster, volume->RootCluster());
    EXPECT_EQ(inCafe[0].ClusterText, std::to_string(volume->RootCluster()));
    EXPECT_TRUE(trail.IsParentRow(*volume, inCafe[0], 0));
    ASSERT_EQ(inCafe[2].Kind, kFile);
    EXPECT_EQ(inCafe[2].Caption, kParentCaption);
    EXPECT_FALSE(trail.IsParentRow(*volume, inCafe[2], 2));

    trail.Enter(RowNamed(inCafe, "Inner"));
    EXPECT_EQ(trail.Path(), "\\Café\\Inner\\");
    const std::vector<EntryRow> inner = listCurrent(*volume, trail);
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[0].Data.FirstCluster, cafe.Cluster);
    EXPECT_EQ(inner[0].Data.NoFatChain, cafe.NoFatChain);
    EXPECT_EQ(inner[0].Data.Size, cafe.Length);

    // Whatever cluster the parent row names, the parent is the folder entered.
    expectSame(trail.Up(*volume, inner[0].Data.FirstCluster), cafe);
    EXPECT_EQ(trail.Path(), "\\Café\\");
    expectSame(trail.Up(*volume, inCafe[0].Data.FirstCluster), DirectoryAt{});
    EXPECT_EQ(trail.Path(), "\\");

    // A deleted folder: entered as deleted, and up again to the live root.
    ASSERT_EQ(trail.EnterDeleted(*volume, RowNamed(root, "Old")), DeletedDirectoryState::Opens);
    EXPECT_TRUE(trail.Current().Deleted);
    EXPECT_EQ(trail.Path(), "\\Old\\");
    const std::vector<EntryRow> old = listCurrent(*volume, trail);
    EXPECT_TRUE(trail.IsParentRow(*volume, old.at(0), 0));
    expectSame(trail.Up(*volume, old.at(0).Data.FirstCluster), DirectoryAt{});
    EXPECT_TRUE(trail.AtRoot());
}
