// The source of an imaging opened, measured and read: any form OpenImage
// reads, and a block device past its page cache, told apart from one
// that was unplugged.
#include "platform/imaging/DiskImager.h"
#include "platform/sources/ImageFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <utility>

namespace kestrine {

namespace {

ImagingResult cannotOpen(std::string error)
{
    ImagingResult result;
    result.outcome = ImagingOutcome::CannotOpenSource;
    result.error = std::move(error);
    return result;
}

// A block device read past its page cache (O_DIRECT), so that a bad
// sector fails alone: through the cache a read fails for the whole page
// around it, eight 512-byte sectors lost for one. A device that refuses
// such reads (EINVAL) is read through the cache from then on.
class DirectReads final : public Backing {
public:
    DirectReads(FileBacking& device, std::string path, dev_t number)
        : device_(device), path_(std::move(path)), number_(number)
    {
        const int flags = ::fcntl(device_.Descriptor(), F_GETFL);
        direct_ = flags >= 0 && ::fcntl(device_.Descriptor(), F_SETFL, flags | O_DIRECT) == 0;
    }
    ~DirectReads() override { setDirect(false); }
    DirectReads(const DirectReads&) = delete;
    DirectReads& operator=(const DirectReads&) = delete;

    std::int64_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        std::int64_t n = device_.ReadAt(offset, out);
        if (n == -EINVAL && direct_) {
            setDirect(false);
            n = device_.ReadAt(offset, out);
        }
        // A device that was unplugged fails its reads with EIO, as a bad
        // sector does; its node is gone then (or names another device).
        struct stat st {};
        if (n < 0 && n != -EINTR && (::stat(path_.c_str(), &st) != 0 || st.st_rdev != number_))
            return -ENODEV;
        return n;
    }

private:
    void setDirect(bool on)
    {
        const int flags = ::fcntl(device_.Descriptor(), F_GETFL);
        if (flags >= 0)
            ::fcntl(device_.Descriptor(), F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT);
        direct_ = on;
    }

    FileBacking& device_;
    std::string path_;
    dev_t number_;
    bool direct_ = false;
};

} // namespace

ImagingResult ImageSource(const std::string& source, const ImagingOptions& options, const SaveGuard& guard,
                          ImagingListener& listener)
{
    OpenedImage opened = OpenImage(source);
    if (!opened.backing)
        return cannotOpen(source + ": " + opened.error);
    std::uint64_t size = opened.size;
    unsigned sectorSize = 512;
    if (opened.form == ImageForm::Plain) {
        // A plain file or device: its descriptor tells its size, and a
        // device its logical sector, the smallest unit it reads.
        const int fd = static_cast<FileBacking&>(*opened.backing).Descriptor();
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return cannotOpen(source + ": " + std::strerror(errno));
        if (S_ISBLK(st.st_mode)) {
            std::uint64_t bytes = 0;
            int logical = 0;
            if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0)
                return cannotOpen(source + ": " + std::strerror(errno));
            size = bytes;
            if (::ioctl(fd, BLKSSZGET, &logical) == 0 && logical >= 512 && logical <= 65536 &&
                (logical & (logical - 1)) == 0)
                sectorSize = static_cast<unsigned>(logical);
            DirectReads direct(static_cast<FileBacking&>(*opened.backing), source, st.st_rdev);
            return ImageBacking(direct, size, sectorSize, options, guard, listener);
        }
        size = static_cast<std::uint64_t>(st.st_size);
    }
    return ImageBacking(*opened.backing, size, sectorSize, options, guard, listener);
}

} // namespace kestrine
