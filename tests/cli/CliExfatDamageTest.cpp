// kestrine-cli on exFAT where no driver leaves it: a damaged entry set, a
// run with a cluster in use again and a 5 GiB file, laid out with
// ExfatBytes on a card filled through exfat-fuse; and the refusals of what
// is neither FAT nor exFAT.
#include "tests/cli/CliRun.h"
#include "tests/cli/ExfatCard.h"
#include "tests/support/ExfatBytes.h"
#include "tests/support/ExfatImage.h"
#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"
#include "tests/support/Sleuth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>

namespace fs = std::filesystem;

namespace fs = std::filesystem;
using namespace kestrine::test;

TEST_F(CliExfat, ADamagedEntrySetSaysWhatFailedInTheLongStateColumn)
{
    TempDir dir;
    const fs::path damaged = copy(dir.Path());
    {
        ExfatBytes raw(damaged);
        raw.BreakSetChecksum("/keep.txt");
        raw.BreakNameHash("/Docs/report.txt");
    }
    const CliRun tsv = RunCliCapture({"ls", "--tsv", "--recursive", damaged.string()});
    ASSERT_EQ(tsv.code, 0) << tsv.err;
    EXPECT_EQ(TsvCell(tsv.out, "/", "keep.txt", "long_state"), "checksum-failed") << tsv.out;
    EXPECT_EQ(TsvCell(tsv.out, "/Docs", "report.txt", "long_state"), "name-hash-failed") << tsv.out;
    EXPECT_EQ(TsvCell(tsv.out, "/", "gone.bin", "long_state"), "");
    const CliRun csv = RunCliCapture({"ls", "--format", "csv", damaged.string()});
    EXPECT_NE(csv.out.find(",checksum-failed,"), std::string::npos) << csv.out;
    // The table adds no column for it.
    EXPECT_EQ(RunCliCapture({"ls", damaged.string()}).out, RunCliCapture({"ls", source()}).out);
}

TEST_F(CliExfat, ADeletedRunWithAClusterInUseAgainIsPartlyOverwrittenAndStillRecovered)
{
    TempDir dir;
    const fs::path taken = copy(dir.Path());
    {
        ExfatBytes raw(taken);
        const std::vector<std::uint32_t> run = raw.Clusters("/gone.bin");
        ASSERT_GT(run.size(), 3u);
        raw.SetAllocated(run[3], true); // another file's now, its bytes not yet changed
    }
    const CliRun listed = RunCliCapture({"ls", "--tsv", taken.string()});
    EXPECT_EQ(TsvCell(listed.out, "/", "gone.bin", "condition"), "Partly overwritten") << listed.out;
    const fs::path out = dir.Path() / "gone.bin";
    const CliRun r = RunCliCapture({"recover", "-o", out.string(), taken.string(), "/gone.bin"});
    EXPECT_EQ(r.code, 6) << r.err;
    EXPECT_NE(r.err.find("File is probably partially destroyed."), std::string::npos) << r.err;
    EXPECT_TRUE(ReadWholeFile(out) == GoneContent());
    for (const std::vector<std::string>& args : {std::vector<std::string>{"cat", taken.string(), "/gone.bin"},
                                                 {"recover", "-o", "-", taken.string(), "/gone.bin"}}) {
        const CliRun streamed = RunCliCapture(args);
        EXPECT_EQ(streamed.code, 6) << args[0] << ": " << streamed.err;
        EXPECT_NE(streamed.err.find("File is probably partially destroyed."), std::string::npos) << streamed.err;
        EXPECT_TRUE(streamed.out == GoneContent()) << args[0];
    }
    const CliRun all = RunCliCapture({"recover", "--all", "-o", (dir.Path() / "all").string(), taken.string()});
    EXPECT_EQ(all.code, 6) << all.out << all.err;
    EXPECT_NE(all.out.find("1 partially destroyed"), std::string::npos) << all.out;
}

TEST_F(CliExfat, WhatIsNeitherFatNorExfatIsRefusedAsBefore)
{
    TempDir dir;
    const fs::path ext2 = dir.Path() / "ext2.img";
    MakeExt2Image(ext2);
    const fs::path badBoot = copy(dir.Path());
    {
        std::fstream f(badBoot, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(120); // a byte of the boot code: only the boot checksum sees it
        f.put('\x5A');
    }
    const std::pair<fs::path, std::string> cases[] = {
        {ext2, ": not a FAT12/16/32 volume: "},
        {badBoot, ": not an exFAT volume: boot checksum "},
    };
    for (const auto& [path, reason] : cases)
        for (const char* command : {"info", "ls"}) {
            const CliRun r = RunCliCapture({command, path.string()});
            EXPECT_EQ(r.code, 2) << command << " " << path;
            EXPECT_EQ(r.err.rfind("kestrine-cli: " + path.string() + reason, 0), 0u) << r.err;
            EXPECT_EQ(r.out, "");
        }
}

// A file of 5 GiB: past FAT's 4 GiB, which no 32-bit size holds. The driver
// would take minutes to write one; its set is made to say 5 GiB instead,
// over a run of free clusters of a sparse 6 GiB image.
TEST(CliExfatLarge, AFileOfFiveGibibytesIsListedRecoveredAndCatWhole)
{
    KESTRINE_SKIP_UNLESS_EMPTY(ExfatFillUnavailable());
    constexpr std::uint64_t kFive = 5ull << 30;
    TempDir dir;
    const fs::path image = dir.Path() / "big.img";
    MakeExfatImage(image, ExfatImageOptions{6ull << 20, 512, 128 * 1024, ""});
    FillExfat(image, 512, [](const fs::path& root) {
        WriteFile(root / "big.bin", "the start of a large file\n");
        fs::remove(root / "big.bin");
    });
    ExfatBytes(image).SetDataLength("/big.bin", kFive);

    const CliRun listed = RunCliCapture({"ls", image.string()});
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("5242880KB"), std::string::npos) << listed.out;
    const fs::path out = dir.Path() / "big.bin";
    const CliRun r = RunCliCapture({"recover", "-o", out.string(), image.string(), "/big.bin"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fs::file_size(out), kFive);
    std::ifstream head(out, std::ios::binary);
    std::string start(26, '\0');
    head.read(start.data(), 26);
    EXPECT_EQ(start, "the start of a large file\n");
    EXPECT_EQ(RunTool({"sh", "-c", "\"$0\" cat \"$1\" /big.bin | wc -c", KESTRINE_CLI, image.string()}),
              "5368709120\n");
}
