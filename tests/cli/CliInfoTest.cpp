// kestrine-cli: argument handling, the exit codes, and `info`.
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kestrine;
using namespace kestrine::test;

namespace {
// The arguments exclude the program name, so runCli({}) stands for a bare call with no command.
CliRun runCli(const std::vector<std::string>& args) { return RunCliCapture(args); }
} // namespace

TEST(CliInfo, PrintsTheGeometryOfAFat12Image)
{
    // 1440 KiB in 512-byte sectors gives the 2880 total. The root starts at 1 + 2 * 9 = 19 and
    // takes 224 * 32 / 512 = 14 sectors, so data starts at 33 and leaves 2880 - 33 = 2847 clusters
    // of one sector, few enough for FAT12.
    FatImage image({12, 1440, 512, 1});
    const CliRun r = runCli({"info", image.Path().string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "fat-type: FAT12\n"
                     "bytes-per-sector: 512\n"
                     "sectors-per-cluster: 1\n"
                     "reserved-sectors: 1\n"
                     "number-of-fats: 2\n"
                     "root-entries: 224\n"
                     "total-sectors: 2880\n"
                     "fat-size: 9\n"
                     "first-root-dir-sector: 19\n"
                     "root-dir-sectors: 14\n"
                     "first-data-sector: 33\n"
                     "data-sectors: 2847\n"
                     "cluster-count: 2847\n"
                     "bytes-per-cluster: 512\n");
}

TEST(CliInfo, Fat32AddsItsRootCluster)
{
    FatImage image({32, 40000, 512, 1});
    const CliRun r = runCli({"info", image.Path().string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("fat-type: FAT32\n"), std::string::npos);
    // The expected text is 16 characters long with its newline, so this also proves that the root
    // cluster is the last line printed.
    EXPECT_EQ(r.out.substr(r.out.size() - 16), "root-cluster: 2\n");
}

TEST(CliInfo, BadSourcesGetOneLineNamingSourceAndReason)
{
    TempDir dir;
    const std::string missing = (dir.Path() / "missing.img").string();
    const std::string blank = (dir.Path() / "blank.img").string();
    // 4096 zero bytes are long enough to hold a boot sector, so the refusal comes from a field's
    // value and not from the length. The temporary stream closes at the end of the statement,
    // before the command reads the file.
    std::ofstream(blank) << std::string(4096, '\0');
    const std::string empty = (dir.Path() / "empty.img").string();
    std::ofstream(empty).flush();
    FatImage fat32TooSmall({32, 8192, 512, 1}); // mkfs.fat makes it; by its cluster count it is no FAT32

    const std::pair<std::string, std::string> cases[] = {
        {missing, missing + ": No such file or directory"},
        {dir.Path().string(), dir.Path().string() + ": Is a directory"},
        {blank, blank + ": not a FAT12/16/32 volume: bytes per sector is 0"},
        {empty, empty + ": not a FAT12/16/32 volume: too small to hold a boot sector"},
        {fat32TooSmall.Path().string(),
         fat32TooSmall.Path().string() + ": not a FAT12/16/32 volume: root entries is 0"},
    };
    for (const auto& [source, message] : cases) {
        const CliRun r = runCli({"info", source});
        EXPECT_EQ(r.code, 2) << source;
        EXPECT_EQ(r.out, "") << source;
        // rfind from position 0 matches only at the start, so more text may follow the reason.
        EXPECT_EQ(r.err.rfind("kestrine-cli: " + message, 0), 0u) << r.err;
        // The first newline must also be the last character. For an empty err both sides would be
        // npos, a case the prefix check above catches.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
}

TEST(CliArguments, UsageErrorsHelpAndVersion)
{
    // Code 1 is for a wrong command line: no command, no source, an unknown option, an unknown
    // command. A source that cannot be used gives 2 instead.
    EXPECT_EQ(runCli({}).code, 1);
    EXPECT_EQ(runCli({"info"}).code, 1);
    EXPECT_EQ(runCli({"info", "--bogus", "x"}).code, 1);
    EXPECT_EQ(runCli({"frobnicate"}).code, 1);

    const CliRun help = runCli({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("info"), std::string::npos);
    EXPECT_NE(help.out.find("6  recovered, but partially destroyed, or with unreadable sectors"), std::string::npos);

    const CliRun version = runCli({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "kestrine-cli 1.0\n");
}
