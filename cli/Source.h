// Opening the SOURCE of a command: an image file or a block device, bound to
// a drive letter of its own and mounted as a FAT volume.
#pragma once

#include "volume/FAT.h"

#include <memory>
#include <ostream>
#include <string>

namespace kestrine::cli {

// The letter a command's source is served under.
inline constexpr char kSourceDrive = 'C';

// A command's failure: what to print after "kestrine-cli: " and the exit code.
struct CommandError {
    int exitCode;
    std::string message;
};

// Mounts SOURCE. Throws CommandError (exit 2 or 3) naming the source and the
// reason when it cannot be opened, is no FAT volume, or cannot be read.
std::unique_ptr<FAT> MountSource(const std::string& source);

} // namespace kestrine::cli
