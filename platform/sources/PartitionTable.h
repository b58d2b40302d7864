// The partition table of an image or a whole-disk device (MBR with its
// primary, extended and logical partitions, or GPT), read with libblkid,
// and what each partition holds. A partition is offered as a volume only
// when it holds a FAT12/16/32 or exFAT file system and the table places it sanely:
// inside the disk, overlapping no other partition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrine {

struct Partition {
    unsigned Number = 0;      // as the table numbers it: MBR 1-4 primary, 5 on logical; GPT 1 on
    std::uint64_t Offset = 0; // bytes from the start of the disk
    std::uint64_t Length = 0; // bytes
    std::string Type;         // "0x0c" on an MBR, the type GUID on GPT
    bool Extended = false;    // an MBR extended partition: the container of the logical ones
    std::string FileSystem;   // what it holds as libblkid names it ("vfat", "ext4"); empty when unknown
    std::string FatType;      // "FAT12", "FAT16", "FAT32" or "exFAT" when it holds a FAT or exFAT file system
    std::string Label;        // the file system's label; may be empty
    std::string Problem;      // why it is not offered as a volume; empty when it is
    bool TableFault = false;  // the Problem lies in the table (overlap, past the end), not in the content

    bool Usable() const { return Problem.empty(); }
    // Whether it may still be opened when asked for by name: one in which
    // nothing was recognised may be a damaged FAT volume, and opening it
    // says what is wrong with it; another file system, an extended
    // container or a wrongly placed entry is refused.
    bool Openable() const { return Usable() || (!TableFault && !Extended && FileSystem.empty()); }
    // What it holds, as a listing shows it: "FAT32", "ext4", "type 0x83".
    std::string Content() const;
};

struct PartitionTable {
    std::string Scheme; // "dos" or "gpt"; empty when there is no partition table
    std::vector<Partition> Partitions;
    std::uint64_t DiskSize = 0; // bytes

    bool Present() const { return !Scheme.empty(); }
    // The partitions offered as volumes.
    std::vector<const Partition*> Usable() const;
    const Partition* Find(unsigned number) const;
};

// Reads the table of the image or device at `path`. A path that cannot be
// opened, or holds no partition table (a bare FAT volume), or a table with
// no partition in it, gives a table
// with no Scheme: the caller opens it as one volume and reports any error
// then.
// An E01 or a split image is read through the overload below.
PartitionTable ReadPartitionTable(const std::string& path);

// The same of an image already opened, which is not opened again.
struct OpenedImage;
PartitionTable ReadPartitionTable(const OpenedImage& image);

class Backing;
// The table of an image of `size` bytes read through `backing` (an E01, a
// split image, an image in memory): the same as from a plain file holding
// the same bytes, as far as the table and the partitions' boot sectors go.
PartitionTable ReadPartitionTable(Backing& backing, std::uint64_t size);

// What the volume at `path` (a partition's own device) holds, found as for
// a partition of a table: FileSystem, FatType and Label are set, the rest
// left empty. Nothing is set when it cannot be read or nothing is
// recognised.
Partition ProbeVolume(const std::string& path);

} // namespace kestrine
