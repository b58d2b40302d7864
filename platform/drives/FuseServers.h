// The processes that serve a FUSE file system. Such a file system keeps
// its data wherever its server process puts it: in an image file or on a
// block device that the process holds open. The kernel names the FUSE
// connection of each open /dev/fuse in the descriptor's fdinfo
// ("fuse_connection", on newer kernels); where it does not, every process
// that serves some FUSE file system is taken, which errs on the safe side.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrine {

struct FuseServer {
    pid_t pid = 0;
    std::string name; // the program, as /proc/PID/comm names it: "fusefat", "mount.exfat-fuse", ...
    // The files it holds open: "/proc/PID/fd/N" (stat follows it to the
    // file, even a renamed one) and where that link points, for messages.
    struct OpenFile {
        std::filesystem::path link;
        std::string target;
    };
    std::vector<OpenFile> openFiles;
};

// The servers of the FUSE file system whose files have st_dev `device`,
// from the processes under `proc` that this user may look into.
std::vector<FuseServer> FuseServersOf(dev_t device, const std::filesystem::path& proc);

} // namespace kestrine
