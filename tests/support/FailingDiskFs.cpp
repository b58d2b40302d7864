// failing-disk-fs: a FUSE file system holding one file, "disk", whose bytes
// are those of an image file, and whose chosen sectors fail to read with
// EIO as a card's bad sectors do. The tests read it as Kestrine reads a
// device, so that a failing read comes from the kernel, through a real
// descriptor, and not from a stand-in inside the program under test.
//
//   failing-disk-fs [--sector-size N] [--log FILE] [--hold SECTOR:FILE] IMAGE BAD MOUNTPOINT
//
// BAD lists the failing sectors: "100-103,250" (inclusive ranges; "-" for
// none). Every read is direct (no page cache), so a read fails exactly when
// it touches a bad sector, whatever was read before. With --log, each read
// asked for is appended to FILE as "OFFSET LENGTH" and flushed at once.
// With --hold, a read that touches SECTOR is logged, then answered only
// once FILE exists: a card that hangs on a sector, until the test lets go.
#define FUSE_USE_VERSION 26

#include <fuse.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr const char* kFileName = "/disk";

struct Disk {
    int image = -1;
    std::uint64_t size = 0;
    std::uint64_t sectorSize = 512;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bad; // inclusive sector ranges
    std::FILE* log = nullptr;
    std::uint64_t holdSector = UINT64_MAX; // none
    std::string release;                   // the file whose existence ends the hold
};

Disk g_disk;

bool touchesBadSector(std::uint64_t offset, std::uint64_t length)
{
    if (length == 0)
        return false;
    const std::uint64_t first = offset / g_disk.sectorSize;
    const std::uint64_t last = (offset + length - 1) / g_disk.sectorSize;
    for (const auto& [from, to] : g_disk.bad)
        if (from <= last && first <= to)
            return true;
    return false;
}

int getAttributes(const char* path, struct stat* st)
{
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kFileName) != 0)
        return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(g_disk.size);
    return 0;
}

int readDirectory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0);
    fill(buffer, "..", nullptr, 0);
    fill(buffer, kFileName + 1, nullptr, 0);
    return 0;
}

int openFile(const char* path, fuse_file_info* info)
{
    if (std::strcmp(path, kFileName) != 0)
        return -ENOENT;
    if ((info->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    info->direct_io = 1;
    return 0;
}

int readFile(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    if (g_disk.log) {
        std::fprintf(g_disk.log, "%lld %zu\n", static_cast<long long>(offset), size);
        std::fflush(g_disk.log);
    }
    const auto at = static_cast<std::uint64_t>(offset);
    if (at >= g_disk.size)
        return 0;
    const std::uint64_t length = std::min<std::uint64_t>(size, g_disk.size - at);
    if (touchesBadSector(at, length))
        return -EIO;
    if (length > 0 && at / g_disk.sectorSize <= g_disk.holdSector &&
        g_disk.holdSector <= (at + length - 1) / g_disk.sectorSize)
        while (::access(g_disk.release.c_str(), F_OK) != 0)
            ::usleep(1000);
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(g_disk.image, buffer + done, length - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? -errno : static_cast<int>(done);
        done += static_cast<std::uint64_t>(got);
    }
    return static_cast<int>(done);
}

bool parseBad(const std::string& text)
{
    if (text == "-")
        return true;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        const std::uint64_t from = std::strtoull(item.c_str(), &end, 10);
        std::uint64_t to = from;
        if (end == item.c_str())
            return false;
        if (*end == '-') {
            const char* rest = end + 1;
            to = std::strtoull(rest, &end, 10);
            if (end == rest || to < from)
                return false;
        }
        if (*end != '\0')
            return false;
        g_disk.bad.emplace_back(from, to);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: failing-disk-fs [--sector-size N] [--log FILE] [--hold SECTOR:FILE] IMAGE BAD MOUNTPOINT\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    int arg = 1;
    for (; arg + 1 < argc && std::strncmp(argv[arg], "--", 2) == 0; arg += 2) {
        if (std::strcmp(argv[arg], "--sector-size") == 0) {
            g_disk.sectorSize = std::strtoull(argv[arg + 1], nullptr, 10);
            if (g_disk.sectorSize == 0)
                return usage();
        } else if (std::strcmp(argv[arg], "--log") == 0) {
            g_disk.log = std::fopen(argv[arg + 1], "a");
            if (!g_disk.log) {
                std::perror(argv[arg + 1]);
                return 1;
            }
        } else if (std::strcmp(argv[arg], "--hold") == 0) {
            char* end = nullptr;
            g_disk.holdSector = std::strtoull(argv[arg + 1], &end, 10);
            if (end == argv[arg + 1] || *end != ':' || end[1] == '\0')
                return usage();
            g_disk.release = end + 1;
        } else {
            return usage();
        }
    }
    if (argc - arg != 3 || !parseBad(argv[arg + 1]))
        return usage();
    g_disk.image = ::open(argv[arg], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (g_disk.image < 0 || ::fstat(g_disk.image, &st) != 0) {
        std::perror(argv[arg]);
        return 1;
    }
    g_disk.size = static_cast<std::uint64_t>(st.st_size);

    fuse_operations operations{};
    operations.getattr = getAttributes;
    operations.readdir = readDirectory;
    operations.open = openFile;
    operations.read = readFile;
    // Foreground and single-threaded: the test that started it stops it
    // with fusermount -u and waits for it.
    char program[] = "failing-disk-fs", foreground[] = "-f", single[] = "-s", option[] = "-o",
         options[] = "ro,max_read=131072";
    char* fuseArgs[] = {program, foreground, single, option, options, argv[arg + 2], nullptr};
    return fuse_main(6, fuseArgs, &operations, nullptr);
}
