#include "volume/ClusterRuns.h"

#include "volume/Recovery.h"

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

WalkedRuns FreeClusterRuns(FAT& volume, const EntryData& data)
{
    volume.RequireMounted();
    const std::uint32_t needed = ClustersNeeded(data.Size, volume.BytesPerCluster());
    WalkedRuns walked;
    std::uint32_t taken = 0;
    const FreeClusterWalk end = WalkFreeClusters(volume, data.FirstCluster, [&](std::uint32_t cluster) {
        AppendCluster(walked.Runs, cluster);
        return ++taken < needed;
    });
    walked.PartiallyDestroyed = end == FreeClusterWalk::PastLastCluster;
    return walked;
}

ClusterRunsSource::ClusterRunsSource(FAT& volume, ClusterRuns runs, std::uint64_t size)
    : m_volume(volume), m_runs(std::move(runs)), m_size(size), m_cluster(volume.BytesPerCluster())
{
    std::uint64_t start = 0;
    for (const ClusterRun& run : m_runs) {
        m_runStarts.push_back(start);
        start += run.Count;
    }
}

std::uint32_t ClusterRunsSource::clusterAt(std::uint64_t index) const
{
    const auto after = std::upper_bound(m_runStarts.begin(), m_runStarts.end(), index);
    if (after == m_runStarts.begin())
        return 0;
    const std::size_t run = static_cast<std::size_t>(after - m_runStarts.begin() - 1);
    const std::uint64_t within = index - m_runStarts[run];
    return within < m_runs[run].Count ? m_runs[run].First + static_cast<std::uint32_t>(within) : 0;
}

std::size_t ClusterRunsSource::Read(std::uint64_t offset, std::span<std::uint8_t> into)
{
    const std::uint32_t clusterBytes = m_volume.BytesPerCluster();
    std::size_t done = 0;
    while (done < into.size() && offset + done < m_size) {
        const std::uint64_t at = offset + done;
        const std::size_t within = static_cast<std::size_t>(at % clusterBytes);
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>({into.size() - done, clusterBytes - within, m_size - at}));
        const std::uint32_t cluster = clusterAt(at / clusterBytes);
        if (cluster == 0 || !m_volume.IsDataCluster(cluster)) {
            std::fill_n(into.begin() + static_cast<std::ptrdiff_t>(done), count, std::uint8_t{0});
        } else {
            if (m_held != cluster) {
                m_volume.ReadCluster(cluster, m_cluster.data());
                m_held = cluster;
            }
            std::copy_n(m_cluster.begin() + static_cast<std::ptrdiff_t>(within), count,
                        into.begin() + static_cast<std::ptrdiff_t>(done));
        }
        done += count;
    }
    return done;
}

} // namespace kestrine
