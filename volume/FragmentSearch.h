// Finding the clusters of a fragmented deleted file. The free-cluster walk
// takes every free cluster from the first one on, so a file that was
// written in pieces around another file (deleted since) comes back with
// that other file's clusters in its middle. A check by type finds such
// bytes damaged and tells where; the search then tries other sequences of
// free clusters, and only a sequence whose bytes the check verifies is
// taken.
//
// The shapes tried, in order:
// - the walk stepping over where the other deleted files sit, each as if
//   written in one piece from its first cluster (DeletedClaims);
// - two fragments (bifragment gap carving): the walk's first k clusters,
//   with the boundary tried nearest the cluster that holds the first byte
//   the check refused first (that cluster, then one after, one before, and
//   on outward: a decoder fails at or after the first wrong byte, a chunk's
//   CRC names the chunk's start, before it), then a gap of up to
//   kMaxFragmentGap clusters, then the rest over free clusters;
// - more fragments, one at a time: the candidate whose check failed
//   furthest on is kept up to its failure and its next fragment searched
//   the same way, up to kMaxFragments fragments.
// A fragment is tried from each free cluster up to kMaxFragmentGap past the
// last one kept, and beyond that, as far as the volume goes, from where a
// hole begins: a free cluster after one in use, or one where another
// deleted file's data began (a file written into its hole).
//
// Another deleted file's first cluster is taken only where its claim could
// be set aside (DeletedClaims::MayBeSetAside: an older file's, or one
// written over), and a sequence the check verifies is taken only when the
// claims on its clusters are weighed and none stands (DeletedClaims::Weigh).
// The walk stepping over the other files is tried first; fragments are
// taken in ascending order on the disk, as FAT drivers allocate.
//
// The search is bounded by work, so that the same volume gives the same
// files on every machine: the clusters its walks step over, and the bytes
// its checks read. A deadline stays as an outer limit, for a machine so
// slow or a disk so failing that the work would take too long.
#pragma once

#include "content/Verdict.h"
#include "volume/ClusterRuns.h"
#include "volume/DeletedClaims.h"

#include <algorithm>
#include <chrono>

namespace kestrine {

// The gap between two fragments within which every free cluster is tried
// as the next fragment's start, in clusters: 4 MiB of 1 KiB clusters,
// 128 MiB of 32 KiB ones. Files written at the same time (photos of a
// burst, a download beside a copy) interleave closer; past it, only where
// a hole begins is tried.
inline constexpr std::uint32_t kMaxFragmentGap = 4096;

// The most fragments a found sequence has.
inline constexpr unsigned kMaxFragments = 8;

// The work one file's search may do by default: 64 Mi clusters stepped over
// (a FAT lookup each, held in memory after the first), and read by the
// checks of its candidates 64 times the file's size, at least 16 MiB and at
// most 256 MiB (a check stops at the first byte it refuses, so a candidate
// costs what it reads, not its length). A small file that cannot be mended
// costs a fraction of a second, a photo of 4 MiB a hundred candidates or more.
inline constexpr std::uint64_t kSearchSteps = std::uint64_t{1} << 26;
inline constexpr std::uint64_t kSearchBytesChecked = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kSearchBytesLeast = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kSearchBytesPerByte = 64;

// The bytes the checks of a file of `size` bytes may read (at most `most`).
inline std::uint64_t SearchBytesFor(std::uint64_t size, std::uint64_t most = kSearchBytesChecked)
{
    const std::uint64_t scaled = size > most / kSearchBytesPerByte ? most : size * kSearchBytesPerByte;
    return std::min(most, std::max(kSearchBytesLeast, scaled));
}

// How far a search may go: over at most `Work` clusters stepped over by
// its walks, each counted once per time it is stepped over, and at most
// `BytesChecked` bytes read by its checks; and until its deadline, the
// outer limit. None depends on the size the entry claims: memory is held
// per cluster of the volume (at most one byte each) and per candidate,
// never per cluster of the size.
struct SearchBounds {
    std::chrono::steady_clock::time_point Deadline;
    std::uint64_t Work = kSearchSteps;
    std::uint64_t BytesChecked = kSearchBytesChecked;
};

// The search for a file carved with no entry: its size is unknown, so the
// size given is the most it may have and the file ends where its type's
// structure ends (Verdict::EndedWhole); and the clusters other files
// hold, which no claim names, are given: no candidate takes them, and a
// hole begins after them as after a cluster in use.
struct OpenEnd {
    ClusterRuns Taken; // sorted, not overlapping
};

struct FragmentSearchResult {
    enum class Outcome { Found, NotFound, GaveUp } Ended = Outcome::NotFound;
    ClusterRuns Runs;              // Found: the clusters whose bytes verified
    Verdict Checked;               // Found: that verdict (Verified)
    std::uint64_t Size{0};         // Found: the file's length, the entry's or where its structure ended
    std::string SetAside{};        // Found: the claims on those clusters weighed and set aside (WeighedClaims)
    bool AtDeadline = false;       // GaveUp: the deadline ended it, not the work bound
    std::uint64_t Work{0};         // the clusters stepped over
    std::uint64_t BytesChecked{0}; // the bytes the checks read
};

// Searches for the clusters of the deleted file `data`, whose free-cluster
// walk `walked` gave bytes the check found damaged (`damaged`). `claims`
// may be null. Gives up at the deadline or past the work bound, whichever
// comes first, whether or not any candidate was checked by then. A failed
// read raises EDiskAccess. With `open`, `data`'s size is the most the
// file may have, a candidate may run out of clusters at the end of the
// data area, and one whose structure ends whole before its size is found,
// cut there.
FragmentSearchResult SearchFragments(FAT& volume, const EntryData& data, const ClusterRuns& walked,
                                     const Verdict& damaged, DeletedClaims* claims, const SearchBounds& bounds,
                                     const OpenEnd* open = nullptr);

} // namespace kestrine
