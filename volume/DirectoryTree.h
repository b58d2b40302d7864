// Walking a directory and the live directories below it: depth first, each
// directory once, in memory that grows with the depth alone, and on past a
// directory that cannot be read.
#pragma once

#include "volume/DeletedDirectory.h"
#include "volume/DiskAccess.h"
#include "volume/EntryRow.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrine {

// How deep a walk goes below its start. A FAT volume puts no bound on
// nesting, but the paths of its users do: Windows' 260-character paths
// reach about 130 levels, and Linux's 4096-byte paths 2048 levels of
// one-character names. A deeper tree comes from damage or from a crafted
// volume; its deeper directories are reported, not entered.
inline constexpr std::size_t kMaxDirectoryDepth = 2048;

// What is said of a directory the walk did not go below.
std::string TooDeepText();

// Which directory a first cluster names, for walks that must visit each
// directory once: cluster 0 and, on FAT32, the root cluster are both the root.
std::uint32_t DirectoryIdentity(const FAT& volume, std::uint32_t cluster);

// One directory on the way down from the walk's start.
struct PathStep {
    std::string Caption; // the short name's raw bytes
    std::u16string LongName;
    std::string CasedName; // EntryRow's
    EntryTimes Times{};
    bool Deleted = false; // a deleted directory, entered under Descend::IntoDeleted
};

class DirectoryTreeVisitor {
public:
    virtual ~DirectoryTreeVisitor() = default;

    // A directory was listed (`path` is empty for the start); its rows are
    // sorted as the listing sorts them.
    virtual void Listed(const std::vector<PathStep>& path, const std::vector<EntryRow>& rows) = 0;

    // A read failed part way through a directory: `rows` are those read
    // before it, sorted. The walk goes on with the directories found so far
    // and with every other directory.
    virtual void Unreadable(const std::vector<PathStep>& path, const std::vector<EntryRow>& rows,
                            const EDiskAccess& failure) = 0;

    // The directory at `path` is kMaxDirectoryDepth levels down and has
    // directories of its own, which are not entered.
    virtual void TooDeep(const std::vector<PathStep>& path) = 0;

    // The deleted directory at `path` (its row said "Recoverable") cannot
    // be read, for the reason `state` gives; nothing below it is walked.
    virtual void Unopened(const std::vector<PathStep>& /*path*/, DeletedDirectoryState /*state*/) {}
};

// A visitor that wants every row the walk reads: the rows of a directory
// read only in part go to Listed like any others, and nothing is said of
// directories too deep to walk.
class EveryRowVisitor : public DirectoryTreeVisitor {
public:
    void Unreadable(const std::vector<PathStep>& path, const std::vector<EntryRow>& rows,
                    const EDiskAccess& /*failure*/) override
    {
        Listed(path, rows);
    }
    void TooDeep(const std::vector<PathStep>& /*path*/) override {}
};

// Which directories below its start the walk enters: none, the live ones,
// or the live ones and the deleted ones whose first cluster is free.
enum class Descend { No, Yes, IntoDeleted };

// Lists the directory at `startCluster` (0: the root) and, under
// Descend::Yes, every live directory below it that was not listed yet.
// Returns true when every directory was read whole.
bool WalkDirectoryTree(FAT& volume, std::uint32_t startCluster, EntryFilter filter, Descend descend,
                       DirectoryTreeVisitor& visitor);

// The same from a directory that may be a deleted one (which the caller has
// found to open).
bool WalkDirectoryTree(FAT& volume, const DirectoryAt& start, EntryFilter filter, Descend descend,
                       DirectoryTreeVisitor& visitor);

} // namespace kestrine
