#include "volume/exfat/ExfatDirectory.h"

#include "volume/ClusterChain.h"
#include "volume/ClusterRuns.h"
#include "volume/exfat/ExfatNames.h"
#include "volume/exfat/ExfatRuns.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace kestrine {

namespace {

bool inUse(std::uint8_t type) { return (type & exfat::kTypeInUse) != 0; }

// The entry types an exFAT system writes, with bit 7 (in use) cleared.
bool knownType(std::uint8_t type)
{
    switch (type & ~exfat::kTypeInUse) {
    case exfat::kTypeAllocationBitmap & ~exfat::kTypeInUse:
    case exfat::kTypeUpcaseTable & ~exfat::kTypeInUse:
    case exfat::kTypeVolumeLabel & ~exfat::kTypeInUse:
    case exfat::kTypeFile & ~exfat::kTypeInUse:
    case 0x20: // volume GUID
    case 0x21: // TexFAT padding
    case 0x22: // Windows CE access control table
    case exfat::kTypeStreamExtension & ~exfat::kTypeInUse:
    case exfat::kTypeFileName & ~exfat::kTypeInUse:
    case 0x60: // vendor extension
    case 0x61: // vendor allocation
        return true;
    default: return false;
    }
}

// The entry sets of one directory, fed one 32-byte slot at a time in
// on-disk order; a set that crosses a cluster boundary is gathered across it.
class SetWalk {
public:
    SetWalk(FAT& volume, const EntryVisitor& visitor, std::uint32_t directoryCluster)
        : volume_(volume), visitor_(visitor), directoryCluster_(directoryCluster)
    {
    }

    // Decodes the slots of one cluster; false once the directory has ended.
    bool decode(const std::vector<std::uint8_t>& cluster)
    {
        const std::size_t slots = cluster.size() / kDirEntrySize;
        const std::uint32_t base = nextSlot_;
        nextSlot_ += static_cast<std::uint32_t>(slots);
        for (std::size_t i = 0; i < slots; ++i)
            if (!take(cluster.data() + i * kDirEntrySize, base + static_cast<std::uint32_t>(i)))
                return false;
        return true;
    }

    // The directory ended, or its clusters did, with a set still open.
    void finish()
    {
        if (!set_.empty())
            emit(true);
    }

private:
    bool take(const std::uint8_t* slot, std::uint32_t index)
    {
        const std::uint8_t type = slot[exfat::EntryType];
        if (!set_.empty()) {
            // A secondary entry of the same state belongs to the open set.
            if ((type & exfat::kTypeSecondary) != 0 && inUse(type) == !deleted_) {
                set_.insert(set_.end(), slot, slot + kDirEntrySize);
                if (set_.size() == wanted_)
                    emit(false);
                return true;
            }
            emit(true); // cut short: this slot begins something else
        }
        if (type == exfat::kTypeEndOfDirectory)
            return false;
        if ((type & ~exfat::kTypeInUse) == (exfat::kTypeFile & ~exfat::kTypeInUse)) {
            const std::uint8_t count = slot[exfat::SecondaryCount];
            if (count < exfat::kMinSecondaryCount || count > exfat::kMaxSecondaryCount)
                return true; // no set an exFAT system writes
            deleted_ = !inUse(type);
            wanted_ = (std::size_t{count} + 1) * kDirEntrySize;
            slot_ = index;
            set_.assign(slot, slot + kDirEntrySize);
        }
        return true;
    }

    void emit(bool cut)
    {
        std::vector<std::uint8_t> set;
        set.swap(set_);
        const ByteSpan bytes(set);
        const std::size_t entries = bytes.size() / kDirEntrySize;
        // Without its stream extension a set says nothing of where its data is.
        if (entries < 2 ||
            (bytes[kDirEntrySize] & ~exfat::kTypeInUse) != (exfat::kTypeStreamExtension & ~exfat::kTypeInUse))
            return;
        const std::size_t stream = kDirEntrySize;

        DirEntryInfo& info = record_;
        std::memset(&info, 0, sizeof info);
        // The name: NameLength units from the File Name entries that follow.
        const std::size_t nameLength = std::min<std::size_t>(bytes[stream + exfat::NameLength], exfat::kMaxNameUnits);
        std::size_t units = 0;
        for (std::size_t e = 2; e < entries && units < nameLength; ++e) {
            const std::size_t at = e * kDirEntrySize;
            if ((bytes[at] & ~exfat::kTypeInUse) != (exfat::kTypeFileName & ~exfat::kTypeInUse))
                break;
            for (std::size_t u = 0; u < exfat::kNameUnitsPerEntry && units < nameLength; ++u)
                info.LongName[units++] = static_cast<char16_t>(le16(bytes, at + exfat::FileNameText + 2 * u));
        }
        info.LongName[units] = 0;

        if (cut || units < nameLength)
            info.SetFault |= kSetCut;
        else if (EntrySetChecksum(bytes) != le16(bytes, exfat::SetChecksum))
            info.SetFault |= kSetChecksumFails;
        if (units == nameLength && volume_.Upcase().Known() &&
            NameHash(volume_.Upcase(), std::u16string_view(info.LongName, units)) !=
                le16(bytes, stream + exfat::NameHash))
            info.SetFault |= kSetNameHashFails;
        info.LongNameIncomplete = units < nameLength;

        const std::uint16_t attributes = le16(bytes, exfat::FileAttributes);
        const std::uint8_t flags = bytes[stream + exfat::SecondaryFlags];
        info.FirstCluster = le32(bytes, stream + exfat::EntryFirstCluster);
        info.Size = le64(bytes, stream + exfat::EntryDataLength);
        info.NoFatChain = (flags & exfat::kNoFatChain) != 0;
        info.Flags = ((attributes & kAttrDirectory) != 0 ? kEntryDirectory : 0) | (deleted_ ? kEntryDeleted : 0);
        info.Attributes = static_cast<std::uint8_t>(attributes & 0xFF);
        info.Address = {directoryCluster_, slot_};

        const std::uint32_t created = le32(bytes, exfat::CreateTimestamp);
        const std::uint32_t modified = le32(bytes, exfat::ModifiedTimestamp);
        const std::uint32_t accessed = le32(bytes, exfat::AccessedTimestamp);
        info.Times = {static_cast<std::uint16_t>(created >> 16),
                      static_cast<std::uint16_t>(created),
                      bytes[exfat::Create10ms],
                      static_cast<std::uint16_t>(accessed >> 16),
                      static_cast<std::uint16_t>(modified >> 16),
                      static_cast<std::uint16_t>(modified),
                      bytes[exfat::Modified10ms],
                      static_cast<std::uint16_t>(accessed),
                      bytes[exfat::CreateUtcOffset],
                      bytes[exfat::ModifiedUtcOffset],
                      bytes[exfat::AccessedUtcOffset]};
        FormatModified(modified >> 16, modified & 0xFFFF, info.Modified);
        visitor_(&info);
    }

    FAT& volume_;
    const EntryVisitor& visitor_;
    std::uint32_t directoryCluster_;
    std::uint32_t nextSlot_ = 0;
    std::vector<std::uint8_t> set_; // the open set's entries so far; empty when none is open
    std::size_t wanted_ = 0;        // the open set's bytes when whole
    std::uint32_t slot_ = 0;        // the open set's File entry
    bool deleted_ = false;
    DirEntryInfo record_;
};

// The clusters of a directory, in order, read one at a time through `walk`
// until the directory ends. `more` decides, for each cluster after the
// first, whether it is still the directory's.
template <typename Clusters>
void readClusters(FAT& volume, SetWalk& walk, const Clusters& clusters, bool deleted)
{
    std::vector<std::uint8_t> buffer(volume.BytesPerCluster());
    bool first = true;
    for (const std::uint32_t cluster : clusters) {
        volume.ReadCluster(cluster, buffer.data());
        // A deleted directory's later clusters found by the free walk may
        // be another file's data: the walk stops at the first that does
        // not look like directory entries.
        if (deleted && !first && !IsExfatDirectoryCluster(buffer.data(), buffer.size()))
            break;
        first = false;
        if (!walk.decode(buffer))
            break;
    }
    walk.finish();
}

// A FAT chain from `first`, at most `most` clusters, ending where the chain
// leaves the data area or comes back on itself.
std::vector<std::uint32_t> chain(FAT& volume, std::uint32_t first, std::uint64_t most)
{
    std::vector<std::uint32_t> clusters;
    std::unordered_set<std::uint32_t> seen;
    ClusterChain walk(volume, first);
    while (clusters.size() < most) {
        const std::optional<std::uint32_t> cluster = walk.Next();
        if (!cluster || !seen.insert(*cluster).second)
            break;
        clusters.push_back(*cluster);
    }
    return clusters;
}

std::vector<std::uint32_t> clustersOf(const ClusterRuns& runs)
{
    std::vector<std::uint32_t> clusters;
    for (const ClusterRun& run : runs)
        for (std::uint32_t k = 0; k < run.Count; ++k)
            clusters.push_back(run.First + k);
    return clusters;
}

// The most clusters an exFAT directory can have: 256 MiB of entries.
std::uint64_t maxDirectoryClusters(const FAT& volume)
{
    return (std::uint64_t{256} << 20) / volume.BytesPerCluster() + 1;
}

} // namespace

bool ScanExfatDirectory(FAT& volume, const EntryVisitor& visitor, const DirectoryAt& directory)
{
    volume.RequireMounted();
    const ReadAheadScope operation(volume);
    const std::uint32_t first = directory.Cluster != 0 ? directory.Cluster : volume.RootCluster();
    SetWalk walk(volume, visitor, first);
    const std::uint64_t most = maxDirectoryClusters(volume);
    const std::uint64_t needed =
        directory.Length != 0 ? std::min(ClustersNeeded(directory.Length, volume.BytesPerCluster()), most) : most;
    if (directory.Deleted) {
        if (ExfatDeletedDirectoryState(volume, first) != DeletedDirectoryState::Opens)
            return false;
        const EntryData data{first, directory.Length, false, directory.NoFatChain};
        readClusters(volume, walk, clustersOf(DeletedExfatRuns(volume, data).Walked.Runs), true);
        return true;
    }
    if (directory.NoFatChain) {
        std::vector<std::uint32_t> run;
        for (std::uint64_t k = 0; k < needed && volume.IsDataCluster(static_cast<std::uint32_t>(first + k)); ++k)
            run.push_back(static_cast<std::uint32_t>(first + k));
        readClusters(volume, walk, run, false);
        return true;
    }
    readClusters(volume, walk, chain(volume, first, needed), false);
    return true;
}

bool IsExfatDirectoryCluster(const std::uint8_t* data, std::size_t bytes)
{
    for (std::size_t at = 0; at + kDirEntrySize <= bytes; at += kDirEntrySize) {
        const std::uint8_t type = data[at + exfat::EntryType];
        if (type == exfat::kTypeEndOfDirectory)
            return true;
        if (!knownType(type))
            return false;
        if ((type & ~exfat::kTypeInUse) == (exfat::kTypeFile & ~exfat::kTypeInUse) &&
            (data[at + exfat::SecondaryCount] < exfat::kMinSecondaryCount ||
             data[at + exfat::SecondaryCount] > exfat::kMaxSecondaryCount))
            return false;
    }
    return true;
}

DeletedDirectoryState ExfatDeletedDirectoryState(FAT& volume, std::uint32_t firstCluster)
{
    volume.RequireMounted();
    const ReadAheadScope operation(volume);
    if (!volume.IsClusterFree(firstCluster))
        return DeletedDirectoryState::Lost;
    std::vector<std::uint8_t> cluster(volume.BytesPerCluster());
    volume.ReadCluster(firstCluster, cluster.data());
    return IsExfatDirectoryCluster(cluster.data(), cluster.size()) ? DeletedDirectoryState::Opens
                                                                   : DeletedDirectoryState::Overwritten;
}

} // namespace kestrine
