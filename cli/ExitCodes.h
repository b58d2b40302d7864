// One exit-code table for every kestrine-cli command.
#pragma once

namespace kestrine::cli {

enum ExitCode : int {
    kExitDone = 0,               // done
    kExitUsage = 1,              // usage error, including the argument parser's own
    kExitCannotOpen = 2,         // the source cannot be opened or is no FAT12/16/32 or exFAT volume
    kExitReadFailed = 3,         // a read of the volume failed, or its directories nest too deep to walk
    kExitNoSuchEntry = 4,        // no such entry, or it cannot be undeleted
    kExitWriteFailed = 5,        // writing the output failed
    kExitPartiallyDestroyed = 6, // recovered, but partially destroyed or with unreadable sectors; or imaged, but
                                 // bad sectors remain
    kExitDamaged = 7             // recovered, but the check of a file's content found it damaged
};

inline constexpr const char* kExitCodeTable =
    "Exit codes:\n"
    "  0  done\n"
    "  1  usage error\n"
    "  2  the source cannot be opened or is no FAT12/16/32 or exFAT volume\n"
    "  3  a read of the volume failed, or its directories nest too deep to walk\n"
    "  4  no such entry, or it cannot be undeleted\n"
    "  5  writing the output failed\n"
    "  6  recovered, but partially destroyed, or with unreadable sectors as zeros (--keep-going);\n"
    "     or imaged, but bad sectors remain\n"
    "  7  recovered, but the check of a file's content found it damaged: its bytes are not all its own\n";

} // namespace kestrine::cli
