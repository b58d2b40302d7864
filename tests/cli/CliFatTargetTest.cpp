// Recovering onto the drives users have: a FAT stick through fusefat and an
// exFAT stick through exfat-fuse, real FUSE mounts (skipped, saying why,
// where the machine gives none). Those file systems can neither link nor
// rename without replacing, and cannot hold '?' in a name: every deleted
// short name without a long one comes back as "_EMO.TXT" there, and
// nothing that exists is replaced.
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

enum class Stick { Fat, Exfat };

std::string stickName(const ::testing::TestParamInfo<Stick>& info)
{
    return info.param == Stick::Fat ? "FatThroughFusefat" : "ExfatThroughExfatFuse";
}

std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class CliOnAStick : public ::testing::TestWithParam<Stick> {
protected:
    void SetUp() override
    {
        if (GetParam() == Stick::Fat) {
            KESTRINE_SKIP_UNLESS_EMPTY(FuseFatUnavailable());
            stickImage_ = std::make_unique<FatImage>(FatImageOptions{16, 16384, 512, 4, "STICK"});
            mount_ =
                std::make_unique<Mounted>(Mounted::Kind::FuseFat, stickImage_->Path().string(), dir_.Path() / "stick");
        } else {
            KESTRINE_SKIP_UNLESS_EMPTY(ExfatFuseUnavailable());
            MakeExfatImage(dir_.Path() / "stick.img", 16384);
            loop_ = std::make_unique<LoopDevice>(dir_.Path() / "stick.img");
            mount_ = std::make_unique<Mounted>(Mounted::Kind::ExfatFuse, loop_->Path(), dir_.Path() / "stick");
        }
        // The source: two deleted files that both list as ?EMO.TXT, a long
        // name, and one more in a live folder.
        source_.Copy("/MEMO.TXT", memo_).Copy("/DEMO.TXT", demo_).Copy("/Travel diary.txt", diary_);
        source_.MakeDir("/Letters").Copy("/Letters/To Grandma.txt", letter_);
        source_.Delete("/MEMO.TXT").Delete("/DEMO.TXT").Delete("/Travel diary.txt").Delete("/Letters/To Grandma.txt");
    }
    void TearDown() override
    {
        mount_.reset();
        loop_.reset();
    }
    fs::path stick() const { return dir_.Path() / "stick"; }

    TempDir dir_;
    std::unique_ptr<FatImage> stickImage_;
    std::unique_ptr<LoopDevice> loop_;
    std::unique_ptr<Mounted> mount_;
    FatImage source_{{16, 16384, 512, 4, "SOURCE"}};
    // The diary is long enough to be copied in runs (kernel copies across
    // file systems fall back to reads and writes into the FUSE file).
    const std::string memo_ = PatternContent(700, 1), demo_ = PatternContent(9000, 2),
                      diary_ = PatternContent(600 * 1024, 3), letter_ = PatternContent(40, 4);
};

TEST_P(CliOnAStick, RecoverTakesANameTheStickCanHoldAndReplacesNothing)
{
    // Without --output: the offered name, in the current folder, the stick.
    std::vector<std::string> expected = filesIn(stick()); // fusefat lists the volume label as a file
    const fs::path before = fs::current_path();
    fs::current_path(stick());
    const CliRun memo = RunCliCapture({"recover", "--cluster", "2", source_.Path().string(), "?EMO.TXT"});
    const CliRun diary = RunCliCapture({"recover", source_.Path().string(), "/Travel diary.txt"});
    const CliRun again = RunCliCapture({"recover", "--cluster", "2", source_.Path().string(), "?EMO.TXT"});
    fs::current_path(before);

    EXPECT_EQ(memo.code, 0) << memo.err;
    EXPECT_EQ(memo.out, "_EMO.TXT\n");
    EXPECT_EQ(diary.code, 0) << diary.err;
    EXPECT_EQ(diary.out, "Travel diary.txt\n");
    EXPECT_TRUE(ReadWholeFile(stick() / "_EMO.TXT") == memo_);
    EXPECT_TRUE(ReadWholeFile(stick() / "Travel diary.txt") == diary_);
    // The name is taken now: refused, and the file is left as it was.
    EXPECT_EQ(again.code, 5);
    EXPECT_EQ(again.err, "kestrine-cli: _EMO.TXT: already exists; use --force to replace it\n");
    EXPECT_TRUE(ReadWholeFile(stick() / "_EMO.TXT") == memo_);
    expected.insert(expected.end(), {"Travel diary.txt", "_EMO.TXT"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(stick()), expected); // no temporary file left
}

TEST_P(CliOnAStick, RecoverAllNumbersTheNamesTheStickMakesAlike)
{
    const fs::path out = stick() / "rescued";
    const CliRun r = RunCliCapture({"recover", "--all", "--recursive", "-o", out.string(), source_.Path().string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(WithoutVerdicts(r.out), "_EMO.TXT  700 bytes  recovered\n"
                                      "_EMO (2).TXT  9000 bytes  recovered\n"
                                      "Travel diary.txt  614400 bytes  recovered\n"
                                      "Letters/To Grandma.txt  40 bytes  recovered\n"
                                      "4 recovered, 0 partially destroyed, 0 failed\n");
    EXPECT_TRUE(ReadWholeFile(out / "_EMO.TXT") == memo_);
    EXPECT_TRUE(ReadWholeFile(out / "_EMO (2).TXT") == demo_);
    EXPECT_TRUE(ReadWholeFile(out / "Travel diary.txt") == diary_);
    EXPECT_TRUE(ReadWholeFile(out / "Letters" / "To Grandma.txt") == letter_);

    // Once more into the same folder: every name is taken, nothing replaced.
    const CliRun again = RunCliCapture({"recover", "--all", "-o", out.string(), source_.Path().string()});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(ReadWholeFile(out / "_EMO.TXT") == memo_);
    EXPECT_TRUE(ReadWholeFile(out / "_EMO (3).TXT") == memo_);
    EXPECT_TRUE(ReadWholeFile(out / "_EMO (4).TXT") == demo_);
    EXPECT_TRUE(ReadWholeFile(out / "Travel diary (2).txt") == diary_);
    // Letters, its file and six more: no temporary file left.
    EXPECT_EQ(filesIn(out).size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(Sticks, CliOnAStick, ::testing::Values(Stick::Fat, Stick::Exfat), stickName);
