// Real partitioned images for tests: a partition table written by sfdisk,
// FAT file systems made by mkfs.fat at the partitions' offsets, and files
// put in with mtools (img@@offset), as a card copied whole with dd would
// hold them.
#pragma once

#include "tests/support/FatImage.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrine::test {

struct PartitionLayout {
    std::string type;          // sfdisk's type: "6", "c", "83", "5" (extended), or a GPT type GUID
    std::uint64_t startSector; // 512-byte sectors
    std::uint64_t sectors;
    int fatBits = 0; // 12, 16 or 32: made FAT; 0: made ext2 (nothing in an extended one)
    std::string label = {};
};

class PartitionedImage {
public:
    // `scheme` is sfdisk's label: "dos" or "gpt".
    PartitionedImage(const std::string& scheme, std::vector<PartitionLayout> partitions, std::uint64_t totalSectors);

    const std::filesystem::path& Path() const { return image_; }
    const std::filesystem::path& Folder() const { return dir_.Path(); }
    std::uint64_t Offset(std::size_t index) const { return partitions_.at(index).startSector * 512; }
    std::uint64_t Length(std::size_t index) const { return partitions_.at(index).sectors * 512; }

    // mtools on the FAT partition at `index` (0-based in the list of layouts).
    PartitionedImage& Copy(std::size_t index, const std::string& dosPath, const std::string& content);
    PartitionedImage& MakeDir(std::size_t index, const std::string& dosPath);
    PartitionedImage& Delete(std::size_t index, const std::string& dosPath);

    // The partition's bytes copied out into an image file of its own: the
    // same volume, bare.
    std::filesystem::path Extract(std::size_t index) const;

private:
    std::string at(std::size_t index) const;

    TempDir dir_;
    std::filesystem::path image_;
    std::vector<PartitionLayout> partitions_;
    int fileCounter_ = 0;
};

// An MBR card of 61 MiB: partition 1 FAT16 "ONE" (16 MiB at 1 MiB),
// partition 2 FAT32 "TWO" (40 MiB), partition 3 ext2 (type 83, 4 MiB).
PartitionedImage MakeCard();

// An MBR card of 40 MiB with logical partitions, as sfdisk lays them out:
// partition 1 FAT16 "PRIMARY" (8 MiB at 1 MiB), extended partition 2 (from
// 9 MiB to the end), logical 5 FAT16 "LOGICAL5" (10 MiB at 10 MiB) and
// logical 6 FAT16 "LOGICAL6" (10 MiB at 21 MiB), each logical one's boot
// record 1 MiB before it. Layout indices: 0, 1 (extended), 2, 3.
PartitionedImage MakeCardWithLogicals();

// A GPT disk with one partition, FAT16 "GPTFAT" (8 MiB at 1 MiB).
PartitionedImage MakeGptDisk();

} // namespace kestrine::test
