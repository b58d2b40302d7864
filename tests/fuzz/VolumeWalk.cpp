#include "tests/fuzz/VolumeWalk.h"

#include "platform/Backing.h"
#include "platform/PartitionTable.h"
#include "tests/support/ImageBytes.h"
#include "volume/Recovery.h"

#include <algorithm>
#include <memory>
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
            if (row.Kind == kDeletedFile && stats.collections < limits.maxCollections) {
                ++stats.collections;
                try {
                    CollectDeletedFile(volume, row.Data);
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
        total.readFailures += part.readFailures;
    }
    return total;
}

} // namespace kestrine::fuzz
