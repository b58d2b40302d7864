#include "volume/LostFolders.h"

#include "volume/DirectoryTree.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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
            if (IsDirectoryKind(row.Kind)) {
                reached_.insert(DirectoryIdentity(volume_, row.Data.FirstCluster));
                // An exFAT folder's entry gives its length; a FAT one's none.
                if (volume_.IsDataCluster(row.Data.FirstCluster))
                    extents_.push_back({row.Data.FirstCluster,
                                        static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                            ClustersNeeded(row.Data.Size, volume_.BytesPerCluster()), 0xFFFFFFFF))});
            }
            if (volume_.IsDataCluster(row.Data.FirstCluster))
                listed_.push_back({row.Data.FirstCluster, row.Data.Size, row.Data.NamedType});
        }
    }

    // Whether a folder listed in a walk holds `cluster`, by its first
    // cluster and (on exFAT) its length.
    bool Holds(std::uint32_t cluster) const
    {
        return std::any_of(extents_.begin(), extents_.end(),
                           [cluster](const ClusterRun& run) { return cluster - run.First < run.Count; });
    }
    void Forget() { extents_.clear(); }

private:
    const FAT& volume_;
    std::unordered_set<std::uint32_t>& reached_;
    std::vector<FoundEntry>& listed_;
    ClusterRuns extents_;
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

// On exFAT, whose one name is the long name, a made-up entry's name there.
void setOneName(const FAT& volume, DirEntryInfo& info, std::string_view name)
{
    if (volume.Format().HasShortNames())
        return;
    for (std::size_t i = 0; i < name.size() && i + 1 < std::size(info.LongName); ++i)
        info.LongName[i] = static_cast<char16_t>(name[i]);
}

DirectoryAt directoryAt(FAT& volume, std::uint32_t cluster) { return {cluster, volume.IsClusterFree(cluster)}; }

// A headless folder as a deleted folder to walk: on FAT from its first
// cluster on, as any; on exFAT its run, as an entry with NoFatChain names.
DirectoryAt headlessAt(const FAT& volume, const ClusterRun& run)
{
    if (volume.Format().HasDotEntries())
        return {run.First, true};
    return {run.First, true, true, std::uint64_t{run.Count} * volume.BytesPerCluster()};
}

} // namespace

namespace {

// The lost folders with no lost folder above them, and the first cluster of
// every entry the walks listed, with its size (`listed`, sorted).
std::vector<FolderStart> lostTops(FAT& volume, std::vector<FolderStart> lost, ClusterRuns& headless,
                                  std::vector<FoundEntry>& listed)
{
    std::unordered_set<std::uint32_t> reached;
    ReachedFolders collect(volume, reached, listed);
    WalkDirectoryTree(volume, 0, EntryFilter::All, Descend::IntoDeleted, collect);
    // A headless folder has no parent to be reached from: each that no
    // folder found from the root holds (an exFAT deleted folder's run is
    // one) is walked, and one that another's walk comes into is no top.
    std::erase_if(headless, [&](const ClusterRun& run) { return collect.Holds(run.First); });
    std::vector<bool> underAnother(headless.size(), false);
    for (std::size_t i = 0; i < headless.size(); ++i) {
        collect.Forget();
        WalkDirectoryTree(volume, headlessAt(volume, headless[i]), EntryFilter::All, Descend::IntoDeleted, collect);
        for (std::size_t j = 0; j < headless.size(); ++j)
            if (j != i && collect.Holds(headless[j].First))
                underAnother[j] = true;
    }
    ClusterRuns headlessTops;
    for (std::size_t i = 0; i < headless.size(); ++i)
        if (!underAnother[i])
            headlessTops.push_back(headless[i]);
    headless = std::move(headlessTops);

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
    if (kept == nullptr)
        return false;
    const auto at = std::lower_bound(kept->Headless.begin(), kept->Headless.end(), cluster,
                                     [](const ClusterRun& run, std::uint32_t c) { return run.First < c; });
    return at != kept->Headless.end() && at->First == cluster;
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
    for (const ClusterRun& run : lost.Headless) {
        DirEntryInfo info{};
        const std::string name = "DIR" + std::to_string(run.First);
        std::memcpy(info.ShortName, name.data(), std::min(name.size(), sizeof info.ShortName - 1));
        setOneName(volume, info, name);
        info.FirstCluster = run.First;
        info.Flags = kEntryDirectory | kEntryDeleted | kEntryInDeletedFolder;
        info.Attributes = kAttrDirectory; // no time: its "." entry, which had them, is gone
        if (!volume.Format().HasDotEntries()) {
            // exFAT's run of the folder's clusters, as an entry with NoFatChain gives it.
            info.NoFatChain = true;
            info.Size = std::uint64_t{run.Count} * volume.BytesPerCluster();
        }
        info.Address = {kLostFoldersCluster, run.First};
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
    setOneName(volume, info, kLostFoldersName);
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
