// FAT: one mounted FAT12, FAT16, FAT32 or exFAT volume. Made for a drive
// letter, it opens its own DiskAccess, reads the boot sector, keeps its
// first 90 bytes, derives the geometry and picks what the volume's family
// does differently (Format(), volume/FileSystemFormat.h). It then serves four operations:
// the first sector of a cluster, the reading of a whole cluster, the value
// of one FAT entry, and whether a cluster is free. Nothing here writes, and
// nothing of the volume's changing state is cached: every call reads. (An
// exFAT volume also keeps where its allocation bitmap lies and its up-case
// table, which are fixed when it is formatted.)
// Within one ReadAheadScope the disk service may answer a read from what it
// read ahead in that scope; between scopes it forgets all of it.
#pragma once

#include "volume/BootSector.h"
#include "volume/CodePage.h"
#include "volume/DiskAccess.h"
#include "volume/FileSystemFormat.h"
#include "volume/exfat/ExfatBootSector.h"
#include "volume/exfat/ExfatNames.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrine {

struct LostFindings;

// The FAT copy that every read of the volume code uses: the first (on an
// exFAT volume with two FATs, the one its flags name active). Later copies
// are mirrors: where a sector of the first cannot be read, the same sector
// of another copy is read instead (GetFatEntry).
inline constexpr std::uint32_t kFirstFat = 0;

// Why a mount failed, for the command line's exit code and message.
enum class MountFailure {
    None,       // mounted
    CannotOpen, // the service could not start, or the drive could not be opened
    NotFat,     // sector 0 cannot describe a FAT12/16/32 or exFAT volume
    ReadFailed, // reading sector 0 failed
};

class FAT {
public:
    // Mounts the drive. A failed mount raises nothing; it leaves Valid() false.
    explicit FAT(char driveLetter, DiskServiceOpener openService = DefaultDiskServiceOpener());
    ~FAT();
    FAT(const FAT&) = delete;
    FAT& operator=(const FAT&) = delete;

    // The boot-record fields, read from the kept 90 bytes (FAT12/16/32
    // only: an exFAT boot sector has zeros there).
    std::uint16_t ReservedSectors() const { return le16(BootRecord, bpb::RsvdSecCnt); }
    std::uint8_t NumberOfFats() const { return le8(BootRecord, bpb::NumFATs); }
    std::uint16_t RootEntries() const { return le16(BootRecord, bpb::RootEntCnt); }

    // The same of every kind of volume.
    std::uint32_t BytesPerSector() const { return geometry_.BytesPerSector; }
    std::uint32_t SectorsPerCluster() const { return geometry_.SectorsPerCluster; }
    // The root directory's first cluster on FAT32 and exFAT; 0 on FAT12/16,
    // whose root is a fixed region.
    std::uint32_t RootCluster() const { return geometry_.RootCluster; }

    // The derived geometry.
    std::uint32_t FirstRootDirSector() const { return geometry_.FirstRootDirSector; }
    std::uint32_t RootDirSectors() const { return geometry_.RootDirSectors; }
    std::uint32_t FatSize() const { return geometry_.FatSize; }
    std::uint32_t TotalSectors() const { return geometry_.TotalSectors; }
    std::uint32_t DataSectors() const { return geometry_.DataSectors; }
    std::uint32_t ClusterCount() const { return geometry_.ClusterCount; }
    std::uint32_t FirstDataSector() const { return geometry_.FirstDataSector; }
    std::uint32_t BytesPerCluster() const { return geometry_.BytesPerCluster; }
    FatTypes FatType() const { return geometry_.FatType; }

    // What the volume's family does its own way: chosen when it mounts, the
    // FAT12/16/32 one until a mount chooses exFAT. Walks, listings and
    // recoveries ask it rather than IsExfat().
    const FileSystemFormat& Format() const { return *format_; }
    // Which family the volume is, to describe it (the info command's fields);
    // what the families do differently is asked of Format().
    bool IsExfat() const { return geometry_.FatType == FatTypes::ExFat; }
    // An exFAT volume's own fields; meaningful only when IsExfat().
    const ExfatGeometry& Exfat() const { return exfat_; }
    // The exFAT volume label (up to 11 UTF-16 units); empty without one.
    const std::u16string& ExfatLabel() const { return exfatLabel_; }
    // The exFAT up-case table; not Known() when it is missing or damaged.
    const UpcaseTable& Upcase() const { return upcase_; }
    // The exFAT allocation bitmap's clusters, in order; empty on FAT.
    const std::vector<std::uint32_t>& BitmapClusters() const { return bitmapClusters_; }

    bool Valid() const { return valid_; }
    DiskAccess* Disk() const { return disk_.get(); }

    MountFailure Failure() const { return failure_; }
    // Why the mount failed, in words for the user ("Permission denied",
    // "not a FAT12/16/32 volume: number of FATs is 0"); empty when mounted.
    const std::string& FailureReason() const { return failureReason_; }

    // Whether a cluster number names a cluster of the data area (2 to
    // ClusterCount + 1). A number outside it has no data and no FAT entry
    // worth reading: it comes from a damaged or crafted entry.
    bool IsDataCluster(std::uint32_t cluster) const
    {
        return cluster >= kFirstDataCluster && cluster <= geometry_.ClusterCount + 1;
    }

    // The first logical sector of a cluster; clusters 0 and 1 wrap, unrefused.
    std::uint32_t ClusterToSector(std::uint32_t cluster) const;

    // Reads the whole cluster into `buffer`, which holds BytesPerCluster()
    // bytes. A failed read raises EDiskAccess.
    void ReadCluster(std::uint32_t cluster, void* buffer);

    // Reads `count` clusters from `first` on, which lie one after another
    // on the disk, into `buffer` (count times BytesPerCluster() bytes) in
    // as few reads as the disk service allows. All of them must be data
    // clusters. A failed read raises EDiskAccess.
    void ReadClusters(std::uint32_t first, std::uint32_t count, void* buffer);

    // Copies `bytes` bytes of the clusters from `first` on, which lie one
    // after another on the disk, into the descriptor `to` at `toOffset`
    // (DiskAccess::CopySectors): the bytes copied, or -errno. Raises
    // nothing; what was not copied is read with ReadCluster.
    std::int64_t CopyClusters(std::uint32_t first, std::uint64_t bytes, int to, std::uint64_t toOffset);

    // The value of a cluster's entry in FAT copy `fatCopy` (kFirstFat, or a
    // later copy): 0 free, at or above the end-of-chain mark the end of a
    // chain, anything else the next cluster. Where the sector that holds it
    // cannot be read and the volume has another FAT copy, the same sector
    // of the next copy that reads is taken, and said once per sector
    // through the notice (SetNotice). A read that fails in every copy
    // raises the EDiskAccess of the copy asked for.
    std::uint32_t GetFatEntry(std::uint32_t cluster, std::uint32_t fatCopy);

    // Where what the volume code did on its own is said: one line of text,
    // without an ending (the FAT sector read from another copy). Unset,
    // nothing is said.
    void SetNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }

    // Whether a data cluster is free: on FAT its entry in the first FAT is
    // 0; on exFAT its bit in the allocation bitmap is clear (an exFAT FAT
    // keeps nothing of contiguous files and need not be cleared on
    // deletion). A number outside the data area is never free. A failed read
    // raises EDiskAccess.
    bool IsClusterFree(std::uint32_t cluster);

    // A volume whose mount failed has no geometry to use: every read on it
    // fails as a failed read does, before touching any sector.
    void RequireMounted() const;

    // The code page its 8.3 names are read in: 437 unless set, as the
    // Linux FAT driver reads them unless mounted with another.
    // An exFAT volume has no 8.3 names: its names are carried as UTF-8
    // (Utf8Names), whatever is set.
    const CodePage& ShortNameCodePage() const { return format_->HasShortNames() ? codePage_ : Utf8Names(); }
    void SetShortNameCodePage(const CodePage& codePage) { codePage_ = codePage; }

    // Whether the root lists the folder of lost folders (volume/LostFolders.h)
    // after its own entries: off unless set, since listing that folder reads
    // the whole data area.
    bool LostFoldersListed() const { return lostFoldersListed_; }
    void SetLostFoldersListed(bool listed) { lostFoldersListed_ = listed; }
    // What the pass over the data area found (volume/LostFolders.h), kept
    // for the mount: the pass reads every cluster, and the volume is only
    // read. Null until kept, and after they are forgotten.
    const LostFindings* KeptLostFindings() const { return lostFindings_.get(); }
    const LostFindings& KeepLostFindings(std::unique_ptr<const LostFindings> findings);
    void ForgetLostFindings();

    // The first 90 bytes of sector 0, byte for byte.
    BootRecordBytes BootRecord{};

private:
    void Mount(char driveLetter, const DiskServiceOpener& openService);
    // The exFAT part of a mount (volume/exfat/ExfatMount.cpp): the boot region,
    // then the allocation bitmap, the up-case table and the label found in
    // the root directory. Sets failure_ and failureReason_ when it refuses.
    void MountExfat(ByteSpan bootSector);
    void findExfatMetadata();
    // The FAT copies the volume has, and where copy `copy` begins.
    std::uint32_t fatCopies() const { return static_cast<std::uint32_t>(fatCopyStarts_.size()); }
    std::uint32_t fatCopyStart(std::uint32_t copy) const { return fatCopyStarts_[copy % fatCopyStarts_.size()]; }
    // Reads `count` sectors from sector `within` of FAT copy `fatCopy` on;
    // a sector that fails is read from another copy (GetFatEntry).
    void readFatSectors(std::uint32_t within, std::uint16_t count, std::uint32_t fatCopy, std::uint8_t* into);

    Geometry geometry_;
    const FileSystemFormat* format_ = &FatFamilyFormat();
    // The first sector of each FAT copy, set by the mount: on exFAT, copy 0
    // is the active FAT (volume/exfat/ExfatMount.cpp).
    std::vector<std::uint32_t> fatCopyStarts_;
    ExfatGeometry exfat_;
    std::vector<std::uint32_t> bitmapClusters_; // the allocation bitmap's clusters, in order
    UpcaseTable upcase_;
    std::u16string exfatLabel_;
    bool valid_ = false;
    std::unique_ptr<DiskAccess> disk_;
    MountFailure failure_ = MountFailure::None;
    std::string failureReason_;
    CodePage codePage_ = CodePage437();
    bool lostFoldersListed_ = false;
    std::unique_ptr<const LostFindings> lostFindings_;
    std::function<void(const std::string&)> notice_;
    std::set<std::uint32_t> fatSectorsTakenElsewhere_; // said once each
};

// One operation on a volume (a listing, a collection, a recovery) reads the
// disk afresh: while a scope lives, the disk service may serve small reads
// from what it read ahead since the scope began; when the outermost scope of
// the volume ends, all of that is dropped, and the next operation sees what
// the disk holds then. Each operation of the volume code opens its own, so
// whoever calls it reads anew on every move without a thought; a caller may
// open one around a larger piece of work (a whole command run) to share the
// read-ahead across it. Scopes nest. A volume without a disk (a failed
// open) makes an empty scope.
class ReadAheadScope {
public:
    explicit ReadAheadScope(const FAT& volume) : disk_(volume.Disk())
    {
        if (disk_ != nullptr)
            disk_->BeginReadAhead();
    }
    ~ReadAheadScope()
    {
        if (disk_ != nullptr)
            disk_->EndReadAhead();
    }
    ReadAheadScope(const ReadAheadScope&) = delete;
    ReadAheadScope& operator=(const ReadAheadScope&) = delete;

private:
    DiskAccess* disk_;
};

} // namespace kestrine
