/*
 * Builds, cuts and prints lists of cluster runs, and reads a file's bytes through such a list. For
 * deleted data the clusters come from WalkFreeClusters, which hands free ones in rising order to a
 * callback until that declines more or the data area ends. ClusterRunsSource maps byte offsets
 * onto the runs: Read asks hold for a window over the cluster it needs and copies from that, so
 * reads close together can share one disk read.
 */
#include "volume/ClusterRuns.h"

#include <algorithm>

namespace kestrine {

std::uint64_t ClusterTotal(const ClusterRuns& runs)
{
    std::uint64_t total = 0;
    for (const ClusterRun& run : runs)
        total += run.Count;
    return total;
}

// Only the last run can grow, so clusters must be given in the file's order: 7, 8, 3 become {7, 2}
// and {3, 1}.
void AppendCluster(ClusterRuns& runs, std::uint32_t cluster)
{
    if (!runs.empty() && runs.back().First + runs.back().Count == cluster)
        ++runs.back().Count;
    else
        runs.push_back({cluster, 1});
}

std::string RunsText(const ClusterRuns& runs)
{
    std::string text;
    for (const ClusterRun& run : runs) {
        if (!text.empty())
            text += ',';
        text += std::to_string(run.First);
        // The last number is inclusive: a run of 3 clusters from 5 reads "5-7".
        if (run.Count > 1)
            text += '-' + std::to_string(run.First + run.Count - 1);
    }
    return text;
}

std::uint64_t ClustersNeeded(std::uint64_t size, std::uint32_t bytesPerCluster)
{
    // An empty file still counts as one cluster. Subtracting before the division rounds up without
    // overflow near the largest size: with clusters of 4,096, 4,096 bytes need 1 and 4,097 need 2.
    return size == 0 ? 1 : (size - 1) / bytesPerCluster + 1;
}

ClusterRuns FirstClusters(const ClusterRuns& runs, std::uint64_t count)
{
    ClusterRuns kept;
    for (const ClusterRun& run : runs) {
        if (count == 0)
            break;
        // The run where the count runs out is cut short: 6 clusters of {10, 4}, {20, 5} are {10,
        // 4}, {20, 2}.
        const auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(run.Count, count));
        kept.push_back({run.First, take});
        count -= take;
    }
    return kept;
}

FreeClusterWalk WalkFreeClusters(FAT& volume, std::uint32_t first, const std::function<bool(std::uint32_t)>& take)
{
    for (std::uint32_t candidate = first;; ++candidate) {
        // Skip the clusters in use since the data was deleted.
        while (volume.IsDataCluster(candidate) && !volume.IsClusterFree(candidate))
            ++candidate;
        if (!volume.IsDataCluster(candidate))
            return FreeClusterWalk::PastLastCluster;
        if (!take(candidate))
            return FreeClusterWalk::Stopped;
    }
}

WalkedRuns FreeClusterRuns(FAT& volume, const EntryData& data) { return FreeClusterRunsAround(volume, data, {}); }

// Each cluster handed on is compared with the runs of `avoid` in a single forward pass, as the
// walk only rises; `avoid` must therefore be in ascending order, or a run could be passed over too
// late or too soon.
WalkedRuns FreeClusterRunsAround(FAT& volume, const EntryData& data, const ClusterRuns& avoid)
{
    volume.RequireMounted();
    const ReadAheadScope operation(volume);
    const std::uint64_t needed = ClustersNeeded(data.Size, volume.BytesPerCluster());
    WalkedRuns walked;
    std::uint64_t taken = 0;
    std::size_t next = 0; // the first run of `avoid` that may still hold a cluster at or past the one handed on
    const FreeClusterWalk end = WalkFreeClusters(volume, data.FirstCluster, [&](std::uint32_t cluster) {
        while (next < avoid.size() && std::uint64_t{avoid[next].First} + avoid[next].Count <= cluster)
            ++next;
        // The entry's own first cluster is kept even when `avoid` holds it. Returning true passes
        // over a cluster without counting it towards the size.
        if (cluster != data.FirstCluster && next < avoid.size() && avoid[next].First <= cluster)
            return true;
        AppendCluster(walked.Runs, cluster);
        return ++taken < needed;
    });
    // The callback stops the walk as soon as the size is covered, even on the last data cluster,
    // so reaching the end means that clusters were still wanting.
    walked.PartiallyDestroyed = end == FreeClusterWalk::PastLastCluster;
    return walked;
}

ClusterRunsSource::ClusterRunsSource(FAT& volume, ClusterRuns runs, std::uint64_t size, ClusterWindowCache* cache)
    : volume_(volume), runs_(std::move(runs)), size_(size), clusterBytes_(volume.BytesPerCluster()), cache_(cache)
{
    std::uint64_t start = 0;
    for (const ClusterRun& run : runs_) {
        // Each run's place in the file, in clusters: runs of 4 and 5 clusters start at 0 and 4.
        // hold searches this list, which rises with the runs.
        runStarts_.push_back(start);
        start += run.Count;
    }
}

// Makes view_ cover the file's cluster `index`, from the present window, the cache or the disk.
// Returns false when no run holds that cluster or it lies outside the data area; a failed read
// raises EDiskAccess unless keepGoing_ is set to collect the failures.
bool ClusterRunsSource::hold(std::uint64_t index)
{
    if (index >= windowFirst_ && index < windowFirst_ + windowCount_)
        return true;
    // The run wanted is the one before the first that starts past `index`: with starts 0 and 4,
    // index 5 finds the second run, 1 cluster into it.
    const auto after = std::upper_bound(runStarts_.begin(), runStarts_.end(), index);
    if (after == runStarts_.begin())
        return false;
    const std::size_t run = static_cast<std::size_t>(after - runStarts_.begin() - 1);
    const std::uint64_t within = index - runStarts_[run];
    if (within >= runs_[run].Count)
        return false;
    const std::uint32_t first = runs_[run].First + static_cast<std::uint32_t>(within);
    // No further than the run, the window, the file's size and the data area.
    const std::uint64_t fileClusters = (size_ + clusterBytes_ - 1) / clusterBytes_;
    // Read asks only for offsets below the size, so `index` is below fileClusters and the
    // subtraction cannot wrap.
    std::uint64_t count = std::min<std::uint64_t>(
        {runs_[run].Count - within, std::max<std::uint64_t>(1, kSourceWindow / clusterBytes_), fileClusters - index});
    std::uint64_t data = 0;
    while (data < count && volume_.IsDataCluster(first + static_cast<std::uint32_t>(data)))
        ++data;
    if (data == 0)
        return false;
    // A run that leaves the data area is cut there; a later call for the cluster beyond finds none
    // and returns false.
    count = data;
    const bool shared = cache_ != nullptr && cache_->Keeps(index, count);
    if (shared) {
        if (const std::vector<std::uint8_t>* held = cache_->Find(first, count)) {
            view_ = *held;
            windowFirst_ = index;
            windowCount_ = count;
            return true;
        }
    }
    window_.resize(static_cast<std::size_t>(count) * clusterBytes_);
    windowCount_ = 0;  // a failed read leaves no window behind
    bool whole = true; // no sector of the window was unreadable
    if (keepGoing_ != nullptr) {
        UnreadableBytes found;
        ReadClustersPastFailures(volume_, first, static_cast<std::uint32_t>(count), window_.data(),
                                 index * clusterBytes_, size_, found);
        whole = found.Empty();
        keepGoing_->Merge(found);
    } else {
        try {
            volume_.ReadClusters(first, static_cast<std::uint32_t>(count), window_.data());
        } catch (const EDiskAccess&) {
            // Cluster by cluster, so that the failure names the cluster that
            // fails, and only when that cluster is asked for.
            std::uint64_t read = 0;
            try {
                for (; read < count; ++read)
                    volume_.ReadCluster(first + static_cast<std::uint32_t>(read),
                                        window_.data() + read * clusterBytes_);
            } catch (const EDiskAccess&) {
                // With a window of 8 whose fourth cluster fails, the first 3 are kept and served.
                // The failure is raised once a call begins at the fourth, where nothing has been
                // read before it.
                if (read == 0)
                    throw;
            }
            count = read;
        }
    }
    // Only a window read in full goes into the cache: one cut short by a failure, or with
    // unreadable bytes in it, would otherwise be served later as good data.
    if (shared && count == data && whole)
        cache_->Store(first, count, window_);
    view_ = std::span<const std::uint8_t>(window_.data(), static_cast<std::size_t>(count) * clusterBytes_);
    windowFirst_ = index;
    windowCount_ = count;
    return true;
}

// Fills `into` window by window and returns fewer bytes than asked only at the file's end, 0 from
// there on. Clusters that hold cannot supply read as zeros, so later bytes keep their offsets.
std::size_t ClusterRunsSource::Read(std::uint64_t offset, std::span<std::uint8_t> into)
{
    std::size_t done = 0;
    while (done < into.size() && offset + done < size_) {
        const std::uint64_t at = offset + done;
        const std::uint64_t index = at / clusterBytes_;
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(into.size() - done, size_ - at));
        auto to = into.begin() + static_cast<std::ptrdiff_t>(done);
        if (hold(index)) {
            const std::uint64_t from = at - windowFirst_ * clusterBytes_;
            count = static_cast<std::size_t>(std::min<std::uint64_t>(count, view_.size() - from));
            std::copy_n(view_.begin() + static_cast<std::ptrdiff_t>(from), count, to);
        } else {
            // Zeros go no further than this cluster's end, as the next may be held: at offset
            // 5,000 with clusters of 4,096, at most 3,192 bytes.
            count = static_cast<std::size_t>(std::min<std::uint64_t>(count, clusterBytes_ - at % clusterBytes_));
            std::fill_n(to, count, std::uint8_t{0});
        }
        done += count;
    }
    // Zeros filled in count as read too, so a caller that bounds its work by BytesRead still
    // reaches its bound.
    bytesRead_ += done;
    return done;
}

} // namespace kestrine
