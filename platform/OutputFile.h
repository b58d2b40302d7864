// The files Kestrine writes: recovered files, on Linux. The examined drive
// is never the target: a path that is the drive's own image or device, or
// any device node, is refused before anything is emptied or written, and a
// folder on the examined block device can be recognised before a file is
// put there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

namespace kestrine {

// Which file a path is: its device and inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(const std::string& path);

// A file saved into a file system that lives on the examined block device
// takes free clusters of that device: the very clusters that hold the
// deleted data still to be recovered. A folder is on the examined device
// when its device number is the backing block device's own. An image file
// is no device: writing beside it does not touch its contents.
struct BackingDevice {
    bool isBlockDevice = false;
    dev_t device = 0; // the block device's own number (st_rdev)
};

std::optional<BackingDevice> BackingDeviceOf(const std::string& backing);

// Whether a folder on device `folderDevice` (its st_dev) lies on `backing`.
bool LiesOnBackingDevice(dev_t folderDevice, const BackingDevice& backing);

// The same for a folder named by path; false when either cannot be examined.
bool FolderLiesOnBacking(const std::string& folder, const std::string& backing);

// Whether an existing file may be replaced by the one written.
enum class Replace { Allowed, Never };

enum class WriteOutcome {
    Written,
    OverExaminedDrive, // the target is the examined drive's backing, or a device
    AlreadyExists,     // the target exists and replacing was not allowed
    CannotOpen,        // the target cannot be created
    WriteFailed,       // a write or the close failed: the file is incomplete
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Written;
    std::string systemError; // the system's words for CannotOpen and WriteFailed
};

// Writes `data` to `path` and then zero bytes up to `size` (a hole, where
// the file system allows it). The file is opened without truncating and
// looked at before it is emptied: a device or the examined drive's backing
// (`examined`, when known) is refused untouched, and so is an existing file
// under Replace::Never.
WriteResult WriteFileAt(const std::string& path, Replace replace, const std::optional<FileIdentity>& examined,
                        std::span<const std::uint8_t> data, std::uint64_t size);

// The refusals of WriteFileAt, checked on a path before anything is read
// for it: Written when the path may be written.
WriteResult CheckTarget(const std::string& path, Replace replace, const std::optional<FileIdentity>& examined);

// A file written under a hidden temporary name beside its target, which
// takes the target's name only once it is complete: a failure part way
// leaves no file behind. Removed when destroyed unless it was placed.
class StagedFile {
public:
    explicit StagedFile(const std::string& target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // 0 when the temporary file was made, else the errno of the failure.
    int OpenError() const { return openError_; }

    // Each returns false on failure, leaving the errno in Error().
    bool Write(std::span<const std::uint8_t> data);
    bool ExtendTo(std::uint64_t size); // zero bytes up to `size`, as a hole
    bool Close();
    int Error() const { return error_; }

    // Gives the closed file the target's name: replacing what is there
    // under Replace::Allowed, or only where nothing is. 0, or the errno
    // (EEXIST for a name taken under Replace::Never).
    int PlaceAs(const std::string& target, Replace replace);

private:
    std::string path_;
    int fd_ = -1;
    int openError_ = 0;
    int error_ = 0;
    bool placed_ = false;
    int interruptTicket_ = -1;
};

} // namespace kestrine
