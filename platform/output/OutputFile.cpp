#include "platform/output/OutputFile.h"

#include "platform/output/GuardedFolder.h"
#include "platform/output/InterruptCleanup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrine {

namespace {

bool writeAll(int fd, const std::uint8_t* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

WriteResult failure(WriteOutcome outcome, int error = 0)
{
    return {outcome, error != 0 ? std::strerror(error) : std::string(), {}};
}

// Makes an open file `size` bytes long, the new bytes zero: a hole where
// the file system allows it, written zero bytes where it cannot truncate
// (fusefat). A file of that size already is left alone.
bool extendTo(int fd, std::uint64_t size)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    const auto current = static_cast<std::uint64_t>(st.st_size);
    if (current == size || ::ftruncate(fd, static_cast<off_t>(size)) == 0)
        return true;
    if (current > size || ::lseek(fd, 0, SEEK_END) < 0)
        return false;
    const std::vector<std::uint8_t> zeros(std::size_t{1} << 16);
    for (std::uint64_t left = size - current; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        if (!writeAll(fd, zeros.data(), n))
            return false;
        left -= n;
    }
    return true;
}

int openRetrying(const std::string& path, int flags)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Copies a closed file's bytes into a new one: the data only, the holes
// left as holes where both sides have them, then the full size.
bool copyContents(int from, int to)
{
    struct stat st {};
    if (::fstat(from, &st) != 0)
        return false;
    const off_t size = st.st_size;
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    for (off_t at = 0; at < size;) {
        off_t data = ::lseek(from, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break; // only a hole is left
        if (data < 0)
            data = at; // no holes known here: all of it is data
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0)
            hole = size;
        if (::lseek(to, data, SEEK_SET) < 0)
            return false;
        for (off_t pos = data; pos < hole;) {
            const ssize_t n =
                ::pread(from, buffer.data(), static_cast<std::size_t>(std::min<off_t>(hole - pos, buffer.size())), pos);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    errno = EIO;
                return false;
            }
            if (!writeAll(to, buffer.data(), static_cast<std::size_t>(n)))
                return false;
            pos += n;
        }
        at = hole;
    }
    return extendTo(to, static_cast<std::uint64_t>(size));
}

} // namespace

WriteResult Refused(const SaveVerdict& verdict)
{
    return {verdict.refusal == SaveRefusal::OverExamined ? WriteOutcome::OverExaminedDrive
                                                         : WriteOutcome::OnExaminedDevice,
            {},
            verdict.reason};
}

WriteResult WriteFileAt(const std::string& path, Replace replace, const SaveGuard& guard,
                        std::span<const std::uint8_t> data, std::uint64_t size, const FileTimes& times)
{
    // Open without truncating, judge what was opened, and only then empty
    // it: an existing file is not touched before we know it may be.
    int fd = openRetrying(path, O_WRONLY | O_CREAT | O_EXCL);
    const bool created = fd >= 0;
    if (fd < 0 && errno == EEXIST && replace == Replace::Allowed)
        fd = openRetrying(path, O_WRONLY);
    if (fd < 0) {
        const int error = errno;
        return error == EEXIST ? failure(WriteOutcome::AlreadyExists) : failure(WriteOutcome::CannotOpen, error);
    }

    if (const SaveVerdict verdict = guard.CheckOpened(fd, path); !verdict.Allowed()) {
        ::close(fd);
        if (created)
            ::unlink(path.c_str());
        return Refused(verdict);
    }

    const std::size_t fromData = static_cast<std::size_t>(std::min<std::uint64_t>(size, data.size()));
    // A file made here is empty already: some file systems cannot truncate.
    bool ok = (created || ::ftruncate(fd, 0) == 0) && writeAll(fd, data.data(), fromData);
    // The rest of the size has nothing to come from: zero bytes, left as a
    // hole where the file system allows it.
    if (ok && fromData < size)
        ok = extendTo(fd, size);
    // Times are kept where the file system can keep them: one that cannot
    // (some FUSE servers) still has the data, which is what matters.
    if (ok)
        SetFileTimes(fd, times);
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok ? WriteResult{} : failure(WriteOutcome::WriteFailed, error);
}

WriteResult CheckTarget(const GuardedFolder& folder, const std::string& name, Replace replace, const SaveGuard& guard)
{
    if (!folder.IsOpen())
        return folder.Opened();
    const std::string shown = folder.Shown() + (folder.Shown().ends_with('/') ? "" : "/") + name;
    if (const SaveVerdict verdict = guard.CheckIn(folder.Descriptor(), name, shown); !verdict.Allowed())
        return Refused(verdict);
    struct stat st {};
    if (replace == Replace::Never && ::fstatat(folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return failure(WriteOutcome::AlreadyExists);
    return {};
}

StagedFile::StagedFile(const std::string& target, const SaveGuard& guard)
    : StagedFile(GuardedFolder::Open(SplitTarget(target).first, guard), SplitTarget(target).second, guard)
{
}

StagedFile::StagedFile(const GuardedFolder& folder, const std::string& name, const SaveGuard& guard)
    : guard_(guard), name_(name), shown_(folder.Shown() + (folder.Shown().ends_with('/') ? "" : "/") + name)
{
    if (!folder.IsOpen()) {
        opened_ = folder.Opened();
        return;
    }
    folder_ = ::fcntl(folder.Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (folder_ < 0) {
        opened_ = failure(WriteOutcome::CannotOpen, errno);
        return;
    }
    // A hidden name of its own in the folder, made exclusively: never a
    // file or link that was there.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        path_ = "." + name.substr(0, 200) + ".kestrine-";
        for (int i = 0; i < 6; ++i)
            path_ += kLetters[random() % (sizeof kLetters - 1)];
        do {
            fd_ = ::openat(folder_, path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        opened_ = failure(WriteOutcome::CannotOpen, errno);
        return;
    }
    created_ = true;
    if (const SaveVerdict verdict = guard_.CheckOpened(fd_, shown_); !verdict.Allowed()) {
        opened_ = Refused(verdict);
        ::close(std::exchange(fd_, -1));
        return; // the destructor removes it
    }
    // Stopped by Ctrl-C or a kill, the program removes the partial file,
    // by a name that reaches it through the folder's descriptor.
    interruptTicket_ = RemoveOnInterrupt("/proc/self/fd/" + std::to_string(folder_) + "/" + path_);
}

StagedFile::~StagedFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!placed_ && created_)
        ::unlinkat(folder_, path_.c_str(), 0);
    if (folder_ >= 0)
        ::close(folder_);
    ForgetOnInterrupt(interruptTicket_);
}

bool StagedFile::Write(std::span<const std::uint8_t> data)
{
    if (writeAll(fd_, data.data(), data.size())) {
        size_ += data.size();
        return true;
    }
    error_ = errno;
    return false;
}

std::int64_t StagedFile::AppendCopied(const std::function<std::int64_t(int to, std::uint64_t at)>& copy)
{
    const std::int64_t copied = copy(fd_, size_);
    if (copied > 0 && !RewindTo(size_ + static_cast<std::uint64_t>(copied)))
        return 0; // the position is still where the file ended

    return copied;
}

bool StagedFile::RewindTo(std::uint64_t size)
{
    if (::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
        error_ = errno;
        return false;
    }
    size_ = size;
    return true;
}

bool StagedFile::ExtendTo(std::uint64_t size)
{
    if (extendTo(fd_, size))
        return true;
    error_ = errno;
    return false;
}

void StagedFile::SetTimes(const FileTimes& times) { SetFileTimes(fd_, times); }

bool StagedFile::Close()
{
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) == 0)
        return true;
    error_ = errno;
    return false;
}

WriteResult StagedFile::PlaceAs(Replace replace)
{
    if (folder_ < 0)
        return failure(WriteOutcome::WriteFailed, EBADF);
    if (replace == Replace::Allowed) {
        // What the name holds now is judged once more, in the same folder.
        if (const SaveVerdict verdict = guard_.CheckIn(folder_, name_, shown_); !verdict.Allowed())
            return Refused(verdict);
        if (::renameat(folder_, path_.c_str(), folder_, name_.c_str()) != 0)
            return failure(WriteOutcome::WriteFailed, errno);
        placed_ = true;
        return {};
    }
    if (::renameat2(folder_, path_.c_str(), folder_, name_.c_str(), RENAME_NOREPLACE) == 0) {
        placed_ = true;
        return {};
    }
    const int error = errno;
    if (error == EEXIST)
        return failure(WriteOutcome::AlreadyExists);
    // The file system cannot rename without replacing (FUSE servers that
    // do not know the flag, and kernels or file systems without it).
    if (error == EINVAL || error == ENOSYS || error == EPERM || error == ENOTSUP || error == EOPNOTSUPP)
        return copyInto();
    return failure(WriteOutcome::WriteFailed, error);
}

WriteResult StagedFile::copyInto()
{
    int to;
    do {
        to = ::openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    } while (to < 0 && errno == EINTR);
    if (to < 0) {
        const int error = errno;
        return error == EEXIST ? failure(WriteOutcome::AlreadyExists) : failure(WriteOutcome::WriteFailed, error);
    }
    if (const SaveVerdict verdict = guard_.CheckOpened(to, shown_); !verdict.Allowed()) {
        ::close(to);
        ::unlinkat(folder_, name_.c_str(), 0);
        return Refused(verdict);
    }
    const int from = ::openat(folder_, path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // The copy keeps the times the staged file was given, taken before the
    // copy reads it (a read may move its access time).
    struct stat st {};
    bool ok = from >= 0 && ::fstat(from, &st) == 0 && copyContents(from, to);
    if (ok) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(to, times); // where the file system keeps them, as SetTimes
    }
    int error = ok ? 0 : errno;
    if (from >= 0)
        ::close(from);
    if (::close(to) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlinkat(folder_, name_.c_str(), 0);
        return failure(WriteOutcome::WriteFailed, error);
    }
    return {};
}

} // namespace kestrine
