// kestrine-cli --lost: files with no entry at all, carved from the free
// clusters of real quick-formatted volumes by their types' signatures and
// structures, one of them written in two pieces.
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "tests/support/Fragmented.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// Every file below `folder` by its path relative to it, a carved file's
// cluster number written '#', with its bytes; a name carved twice (the
// same bytes found from two starts) counted by its bytes.
std::multimap<std::string, std::string> filesBelow(const fs::path& folder)
{
    std::multimap<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.emplace(
                std::regex_replace(fs::relative(entry.path(), folder).string(), std::regex("f[0-9]{9}"), "f#"),
                ReadWholeFile(entry));
    return files;
}

class CliCarving : public ::testing::TestWithParam<FatImageOptions> {};

} // namespace

TEST_P(CliCarving, AFormattedRootsPicturesComeBackCarvedWholeAndNothingElseIsCalledVerified)
{
    FatImage image(GetParam());
    const std::uint32_t cluster = GetParam().sectorSize * GetParam().sectorsPerCluster;
    const std::string photo = JpegFile(160, 120, 1);
    const std::string picture = PngFile(48, 40, 2);
    // Each ends by its own structure: a ZIP's end record, the last %%EOF
    // of a PDF saved twice, an MP4's box tree.
    const fs::path samples = KESTRINE_CONTENT_SAMPLES;
    const std::map<std::string, std::string> ended{{"$LOST/f#.zip", ReadWholeFile(samples / "archive.zip")},
                                                   {"$LOST/f#.pdf", ReadWholeFile(samples / "updated.pdf")},
                                                   {"$LOST/f#.mp4", ReadWholeFile(samples / "movie.mp4")}};
    // The photo in two pieces, the picture between them.
    WriteAround(image, "/IMG_0001.JPG", photo, 3 * cluster, "/PIC.PNG", picture);
    // Text has no signature; random bytes behind a JPEG's, and a photo's
    // first half, are no whole file.
    std::string fake = "\xFF\xD8\xFF\xE0";
    fake += PatternContent(6000, 3);
    const std::string other = JpegFile(120, 90, 4);
    image.Copy("/NOTES.TXT", "Agenda: the card.\n").Copy("/FAKE.JPG", fake);
    for (const auto& [name, bytes] : ended)
        image.Copy("/" + name.substr(name.size() - 3), bytes);
    image.Copy("/HALF.JPG", other.substr(0, other.size() / 2)).QuickFormat();

    TempDir out;
    const fs::path folder = out.Path() / "rescued";
    const CliRun r = RunCliCapture(
        {"recover", "--all", "--recursive", "--into-deleted", "--lost", "-o", folder.string(), image.Path().string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // FAT32's mtools writes the rewritten photo after the picture whole, its
    // first piece left before it: carved from there too, the same bytes.
    const std::multimap<std::string, std::string> found = filesBelow(folder);
    EXPECT_EQ(found.count("$LOST/f#.png"), 1u) << r.out;
    EXPECT_GE(found.count("$LOST/f#.jpg"), 1u) << r.out;
    for (const auto& [name, bytes] : ended)
        EXPECT_EQ(found.count(name), 1u) << name << "\n" << r.out;
    for (const auto& [name, bytes] : found) {
        const auto sample = ended.find(name);
        EXPECT_TRUE(name == "$LOST/f#.jpg"   ? bytes == photo
                    : name == "$LOST/f#.png" ? bytes == picture
                                             : sample != ended.end() && bytes == sample->second)
            << name;
    }
    EXPECT_NE(r.out.find("  " + std::to_string(photo.size()) + " bytes  recovered  verified (JPEG)"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  " + std::to_string(picture.size()) + " bytes  recovered  verified (PNG)"),
              std::string::npos)
        << r.out;

    // ls names them by their first cluster and type, as deleted files of $LOST.
    const CliRun listed = RunCliCapture({"ls", "--lost", image.Path().string(), "/$LOST"});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_TRUE(std::regex_search(listed.out, std::regex("\nF[0-9]{9}\\.JPG +f[0-9]{9}\\.jpg +[0-9]+KB ")))
        << listed.out;
    EXPECT_TRUE(std::regex_search(listed.out, std::regex("\nF[0-9]{9}\\.PNG +f[0-9]{9}\\.png +[0-9]+KB ")))
        << listed.out;
}

INSTANTIATE_TEST_SUITE_P(Volumes, CliCarving,
                         ::testing::Values(ClusterPerSectorFloppy(), FatImageOptions{16, 16384, 512, 4},
                                           FatImageOptions{32, 40000, 512, 1}));
