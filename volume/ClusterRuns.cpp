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
        if (run.Count > 1)
            text += '-' + std::to_string(run.First + run.Count - 1);
    }
    return text;
}

std::uint64_t ClustersNeeded(std::uint64_t size, std::uint32_t bytesPerCluster)
{
    return size == 0 ? 1 : (size - 1) / bytesPerCluster + 1;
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

WalkedRuns FreeClusterRuns(FAT& volume, const EntryData& data)
{
    volume.RequireMounted();
    const ReadAheadScope operation(volume);
    const std::uint64_t needed = ClustersNeeded(data.Size, volume.BytesPerCluster());
    WalkedRuns walked;
    std::uint64_t taken = 0;
    const FreeClusterWalk end = WalkFreeClusters(volume, data.FirstCluster, [&](std::uint32_t cluster) {
        AppendCluster(walked.Runs, cluster);
        return ++taken < needed;
    });
    walked.PartiallyDestroyed = end == FreeClusterWalk::PastLastCluster;
    return walked;
}

ClusterRunsSource::ClusterRunsSource(FAT& volume, ClusterRuns runs, std::uint64_t size, ClusterWindowCache* cache)
    : m_volume(volume), m_runs(std::move(runs)), m_size(size), m_clusterBytes(volume.BytesPerCluster()), m_cache(cache)
{
    std::uint64_t start = 0;
    for (const ClusterRun& run : m_runs) {
        m_runStarts.push_back(start);
        start += run.Count;
    }
}

bool ClusterRunsSource::hold(std::uint64_t index)
{
    if (index >= m_windowFirst && index < m_windowFirst + m_windowCount)
        return true;
    const auto after = std::upper_bound(m_runStarts.begin(), m_runStarts.end(), index);
    if (after == m_runStarts.begin())
        return false;
    const std::size_t run = static_cast<std::size_t>(after - m_runStarts.begin() - 1);
    const std::uint64_t within = index - m_runStarts[run];
    if (within >= m_runs[run].Count)
        return false;
    const std::uint32_t first = m_runs[run].First + static_cast<std::uint32_t>(within);
    // No further than the run, the window, the file's size and the data area.
    const std::uint64_t fileClusters = (m_size + m_clusterBytes - 1) / m_clusterBytes;
    std::uint64_t count = std::min<std::uint64_t>(
        {m_runs[run].Count - within, std::max<std::uint64_t>(1, kSourceWindow / m_clusterBytes), fileClusters - index});
    std::uint64_t data = 0;
    while (data < count && m_volume.IsDataCluster(first + static_cast<std::uint32_t>(data)))
        ++data;
    if (data == 0)
        return false;
    count = data;
    const bool shared = m_cache != nullptr && m_cache->Keeps(index, count);
    if (shared) {
        if (const std::vector<std::uint8_t>* held = m_cache->Find(first, count)) {
            m_view = *held;
            m_windowFirst = index;
            m_windowCount = count;
            return true;
        }
    }
    m_window.resize(static_cast<std::size_t>(count) * m_clusterBytes);
    m_windowCount = 0; // a failed read leaves no window behind
    bool whole = true; // no sector of the window was unreadable
    if (m_keepGoing != nullptr) {
        UnreadableBytes found;
        ReadClustersPastFailures(m_volume, first, static_cast<std::uint32_t>(count), m_window.data(),
                                 index * m_clusterBytes, m_size, found);
        whole = found.Empty();
        m_keepGoing->Merge(found);
    } else {
        try {
            m_volume.ReadClusters(first, static_cast<std::uint32_t>(count), m_window.data());
        } catch (const EDiskAccess&) {
            // Cluster by cluster, so that the failure names the cluster that
            // fails, and only when that cluster is asked for.
            std::uint64_t read = 0;
            try {
                for (; read < count; ++read)
                    m_volume.ReadCluster(first + static_cast<std::uint32_t>(read),
                                         m_window.data() + read * m_clusterBytes);
            } catch (const EDiskAccess&) {
                if (read == 0)
                    throw;
            }
            count = read;
        }
    }
    if (shared && count == data && whole)
        m_cache->Store(first, count, m_window);
    m_view = std::span<const std::uint8_t>(m_window.data(), static_cast<std::size_t>(count) * m_clusterBytes);
    m_windowFirst = index;
    m_windowCount = count;
    return true;
}

std::size_t ClusterRunsSource::Read(std::uint64_t offset, std::span<std::uint8_t> into)
{
    std::size_t done = 0;
    while (done < into.size() && offset + done < m_size) {
        const std::uint64_t at = offset + done;
        const std::uint64_t index = at / m_clusterBytes;
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(into.size() - done, m_size - at));
        auto to = into.begin() + static_cast<std::ptrdiff_t>(done);
        if (hold(index)) {
            const std::uint64_t from = at - m_windowFirst * m_clusterBytes;
            count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_view.size() - from));
            std::copy_n(m_view.begin() + static_cast<std::ptrdiff_t>(from), count, to);
        } else {
            count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_clusterBytes - at % m_clusterBytes));
            std::fill_n(to, count, std::uint8_t{0});
        }
        done += count;
    }
    return done;
}

} // namespace kestrine
