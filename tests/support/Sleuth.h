// The Sleuth Kit as the independent reader tests hold our results against:
// fls's listing of an image and icat's bytes of one of its files. Each run
// is stopped after a minute, so that a TSK that loops on an image fails the
// test instead of hanging it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrine::test {

// One line of fls -p: "r/r * 396:\tDir/name.txt".
struct FlsRow {
    bool deleted = false; // marked "*"
    std::string type;     // "r/r", "d/d", "v/v", ...
    std::uint64_t inode = 0;
    bool reallocated = false; // "(realloc)" after the inode: the name's entry was reused
    std::string path;         // from the root, without a leading '/'
};

struct FlsOptions {
    bool recursive = true;      // -r
    bool deletedOnly = false;   // -d
    std::string fileSystem;     // -f, e.g. "exfat"; empty lets fls tell
    std::string directoryInode; // lists from this folder's inode; empty for the root
};

// fls -p (and -r, -d, -f as asked) over `image`. Its own entries such as
// $ALLOC_BITMAP, $FAT1 or $OrphanFiles are rows like the others.
std::vector<FlsRow> Fls(const std::filesystem::path& image, const FlsOptions& options = {});

// The row of `path` ("Dir/name.txt"): the first with that path, deleted or
// not as `deleted` says. Throws when fls lists none.
FlsRow FlsFind(const std::vector<FlsRow>& rows, const std::string& path, bool deleted);

// icat's bytes of inode `inode`: with `recover` (icat -r) a deleted file's
// clusters are followed as TSK recovers them.
std::string Icat(const std::filesystem::path& image, std::uint64_t inode, bool recover = true,
                 const std::string& fileSystem = {});

} // namespace kestrine::test
