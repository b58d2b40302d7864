// Real loop devices and mounts for the tests that need them: root, loop
// devices, FUSE. Each one undoes itself when destroyed, so a failing test
// still unmounts and detaches. A test asks first why it could not have
// them, and skips with that reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrine::test {

// Why this machine gives this test no loop devices (not root, no
// /dev/loop-control, none free); empty when it does.
std::string LoopDevicesUnavailable();
// Why it gives no bind or overlay mounts (not root); empty when it does.
std::string BindMountsUnavailable();
// Why it gives no FUSE mounts of FAT images (no /dev/fuse, fusefat or
// fusermount missing); empty when it does.
std::string FuseFatUnavailable();
// Why it gives no exFAT mounts through FUSE (exfat-fuse mounts block
// devices only when run as root, so loop devices are needed too).
std::string ExfatFuseUnavailable();

// A loop device over an image file: losetup -f --show, losetup -d. Its
// logical sectors are `sectorSize` bytes (losetup --sector-size).
class LoopDevice {
public:
    explicit LoopDevice(const std::filesystem::path& image, unsigned sectorSize = 512);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A file system mounted at a folder (made if missing), or a file bound over
// a file, for the life of the object.
class Mounted {
public:
    enum class Kind {
        Ext2,      // mount -t ext2 DEVICE
        Bind,      // mount --bind SOURCE (a folder or a file); options such as "ro" by a remount
        FuseFat,   // fusefat -o rw+ SOURCE (an image or a device)
        ExfatFuse, // mount.exfat-fuse DEVICE
        Overlay,   // mount -t overlay, SOURCE the lower folder; its upper and work folders made beside AT
    };
    Mounted(Kind kind, const std::string& source, const std::filesystem::path& at, const std::string& options = {});
    ~Mounted();
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    const std::filesystem::path& At() const { return at_; }

private:
    Kind kind_;
    std::string source_;
    std::filesystem::path at_;
};

// A fresh ext2 image of `sizeKiB` at `path`, made by mkfs.ext2.
void MakeExt2Image(const std::filesystem::path& path, unsigned sizeKiB = 4096);

struct ExfatImageOptions {
    std::uint64_t sizeKiB = 8192;
    // Bytes per sector. mkfs.exfat takes it from the device it formats (a
    // plain file counts as 512), so any other size is formatted through a
    // loop device of that sector size, which needs root.
    unsigned sectorSize = 512;
    unsigned clusterBytes = 0; // mkfs.exfat -c; 0 lets it choose by the volume's size
    std::string label;         // mkfs.exfat -L; empty for none
};

// A fresh exFAT image at `path` (sparse: only what mkfs.exfat writes takes
// room), made by mkfs.exfat.
void MakeExfatImage(const std::filesystem::path& path, const ExfatImageOptions& options);
void MakeExfatImage(const std::filesystem::path& path, unsigned sizeKiB = 8192);

} // namespace kestrine::test

// Skips the running gtest test when `reason` (an expression giving why the
// machine cannot run it) is not empty.
#define KESTRINE_SKIP_UNLESS_EMPTY(reason)                                                                             \
    do {                                                                                                               \
        const std::string kestrineSkipReason = (reason);                                                               \
        if (!kestrineSkipReason.empty())                                                                               \
            GTEST_SKIP() << kestrineSkipReason;                                                                        \
    } while (0)
