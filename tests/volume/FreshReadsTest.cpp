// Each operation on a mounted volume reads the drive anew: a listing or a
// recovery made after the drive changed sees the change, on the same FAT
// object; within one operation the drive is read in a few large pieces.
#include "platform/dos/SectorService.h"
#include "platform/output/SaveGuard.h"
#include "tests/support/FatImage.h"
#include "tests/support/ImageBytes.h"
#include "tests/support/Rows.h"
#include "volume/EntryRow.h"
#include "volume/RecoveredFileWriter.h"
#include "volume/Recovery.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fstream>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// The image file itself, each of its reads counted.
class CountingFileBacking final : public Backing {
public:
    CountingFileBacking(std::unique_ptr<FileBacking> file, std::shared_ptr<int> reads)
        : file_(std::move(file)), reads_(std::move(reads))
    {
    }
    std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        ++*reads_;
        return file_->ReadAt(offset, out);
    }

private:
    std::unique_ptr<FileBacking> file_;
    std::shared_ptr<int> reads_;
};

// An image mounted once, through the real sector service over the image
// file; counts the reads of the file and the device calls of the volume code.
struct CountedVolume {
    std::shared_ptr<int> fileReads = std::make_shared<int>(0);
    std::shared_ptr<std::vector<RecordedCall>> calls = std::make_shared<std::vector<RecordedCall>>();
    std::unique_ptr<FAT> volume;

    explicit CountedVolume(const FatImage& image)
    {
        const DriveTable table = image.Table('C');
        const std::shared_ptr<int> reads = fileReads;
        const DiskServiceOpener service = [table, reads] {
            return std::make_unique<SectorService>(
                table, [reads](const Drive& drive) -> Expected<std::unique_ptr<Backing>, std::string> {
                    int errorNumber = 0;
                    std::unique_ptr<FileBacking> file = FileBacking::Open(drive.Backing, errorNumber);
                    if (!file)
                        return Unexpected(std::string(errorNumber != 0 ? std::strerror(errorNumber) : ""));
                    return std::make_unique<CountingFileBacking>(std::move(file), reads);
                });
        };
        volume = std::make_unique<FAT>('C', RecordingOpener(service, calls));
        if (!volume->Valid())
            throw std::runtime_error(volume->FailureReason());
    }

    // Lists the root; `reads` and `deviceCalls` get what the listing took.
    std::vector<EntryRow> listRoot(int& reads, int& deviceCalls) const
    {
        const int readsBefore = *fileReads;
        const std::size_t callsBefore = calls->size();
        std::vector<EntryRow> rows;
        ListDirectory(*volume, 0, EntryFilter::All, rows);
        reads = *fileReads - readsBefore;
        deviceCalls = static_cast<int>(calls->size() - callsBefore);
        return rows;
    }
};

// "caption condition" of each row, e.g. "?LD.TXT Recoverable", "KEEP.TXT".
std::vector<std::string> lines(const std::vector<EntryRow>& rows)
{
    std::vector<std::string> out;
    for (const EntryRow& row : rows)
        out.push_back(row.Condition.empty() ? row.Caption : row.Caption + " " + row.Condition);
    return out;
}

} // namespace

class FreshReads : public ::testing::TestWithParam<FatImageOptions> {};

TEST_P(FreshReads, EachListingOfOneVolumeSeesTheDriveAsItIsThen)
{
    FatImage image(GetParam());
    image.Copy("/KEEP.TXT", "stays").Copy("/OLD.TXT", "goes later");
    for (int i = 0; i < 8; ++i)
        image.Copy("/F" + std::to_string(i) + ".TXT", "file " + std::to_string(i));
    for (int i = 0; i < 8; i += 2)
        image.Delete("/F" + std::to_string(i) + ".TXT");
    CountedVolume counted(image);

    int reads = 0, deviceCalls = 0;
    const std::vector<std::string> before = lines(counted.listRoot(reads, deviceCalls));
    EXPECT_EQ(before, (std::vector<std::string>{"?0.TXT Recoverable", "?2.TXT Recoverable", "?4.TXT Recoverable",
                                                "?6.TXT Recoverable", "F1.TXT", "F3.TXT", "F5.TXT", "F7.TXT",
                                                "KEEP.TXT", "OLD.TXT", "TEST"}));
    // The root and a FAT read for each deleted entry's condition: the
    // device calls come from what the file gave in a few reads.
    // On a FAT32 volume whose data area reaches cluster 65,536, a deleted
    // entry may have lost its high word, and the first cluster of each of
    // its free candidates is read too (volume/ClearedHighWord.h): one more
    // read for each of the four deleted files.
    const int candidateReads = counted.volume->ClusterCount() + 1 >= 0x10000 ? 4 : 0;
    EXPECT_GE(deviceCalls, 5);
    EXPECT_LE(reads, 4 + candidateReads);
    EXPECT_LT(reads, deviceCalls);

    // Another program changes the drive; the volume stays mounted. (mtools
    // puts the new entry in the first deleted slot, F0.TXT's.)
    image.Copy("/NEW.TXT", "arrived").Delete("/OLD.TXT").Delete("/F1.TXT");
    const std::vector<std::string> after = lines(counted.listRoot(reads, deviceCalls));
    EXPECT_EQ(after, (std::vector<std::string>{"?1.TXT Recoverable", "?2.TXT Recoverable", "?4.TXT Recoverable",
                                               "?6.TXT Recoverable", "?LD.TXT Recoverable", "F3.TXT", "F5.TXT",
                                               "F7.TXT", "KEEP.TXT", "NEW.TXT", "TEST"}));
    EXPECT_LE(reads, 4 + candidateReads + 1); // and the fifth deleted file's
}

INSTANTIATE_TEST_SUITE_P(Images, FreshReads, ::testing::ValuesIn(kFatVariants));

TEST(FreshReads, ARecoveryAfterAListingReadsTheClustersAsTheyAreThen)
{
    FatImage image(ClusterPerSectorFloppy());
    const std::string first = PatternContent(1500, 1), later = PatternContent(1500, 2);
    image.Copy("/GONE.BIN", first).Delete("/GONE.BIN");
    CountedVolume counted(image);
    FAT& volume = *counted.volume;

    int reads = 0, deviceCalls = 0;
    const EntryData gone = RowNamed(counted.listRoot(reads, deviceCalls), "?ONE.BIN").Data;
    {
        const std::optional<CollectedFile> file = CollectDeletedFile(volume, gone);
        ASSERT_TRUE(file);
        EXPECT_EQ(std::string(file->Data.begin(), file->Data.begin() + 1500), first);
    }

    // The free clusters are written over by another program.
    {
        std::fstream bytes(image.Path(), std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp(static_cast<std::streamoff>(std::uint64_t{volume.ClusterToSector(gone.FirstCluster)} * 512));
        bytes.write(later.data(), static_cast<std::streamsize>(later.size()));
    }
    const int readsBefore = *counted.fileReads;
    const std::optional<CollectedFile> file = CollectDeletedFile(volume, gone);
    ASSERT_TRUE(file);
    EXPECT_EQ(std::string(file->Data.begin(), file->Data.begin() + 1500), later);
    EXPECT_LE(*counted.fileReads - readsBefore, 3); // three clusters and their FAT entries

    // A live file now takes the deleted file's first cluster (and its
    // directory slot). The command line's way, straight into a file, reads
    // the FAT anew as well: it passes over that cluster and takes the next
    // free ones (the third past the file's end was never written: zero
    // bytes).
    image.Copy("/PAD.TXT", "x");
    ASSERT_EQ(RowNamed(counted.listRoot(reads, deviceCalls), "PAD.TXT").Data.FirstCluster, gone.FirstCluster);
    EXPECT_STREQ(ConditionOf(volume, gone.FirstCluster), kLost);
    TempDir out;
    const std::string target = (out.Path() / "gone.bin").string();
    const SaveGuard nothingExamined;
    EXPECT_EQ(RecoverIntoFile(volume, gone, target, Replace::Never, nothingExamined).write.outcome,
              WriteOutcome::Written);
    EXPECT_EQ(ReadWholeFile(target), later.substr(512) + std::string(512, '\0'));
}
