// What a listing row carries of an entry's data (where it starts and how
// long it is), and the words for the condition of a deleted entry's data.
// The cluster walks and the recovery take this much of an entry and no more.
#pragma once

#include <cstdint>
#include <string>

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
    // The type the entry's name says its content is ("JPEG" for
    // IMG_0042.JPG: TypeForExtension), or empty. A check weighs it against
    // what the bytes begin as.
    std::string NamedType{};
    // When the entry was last written, as a number that sorts in time order
    // (WrittenStamp); 0 when the entry holds no such time. Of two deleted
    // entries, the later written one wrote last over clusters they share.
    std::uint64_t Written = 0;
    // The entry may have lost FirstCluster's high word (MayHaveLostHighWord):
    // its data began at FirstCluster's low word plus some multiple of 65,536.
    bool HighWordMayBeLost = false;
};

inline constexpr const char* kRecoverable = "Recoverable";
inline constexpr const char* kLost = "Lost";
// exFAT: a deleted contiguous file whose first cluster is free but some
// later cluster of its run is in use again.
inline constexpr const char* kPartlyOverwritten = "Partly overwritten";

} // namespace kestrine
