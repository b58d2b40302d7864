// A recovered file as the clusters it is made of: runs of clusters that lie
// one after another on the disk, in the file's order. The free-cluster walk
// gives one list of runs; the fragment search tries others. Either way the
// bytes are read only when something asks for them: the content check,
// then the writer.
#pragma once

#include "content/ContentSource.h"
#include "volume/ClusterWindowCache.h"
#include "volume/EntryData.h"
#include "volume/FAT.h"
#include "volume/UnreadableSectors.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrine {

struct ClusterRun {
    std::uint32_t First = 0;
    std::uint32_t Count = 0;
    bool operator==(const ClusterRun&) const = default;
};
using ClusterRuns = std::vector<ClusterRun>;

std::uint64_t ClusterTotal(const ClusterRuns& runs);

// Appends `cluster` to the runs, extending the last run when it follows it.
void AppendCluster(ClusterRuns& runs, std::uint32_t cluster);

// "2-9,14-15,40": each run as its first and last cluster.
std::string RunsText(const ClusterRuns& runs);

// The number of clusters a file of `size` bytes needs; an empty file counts
// as one, as the collection still takes its first cluster.
std::uint64_t ClustersNeeded(std::uint64_t size, std::uint32_t bytesPerCluster);

// The first `count` clusters of `runs` (all of them when they are fewer).
ClusterRuns FirstClusters(const ClusterRuns& runs, std::uint64_t count);

// How a walk over free clusters ended: the taker wanted no more, or the
// walk passed the last data cluster first.
enum class FreeClusterWalk { Stopped, PastLastCluster };

// The walk that finds a deleted file's clusters, and a deleted directory's:
// from `first` upward, each cluster that the first FAT marks free is handed
// to `take`, and every cluster in use is skipped, until `take` returns
// false. A first cluster outside the data area ends the walk at once. A
// failed read raises EDiskAccess.
FreeClusterWalk WalkFreeClusters(FAT& volume, std::uint32_t first, const std::function<bool(std::uint32_t)>& take);

struct WalkedRuns {
    ClusterRuns Runs;
    // The walk passed the last data cluster before it had enough clusters.
    bool PartiallyDestroyed = false;
};

// The clusters a deleted file gets (FileSystemFormat::DeletedFileRuns),
// and how they were found.
struct DeletedRuns {
    WalkedRuns Walked;
    // The file system named the clusters (an exFAT run, or a chain left in
    // place): no fragment search can do better.
    bool LayoutKnown = false;
    // How they were found, in words for the recovery's report; empty for
    // the free-cluster walk of a FAT volume.
    std::string Found;
};

// The free-cluster walk (WalkFreeClusters) of a deleted file, as runs: from
// the first cluster upward, each cluster the first FAT marks free, until the
// size is covered. Reads only the FAT. A failed read raises EDiskAccess.
WalkedRuns FreeClusterRuns(FAT& volume, const EntryData& data);

// The same walk stepping over every cluster of `avoid` (sorted runs) but
// the first: where other deleted files sit, for a file no check can judge.
WalkedRuns FreeClusterRunsAround(FAT& volume, const EntryData& data, const ClusterRuns& avoid);

// The bytes of a file made of `runs`, `size` bytes long, read from the
// volume as a check asks for them; what the runs do not cover reads as zero
// bytes, as the writer writes it. The clusters of a run are read a window
// of up to kSourceWindow bytes at a time, so a check that reads a file front
// to back costs a few large reads per MiB, not one per cluster. A failed
// read raises EDiskAccess.
class ClusterRunsSource final : public ContentSource {
public:
    static constexpr std::size_t kSourceWindow = std::size_t{1} << 20;

    // `cache`, when given, lends the windows it holds and keeps those read
    // that it wants; it must outlive the source.
    ClusterRunsSource(FAT& volume, ClusterRuns runs, std::uint64_t size, ClusterWindowCache* cache = nullptr);
    std::uint64_t Size() const override { return size_; }
    std::size_t Read(std::uint64_t offset, std::span<std::uint8_t> into) override;

    const ClusterRuns& Runs() const { return runs_; }

    // Reads past unreadable sectors from now on: a read that fails is
    // retried sector by sector, the sectors that still fail read as zero
    // bytes, and their bytes within the file are added to `into` (which
    // must outlive the source). A window with such sectors is not lent to
    // the cache. Null: a failed read raises EDiskAccess, as by default.
    void KeepGoing(UnreadableBytes* into) { keepGoing_ = into; }
    // The bytes handed out by Read so far: what a check read, the same on
    // every machine for the same bytes.
    std::uint64_t BytesRead() const { return bytesRead_; }

private:
    // Makes the window hold the file's `index`th cluster and as many of the
    // clusters after it in its run as fit; false when the runs do not
    // cover that cluster (it reads as zero bytes).
    bool hold(std::uint64_t index);

    FAT& volume_;
    ClusterRuns runs_;
    std::vector<std::uint64_t> runStarts_; // the file's cluster index where each run begins
    std::uint64_t size_;
    std::uint32_t clusterBytes_;
    ClusterWindowCache* cache_;
    UnreadableBytes* keepGoing_ = nullptr;
    std::uint64_t bytesRead_ = 0;
    std::vector<std::uint8_t> window_;   // the clusters read for the window, when not lent by the cache
    std::span<const std::uint8_t> view_; // the window's bytes: window_'s or the cache's
    std::uint64_t windowFirst_ = 0;      // the file's cluster index of the window's first cluster
    std::uint64_t windowCount_ = 0;      // clusters the window holds; 0 for none
};

} // namespace kestrine
