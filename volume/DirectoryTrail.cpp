#include "volume/DirectoryTrail.h"

#include "format/FatLayout.h"
#include "volume/DeletedDirectory.h"
#include "volume/FileSystemFormat.h"

namespace kestrine {

void DirectoryTrail::Restart()
{
    path_.assign(1, '\\');
    levels_.assign(1, DirectoryAt{});
}

const DirectoryAt& DirectoryTrail::Enter(const EntryRow& row)
{
    path_ += row.Caption + '\\';
    levels_.push_back(DirectoryOf(row)); // on exFAT with its run and length
    return levels_.back();
}

// A deleted folder's chain is gone; it is read as its clusters are found
// (ScanDeletedDirectory), once its first cluster proves free and still its
// own.
DeletedDirectoryState DirectoryTrail::EnterDeleted(FAT& volume, const EntryRow& row)
{
    const DeletedDirectoryState state = DeletedDirectoryStateOf(volume, row.Data.FirstCluster);
    if (state == DeletedDirectoryState::Opens)
        Enter(row);
    return state;
}

// "\WINDOWS\SYSTEM\" becomes "\WINDOWS\", "\WINDOWS\" becomes "\". A
// damaged root can hold a ".." entry of its own; up from the root stays
// at the root.
DirectoryAt DirectoryTrail::Up(const FAT& volume, std::uint32_t parentCluster)
{
    if (AtRoot())
        return DirectoryAt{};
    const DirectoryAt up =
        volume.Format().HasDotEntries() ? DirectoryAt{parentCluster, parentCluster != 0 && parent().Deleted} : parent();
    path_.pop_back();
    const std::size_t last = path_.rfind('\\');
    path_.erase(last == std::string::npos ? 0 : last + 1);
    if (levels_.size() > 1)
        levels_.pop_back();
    return up;
}

bool DirectoryTrail::IsParentRow(const FAT& volume, const EntryRow& row, std::size_t index) const
{
    if (row.Caption != kParentCaption)
        return false;
    return volume.Format().HasDotEntries() || (index == 0 && levels_.size() > 1);
}

void DirectoryTrail::AddParentRow(const FAT& volume, std::vector<EntryRow>& rows) const
{
    if (volume.Format().HasDotEntries() || levels_.size() < 2)
        return;
    const DirectoryAt& up = parent();
    EntryRow row;
    row.Caption = row.ShortText = row.CasedName = kParentCaption;
    row.Kind = kDirectory;
    row.Attributes = kAttrDirectory;
    // The root is listed from cluster 0, but lives at the root cluster.
    row.Data.FirstCluster = up.Cluster == 0 ? volume.RootCluster() : up.Cluster;
    row.Data.NoFatChain = up.NoFatChain;
    row.Data.Size = up.Length;
    row.ClusterText = std::to_string(row.Data.FirstCluster);
    rows.insert(rows.begin(), std::move(row));
}

// exFAT keeps no "." and ".." entries: a directory holds only its own
// entry sets.

const DirectoryAt& DirectoryTrail::parent() const
{
    return levels_.size() > 1 ? levels_[levels_.size() - 2] : levels_.front();
}

} // namespace kestrine
