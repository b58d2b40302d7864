// kestrine-cli recover: files back byte for byte, the refusals and the
// exit codes.
#include "tests/cli/CliRun.h"
#include "tests/cli/DemoFixture.h"
#include "tests/support/DirEntries.h"
#include "tests/support/FatImage.h"
#include "tests/support/ImageBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// The final newline matters: WithoutVerdicts ends each line it keeps with one, so this can be
// compared with the whole of stderr.
constexpr const char* kSuccess =
    "kestrine-cli: File successfully recovered. Please note that any recovered file can be damaged.\n";

// The demo script writes these lines into "Travel diary.txt", fragmented
// around KEEP.TXT.
std::string travelDiary()
{
    std::string expected;
    char line[64];
    for (int i = 0; i < 192; ++i) {
        // The five-digit number gives every line the same length, well within the 64-byte buffer.
        // The text must match the demo script's character for character, since the recovered file
        // is compared with it whole.
        std::snprintf(line, sizeof line, "Diary line %05d of a fragmented file.......\n", i);
        expected += line;
    }
    return expected;
}

} // namespace

class CliRecover : public DemoVolumeTest {
protected:
    // Made anew for each test, while demo_ is static and shared by the suite. What a test writes
    // therefore belongs here and never in the demo image.
    TempDir out_;
};

TEST_F(CliRecover, AFragmentedFileComesBackWhole)
{
    const std::string target = (out_.Path() / "diary.txt").string();
    // The name is typed in another case than the stored "Travel diary.txt", so this also covers
    // lookup that ignores case.
    const CliRun r = RunCliCapture({"recover", "--output", target, demo_, "/travel DIARY.txt"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, target + "\n");
    // The verdict line is cut out first, which leaves the success message as the one thing recover
    // may say here.
    EXPECT_EQ(WithoutVerdicts(r.err), kSuccess);
    EXPECT_EQ(ReadWholeFile(target), travelDiary());
}

TEST_F(CliRecover, WithoutOutputTheOfferedNameInTheCurrentFolder)
{
    // The CLI runs inside the test process, so its current folder is the test's own and has to be
    // changed and put back by hand.
    const fs::path before = fs::current_path();
    fs::current_path(out_.Path());
    // A backslash serves as the path separator, and the short name finds the file. The output
    // still takes the long name, Quarterly report.txt.
    const CliRun r = RunCliCapture({"recover", demo_, "\\QUARTE~1.TXT"});
    // Restored before the first assertion, because a failing ASSERT_EQ returns at once and would
    // leave later tests in the wrong folder.
    fs::current_path(before);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Quarterly report.txt\n");
    EXPECT_EQ(ReadWholeFile(out_.Path() / "Quarterly report.txt"),
              "Quarterly report\nRevenue was up; the cat was happy.\n");
}

TEST_F(CliRecover, RefusalsAndTheirExitCodes)
{
    const std::string existing = (out_.Path() / "there.txt").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // CLI looks at the file.
    std::ofstream(existing) << "keep me";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    // Code 4 is for a path that leads to no recoverable file, 1 for a path that names no file at
    // all, and 5 for an output that cannot be written. The case with --output demo_ carries
    // --force as well, which shows that --force does not lift the ban on overwriting the examined
    // image.
    const Case cases[] = {
        {{demo_, "/Draft.txt"}, 4, "/Draft.txt: This object cannot be undeleted."},      // Lost
        {{demo_, "/Old stuff"}, 4, "/Old stuff: This object cannot be undeleted."},      // a deleted directory
        {{demo_, "/README.TXT"}, 4, "/README.TXT: no deleted file \"README.TXT\" in /"}, // live files are no candidates
        {{demo_, "/NOPE/X.TXT"}, 4, "/NOPE/X.TXT: no directory \"NOPE\" in /"},
        {{demo_, "/DOCS/"}, 1, "/DOCS/: name the deleted file, e.g. /DOCS/Readme.txt"},
        {{"--output", existing, demo_, "/DOCS/?ETTER.TXT"},
         5,
         existing + ": already exists; use --force to replace it"},
        {{"--output", demo_, "--force", demo_, "/DOCS/?ETTER.TXT"},
         5,
         demo_ + ": The recovered file cannot be written over the drive being examined. (" + demo_ +
             " is the examined image " + demo_ + ")"},
        {{"--output", (out_.Path() / "no/folder.txt").string(), demo_, "/DOCS/?ETTER.TXT"},
         5,
         (out_.Path() / "no/folder.txt").string() + ": Writing failed: No such file or directory"},
    };
    // Taken before the loop and compared after it, to show that no refused run altered the image
    // the other tests of the suite still need.
    const std::string demoBefore = ReadWholeFile(demo_);
    for (const Case& c : cases) {
        std::vector<std::string> args{"recover"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = RunCliCapture(args);
        // EXPECT rather than ASSERT lets the remaining cases run after a failure; the message
        // tells which case it was.
        EXPECT_EQ(r.code, c.code) << c.message;
        EXPECT_EQ(r.err, "kestrine-cli: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(ReadWholeFile(existing), "keep me");
    EXPECT_EQ(ReadWholeFile(demo_), demoBefore);

    // The same file and target as in the refused case above, so --force alone makes the
    // difference.
    const CliRun forced = RunCliCapture({"recover", "--force", "--output", existing, demo_, "/DOCS/?ETTER.TXT"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(ReadWholeFile(existing), "Dear reader,\n");
}

TEST_F(CliRecover, SeveralFilesOfOneNameArePickedByCluster)
{
    FatImage image({12, 1440, 512, 1});
    // Deletion overwrites the first byte of a FAT short name, so MEMO.TXT and DEMO.TXT both end up
    // as ?EMO.TXT. Each is four bytes long and fills one cluster: memo gets 2, the first data
    // cluster, and demo gets 3.
    image.Copy("/MEMO.TXT", "memo").Copy("/DEMO.TXT", "demo").Delete("/MEMO.TXT").Delete("/DEMO.TXT");
    const std::string source = image.Path().string();
    const CliRun ambiguous = RunCliCapture({"recover", source, "?emo.txt"});
    EXPECT_EQ(ambiguous.code, 4);
    EXPECT_EQ(ambiguous.err, "kestrine-cli: ?emo.txt: 2 deleted files have that name; pick one with --cluster:\n"
                             "  ?EMO.TXT at cluster 2\n"
                             "  ?EMO.TXT at cluster 3\n");

    const std::string target = (out_.Path() / "second.txt").string();
    const CliRun picked = RunCliCapture({"recover", "--cluster", "3", "-o", target, source, "?emo.txt"});
    EXPECT_EQ(picked.code, 0) << picked.err;
    EXPECT_EQ(ReadWholeFile(target), "demo");
    // No candidate starts at cluster 9, so the answer is 4. The target exists by now and --force
    // is absent, yet the code is not 5: the failed choice of file is what gets reported.
    EXPECT_EQ(RunCliCapture({"recover", "--cluster", "9", "-o", target, source, "?emo.txt"}).code, 4);
}

TEST_F(CliRecover, PartiallyDestroyedIsExitSix)
{
    // A deleted file in the last data cluster of a floppy that claims two:
    // the second has nowhere to come from.
    ImageBytes image(FloppyParams(), 2880);
    // The data area starts at sector 33, which leaves 2880 - 33 = 2847 clusters of one sector,
    // numbered 2 to 2848. A file of 1024 bytes starting at 2848 needs one cluster more than the
    // disk has.
    const Slot entry = MakeShortSlot({"LAST    BIN", 0x20, 2848, 1024, 0, 0, true});
    // The root directory starts at sector 19, after the boot sector and two FATs of nine sectors;
    // this is its first slot.
    image.PutBytes(19 * 512, std::string(entry.begin(), entry.end()));
    image.SetFat(FloppyParams(), 12, 0, 0xFF0);
    image.SetFat(FloppyParams(), 12, 1, 0xFFF);
    // Cluster 2848 is 2846 clusters into the data area, so its sector is 33 + 2846 = 2879, the
    // last of the image.
    image.PutBytes((33 + 2846) * 512, std::string(512, 'L'));
    const fs::path source = out_.Path() / "floppy.img";
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.Bytes().data()), static_cast<std::streamsize>(image.Bytes().size()));

    const std::string target = (out_.Path() / "last.bin").string();
    const CliRun r = RunCliCapture({"recover", "-o", target, source.string(), "?AST.BIN"});
    EXPECT_EQ(r.code, 6);
    // One outcome: partially destroyed, not a success as well.
    EXPECT_EQ(WithoutVerdicts(r.err), "kestrine-cli: ?AST.BIN: File is probably partially destroyed.\n");
    // The file keeps its claimed 1024 bytes: the 512 that could be read, then zeros for the
    // cluster that does not exist.
    EXPECT_EQ(ReadWholeFile(target), std::string(512, 'L') + std::string(512, '\0'));
}

TEST_F(CliRecover, OutputToAFolderOrToStandardOutput)
{
    const std::string diary = travelDiary();

    // An existing folder takes the file under its offered name, as cp does.
    const fs::path folder = out_.Path() / "rescued";
    fs::create_directory(folder);
    const CliRun intoFolder = RunCliCapture({"recover", "-o", folder.string(), demo_, "/Travel diary.txt"});
    ASSERT_EQ(intoFolder.code, 0) << intoFolder.err;
    EXPECT_EQ(intoFolder.out, (folder / "Travel diary.txt").string() + "\n");
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing both long texts.
    EXPECT_TRUE(ReadWholeFile(folder / "Travel diary.txt") == diary);

    // "-" is standard output: the bytes alone there, the words on stderr.
    const CliRun toStdout = RunCliCapture({"recover", "-o", "-", demo_, "/Travel diary.txt"});
    ASSERT_EQ(toStdout.code, 0) << toStdout.err;
    // Any message mixed into standard output would break this equality, since the stream must hold
    // the file's bytes and nothing else.
    EXPECT_TRUE(toStdout.out == diary);
    EXPECT_EQ(WithoutVerdicts(toStdout.err), kSuccess);
    EXPECT_EQ(RunCliCapture({"recover", "--all", "-o", "-", demo_}).code, 1); // one file only
}
