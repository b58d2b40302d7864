#include "volume/exfat/ExfatRuns.h"

#include "volume/ClusterChain.h"
#include "volume/ClusterRuns.h"

namespace kestrine {

namespace {

// The stale chain from the first cluster, when it is there whole: every
// cluster free, and the chain ending exactly where the length does.
bool staleChain(FAT& volume, const EntryData& data, std::uint64_t needed, ClusterRuns& runs)
{
    if (needed > volume.ClusterCount())
        return false;
    ClusterChain chain(volume, data.FirstCluster);
    for (std::uint64_t taken = 0; taken < needed; ++taken) {
        const std::optional<std::uint32_t> cluster = chain.Next();
        if (!cluster || !volume.IsClusterFree(*cluster))
            return false;
        AppendCluster(runs, *cluster);
    }
    // The chain must end where the length does.
    return !chain.Next() && chain.End() == ChainEnd::EndMark;
}

} // namespace

ExfatRuns DeletedExfatRuns(FAT& volume, const EntryData& data)
{
    volume.RequireMounted();
    const ReadAheadScope operation(volume);
    const std::uint64_t needed = ClustersNeeded(data.Size, volume.BytesPerCluster());
    ExfatRuns found;
    if (data.NoFatChain) {
        found.From = ExfatRunsFrom::Run;
        for (std::uint64_t k = 0; k < needed; ++k) {
            const std::uint64_t cluster = std::uint64_t{data.FirstCluster} + k;
            if (cluster > 0xFFFFFFFFu || !volume.IsDataCluster(static_cast<std::uint32_t>(cluster))) {
                found.Walked.PartiallyDestroyed = true; // the run would reach past the last cluster
                break;
            }
            AppendCluster(found.Walked.Runs, static_cast<std::uint32_t>(cluster));
            found.InUse += volume.IsClusterFree(static_cast<std::uint32_t>(cluster)) ? 0 : 1;
        }
        // Clusters in use again hold another file's data now: the run is
        // written whole, but the file is not what it was.
        found.Walked.PartiallyDestroyed = found.Walked.PartiallyDestroyed || found.InUse > 0;
        return found;
    }
    if (ClusterRuns chain; staleChain(volume, data, needed, chain)) {
        found.From = ExfatRunsFrom::StaleChain;
        found.Walked.Runs = std::move(chain);
        return found;
    }
    found.From = ExfatRunsFrom::FreeWalk;
    found.Walked = FreeClusterRuns(volume, data);
    return found;
}

const char* ExfatConditionOf(FAT& volume, const EntryData& data)
{
    if (!volume.IsClusterFree(data.FirstCluster))
        return kLost;
    if (!data.NoFatChain)
        return kRecoverable;
    const ReadAheadScope operation(volume);
    const std::uint64_t needed = ClustersNeeded(data.Size, volume.BytesPerCluster());
    for (std::uint64_t k = 1; k < needed; ++k) {
        const std::uint64_t cluster = std::uint64_t{data.FirstCluster} + k;
        if (cluster > 0xFFFFFFFFu || !volume.IsClusterFree(static_cast<std::uint32_t>(cluster)))
            return kPartlyOverwritten;
    }
    return kRecoverable;
}

const char* ExfatRunsText(ExfatRunsFrom from)
{
    switch (from) {
    case ExfatRunsFrom::Run: return "the contiguous run its entry names";
    case ExfatRunsFrom::StaleChain: return "its FAT chain, left in place on deletion";
    case ExfatRunsFrom::FreeWalk: break;
    }
    return "the free clusters from its first on (its FAT chain was not left whole)";
}

} // namespace kestrine
