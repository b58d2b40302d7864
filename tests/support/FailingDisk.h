// An image file served as a disk whose chosen sectors fail to read (EIO),
// through the FUSE file system tests/support/FailingDiskFs.cpp: a test
// points Kestrine at Path() as at a failing card. Unmounted when destroyed.
//
//   KESTRINE_SKIP_UNLESS_EMPTY(FailingDiskUnavailable());
//   FailingDisk disk(image.Path(), {{100, 103}, {250, 250}});
//   RunCliCapture({"recover", "--keep-going", ..., disk.Path().string(), ...});
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kestrine::test {

// Inclusive ranges of sector numbers.
using SectorRanges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Why this machine serves no failing disk (no /dev/fuse, no fusermount);
// empty when it does.
std::string FailingDiskUnavailable();

class FailingDisk {
public:
    // Serves `image` with `bad` failing, counted in sectors of `sectorSize`
    // bytes. Returns once the disk can be read.
    FailingDisk(const std::filesystem::path& image, const SectorRanges& bad, std::uint32_t sectorSize = 512);
    // The same, and a read that touches sector `hold` does not return until
    // Release(), as a card that hangs on a sector.
    FailingDisk(const std::filesystem::path& image, const SectorRanges& bad, std::uint32_t sectorSize,
                std::uint64_t hold);
    ~FailingDisk();
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    // The disk: a read-only file of the image's size.
    std::filesystem::path Path() const { return mountPoint_ / "disk"; }

    // Each read the disk was asked for since it was served, in order: byte
    // offset and length (a read the kernel split arrives as several).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Reads() const;

    // Waits until a read of the held sector was asked for (it is then
    // held); false if none comes within two minutes.
    bool WaitUntilHeld() const;
    // Lets the held read, and every later one of that sector, be answered.
    void Release() const;

private:
    std::filesystem::path dir_; // holds the mount point and the read log
    std::filesystem::path mountPoint_;
    pid_t server_ = -1;
    std::uint32_t sectorSize_ = 512;
    std::uint64_t hold_ = UINT64_MAX; // none
};

} // namespace kestrine::test
