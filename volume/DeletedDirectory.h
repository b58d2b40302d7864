// Telling a deleted directory's clusters from other data. Deleting a
// directory frees its clusters and loses its chain, as for a file, but a
// directory has no size to say how many clusters it had. What it has is a
// form: its first cluster begins with a "." entry that names that very
// cluster and a ".." entry, and every cluster of it is a row of 32-byte
// entries whose names and attributes a FAT system could have written. A
// cluster of file data almost never looks like that, so the walk over free
// clusters stops at the first one that does not.
#pragma once

#include "volume/DeletedDirectoryState.h"
#include "volume/FAT.h"

#include <cstddef>
#include <cstdint>

namespace kestrine {

// Whether each slot of a cluster, up to the first that ends the directory
// (first byte 0x00), is a plausible entry: an LFN entry with its fixed
// fields, or a short entry whose attribute has no undefined bits and whose
// 11 name bytes are characters a short name may hold.
bool IsDirectoryCluster(const FAT& volume, const std::uint8_t* data, std::size_t bytes);

// The first cluster a 32-byte short entry names: its low word, and on
// FAT32 its high word too (FAT12/16 keep other things in bytes 20-21).
std::uint32_t SlotFirstCluster(const FAT& volume, ByteSpan slot);

// Whether a cluster begins the directory whose first cluster is `cluster`:
// a "." directory entry naming `cluster`, then a ".." directory entry.
bool BeginsDirectory(const FAT& volume, const std::uint8_t* data, std::size_t bytes, std::uint32_t cluster);

// Whether a cluster holds the slot that ends a directory (first byte 0x00):
// the directory has no cluster after it.
bool EndsDirectory(const std::uint8_t* data, std::size_t bytes);

// The most clusters a directory can have: 65,536 entries of 32 bytes.
std::uint32_t MaxDirectoryClusters(const FAT& volume);

// Whether the deleted directory whose entry names `firstCluster` can be
// read. Reads its FAT entry and its first cluster; a failed read raises
// EDiskAccess.
// Asks the volume's family (FileSystemFormat::DeletedDirectoryStateOf).
DeletedDirectoryState DeletedDirectoryStateOf(FAT& volume, std::uint32_t firstCluster);

// The same on a FAT12/16/32 volume: its first cluster is free in the first
// FAT, begins the directory and is a directory cluster.
DeletedDirectoryState FatDeletedDirectoryState(FAT& volume, std::uint32_t firstCluster);

// What the user is told of a deleted directory that cannot be opened
// (Messages.h); empty for one that opens.
const char* CannotOpenMessage(DeletedDirectoryState state);

} // namespace kestrine
