#include "volume/FAT.h"

#include "volume/LostFolders.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace kestrine {

FAT::FAT(char driveLetter, DiskServiceOpener openService) { Mount(driveLetter, openService); }

FAT::~FAT() = default;

const LostFindings& FAT::KeepLostFindings(std::unique_ptr<const LostFindings> findings)
{
    lostFindings_ = std::move(findings);
    return *lostFindings_;
}

void FAT::ForgetLostFindings() { lostFindings_.reset(); }

void FAT::Mount(char driveLetter, const DiskServiceOpener& openService)
{
    disk_.reset();
    valid_ = false;
    try {
        disk_ = std::make_unique<DiskAccess>(driveLetter, openService);

        // The boot sector is read into a buffer of the largest sector size we
        // serve, so a volume with 4096-byte sectors fits.
        std::array<std::uint8_t, kMaxSectorSize> sector{};
        disk_->ReadSectors(0, 1, sector.data());
        std::memcpy(BootRecord.data(), sector.data(), kBootRecordSize);
        if (IsExfatBootSector(sector)) {
            MountExfat(sector);
            return;
        }

        Geometry derived = DeriveGeometry(BootRecord);
        if (!derived.Refusal.empty()) {
            failure_ = MountFailure::NotFat;
            failureReason_ = std::move(derived.Refusal);
            return;
        }
        geometry_ = derived;
        for (std::uint32_t copy = 0; copy < std::max<std::uint32_t>(NumberOfFats(), 1); ++copy)
            fatCopyStarts_.push_back(geometry_.FatOffset + copy * geometry_.FatSize);
        disk_->SetSectorSize(BytesPerSector());
        valid_ = true;
        failure_ = MountFailure::None;
        failureReason_.clear();
    } catch (const EDiskAccess& e) {
        if (!disk_) {
            failure_ = MountFailure::CannotOpen;
            failureReason_ = e.Message;
            return;
        }
        const ServiceFailure why = disk_->LastFailure();
        switch (why.kind) {
        case ServiceFailure::Kind::NoSuchDrive:
        case ServiceFailure::Kind::CannotOpen: failure_ = MountFailure::CannotOpen; break;
        case ServiceFailure::Kind::PastEnd:
            failure_ = MountFailure::NotFat;
            failureReason_ = "not a FAT12/16/32 volume: too small to hold a boot sector";
            return;
        default: failure_ = MountFailure::ReadFailed; break;
        }
        failureReason_ = why.text.empty() ? std::string(e.Message) : why.text;
    } catch (...) {
        failure_ = MountFailure::ReadFailed;
        failureReason_ = kDiskReadFailedMessage;
    }
}

void FAT::RequireMounted() const
{
    if (!valid_ || !disk_)
        throw ReadFailure();
}

std::uint32_t FAT::ClusterToSector(std::uint32_t cluster) const
{
    return (cluster - 2) * SectorsPerCluster() + geometry_.FirstDataSector;
}

void FAT::ReadCluster(std::uint32_t cluster, void* buffer) { ReadClusters(cluster, 1, buffer); }

void FAT::ReadClusters(std::uint32_t first, std::uint32_t count, void* buffer)
{
    RequireMounted();
    // One read of the service takes at most 65,535 sectors: whole clusters
    // where they fit, and an exFAT cluster of 65,536 sectors (32 MiB of
    // 512-byte sectors) in halves.
    const std::uint32_t perCluster = SectorsPerCluster();
    const std::uint64_t sectors = std::uint64_t{count} * perCluster;
    const std::uint32_t perRead = perCluster <= 0xFFFFu ? 0xFFFFu / perCluster * perCluster : 0x8000u;
    auto* into = static_cast<std::uint8_t*>(buffer);
    std::uint32_t sector = ClusterToSector(first);
    for (std::uint64_t done = 0; done < sectors;) {
        const auto take = static_cast<std::uint16_t>(std::min<std::uint64_t>(sectors - done, perRead));
        disk_->ReadSectors(sector, take, into);
        into += std::size_t{take} * BytesPerSector();
        sector += take;
        done += take;
    }
}

std::int64_t FAT::CopyClusters(std::uint32_t first, std::uint64_t bytes, int to, std::uint64_t toOffset)
{
    RequireMounted();
    return disk_->CopySectors(ClusterToSector(first), bytes, to, toOffset);
}

std::uint32_t FAT::GetFatEntry(std::uint32_t cluster, std::uint32_t fatCopy)
{
    RequireMounted();
    const std::uint32_t bytesPerSector = BytesPerSector();

    // Byte offset of the entry within one FAT: 1.5, 2 or 4 bytes per entry.
    std::uint64_t offset = 0;
    switch (geometry_.FatType) {
    case FatTypes::Fat12: offset = cluster + cluster / 2; break;
    case FatTypes::Fat16: offset = std::uint64_t{cluster} * 2; break;
    case FatTypes::Fat32:
    case FatTypes::ExFat: offset = std::uint64_t{cluster} * 4; break;
    }
    const auto sector = static_cast<std::uint32_t>(offset / bytesPerSector);
    const auto position = static_cast<std::uint32_t>(offset % bytesPerSector);

    // A 12-bit entry may straddle two sectors, so FAT12 reads two. The
    // buffer holds two of the largest sectors; `position` is below one
    // sector, so the two or four bytes taken lie inside what was read.
    std::array<std::uint8_t, 2 * kMaxSectorSize> buffer; // filled by the read below
    const ByteSpan bytes(buffer);
    switch (geometry_.FatType) {
    case FatTypes::Fat12: {
        readFatSectors(sector, 2, fatCopy, buffer.data());
        const std::uint16_t word = le16(bytes, position);
        // Odd clusters hold the high 12 bits of the word, even ones the low.
        return (cluster & 1) != 0 ? word >> 4 : word & 0x0FFFu;
    }
    case FatTypes::Fat16: readFatSectors(sector, 1, fatCopy, buffer.data()); return le16(bytes, position);
    case FatTypes::Fat32: break;
    case FatTypes::ExFat: readFatSectors(sector, 1, fatCopy, buffer.data()); return le32(bytes, position);
    }
    readFatSectors(sector, 1, fatCopy, buffer.data());
    return le32(bytes, position) & kFat32EntryMask;
}

void FAT::readFatSectors(std::uint32_t within, std::uint16_t count, std::uint32_t fatCopy, std::uint8_t* into)
{
    const std::uint32_t copies = fatCopies();
    try {
        disk_->ReadSectors(fatCopyStart(fatCopy) + within, count, into);
        return;
    } catch (const EDiskAccess&) {
        if (copies < 2)
            throw;
    }
    // Sector by sector: each from the copy asked for where it reads, else
    // from the first other copy that does. The copies are mirrors, so the
    // same sector of another holds the same entries.
    const std::uint32_t bytesPerSector = BytesPerSector();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* sector = into + std::size_t{i} * bytesPerSector;
        const std::uint32_t failing = fatCopyStart(fatCopy) + within + i;
        std::optional<EDiskAccess> failure;
        try {
            disk_->ReadSectors(failing, 1, sector);
            continue;
        } catch (const EDiskAccess& e) {
            failure = e;
        }
        bool taken = false;
        for (std::uint32_t other = 0; other < copies && !taken; ++other) {
            if (other == fatCopy)
                continue;
            try {
                disk_->ReadSectors(fatCopyStart(other) + within + i, 1, sector);
                taken = true;
            } catch (const EDiskAccess&) {
                continue;
            }
            if (notice_ && fatSectorsTakenElsewhere_.insert(failing).second)
                notice_("FAT " + std::to_string(fatCopy + 1) + " cannot be read at byte " +
                        std::to_string(std::uint64_t{failing} * bytesPerSector) +
                        (failure->Reason.empty() ? std::string() : " (" + failure->Reason + ")") +
                        "; that sector was read from FAT " + std::to_string(other + 1));
        }
        if (!taken)
            throw *failure;
    }
}

bool FAT::IsClusterFree(std::uint32_t cluster)
{
    RequireMounted();
    if (!IsDataCluster(cluster))
        return false;
    return format_->IsClusterFree(*this, cluster);
}

} // namespace kestrine
