/*
 * Opens or makes folders and holds each by a descriptor once the save guard has judged it. Open
 * starts from a path and Child goes down one name at a time from the parent's descriptor; both
 * hand a new descriptor to the private constructor, which closes it if the guard refuses. Failures
 * come back as an object whose Opened() gives the reason.
 */
#include "platform/output/GuardedFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestrine {

namespace {

WriteResult cannotOpen(int error) { return {WriteOutcome::CannotOpen, std::strerror(error), {}}; }

int openFolderAt(int at, const char* path, int flags)
{
    int fd;
    do {
        fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

GuardedFolder::GuardedFolder(int fd, std::string shown, const SaveGuard& guard) : fd_(fd), shown_(std::move(shown))
{
    if (const SaveVerdict verdict = guard.CheckOpened(fd_, shown_); !verdict.Allowed()) {
        opened_ = Refused(verdict);
        ::close(std::exchange(fd_, -1));
        return;
    }
    opened_ = {};
}

GuardedFolder::~GuardedFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

GuardedFolder::GuardedFolder(GuardedFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), opened_(std::move(other.opened_)), shown_(std::move(other.shown_)),
      made_(other.made_)
{
}

GuardedFolder& GuardedFolder::operator=(GuardedFolder&& other) noexcept
{
    if (this != &other) {
        // Its own descriptor would leak if it were overwritten without being closed.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        opened_ = std::move(other.opened_);
        shown_ = std::move(other.shown_);
        made_ = other.made_;
    }
    return *this;
}

GuardedFolder GuardedFolder::Open(const std::string& path, const SaveGuard& guard)
{
    const int fd = openFolderAt(AT_FDCWD, path.c_str(), 0);
    if (fd >= 0)
        return GuardedFolder(fd, path, guard);
    // Saved at once, because the calls that follow may change errno.
    const int error = errno;
    GuardedFolder none;
    none.shown_ = path;
    // Where the folder is missing, the guard still says whether the drive
    // it would be made on is the evidence: that is the answer that matters.
    const SaveVerdict verdict = error == ENOENT ? guard.CheckFolder(path) : SaveVerdict{};
    none.opened_ = verdict.Allowed() ? cannotOpen(error) : Refused(verdict);
    return none;
}

GuardedFolder GuardedFolder::Child(const std::string& name, const SaveGuard& guard) const
{
    GuardedFolder none;
    none.shown_ = shown_ + (shown_.ends_with('/') ? "" : "/") + name;
    // The parent's failure is passed down, so a chain of Child calls reports its first cause.
    if (!IsOpen()) {
        none.opened_ = opened_;
        return none;
    }
    const bool made = ::mkdirat(fd_, name.c_str(), 0777) == 0;
    // Trying to make the folder first leaves no gap between a check and the making. EEXIST may
    // also mean a file or a link, which the open below refuses.
    if (!made && errno != EEXIST) {
        none.opened_ = cannotOpen(errno);
        return none;
    }
    const int fd = openFolderAt(fd_, name.c_str(), O_NOFOLLOW);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        // The open's error does not say plainly that a link was in the way, so the name itself is
        // examined.
        if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            none.opened_ = {WriteOutcome::CannotOpen,
                            none.shown_ + " is a symbolic link, which is not followed below the output folder",
                            {}};
        else
            none.opened_ = cannotOpen(error);
        return none;
    }
    GuardedFolder child(fd, none.shown_, guard);
    child.made_ = made;
    return child;
}

std::pair<std::string, std::string> SplitTarget(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    // A slash at 0 would leave an empty folder part, hence "/". A path ending in a slash gives an
    // empty name: "a/b/" is "a/b" and "".
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace kestrine
