/*
 * Creates a new file through its guarded folder and then appends text to it through one descriptor
 * held until destruction. Create must succeed before Write: until then the descriptor is -1, and
 * Write fails with EBADF.
 */
#include "platform/output/RecordFile.h"

#include "platform/output/GuardedFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestrine {

RecordFile::~RecordFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

WriteResult RecordFile::Create(const std::string& path, const SaveGuard& guard)
{
    // Made in its folder as opened and judged, as the recovered files are.
    const auto [folderPath, name] = SplitTarget(path);
    const GuardedFolder folder = GuardedFolder::Open(folderPath, guard);
    if (!folder.IsOpen())
        return folder.Opened();
    // Judged before the file is made, so a refusal here leaves nothing to remove. A name already
    // taken is judged as the file it leads to, so a protected file gives the guard's refusal, not
    // AlreadyExists.
    if (const SaveVerdict verdict = guard.CheckIn(folder.Descriptor(), name, path); !verdict.Allowed())
        return Refused(verdict);
    int fd;
    do {
        fd = ::openat(folder.Descriptor(), name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EEXIST)
            return {WriteOutcome::AlreadyExists, {}, {}};
        return {WriteOutcome::CannotOpen, std::strerror(errno), {}};
    }
    if (const SaveVerdict verdict = guard.CheckOpened(fd, path); !verdict.Allowed()) {
        ::close(fd);
        ::unlinkat(folder.Descriptor(), name.c_str(), 0);
        return Refused(verdict);
    }
    fd_ = fd;
    return {};
}

bool RecordFile::Write(std::string_view text)
{
    if (fd_ < 0) {
        error_ = std::strerror(EBADF);
        return false;
    }
    while (!text.empty()) {
        const ssize_t n = ::write(fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so EIO stands in for it. Pieces written before a
        // failure stay in the file.
        if (n <= 0) {
            error_ = std::strerror(n == 0 ? EIO : errno);
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace kestrine
