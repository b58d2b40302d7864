// Opening an image by what it holds: an E01 through libewf whatever its
// name, the pieces of a split image as one, anything else as it is; each
// read back as the raw image it was made from.
#include "platform/sources/ImageFile.h"
#include "tests/support/FatImage.h"
#include "tests/support/ImageForms.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// Everything the backing holds, read in pieces of an odd size so that the
// reads fall across chunk and piece edges.
std::vector<std::uint8_t> readAll(Backing& backing)
{
    std::vector<std::uint8_t> all, piece(65537);
    for (;;) {
        const std::int64_t n = backing.ReadAt(all.size(), piece);
        if (n <= 0) {
            EXPECT_EQ(n, 0) << "a read failed at " << all.size();
            return all;
        }
        all.insert(all.end(), piece.begin(), piece.begin() + n);
    }
}

} // namespace

TEST(ImageFile, EachFormIsKnownByContentAndReadsAsTheRawImage)
{
    FatImage raw({16, 16384, 512, 4});
    raw.Copy("/KEEP.TXT", PatternContent(5000, 1)).Copy("/GONE.TXT", PatternContent(9000, 2)).Delete("/GONE.TXT");
    const std::vector<std::uint8_t> bytes = raw.Bytes();
    const fs::path dir = raw.Folder();

    const fs::path multi = MakeE01(raw.Path(), dir / "multi", 1 << 20); // 17 segments
    const fs::path single = MakeE01(raw.Path(), dir / "single", 0, "deflate:fast");
    fs::copy_file(single, dir / "evidence.img");
    fs::copy_file(raw.Path(), dir / "raw.E01");
    const fs::path split = MakeSplitRaw(raw.Path(), dir / "card", 1000000); // pieces end inside sectors

    const struct {
        fs::path path;
        ImageForm form;
    } cases[] = {
        {multi, ImageForm::Ewf},
        {dir / "evidence.img", ImageForm::Ewf}, // an E01 renamed
        {dir / "raw.E01", ImageForm::Plain},    // a raw image with an E01's name
        {split, ImageForm::SplitRaw},
        {raw.Path(), ImageForm::Plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        OpenedImage image = OpenImage(c.path.string());
        ASSERT_NE(image.backing, nullptr) << image.error;
        EXPECT_EQ(image.form, c.form);
        EXPECT_EQ(image.size, c.form == ImageForm::Plain ? 0 : bytes.size());
        EXPECT_TRUE(readAll(*image.backing) == bytes);
    }

    // Every file of the set is the evidence.
    EXPECT_EQ(ImageFiles(multi.string()).size(), 17u);
    EXPECT_EQ(ImageFiles(multi.string()).back(), (dir / "multi.E17").string());
    EXPECT_EQ(ImageFiles(split.string()).size(), 17u);
    EXPECT_EQ(ImageFiles(raw.Path().string()), std::vector<std::string>{raw.Path().string()});
}

TEST(ImageFile, WhatCannotBeReadIsRefusedWithTheReason)
{
    FatImage raw({16, 16384, 512, 4});
    const fs::path dir = raw.Folder();
    const fs::path single = MakeE01(raw.Path(), dir / "single");
    for (const char* bytes : {"100", "3000"})
        RunTool({"sh", "-c", "head -c \"$2\" \"$0\" > \"$1\"", single.string(),
                 (dir / ("cut" + std::string(bytes) + ".E01")).string(), bytes});
    const fs::path multi = MakeE01(raw.Path(), dir / "multi", 1 << 20);
    fs::remove(dir / "multi.E05");
    const fs::path split = MakeSplitRaw(raw.Path(), dir / "card", 4 << 20);
    fs::remove(dir / "card.002");
    fs::create_directory(dir / "card.002");

    const struct {
        fs::path path;
        std::string error; // its start
    } cases[] = {
        {dir / "cut100.E01", "libewf: libewf_handle_open: unable to open handle"},
        {dir / "cut3000.E01", "libewf: the segment files are corrupted or incomplete"},
        {multi, "libewf: the segment files are corrupted or incomplete (truncated, or a segment is missing)"},
        {split, "its piece " + (dir / "card.002").string() + ": Is a directory"},
        {dir, "Is a directory"},
        {dir / "missing.img", "No such file or directory"},
    };
    for (const auto& c : cases) {
        const OpenedImage image = OpenImage(c.path.string());
        EXPECT_EQ(image.backing, nullptr) << c.path;
        EXPECT_EQ(image.error.substr(0, c.error.size()), c.error) << image.error;
    }
}
