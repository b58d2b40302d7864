// Writing a recovered file. The examined drive is never the target: a
// path that is the drive's own image or device, or any device node, is
// refused before anything is emptied or written.
#pragma once

#include "volume/Recovery.h"

#include <optional>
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

// Writes exactly file.Size bytes to `path`: the collected clusters, then
// zero bytes for whatever no cluster could fill. With `replaceExisting`
// an existing file is emptied and rewritten; without it, it is left alone.
// `examined` is the identity of the examined drive's backing, when known.
WriteResult WriteRecoveredFile(const CollectedFile& file, const std::string& path, bool replaceExisting,
                               const std::optional<FileIdentity>& examined);

// The command line's way: collects a deleted file straight into `path`,
// cluster by cluster through a small buffer, without holding the file in
// memory. The data goes into a temporary file beside the target, which
// takes the target's name only once it is complete: a failed read leaves
// no file behind, and without `replaceExisting` an existing file is never
// replaced. The same refusals as WriteRecoveredFile apply, checked before
// anything is read.
struct StreamedRecovery {
    WriteResult write;
    bool partiallyDestroyed = false;
};

StreamedRecovery RecoverIntoFile(FAT& volume, const EntryData& data, const std::string& path, bool replaceExisting,
                                 const std::optional<FileIdentity>& examined);

inline constexpr const char* kOverExaminedDriveMessage =
    "The recovered file cannot be written over the drive being examined.";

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

inline constexpr const char* kOnExaminedDeviceMessage =
    "The recovered file cannot be saved on the drive being examined: writing there can overwrite the deleted "
    "data. Choose a folder on another drive.";

} // namespace kestrine
