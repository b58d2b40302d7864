#include "volume/LiveFileRuns.h"

#include "format/FatLayout.h"
#include "volume/Recovery.h"

#include <unordered_set>

namespace kestrine {

ChainRuns LiveFileRuns(FAT& volume, const EntryData& data)
{
    volume.RequireMounted();
    const ReadAheadScope operation(volume);
    ChainRuns chain;
    if (data.Size == 0)
        return chain;
    const std::uint32_t needed = ClustersNeeded(data.Size, volume.BytesPerCluster());
    const std::uint32_t endOfChain = EndOfChainMark(volume.FatType());
    // The clusters taken are remembered, so that a chain that comes back
    // on itself ends instead of running on; there are at most `needed`.
    std::unordered_set<std::uint32_t> taken;
    std::uint32_t cluster = data.FirstCluster;
    while (taken.size() < needed) {
        if (!volume.IsDataCluster(cluster) || !taken.insert(cluster).second)
            break;
        AppendCluster(chain.Runs, cluster);
        if (taken.size() == needed)
            break;
        const std::uint32_t next = volume.GetFatEntry(cluster, kFirstFat);
        if (next >= endOfChain)
            break;
        cluster = next;
    }
    chain.Short = taken.size() < needed;
    return chain;
}

} // namespace kestrine
