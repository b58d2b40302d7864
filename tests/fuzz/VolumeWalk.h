// Everything a user can make Kestrine do with a volume, done to an image
// held in memory: mount it, list every directory that can be reached (the
// deleted entries and their conditions included), plan the recovery of
// every deleted file as `recover` and `ls --verify` do (the size judged,
// the content checked, the fragment search made within a bound of work) and
// collect it; and, for a disk image, read its partition table and do the
// same in each FAT partition. The fuzz target feeds it arbitrary bytes; the replay
// test feeds it the inputs the fuzzer once broke on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrine::fuzz {

// Bounds that make the walk end on any input, whatever a crafted volume
// claims: directories reached through subdirectory entries (each listed at
// most once, by first cluster), their depth, and deleted files collected.
struct WalkLimits {
    std::size_t maxDirectories = 128;
    std::size_t maxDepth = 16;
    std::size_t maxCollections = 64;
    // The clusters one fragment search may step over and read: a bound of
    // work, not of time, so that an input ends the same way on every run.
    std::uint64_t searchWork = 1 << 16;
};

struct WalkStats {
    bool mounted = false;
    std::size_t directories = 0;  // listings attempted
    std::size_t rows = 0;         // rows listed in all
    std::size_t collections = 0;  // CollectDeletedFile calls
    std::size_t plans = 0;        // PlanRecovery calls
    std::size_t refusals = 0;     // plans refused for a size larger than the volume
    std::size_t readFailures = 0; // EDiskAccess caught (a listing or a collection cut short)
};

WalkStats WalkVolumeImage(std::span<const std::uint8_t> image, const WalkLimits& limits = {});

// The image taken whole as a volume, as a partitionless card is; then its
// partition table read, and each partition offered as a FAT volume walked
// within the bytes the image holds. The counts add up over them all.
WalkStats WalkDiskImage(std::span<const std::uint8_t> image, const WalkLimits& limits = {});

} // namespace kestrine::fuzz
