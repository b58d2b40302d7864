// What exFAT does its own way (volume/FileSystemFormat.h): directories of
// entry sets with one UTF-16 name and no "." or ".." entries, a cluster
// free when its bit in the allocation bitmap is clear (an exFAT FAT keeps
// nothing of contiguous files and need not be cleared on deletion), and a
// deleted file's clusters named by its stream extension where it can.
#include "volume/EntryRow.h"
#include "volume/FileSystemFormat.h"
#include "volume/LostFolders.h"
#include "volume/TextEncoding.h"
#include "volume/exfat/ExfatDirectory.h"
#include "volume/exfat/ExfatRuns.h"

#include <array>

namespace kestrine {

namespace {

class ExfatFormat final : public FileSystemFormat {
public:
    bool ScanDirectory(FAT& volume, const EntryVisitor& visitor, const DirectoryAt& directory) const override
    {
        return ScanWithLostFolders(volume, visitor, directory,
                                   [&] { return ScanExfatDirectory(volume, visitor, directory); });
    }

    DeletedDirectoryState DeletedDirectoryStateOf(FAT& volume, std::uint32_t firstCluster) const override
    {
        return ExfatDeletedDirectoryState(volume, firstCluster);
    }

    // Where the entry named the clusters (its run, or a chain left in
    // place), the fragment search is not needed, and the report says how
    // they were found.
    DeletedRuns DeletedFileRuns(FAT& volume, const EntryData& data) const override
    {
        if (const CarvedFile* carved = CarvedFileOf(volume, data))
            return CarvedFileRuns(*carved);
        ExfatRuns found = DeletedExfatRuns(volume, data);
        DeletedRuns runs{std::move(found.Walked), found.From != ExfatRunsFrom::FreeWalk, {}};
        if (found.From == ExfatRunsFrom::Run && found.InUse > 0)
            runs.Found = std::to_string(found.InUse) + " of the " + std::to_string(ClusterTotal(runs.Walked.Runs)) +
                         " clusters of its run are in use again";
        else if (found.From != ExfatRunsFrom::Run)
            runs.Found = std::string("clusters from ") + ExfatRunsText(found.From);
        return runs;
    }

    // Bit (cluster - 2) of the bitmap, which lies in the bitmap's clusters
    // in their order; a bit the bitmap does not reach counts as in use.
    bool IsClusterFree(FAT& volume, std::uint32_t cluster) const override
    {
        const std::vector<std::uint32_t>& bitmap = volume.BitmapClusters();
        const std::uint32_t bit = cluster - kFirstDataCluster;
        const std::uint64_t byte = bit / 8;
        const std::uint32_t clusterBytes = volume.BytesPerCluster();
        const std::uint64_t index = byte / clusterBytes;
        if (index >= bitmap.size())
            return false;
        const auto within = static_cast<std::uint32_t>(byte % clusterBytes);
        const std::uint32_t sector = volume.ClusterToSector(bitmap[index]) + within / volume.BytesPerSector();
        std::array<std::uint8_t, kMaxSectorSize> buffer; // filled by the read below
        volume.Disk()->ReadSectors(sector, 1, buffer.data());
        return (buffer[within % volume.BytesPerSector()] & (1u << (bit % 8))) == 0;
    }

    // An exFAT entry has one name, UTF-16, which stands where an 8.3 name
    // stands on FAT: the caption, as UTF-8. Its first cluster is as read (no
    // high word to lose), and its condition follows the allocation bitmap.
    EntryRow MakeEntryRow(const DirEntryInfo& info, FAT& volume) const override
    {
        EntryRow row;
        row.Kind = static_cast<EntryKind>(info.Flags & 3);
        row.Caption = Utf16ToUtf8(info.LongName);
        row.ShortText = row.Caption;
        row.CasedName = row.Caption;
        row.LongNameIncomplete = info.LongNameIncomplete;
        row.Times = info.Times;
        row.Attributes = info.Attributes;
        row.Address = info.Address;
        row.SetFault = info.SetFault;
        row.SizeText = SizeText(info.Size, row.Kind);
        row.ClusterText = std::to_string(info.FirstCluster);
        row.Modified = info.Modified;
        row.Data = {info.FirstCluster, info.Size, false, info.NoFatChain, NamedTypeOf(info), WrittenStamp(info.Times)};
        if (row.HasCondition())
            row.Condition = ExfatConditionOf(volume, row.Data);
        return row;
    }

    // An exFAT entry keeps its first cluster whole: no row depends on another's.
    void SettleRows(FAT& /*volume*/, std::vector<EntryRow>& /*rows*/) const override {}

    bool HasShortNames() const override { return false; }
    bool HasDotEntries() const override { return false; }
};

} // namespace

const FileSystemFormat& ExfatFamilyFormat()
{
    static const ExfatFormat format;
    return format;
}

} // namespace kestrine
