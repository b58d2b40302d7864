// `kestrine-cli cat`: the bytes of one file, live or deleted, to standard
// output and nowhere else. A live file is its FAT chain cut to its size; a
// deleted file is what `recover -o -` writes for it.
#pragma once

#include "volume/CodePage.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace kestrine::cli {

struct CatOptions {
    std::string source;
    unsigned partition = 0;               // the partition of a partitioned source; 0: its only FAT one
    unsigned codePage = kDefaultCodePage; // of the 8.3 names
    std::string path;                     // the file's directory path and name
    std::string address;                  // or its entry's address, DIRCLUSTER:SLOT (as ls lists it)
    std::optional<std::uint32_t> cluster; // picks one of several files of that name
    bool plain = false;                   // a deleted file: the free-cluster walk alone, no fragment search
    unsigned searchSeconds = 120;         // a deleted file: the outer limit on the fragment search's time
    bool keepGoing = false;               // read past unreadable sectors, writing zeros for them
    bool lost = false;                    // the root lists $LOST (volume/LostFolders.h)
};

int RunCat(CatOptions options, std::ostream& out, std::ostream& err);

} // namespace kestrine::cli
