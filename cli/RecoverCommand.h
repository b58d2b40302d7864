// `kestrine-cli recover`: one deleted file, written to a new file.
#pragma once

#include "content/Digests.h"
#include "volume/CodePage.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kestrine::cli {

struct RecoverOptions {
    std::string source;
    unsigned partition = 0;               // the partition of a partitioned source; 0: its only FAT one
    unsigned codePage = kDefaultCodePage; // of the 8.3 names
    std::string path;                     // the deleted file's directory path and name
    std::string output;                   // default: the offered name in the current directory
    bool force = false;                   // replace an existing output file
    std::optional<std::uint32_t> cluster; // picks one of several files of that name
    std::string address;                  // "DIRCLUSTER:SLOT": the entry to recover, instead of `path`
    bool all = false;                     // every recoverable file of the directory `path` (default: the root)
    bool recursive = false;               // with `all`: the live directories below it too
    bool intoDeleted = false;             // with `recursive`: the deleted directories that still open too
    bool lost = false;                    // the root lists $LOST (volume/LostFolders.h)
    bool progress = false;                // with `all`: show progress on stderr (when it is a terminal)
    bool plain = false;                   // the free-cluster walk alone, no fragment search
    unsigned searchSeconds = 120;         // the outer limit on the fragment search's time for one file
    bool keepGoing = false;               // read past unreadable sectors, writing zeros for them
    std::vector<DigestKind> hashes;       // of each file written (--hash); none when empty
    std::string report;                   // with `all`: the report file (--report); none when empty
    std::string commandLine;              // the command as given, for the report that says what wrote it
};

int RunRecover(const RecoverOptions& options, std::ostream& out, std::ostream& err);

} // namespace kestrine::cli
