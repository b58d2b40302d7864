// DirectoryTrail: where a browser of a volume stands, and the way it took
// from the root to get there. It keeps the path text ("\" at the root, then
// the caption of each directory entered and "\") and, for each level, the
// directory as it was entered: a deleted folder as deleted, an exFAT folder
// with its run and length.
//
// FAT and exFAT differ on the way up. A FAT directory begins with a ".."
// entry naming its parent's first cluster, which the listing shows as the
// parent row " ..". exFAT keeps no such entry, so the trail makes the
// parent row itself and, going up, names the parent whole from what it
// remembers. On FAT the trail still says whether the parent was entered as
// a deleted folder, which the ".." entry cannot tell.
//
// The trail lists nothing: it names the directory to list, and the caller
// lists it. It reads the volume only to judge a deleted folder before
// entering it.
#pragma once

#include "volume/DeletedDirectoryState.h"
#include "volume/DirEntryInfo.h"
#include "volume/EntryRow.h"
#include "volume/FAT.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrine {

class DirectoryTrail {
public:
    // Back at the root, as after opening a drive: the path "\".
    void Restart();

    // The directory the browser stands in: "\" at the root, then each
    // directory's caption and "\" ("\WINDOWS\SYSTEM\"), as raw bytes like
    // the captions.
    const std::string& Path() const { return path_; }
    bool AtRoot() const { return path_ == "\\"; }

    // The directory entered last, as it was entered; the root (cluster 0)
    // before any.
    const DirectoryAt& Current() const { return levels_.back(); }

    // Goes into the directory a row names (DirectoryOf) and returns it, to
    // be listed.
    const DirectoryAt& Enter(const EntryRow& row);

    // Goes into a deleted folder when its first cluster is free and still
    // holds its entries (DeletedDirectoryStateOf); otherwise stays where it
    // is. Returns the state, which says why not. Raises EDiskAccess on a
    // failed read, staying where it is.
    DeletedDirectoryState EnterDeleted(FAT& volume, const EntryRow& row);

    // Goes up one level and returns the parent, to be listed.
    // `parentCluster` is the first cluster the parent row names (0 for the
    // root). On FAT that is the parent, listed as deleted when it was
    // entered as a deleted folder; on exFAT the parent is the one entered
    // on the way down. Up from the root stays at the root, whatever a
    // damaged root's ".." entry says.
    DirectoryAt Up(const FAT& volume, std::uint32_t parentCluster);

    // Whether `row`, row `index` of a listing of the current directory,
    // stands for the parent: any " .." row on FAT (the ".." entry), only
    // the one AddParentRow put first on exFAT, where " .." can be a name.
    bool IsParentRow(const FAT& volume, const EntryRow& row, std::size_t index) const;

    // On exFAT, below the root: puts a directory row " .." for the parent
    // first in `rows`, naming its first cluster (the root's own cluster for
    // the root) as FAT's ".." entry would, so that the way up looks and
    // works alike on both. On FAT, or at the root, nothing.
    void AddParentRow(const FAT& volume, std::vector<EntryRow>& rows) const;

private:
    // The level below the current one: the root when at the root.
    const DirectoryAt& parent() const;

    std::string path_ = "\\";
    // One per level of path_, the root first.
    std::vector<DirectoryAt> levels_{DirectoryAt{}};
};

} // namespace kestrine
