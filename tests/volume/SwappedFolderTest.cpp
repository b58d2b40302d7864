// A recovery writes where the save guard looked: its output folder is
// opened once, and what it makes goes into that folder even if, while the
// volume is read, the folder's path is renamed and a link to the examined
// image's folder put in its place. The swap is made by a wrapper around the
// sector service, at the first read after the target was judged, or by the
// listener between two files: no real part can time it.
#include "platform/dos/SectorService.h"
#include "platform/output/SaveGuard.h"
#include "tests/support/FatImage.h"
#include "tests/support/ForwardingService.h"
#include "tests/support/Rows.h"
#include "volume/EntryRow.h"
#include "volume/RecoverAll.h"
#include "volume/RecoveredFileWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// Runs the action it holds, once, at the next call that reads the drive.
class SwapOnRead final : public ForwardingService {
public:
    SwapOnRead(std::unique_ptr<DiskService> inner, std::shared_ptr<std::function<void()>> action)
        : ForwardingService(std::move(inner)), action_(std::move(action))
    {
    }
    bool DeviceIoControl(std::uint32_t controlCode, DIOC_REGISTERS& regs) override
    {
        if (*action_)
            std::exchange(*action_, {})();
        return ForwardingService::DeviceIoControl(controlCode, regs);
    }

private:
    std::shared_ptr<std::function<void()>> action_;
};

std::vector<std::uint8_t> bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The examined image, card.img in a folder of its own, with two deleted
// files; the output folder "out" beside it.
struct Swappable {
    TempDir dir;
    fs::path evidence = dir.Path() / "evidence" / "card.img";
    fs::path out = dir.Path() / "out";
    std::shared_ptr<std::function<void()>> action = std::make_shared<std::function<void()>>();
    std::unique_ptr<FAT> volume;
    std::vector<EntryRow> rows;

    Swappable()
    {
        FatImage image{ClusterPerSectorFloppy()};
        image.Copy("/CARD.IMG", "the first").Copy("/NOTE.TXT", "the second").Delete("/CARD.IMG").Delete("/NOTE.TXT");
        fs::create_directories(evidence.parent_path());
        fs::create_directories(out);
        fs::copy_file(image.Path(), evidence);
        Drive drive;
        drive.Letter = 'C';
        drive.Backing = evidence.string();
        const DriveTable table({drive});
        volume = std::make_unique<FAT>('C', [table, action = action] {
            return std::make_unique<SwapOnRead>(std::make_unique<SectorService>(table), action);
        });
        ListDirectory(*volume, 0, EntryFilter::All, rows);
    }

    // "out" becomes "out.old", and "out" a link to the evidence's folder.
    void Swap()
    {
        fs::rename(out, dir.Path() / "out.old");
        fs::create_directory_symlink(evidence.parent_path(), out);
    }
};

} // namespace

TEST(SwappedFolder, ARecoveryThatReplacesPlacesItsFileInTheFolderThatWasJudged)
{
    Swappable s;
    const std::vector<std::uint8_t> before = bytesOf(s.evidence);
    const SaveGuard guard({s.evidence.string()});
    *s.action = [&] { s.Swap(); };
    const StreamedRecovery r = RecoverIntoFile(*s.volume, RowNamed(s.rows, "?ARD.IMG").Data,
                                               (s.out / "card.img").string(), Replace::Allowed, guard);
    EXPECT_FALSE(*s.action) << "the volume was never read";
    EXPECT_EQ(r.write.outcome, WriteOutcome::Written) << r.write.reason << r.write.systemError;
    EXPECT_TRUE(bytesOf(s.evidence) == before);
    const std::vector<std::uint8_t> recovered = bytesOf(s.dir.Path() / "out.old" / "card.img");
    EXPECT_EQ(std::string(recovered.begin(), recovered.end()), "the first");
}

TEST(SwappedFolder, RecoverAllKeepsWritingIntoTheFolderItOpened)
{
    Swappable s;
    const std::vector<std::uint8_t> before = bytesOf(s.evidence);
    const SaveGuard guard({s.evidence.string()});
    struct SwapBetweenFiles final : RecoverAllListener {
        Swappable& s;
        explicit SwapBetweenFiles(Swappable& swappable) : s(swappable) {}
        void Starting(std::size_t index, const fs::path&) override
        {
            if (index == 1)
                s.Swap();
        }
    } listener(s);
    const RecoverAllSummary summary = RecoverAll(*s.volume, {}, s.out, guard, {}, listener);
    EXPECT_EQ(summary.recovered, 2u);
    EXPECT_TRUE(bytesOf(s.evidence) == before);
    EXPECT_TRUE(fs::exists(s.dir.Path() / "out.old" / "?ARD.IMG")) << "the first file";
    EXPECT_TRUE(fs::exists(s.dir.Path() / "out.old" / "?OTE.TXT")) << "the second file";
    std::vector<fs::path> inEvidence;
    for (const fs::directory_entry& entry : fs::directory_iterator(s.evidence.parent_path()))
        inEvidence.push_back(entry.path().filename());
    EXPECT_EQ(inEvidence, std::vector<fs::path>{"card.img"});
}
