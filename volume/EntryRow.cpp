#include "volume/EntryRow.h"

#include "content/CheckContent.h"
#include "volume/TextEncoding.h"

#include <algorithm>
#include <cstring>

namespace kestrine {

bool IsListed(const DirEntryInfo& info, EntryFilter filter)
{
    if (std::strcmp(reinterpret_cast<const char*>(info.ShortName), ".") == 0)
        return false;
    return !(info.Flags == kFile && filter == EntryFilter::DeletedOnly);
}

std::string SizeText(std::uint64_t size, EntryKind kind)
{
    if (IsDirectoryKind(kind))
        return {};
    // Rounded up without overflow: 4294967295 bytes is 4194304KB.
    const std::uint64_t kilobytes = size / 1024 + (size % 1024 != 0 ? 1 : 0);
    return std::to_string(kilobytes) + "KB";
}

const char* ConditionOf(FAT& volume, std::uint32_t firstCluster)
{
    // The FAT "entry" of a cluster that does not exist would either read as
    // free or lie past the FAT and fail the read; neither is the truth.
    if (!volume.IsDataCluster(firstCluster))
        return kLost;
    return volume.IsClusterFree(firstCluster) ? kRecoverable : kLost;
}

EntryRow MakeEntryRow(const DirEntryInfo& info, FAT& volume) { return volume.Format().MakeEntryRow(info, volume); }

DirectoryAt DirectoryOf(const EntryRow& row)
{
    return {row.Data.FirstCluster, IsDeletedKind(row.Kind), row.Data.NoFatChain, row.Data.Size};
}

bool CanRecover(const EntryRow& row) { return row.Condition == kRecoverable || row.Condition == kPartlyOverwritten; }

std::string EntryRow::NameText() const
{
    if (!LongName.empty())
        return Utf16ToUtf8(LongName);
    return CasedName != ShortText ? CasedName : std::string();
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

namespace {

// What the order looks at, kept together so that sorting reads a small
// array instead of reaching into every row: a short name's caption is at
// most 12 characters (" .." is 3), so it fits beside its row's position.
struct SortKey {
    std::uint8_t fileFirst; // 0 for directories, 1 for files
    std::uint8_t length;
    char caption[14];
    std::uint32_t row;

    bool operator<(const SortKey& other) const
    {
        if (fileFirst != other.fileFirst)
            return fileFirst < other.fileFirst;
        const int c = std::memcmp(caption, other.caption, std::min(length, other.length));
        if (c != 0)
            return c < 0;
        if (length != other.length)
            return length < other.length;
        return row < other.row; // equal rows keep their on-disk order
    }
};

} // namespace

void SortRows(std::vector<EntryRow>& rows)
{
    std::vector<SortKey> keys(rows.size());
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
        const EntryRow& row = rows[i];
        if (row.Caption.size() > sizeof keys[i].caption) {
            // Not a caption the scanner makes: compare the rows themselves.
            std::stable_sort(rows.begin(), rows.end(), [](const EntryRow& a, const EntryRow& b) {
                return CompareRows(a.Kind, a.Caption, b.Kind, b.Caption) < 0;
            });
            return;
        }
        keys[i].fileFirst = IsDirectoryKind(row.Kind) ? 0 : 1;
        keys[i].length = static_cast<std::uint8_t>(row.Caption.size());
        std::memcpy(keys[i].caption, row.Caption.data(), row.Caption.size());
        keys[i].row = i;
    }
    // memcmp compares unsigned bytes, as CompareRows does.
    std::sort(keys.begin(), keys.end());

    // Move each row once into its place, in place: row i takes row
    // keys[i].row, following each cycle of the permutation with one row in
    // hand. (A second vector of rows would be fresh memory, and touching
    // fresh memory costs more than the moves.)
    std::vector<bool> placed(rows.size(), false);
    for (std::size_t start = 0; start < rows.size(); ++start) {
        if (placed[start] || keys[start].row == start)
            continue;
        EntryRow held = std::move(rows[start]);
        std::size_t at = start;
        while (keys[at].row != start) {
            rows[at] = std::move(rows[keys[at].row]);
            placed[at] = true;
            at = keys[at].row;
        }
        rows[at] = std::move(held);
        placed[at] = true;
    }
}

int AddEntryRow(const DirEntryInfo& info, FAT& volume, EntryFilter filter, std::vector<EntryRow>& rows)
{
    if (IsListed(info, filter))
        rows.push_back(MakeEntryRow(info, volume));
    return 0;
}

void ListDirectory(FAT& volume, std::uint32_t cluster, EntryFilter filter, std::vector<EntryRow>& rows)
{
    ListDirectory(volume, DirectoryAt{cluster, false}, filter, rows);
}

bool ListDirectory(FAT& volume, const DirectoryAt& directory, EntryFilter filter, std::vector<EntryRow>& rows)
{
    rows.clear();
    const bool read = ScanDirectory(
        &volume, [&](DirEntryInfo* info) { return AddEntryRow(*info, volume, filter, rows); }, directory);
    volume.Format().SettleRows(volume, rows);
    SortRows(rows);
    return read;
}

std::string NamedTypeOf(const DirEntryInfo& info)
{
    return (info.Flags & kEntryDirectory) != 0 ? std::string() : TypeForExtension(NameExtension(info));
}

} // namespace kestrine
