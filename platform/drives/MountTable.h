// The kernel's table of mounts, as /proc/self/mountinfo lists it: which
// file system is mounted where, of which type, from which source.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrine {

struct MountEntry {
    int id = 0;               // the mount's ID, as statx reports it (STATX_MNT_ID)
    dev_t device = 0;         // the st_dev of every file on it
    std::string mountPoint;   // unescaped
    std::string fsType;       // "ext4", "vfat", "fuseblk", "fuse.fusefat", ...
    std::string source;       // "/dev/sdb1", "/home/u/stick.img", "fusefat", ... unescaped
    std::string root;         // the folder of its file system that shows at the mount point, unescaped
    std::string superOptions; // the file system's own options: "rw,lowerdir=/a:/b,upperdir=/c,..."
};

// The entries of mountinfo text; lines that do not parse are left out.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// The table read from `mountInfo`; empty when it cannot be read.
std::vector<MountEntry> ReadMountTable(const std::filesystem::path& mountInfo);

// The mount a file lives on: by its mount ID where known, else by its
// device number (the last mount of that device, as the kernel lists them
// in order). Null when the table holds none.
const MountEntry* FindMount(const std::vector<MountEntry>& table, dev_t device, std::optional<int> mountId);

// The folders an overlay mount is made of, upper layer first, then each
// lower layer from the top; empty for any other mount.
std::vector<std::string> OverlayLayers(const MountEntry& mount);

// The mount ID of an open file, or of a path (following links), where the
// kernel reports one.
std::optional<int> MountIdOf(int fd);
std::optional<int> MountIdOf(const std::string& path);

} // namespace kestrine
