// The exFAT part of mounting a volume. Beside the boot sector, an exFAT
// volume keeps two things a reader needs in its root directory: the
// allocation bitmap, which says which clusters are in use (the FAT does
// not: a contiguous file has no chain in it, and freeing clusters need not
// touch it), and the up-case table that the name hashes are computed with.
#include "volume/ClusterChain.h"
#include "volume/FAT.h"

#include <algorithm>
#include <vector>

namespace kestrine {

namespace {

// The up-case table is 5,836 bytes when compressed and 128 KiB when not;
// a table recorded larger than that comes from damage and is not read.
constexpr std::uint64_t kMaxUpcaseBytes = 2 * 0x10000;

// The clusters of a system file (the bitmap, the up-case table): its FAT
// chain from `first`, as many clusters as `length` bytes need. Fewer when
// the chain ends early or runs outside the data area.
std::vector<std::uint32_t> chainOf(FAT& volume, std::uint32_t first, std::uint64_t length)
{
    const std::uint64_t needed = (length + volume.BytesPerCluster() - 1) / volume.BytesPerCluster();
    std::vector<std::uint32_t> clusters;
    ClusterChain chain(volume, first);
    while (clusters.size() < needed) {
        const std::optional<std::uint32_t> cluster = chain.Next();
        if (!cluster)
            break;
        clusters.push_back(*cluster);
    }
    return clusters;
}

} // namespace

void FAT::MountExfat(ByteSpan bootSector)
{
    const ExfatGeometry derived = DeriveExfatGeometry(bootSector);
    if (!derived.Refusal.empty()) {
        failure_ = MountFailure::NotFat;
        failureReason_ = derived.Refusal;
        return;
    }
    disk_->SetSectorSize(derived.BytesPerSector);

    std::vector<std::uint8_t> region(std::size_t{derived.BytesPerSector} * exfat::kMainBootRegionSectors);
    disk_->ReadSectors(0, static_cast<std::uint16_t>(exfat::kMainBootRegionSectors), region.data());
    if (std::string refusal = CheckBootRegion(region, derived.BytesPerSector); !refusal.empty()) {
        failure_ = MountFailure::NotFat;
        failureReason_ = std::move(refusal);
        return;
    }

    exfat_ = derived;
    Geometry g;
    g.BytesPerSector = derived.BytesPerSector;
    g.SectorsPerCluster = derived.SectorsPerCluster;
    g.BytesPerCluster = derived.BytesPerSector * derived.SectorsPerCluster;
    g.FatSize = derived.FatLength;
    // On a volume with two FATs (TexFAT) the volume flags say which is in use.
    const bool secondActive = derived.NumberOfFats == 2 && (derived.VolumeFlags & exfat::kActiveFat) != 0;
    g.FatOffset = derived.FatOffset + (secondActive ? derived.FatLength : 0);
    g.TotalSectors = static_cast<std::uint32_t>(derived.VolumeLength);
    g.FirstDataSector = derived.ClusterHeapOffset;
    g.ClusterCount = derived.ClusterCount;
    g.DataSectors = derived.ClusterCount * derived.SectorsPerCluster;
    g.RootCluster = derived.RootCluster;
    g.FatType = FatTypes::ExFat;
    geometry_ = g;
    format_ = &ExfatFamilyFormat();
    // Copy 0 is the FAT in use; the other, if there is one, is its mirror.
    const std::uint32_t copies = std::max<std::uint32_t>(derived.NumberOfFats, 1);
    for (std::uint32_t copy = 0; copy < copies; ++copy)
        fatCopyStarts_.push_back(derived.FatOffset + ((secondActive ? 1 : 0) + copy) % copies * derived.FatLength);
    valid_ = true;

    findExfatMetadata();
    if (bitmapClusters_.empty()) {
        valid_ = false;
        failure_ = MountFailure::NotFat;
        failureReason_ = "not an exFAT volume: its root directory holds no allocation bitmap that covers its " +
                         std::to_string(derived.ClusterCount) + " clusters";
        return;
    }
    failure_ = MountFailure::None;
    failureReason_.clear();
}

void FAT::findExfatMetadata()
{
    const std::uint32_t activeBitmap = exfat_.NumberOfFats == 2 && (exfat_.VolumeFlags & exfat::kActiveFat) != 0;
    const std::uint64_t bitmapBytesNeeded = (std::uint64_t{exfat_.ClusterCount} + 7) / 8;
    std::vector<std::uint8_t> cluster(BytesPerCluster());
    bool ended = false;
    bool haveUpcase = false;
    const std::vector<std::uint32_t> rootClusters = chainOf(*this, RootCluster(), std::uint64_t{256} * 1024 * 1024);
    for (std::size_t c = 0; c < rootClusters.size() && !ended; ++c) {
        ReadCluster(rootClusters[c], cluster.data());
        const ByteSpan bytes(cluster);
        for (std::size_t at = 0; at + kDirEntrySize <= bytes.size(); at += kDirEntrySize) {
            const std::uint8_t type = bytes[at + exfat::EntryType];
            if (type == exfat::kTypeEndOfDirectory) {
                ended = true;
                break;
            }
            const std::uint32_t first = le32(bytes, at + exfat::EntryFirstCluster);
            const std::uint64_t length = le64(bytes, at + exfat::EntryDataLength);
            if (type == exfat::kTypeAllocationBitmap && bitmapClusters_.empty() &&
                (bytes[at + exfat::BitmapFlags] & 1u) == activeBitmap && length >= bitmapBytesNeeded) {
                std::vector<std::uint32_t> clusters = chainOf(*this, first, bitmapBytesNeeded);
                if (std::uint64_t{clusters.size()} * BytesPerCluster() >= bitmapBytesNeeded)
                    bitmapClusters_ = std::move(clusters);
            } else if (type == exfat::kTypeUpcaseTable && !haveUpcase && length <= kMaxUpcaseBytes) {
                haveUpcase = true;
                const std::vector<std::uint32_t> clusters = chainOf(*this, first, length);
                std::vector<std::uint8_t> table(clusters.size() * std::size_t{BytesPerCluster()});
                for (std::size_t i = 0; i < clusters.size(); ++i)
                    ReadCluster(clusters[i], table.data() + i * BytesPerCluster());
                if (table.size() >= length) {
                    table.resize(length);
                    // A table that fails its checksum is not used: names
                    // are then shown without their hashes checked.
                    if (UpcaseTableChecksum(table) == le32(bytes, at + exfat::TableChecksum))
                        upcase_ = UpcaseTable::Decode(table);
                }
            } else if (type == exfat::kTypeVolumeLabel && exfatLabel_.empty()) {
                const std::size_t units =
                    std::min<std::size_t>(bytes[at + exfat::LabelCharacterCount], exfat::kMaxLabelUnits);
                for (std::size_t u = 0; u < units; ++u)
                    exfatLabel_.push_back(static_cast<char16_t>(le16(bytes, at + exfat::VolumeLabelText + 2 * u)));
            }
        }
    }
}

} // namespace kestrine
