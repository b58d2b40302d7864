// Lost folders: folders whose clusters still hold their entries while no
// folder reached from the root leads to them. A card formatted quickly (in
// a camera, or by a desktop's "Format") gets new FATs and a new root, but
// its old folders' clusters and its files' data stay where they were until
// written over; a folder whose entry slot was reused is as lost. Every FAT
// folder but the root begins with a "." entry naming its own first cluster
// and a ".." entry naming its parent, so one pass over the data area finds
// every folder that begins there; those the walk from the root does not
// reach, deleted folders included, are lost.
//
// Files whose entries are gone with their folders are carved from the same
// pass (volume/Carving.h).
//
// They are listed as the entries of one made-up folder, "$LOST", that the
// root lists after its own entries when the volume is asked to
// (FAT::SetLostFoldersListed). Its cluster is 1, which names no cluster on
// the disk (data clusters begin at 2), so nothing else is taken for it. A
// lost folder with no lost folder above it is an entry "DIR<first cluster>"
// there: a deleted folder when its first cluster is free (after a format
// every old cluster is), whose entries are then judged as deleted files as
// in any deleted folder; a live one when the FAT still chains it (an orphan
// whose parent lost its entry). The lost folders below those are reached by
// walking into them, as their parents' entries name them. A headless folder
// (a folder's later clusters whose first is gone) is a deleted folder
// there, "DIR<its first surviving cluster>", with no times. A carved file
// is a deleted file there, named for its first cluster and type.
//
// On exFAT no folder has a "." entry: its folders are found as headless
// ones, by the entry sets their clusters hold. Files are carved on both
// families.
#pragma once

#include "volume/Carving.h"
#include "volume/DataAreaPass.h"
#include "volume/DirEntryInfo.h"
#include "volume/FAT.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kestrine {

inline constexpr std::uint32_t kLostFoldersCluster = 1;
inline constexpr const char* kLostFoldersName = "$LOST";

// What the pass over the data area found that nothing reached from the
// root points to.
struct LostFindings {
    // The lost folders with no lost folder above them, lowest first: the
    // folder starts that neither the walk from the root (into deleted
    // folders too) nor the walk into a lost folder above them reaches.
    std::vector<FolderStart> Folders;
    // The headless folders (DataAreaFindings::Headless) that no walk from
    // the root, or into another headless folder, comes into; lowest first.
    ClusterRuns Headless;
    // The files carved where no entry found by those walks begins
    // (volume/Carving.h), lowest first.
    std::vector<CarvedFile> Carved;
};

// The lost folders and the carved files: one pass over the data area
// (ScanDataArea), then the walks, then the carving, the first time a
// mounted volume is asked; kept for the mount after, as the volume is only
// read. A failed read of the data area raises EDiskAccess (and nothing is
// kept); a folder the walks cannot read is passed over as their listings
// pass over it.
const LostFindings& FindLost(FAT& volume);

// Whether `cluster` begins a headless folder of FindLost, which opens as a
// deleted folder does though no "." entry begins it; false before FindLost.
bool IsHeadlessFolder(const FAT& volume, std::uint32_t cluster);

// The carved file that `data` (an entry of "$LOST") is, by its first
// cluster and size; null for any other entry, or before FindLost.
const CarvedFile* CarvedFileOf(const FAT& volume, const EntryData& data);

// A carved file's clusters as a deleted file's runs: known, and in the
// recovery's report where the fragment search found them.
DeletedRuns CarvedFileRuns(const CarvedFile& file);

// Hands on the entries of "$LOST": a ".." entry naming the root, one
// "DIR<cluster>" entry per lost folder and per headless folder of
// FindLost, then one deleted file per carved file, named by CarvedName; each entry's address is
// kLostFoldersCluster and its first cluster. Reads as FindLost.
void ScanLostFolders(FAT& volume, const EntryVisitor& visitor);

// Hands on the root's entry for "$LOST": a folder whose first cluster is
// kLostFoldersCluster.
void VisitLostFoldersEntry(FAT& volume, const EntryVisitor& visitor);

// Walks `directory` by `scan` (the family's own walk), with "$LOST" while
// the root lists it: its entries when `directory` is it, and its entry
// after the root's own. `scan`'s result, or true for "$LOST".
bool ScanWithLostFolders(FAT& volume, const EntryVisitor& visitor, const DirectoryAt& directory,
                         const std::function<bool()>& scan);

} // namespace kestrine
