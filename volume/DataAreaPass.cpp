#include "volume/DataAreaPass.h"

#include "format/ExfatLayout.h"
#include "format/FatLayout.h"
#include "volume/Carving.h"
#include "volume/DeletedDirectory.h"
#include "volume/exfat/ExfatDirectory.h"

#include <algorithm>

namespace kestrine {

namespace {

// What one read of the pass takes.
constexpr std::size_t kPassBytes = std::size_t{4} << 20;

FolderStart folderStart(FAT& volume, const std::uint8_t* data, std::uint32_t cluster)
{
    const ByteSpan dot(data, kDirEntrySize), dotDot(data + kDirEntrySize, kDirEntrySize);
    FolderStart start{cluster, SlotFirstCluster(volume, dotDot), {}};
    start.Times.CreatedDate = le16(dot, dirent::CrtDate);
    start.Times.CreatedTime = le16(dot, dirent::CrtTime);
    start.Times.CreatedTenMs = dot[dirent::CrtTenth];
    start.Times.AccessedDate = le16(dot, dirent::AccDate);
    start.Times.ModifiedDate = le16(dot, dirent::Date);
    start.Times.ModifiedTime = le16(dot, dirent::Time);
    return start;
}

// Whether a cluster that passes IsDirectoryCluster holds entries: its
// first slot is one, and a short entry comes before the folder's end. An
// empty cluster (all zero bytes) passes the test too.
bool holdsEntries(const std::uint8_t* data, std::size_t bytes)
{
    if (bytes < kDirEntrySize || data[dirent::Name] == kEndOfDirectorySlot)
        return false;
    for (std::size_t at = 0; at + kDirEntrySize <= bytes && data[at + dirent::Name] != kEndOfDirectorySlot;
         at += kDirEntrySize)
        if (data[at + dirent::Attr] != kAttrLongName)
            return true;
    return false;
}

// Whether a free exFAT cluster holds a folder's entry sets: each slot one an
// exFAT system writes up to the folder's end, the first not the end, and a
// File entry (in use or deleted) among them.
bool holdsExfatEntries(const std::uint8_t* data, std::size_t bytes)
{
    if (bytes < kDirEntrySize || data[exfat::EntryType] == exfat::kTypeEndOfDirectory ||
        !IsExfatDirectoryCluster(data, bytes))
        return false;
    for (std::size_t at = 0; at + kDirEntrySize <= bytes && data[at + exfat::EntryType] != exfat::kTypeEndOfDirectory;
         at += kDirEntrySize)
        if ((data[at + exfat::EntryType] | exfat::kTypeInUse) == exfat::kTypeFile)
            return true;
    return false;
}

// Whether an exFAT cluster holds the entry that ends its folder.
bool endsExfatFolder(const std::uint8_t* data, std::size_t bytes)
{
    for (std::size_t at = 0; at + kDirEntrySize <= bytes; at += kDirEntrySize)
        if (data[at + exfat::EntryType] == exfat::kTypeEndOfDirectory)
            return true;
    return false;
}

} // namespace

DataAreaFindings ScanDataArea(FAT& volume)
{
    volume.RequireMounted();
    DataAreaFindings found;
    // FAT's folders begin with "." and hold 32-byte entries; exFAT's hold
    // entry sets, with no "." entry to begin them.
    const bool folders = volume.Format().HasDotEntries();
    const ReadAheadScope operation(volume);
    const std::uint32_t clusterBytes = volume.BytesPerCluster();
    const std::uint32_t perRead = static_cast<std::uint32_t>(std::max<std::size_t>(1, kPassBytes / clusterBytes));
    const std::uint64_t last = std::uint64_t{volume.ClusterCount()} + 1;
    std::vector<std::uint8_t> buffer(std::size_t{perRead} * clusterBytes);
    // Whether the last free cluster was a folder's, and did not end it: a
    // deleted folder's walk goes on into the next free cluster that holds
    // entries. Folder: a FAT folder's that began with "."; Headless: the
    // last headless run's.
    enum class GoesOn { No, Folder, Headless } goesOn = GoesOn::No;
    for (std::uint64_t first = kFirstDataCluster; first <= last; first += perRead) {
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(perRead, last - first + 1));
        volume.ReadClusters(static_cast<std::uint32_t>(first), count, buffer.data());
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* data = buffer.data() + std::size_t{i} * clusterBytes;
            const auto cluster = static_cast<std::uint32_t>(first + i);
            const bool free = volume.IsClusterFree(cluster);
            const bool entries = folders && IsDirectoryCluster(volume, data, clusterBytes);
            if (entries && BeginsDirectory(volume, data, clusterBytes, cluster)) {
                found.Folders.push_back(folderStart(volume, data, cluster));
                if (free)
                    goesOn = EndsDirectory(data, clusterBytes) ? GoesOn::No : GoesOn::Folder;
                continue;
            }
            if (!free)
                continue; // the walks over free clusters step over it
            if (folders ? entries && holdsEntries(data, clusterBytes) : holdsExfatEntries(data, clusterBytes)) {
                const bool ends = folders ? EndsDirectory(data, clusterBytes) : endsExfatFolder(data, clusterBytes);
                if (goesOn == GoesOn::Folder) { // a FAT folder's walk takes it
                    goesOn = ends ? GoesOn::No : GoesOn::Folder;
                    continue;
                }
                // On exFAT a folder's run lies cluster after cluster.
                ClusterRun* run = found.Headless.empty() ? nullptr : &found.Headless.back();
                if (goesOn == GoesOn::Headless && (folders || std::uint64_t{run->First} + run->Count == cluster))
                    ++run->Count;
                else
                    found.Headless.push_back({cluster, 1});
                goesOn = ends ? GoesOn::No : GoesOn::Headless;
                continue;
            }
            goesOn = GoesOn::No;
            std::string type = CarvableType(std::span<const std::uint8_t>(data, clusterBytes));
            if (!type.empty())
                found.Signatures.push_back({cluster, std::move(type)});
        }
    }
    return found;
}

} // namespace kestrine
