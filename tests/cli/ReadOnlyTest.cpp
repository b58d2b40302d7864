// Kestrine only reads the volume it examines. Everything it can do to a
// volume is done to the demo image — every directory listed, every deleted
// file collected and written out, through the volume code and through
// kestrine-cli — and afterwards the image has the same bytes, the same
// modification and change times, and every descriptor that was opened on
// it was opened read-only.
#include "cli/ExitCodes.h"
#include "platform/dos/SectorService.h"
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "volume/RecoveredFileWriter.h"
#include "volume/Recovery.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The access modes (O_RDONLY, O_WRONLY, O_RDWR) of every descriptor of this
// process that is open on `file`, as the kernel reports them.
std::vector<int> accessModesOpenOn(const fs::path& file)
{
    std::vector<int> modes;
    const fs::path target = fs::canonical(file);
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const fs::path link = fs::read_symlink(fd.path(), ec);
        if (ec || link != target)
            continue;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        std::string key;
        while (info >> key)
            if (key == "flags:") {
                std::string octal;
                info >> octal;
                modes.push_back(static_cast<int>(std::stoul(octal, nullptr, 8)) & O_ACCMODE);
                break;
            }
    }
    return modes;
}

struct Times {
    timespec modified, changed;
};

Times timesOf(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return {st.st_mtim, st.st_ctim};
}

bool operator==(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

} // namespace

TEST(ReadOnly, ListingAndRecoveringEverythingLeavesTheImageAsItWas)
{
    TempDir work, out;
    const fs::path image = MakeDemoImage(work.Path());
    const std::string bytesBefore = readFile(image);
    const Times timesBefore = timesOf(image);

    // The real sector service, through an opener that notes the access
    // mode of every backing it opens.
    auto openedModes = std::make_shared<std::vector<int>>();
    Drive drive;
    drive.Letter = 'C';
    drive.Backing = image.string();
    const DriveTable table({drive});
    const DiskServiceOpener opener = [table, openedModes] {
        return std::make_unique<SectorService>(table, [openedModes](const Drive& d) {
            Expected<std::unique_ptr<Backing>, std::string> backing = SectorService::OpenFileBacking(d);
            if (const auto* file = backing ? dynamic_cast<const FileBacking*>(backing->get()) : nullptr)
                openedModes->push_back(::fcntl(file->Descriptor(), F_GETFL) & O_ACCMODE);
            return backing;
        });
    };

    {
        FAT volume('C', opener);
        ASSERT_TRUE(volume.Valid()) << volume.FailureReason();
        std::vector<std::uint32_t> pending{0};
        int directories = 0, collected = 0;
        while (!pending.empty()) {
            const std::uint32_t cluster = pending.back();
            pending.pop_back();
            std::vector<EntryRow> rows;
            ListDirectory(volume, cluster, EntryFilter::All, rows);
            ++directories;
            for (const EntryRow& row : rows) {
                if (row.Kind == kDirectory && row.Caption != kParentCaption)
                    pending.push_back(row.Data.FirstCluster);
                if (!IsDeletedKind(row.Kind))
                    continue;
                // Lost files and deleted folders too: the command refuses
                // them, but collecting them must not write either.
                const std::optional<CollectedFile> file = CollectDeletedFile(volume, row.Data);
                ASSERT_TRUE(file);
                const fs::path target = out.Path() / ("volume-" + std::to_string(++collected));
                EXPECT_EQ(
                    WriteRecoveredFile(*file, target.string(), Replace::Never, SaveGuard({image.string()})).outcome,
                    WriteOutcome::Written);
            }
            // While the volume is open its descriptor is there to be seen.
            const std::vector<int> open = accessModesOpenOn(image);
            ASSERT_FALSE(open.empty());
            for (int mode : open)
                EXPECT_EQ(mode, O_RDONLY);
        }
        EXPECT_EQ(directories, 5);
        EXPECT_EQ(collected, 7); // six in the root, one in DOCS
    }
    EXPECT_TRUE(accessModesOpenOn(image).empty()) << "the volume closes its drive";
    ASSERT_FALSE(openedModes->empty());
    for (int mode : *openedModes)
        EXPECT_EQ(mode, O_RDONLY);

    // The command line: the whole volume listed, every recoverable file recovered.
    const CliRun listing = RunCliCapture({"ls", "--recursive", "--tsv", image.string()});
    ASSERT_EQ(listing.code, 0) << listing.err;
    std::istringstream lines(listing.out);
    std::string line;
    int recovered = 0;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        if (cells.size() < 8 || cells[1] != "deleted-file" || cells[7] != "Recoverable")
            continue;
        const std::string path = (cells[0] == "/" ? "" : cells[0]) + "/" + cells[2];
        const CliRun r =
            RunCliCapture({"recover", "--cluster", cells[5], "--output",
                           (out.Path() / ("cli-" + std::to_string(++recovered))).string(), image.string(), path});
        // ?AP.TMP began at the cluster the later Travel diary.txt took.
        EXPECT_EQ(r.code, path == "/?AP.TMP" ? cli::kExitDamaged : cli::kExitDone) << path << ": " << r.err;
    }
    EXPECT_EQ(recovered, 5);

    EXPECT_TRUE(readFile(image) == bytesBefore) << "the image's bytes changed";
    const Times timesAfter = timesOf(image);
    EXPECT_TRUE(timesAfter.modified == timesBefore.modified);
    EXPECT_TRUE(timesAfter.changed == timesBefore.changed);
}
