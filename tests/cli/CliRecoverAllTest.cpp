// kestrine-cli recover --all: every recoverable file of a directory tree,
// nothing existing replaced, and the exit code that sums it up.
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "volume/RecoveredFileWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// Makes a deleted entry claim more bytes than the volume has after it: the
// one edit no tool makes, so the recovery runs out of clusters.
void claimSize(const fs::path& image, const std::string& deletedName11, std::uint32_t size)
{
    std::string bytes = ReadWholeFile(image);
    const std::size_t at = bytes.find("\xE5" + deletedName11.substr(1));
    ASSERT_NE(at, std::string::npos);
    for (int i = 0; i < 4; ++i)
        bytes[at + 28 + i] = static_cast<char>(size >> (8 * i));
    std::ofstream(image, std::ios::binary) << bytes;
}

} // namespace

TEST(CliRecoverAll, ATreeOfDeletedFilesIntoAFolder)
{
    FatImage image({12, 1440, 512, 1});
    const std::string memo = PatternContent(700, 1), demo = PatternContent(1500, 2), letter = PatternContent(40, 3);
    const std::string photo = PatternContent(5000, 4);
    image.Copy("/MEMO.TXT", memo).Copy("/DEMO.TXT", demo).Copy("/KEEP.TXT", "live");
    image.MakeDir("/Letters").Copy("/Letters/To Grandma.txt", letter).Copy("/Letters/Photo.jpg", photo);
    image.Copy("/TAIL.BIN", "the last file");
    image.Delete("/MEMO.TXT").Delete("/DEMO.TXT").Delete("/Letters/To Grandma.txt").Delete("/TAIL.BIN");
    // As many bytes as the floppy's clusters hold: more than it has after
    // the file (a size beyond the whole volume is refused instead).
    claimSize(image.Path(), "TAIL    BIN", 2847 * 512);

    TempDir out;
    const fs::path folder = out.Path() / "rescued";
    fs::create_directories(folder / "Letters");
    std::ofstream(folder / "Letters" / "To Grandma.txt") << "already here";

    const CliRun r = RunCliCapture({"recover", "--all", "--recursive", "-o", folder.string(), image.Path().string()});
    EXPECT_EQ(r.code, 6) << r.err; // one file came back partially destroyed
    // Rows in listing order; MEMO and DEMO both list as ?EMO.TXT, in their on-disk order.
    EXPECT_EQ(WithoutVerdicts(r.out), "?AIL.BIN  1457664 bytes  partially destroyed\n"
                                      "?EMO.TXT  700 bytes  recovered\n"
                                      "?EMO (2).TXT  1500 bytes  recovered\n"
                                      "Letters/To Grandma (2).txt  40 bytes  recovered\n"
                                      "3 recovered, 1 partially destroyed, 0 failed\n");
    EXPECT_TRUE(ReadWholeFile(folder / "?EMO.TXT") == memo);
    EXPECT_TRUE(ReadWholeFile(folder / "?EMO (2).TXT") == demo);
    EXPECT_EQ(ReadWholeFile(folder / "Letters" / "To Grandma.txt"), "already here"); // never replaced
    EXPECT_TRUE(ReadWholeFile(folder / "Letters" / "To Grandma (2).txt") == letter);
    EXPECT_EQ(fs::file_size(folder / "?AIL.BIN"), 1457664u);
    EXPECT_FALSE(fs::exists(folder / "KEEP.TXT"));
    EXPECT_FALSE(fs::exists(folder / "Letters" / "Photo.jpg")); // live files stay where they are
}

TEST(CliRecoverAll, OnlyTheNamedDirectoryWithoutRecursive)
{
    FatImage image({16, 16384, 512, 4});
    image.MakeDir("/A").MakeDir("/A/B").Copy("/A/One.txt", "one").Copy("/A/B/Two.txt", "two");
    image.Delete("/A/One.txt").Delete("/A/B/Two.txt");
    TempDir out;
    const fs::path folder = out.Path() / "new/folder";
    const CliRun r = RunCliCapture({"recover", "--all", "-o", folder.string(), image.Path().string(), "/a"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(WithoutVerdicts(r.out), "One.txt  3 bytes  recovered\n1 recovered, 0 partially destroyed, 0 failed\n");
    EXPECT_EQ(ReadWholeFile(folder / "One.txt"), "one");
    EXPECT_FALSE(fs::exists(folder / "B"));
}

TEST(CliRecoverAll, ArgumentsThatDoNotGoTogether)
{
    EXPECT_EQ(RunCliCapture({"recover", "x.img"}).code, 1);                      // PATH needed without --all
    EXPECT_EQ(RunCliCapture({"recover", "--recursive", "x.img", "/A"}).code, 1); // --recursive needs --all
    EXPECT_EQ(RunCliCapture({"recover", "--all", "--force", "x.img"}).code, 1);
}

TEST(CliRecoverAll, BesideTheExaminedImageIsFine)
{
    // An image is a file: writing beside it, on the same file system, does
    // not touch its contents. (A folder on an examined device is refused:
    // tests/cli/CliGuardTest.cpp.)
    FatImage image({12, 1440, 512, 1});
    image.Copy("/GONE.TXT", "gone").Delete("/GONE.TXT");
    const std::vector<std::uint8_t> before = image.Bytes();
    const fs::path folder = image.Folder() / "rescued";
    const CliRun r = RunCliCapture({"recover", "--all", "-o", folder.string(), image.Path().string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(folder / "?ONE.TXT"), "gone");
    EXPECT_TRUE(image.Bytes() == before);
}
