/*
 * Lists a live file's clusters as runs, counting up from the first cluster or asking a
 * ClusterChain for one at a time, with AppendCluster joining neighbours, and turns a cluster
 * number into a byte offset.
 */
#include "volume/ChainRuns.h"

#include "volume/ClusterChain.h"

namespace kestrine {

ClusterRuns ChainRuns(FAT& volume, const EntryData& data)
{
    ClusterRuns runs;
    const std::uint64_t clusterBytes = volume.BytesPerCluster();
    // Rounded up: 10,000 bytes in clusters of 4,096 need 3. A size of 0 needs none and gives no
    // runs.
    const std::uint64_t needed = (std::uint64_t{data.Size} + clusterBytes - 1) / clusterBytes;
    if (data.NoFatChain) {
        // exFAT's contiguous data: the run itself, as far as the data area goes.
        for (std::uint64_t taken = 0; taken < needed && volume.IsDataCluster(data.FirstCluster + taken); ++taken)
            AppendCluster(runs, static_cast<std::uint32_t>(data.FirstCluster + taken));
        return runs;
    }
    ClusterChain chain(volume, data.FirstCluster);
    for (std::uint64_t taken = 0; taken < needed; ++taken) {
        const std::optional<std::uint32_t> cluster = chain.Next();
        if (!cluster)
            break;
        AppendCluster(runs, *cluster);
    }
    return runs;
}

std::uint64_t ClusterByteOffset(const FAT& volume, std::uint32_t cluster)
{
    // Data clusters are numbered from 2, so cluster 2 lies at FirstDataSector itself; a lower
    // number would wrap.
    const std::uint64_t sector = volume.FirstDataSector() + std::uint64_t{cluster - 2} * volume.SectorsPerCluster();
    return sector * volume.BytesPerSector();
}

} // namespace kestrine
