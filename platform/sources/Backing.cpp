#include "platform/sources/Backing.h"

#include "platform/output/RangeCopy.h"
#include "platform/sources/UdisksDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrine {

std::int64_t ReadUpTo(Backing& backing, std::uint64_t offset, std::span<std::uint8_t> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        const std::int64_t n = backing.ReadAt(offset + done, out.subspan(done));
        if (n == -EINTR)
            continue;
        if (n < 0)
            return n;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::unique_ptr<FileBacking> FileBacking::Open(const std::string& path, int& error)
{
    // O_NONBLOCK keeps the open itself from waiting: a FIFO would wait for
    // a writer forever. What was opened is looked at before it is used:
    // only a regular file (an image) or a block device holds sectors.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        // A block device this user may not read is asked of udisks2, which
        // opens it on the user's behalf where polkit allows. Where it does
        // not, the device's own error stands.
        struct stat node {};
        if ((error == EACCES || error == EPERM) && ::stat(path.c_str(), &node) == 0 && S_ISBLK(node.st_mode)) {
            if (const Expected<int, std::string> passed = OpenThroughUdisks(path))
                fd = *passed;
        }
        if (fd < 0)
            return nullptr;
    }
    struct stat st {};
    const bool examined = ::fstat(fd, &st) == 0;
    if (!examined || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        error = !examined ? errno : S_ISDIR(st.st_mode) ? EISDIR : ENOTBLK;
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    error = 0;
    return std::unique_ptr<FileBacking>(new FileBacking(fd));
}

FileBacking::~FileBacking() { ::close(fd_); }

std::int64_t FileBacking::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return 0;
    const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
    return n < 0 ? -errno : n;
}

std::int64_t Backing::CopyOut(std::uint64_t, std::uint64_t, int, std::uint64_t) { return -EOPNOTSUPP; }

std::int64_t FileBacking::CopyOut(std::uint64_t offset, std::uint64_t length, int to, std::uint64_t toOffset)
{
    return CopyRange(fd_, offset, to, toOffset, length);
}

std::int64_t MemoryBacking::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (offset >= image_->size())
        return 0;
    const std::size_t n = std::min<std::uint64_t>(out.size(), image_->size() - offset);
    std::memcpy(out.data(), image_->data() + offset, n);
    return static_cast<std::int64_t>(n);
}

} // namespace kestrine
