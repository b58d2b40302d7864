// `kestrine-cli image`: a volume imaged into a file that Kestrine then
// reads like any other image, a failing disk (served through FUSE) imaged
// with its bad sectors left zeros and mapped where GNU ddrescue maps them,
// and the exit codes of what cannot be done.
#include "tests/cli/CliRun.h"
#include "tests/support/FailingDisk.h"
#include "tests/support/FatImage.h"
#include "tests/support/ImageForms.h"
#include "tests/support/Mounts.h"

#include <gtest/gtest.h>

#include "platform/imaging/RescueMap.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

std::string summary(const fs::path& image, const fs::path& map, std::uint64_t size, std::uint64_t badAreas,
                    std::uint64_t badBytes)
{
    return "image: " + image.string() + "\nmap: " + map.string() + "\nsize: " + std::to_string(size) +
           " bytes\nrescued: " + std::to_string(size - badBytes) + " bytes\nbad areas: " + std::to_string(badAreas) +
           "\nbad bytes: " + std::to_string(badBytes) + "\n";
}

} // namespace

TEST(CliImage, AnImagedVolumeOpensLikeAnyOtherAndASecondRunGoesOnFromTheMap)
{
    FatImage volume(ClusterPerSectorFloppy());
    volume.Copy("/KEEP.TXT", "kept").Copy("/GONE.TXT", PatternContent(5000, 2)).Delete("/GONE.TXT");
    TempDir out;
    const fs::path image = out.Path() / "card.img";
    const fs::path map = out.Path() / "card.img.map"; // the default name

    for (int run = 0; run < 2; ++run) {
        const CliRun r = RunCliCapture({"image", volume.Path().string(), image.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, summary(image, map, 1440 * 1024, 0, 0));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadWholeFile(image), ReadWholeFile(volume.Path()));
        RunTool({"ddrescuelog", "-D", map.string()});
    }
    const CliRun fromImage = RunCliCapture({"ls", image.string()});
    const CliRun fromVolume = RunCliCapture({"ls", volume.Path().string()});
    ASSERT_EQ(fromImage.code, 0) << fromImage.err;
    EXPECT_EQ(fromImage.out, fromVolume.out);
    EXPECT_NE(fromImage.out.find("?ONE.TXT"), std::string::npos) << fromImage.out;
}

// An E01 and a split image are imaged into the raw image they hold; none
// of their segment files may be the output.
TEST(CliImage, AnE01AndASplitImageGiveTheRawImageTheyHold)
{
    FatImage volume;
    volume.Copy("/A.TXT", PatternContent(900000, 4));
    TempDir out;
    const fs::path e01 = MakeE01(volume.Path(), out.Path() / "card", 1 << 20);
    const fs::path split = MakeSplitRaw(volume.Path(), out.Path() / "piece", 500000);
    ASSERT_TRUE(fs::exists(out.Path() / "card.E02"));
    for (const fs::path& source : {e01, split}) {
        const fs::path image = out.Path() / (source.filename().string() + ".img");
        const CliRun r = RunCliCapture({"image", source.string(), image.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(ReadWholeFile(image) == ReadWholeFile(volume.Path())) << source;
    }
    const std::string second = ReadWholeFile(out.Path() / "card.E02");
    for (const fs::path& segment : {out.Path() / "card.E02", out.Path() / "piece.002"}) {
        const CliRun r = RunCliCapture(
            {"image", (segment.extension() == ".E02" ? e01 : split).string(), segment.string(), "--force"});
        EXPECT_EQ(r.code, 5) << segment;
        EXPECT_NE(r.err.find("examined"), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadWholeFile(out.Path() / "card.E02"), second);
}

TEST(CliImage, WhatCannotBeDoneEndsWithItsExitCodeAndNothingIsReplaced)
{
    FatImage volume;
    const std::string source = volume.Path().string();
    TempDir out;
    const fs::path old = out.Path() / "old.img";
    std::ofstream(old) << "an older image";
    std::ofstream(out.Path() / "broken.map") << "0 ? 1\n0 512 x\n";
    const std::string fresh = (out.Path() / "new.img").string();

    const struct {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{"image", source, old.string()},
         5,
         "exists, and there is no map " + old.string() + ".map to go on from; use --force to start it afresh"},
        {{"image", (out.Path() / "none.img").string(), fresh}, 2, "No such file or directory"},
        {{"image", source, fresh, "--map", (out.Path() / "broken.map").string()}, 2, "unknown block status x"},
        {{"image", source, source}, 5, "examined"},
        {{"image", source, fresh, "--map", source}, 5, "examined"},
        {{"image", source, (out.Path() / "no" / "new.img").string()}, 5, "No such file or directory"},
        {{"image", source}, 1, "OUT.img is required"},
    };
    for (const auto& c : cases) {
        const CliRun r = RunCliCapture(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(fresh));
    }
    EXPECT_EQ(ReadWholeFile(old), "an older image");

    const CliRun forced = RunCliCapture({"image", "--force", source, old.string()});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(ReadWholeFile(old), ReadWholeFile(volume.Path()));
}

// The bad sectors of a failing disk: zeros in the image, and bad in our map
// exactly where GNU ddrescue's own run over the same disk finds them.
TEST(CliImage, AFailingDisksBadSectorsAreZerosAndWhereDdrescueFindsThem)
{
    KESTRINE_SKIP_UNLESS_EMPTY(FailingDiskUnavailable());
    FatImage volume(FatImageOptions{16, 16384, 512, 4});
    volume.Copy("/VIDEO.BIN", PatternContent(6000000, 5));
    const SectorRanges bad = {{100, 103}, {2046, 2050}, {20000, 20000}, {32767, 32767}};
    const FailingDisk disk(volume.Path(), bad);
    TempDir out;
    const fs::path image = out.Path() / "card.img", map = out.Path() / "card.map";

    const CliRun r = RunCliCapture({"image", disk.Path().string(), image.string(), "--map", map.string()});
    ASSERT_EQ(r.code, 6) << r.err;
    EXPECT_EQ(r.out, summary(image, map, 16384 * 1024, 4, 11 * 512));
    EXPECT_EQ(r.err, "kestrine-cli: " + disk.Path().string() +
                         ": 5632 bytes in 4 area(s) could not be read; they are zeros in the image\n");

    std::string expected = ReadWholeFile(volume.Path());
    std::string badList;
    for (const auto& [first, last] : bad)
        for (std::uint64_t s = first; s <= last; ++s) {
            std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(s * 512), 512, '\0');
            badList += std::to_string(s) + "\n";
        }
    EXPECT_TRUE(ReadWholeFile(image) == expected);
    EXPECT_EQ(RunTool({"ddrescuelog", "-l-", map.string()}), badList);

    // ddrescue over the same disk: the same image, and the same blocks of
    // each kind in its map as in ours.
    const fs::path theirs = out.Path() / "theirs.img", theirMap = out.Path() / "theirs.map";
    RunTool({"ddrescue", "-q", disk.Path().string(), theirs.string(), theirMap.string()});
    EXPECT_EQ(RunTool({"ddrescuelog", "-l-", theirMap.string()}), badList);
    RunTool({"ddrescuelog", "-p", theirMap.string(), map.string()}); // exits 0 only when they agree
    // ddrescue's image ends after the last sector it read (ours is as long
    // as the disk, the bad last sector zeros): the same bytes up to there.
    const std::string theirBytes = ReadWholeFile(theirs);
    EXPECT_EQ(theirBytes.size(), 16384u * 1024 - 512);
    EXPECT_TRUE(theirBytes == ReadWholeFile(image).substr(0, theirBytes.size()));
}

// Stopped by Ctrl-C, SIGTERM or SIGHUP, `image` saves its map before it
// ends as the signal would have: what was read is finished in it, and the
// same command run again reads only the rest. The disk hangs on a sector of
// its third MiB until the signal has been sent, so the stop comes at a
// known place, however fast the machine.
TEST(CliImage, AStoppedImagingSavesItsMapAndTheNextRunGoesOnFromIt)
{
    KESTRINE_SKIP_UNLESS_EMPTY(FailingDiskUnavailable());
    TempDir dir;
    const fs::path source = dir.Path() / "source.img";
    std::ofstream(source, std::ios::binary) << PatternContent(4 << 20, 9);
    constexpr std::uint64_t kHeld = (2 << 20) / 512 + 100; // in the third 1 MiB block
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string name = std::string("SIG") + sigabbrev_np(signal);
        SCOPED_TRACE(name);
        const FailingDisk disk(source, {}, 512, kHeld);
        const fs::path image = dir.Path() / "card.img", map = dir.Path() / "card.img.map";
        const fs::path out = dir.Path() / "stdout", err = dir.Path() / "stderr";
        fs::remove(image);
        fs::remove(map);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
                ::_exit(126);
            ::execl(KESTRINE_CLI, KESTRINE_CLI, "image", disk.Path().c_str(), image.c_str(), nullptr);
            ::_exit(127);
        }
        const bool held = disk.WaitUntilHeld();
        ::kill(child, signal);
        disk.Release();
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(held) << "the imaging never reached the held sector";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status << ReadWholeFile(err);

        const Expected<RescueMap, std::string> saved = LoadRescueMap(map.string());
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(saved->Bytes(BlockStatus::Finished), 3u << 20); // up to the held block, which was answered
        EXPECT_EQ(saved->Bytes(BlockStatus::NonTried), 1u << 20);
        EXPECT_EQ(saved->phase, MapPhase::Copying); // where it stopped: the first pass
        EXPECT_EQ(saved->pass, 1u);
        EXPECT_EQ(ReadWholeFile(out),
                  "image: " + image.string() + "\nmap: " + map.string() + "\nsize: " + std::to_string(4 << 20) +
                      " bytes\nrescued: " + std::to_string(3 << 20) + " bytes\nbad areas: 0\nbad bytes: 0\n");
        EXPECT_EQ(ReadWholeFile(err), "kestrine-cli: " + disk.Path().string() + ": stopped by " + name + "; the map " +
                                          map.string() + " holds what was read: run the same command again to go on\n");

        const std::size_t readBefore = disk.Reads().size();
        const CliRun again = RunCliCapture({"image", disk.Path().string(), image.string()});
        ASSERT_EQ(again.code, 0) << again.err;
        EXPECT_TRUE(ReadWholeFile(image) == ReadWholeFile(source));
        const auto reads = disk.Reads();
        for (std::size_t r = readBefore; r < reads.size(); ++r)
            EXPECT_FALSE(reads[r].first >= (1u << 20) && reads[r].first < (3u << 20))
                << "read again at " << reads[r].first;
    }
}

// A block device over the failing disk: read past the page cache, each bad
// sector fails alone, where a cached read would fail the whole page (eight
// sectors) around it. The device's 4096-byte logical sectors are its unit.
TEST(CliImage, ABlockDevicesBadSectorsFailAloneInItsOwnSectorSize)
{
    KESTRINE_SKIP_UNLESS_EMPTY(FailingDiskUnavailable());
    KESTRINE_SKIP_UNLESS_EMPTY(LoopDevicesUnavailable());
    FatImage volume(FatImageOptions{16, 16384, 512, 4});
    volume.Copy("/VIDEO.BIN", PatternContent(3000000, 6));
    TempDir out;
    for (const unsigned sector : {512u, 4096u}) {
        const std::uint64_t badSector = sector == 512 ? 4099 : 1000;
        const FailingDisk disk(volume.Path(), {{badSector, badSector}}, sector);
        const LoopDevice loop(disk.Path(), sector);
        const fs::path image = out.Path() / ("card" + std::to_string(sector) + ".img");
        const fs::path map = out.Path() / ("card" + std::to_string(sector) + ".map");

        const CliRun r = RunCliCapture({"image", loop.Path(), image.string(), "--map", map.string()});
        ASSERT_EQ(r.code, 6) << r.err;
        EXPECT_EQ(r.out, summary(image, map, 16384 * 1024, 1, sector));
        EXPECT_EQ(RunTool({"ddrescuelog", "-b" + std::to_string(sector), "-l-", map.string()}),
                  std::to_string(badSector) + "\n");
        std::string expected = ReadWholeFile(volume.Path());
        std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(badSector * sector), sector, '\0');
        EXPECT_TRUE(ReadWholeFile(image) == expected) << sector;
    }
}
