// What FAT12, FAT16 and FAT32 do their own way (volume/FileSystemFormat.h):
// directories of 32-byte entries with 8.3 names and long names before them,
// "." and ".." in every directory but the root, a cluster free when its
// entry in the first FAT is 0, and a deleted file's clusters found by the
// walk over free clusters, since deletion clears its chain. The root lists
// the folder of lost folders last when asked (volume/LostFolders.h).
#include "volume/ClearedHighWord.h"
#include "volume/ClusterRuns.h"
#include "volume/DeletedDirectory.h"
#include "volume/DirectoryScanner.h"
#include "volume/DirectoryTree.h"
#include "volume/EntryRow.h"
#include "volume/FileSystemFormat.h"
#include "volume/LostFolders.h"

#include <algorithm>

namespace kestrine {

namespace {

class FatFormat final : public FileSystemFormat {
public:
    bool ScanDirectory(FAT& volume, const EntryVisitor& visitor, const DirectoryAt& directory) const override
    {
        return ScanWithLostFolders(volume, visitor, directory, [&] {
            return directory.Deleted ? ScanFatDeletedDirectory(volume, visitor, directory.Cluster)
                                     : ScanFatDirectory(volume, visitor, directory.Cluster);
        });
    }

    DeletedDirectoryState DeletedDirectoryStateOf(FAT& volume, std::uint32_t firstCluster) const override
    {
        return FatDeletedDirectoryState(volume, firstCluster);
    }

    DeletedRuns DeletedFileRuns(FAT& volume, const EntryData& data) const override
    {
        // A carved file's clusters were found when it was carved: its
        // pieces, which the search found once with every other file known.
        if (const CarvedFile* carved = CarvedFileOf(volume, data))
            return CarvedFileRuns(*carved);
        return {FreeClusterRuns(volume, data), false, {}};
    }

    bool IsClusterFree(FAT& volume, std::uint32_t cluster) const override
    {
        return volume.GetFatEntry(cluster, kFirstFat) == kFreeCluster;
    }

    // The caption is the 8.3 name as stored (".." shown as kParentCaption,
    // so that it sorts first), decoded in the volume's code page; the long
    // name stands beside it.
    EntryRow MakeEntryRow(const DirEntryInfo& info, FAT& volume) const override
    {
        EntryRow row;
        row.Kind = static_cast<EntryKind>(info.Flags & 3);
        row.Caption = reinterpret_cast<const char*>(info.ShortName);
        if (row.Caption == "..")
            row.Caption = kParentCaption;
        row.LongName = info.LongName;
        row.LongNameIncomplete = info.LongNameIncomplete;
        const CodePage& codePage = volume.ShortNameCodePage();
        row.ShortText = DecodeToUtf8(codePage, row.Caption);
        row.CasedName = info.NameCase != 0 ? CasedShortName(codePage, row.Caption, info.NameCase) : row.ShortText;
        row.Times = info.Times;
        row.Attributes = info.Attributes;
        row.Address = info.Address;
        row.SizeText = SizeText(info.Size, row.Kind);
        const FirstClusterChoice first = ChooseFirstCluster(volume, info);
        row.ClusterText = std::to_string(first.Cluster);
        row.Modified = info.Modified;
        if (row.HasCondition())
            row.Condition = ConditionOf(volume, first.Cluster);
        row.Data = {first.Cluster,
                    info.Size,
                    first.Inferred,
                    false,
                    NamedTypeOf(info),
                    WrittenStamp(info.Times),
                    MayHaveLostHighWord(volume, info)};
        return row;
    }

    void SettleRows(FAT& volume, std::vector<EntryRow>& rows) const override
    {
        std::vector<ListedDeletedEntry> deleted;
        for (EntryRow& row : rows)
            if (IsDeletedKind(row.Kind))
                deleted.push_back({&row.Data, IsDirectoryKind(row.Kind)});
        const std::vector<EntryData*> changed = SettleClearedHighWords(volume, deleted);
        for (EntryRow& row : rows) {
            if (std::find(changed.begin(), changed.end(), &row.Data) == changed.end())
                continue;
            row.ClusterText = std::to_string(row.Data.FirstCluster);
            row.Condition = ConditionOf(volume, row.Data.FirstCluster);
        }
    }

    bool HasShortNames() const override { return true; }
    bool HasDotEntries() const override { return true; }
};

} // namespace

const FileSystemFormat& FatFamilyFormat()
{
    static const FatFormat format;
    return format;
}

} // namespace kestrine
