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
// No cluster that begins another deleted file's data is taken, in any
// shape, until these found nothing that verifies: then the fragments are
// searched once more with such a cluster allowed as a fragment's start (a
// file written over an older deleted one), within the same deadline.
// Fragments are taken in ascending order on the disk, as FAT drivers
// allocate.
#pragma once

#include "content/Verdict.h"
#include "volume/ClusterRuns.h"
#include "volume/DeletedClaims.h"

#include <chrono>

namespace kestrine {

// The largest gap between two fragments that is tried, in clusters: 4 MiB
// of 1 KiB clusters, 128 MiB of 32 KiB ones. Files written at the same
// time (photos of a burst, a download beside a copy) interleave closer.
inline constexpr std::uint32_t kMaxFragmentGap = 4096;

// The most fragments a found sequence has.
inline constexpr unsigned kMaxFragments = 8;

// How far a search may go: until its deadline, and over at most `Work`
// clusters, each cluster a walk steps over or a check may read counted once
// per time it is stepped over or read. Neither depends on the size the
// entry claims: memory is held per cluster of the volume (at most one byte
// each) and per candidate, never per cluster of the size.
struct SearchBounds {
    std::chrono::steady_clock::time_point Deadline;
    std::uint64_t Work = UINT64_MAX;
};

struct FragmentSearchResult {
    enum class Outcome { Found, NotFound, GaveUp } Ended = Outcome::NotFound;
    ClusterRuns Runs;      // Found: the clusters whose bytes verified
    Verdict Checked;       // Found: that verdict
    std::uint64_t Work{0}; // the clusters stepped over and read, as SearchBounds counts them
};

// Searches for the clusters of the deleted file `data`, whose free-cluster
// walk `walked` gave bytes the check found damaged (`damaged`). `claims`
// may be null. Gives up at the deadline or past the work bound, whichever
// comes first, whether or not any candidate was checked by then. A failed
// read raises EDiskAccess.
FragmentSearchResult SearchFragments(FAT& volume, const EntryData& data, const ClusterRuns& walked,
                                     const Verdict& damaged, DeletedClaims* claims, const SearchBounds& bounds);

} // namespace kestrine
