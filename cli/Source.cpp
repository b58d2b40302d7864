#include "cli/Source.h"

#include "cli/ExitCodes.h"
#include "platform/dos/SectorService.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kestrine::cli {

std::unique_ptr<FAT> MountSource(const std::string& source)
{
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0)
        throw CommandError{kExitCannotOpen, source + ": " + std::strerror(errno)};
    // Only an image file or a block device holds a volume. Anything else is
    // refused before it is opened: opening a FIFO would wait for a writer
    // forever, and a character device or socket has no sectors to read.
    if (S_ISDIR(st.st_mode))
        throw CommandError{kExitCannotOpen, source + ": " + std::strerror(EISDIR)};
    if (const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                           : S_ISCHR(st.st_mode)  ? "a character device"
                                                  : nullptr)
        throw CommandError{kExitCannotOpen,
                           source + ": is " + std::string(kind) + ", not a disk image or block device"};

    Drive drive;
    drive.Letter = kSourceDrive;
    drive.Backing = source;
    DriveTable table({drive});
    auto volume = std::make_unique<FAT>(kSourceDrive, [table] { return std::make_unique<SectorService>(table); });

    switch (volume->Failure()) {
    case MountFailure::None: return volume;
    case MountFailure::ReadFailed:
        throw CommandError{kExitReadFailed, source + ": read error: " + volume->FailureReason()};
    case MountFailure::CannotOpen:
    case MountFailure::NotFat: break;
    }
    throw CommandError{kExitCannotOpen, source + ": " + volume->FailureReason()};
}

} // namespace kestrine::cli
