// kestrine-cli --lost: the folders found in the data area that no folder
// leads to, on real volumes quick-formatted by mkfs.fat or whose folder's
// entry slot a new file took, their files recovered with their names.
#include "cli/ExitCodes.h"
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "tests/support/HighWord.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// Every file below `folder` by its path relative to it, a lost folder's
// cluster number written '#' (where mtools put it is not the test's
// business), with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[std::regex_replace(fs::relative(entry.path(), folder).string(), std::regex("DIR[0-9]+"), "DIR#")] =
                ReadWholeFile(entry);
    return files;
}

struct LostCase {
    const char* what;
    FatImageOptions options;
    bool quickFormat; // else /OLD is deleted and a new file takes its entry's slot
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.what; }

class CliLostFolders : public ::testing::TestWithParam<LostCase> {};

} // namespace

TEST_P(CliLostFolders, RecoverAllBringsTheLostFoldersFilesBackWithTheirNames)
{
    const LostCase& c = GetParam();
    FatImage image(c.options);
    const std::string photo = PlasmaJpeg(image.Folder(), 4);
    const std::string notes = "Agenda: the card.\n";
    std::map<std::string, std::string> expected;
    if (c.quickFormat) {
        image.MakeDir("/DCIM").MakeDir("/DCIM/100CANON").Copy("/DCIM/100CANON/IMG_0001.JPG", photo);
        image.MakeDir("/Docs").Copy("/Docs/Meeting notes.txt", notes).QuickFormat();
        expected = {{"$LOST/DIR#/100CANON/IMG_0001.JPG", photo}, {"$LOST/DIR#/Meeting notes.txt", notes}};
    } else {
        // /KEPT is deleted but its entry stays: it is listed where it was,
        // not again among the lost ones. The new file is empty, so that it
        // takes the slot and no cluster (mtools would take OLD's first).
        image.MakeDir("/OLD").Copy("/OLD/Beach.jpg", photo);
        image.MakeDir("/KEPT").Copy("/KEPT/Meeting notes.txt", notes);
        image.DeleteTree("/OLD").DeleteTree("/KEPT").Copy("/NEW.TXT", "");
        expected = {{"$LOST/DIR#/Beach.jpg", photo}, {"_EPT/Meeting notes.txt", notes}};
    }

    // Without --lost nothing changes: a formatted card shows an empty root.
    TempDir out;
    const CliRun plain = RunCliCapture({"recover", "--all", "--recursive", "--into-deleted", "-o",
                                        (out.Path() / "plain").string(), image.Path().string()});
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(RunCliCapture({"ls", image.Path().string()}).out.find("$LOST"), std::string::npos);

    const fs::path folder = out.Path() / "rescued";
    const CliRun r = RunCliCapture(
        {"recover", "--all", "--recursive", "--into-deleted", "--lost", "-o", folder.string(), image.Path().string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("  " + std::to_string(photo.size()) + " bytes  recovered  verified (JPEG)\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(filesBelow(folder) == expected) << r.out;

    // cat takes the same path through $LOST.
    const std::size_t verdict = r.out.find(" bytes  recovered  verified (JPEG)");
    ASSERT_NE(verdict, std::string::npos);
    const std::size_t line = r.out.rfind('\n', verdict) == std::string::npos ? 0 : r.out.rfind('\n', verdict) + 1;
    const std::string photoPath = "/" + r.out.substr(line, r.out.find("  ", line) - line);
    ASSERT_EQ(photoPath.rfind("/$LOST/DIR", 0), 0u) << photoPath;
    const CliRun cat = RunCliCapture({"cat", "--lost", image.Path().string(), photoPath});
    EXPECT_EQ(cat.code, 0) << cat.err;
    EXPECT_TRUE(cat.out == photo) << photoPath;

    // ls names the lost folder by its first cluster, as a deleted folder that opens.
    const CliRun listed = RunCliCapture({"ls", "--lost", image.Path().string(), "/$LOST"});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_TRUE(std::regex_search(listed.out, std::regex("\nDIR[0-9]+ +[0-9]+ +[0-9.]+ [0-9:]+  Recoverable\n")))
        << listed.out;
}

INSTANTIATE_TEST_SUITE_P(Volumes, CliLostFolders,
                         ::testing::Values(LostCase{"QuickFormattedFat12", ClusterPerSectorFloppy(), true},
                                           LostCase{"QuickFormattedFat16", FatImageOptions{16, 16384, 512, 4}, true},
                                           LostCase{"QuickFormattedFat32", FatImageOptions{32, 40000, 512, 1}, true},
                                           LostCase{"EntrySlotReused", ClusterPerSectorFloppy(), false}),
                         [](const ::testing::TestParamInfo<LostCase>& param) { return std::string(param.param.what); });

// FAT32's root is a chain of clusters like any folder's, and a quick format
// rewrites only its first: the entries in its later clusters, which no "."
// entry begins, still name their files.
TEST(CliHeadlessFolders, AFormattedFat32RootsLaterClustersGiveTheirFilesBackNamed)
{
    FatImage image(FatImageOptions{32, 40000, 512, 1});
    // The label takes the root's first slot, so its first cluster holds
    // the label and F01 to F15; F16 to F40 lie in the clusters after.
    std::map<std::string, std::string> expected;
    for (int i = 1; i <= 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.TXT", i);
        const std::string content = "the notes of file " + std::to_string(i) + "\n";
        image.Copy(std::string("/") + name, content);
        if (i > 15)
            expected[std::string("$LOST/DIR#/") + name] = content;
    }
    image.QuickFormat();

    TempDir out;
    const fs::path folder = out.Path() / "rescued";
    const CliRun r = RunCliCapture(
        {"recover", "--all", "--recursive", "--into-deleted", "--lost", "-o", folder.string(), image.Path().string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(filesBelow(folder) == expected) << r.out;
}
