// The one pass over a volume's data area that the search for what no
// directory points to any more makes: every data cluster read once, in
// large pieces, in order, so that a card is read at the speed of its
// sequential reads. Each cluster is looked at for the two things that can
// begin there: a folder (its "." and ".." entries) and a file of a type
// whose first bytes say so (its signature); and a folder's later cluster
// whose first one is gone (a headless folder: the old root of a formatted
// FAT32 card, which the format rewrote only in its first cluster), or on
// exFAT any folder's clusters, which no "." entry begins.
//
// Folder starts on FAT12, FAT16 and FAT32; the rest on exFAT too.
#pragma once

#include "volume/ClusterRuns.h"
#include "volume/EntryTimes.h"
#include "volume/FAT.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrine {

// A folder that begins in the data area.
struct FolderStart {
    std::uint32_t Cluster = 0;
    std::uint32_t Parent = 0; // as its ".." entry names it: 0 for the root
    EntryTimes Times{};       // its "." entry's, which its system set when it made the folder
};

// A free cluster whose first bytes begin a file of a type the carver takes
// (CarvableType).
struct SignatureStart {
    std::uint32_t Cluster = 0;
    std::string Type;
};

struct DataAreaFindings {
    std::vector<FolderStart> Folders;       // every cluster that begins a folder, lowest first
    std::vector<SignatureStart> Signatures; // every free cluster that begins a signature, lowest first
    // Each run of free clusters that hold a folder's entries, with no "."
    // entry, that no FAT folder's walk comes into: the walk of a deleted
    // folder goes on over the free clusters after its first as long as they
    // hold entries and the last did not end the folder, so a run that
    // follows none is no found folder's. On exFAT, where no folder has a
    // "." entry, each run of free clusters that hold entry sets (a File
    // entry among them), one after another, the last ending the folder or
    // the next not holding entries. Its first cluster and how many clusters
    // it has (on FAT, counting only the free ones the walk takes). Lowest
    // first.
    ClusterRuns Headless;
};

// Reads the data area once. A failed read raises EDiskAccess.
DataAreaFindings ScanDataArea(FAT& volume);

} // namespace kestrine
