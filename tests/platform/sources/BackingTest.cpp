// What a drive's backing may be, and the partial files a signal leaves.
#include "platform/sources/Backing.h"
#include "platform/output/InterruptCleanup.h"
#include "platform/output/OutputFile.h"
#include "platform/output/SaveGuard.h"
#include "tests/support/FailingDisk.h"
#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

TEST(FileBacking, OnlyAnImageOrABlockDeviceIsOpened)
{
    TempDir dir;
    const fs::path image = dir.Path() / "image", fifo = dir.Path() / "fifo";
    std::ofstream(image) << "bytes";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // A FIFO with no writer would hold the open forever: it is refused
    // without waiting, as are a character device and a directory.
    const std::pair<std::string, int> cases[] = {
        {image.string(), 0}, {fifo.string(), ENOTBLK}, {"/dev/null", ENOTBLK}, {dir.Path().string(), EISDIR}};
    for (const auto& [path, expected] : cases) {
        int error = -1;
        const std::unique_ptr<FileBacking> backing = FileBacking::Open(path, error);
        EXPECT_EQ(error, expected) << path;
        EXPECT_EQ(backing != nullptr, expected == 0) << path;
    }
}

// A failing disk fails exactly the reads that touch its bad sectors, and
// serves the rest of its image unchanged: what the tests of reading past
// bad sectors rely on.
TEST(FileBacking, ReadsOfAFailingDiskFailWhereItsBadSectorsAre)
{
    KESTRINE_SKIP_UNLESS_EMPTY(FailingDiskUnavailable());
    TempDir dir;
    const fs::path image = dir.Path() / "card.img";
    std::string bytes(64 * 512, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i / 512 + i % 7);
    std::ofstream(image, std::ios::binary) << bytes;
    const FailingDisk disk(image, {{10, 11}, {40, 40}});

    int error = -1;
    const std::unique_ptr<FileBacking> backing = FileBacking::Open(disk.Path().string(), error);
    ASSERT_TRUE(backing) << error;
    struct Read {
        std::uint64_t sector, count;
        bool fails;
    };
    const Read reads[] = {{0, 10, false}, {9, 2, true}, {11, 1, true}, {12, 28, false}, {0, 64, true}, {41, 23, false}};
    for (const Read& r : reads) {
        std::vector<std::uint8_t> out(r.count * 512, 0xEE);
        const std::int64_t got = ReadUpTo(*backing, r.sector * 512, out);
        if (r.fails) {
            EXPECT_EQ(got, -EIO) << "sector " << r.sector;
            continue;
        }
        ASSERT_EQ(got, static_cast<std::int64_t>(out.size())) << "sector " << r.sector;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(r.sector * 512)))
            << "sector " << r.sector;
    }
    EXPECT_FALSE(disk.Reads().empty());
}

TEST(InterruptCleanup, ASignalRemovesThePartialFileAndEndsAsTheSignalWould)
{
    for (int signal : {SIGINT, SIGTERM}) {
        TempDir dir;
        const fs::path target = dir.Path() / "recovered.bin";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            InstallInterruptCleanup();
            const SaveGuard nothingExamined;
            StagedFile partial(target.string(), nothingExamined);
            const std::uint8_t half[] = {1, 2, 3};
            if (partial.Opened().outcome != WriteOutcome::Written || !partial.Write(half))
                ::_exit(2);
            ::raise(signal); // as Ctrl-C or kill would, part way through the file
            ::_exit(3);      // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(fs::is_empty(dir.Path())) << "a partial file stayed behind after signal " << signal;
    }
}
