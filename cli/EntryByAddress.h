// Finding an entry by its address (volume/EntryAddress.h) for recover
// --address: among the entries that ls --recursive --into-deleted lists
// from the root, so that every address a listing shows can be named, and
// nothing else.
#pragma once

#include "volume/EntryAddress.h"
#include "volume/EntryRow.h"
#include "volume/FAT.h"

#include <optional>
#include <string>

namespace kestrine::cli {

struct AddressedEntry {
    EntryRow Row;
    std::string Path; // its path of short names from the root, raw bytes: "/DOCS/?LD.TXT"
};

// The entry at `address`, or nothing when no listed entry is there. Walks
// the whole tree; a directory that cannot be read is passed over, as the
// listing passes over it.
std::optional<AddressedEntry> FindByAddress(FAT& volume, const EntryAddress& address);

// The entry that the text `address` (as --address gives it) names. Throws
// CommandError: exit 1 when it is no address, 4 when no listed entry is
// there.
AddressedEntry EntryAtAddress(FAT& volume, const std::string& address);

} // namespace kestrine::cli
