#include "volume/RecoveredFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

WriteResult failure(WriteOutcome outcome, int error = 0)
{
    return {outcome, error != 0 ? std::strerror(error) : std::string()};
}

} // namespace

WriteResult WriteRecoveredFile(const CollectedFile& file, const std::string& path, bool replaceExisting,
                               const std::optional<FileIdentity>& examined)
{
    // Open without truncating, look at what was opened, and only then empty
    // it: an existing file is not touched before we know it may be.
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (replaceExisting ? 0 : O_EXCL), 0666);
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
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode) || (examined && FileIdentity{st.st_dev, st.st_ino} == *examined)) {
        ::close(fd);
        return failure(WriteOutcome::OverExaminedDrive);
    }

    bool ok = ::ftruncate(fd, 0) == 0;
    const std::size_t fromClusters = std::min<std::size_t>(file.Size, file.Data.size());
    ok = ok && writeAll(fd, file.Data.data(), fromClusters);
    // The rest of the size has no cluster to come from: zero bytes, left as
    // a hole where the file system allows it.
    if (ok && fromClusters < file.Size)
        ok = ::ftruncate(fd, static_cast<off_t>(file.Size)) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok ? WriteResult{} : failure(WriteOutcome::WriteFailed, error);
}

} // namespace kestrine
