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
// They are listed as the entries of one made-up folder, "$LOST", that the
// root lists after its own entries when the volume is asked to
// (FAT::SetLostFoldersListed). Its cluster is 1, which names no cluster on
// the disk (data clusters begin at 2), so nothing else is taken for it. A
// lost folder with no lost folder above it is an entry "DIR<first cluster>"
// there: a deleted folder when its first cluster is free (after a format
// every old cluster is), whose entries are then judged as deleted files as
// in any deleted folder; a live one when the FAT still chains it (an orphan
// whose parent lost its entry). The lost folders below those are reached by
// walking into them, as their parents' entries name them.
//
// FAT12, FAT16 and FAT32: an exFAT folder has no "." entry to be found by.
#pragma once

#include "volume/DirEntryInfo.h"
#include "volume/FAT.h"

#include <cstdint>
#include <vector>

namespace kestrine {

inline constexpr std::uint32_t kLostFoldersCluster = 1;
inline constexpr const char* kLostFoldersName = "$LOST";

// A folder that begins in the data area.
struct FolderStart {
    std::uint32_t Cluster = 0;
    std::uint32_t Parent = 0; // as its ".." entry names it: 0 for the root
    EntryTimes Times{};       // its "." entry's, which its system set when it made the folder
};

// Every cluster of the data area that begins a folder, lowest first: one
// pass reading each data cluster once, in large pieces. A failed read
// raises EDiskAccess.
std::vector<FolderStart> FindFolderStarts(FAT& volume);

// The lost folders with no lost folder above them, lowest first: the
// folder starts that neither the walk from the root (into deleted folders
// too) nor the walk into a lost folder above them reaches. A failed read
// of the data area raises EDiskAccess; a folder the walks cannot read is
// passed over as their listings pass over it.
std::vector<FolderStart> FindLostFolders(FAT& volume);

// Hands on the entries of "$LOST": a ".." entry naming the root, then one
// "DIR<cluster>" entry per lost folder of FindLostFolders, its address
// kLostFoldersCluster and the folder's first cluster. Reads as
// FindLostFolders.
void ScanLostFolders(FAT& volume, const EntryVisitor& visitor);

// Hands on the root's entry for "$LOST": a folder whose first cluster is
// kLostFoldersCluster.
void VisitLostFoldersEntry(const EntryVisitor& visitor);

} // namespace kestrine
