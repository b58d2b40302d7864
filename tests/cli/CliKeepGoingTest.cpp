// recover --keep-going over a disk whose chosen sectors really fail to read
// (an image served through FUSE): the file comes back whole with zeros
// exactly where its bad sectors lie, those bytes are named, and the exit
// code says so; without the option they fail as they always did. A bad
// sector of the first FAT is read from the second, and a bad sector of the
// root directory costs only the entries it holds.
#include "tests/cli/CliRun.h"
#include "tests/support/FailingDisk.h"
#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// A floppy of one sector per cluster: KEEP.TXT takes cluster 2, the
// deleted "Gone photo.bin" clusters 3 to 23, the deleted "Other file.bin" those
// after it.
class KeepGoing : public ::testing::Test {
protected:
    void SetUp() override
    {
        image_.Copy("/KEEP.TXT", "stays").Copy("/Gone photo.bin", gone_).Copy("/Other file.bin", other_);
        image_.Delete("/Gone photo.bin").Delete("/Other file.bin");
        goneSector_ = image_.Mount()->ClusterToSector(3);
        out_ = image_.Folder() / "out";
    }

    // The disk with the given sectors failing (inclusive ranges).
    std::unique_ptr<FailingDisk> serve(const SectorRanges& bad) const
    {
        return std::make_unique<FailingDisk>(image_.Path(), bad);
    }

    // The file's own sectors 4, 5 and 12 fail; the last of its 21 sectors
    // holds 300 of its bytes.
    SectorRanges goneBad() const { return {{goneSector_ + 4, goneSector_ + 5}, {goneSector_ + 12, goneSector_ + 12}}; }
    std::string goneWithZeros() const
    {
        std::string expected = gone_;
        expected.replace(4 * 512, 2 * 512, 2 * 512, '\0');
        expected.replace(12 * 512, 512, 512, '\0');
        return expected;
    }
    const std::string goneLine_ =
        "kestrine-cli: /Gone photo.bin: unreadable bytes 2048-3071, 6144-6655 (Input/output error)\n";

    FatImage image_{ClusterPerSectorFloppy()};
    const std::string gone_ = PatternContent(20 * 512 + 300, 3);
    const std::string other_ = PatternContent(1500, 4);
    std::uint32_t goneSector_ = 0;
    fs::path out_;
};

} // namespace

TEST_F(KeepGoing, RecoverWritesZerosForTheBadSectorsNamesTheirBytesAndExitsWith6)
{
    KESTRINE_SKIP_UNLESS_EMPTY(FailingDiskUnavailable());
    const auto disk = serve(goneBad());
    const std::string source = disk->Path().string();

    const CliRun kept =
        RunCliCapture({"recover", "--keep-going", "--hash", "sha256", "-o", out_.string(), source, "/Gone photo.bin"});
    EXPECT_EQ(kept.code, 6) << kept.err;
    EXPECT_EQ(ReadWholeFile(out_), goneWithZeros());
    EXPECT_NE(kept.err.find(goneLine_), std::string::npos) << kept.err;
    EXPECT_NE(kept.err.find(": damaged at byte 2048 ("), std::string::npos) << kept.err;
    // The hash is of the file written, zeros and all.
    const std::string written = RunTool({"sha256sum", out_.string()});
    EXPECT_NE(kept.err.find(written.substr(0, 64) + "  " + out_.string() + "\n"), std::string::npos) << kept.err;

    // To standard output, by recover and by cat: the same bytes, the same words.
    for (const char* command : {"recover", "cat"}) {
        std::vector<std::string> args{command, "--keep-going"};
        if (std::string(command) == "recover")
            args.insert(args.end(), {"-o", "-"});
        args.insert(args.end(), {source, "/Gone photo.bin"});
        const CliRun piped = RunCliCapture(args);
        EXPECT_EQ(piped.code, 6) << command << ": " << piped.err;
        EXPECT_TRUE(piped.out == goneWithZeros()) << command;
        EXPECT_NE(piped.err.find(goneLine_), std::string::npos) << command << ": " << piped.err;
    }

    // Without it the first failed read ends the recovery, and no file is left.
    fs::remove(out_);
    const CliRun failed = RunCliCapture({"recover", "-o", out_.string(), source, "/Gone photo.bin"});
    EXPECT_EQ(failed.code, 3);
    EXPECT_FALSE(fs::exists(out_));
    EXPECT_NE(failed.err.find("/Gone photo.bin: Error reading disk at byte "), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("(Input/output error)"), std::string::npos) << failed.err;
}

TEST_F(KeepGoing, RecoverAllGoesOnAndCountsTheFilesWithUnreadableSectors)
{
    KESTRINE_SKIP_UNLESS_EMPTY(FailingDiskUnavailable());
    const auto disk = serve(goneBad());
    const std::string source = disk->Path().string();

    const fs::path report = image_.Folder() / "report.csv";
    const CliRun kept =
        RunCliCapture({"recover", "--all", "--keep-going", "--report", report.string(), "-o", out_.string(), source});
    EXPECT_EQ(kept.code, 6) << kept.err;
    // The report names the zeroed bytes in its last column (quoted: a comma).
    const std::string records = ReadWholeFile(report);
    EXPECT_NE(records.find("Gone photo.bin,"), std::string::npos) << records;
    EXPECT_NE(records.find(",\"2048-3071, 6144-6655\"\r\n"), std::string::npos) << records;
    EXPECT_NE(records.find("Other file.bin,"), std::string::npos) << records;
    EXPECT_NE(records.find(",recovered,,\r\n"), std::string::npos) << records;
    EXPECT_EQ(ReadWholeFile(out_ / "Gone photo.bin"), goneWithZeros());
    EXPECT_EQ(ReadWholeFile(out_ / "Other file.bin"), other_);
    EXPECT_NE(
        kept.err.find("kestrine-cli: Gone photo.bin: unreadable bytes 2048-3071, 6144-6655 (Input/output error)\n"),
        std::string::npos)
        << kept.err;
    EXPECT_NE(kept.out.find("2 recovered, 0 partially destroyed, 0 failed, 1 with unreadable sectors; "),
              std::string::npos)
        << kept.out;

    // Without it the file fails, the next one is still recovered.
    const fs::path plain = image_.Folder() / "plain";
    const CliRun failed = RunCliCapture({"recover", "--all", "-o", plain.string(), source});
    EXPECT_EQ(failed.code, 3);
    EXPECT_FALSE(fs::exists(plain / "Gone photo.bin"));
    EXPECT_EQ(ReadWholeFile(plain / "Other file.bin"), other_);
    EXPECT_NE(failed.out.find("1 recovered, 0 partially destroyed, 1 failed; "), std::string::npos) << failed.out;
}

// A FAT sector that cannot be read is read from the other FAT copy, said
// once on stderr, and the command goes on as over a sound card; only when
// every copy fails does the command fail. Over FAT12, FAT16 and FAT32, in
// each one's sector size.
TEST(BadMetadataSector, ABadSectorOfTheFirstFatIsReadFromTheSecond)
{
    KESTRINE_SKIP_UNLESS_EMPTY(FailingDiskUnavailable());
    for (const FatImageOptions& variant : kFatVariants) {
        SCOPED_TRACE(::testing::PrintToString(variant));
        FatImage image(variant);
        const std::string kept = PatternContent(9000, 1);
        const std::string gone = PatternContent(5000, 2);
        image.MakeDir("/DOCS").Copy("/DOCS/KEPT.BIN", kept).Copy("/GONE.BIN", gone).Delete("/GONE.BIN");
        const auto volume = image.Mount();
        const std::uint64_t fat1 = volume->ReservedSectors(); // the entries of the first clusters
        const std::uint64_t fat2 = fat1 + volume->FatSize();
        const std::uint64_t sectorBytes = volume->BytesPerSector();
        const std::string source = image.Path().string();
        const CliRun sound = RunCliCapture({"ls", "--recursive", "--tsv", source});
        ASSERT_EQ(sound.code, 0) << sound.err;

        const FailingDisk firstBad(image.Path(), {{fat1, fat1}}, variant.sectorSize);
        const std::string disk = firstBad.Path().string();
        const std::string said = "kestrine-cli: FAT 1 cannot be read at byte " + std::to_string(fat1 * sectorBytes) +
                                 " (Input/output error); that sector was read from FAT 2\n";
        const CliRun listed = RunCliCapture({"ls", "--recursive", "--tsv", disk});
        EXPECT_EQ(listed.code, 0) << listed.err;
        EXPECT_EQ(listed.out, sound.out);
        EXPECT_EQ(listed.err, said);
        const CliRun live = RunCliCapture({"cat", disk, "/DOCS/KEPT.BIN"});
        EXPECT_EQ(live.code, 0) << live.err;
        EXPECT_TRUE(live.out == kept);
        EXPECT_EQ(live.err, said);
        const CliRun deleted = RunCliCapture({"recover", "-o", "-", disk, "/?ONE.BIN"});
        EXPECT_EQ(deleted.code, 0) << deleted.err;
        EXPECT_TRUE(deleted.out == gone);
        EXPECT_NE(deleted.err.find(said), std::string::npos) << deleted.err;

        // The same sector failing in both copies fails, named in the first copy.
        const FailingDisk bothBad(image.Path(), {{fat1, fat1}, {fat2, fat2}}, variant.sectorSize);
        const CliRun failed = RunCliCapture({"cat", bothBad.Path().string(), "/DOCS/KEPT.BIN"});
        EXPECT_EQ(failed.code, 3) << failed.err;
        EXPECT_NE(failed.err.find("Error reading disk at byte " + std::to_string(fat1 * sectorBytes) +
                                  " (Input/output error)"),
                  std::string::npos)
            << failed.err;
    }
}

// A root directory sector that cannot be read costs only its own entries:
// the others are listed, the failed bytes named, and the exit code says the
// listing is not whole. On FAT16 the root is a fixed region, on FAT32 a
// chain of clusters (of 4 sectors here, one of which fails).
TEST(BadMetadataSector, ABadRootDirectorySectorCostsOnlyItsOwnEntries)
{
    KESTRINE_SKIP_UNLESS_EMPTY(FailingDiskUnavailable());
    for (const FatImageOptions& variant : {FatImageOptions{16, 16384, 512, 4}, FatImageOptions{32, 140000, 512, 4}}) {
        SCOPED_TRACE(::testing::PrintToString(variant));
        FatImage image(variant);
        // 40 entries of one slot each: the root's second sector holds slots 16 to 31.
        for (int i = 0; i < 40; ++i)
            image.Copy("/F" + std::to_string(100 + i) + ".TXT", PatternContent(100, static_cast<unsigned>(i)));
        const auto volume = image.Mount();
        const std::uint64_t rootSector = volume->FatType() == FatTypes::Fat32
                                             ? volume->ClusterToSector(volume->RootCluster())
                                             : volume->FirstRootDirSector();
        const std::uint64_t bad = rootSector + 1;
        const CliRun sound = RunCliCapture({"ls", "--tsv", image.Path().string()});
        ASSERT_EQ(sound.code, 0) << sound.err;
        // The rows the listing keeps: those whose slot (the address's last
        // number, the line's last field) lies outside the bad sector.
        std::string expected;
        int lost = 0;
        for (std::size_t at = 0, end; (end = sound.out.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = sound.out.substr(at, end + 1 - at);
            const std::string address = line.substr(line.rfind('\t') + 1);
            const std::size_t colon = address.find(':');
            const unsigned long slot = colon == std::string::npos ? 0 : std::stoul(address.substr(colon + 1));
            if (slot >= 16 && slot < 32)
                ++lost;
            else
                expected += line;
        }
        ASSERT_EQ(lost, 16);

        const FailingDisk disk(image.Path(), {{bad, bad}});
        const CliRun listed = RunCliCapture({"ls", "--tsv", disk.Path().string()});
        EXPECT_EQ(listed.code, 3) << listed.err;
        EXPECT_EQ(listed.out, expected);
        EXPECT_EQ(listed.err, "kestrine-cli: " + disk.Path().string() + ": /: Error reading disk at bytes " +
                                  std::to_string(bad * 512) + "-" + std::to_string(bad * 512 + 511) +
                                  " (Input/output error)\n");
        // An entry of a sector that read is reached by its address.
        const std::size_t last = expected.rfind("F139.TXT");
        ASSERT_NE(last, std::string::npos);
        const std::string line = expected.substr(last, expected.find('\n', last) - last);
        const CliRun byAddress =
            RunCliCapture({"cat", "--address", line.substr(line.rfind('\t') + 1), disk.Path().string()});
        EXPECT_EQ(byAddress.code, 0) << byAddress.err;
        EXPECT_EQ(byAddress.out, PatternContent(100, 39));
    }
}

TEST_F(KeepGoing, TheReadmesExampleShowsTheWordsRecoverPrints)
{
    KESTRINE_SKIP_UNLESS_EMPTY(FailingDiskUnavailable());
    const auto disk = serve(goneBad());
    const CliRun kept =
        RunCliCapture({"recover", "--keep-going", "-o", out_.string(), disk->Path().string(), "/Gone photo.bin"});
    ASSERT_EQ(kept.code, 6) << kept.err;

    // The README's example, its path and output named as this run's.
    const std::string readme = ReadWholeFile(fs::path(KESTRINE_SOURCE_DIR) / "README.md");
    const std::string command = "$ kestrine-cli recover --keep-going -o photo.jpg card.img /DCIM/?HOTO.JPG\n";
    const std::size_t from = readme.find(command);
    ASSERT_NE(from, std::string::npos);
    std::string example = readme.substr(from + command.size());
    example = example.substr(0, example.find("```"));
    for (std::size_t at; (at = example.find("/DCIM/?HOTO.JPG")) != std::string::npos;)
        example.replace(at, 15, "/Gone photo.bin");

    // Line for line the same words; the byte numbers are the example's own.
    std::istringstream shown(example), printed(kept.err + kept.out);
    std::string want, got;
    int lines = 0;
    while (std::getline(shown, want)) {
        ASSERT_TRUE(std::getline(printed, got)) << want;
        if (want == "photo.jpg")
            want = out_.string();
        const std::size_t words = std::min(want.find_first_of("0123456789"), got.find_first_of("0123456789"));
        EXPECT_EQ(want.substr(0, words), got.substr(0, words)) << "README: " << want << "\nprinted: " << got;
        ++lines;
    }
    EXPECT_EQ(lines, 4);
}
