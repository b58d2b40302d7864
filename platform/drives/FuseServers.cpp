#include "platform/drives/FuseServers.h"

#include "platform/drives/SystemFiles.h"

#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace kestrine {

namespace {

// /dev/fuse is the character device 10:229. Only a link that reads so is
// looked at: a stat through a descriptor of some other process could wait
// on a file system that does not answer.
bool isFuseDevice(const fs::path& link, const fs::path& target)
{
    struct stat st {};
    return target.filename() == "fuse" && ::stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == makedev(10, 229);
}

// The connection a /dev/fuse descriptor serves, as its fdinfo says; none
// when the kernel does not say.
std::optional<unsigned long> connectionOf(const fs::path& fdinfo)
{
    std::ifstream in(fdinfo);
    for (std::string key; in >> key;) {
        if (key == "fuse_connection:") {
            unsigned long connection = 0;
            if (in >> connection)
                return connection;
            return std::nullopt;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return std::nullopt;
}

} // namespace

std::vector<FuseServer> FuseServersOf(dev_t device, const fs::path& proc)
{
    // The kernel numbers a connection by its device in its own encoding.
    const unsigned long wanted = (static_cast<unsigned long>(major(device)) << 20) | minor(device);
    std::vector<FuseServer> servers;
    std::error_code ec;
    for (const fs::directory_entry& process : fs::directory_iterator(proc, ec)) {
        const std::string pid = process.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        FuseServer server;
        bool serves = false;
        std::error_code fdError;
        for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(fd.path(), linkError);
            if (linkError)
                continue;
            if (isFuseDevice(fd.path(), target)) {
                const std::optional<unsigned long> connection =
                    connectionOf(process.path() / "fdinfo" / fd.path().filename());
                serves = serves || !connection || *connection == wanted;
                continue;
            }
            server.openFiles.push_back({fd.path(), target.string()});
        }
        if (!serves)
            continue;
        server.pid = static_cast<pid_t>(std::stol(pid));
        server.name = ReadFirstLine(process.path() / "comm");
        servers.push_back(std::move(server));
    }
    return servers;
}

} // namespace kestrine
