// What differs between the two families Kestrine reads, FAT12/16/32 and
// exFAT, behind one interface. The volume picks its implementation once,
// when it mounts (FAT::Format()), and every walk, listing and recovery asks
// it instead of asking which family the volume is:
// - walking a directory, live or deleted (FAT: 32-byte entries with long
//   names in slots before the short one; exFAT: entry sets of a file entry,
//   a stream extension and name entries);
// - the clusters of a deleted file (FAT: the free-cluster walk; exFAT: the
//   run or stale chain its entry still names);
// - what a cluster being free means (FAT: its entry in the first FAT is 0;
//   exFAT: its bit in the allocation bitmap is clear);
// - how an entry's names and times become a listing row, and what the
//   rows of one directory settle between them;
// - the small questions the front ends ask of a volume's directories.
// The implementations hold no state: the volume's own state is the FAT's.
// They live in volume/FatFormat.cpp and volume/exfat/ExfatFormat.cpp.
#pragma once

#include "volume/DeletedDirectoryState.h"
#include "volume/DirEntryInfo.h"
#include "volume/EntryData.h"

#include <cstdint>
#include <vector>

namespace kestrine {

class FAT;
struct DeletedRuns;
struct EntryRow;

class FileSystemFormat {
public:
    virtual ~FileSystemFormat() = default;

    // Walks `directory` (its first cluster, 0 for the root; live or
    // deleted). Returns false, handing nothing on, when a deleted directory
    // cannot be read; true when the walk has ended. A failed read raises
    // EDiskAccess (volume/DirectoryScanner.h says how).
    virtual bool ScanDirectory(FAT& volume, const EntryVisitor& visitor, const DirectoryAt& directory) const = 0;

    // Whether the deleted directory that began at `firstCluster` can still
    // be opened. A failed read raises EDiskAccess.
    virtual DeletedDirectoryState DeletedDirectoryStateOf(FAT& volume, std::uint32_t firstCluster) const = 0;

    // The clusters of the deleted file (or folder) `data`, and how they
    // were found. A failed read raises EDiskAccess.
    virtual DeletedRuns DeletedFileRuns(FAT& volume, const EntryData& data) const = 0;

    // Whether the data cluster `cluster` (the caller checked that it is
    // one) is free. A failed read raises EDiskAccess.
    virtual bool IsClusterFree(FAT& volume, std::uint32_t cluster) const = 0;

    // The listing row of an entry the walk handed on; reads what the
    // entry's condition needs. A failed read raises EDiskAccess.
    virtual EntryRow MakeEntryRow(const DirEntryInfo& info, FAT& volume) const = 0;

    // Settles what the rows of one directory say once all of them are made,
    // where one entry's row depends on the others' (FAT32: deleted files
    // whose first clusters lost their high word, volume/ClearedHighWord.h).
    // A failed read raises EDiskAccess.
    virtual void SettleRows(FAT& volume, std::vector<EntryRow>& rows) const = 0;

    // Whether entries carry an 8.3 name in a code page beside their long
    // name (FAT), or one name only, UTF-16 (exFAT): a listing then shows one
    // name column, and names are carried as UTF-8 whatever code page is set.
    virtual bool HasShortNames() const = 0;

    // Whether every directory but the root begins with "." and ".." entries
    // (FAT). Where not (exFAT), the way back up is not on the disk: whoever
    // lets the user walk directories keeps the trail and shows the parent
    // row itself.
    virtual bool HasDotEntries() const = 0;
};

// The two implementations, one instance each.
const FileSystemFormat& FatFamilyFormat();   // FAT12, FAT16, FAT32 (volume/FatFormat.cpp)
const FileSystemFormat& ExfatFamilyFormat(); // exFAT (volume/exfat/ExfatFormat.cpp)

} // namespace kestrine
