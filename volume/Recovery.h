// Recovering a deleted file. Deletion freed the file's clusters and lost
// its chain, so the chain cannot be followed: starting at the first
// cluster, the recovery takes, in ascending order, each cluster that the
// first FAT marks free and skips every cluster in use, until it holds as
// many clusters as the size needs. A file written contiguously, or around
// files that are still there, comes back whole.
#pragma once

#include "volume/ClusterRuns.h"
#include "volume/EntryRow.h"
#include "volume/UnreadableSectors.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrine {

struct CollectedFile {
    // The clusters collected, one after another. It can be shorter than
    // Size: what no cluster could fill is written as zero bytes.
    std::vector<std::uint8_t> Data;
    std::uint64_t Size = 0; // the entry's size: the recovered file's length
    // The search ran past the last data cluster before it had enough.
    bool PartiallyDestroyed = false;
};

// Why a file of `size` bytes cannot be written from this volume, or empty
// when it can: it needs more clusters than the whole data area has, so its
// size field is damaged or crafted ("its size is larger than the volume
// (3000000000 bytes; its clusters hold 33538048)"). Writing such a file
// would mean zero bytes past everything the volume holds, up to 2^64 of
// them on exFAT, so no front end writes it. Reads nothing.
std::string SizeRefusal(const FAT& volume, std::uint64_t size);

// The clusters a deleted file's recovery takes: on FAT the free-cluster
// walk; on exFAT its run, its stale chain or the walk (DeletedExfatRuns).
WalkedRuns DeletedFileRuns(FAT& volume, const EntryData& data);

// Where the collection puts the clusters it takes, one after another.
class ClusterSink {
public:
    virtual ~ClusterSink() = default;
    // Room for the next cluster's `bytes` bytes, which the read that follows
    // fills; null stops the collection (no memory left, or the output failed).
    virtual std::uint8_t* Room(std::size_t bytes) = 0;

    // A sink that can take clusters lying one after another on the disk
    // in one go (a file that the drive's bytes are copied into without
    // passing through memory) says so here; the collection then hands it
    // each such run of free clusters, once the run is known whole.
    virtual bool TakesRuns() const { return false; }
    // Takes the `count` clusters from `first` on, one after another on the
    // disk, as far as it can: how many of them it took, from the first.
    // Those it did not take go through Room and a read, one by one, so that
    // a failing read is reported just as when they are read one by one.
    virtual std::uint32_t TakeRun(FAT& /*volume*/, std::uint32_t /*first*/, std::uint32_t /*count*/) { return 0; }
};

enum class Collection { Whole, PartiallyDestroyed, Stopped };

// The collection itself: the clusters of `runs`, in their order, are read
// into the sink's room (a run whole through TakeRun where the sink takes
// runs) until the runs end, or the sink has no room (Stopped). Runs that
// hold fewer clusters than a file of `size` bytes needs make the file
// PartiallyDestroyed: the free-cluster walk passed the last data cluster
// first. A failed read raises EDiskAccess; with `keepGoing` given, a
// cluster that fails is read sector by sector instead, the sectors that
// still fail go into the sink as zero bytes, and their bytes within the
// file are added to `keepGoing` (ReadClustersPastFailures). One collection
// is one operation (ReadAheadScope): it reads the disk afresh.
Collection CollectClusters(FAT& volume, const ClusterRuns& runs, std::uint64_t size, ClusterSink& sink,
                           UnreadableBytes* keepGoing = nullptr);

// Collects a deleted file's clusters into memory: those of `runs` (a
// recovery plan's), or else those of the free-cluster walk. Returns nothing when the memory for
// them cannot be had ("Out of memory"). Memory is bounded by the volume:
// the runs never hold more clusters than the data area has, whatever size
// a damaged entry claims; and more than the first few MiB is held only once
// those were really read. A failed read raises EDiskAccess.
std::optional<CollectedFile> CollectDeletedFile(FAT& volume, const EntryData& data);
std::optional<CollectedFile> CollectDeletedFile(FAT& volume, const EntryData& data, const ClusterRuns& runs);

// The name offered for the recovered file: the long name, or else the
// short name (UTF-8, in the case its lower-case flags give: EntryRow's
// CasedName), reduced to a plain file name of at most 255 UTF-8 bytes ('/'
// and control characters become '_'; an empty name, "." or ".." becomes
// "recovered"). A name from a damaged or crafted volume cannot steer the
// file elsewhere.
std::string OfferedFileName(const std::string& shortName, const std::u16string& longName);

} // namespace kestrine
