#include "volume/LostFolders.h"

#include "format/FatLayout.h"
#include "volume/DeletedDirectory.h"
#include "volume/DirectoryTree.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

namespace kestrine {

namespace {

// What one read of the pass takes: large enough that a card is read at the
// speed of its sequential reads.
constexpr std::size_t kPassBytes = std::size_t{4} << 20;

// Collects the first cluster of every folder a walk lists an entry of.
class ReachedFolders final : public EveryRowVisitor {
public:
    ReachedFolders(const FAT& volume, std::unordered_set<std::uint32_t>& reached) : volume_(volume), reached_(reached)
    {
    }

    void Listed(const std::vector<PathStep>& /*path*/, const std::vector<EntryRow>& rows) override
    {
        for (const EntryRow& row : rows)
            if (IsDirectoryKind(row.Kind) && row.Caption != kParentCaption)
                reached_.insert(DirectoryIdentity(volume_, row.Data.FirstCluster));
    }

private:
    const FAT& volume_;
    std::unordered_set<std::uint32_t>& reached_;
};

// The root without "$LOST" while the lost folders are being found: their
// own walks must not list the folder they are finding.
class LostFoldersHidden {
public:
    explicit LostFoldersHidden(FAT& volume) : volume_(volume), listed_(volume.LostFoldersListed())
    {
        volume_.SetLostFoldersListed(false);
    }
    ~LostFoldersHidden() { volume_.SetLostFoldersListed(listed_); }
    LostFoldersHidden(const LostFoldersHidden&) = delete;
    LostFoldersHidden& operator=(const LostFoldersHidden&) = delete;

private:
    FAT& volume_;
    bool listed_;
};

DirectoryAt directoryAt(FAT& volume, std::uint32_t cluster) { return {cluster, volume.IsClusterFree(cluster)}; }

} // namespace

std::vector<FolderStart> FindFolderStarts(FAT& volume)
{
    volume.RequireMounted();
    std::vector<FolderStart> found;
    if (volume.IsExfat())
        return found;
    const ReadAheadScope operation(volume);
    const std::uint32_t clusterBytes = volume.BytesPerCluster();
    const std::uint32_t perRead = static_cast<std::uint32_t>(std::max<std::size_t>(1, kPassBytes / clusterBytes));
    const std::uint64_t last = std::uint64_t{volume.ClusterCount()} + 1;
    std::vector<std::uint8_t> buffer(std::size_t{perRead} * clusterBytes);
    for (std::uint64_t first = kFirstDataCluster; first <= last; first += perRead) {
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(perRead, last - first + 1));
        volume.ReadClusters(static_cast<std::uint32_t>(first), count, buffer.data());
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* data = buffer.data() + std::size_t{i} * clusterBytes;
            const auto cluster = static_cast<std::uint32_t>(first + i);
            if (!BeginsDirectory(volume, data, clusterBytes, cluster) ||
                !IsDirectoryCluster(volume, data, clusterBytes))
                continue;
            const ByteSpan dot(data, kDirEntrySize), dotDot(data + kDirEntrySize, kDirEntrySize);
            FolderStart start{cluster, SlotFirstCluster(volume, dotDot), {}};
            start.Times.CreatedDate = le16(dot, dirent::CrtDate);
            start.Times.CreatedTime = le16(dot, dirent::CrtTime);
            start.Times.CreatedTenMs = dot[dirent::CrtTenth];
            start.Times.AccessedDate = le16(dot, dirent::AccDate);
            start.Times.ModifiedDate = le16(dot, dirent::Date);
            start.Times.ModifiedTime = le16(dot, dirent::Time);
            found.push_back(start);
        }
    }
    return found;
}

std::vector<FolderStart> FindLostFolders(FAT& volume)
{
    const LostFoldersHidden hidden(volume);
    std::vector<FolderStart> lost = FindFolderStarts(volume);
    if (lost.empty())
        return lost;
    std::unordered_set<std::uint32_t> reached;
    ReachedFolders collect(volume, reached);
    WalkDirectoryTree(volume, 0, EntryFilter::All, Descend::IntoDeleted, collect);

    // Those reached go; of the rest, a folder whose parent is lost too is
    // reached by walking into that parent, unless its entry there is gone.
    // So the tops are taken a round at a time, lowest first, and walked.
    std::vector<FolderStart> tops;
    while (true) {
        std::erase_if(lost, [&](const FolderStart& folder) { return reached.count(folder.Cluster) != 0; });
        if (lost.empty())
            break;
        std::unordered_set<std::uint32_t> clusters;
        for (const FolderStart& folder : lost)
            clusters.insert(folder.Cluster);
        std::vector<FolderStart> round;
        for (const FolderStart& folder : lost)
            if (DirectoryIdentity(volume, folder.Parent) == DirectoryIdentity(volume, 0) ||
                clusters.count(folder.Parent) == 0 || folder.Parent == folder.Cluster)
                round.push_back(folder);
        if (round.empty())
            round.push_back(lost.front()); // parents that name each other: a damaged volume
        for (const FolderStart& top : round) {
            tops.push_back(top);
            reached.insert(top.Cluster);
            WalkDirectoryTree(volume, directoryAt(volume, top.Cluster), EntryFilter::All, Descend::IntoDeleted,
                              collect);
        }
    }
    std::sort(tops.begin(), tops.end(),
              [](const FolderStart& a, const FolderStart& b) { return a.Cluster < b.Cluster; });
    return tops;
}

void ScanLostFolders(FAT& volume, const EntryVisitor& visitor)
{
    // The way back up, as every folder but the root has it.
    DirEntryInfo parent{};
    std::memcpy(parent.ShortName, "..", 2);
    parent.Flags = kEntryDirectory;
    parent.Attributes = kAttrDirectory;
    parent.Address = {kLostFoldersCluster, 1};
    visitor(&parent);

    for (const FolderStart& folder : FindLostFolders(volume)) {
        DirEntryInfo info{};
        const std::string name = "DIR" + std::to_string(folder.Cluster);
        std::memcpy(info.ShortName, name.data(), std::min(name.size(), sizeof info.ShortName - 1));
        info.FirstCluster = folder.Cluster;
        // Free: its chain is gone, and what it holds is as deleted as what a
        // deleted folder holds. Else the FAT still chains it: walked as live.
        info.Flags = kEntryDirectory;
        if (volume.IsClusterFree(folder.Cluster))
            info.Flags |= kEntryDeleted | kEntryInDeletedFolder;
        info.Attributes = kAttrDirectory;
        info.Times = folder.Times;
        FormatModified(folder.Times.ModifiedDate, folder.Times.ModifiedTime, info.Modified);
        info.Address = {kLostFoldersCluster, folder.Cluster};
        visitor(&info);
    }
}

void VisitLostFoldersEntry(const EntryVisitor& visitor)
{
    DirEntryInfo info{};
    std::memcpy(info.ShortName, kLostFoldersName, std::strlen(kLostFoldersName));
    info.FirstCluster = kLostFoldersCluster;
    info.Flags = kEntryDirectory;
    info.Attributes = kAttrDirectory; // no time: it was never written
    info.Address = {kLostFoldersCluster, 0};
    visitor(&info);
}

} // namespace kestrine
