// What a listing row carries of an entry's data (where it starts and how
// long it is), and the words for the condition of a deleted entry's data.
// The cluster walks and the recovery take this much of an entry and no more.
#pragma once

#include <cstdint>

namespace kestrine {

// Attached to each row: where the entry's data starts and how long it is.
struct EntryData {
    std::uint32_t FirstCluster = 0;
    std::uint64_t Size = 0;
    // FirstCluster was inferred, not read: a deleted FAT32 entry whose high
    // word was cleared (volume/ClearedHighWord.h).
    bool FirstClusterInferred = false;
    // exFAT: the data is one contiguous run, and the FAT holds no chain of it.
    bool NoFatChain = false;
};

inline constexpr const char* kRecoverable = "Recoverable";
inline constexpr const char* kLost = "Lost";
// exFAT: a deleted contiguous file whose first cluster is free but some
// later cluster of its run is in use again.
inline constexpr const char* kPartlyOverwritten = "Partly overwritten";

} // namespace kestrine
