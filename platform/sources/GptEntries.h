// The entries of a GPT as the disk holds them, read for what libblkid does
// not tell: an entry whose last sector comes before its first (libblkid
// gives it a length that wraps past 2^64), and one that lies outside the
// sectors the header gives partitions, past the end of the disk say
// (libblkid leaves it out without a word).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrine {

struct GptEntry {
    unsigned Number = 0;        // 1 for the first entry of the array
    std::uint64_t FirstLba = 0; // in the disk's sectors
    std::uint64_t LastLba = 0;  // inclusive
    std::string Type;           // the type GUID, lower case, as libblkid writes it
};

struct GptEntries {
    bool Read = false; // a header and an entry array whose CRCs hold were found
    std::uint64_t FirstUsableLba = 0, LastUsableLba = 0;
    std::vector<GptEntry> Entries; // the used ones (a type GUID that is not all zeros)
};

// The GPT of the disk read from `fd`, of `diskSize` bytes in sectors of
// `sectorSize` bytes: the primary header (LBA 1) or, when its CRCs fail,
// the backup (the last LBA), as a partitioning tool reads it.
GptEntries ReadGptEntries(int fd, std::uint32_t sectorSize, std::uint64_t diskSize);

// Why a used entry cannot be a partition, or empty when it can: its last
// sector comes before its first, it reaches past the end of the disk, or
// it lies outside the sectors the header gives partitions.
std::string GptEntryFault(const GptEntry& entry, const GptEntries& table, std::uint32_t sectorSize,
                          std::uint64_t diskSize);

} // namespace kestrine
