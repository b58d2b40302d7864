// Recovering deleted files from real images, compared byte for byte with
// what was written, and the writer's refusals.
#include "volume/Recovery.h"
#include "tests/support/DirEntries.h"
#include "tests/support/FatImage.h"
#include "tests/support/ImageBytes.h"
#include "tests/support/ResourceLimit.h"
#include "tests/support/Rows.h"
#include "volume/ClusterRuns.h"
#include "volume/RecoveredFileWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// Recovers the row of `caption` in the root into `folder` and returns the bytes.
std::string recover(FAT& volume, const std::string& caption, const fs::path& folder, bool* partial = nullptr)
{
    std::vector<EntryRow> rows;
    ListDirectory(volume, 0, EntryFilter::All, rows);
    const EntryRow& row = RowNamed(rows, caption);
    EXPECT_EQ(row.Condition, kRecoverable) << caption;
    const std::optional<CollectedFile> file = CollectDeletedFile(volume, row.Data);
    if (!file)
        throw std::runtime_error("out of memory");
    if (partial)
        *partial = file->PartiallyDestroyed;
    const fs::path target = folder / OfferedFileName(row.CasedName, row.LongName);
    EXPECT_EQ(WriteRecoveredFile(*file, target.string(), Replace::Never, SaveGuard()).outcome, WriteOutcome::Written);
    return ReadWholeFile(target);
}

} // namespace

class RecoveryOnRealImages : public ::testing::TestWithParam<FatImageOptions> {};

TEST_P(RecoveryOnRealImages, DeletedFilesComeBackByteForByte)
{
    FatImage image(GetParam());
    auto probe = image.Mount();
    const std::uint32_t b = probe->BytesPerCluster();
    probe.reset();

    // Sizes 0, one cluster, one cluster and a byte, and several clusters.
    const std::pair<std::string, std::string> files[] = {{"/EMPTY.TXT", ""},
                                                         {"/Exactly one cluster.bin", PatternContent(b, 1)},
                                                         {"/One more byte.bin", PatternContent(b + 1, 2)},
                                                         {"/Several.bin", PatternContent(5 * b + 17, 3)}};
    for (const auto& [path, content] : files)
        image.Copy(path, content);
    for (const auto& [path, content] : files)
        image.Delete(path);

    TempDir out;
    auto volume = image.Mount();
    // An empty file has no cluster: it is Lost, as its first cluster 0 says.
    std::vector<EntryRow> rows;
    ListDirectory(*volume, 0, EntryFilter::All, rows);
    EXPECT_EQ(RowNamed(rows, "?MPTY.TXT").Condition, kLost);
    EXPECT_EQ(recover(*volume, "EXACTL~1.BIN", out.Path()), files[1].second);
    EXPECT_EQ(recover(*volume, "ONEMOR~1.BIN", out.Path()), files[2].second);
    EXPECT_EQ(recover(*volume, "SEVERAL.BIN", out.Path()), files[3].second);
    EXPECT_TRUE(fs::exists(out.Path() / "Several.bin"));
}

INSTANTIATE_TEST_SUITE_P(Images, RecoveryOnRealImages, ::testing::ValuesIn(kFatVariants));

namespace {

std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Recovers the deleted row `caption` of the root with RecoverIntoFile, the
// command line's way, into `target`.
StreamedRecovery streamInto(FAT& volume, const std::string& caption, const fs::path& target)
{
    std::vector<EntryRow> rows;
    ListDirectory(volume, 0, EntryFilter::All, rows);
    return RecoverIntoFile(volume, RowNamed(rows, caption).Data, target.string(), Replace::Never, {});
}

// FAT32 keeps a hint where the next free cluster is (FSInfo's
// FSI_Nxt_Free), which mtools follows past the gaps; 0xFFFFFFFF says "not
// known", and the search starts at the first cluster again. FAT12 and FAT16
// have no such hint.
void forgetNextFreeCluster(const fs::path& imagePath)
{
    constexpr std::size_t kFsInfoSector = 48; // 16 bits, FAT32 only: the FSInfo sector's number
    constexpr std::size_t kNextFree = 492;    // 32 bits, in the FSInfo sector
    std::fstream f(imagePath, std::ios::in | std::ios::out | std::ios::binary);
    BootRecordBytes boot{};
    f.read(reinterpret_cast<char*>(boot.data()), boot.size());
    if (le16(boot, bpb::FATSz16) != 0)
        return;
    f.seekp(std::streamoff{le16(boot, kFsInfoSector)} * le16(boot, bpb::BytsPerSec) + kNextFree);
    f.write("\xFF\xFF\xFF\xFF", 4);
}

// Whether the live chain from `first` leaves the next cluster somewhere.
bool chainIsFragmented(FAT& volume, std::uint32_t first)
{
    for (std::uint32_t c = first, next; volume.IsDataCluster(next = volume.GetFatEntry(c, kFirstFat)); c = next)
        if (next != c + 1)
            return true;
    return false;
}

} // namespace

// The command line copies each run of clusters that lie one after another
// straight from the image file into the output; the clusters around live
// ones, and the file's last partial cluster, must come out the same.
TEST_P(RecoveryOnRealImages, StreamedRunsComeBackByteForByte)
{
    FatImage image(GetParam());
    std::uint32_t b = 0;
    {
        auto probe = image.Mount();
        b = probe->BytesPerCluster();
    }
    // Runs longer than the writer's shortest copy (256 KiB), and the short
    // ones in the gaps, which are read.
    const std::string whole = PatternContent(300 * 1024 + 5, 11), pieces = PatternContent(3 * b + 260 * 1024 + 33, 12);
    // Gaps of one and two clusters before live files: the next file is
    // written into them, then after the last live one; the file after it
    // in one piece.
    image.Copy("/GAP1.TMP", PatternContent(b, 13))
        .Copy("/KEEP1.TXT", PatternContent(b, 14))
        .Copy("/GAP2.TMP", PatternContent(2 * b, 15))
        .Copy("/KEEP2.TXT", PatternContent(b, 16))
        .Delete("/GAP1.TMP")
        .Delete("/GAP2.TMP");
    forgetNextFreeCluster(image.Path());
    image.Copy("/Pieces.bin", pieces).Copy("/Whole.bin", whole);
    {
        auto volume = image.Mount();
        std::vector<EntryRow> rows;
        ListDirectory(*volume, 0, EntryFilter::All, rows);
        ASSERT_TRUE(chainIsFragmented(*volume, RowNamed(rows, "PIECES.BIN").Data.FirstCluster));
    }
    image.Delete("/Pieces.bin").Delete("/Whole.bin");

    TempDir out;
    auto volume = image.Mount();
    const StreamedRecovery w = streamInto(*volume, "WHOLE.BIN", out.Path() / "whole.bin");
    const StreamedRecovery p = streamInto(*volume, "PIECES.BIN", out.Path() / "pieces.bin");
    EXPECT_EQ(w.write.outcome, WriteOutcome::Written) << w.write.systemError;
    EXPECT_EQ(p.write.outcome, WriteOutcome::Written) << p.write.systemError;
    EXPECT_TRUE(ReadWholeFile(out.Path() / "whole.bin") == whole);
    EXPECT_TRUE(ReadWholeFile(out.Path() / "pieces.bin") == pieces);
}

// An image cut short in the middle of a deleted file (a copy that stopped):
// the copy ends early, and the first cluster it could not give fails as a
// read, reported at that cluster's sectors; no file is left behind.
TEST(RecoveredFile, AnImageCutShortInTheMiddleOfARunFailsAtThatCluster)
{
    FatImage image({16, 16384, 512, 4});
    image.Copy("/BIG.BIN", PatternContent(512 * 1024, 17)).Delete("/BIG.BIN");
    std::uint32_t missing = 0, sectorSize = 0;
    {
        auto volume = image.Mount();
        std::vector<EntryRow> rows;
        ListDirectory(*volume, 0, EntryFilter::All, rows);
        missing = volume->ClusterToSector(RowNamed(rows, "?IG.BIN").Data.FirstCluster + 100);
        sectorSize = volume->BytesPerSector();
    }
    fs::resize_file(image.Path(), std::uint64_t{missing} * sectorSize + 700); // part of that cluster is there

    TempDir out;
    auto volume = image.Mount();
    try {
        streamInto(*volume, "?IG.BIN", out.Path() / "big.bin");
        ADD_FAILURE() << "the recovery read past the end of the image";
    } catch (const EDiskAccess& failure) {
        ASSERT_TRUE(failure.Sectors.has_value());
        EXPECT_EQ(failure.Sectors->Start, missing);
        EXPECT_EQ(failure.Describe(), "Error reading disk at byte " + std::to_string(std::uint64_t{missing} * 512) +
                                          " (the range reaches past the end of the drive)");
    }
    EXPECT_TRUE(filesIn(out.Path()).empty());
}

TEST(Recovery, AFragmentedFileSkipsTheLiveClustersInItsWay)
{
    FatImage image({12, 1440, 512, 1});
    const std::string diary = PatternContent(10 * 512 + 100, 7);
    image.Copy("/GAP.TMP", "one cluster").Copy("/KEEP.TXT", PatternContent(3 * 512, 8)).Delete("/GAP.TMP");
    image.Copy("/Diary.txt", diary).Delete("/Diary.txt"); // fills GAP's cluster, then continues after KEEP
    TempDir out;
    auto volume = image.Mount();
    EXPECT_EQ(recover(*volume, "DIARY.TXT", out.Path()), diary);

    // The same walk as runs, and the bytes a content check reads over them.
    std::vector<EntryRow> rows;
    ListDirectory(*volume, 0, EntryFilter::All, rows);
    const EntryData data = RowNamed(rows, "DIARY.TXT").Data;
    const WalkedRuns walked = FreeClusterRuns(*volume, data);
    ASSERT_EQ(walked.Runs.size(), 2u);
    EXPECT_EQ(walked.Runs[0], (ClusterRun{data.FirstCluster, 1}));
    EXPECT_EQ(walked.Runs[1].Count, 10u);
    EXPECT_FALSE(walked.PartiallyDestroyed);
    ClusterRunsSource source(*volume, walked.Runs, data.Size);
    std::string read(diary.size() + 10, '\0');
    const std::size_t got = source.Read(0, std::span(reinterpret_cast<std::uint8_t*>(read.data()), read.size()));
    EXPECT_EQ(read.substr(0, got), diary);
    // A read from the middle of a cluster in the second run.
    std::string middle(700, '\0');
    source.Read(600, std::span(reinterpret_cast<std::uint8_t*>(middle.data()), middle.size()));
    EXPECT_EQ(middle, diary.substr(600, 700));
}

// Candidates of a search share windows through a cache: each still reads
// its own bytes, whether its windows come from the disk or from the cache
// (the same first fragment), and whatever a candidate before it read.
TEST(Recovery, SourcesSharingWindowsReadTheirOwnBytes)
{
    FatImage image({12, 1440, 512, 1});
    image.Copy("/DATA.BIN", PatternContent(20 * 512, 3)).Delete("/DATA.BIN");
    auto volume = image.Mount();
    const std::uint64_t size = 11 * 512 - 100;
    const auto bytes = [&](const ClusterRuns& runs, ClusterWindowCache* cache) {
        ClusterRunsSource source(*volume, runs, size, cache);
        std::vector<std::uint8_t> read(size);
        EXPECT_EQ(source.Read(0, read), size);
        return read;
    };
    ClusterWindowCache cache;
    cache.Keep(6);
    const ClusterRuns candidates[] = {
        {{2, 1}, {4, 5}, {11, 5}}, // reads the shared windows first
        {{2, 1}, {4, 5}, {10, 5}}, // the same first fragment, another rest
        {{3, 6}, {20, 5}},         // another first fragment
        {{2, 1}, {4, 10}},         // one run over the first fragment's end
    };
    for (const ClusterRuns& runs : candidates)
        EXPECT_EQ(bytes(runs, &cache), bytes(runs, nullptr)) << RunsText(runs);
    EXPECT_NE(cache.Find(4, 5), nullptr);
}

namespace {

// A floppy built by hand whose deleted file starts `back` clusters before
// the end of the data area and needs `clusters` clusters.
struct TailVolume {
    ImageBytes image{FloppyParams(), 2880};
    std::string content;
    static constexpr std::uint32_t kClusterCount = 2847;

    TailVolume(std::uint32_t first, std::uint32_t size, std::vector<std::uint32_t> used = {})
    {
        content = PatternContent(size, 9);
        const Slot entry = MakeShortSlot({"TAIL    BIN", 0x20, first, size, 0, 0, true});
        image.PutBytes(19 * 512, std::string(entry.begin(), entry.end()));
        image.SetFat(FloppyParams(), 12, 0, 0xFF0);
        image.SetFat(FloppyParams(), 12, 1, 0xFFF);
        for (std::uint32_t c : used)
            image.SetFat(FloppyParams(), 12, c, 0xFFF);
        std::uint32_t c = first;
        for (std::size_t at = 0; at < content.size(); ++c) {
            while (std::find(used.begin(), used.end(), c) != used.end())
                ++c;
            if (c > kClusterCount + 1)
                break;
            image.PutBytes((33 + (c - 2)) * 512ull, content.substr(at, 512));
            at += 512;
        }
    }
    std::unique_ptr<FAT> mount() { return std::make_unique<FAT>('C', MemoryOpener(image.Share())); }
};

} // namespace

TEST(Recovery, TheLastThreeClustersOfTheVolumeAreTaken)
{
    // Clusters 2846, 2847 and 2848 are the last three data clusters.
    TailVolume v(2846, 3 * 512 - 5);
    auto volume = v.mount();
    TempDir out;
    bool partial = true;
    EXPECT_EQ(recover(*volume, "?AIL.BIN", out.Path(), &partial), v.content);
    EXPECT_FALSE(partial);
}

TEST(Recovery, RunningOutOfFreeClustersIsPartialAndKeepsTheFullSize)
{
    // Cluster 2847 is in use: the file gets 2846 and 2848, then the search
    // passes the last data cluster.
    TailVolume v(2846, 3 * 512, {2847});
    auto volume = v.mount();
    std::vector<EntryRow> rows;
    ListDirectory(*volume, 0, EntryFilter::All, rows);
    const std::optional<CollectedFile> file = CollectDeletedFile(*volume, rows.front().Data);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->PartiallyDestroyed);
    EXPECT_EQ(file->Data.size(), 2u * 512);

    TempDir out;
    const fs::path target = out.Path() / "tail.bin";
    ASSERT_EQ(WriteRecoveredFile(*file, target.string(), Replace::Never, SaveGuard()).outcome, WriteOutcome::Written);
    const std::string written = ReadWholeFile(target);
    EXPECT_EQ(written.size(), 3u * 512);
    EXPECT_EQ(written.substr(0, 1024), v.content.substr(0, 1024));
    EXPECT_EQ(written.substr(1024), std::string(512, '\0'));
}

TEST(Recovery, AHugeClaimedSizeHoldsOnlyWhatTheVolumeCanGive)
{
    TailVolume v(2840, 4096);
    auto volume = v.mount();
    const std::optional<CollectedFile> file = CollectDeletedFile(*volume, {2840, 0xFFFFFFFF});
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->PartiallyDestroyed);
    EXPECT_EQ(file->Data.size(), 9u * 512); // clusters 2840 to 2848

    TempDir out;
    const fs::path target = out.Path() / "huge.bin";
    ASSERT_EQ(WriteRecoveredFile(*file, target.string(), Replace::Never, SaveGuard()).outcome, WriteOutcome::Written);
    EXPECT_EQ(fs::file_size(target), 0xFFFFFFFFu); // the tail is a hole, not memory
}

TEST(Recovery, AFailedReadPassesOut)
{
    FatImage image({12, 1440, 512, 1});
    image.Copy("/GONE.BIN", PatternContent(4000, 1)).Delete("/GONE.BIN");
    auto calls = std::make_shared<std::vector<RecordedCall>>();
    FAT volume('C', RecordingOpener(image.Opener(), calls, 6)); // boot sector, the root, one FAT read, then reads fail
    std::vector<EntryRow> rows;
    ListDirectory(volume, 0, EntryFilter::All, rows);
    EXPECT_THROW(CollectDeletedFile(volume, RowNamed(rows, "?ONE.BIN").Data), EDiskAccess);
}

TEST(RecoveredFile, NeverWritesOverTheExaminedDriveOrADevice)
{
    FatImage image({12, 1440, 512, 1});
    const std::string before = ReadWholeFile(image.Path());
    CollectedFile file;
    file.Size = 3;
    file.Data = {1, 2, 3};

    const WriteResult overImage =
        WriteRecoveredFile(file, image.Path().string(), Replace::Allowed, SaveGuard({image.Path().string()}));
    EXPECT_EQ(overImage.outcome, WriteOutcome::OverExaminedDrive);
    EXPECT_EQ(ReadWholeFile(image.Path()), before); // not emptied
    EXPECT_EQ(WriteRecoveredFile(file, "/dev/null", Replace::Allowed, SaveGuard()).outcome,
              WriteOutcome::OverExaminedDrive);

    TempDir out;
    const fs::path existing = out.Path() / "keep.txt";
    std::ofstream(existing) << "precious";
    EXPECT_EQ(WriteRecoveredFile(file, existing.string(), Replace::Never, SaveGuard()).outcome,
              WriteOutcome::AlreadyExists);
    EXPECT_EQ(ReadWholeFile(existing), "precious");
    EXPECT_EQ(WriteRecoveredFile(file, existing.string(), Replace::Allowed, SaveGuard()).outcome,
              WriteOutcome::Written);
    EXPECT_EQ(ReadWholeFile(existing), "\x01\x02\x03");

    const WriteResult noFolder =
        WriteRecoveredFile(file, (out.Path() / "no/such/folder.bin").string(), Replace::Allowed, {});
    EXPECT_EQ(noFolder.outcome, WriteOutcome::CannotOpen);
    EXPECT_EQ(noFolder.systemError, "No such file or directory");
}

TEST(RecoveredFile, AWriteCutShortIsAFailure)
{
    CollectedFile file;
    file.Size = 64 * 1024;
    file.Data.assign(file.Size, 0x5A);
    TempDir out;

    // A file-size limit makes the write fail part way, as a full disk would.
    WriteResult r;
    {
        const ResourceLimit limit(RLIMIT_FSIZE, 4096);
        r = WriteRecoveredFile(file, (out.Path() / "cut.bin").string(), Replace::Never, SaveGuard());
    }

    EXPECT_EQ(r.outcome, WriteOutcome::WriteFailed);
    EXPECT_EQ(r.systemError, "File too large");
}

TEST(RecoveredFile, OfferedNamesArePlainFileNames)
{
    const std::string longStem(300, 'a');
    const std::pair<std::pair<std::string, std::u16string>, std::string> cases[] = {
        {{"README.TXT", u""}, "README.TXT"},
        {{"README.TXT", u"Readme.txt"}, "Readme.txt"},
        {{"?EADME.TXT", u""}, "?EADME.TXT"},
        {{"\xC3\x84RGER.TXT", u""}, "\xC3\x84RGER.TXT"}, // the short name comes decoded, as UTF-8
        {{"X", u"../../etc/passwd"}, ".._.._etc_passwd"},
        {{"X", u"line\nbreak\x1B"}, "line_break_"},
        {{"X", u"bad\xD800surrogate"}, "bad\xEF\xBF\xBDsurrogate"},
        {{"..", u""}, "recovered"},
        {{".", u""}, "recovered"},
        {{"", u""}, "recovered"},
        {{"X", std::u16string(longStem.begin(), longStem.end()) + u".jpeg"}, std::string(250, 'a') + ".jpeg"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(OfferedFileName(input.first, input.second), expected) << input.first;

    // A cut never splits a character.
    const std::u16string wide(200, u'\u00E9');
    const std::string cut = OfferedFileName("X", wide);
    EXPECT_EQ(cut.size(), 254u);
}

TEST(RecoveredFile, StreamingTakesTheNameOnlyWhenComplete)
{
    FatImage image({12, 1440, 512, 1});
    const std::string content = PatternContent(4000, 5);
    image.Copy("/GONE.BIN", content).Delete("/GONE.BIN");
    TempDir out;
    const fs::path target = out.Path() / "gone.bin";

    {
        auto volume = image.Mount();
        std::vector<EntryRow> rows;
        ListDirectory(*volume, 0, EntryFilter::All, rows);
        const StreamedRecovery r =
            RecoverIntoFile(*volume, RowNamed(rows, "?ONE.BIN").Data, target.string(), Replace::Never, {});
        EXPECT_EQ(r.write.outcome, WriteOutcome::Written);
        EXPECT_FALSE(r.partiallyDestroyed);
        EXPECT_TRUE(ReadWholeFile(target) == content);
        EXPECT_EQ(filesIn(out.Path()), std::vector<std::string>{"gone.bin"}); // no temporary file left
        EXPECT_EQ(RecoverIntoFile(*volume, rows.front().Data, target.string(), Replace::Never, {}).write.outcome,
                  WriteOutcome::AlreadyExists);
    }

    // A read that fails part way leaves the existing file as it was, and no
    // temporary file: boot sector, root, one FAT read, then the reads fail.
    std::ofstream(target, std::ios::trunc) << "precious";
    auto calls = std::make_shared<std::vector<RecordedCall>>();
    FAT failing('C', RecordingOpener(image.Opener(), calls, 6));
    std::vector<EntryRow> rows;
    ListDirectory(failing, 0, EntryFilter::All, rows);
    EXPECT_THROW(RecoverIntoFile(failing, RowNamed(rows, "?ONE.BIN").Data, target.string(), Replace::Allowed, {}),
                 EDiskAccess);
    EXPECT_EQ(ReadWholeFile(target), "precious");
    EXPECT_EQ(filesIn(out.Path()), std::vector<std::string>{"gone.bin"});
}

TEST(RecoveredFile, AStreamedWriteCutShortLeavesNothing)
{
    FatImage image({16, 16384, 512, 4});
    image.Copy("/BIG.BIN", PatternContent(64 * 1024, 6)).Delete("/BIG.BIN");
    auto volume = image.Mount();
    std::vector<EntryRow> rows;
    ListDirectory(*volume, 0, EntryFilter::All, rows);
    TempDir out;

    StreamedRecovery r;
    {
        const ResourceLimit limit(RLIMIT_FSIZE, 4096);
        r = RecoverIntoFile(*volume, RowNamed(rows, "?IG.BIN").Data, (out.Path() / "big.bin").string(), Replace::Never,
                            {});
    }

    EXPECT_EQ(r.write.outcome, WriteOutcome::WriteFailed);
    EXPECT_EQ(r.write.systemError, "File too large");
    EXPECT_TRUE(filesIn(out.Path()).empty());
}
