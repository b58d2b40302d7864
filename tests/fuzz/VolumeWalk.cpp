#include "tests/fuzz/VolumeWalk.h"

#include "platform/sources/Backing.h"
#include "platform/sources/PartitionTable.h"
#include "tests/support/ImageBytes.h"
#include "volume/Recovery.h"
#include "volume/RecoveryPlan.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kestrine::fuzz {

WalkStats WalkVolumeImage(std::span<const std::uint8_t> image, const WalkLimits& limits)
{
    WalkStats stats;
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(image.begin(), image.end());
    FAT volume('C', test::MemoryOpener(bytes));
    stats.mounted = volume.Valid();
    if (!stats.mounted)
        return stats;

    // Depth first from the root, as `ls --recursive --into-deleted` walks.
    // Cluster 0 and the FAT32 root cluster both name the root.
    auto key = [&volume](std::uint32_t cluster) {
        return cluster == 0 && volume.FatType() == FatTypes::Fat32 ? volume.RootCluster() : cluster;
    };
    std::set<std::uint32_t> seen;
    std::optional<DeletedClaims> claims;                                          // gathered at the first deleted file
    std::vector<std::pair<DirectoryAt, std::size_t>> pending{{DirectoryAt{}, 0}}; // directory, depth
    while (!pending.empty() && stats.directories < limits.maxDirectories) {
        const auto [directory, depth] = pending.back();
        pending.pop_back();
        if (!seen.insert(key(directory.Cluster)).second)
            continue;
        ++stats.directories;

        std::vector<EntryRow> rows;
        try {
            ListDirectory(volume, directory, EntryFilter::All, rows);
        } catch (const EDiskAccess&) {
            ++stats.readFailures; // the rows listed before the failure stand
        }
        stats.rows += rows.size();

        for (const EntryRow& row : rows) {
            // Deleted directories too, whatever their condition: the walk
            // over free clusters must hold on any entry and any data.
            const bool enters =
                (row.Kind == kDirectory && row.Caption != kParentCaption) || row.Kind == kDeletedDirectory;
            if (enters && depth + 1 < limits.maxDepth)
                pending.emplace_back(DirectoryOf(row), depth + 1);
            // Every deleted file is collected, "Lost" ones too: the window
            // refuses those, but the collection must hold on any entry.
            // Each is planned first, with the deleted entries' claims, as
            // `recover` plans it: a size the volume cannot hold is judged
            // there, and the search ends within its bound of work (the
            // deadline far off, so that the work decides).
            if (row.Kind == kDeletedFile && stats.collections < limits.maxCollections) {
                ++stats.collections;
                try {
                    if (!claims)
                        claims.emplace(volume);
                    PlanOptions planning;
                    planning.Claims = &*claims;
                    planning.SearchBudget = std::chrono::hours(1);
                    planning.SearchWork = limits.searchWork;
                    ++stats.plans;
                    const RecoveryPlan plan = PlanRecovery(volume, row.Data, planning);
                    stats.refusals += plan.Refusal.empty() ? 0 : 1;
                    CollectDeletedFile(volume, row.Data, plan.Runs);
                } catch (const EDiskAccess&) {
                    ++stats.readFailures;
                }
            }
        }
    }
    return stats;
}

WalkStats WalkDiskImage(std::span<const std::uint8_t> image, const WalkLimits& limits)
{
    WalkStats total = WalkVolumeImage(image, limits);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(image.begin(), image.end());
    MemoryBacking disk(bytes);
    const PartitionTable table = ReadPartitionTable(disk, image.size());
    for (const Partition* p : table.Usable()) {
        // The table may place a partition anywhere; only what the image
        // holds of it can be walked.
        if (p->Offset >= image.size())
            continue;
        const std::uint64_t length = std::min<std::uint64_t>(p->Length, image.size() - p->Offset);
        const WalkStats part = WalkVolumeImage(image.subspan(p->Offset, length), limits);
        total.mounted = total.mounted || part.mounted;
        total.directories += part.directories;
        total.rows += part.rows;
        total.collections += part.collections;
        total.plans += part.plans;
        total.refusals += part.refusals;
        total.readFailures += part.readFailures;
    }
    return total;
}

} // namespace kestrine::fuzz
