// kestrine-cli over images with a partition table: choosing the partition,
// and each partition read exactly as the same volume copied out bare.
#include "tests/cli/CliRun.h"
#include "tests/support/Mounts.h"
#include "tests/support/PartitionedImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <tuple>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// Live and deleted files on both FAT partitions of the card.
void fill(PartitionedImage& card)
{
    // The first argument counts partitions from 0, while --partition counts from 1. Copies come
    // before deletes, so that OLD.BIN cannot be given the clusters GONE.TXT frees. The tests look
    // for the sizes and seeds used here, such as 5000 and 2 for GONE.TXT, so change both together.
    card.MakeDir(0, "/DOCS")
        .Copy(0, "/DOCS/KEEP.TXT", PatternContent(3000, 1))
        .Copy(0, "/DOCS/GONE.TXT", PatternContent(5000, 2))
        .Copy(0, "/OLD.BIN", PatternContent(700, 3))
        .Delete(0, "/DOCS/GONE.TXT")
        .Delete(0, "/OLD.BIN");
    card.Copy(1, "/B.TXT", PatternContent(1234, 4))
        .Copy(1, "/LOST.TXT", PatternContent(9000, 5))
        .Delete(1, "/LOST.TXT");
}

// Starts and lengths are in bytes, and the partitions lie end to end: 1048576 + 16777216 =
// 17825792, and 17825792 + 41943040 = 59768832. Tests compare this text whole, on standard error
// after a refusal and on standard output from info, so it has to follow the layout MakeCard gives
// the card.
const std::string kCardTable = "partition-table: dos\n"
                               "partition 1: start 1048576, length 16777216, type 0x06, FAT16, label ONE\n"
                               "partition 2: start 17825792, length 41943040, type 0x0c, FAT32, label TWO\n"
                               "partition 3: start 59768832, length 4194304, type 0x83, ext2; not offered: it holds "
                               "ext2, not a FAT12/16/32 file system\n";

} // namespace

TEST(CliPartition, EachPartitionReadsAsTheSameVolumeBare)
{
    PartitionedImage card = MakeCard();
    fill(card);
    // A deleted entry has lost its first letter, so GONE.TXT is asked for as ?ONE.TXT. The two
    // cases cover a file inside a folder on FAT16 and one in the root on FAT32.
    struct Case {
        std::size_t index;
        std::string deleted; // a deleted file and what it held
        std::string content;
    } cases[] = {{0, "/DOCS/?ONE.TXT", PatternContent(5000, 2)}, {1, "/?OST.TXT", PatternContent(9000, 5)}};
    for (const Case& c : cases) {
        const std::string number = std::to_string(c.index + 1);
        SCOPED_TRACE("partition " + number);
        // Extracted after fill, so the bare copy holds the same live and deleted entries as the
        // partition.
        const std::string bare = card.Extract(c.index).string();

        const CliRun inCard =
            RunCliCapture({"ls", "--recursive", "--tsv", "--partition", number, card.Path().string()});
        const CliRun alone = RunCliCapture({"ls", "--recursive", "--tsv", bare});
        ASSERT_EQ(inCard.code, 0) << inCard.err;
        EXPECT_EQ(inCard.err, "");
        // The match is byte for byte: a position counted from the start of the card instead of the
        // partition would be off by 1048576 for partition 1 and fail here.
        EXPECT_EQ(inCard.out, alone.out);
        // Two listings without the deleted files would also be equal; this makes sure such a file
        // was listed.
        EXPECT_NE(inCard.out.find("Recoverable"), std::string::npos) << inCard.out;

        // Neither path exists yet. Recovering one file makes the first as the file itself, and
        // recover --all makes the second as a folder.
        const fs::path one = card.Folder() / ("one-" + number), all = card.Folder() / ("all-" + number);
        const CliRun recovered =
            RunCliCapture({"recover", "--partition", number, "-o", one.string(), card.Path().string(), c.deleted});
        ASSERT_EQ(recovered.code, 0) << recovered.err;
        EXPECT_EQ(ReadWholeFile(one), c.content);

        // Partition 1 needs --recursive here, since its ?ONE.TXT lies in DOCS and not in the root.
        const CliRun every = RunCliCapture(
            {"recover", "--all", "--recursive", "--partition", number, "-o", all.string(), card.Path().string()});
        ASSERT_EQ(every.code, 0) << every.err;
        EXPECT_FALSE(fs::is_empty(all));
        // relative_path() drops the leading slash. Joining an absolute path would discard the
        // folder, and the test would look for /DOCS/?ONE.TXT on the host.
        EXPECT_EQ(ReadWholeFile(all / fs::path(c.deleted).relative_path()), c.content);
    }
}

TEST(CliPartition, TheSourceAndThePartitionAreRefusedWithTheReason)
{
    PartitionedImage card = MakeCard();
    fill(card);
    FatImage bare;
    const std::string img = card.Path().string();
    // Each case pins the whole of standard error. The count in the message is 2 although the table
    // has three rows, because the ext2 partition is listed but not counted. The bare image has no
    // table, so none follows its message.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"ls", img}, "kestrine-cli: " + img + " holds 2 FAT partitions; choose one with --partition N\n" + kCardTable},
        {{"recover", "--all", img},
         "kestrine-cli: " + img + " holds 2 FAT partitions; choose one with --partition N\n" + kCardTable},
        {{"ls", "--partition", "3", img},
         "kestrine-cli: " + img + " partition 3 holds ext2, not a FAT12/16/32 file system\n" + kCardTable},
        {{"info", "--partition", "4", img}, "kestrine-cli: " + img + " has no partition 4\n" + kCardTable},
        {{"ls", "--partition", "1", bare.Path().string()},
         "kestrine-cli: " + bare.Path().string() +
             ": has no partition table, so no partition 1; leave out --partition\n"},
    };
    for (const auto& c : cases) {
        const CliRun r = RunCliCapture(c.args);
        EXPECT_EQ(r.code, 2) << c.args[0];
        // A refusal leaves standard output empty, table included, so a caller reading a listing
        // from it gets nothing to mistake for one.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // The save guard guards the whole image, whichever partition is read.
    const CliRun over = RunCliCapture({"recover", "--partition", "1", "-o", img, img, "/?LD.BIN"});
    EXPECT_EQ(over.code, 5) << over.err;
    EXPECT_NE(over.err.find("the examined image " + img), std::string::npos) << over.err;
    // --partition counts from 1.
    EXPECT_EQ(RunCliCapture({"ls", "--partition", "0", img}).code, 1);
}

TEST(CliPartition, APartitionWithNothingRecognisedInItIsOpenedOnlyWhenNamed)
{
    // Partition 1's boot sector wiped: no file system is recognised in it.
    PartitionedImage card = MakeCard();
    fill(card);
    // Block 2048 of 512 bytes is byte 1048576, the start of partition 1. Without conv=notrunc dd
    // would cut the image off after this sector and partition 2 would be lost.
    RunTool({"dd", "if=/dev/zero", "of=" + card.Path().string(), "bs=512", "seek=2048", "count=1", "conv=notrunc",
             "status=none"});
    const std::string img = card.Path().string();

    // Partition 2 is then the only FAT one, and is taken.
    const CliRun taken = RunCliCapture({"ls", "--recursive", "--tsv", img});
    ASSERT_EQ(taken.code, 0) << taken.err;
    // Extract counts from 0, so index 1 is partition 2.
    EXPECT_EQ(taken.out, RunCliCapture({"ls", "--recursive", "--tsv", card.Extract(1).string()}).out);

    // Named, partition 1 is opened, and the volume code says what is wrong.
    const CliRun named = RunCliCapture({"ls", "--partition", "1", img});
    EXPECT_EQ(named.code, 2);
    // The zeroed sector gives 0 for its bytes per sector. Unlike the refusals that come from
    // choosing a partition, this message is not followed by the table.
    EXPECT_EQ(named.err, "kestrine-cli: " + img +
                             " partition 1: not a FAT12/16/32 volume: bytes per sector is 0 (a power of two from 512 "
                             "to 4096 is needed)\n");
}

TEST(CliPartition, InfoPrintsTheTableBeforeTheGeometry)
{
    PartitionedImage card = MakeCard();
    const CliRun r = RunCliCapture({"info", "--partition", "2", card.Path().string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const CliRun bare = RunCliCapture({"info", card.Extract(1).string()});
    // After the table and the chosen number, the geometry must be the same text as info prints for
    // the bare volume, with nothing added for the partition.
    EXPECT_EQ(r.out, kCardTable + "partition: 2\n" + bare.out);
    EXPECT_NE(bare.out.find("fat-type: FAT32\n"), std::string::npos);
}

TEST(CliPartition, ASingleFatPartitionIsTakenWithoutAsking)
{
    PartitionedImage gpt = MakeGptDisk();
    gpt.Copy(0, "/KEPT.TXT", "kept").Copy(0, "/GONE.TXT", PatternContent(2000, 7)).Delete(0, "/GONE.TXT");
    const CliRun info = RunCliCapture({"info", gpt.Path().string()});
    ASSERT_EQ(info.code, 0) << info.err;
    // Compares what comes before the geometry. The last line, "partition: 1", shows which
    // partition was taken though none was named.
    EXPECT_EQ(info.out.substr(0, info.out.find("fat-type")),
              "partition-table: gpt\n"
              "partition 1: start 1048576, length 8388608, type ebd0a0a2-b9e5-4433-87c0-68b9b72699c7, FAT16, "
              "label GPTFAT\n"
              "partition: 1\n");
    const fs::path out = gpt.Folder() / "gone";
    const CliRun r = RunCliCapture({"recover", "-o", out.string(), gpt.Path().string(), "/?ONE.TXT"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(out), PatternContent(2000, 7));
}

TEST(CliPartition, AWholeDiskDeviceIsReadAtItsPartitions)
{
    // An empty reason means loop devices can be used; otherwise the test is skipped and shows the
    // reason.
    if (const std::string why = LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    PartitionedImage card = MakeCard();
    fill(card);
    // Attached after fill, so the device shows the finished card, and kept to the end of the test
    // because both runs below read through it.
    const LoopDevice disk(card.Path()); // a whole disk, its partitions not split out by the kernel
    const CliRun fromDevice = RunCliCapture({"ls", "--recursive", "--tsv", "--partition", "2", disk.Path()});
    const CliRun fromImage = RunCliCapture({"ls", "--recursive", "--tsv", "--partition", "2", card.Path().string()});
    ASSERT_EQ(fromDevice.code, 0) << fromDevice.err;
    EXPECT_EQ(fromDevice.out, fromImage.out);
    const CliRun info = RunCliCapture({"info", "--partition", "1", disk.Path()});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_EQ(info.out.substr(0, kCardTable.size()), kCardTable);
}

// A recovery copies the file's runs of clusters from the partition's place
// in the image (its offset added), straight from the image file; from a
// block device the kernel does not copy that way and the bytes go through
// reads and writes; to standard output they are streamed. All give the
// same bytes, on FAT16 and FAT32.
TEST(CliPartition, ARecoveredFileIsTheSameFromTheImageTheDeviceAndToAPipe)
{
    PartitionedImage card = MakeCard();
    // Neither size is a multiple of 512: 3 MiB + 77 leaves 77 bytes in the last sector, so a copy
    // that ran on to the end of a sector or cluster would be too long.
    const std::string one = PatternContent(3 * 1024 * 1024 + 77, 21), two = PatternContent(5 * 1024 * 1024 + 5, 22);
    card.Copy(0, "/KEEP.TXT", "kept").Copy(0, "/ONE.BIN", one).Delete(0, "/ONE.BIN");
    card.Copy(1, "/KEEP.TXT", "kept").Copy(1, "/TWO.BIN", two).Delete(1, "/TWO.BIN");

    // Where loop devices are missing this stays null, and the image and pipe checks still run.
    std::unique_ptr<LoopDevice> disk;
    if (LoopDevicesUnavailable().empty())
        disk = std::make_unique<LoopDevice>(card.Path());
    for (const auto& [partition, name, content] :
         {std::tuple{"1", "/?NE.BIN", one}, std::tuple{"2", "/?WO.BIN", two}}) {
        std::vector<std::string> sources = {card.Path().string()};
        if (disk)
            sources.push_back(disk->Path());
        for (const std::string& source : sources) {
            // The partition is a plain C string here, so one side has to become a std::string
            // before + can join them.
            const fs::path out = card.Folder() / ("out" + std::string(partition));
            const CliRun r = RunCliCapture({"recover", "--partition", partition, "-o", out.string(), source, name});
            ASSERT_EQ(r.code, 0) << source << ": " << r.err;
            // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary
            // content.
            EXPECT_TRUE(ReadWholeFile(out) == content) << source << " #" << partition;
            // Removed so that the next source cannot pass on the bytes this one left under the
            // same name.
            fs::remove(out);
        }
        const CliRun piped = RunCliCapture({"recover", "--partition", partition, "-o", "-", sources[0], name});
        ASSERT_EQ(piped.code, 0) << piped.err;
        // Standard output must hold the file's bytes and nothing else; a status line printed there
        // would fail this.
        EXPECT_TRUE(piped.out == content) << "to a pipe, #" << partition;
    }
}
