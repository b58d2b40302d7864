// Where a directory entry lives, as a stable name for it: the first cluster
// of the directory that holds it and the index of its short (8.3) 32-byte
// slot in that directory, counting every slot from 0, long-name slots and
// deleted ones included. The fixed root of FAT12/16 is directory 0; FAT32's
// root is its root cluster. A deleted directory counts its slots through
// the clusters its walk finds, in that order. Written "DIRCLUSTER:SLOT",
// e.g. "0:5" or "2:17": the same entry gets the same address in every
// listing and every run, so an examiner can name it to other commands.
// Where ':' cannot stand (a body file's inode field, which mactime takes
// only as digits and dashes) it is written "2-17", and read back so too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrine {

struct EntryAddress {
    std::uint32_t DirectoryCluster; // plain fields, so that DirEntryInfo stays trivial
    std::uint32_t Slot;
    bool operator==(const EntryAddress&) const = default;
};

// "2:17", or with '-' as the separator "2-17".
std::string AddressText(const EntryAddress& address, char separator = ':');

// The address "DIRCLUSTER:SLOT" (or "DIRCLUSTER-SLOT") names: two decimal
// numbers of at most 32 bits each, nothing else (no sign, blank or leading
// '+'). Nothing for any other text.
std::optional<EntryAddress> ParseAddress(std::string_view text);

} // namespace kestrine
