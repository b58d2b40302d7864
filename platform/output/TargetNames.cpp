#include "platform/output/TargetNames.h"

#include "platform/drives/FuseServers.h"
#include "platform/drives/MountTable.h"
#include "platform/output/ExistingFolder.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace fs = std::filesystem;

namespace kestrine {

namespace {

// statfs's f_type of the kernel's drivers.
constexpr unsigned long kMsdosMagic = 0x4d44;     // vfat, msdos
constexpr unsigned long kExfatMagic = 0x2011BAB0; // exfat
constexpr unsigned long kNtfsMagic = 0x5346544e;  // ntfs (the old driver)
constexpr unsigned long kNtfs3Magic = 0x7366746e; // ntfs3
constexpr unsigned long kFuseMagic = 0x65735546;  // any FUSE file system

bool namesFatLike(const std::string& text)
{
    return text.find("fat") != std::string::npos || text.find("ntfs") != std::string::npos;
}

// A FUSE mount: "fuseblk" is how ntfs-3g and exfat-fuse mount a block
// device; "fuse.TYPE" names the server's type. Plain "fuse" says nothing,
// so the server's program is asked.
bool fuseIsFatLike(const fs::path& folder, dev_t device, const SystemRoots& roots)
{
    const std::vector<MountEntry> table = ReadMountTable(roots.mountInfo);
    const MountEntry* mount = FindMount(table, device, MountIdOf(folder.string()));
    if (mount != nullptr && (mount->fsType == "fuseblk" || namesFatLike(mount->fsType)))
        return true;
    for (const FuseServer& server : FuseServersOf(device, roots.proc))
        if (namesFatLike(server.name))
            return true;
    return false;
}

} // namespace

bool TakesWindowsNamesOnly(const std::string& folder, const SystemRoots& roots)
{
    struct stat st {};
    const fs::path existing = NearestExisting(folder, st);
    struct statfs info {};
    if (::statfs(existing.c_str(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case kMsdosMagic:
    case kExfatMagic:
    case kNtfsMagic:
    case kNtfs3Magic: return true;
    case kFuseMagic: return fuseIsFatLike(existing, st.st_dev, roots);
    default: return false;
    }
}

std::string WindowsSafeName(const std::string& name)
{
    std::string safe = name;
    for (char& c : safe)
        if (std::strchr("?*:<>|\"\\", c) != nullptr || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    for (std::size_t end = safe.size(); end > 0 && (safe[end - 1] == '.' || safe[end - 1] == ' '); --end)
        safe[end - 1] = '_';
    return safe;
}

std::string NameFor(const std::string& folder, const std::string& name, const SystemRoots& roots)
{
    return TakesWindowsNamesOnly(folder, roots) ? WindowsSafeName(name) : name;
}

} // namespace kestrine
