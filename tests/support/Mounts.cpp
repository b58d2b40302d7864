#include "tests/support/Mounts.h"

#include "tests/support/FatImage.h"

#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrine::test {

namespace {

bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    dirs += ":/usr/sbin:/sbin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Whether another process has `file` open, by the links in /proc/PID/fd
// (the test itself may hold the image it mounted).
bool heldOpen(const fs::path& file)
{
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        std::error_code fdError;
        for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            if (fs::read_symlink(fd.path(), linkError) == file)
                return true;
        }
    }
    return false;
}

// Waits until no process has `source` open: the FUSE program, unmounted,
// ends once its last writes are done, however long a loaded machine takes.
void waitUntilClosed(const std::string& source)
{
    std::error_code error;
    const fs::path file = fs::weakly_canonical(source, error);
    if (error)
        return;
    while (heldOpen(file))
        ::usleep(10000);
}

std::string fuseUnavailable(std::initializer_list<const char*> programs)
{
    if (!fs::exists("/dev/fuse"))
        return "this machine has no /dev/fuse";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "/dev/fuse may not be opened by this user";
    for (const char* program : programs)
        if (!onPath(program))
            return std::string(program) + " is not installed (scripts/install-deps installs it)";
    return {};
}

} // namespace

std::string LoopDevicesUnavailable()
{
    if (::geteuid() != 0)
        return "loop devices need root";
    if (!fs::exists("/dev/loop-control"))
        return "this machine has no /dev/loop-control";
    try {
        RunTool({"losetup", "-f"});
    } catch (const std::exception& e) {
        return std::string("no free loop device: ") + firstLine(e.what());
    }
    return {};
}

std::string BindMountsUnavailable() { return ::geteuid() == 0 ? std::string() : "mounting needs root"; }

std::string FuseFatUnavailable() { return fuseUnavailable({"fusefat", "fusermount"}); }

std::string ExfatFuseUnavailable()
{
    if (std::string why = fuseUnavailable({"mount.exfat-fuse", "mkfs.exfat", "fusermount"}); !why.empty())
        return why;
    return LoopDevicesUnavailable();
}

LoopDevice::LoopDevice(const fs::path& image, unsigned sectorSize)
{
    path_ =
        firstLine(RunTool({"losetup", "-f", "--show", "--sector-size", std::to_string(sectorSize), image.string()}));
    if (path_.empty())
        throw std::runtime_error("losetup named no device for " + image.string());
}

LoopDevice::~LoopDevice()
{
    try {
        RunTool({"losetup", "-d", path_});
    } catch (...) {
        // Nothing more can be done from a destructor.
    }
}

Mounted::Mounted(Kind kind, const std::string& source, const fs::path& at, const std::string& options)
    : kind_(kind), source_(source), at_(at)
{
    if (!fs::exists(at))
        fs::create_directories(at);
    switch (kind) {
    case Kind::Ext2: RunTool({"mount", "-t", "ext2", source, at.string()}); break;
    case Kind::Bind:
        RunTool({"mount", "--bind", source, at.string()});
        if (!options.empty()) // e.g. "ro": a bind mount takes its options by a remount
            RunTool({"mount", "-o", "remount,bind," + options, at.string()});
        break;
    case Kind::FuseFat:
        RunTool({"fusefat", "-o", options.empty() ? "rw+" : "rw+," + options, source, at.string()});
        break;
    case Kind::ExfatFuse: RunTool({"mount.exfat-fuse", source, at.string()}); break;
    case Kind::Overlay: {
        const fs::path upper = at.string() + ".upper", work = at.string() + ".work";
        fs::create_directories(upper);
        fs::create_directories(work);
        RunTool({"mount", "-t", "overlay", "overlay", "-o",
                 "lowerdir=" + source + ",upperdir=" + upper.string() + ",workdir=" + work.string(), at.string()});
        break;
    }
    }
}

Mounted::~Mounted()
{
    const bool fuse = kind_ == Kind::FuseFat || kind_ == Kind::ExfatFuse;
    try {
        RunTool(fuse ? std::vector<std::string>{"fusermount", "-u", at_.string()}
                     : std::vector<std::string>{"umount", at_.string()});
    } catch (...) {
        try {
            // Busy: detach it now, the kernel finishes when it is let go.
            RunTool({"umount", "-l", at_.string()});
        } catch (...) {
        }
    }
    // fusermount -u returns once the mount is gone, while the FUSE program
    // may still be writing its last metadata (exfat-fuse its allocation
    // bitmap and clean flag) to the source: a test that reads the image
    // next must wait until the program has let go of it.
    if (fuse)
        waitUntilClosed(source_);
}

void MakeExt2Image(const fs::path& path, unsigned sizeKiB)
{
    RunTool({"mkfs.ext2", "-q", "-F", path.string(), std::to_string(sizeKiB)});
}

void MakeExfatImage(const fs::path& path, const ExfatImageOptions& options)
{
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, std::uintmax_t{options.sizeKiB} * 1024);
    std::vector<std::string> argv = {"mkfs.exfat"};
    if (options.clusterBytes != 0)
        argv.insert(argv.end(), {"-c", std::to_string(options.clusterBytes)});
    if (!options.label.empty())
        argv.insert(argv.end(), {"-L", options.label});
    if (options.sectorSize == 512) {
        argv.push_back(path.string());
        RunTool(argv);
        return;
    }
    const LoopDevice loop(path, options.sectorSize);
    argv.push_back(loop.Path());
    RunTool(argv);
}

void MakeExfatImage(const fs::path& path, unsigned sizeKiB)
{
    ExfatImageOptions options;
    options.sizeKiB = sizeKiB;
    MakeExfatImage(path, options);
}

} // namespace kestrine::test
