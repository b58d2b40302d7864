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

inline constexpr const char* kOverExaminedDriveMessage =
    "The recovered file cannot be written over the drive being examined.";

} // namespace kestrine
