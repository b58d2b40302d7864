// Walking an exFAT directory. Every file and folder is an entry set: a File
// entry (0x85) that says how many entries follow it, a Stream Extension
// (0xC0) with the first cluster, the length and the NoFatChain flag, and
// File Name entries (0xC1) of 15 UTF-16 units each. Deleting clears bit 7
// of each type byte (0x05, 0x40, 0x41) and nothing else, so a deleted set
// keeps its whole name, its length and where its data began. Sets may
// cross cluster boundaries; other entries (the bitmap, the up-case table,
// the label, benign ones we do not know) are stepped over.
#pragma once

#include "volume/DeletedDirectoryState.h"
#include "volume/DirEntryInfo.h"
#include "volume/FAT.h"

#include <cstddef>
#include <cstdint>

namespace kestrine {

// Walks the exFAT directory `directory` (cluster 0: the root) and hands
// each entry set with a stream extension to `visitor` as DirEntryInfo: its
// name in LongName, its FirstCluster, Size (the data length), NoFatChain,
// times and attributes, its address (the File entry's slot) and SetFault.
// A live directory is its run or its FAT chain, as its entry says, for its
// length; the root is its chain. A deleted one (which must open:
// ExfatDeletedDirectoryState) is its run, or its stale chain, or its first
// cluster and the free clusters after it that still look like directory
// clusters. Reads and raises as ScanDirectory.
bool ScanExfatDirectory(FAT& volume, const EntryVisitor& visitor, const DirectoryAt& directory);

// Whether each 32-byte slot of a cluster, up to the first that ends the
// directory (type 0x00), is an entry an exFAT system writes: a known type,
// in use or deleted, and a File entry's count of entries after it from 2 to 18.
bool IsExfatDirectoryCluster(const std::uint8_t* data, std::size_t bytes);

// Whether the deleted exFAT directory whose first cluster is `firstCluster`
// can be read: Lost when the cluster is in use, Overwritten when it does
// not look like a directory cluster. Reads the bitmap and that cluster.
DeletedDirectoryState ExfatDeletedDirectoryState(FAT& volume, std::uint32_t firstCluster);

} // namespace kestrine
