#include "volume/ChainRuns.h"

namespace kestrine {

ClusterRuns ChainRuns(FAT& volume, const EntryData& data)
{
    ClusterRuns runs;
    const std::uint64_t clusterBytes = volume.BytesPerCluster();
    const std::uint64_t needed = (std::uint64_t{data.Size} + clusterBytes - 1) / clusterBytes;
    if (data.NoFatChain) {
        // exFAT's contiguous data: the run itself, as far as the data area goes.
        for (std::uint64_t taken = 0; taken < needed && volume.IsDataCluster(data.FirstCluster + taken); ++taken)
            AppendCluster(runs, static_cast<std::uint32_t>(data.FirstCluster + taken));
        return runs;
    }
    const std::uint32_t endOfChain = EndOfChainMark(volume.FatType());
    std::uint32_t cluster = data.FirstCluster;
    // A chain never holds more clusters than the volume has, so counting
    // them bounds a chain that loops.
    for (std::uint64_t taken = 0; taken < needed && taken <= volume.ClusterCount(); ++taken) {
        if (!volume.IsDataCluster(cluster))
            break;
        AppendCluster(runs, cluster);
        cluster = volume.GetFatEntry(cluster, kFirstFat);
        if (cluster >= endOfChain)
            break;
    }
    return runs;
}

std::uint64_t ClusterByteOffset(const FAT& volume, std::uint32_t cluster)
{
    const std::uint64_t sector = volume.FirstDataSector() + std::uint64_t{cluster - 2} * volume.SectorsPerCluster();
    return sector * volume.BytesPerSector();
}

} // namespace kestrine
