/*
 * Runs failing-disk-fs as a child process that serves an image over FUSE, and talks to it through
 * a temporary folder. The constructor forks the server and returns once its disk file shows up.
 * The server logs the reads it gets in that folder, where Reads parses them and WaitUntilHeld
 * polls them; Release creates the file that ends a hold. The destructor releases, unmounts, reaps
 * the child and deletes the folder, in that order.
 */
#include "tests/support/FailingDisk.h"

#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrine::test {

namespace {

std::string badList(const SectorRanges& bad)
{
    std::string text;
    // Ranges {100, 103} and {250, 250} give "100-103,250-250"; an empty list gives "-", which the
    // server's parser takes as no bad sectors.
    for (const auto& [from, to] : bad)
        text += (text.empty() ? "" : ",") + std::to_string(from) + "-" + std::to_string(to);
    return text.empty() ? "-" : text;
}

} // namespace

std::string FailingDiskUnavailable()
{
    if (!fs::exists("/dev/fuse"))
        return "this machine has no /dev/fuse";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "/dev/fuse may not be opened by this user";
    try {
        // command -v is built into the shell, hence sh; a missing program makes it exit non-zero,
        // which RunTool turns into an exception.
        RunTool({"sh", "-c", "command -v fusermount"});
    } catch (const std::exception&) {
        return "fusermount is not installed (scripts/install-deps installs it)";
    }
    return {};
}

FailingDisk::FailingDisk(const fs::path& image, const SectorRanges& bad, std::uint32_t sectorSize)
    : FailingDisk(image, bad, sectorSize, UINT64_MAX)
{
}

FailingDisk::FailingDisk(const fs::path& image, const SectorRanges& bad, std::uint32_t sectorSize, std::uint64_t hold)
    : sectorSize_(sectorSize), hold_(hold)
{
    char pattern[] = "/tmp/kestrine-failing-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("cannot make a folder for the failing disk");
    dir_ = pattern;
    // The mount covers only this subfolder, so the log and the release file beside it stay
    // reachable.
    mountPoint_ = dir_ / "mnt";
    fs::create_directory(mountPoint_);
    const std::string log = (dir_ / "reads").string();
    std::ofstream(log).close();

    std::vector<std::string> args{KESTRINE_FAILING_DISK_FS, "--sector-size", std::to_string(sectorSize), "--log", log};
    if (hold != UINT64_MAX)
        args.insert(args.end(), {"--hold", std::to_string(hold) + ":" + (dir_ / "release").string()});
    args.insert(args.end(), {image.string(), badList(bad), mountPoint_.string()});
    server_ = ::fork();
    if (server_ < 0)
        throw std::runtime_error("cannot start failing-disk-fs");
    if (server_ == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Served once the mount point shows the disk instead of an empty folder.
    // The server either gets there or ends, however long a loaded machine
    // takes: the wait is bounded by that, not by a clock.
    for (;;) {
        struct stat st {};
        if (::stat(Path().c_str(), &st) == 0)
            return;
        int status = 0;
        if (::waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            // No destructor runs for a constructor that throws, so the folder is removed here,
            // after waitpid has reaped the child.
            fs::remove_all(dir_);
            throw std::runtime_error("failing-disk-fs ended before it served " + image.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

FailingDisk::~FailingDisk()
{
    if (server_ > 0) {
        Release(); // a read still held would keep the unmount waiting
        try {
            RunTool({"fusermount", "-u", mountPoint_.string()});
        } catch (...) {
            ::kill(server_, SIGTERM);
            // A lazy unmount detaches the mount even while something still has it open.
            try {
                RunTool({"umount", "-l", mountPoint_.string()});
            } catch (...) {
            }
        }
        ::waitpid(server_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> FailingDisk::Reads() const
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;
    std::ifstream log(dir_ / "reads");
    for (std::uint64_t offset = 0, length = 0; log >> offset >> length;)
        reads.emplace_back(offset, length);
    return reads;
}

} // namespace kestrine::test

namespace kestrine::test {

bool FailingDisk::WaitUntilHeld() const
{
    // Polled: the server logs the read before it holds it.
    for (int tries = 0; tries < 120'000 / 5; ++tries) {
        // With 512-byte sectors and sector 100 held, a read of 4096 bytes at 49152 covers sectors
        // 96 to 103 and counts. The whole log is searched, so a read made before this call counts
        // too.
        for (const auto& [offset, length] : Reads())
            if (length > 0 && offset / sectorSize_ <= hold_ && hold_ <= (offset + length - 1) / sectorSize_)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The server checks only that the file exists, so it can stay empty and a second call changes
// nothing.
void FailingDisk::Release() const { std::ofstream(dir_ / "release").close(); }

} // namespace kestrine::test
