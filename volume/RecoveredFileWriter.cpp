#include "volume/RecoveredFileWriter.h"

#include <algorithm>
#include <utility>
#include <vector>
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
    if (overExaminedDrive(st, examined)) {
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

namespace {

// Writes the collected clusters through a staging buffer, cut at the
// file's size; the last cluster is usually only partly the file's.
class FileSink final : public ClusterSink {
public:
    FileSink(int fd, std::uint32_t size) : fd_(fd), remaining_(size) { staging_.resize(kStaging); }

    std::uint8_t* Room(std::size_t bytes) override
    {
        if (staged_ + bytes > staging_.size() && !flush())
            return nullptr;
        if (bytes > staging_.size())
            staging_.resize(bytes);
        std::uint8_t* room = staging_.data() + staged_;
        staged_ += bytes;
        return room;
    }

    bool flush()
    {
        const std::size_t take = std::min<std::uint64_t>(staged_, remaining_);
        if (!writeAll(fd_, staging_.data(), take)) {
            error_ = errno;
            return false;
        }
        remaining_ -= take;
        staged_ = 0;
        return true;
    }

    std::uint64_t remaining() const { return remaining_; }
    int error() const { return error_; }

private:
    static constexpr std::size_t kStaging = std::size_t{1} << 20;
    int fd_;
    std::uint64_t remaining_;
    std::vector<std::uint8_t> staging_;
    std::size_t staged_ = 0;
    int error_ = 0;
};

// A temporary file in the target's folder, removed unless it was placed.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target)
    {
        const std::size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        path_ = folder + "." + name.substr(0, 200) + ".kestrine-XXXXXX";
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        error_ = fd_ < 0 ? errno : 0;
        // mkostemp makes the file private; a recovered file gets the usual
        // permissions instead, as any new file would.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (fd_ >= 0)
            ::fchmod(fd_, 0666 & ~mask);
    }
    ~TemporaryFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!placed_ && error_ == 0)
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; }
    bool close()
    {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0;
    }
    // Gives the file the target's name: replacing what is there, or only
    // where nothing is (a hard link fails on an existing name).
    int place(const std::string& target, bool replace)
    {
        if (replace ? ::rename(path_.c_str(), target.c_str()) != 0 : ::link(path_.c_str(), target.c_str()) != 0)
            return errno;
        placed_ = replace;
        return 0;
    }

private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    bool placed_ = false;
};

} // namespace

StreamedRecovery RecoverIntoFile(FAT& volume, const EntryData& data, const std::string& path, bool replaceExisting,
                                 const std::optional<FileIdentity>& examined)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (overExaminedDrive(st, examined))
            return {failure(WriteOutcome::OverExaminedDrive), false};
        if (!replaceExisting)
            return {failure(WriteOutcome::AlreadyExists), false};
    }

    TemporaryFile temporary(path);
    if (temporary.fd() < 0)
        return {failure(WriteOutcome::CannotOpen, temporary.error()), false};

    FileSink sink(temporary.fd(), data.Size);
    const Collection collected = CollectClusters(volume, data, sink);
    bool ok = collected != Collection::Stopped && sink.flush();
    int error = ok ? 0 : sink.error();
    // What no cluster could fill is zero bytes, left as a hole.
    if (ok && sink.remaining() > 0 && ::ftruncate(temporary.fd(), static_cast<off_t>(data.Size)) != 0) {
        ok = false;
        error = errno;
    }
    if (!temporary.close() && ok) {
        ok = false;
        error = errno;
    }
    if (!ok)
        return {failure(WriteOutcome::WriteFailed, error), false};
    if (const int placeError = temporary.place(path, replaceExisting); placeError != 0)
        return {placeError == EEXIST ? failure(WriteOutcome::AlreadyExists) : failure(WriteOutcome::WriteFailed, placeError),
                false};
    return {WriteResult{}, collected == Collection::PartiallyDestroyed};
}

} // namespace kestrine
