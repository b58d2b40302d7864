// Finding a directory of a volume by its path from the root, as the
// commands take it: "/", "\WINDOWS\", "docs/Old letters".
#pragma once

#include "cli/Source.h"
#include "volume/DirectoryTree.h"
#include "volume/EntryRow.h"

#include <string>
#include <vector>

namespace kestrine::cli {

// A directory reached from the root.
struct DirectoryRef {
    std::uint32_t Cluster = 0; // 0: the root
    std::string Path = "/";    // short names joined by '/', "/" for the root (raw short-name bytes)
    bool Deleted = false;      // a deleted directory, read as its clusters are found
    std::string LongPath;      // long names (else 8.3 names as cased) joined by '/', UTF-8; "" for the root
    bool NoFatChain = false;   // exFAT: the directory is one run of clusters
    std::uint64_t Length = 0;  // exFAT: its length in bytes

    DirectoryAt At() const { return {Cluster, Deleted, NoFatChain, Length}; }
};

// The components of a path: split at '/' and '\', empty ones dropped.
std::vector<std::string> SplitPath(const std::string& path);

// Whether a row's short name (as stored, or in the case its lower-case
// flags give) or long name equals `component`, ignoring the case of ASCII
// letters only. Returns 2 for a short-name match, 1 for a
// long-name match, 0 for none.
int MatchRow(const EntryRow& row, const std::string& component);

// Walks `path` down from the root. A component names a live directory or,
// when no live one has that name, a deleted one, which must still open
// (DeletedDirectoryStateOf). Throws CommandError (exit 4) for a component
// that matches no directory or a deleted one that does not open, for "."
// and "..", and for a component that matches two directories; the message
// names `shownAs` (the path as the user gave it) or else `path`.
DirectoryRef ResolveDirectory(FAT& volume, const std::string& path, const std::string& shownAs = {});

// The path of a subdirectory of `parent` named by `caption`.
std::string ChildPath(const std::string& parent, const std::string& caption);

// A directory's component in a long path: its long name, or without one
// its 8.3 name as its lower-case flags give it. UTF-8.
std::string LongComponent(const std::u16string& longName, const std::string& casedName);

// The long path of a directory a tree walk reached: `start` (the start's
// LongPath), then "/" and the long component of each step down.
std::string WalkedLongPath(const std::string& start, const std::vector<PathStep>& path);

// The path of a directory a tree walk reached: the walk's start, then the
// short names on the way down.
std::string WalkedPath(const std::string& start, const std::vector<PathStep>& path);

} // namespace kestrine::cli
