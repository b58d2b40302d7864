#include "platform/output/SaveGuard.h"

#include "platform/drives/BlockDevices.h"
#include "platform/drives/FuseServers.h"
#include "platform/drives/MountTable.h"
#include "platform/output/ExistingFolder.h"
#include "platform/sources/ImageFile.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrine {

namespace {

std::string nameOf(dev_t device, const SystemRoots& roots)
{
    if (const std::optional<BlockDevice> block = DescribeBlockDevice(device, roots))
        return block->name;
    return "device " + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// Where a link leads, followed as far as it goes: a dangling link names the
// file that opening it would create.
fs::path followLinks(fs::path path)
{
    std::error_code ec;
    for (int hop = 0; hop < 40 && fs::is_symlink(path, ec); ++hop) {
        const fs::path link = fs::read_symlink(path, ec);
        if (ec)
            break;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path;
}

// The files an overlay shows at `path`: the same name in each of its
// layers, and theirs in turn where a layer is itself on an overlay. The
// overlay reports device and inode numbers of its own, so its file and the
// layer's file it shows are one file only by their names. Writing to the
// layer's file changes what the overlay shows; writing to the overlay's
// copies it up into the upper layer.
void addLayerFiles(const fs::path& path, const std::vector<MountEntry>& table, std::vector<fs::path>& files,
                   int depth = 0)
{
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    struct stat st {};
    if (ec || depth > 8 || ::stat(real.c_str(), &st) != 0)
        return;
    const MountEntry* mount = FindMount(table, st.st_dev, MountIdOf(real.string()));
    if (mount == nullptr || mount->fsType != "overlay")
        return;
    const fs::path below = fs::path(mount->root).relative_path() / real.lexically_relative(mount->mountPoint);
    for (const std::string& layer : OverlayLayers(*mount)) {
        const fs::path file = (fs::path(layer) / below).lexically_normal();
        if (::lstat(file.c_str(), &st) == 0) {
            files.push_back(file);
            addLayerFiles(file, table, files, depth + 1);
        }
    }
}

} // namespace

std::vector<fs::path> SaveGuard::layerFiles(const fs::path& path) const
{
    std::vector<fs::path> files;
    addLayerFiles(path, ReadMountTable(roots_.mountInfo), files);
    return files;
}

SaveGuard::SaveGuard(const std::vector<std::string>& examined, const std::vector<std::string>& neverReplaced,
                     SystemRoots roots)
    : roots_(std::move(roots))
{
    for (const std::string& path : examined) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            continue;
        if (S_ISBLK(st.st_mode))
            addExaminedDevice(st.st_rdev, path);
        else
            // Every segment file of an E01 or a split image is the evidence.
            for (const std::string& file : ImageFiles(path))
                addProtectedFile(file, "the examined image " + file);
    }
    for (const std::string& path : neverReplaced)
        for (const std::string& file : ImageFiles(path))
            addProtectedFile(file, "the drive " + file);
    addDerivedDevices();
}

void SaveGuard::addProtectedFile(const std::string& path, const std::string& what)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return;
    files_.push_back({{st.st_dev, st.st_ino}, what});
    for (const fs::path& layer : layerFiles(path))
        if (::stat(layer.c_str(), &st) == 0)
            files_.push_back({{st.st_dev, st.st_ino}, what});
}

void SaveGuard::addExaminedDevice(dev_t device, const std::string& path)
{
    devices_[device] = "the examined device " + path;
    const std::optional<BlockDevice> block = DescribeBlockDevice(device, roots_);
    if (!block)
        return;
    for (dev_t partition : block->partitions)
        devices_.emplace(partition, nameOf(partition, roots_) + ", a partition of the examined device " + path);
    if (block->disk)
        devices_.emplace(*block->disk, nameOf(*block->disk, roots_) + ", the disk of the examined device " + path);
    // A loop device, or a partition of one, reads the file behind it.
    std::string backing = block->backingFile;
    if (backing.empty() && block->disk)
        if (const std::optional<BlockDevice> disk = DescribeBlockDevice(*block->disk, roots_))
            backing = disk->backingFile;
    if (!backing.empty())
        addProtectedFile(backing, "the file " + backing + " behind the examined device " + path);
}

// Devices that keep their data on the evidence: loop devices over an
// examined image or a file on an examined device, and devices built on an
// examined device; then those over or on them in turn.
void SaveGuard::addDerivedDevices()
{
    if (files_.empty() && devices_.empty())
        return;
    std::vector<BlockDevice> others;
    for (dev_t device : ListBlockDevices(roots_))
        if (const std::optional<BlockDevice> block = DescribeBlockDevice(device, roots_))
            others.push_back(*block);
    for (bool grew = true; grew;) {
        grew = false;
        for (const BlockDevice& block : others) {
            if (devices_.count(block.device) != 0)
                continue;
            std::optional<std::string> why;
            struct stat st {};
            if (!block.backingFile.empty() && ::stat(block.backingFile.c_str(), &st) == 0)
                if (const std::optional<std::string> held = holdsWhy(st))
                    why = block.name + ", a loop device over " + block.backingFile + ", " + *held;
            for (dev_t under : block.builtOn)
                if (!why && devices_.count(under) != 0)
                    why = block.name + ", which is built on " + devices_.at(under);
            if (!why)
                continue;
            devices_[block.device] = *why;
            for (dev_t partition : block.partitions)
                devices_.emplace(partition, nameOf(partition, roots_) + ", a partition of " + *why);
            grew = true;
        }
    }
}

std::optional<std::string> SaveGuard::fileWhy(const struct stat& st) const
{
    const FileIdentity identity{st.st_dev, st.st_ino};
    for (const Protected& file : files_)
        if (file.identity == identity)
            return file.what;
    return std::nullopt;
}

std::optional<std::string> SaveGuard::deviceWhy(dev_t device) const
{
    const auto found = devices_.find(device);
    return found == devices_.end() ? std::nullopt : std::optional<std::string>(found->second);
}

// Why a file that some file system keeps its data in (a mount's source, a
// loop device's backing file, what a FUSE server holds open) is evidence:
// it is an examined device or image, or a file on an examined device.
std::optional<std::string> SaveGuard::holdsWhy(const struct stat& st) const
{
    if (S_ISBLK(st.st_mode)) {
        if (const std::optional<std::string> why = deviceWhy(st.st_rdev))
            return "which is " + *why;
        return std::nullopt;
    }
    if (const std::optional<std::string> why = fileWhy(st))
        return "which is " + *why;
    if (const std::optional<std::string> why = deviceWhy(st.st_dev))
        return "which lies on " + *why;
    return std::nullopt;
}

SaveVerdict SaveGuard::judgeFile(const struct stat& st, const fs::path& path, const std::string& shown) const
{
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))
        return {SaveRefusal::OverExamined, shown + " is a device node"};
    if (const std::optional<std::string> why = fileWhy(st))
        return {SaveRefusal::OverExamined, shown + " is " + *why};
    // On an overlay, the files of its layers that it shows under this name.
    if (major(st.st_dev) == 0 && !files_.empty())
        for (const fs::path& layer : layerFiles(path)) {
            struct stat layerSt {};
            if (::stat(layer.c_str(), &layerSt) == 0)
                if (const std::optional<std::string> why = fileWhy(layerSt))
                    return {SaveRefusal::OverExamined, shown + " is " + *why};
        }
    return {};
}

SaveVerdict SaveGuard::judgeFileSystem(dev_t device, std::optional<int> mountId, const std::string& shown) const
{
    if (const std::optional<std::string> why = deviceWhy(device))
        return {SaveRefusal::OnExaminedDevice, shown + " is on " + *why};
    const std::vector<MountEntry> table = ReadMountTable(roots_.mountInfo);
    const MountEntry* mount = FindMount(table, device, mountId);
    if (mount != nullptr && !mount->source.empty() && mount->source.front() == '/') {
        struct stat st {};
        if (::stat(mount->source.c_str(), &st) == 0)
            if (const std::optional<std::string> why = holdsWhy(st))
                return {SaveRefusal::OnExaminedDevice,
                        shown + " is on " + mount->mountPoint + ", mounted from " + mount->source + ", " + *why};
    }
    // A FUSE file system keeps its data wherever its server puts it.
    const bool fuse = mount != nullptr ? mount->fsType.rfind("fuse", 0) == 0 : major(device) == 0;
    if (!fuse || (files_.empty() && devices_.empty()))
        return {};
    for (const FuseServer& server : FuseServersOf(device, roots_.proc)) {
        for (const FuseServer::OpenFile& file : server.openFiles) {
            struct stat st {};
            if (::stat(file.link.c_str(), &st) != 0)
                continue;
            if (const std::optional<std::string> why = holdsWhy(st))
                return {SaveRefusal::OnExaminedDevice, shown + " is on a FUSE file system served by " + server.name +
                                                           " (process " + std::to_string(server.pid) + "), which has " +
                                                           file.target + " open, " + *why};
        }
    }
    return {};
}

SaveVerdict SaveGuard::Check(const std::string& target) const
{
    const fs::path path = followLinks(fs::absolute(target));
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // It exists: replacing it writes into it, on its own file system.
        if (SaveVerdict verdict = judgeFile(st, path, target); !verdict.Allowed())
            return verdict;
        return judgeFileSystem(st.st_dev, MountIdOf(path.string()), target);
    }
    return CheckFolder(path.parent_path().string());
}

SaveVerdict SaveGuard::CheckFolder(const std::string& folder) const
{
    struct stat st {};
    const fs::path existing = NearestExisting(folder, st);
    return judgeFileSystem(st.st_dev, MountIdOf(existing.string()), existing.string());
}

SaveVerdict SaveGuard::CheckOpened(int fd, const std::string& shown) const
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    const fs::path opened = "/proc/self/fd/" + std::to_string(fd);
    std::error_code ec;
    if (SaveVerdict verdict = judgeFile(st, fs::read_symlink(opened, ec), shown); !verdict.Allowed())
        return verdict;
    return judgeFileSystem(st.st_dev, MountIdOf(fd), shown);
}

SaveVerdict SaveGuard::CheckIn(int folder, const std::string& name, const std::string& shown) const
{
    // O_PATH looks at the file without opening it: a device node or a FIFO
    // there is judged, never opened.
    const int fd = ::openat(folder, name.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return CheckOpened(folder, shown);
    SaveVerdict verdict = CheckOpened(fd, shown);
    ::close(fd);
    return verdict;
}

} // namespace kestrine
