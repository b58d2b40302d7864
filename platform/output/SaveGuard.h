// The one guard between a recovered file and the evidence: nothing is ever
// written onto an examined image or device. The window and every command
// ask it about a target before anything is read for it, and the output
// files ask it again about the file they opened, before writing a byte.
//
// A target is refused as written OVER the evidence when
// - it is a device node, or
// - it is (the same file, through a hard link, a symlink, a bind mount or
//   an overlay mount showing it from one of its layers) an examined image, the file behind an examined loop device, or another
//   backing that must never be replaced (the window's other drives).
// A target is refused as written ONTO the evidence when the file system of
// its folder (or of the nearest folder above that exists)
// - lives on an examined device, on a partition of it, or on the disk it
//   is a partition of;
// - lives on a loop device whose backing file is an examined image or lies
//   on such a device, or on a device built on one (device mapper);
// - is mounted from a source (/proc/self/mountinfo) that is such a device,
//   an examined image, or a file on such a device;
// - is a FUSE file system whose server process holds such a device, image
//   or file open (the folder's st_dev is then the FUSE connection).
#pragma once

#include "platform/drives/SystemRoots.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kestrine {

// Which file a path is: its device and inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class SaveRefusal {
    None,
    OverExamined,     // the target is the evidence itself, or a device node
    OnExaminedDevice, // the target's file system keeps its data on the evidence
};

struct SaveVerdict {
    SaveRefusal refusal = SaveRefusal::None;
    std::string reason; // what was found, e.g. "it is the examined image /home/u/stick.img"
    bool Allowed() const { return refusal == SaveRefusal::None; }
};

class SaveGuard {
public:
    // Nothing examined: only device nodes are refused.
    SaveGuard() = default;
    // `examined`: the images and devices being examined, which nothing may
    // be written over or onto. `neverReplaced`: further backings that may
    // not be written over (the window's other drives). What the examined
    // devices relate to (partitions, loop devices) is looked up once, here.
    explicit SaveGuard(const std::vector<std::string>& examined, const std::vector<std::string>& neverReplaced = {},
                       SystemRoots roots = {});

    // A target path before it is written: the file it names, where it
    // exists, and the file system it will be written to (the folder it goes
    // into, or the nearest existing one above, after following links).
    SaveVerdict Check(const std::string& target) const;
    // A folder that files will be written into, or made in.
    SaveVerdict CheckFolder(const std::string& folder) const;
    // A file as it was opened for writing; `shown` names it in the reason.
    SaveVerdict CheckOpened(int fd, const std::string& shown) const;
    // The name `name` in the open folder `folder`: the file it names (after
    // following links), where it exists, else the folder's file system.
    SaveVerdict CheckIn(int folder, const std::string& name, const std::string& shown) const;

private:
    struct Protected {
        FileIdentity identity;
        std::string what; // "the examined image /x/a.img"
    };

    void addExaminedDevice(dev_t device, const std::string& path);
    void addProtectedFile(const std::string& path, const std::string& what);
    void addDerivedDevices();

    std::optional<std::string> fileWhy(const struct stat& st) const;
    std::optional<std::string> deviceWhy(dev_t device) const;
    std::optional<std::string> holdsWhy(const struct stat& st) const;
    std::vector<std::filesystem::path> layerFiles(const std::filesystem::path& path) const;
    SaveVerdict judgeFile(const struct stat& st, const std::filesystem::path& path, const std::string& shown) const;
    SaveVerdict judgeFileSystem(dev_t device, std::optional<int> mountId, const std::string& shown) const;

    std::vector<Protected> files_;
    std::map<dev_t, std::string> devices_; // devices nothing may be written onto, and why
    SystemRoots roots_;
};

} // namespace kestrine
