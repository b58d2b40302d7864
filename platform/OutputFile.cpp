#include "platform/OutputFile.h"

#include "platform/InterruptCleanup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestrine {

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

std::optional<BackingDevice> BackingDeviceOf(const std::string& backing)
{
    struct stat st {};
    if (::stat(backing.c_str(), &st) != 0)
        return std::nullopt;
    return BackingDevice{S_ISBLK(st.st_mode), S_ISBLK(st.st_mode) ? st.st_rdev : 0};
}

bool LiesOnBackingDevice(dev_t folderDevice, const BackingDevice& backing)
{
    return backing.isBlockDevice && folderDevice == backing.device;
}

bool FolderLiesOnBacking(const std::string& folder, const std::string& backing)
{
    struct stat st {};
    const std::optional<BackingDevice> device = BackingDeviceOf(backing);
    return device && ::stat(folder.c_str(), &st) == 0 && LiesOnBackingDevice(st.st_dev, *device);
}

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

// A target that must never be written: a device node, or the examined
// drive's own backing.
bool overExaminedDrive(const struct stat& target, const std::optional<FileIdentity>& examined)
{
    return S_ISBLK(target.st_mode) || S_ISCHR(target.st_mode) ||
           (examined && FileIdentity{target.st_dev, target.st_ino} == *examined);
}

WriteResult failure(WriteOutcome outcome, int error = 0)
{
    return {outcome, error != 0 ? std::strerror(error) : std::string()};
}

} // namespace

WriteResult WriteFileAt(const std::string& path, Replace replace, const std::optional<FileIdentity>& examined,
                        std::span<const std::uint8_t> data, std::uint64_t size)
{
    // Open without truncating, look at what was opened, and only then empty
    // it: an existing file is not touched before we know it may be.
    const int exclusive = replace == Replace::Allowed ? 0 : O_EXCL;
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | exclusive, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        return error == EEXIST ? failure(WriteOutcome::AlreadyExists) : failure(WriteOutcome::CannotOpen, error);
    }

    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return failure(WriteOutcome::CannotOpen, error);
    }
    if (overExaminedDrive(st, examined)) {
        ::close(fd);
        return failure(WriteOutcome::OverExaminedDrive);
    }

    const std::size_t fromData = static_cast<std::size_t>(std::min<std::uint64_t>(size, data.size()));
    bool ok = ::ftruncate(fd, 0) == 0 && writeAll(fd, data.data(), fromData);
    // The rest of the size has nothing to come from: zero bytes, left as a
    // hole where the file system allows it.
    if (ok && fromData < size)
        ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok ? WriteResult{} : failure(WriteOutcome::WriteFailed, error);
}

WriteResult CheckTarget(const std::string& path, Replace replace, const std::optional<FileIdentity>& examined)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (overExaminedDrive(st, examined))
            return failure(WriteOutcome::OverExaminedDrive);
        if (replace == Replace::Never)
            return failure(WriteOutcome::AlreadyExists);
    }
    return {};
}

StagedFile::StagedFile(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    path_ = folder + "." + name.substr(0, 200) + ".kestrine-XXXXXX";
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    openError_ = fd_ < 0 ? errno : 0;
    // mkostemp makes the file private; a recovered file gets the usual
    // permissions instead, as any new file would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (fd_ >= 0)
        ::fchmod(fd_, 0666 & ~mask);
    // Stopped by Ctrl-C or a kill, the program removes the partial file.
    if (fd_ >= 0)
        interruptTicket_ = RemoveOnInterrupt(path_);
}

StagedFile::~StagedFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!placed_ && openError_ == 0)
        ::unlink(path_.c_str());
    ForgetOnInterrupt(interruptTicket_);
}

bool StagedFile::Write(std::span<const std::uint8_t> data)
{
    if (writeAll(fd_, data.data(), data.size()))
        return true;
    error_ = errno;
    return false;
}

bool StagedFile::ExtendTo(std::uint64_t size)
{
    if (::ftruncate(fd_, static_cast<off_t>(size)) == 0)
        return true;
    error_ = errno;
    return false;
}

bool StagedFile::Close()
{
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) == 0)
        return true;
    error_ = errno;
    return false;
}

int StagedFile::PlaceAs(const std::string& target, Replace replace)
{
    // A hard link fails on an existing name, so it places the file only
    // where nothing is.
    const bool placed = replace == Replace::Allowed ? ::rename(path_.c_str(), target.c_str()) == 0
                                                    : ::link(path_.c_str(), target.c_str()) == 0;
    if (!placed)
        return errno;
    placed_ = replace == Replace::Allowed;
    return 0;
}

} // namespace kestrine
