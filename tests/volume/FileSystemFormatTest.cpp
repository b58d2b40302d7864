// The family that decides how a volume's directories are walked, its
// deleted files found and its names read is chosen once, when the volume
// mounts: held against real images made by mkfs.fat and mkfs.exfat, whose
// directories show what the family's answers promise the front ends.
#include "tests/support/ExfatImage.h"
#include "tests/support/FatImage.h"
#include "tests/support/ImageBytes.h"
#include "tests/support/Mounts.h"
#include "tests/support/Rows.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// Whether the listing of the directory `name` in the root, which holds the
// file `inner`, has the parent row that its own ".." entry gives.
bool ListsItsOwnParentRow(FAT& volume, const std::string& name, const std::string& inner)
{
    std::vector<EntryRow> rows;
    ListDirectory(volume, 0, EntryFilter::All, rows);
    const EntryRow& directory = RowNamed(rows, name);
    std::vector<EntryRow> inside;
    ListDirectory(volume, DirectoryOf(directory), EntryFilter::All, inside);
    EXPECT_TRUE(std::any_of(inside.begin(), inside.end(), [&](const EntryRow& r) { return r.Caption == inner; }));
    return std::any_of(inside.begin(), inside.end(), [](const EntryRow& r) { return r.Caption == kParentCaption; });
}

} // namespace

TEST(FileSystemFormat, TheMountChoosesTheFamilyWhoseDirectoriesItDescribes)
{
    const Expected<CodePage, std::string> cp850 = CodePageNumbered(850);
    ASSERT_TRUE(cp850) << cp850.error();
    for (const FatImageOptions& options : kFatVariants) {
        SCOPED_TRACE(::testing::PrintToString(options));
        FatImage image(options);
        image.MakeDir("/DIR").Copy("/DIR/INNER.TXT", "inner");
        const auto volume = image.Mount();
        ASSERT_TRUE(volume->Valid()) << volume->FailureReason();
        EXPECT_EQ(&volume->Format(), &FatFamilyFormat());
        EXPECT_TRUE(volume->Format().HasDotEntries());
        EXPECT_EQ(ListsItsOwnParentRow(*volume, "DIR", "INNER.TXT"), volume->Format().HasDotEntries());
        // 8.3 names are read in the code page set.
        volume->SetShortNameCodePage(*cp850);
        EXPECT_EQ(volume->ShortNameCodePage().Number, 850u);
    }

    KESTRINE_SKIP_UNLESS_EMPTY(ExfatFillUnavailable());
    TempDir dir;
    const std::filesystem::path image = dir.Path() / "card.img";
    MakeExfatImage(image);
    FillExfat(image, 512, [](const std::filesystem::path& root) {
        std::filesystem::create_directory(root / "dir");
        WriteFile(root / "dir" / "inner.txt", "inner");
    });
    const auto volume = MountImageFile(image);
    ASSERT_TRUE(volume->Valid()) << volume->FailureReason();
    EXPECT_EQ(&volume->Format(), &ExfatFamilyFormat());
    EXPECT_FALSE(volume->Format().HasDotEntries());
    EXPECT_EQ(ListsItsOwnParentRow(*volume, "dir", "inner.txt"), volume->Format().HasDotEntries());
    // One name, UTF-16, carried as UTF-8 whatever code page is set.
    volume->SetShortNameCodePage(*cp850);
    EXPECT_EQ(volume->ShortNameCodePage().Number, kUtf8Names);
}

// A volume whose mount failed keeps the FAT family: whatever asks it,
// the FAT walk's first read fails (ScannerTest).
TEST(FileSystemFormat, AFailedMountChoosesNoOtherFamily)
{
    FAT broken('C', MemoryOpener(ImageBytes(std::vector<std::uint8_t>(512, 0)).Share()));
    ASSERT_FALSE(broken.Valid());
    EXPECT_EQ(&broken.Format(), &FatFamilyFormat());
}
