// A small reader and editor of an exFAT image's raw bytes, for tests only:
// it finds a file's entry set by its path, so that a test can damage what
// exfat-fuse wrote (ExfatImage.h says what it leaves and what it does not)
// and see what the volume code makes of it. It knows nothing of the volume
// code and shares none of it, so that the two cannot agree by mistake;
// only the field offsets come from format/ExfatLayout.h. It reads what a
// test made, not hostile images: what it cannot follow throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrine::test {

class ExfatBytes {
public:
    // Opens `image` (an exFAT volume at byte 0) for reading and writing.
    explicit ExfatBytes(const std::filesystem::path& image);
    ~ExfatBytes();
    ExfatBytes(const ExfatBytes&) = delete;
    ExfatBytes& operator=(const ExfatBytes&) = delete;

    unsigned SectorSize() const { return sectorSize_; }
    std::uint32_t ClusterBytes() const { return clusterBytes_; }
    std::uint32_t ClusterCount() const { return clusterCount_; }
    // Byte offset in the image of cluster `cluster` (2 and up).
    std::uint64_t ClusterOffset(std::uint32_t cluster) const;

    struct EntrySet {
        std::vector<std::uint64_t> entries; // byte offset of each entry, the File entry (0x85 or 0x05) first
        bool deleted = false;               // its File entry reads 0x05
        std::uint16_t attributes = 0;
        std::uint8_t flags = 0; // the stream extension's: 0x01 allocation possible, 0x02 no FAT chain
        std::uint32_t firstCluster = 0;
        std::uint64_t dataLength = 0, validDataLength = 0;
        std::string name; // UTF-8
        std::uint64_t Offset() const { return entries.front(); }
    };

    // The entry sets of the folder at `folder` ("/" or "/A/B"), live and
    // deleted, in the order they stand.
    std::vector<EntrySet> List(const std::string& folder) const;
    // The set at `path` ("/A/b.txt"): the first that stands in its folder
    // under that name (compared byte for byte), live or deleted. Folders on
    // the way may be deleted ones too. Throws when there is none.
    EntrySet Find(const std::string& path) const;

    // The clusters of the file at `path` as its set and the FAT give them
    // now: its run when it has no FAT chain, else its chain.
    std::vector<std::uint32_t> Clusters(const std::string& path) const;

    std::uint32_t Fat(std::uint32_t cluster) const;
    void SetFat(std::uint32_t cluster, std::uint32_t value);
    bool Allocated(std::uint32_t cluster) const; // its bit in the allocation bitmap
    void SetAllocated(std::uint32_t cluster, bool allocated);
    // The same for `count` clusters from `first`, in one write.
    void SetAllocated(std::uint32_t first, std::uint32_t count, bool allocated);

    // The set checksum of `set` as the format defines it, over its entries
    // as they would read if live (bit 7 of each type byte set, which is how
    // a deleted set keeps a checksum that matches).
    std::uint16_t ComputeChecksum(const EntrySet& set) const;
    std::uint16_t StoredChecksum(const EntrySet& set) const;

    // Damages, each to the set at `path`. All but BreakSetChecksum rewrite
    // the set checksum, so that only the damage named is wrong.
    void BreakSetChecksum(const std::string& path);
    void BreakNameHash(const std::string& path);
    // Makes the file a FAT-chain file over `clusters`: the NoFatChain flag
    // cleared, the first cluster set, and the FAT linking them in order and
    // ending the last. With the set deleted first, this is the stale chain
    // a driver could have left. The clusters' bytes are not touched
    // (WriteClusters puts content in them).
    void LayChain(const std::string& path, const std::vector<std::uint32_t>& clusters);
    // Sets the data length and the valid data length. A file of 5 GiB fits
    // on a sparse image of 6 GiB: MakeExfatImage writes only its metadata,
    // and SetAllocated(first, count, true) marks the file's run in use.
    void SetDataLength(const std::string& path, std::uint64_t length);
    void RewriteChecksum(const std::string& path);
    // Sets the in-use bit of each entry of the set at `path` again, as a
    // system leaves the sets inside a folder it deleted by the folder's own
    // set alone. The set checksum, computed as if live, still holds.
    void MarkInUse(const std::string& path);

    // Writes `bytes` over `clusters`, in order, one cluster after another.
    void WriteClusters(const std::vector<std::uint32_t>& clusters, const std::string& bytes);

private:
    std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t length) const;
    void write(std::uint64_t offset, const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint32_t> chain(std::uint32_t first) const;
    std::vector<std::uint32_t> folderClusters(const EntrySet& folder) const;
    std::vector<EntrySet> listClusters(const std::vector<std::uint32_t>& clusters) const;

    int fd_ = -1;
    std::filesystem::path image_;
    unsigned sectorSize_ = 0;
    std::uint32_t clusterBytes_ = 0, clusterCount_ = 0, rootCluster_ = 0;
    std::uint64_t fatOffset_ = 0, heapOffset_ = 0, bitmapOffset_ = 0;
};

} // namespace kestrine::test
