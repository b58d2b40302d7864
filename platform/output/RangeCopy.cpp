#include "platform/output/RangeCopy.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

namespace kestrine {

namespace {

// One call's share: large enough to keep the disk streaming, small enough
// that an interrupted or failing copy is noticed soon.
constexpr std::uint64_t kPiece = std::uint64_t{8} << 20;

// The errors with which copy_file_range says "not between these two": the
// same bytes can still be read and written.
bool refused(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ||
           error == EBADF || error == ETXTBSY || error == EPERM;
}

std::int64_t throughMemory(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset, std::uint64_t length)
{
    const std::size_t bufferBytes = static_cast<std::size_t>(std::min<std::uint64_t>(length, std::uint64_t{1} << 20));
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bufferBytes]);
    std::uint64_t done = 0;
    while (done < length) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, bufferBytes));
        const ssize_t got = ::pread(from, buffer.get(), want, static_cast<off_t>(fromOffset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return done > 0 ? static_cast<std::int64_t>(done) : -errno;
        if (got == 0)
            break;
        for (std::size_t put = 0; put < static_cast<std::size_t>(got);) {
            const ssize_t n = ::pwrite(to, buffer.get() + put, static_cast<std::size_t>(got) - put,
                                       static_cast<off_t>(toOffset + done + put));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int error = n == 0 ? EIO : errno;
                done += put;
                return done > 0 ? static_cast<std::int64_t>(done) : -error;
            }
            put += static_cast<std::size_t>(n);
        }
        done += static_cast<std::uint64_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

} // namespace

std::int64_t CopyRange(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset, std::uint64_t length)
{
    if (fromOffset > INT64_MAX || toOffset > INT64_MAX || length > INT64_MAX - std::max(fromOffset, toOffset))
        return -EINVAL;
    std::uint64_t done = 0;
    while (done < length) {
        auto in = static_cast<off_t>(fromOffset + done);
        auto out = static_cast<off_t>(toOffset + done);
        const ssize_t n =
            ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(std::min(length - done, kPiece)), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing copied while bytes are asked for is either the end of
        // `from` or a file system that copies nothing this way (proc- and
        // sysfs-like files): the reads below tell which.
        if ((n < 0 && refused(errno)) || n == 0) {
            const std::int64_t rest = throughMemory(from, fromOffset + done, to, toOffset + done, length - done);
            if (rest < 0)
                return done > 0 ? static_cast<std::int64_t>(done) : rest;
            return static_cast<std::int64_t>(done) + rest;
        }
        if (n < 0)
            return done > 0 ? static_cast<std::int64_t>(done) : -errno;
        done += static_cast<std::uint64_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

} // namespace kestrine
