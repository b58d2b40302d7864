#include "volume/EntryRow.h"

#include <algorithm>
#include <cstring>

namespace kestrine {

bool IsListed(const DirEntryInfo& info, bool deletedOnly)
{
    if (std::strcmp(reinterpret_cast<const char*>(info.ShortName), ".") == 0)
        return false;
    return !(info.Flags == kFile && deletedOnly);
}

std::string SizeText(std::uint32_t size, EntryKind kind)
{
    if (IsDirectoryKind(kind))
        return {};
    // Rounded up without overflow: 4294967295 bytes is 4194304KB.
    const std::uint32_t kilobytes = size / 1024 + (size % 1024 != 0 ? 1 : 0);
    return std::to_string(kilobytes) + "KB";
}

const char* ConditionOf(FAT& volume, std::uint32_t firstCluster)
{
    // The FAT "entry" of a cluster that does not exist would either read as
    // free or lie past the FAT and fail the read; neither is the truth.
    if (firstCluster < 2 || firstCluster > volume.ClusterCount() + 1)
        return kLost;
    return volume.GetFatEntry(firstCluster, 0) == 0 ? kRecoverable : kLost;
}

EntryRow MakeEntryRow(const DirEntryInfo& info, FAT& volume)
{
    EntryRow row;
    row.Kind = static_cast<EntryKind>(info.Flags & 3);
    row.Caption = reinterpret_cast<const char*>(info.ShortName);
    if (row.Caption == "..")
        row.Caption = kParentCaption;
    row.LongName = info.LongName;
    row.SizeText = SizeText(info.Size, row.Kind);
    row.ClusterText = std::to_string(info.FirstCluster);
    row.Modified = info.Modified;
    if (row.HasCondition())
        row.Condition = ConditionOf(volume, info.FirstCluster);
    row.Data = {info.FirstCluster, info.Size};
    return row;
}

int CompareRows(int firstKind, const std::string& firstCaption, int secondKind, const std::string& secondCaption)
{
    if (IsDirectoryKind(firstKind) && !IsDirectoryKind(secondKind))
        return -1;
    if (IsDirectoryKind(secondKind) && !IsDirectoryKind(firstKind))
        return 1;
    // std::string compares chars through char_traits<char>, which compares
    // as unsigned char: byte by byte, unsigned, a prefix first.
    const int c = firstCaption.compare(secondCaption);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void SortRows(std::vector<EntryRow>& rows)
{
    // Sort positions, then move each row once: a row carries six strings,
    // and a stable sort of the rows themselves moves every row many times.
    std::vector<std::uint32_t> order(rows.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&rows](std::uint32_t a, std::uint32_t b) {
        return CompareRows(rows[a].Kind, rows[a].Caption, rows[b].Kind, rows[b].Caption) < 0;
    });
    std::vector<EntryRow> sorted;
    sorted.reserve(rows.size());
    for (std::uint32_t i : order)
        sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

void ListDirectory(FAT& volume, std::uint32_t cluster, bool deletedOnly, std::vector<EntryRow>& rows)
{
    rows.clear();
    ScanDirectory(
        &volume,
        [&](DirEntryInfo* info) {
            if (IsListed(*info, deletedOnly))
                rows.push_back(MakeEntryRow(*info, volume));
            return 0;
        },
        cluster);
    SortRows(rows);
}

} // namespace kestrine
