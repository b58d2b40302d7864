#include "volume/LostFolders.h"

#include "volume/DirectoryTree.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

namespace kestrine {

namespace {

// Collects the first cluster of every folder a walk lists an entry of, and
// the first cluster of every entry it lists.
class ReachedFolders final : public EveryRowVisitor {
public:
    ReachedFolders(const FAT& volume, std::unordered_set<std::uint32_t>& reached, std::vector<FoundEntry>& listed)
        : volume_(volume), reached_(reached), listed_(listed)
    {
    }

    void Listed(const std::vector<PathStep>& /*path*/, const std::vector<EntryRow>& rows) override
    {
        for (const EntryRow& row : rows) {
            if (row.Caption == kParentCaption || row.Caption == ".")
                continue;
            if (IsDirectoryKind(row.Kind))
                reached_.insert(DirectoryIdentity(volume_, row.Data.FirstCluster));
            if (volume_.IsDataCluster(row.Data.FirstCluster))
                listed_.push_back({row.Data.FirstCluster, row.Data.Size, row.Data.NamedType});
        }
    }

private:
    const FAT& volume_;
    std::unordered_set<std::uint32_t>& reached_;
    std::vector<FoundEntry>& listed_;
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

namespace {

// The lost folders with no lost folder above them, and the first cluster of
// every entry the walks listed, with its size (`listed`, sorted).
std::vector<FolderStart> lostTops(FAT& volume, std::vector<FolderStart> lost,
                                  const std::vector<std::uint32_t>& headless, std::vector<FoundEntry>& listed)
{
    std::unordered_set<std::uint32_t> reached;
    ReachedFolders collect(volume, reached, listed);
    WalkDirectoryTree(volume, 0, EntryFilter::All, Descend::IntoDeleted, collect);
    // A headless folder has no parent to be reached from: each is a top,
    // and the folders its entries name are reached through it.
    for (const std::uint32_t cluster : headless)
        WalkDirectoryTree(volume, DirectoryAt{cluster, true}, EntryFilter::All, Descend::IntoDeleted, collect);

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
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    return tops;
}

} // namespace

const LostFindings& FindLost(FAT& volume)
{
    volume.RequireMounted();
    if (const LostFindings* kept = volume.KeptLostFindings())
        return *kept;
    const LostFoldersHidden hidden(volume);
    DataAreaFindings pass = ScanDataArea(volume);
    // The headless folders are known first: the walks open them.
    auto headless = std::make_unique<LostFindings>();
    headless->Headless = pass.Headless;
    volume.KeepLostFindings(std::move(headless));
    try {
        auto findings = std::make_unique<LostFindings>();
        findings->Headless = std::move(pass.Headless);
        std::vector<FoundEntry> listed;
        findings->Folders = lostTops(volume, std::move(pass.Folders), findings->Headless, listed);
        findings->Carved = CarveFiles(volume, pass.Signatures, listed);
        return volume.KeepLostFindings(std::move(findings));
    } catch (...) {
        volume.ForgetLostFindings();
        throw;
    }
}

bool IsHeadlessFolder(const FAT& volume, std::uint32_t cluster)
{
    const LostFindings* kept = volume.KeptLostFindings();
    return kept != nullptr && std::binary_search(kept->Headless.begin(), kept->Headless.end(), cluster);
}

const CarvedFile* CarvedFileOf(const FAT& volume, const EntryData& data)
{
    const LostFindings* kept = volume.KeptLostFindings();
    if (kept == nullptr)
        return nullptr;
    const auto at =
        std::lower_bound(kept->Carved.begin(), kept->Carved.end(), data.FirstCluster,
                         [](const CarvedFile& file, std::uint32_t cluster) { return file.Cluster < cluster; });
    return at != kept->Carved.end() && at->Cluster == data.FirstCluster && at->Size == data.Size ? &*at : nullptr;
}

DeletedRuns CarvedFileRuns(const CarvedFile& file)
{
    std::string found;
    if (file.Runs.size() > 1)
        found = "clusters " + RunsText(file.Runs) + " found by the fragment search when carved";
    return {{file.Runs, false}, true, std::move(found)};
}

void ScanLostFolders(FAT& volume, const EntryVisitor& visitor)
{
    // The way back up, as every FAT folder but the root has it (an exFAT
    // folder has none).
    if (volume.Format().HasDotEntries()) {
        DirEntryInfo parent{};
        std::memcpy(parent.ShortName, "..", 2);
        parent.Flags = kEntryDirectory;
        parent.Attributes = kAttrDirectory;
        parent.Address = {kLostFoldersCluster, 1};
        visitor(&parent);
    }

    const LostFindings& lost = FindLost(volume);
    for (const FolderStart& folder : lost.Folders) {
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
    for (const std::uint32_t cluster : lost.Headless) {
        DirEntryInfo info{};
        const std::string name = "DIR" + std::to_string(cluster);
        std::memcpy(info.ShortName, name.data(), std::min(name.size(), sizeof info.ShortName - 1));
        info.FirstCluster = cluster;
        info.Flags = kEntryDirectory | kEntryDeleted | kEntryInDeletedFolder;
        info.Attributes = kAttrDirectory; // no time: its "." entry, which had them, is gone
        info.Address = {kLostFoldersCluster, cluster};
        visitor(&info);
    }
    for (const CarvedFile& file : lost.Carved) {
        DirEntryInfo info{};
        const std::string name = CarvedName(file);
        for (std::size_t i = 0; i < name.size() && i + 1 < std::size(info.LongName); ++i)
            info.LongName[i] = static_cast<char16_t>(name[i]);
        std::string shortName = name;
        std::transform(shortName.begin(), shortName.end(), shortName.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        std::memcpy(info.ShortName, shortName.data(), std::min(shortName.size(), sizeof info.ShortName - 1));
        info.FirstCluster = file.Cluster;
        info.Size = file.Size;
        // Its entry is gone: its bytes lie in free clusters, as a deleted file's do.
        info.Flags = kEntryDeleted;
        info.Address = {kLostFoldersCluster, file.Cluster};
        visitor(&info);
    }
}

void VisitLostFoldersEntry(FAT& volume, const EntryVisitor& visitor)
{
    DirEntryInfo info{};
    std::memcpy(info.ShortName, kLostFoldersName, std::strlen(kLostFoldersName));
    if (!volume.Format().HasShortNames()) // exFAT's one name
        for (std::size_t i = 0; kLostFoldersName[i] != '\0'; ++i)
            info.LongName[i] = static_cast<char16_t>(kLostFoldersName[i]);
    info.FirstCluster = kLostFoldersCluster;
    info.Flags = kEntryDirectory;
    info.Attributes = kAttrDirectory; // no time: it was never written
    info.Address = {kLostFoldersCluster, 0};
    visitor(&info);
}

bool ScanWithLostFolders(FAT& volume, const EntryVisitor& visitor, const DirectoryAt& directory,
                         const std::function<bool()>& scan)
{
    // Only while the root lists it: an entry a damaged volume points at
    // cluster 1 is no way into it, and the walks that find what it holds
    // (which hide it) never come back into their own pass.
    if (directory.Cluster == kLostFoldersCluster && volume.LostFoldersListed()) {
        ScanLostFolders(volume, visitor);
        return true;
    }
    const bool read = scan();
    const bool root = DirectoryIdentity(volume, directory.Cluster) == DirectoryIdentity(volume, 0);
    if (root && !directory.Deleted && volume.LostFoldersListed())
        VisitLostFoldersEntry(volume, visitor);
    return read;
}

} // namespace kestrine
