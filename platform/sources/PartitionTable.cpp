#include "platform/sources/PartitionTable.h"

#include "platform/sources/GptEntries.h"
#include "platform/sources/ImageFile.h"
#include "platform/sources/SparseCopy.h"

#include <blkid/blkid.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace kestrine {

namespace {

// libblkid counts partitions in 512-byte units whatever the device's sectors.
constexpr std::uint64_t kBlkidSector = 512;

struct ProbeFree {
    void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};
using Probe = std::unique_ptr<blkid_struct_probe, ProbeFree>;

std::string lookup(blkid_probe probe, const char* name)
{
    const char* value = nullptr;
    std::size_t length = 0;
    if (blkid_probe_lookup_value(probe, name, &value, &length) != 0 || value == nullptr)
        return {};
    std::string text(value, length);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// What one partition holds: a probe limited to its bytes, looking for a
// file system and its label.
void probeContent(int fd, Partition& partition)
{
    Probe probe(blkid_new_probe());
    if (!probe || blkid_probe_set_device(probe.get(), fd, static_cast<blkid_loff_t>(partition.Offset),
                                         static_cast<blkid_loff_t>(partition.Length)) != 0)
        return;
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_VERSION);
    blkid_probe_enable_partitions(probe.get(), 0);
    if (blkid_do_safeprobe(probe.get()) != 0)
        return;
    partition.FileSystem = lookup(probe.get(), "TYPE");
    partition.Label = lookup(probe.get(), "LABEL");
    if (partition.FileSystem == "vfat") {
        const std::string version = lookup(probe.get(), "VERSION");
        partition.FatType = version == "FAT12" || version == "FAT16" || version == "FAT32" ? version : "FAT";
    } else if (partition.FileSystem == "exfat") {
        partition.FatType = "exFAT"; // the volume class mounts it as it mounts FAT
    }
}

std::string typeText(blkid_partition entry, bool gpt)
{
    if (gpt) {
        const char* guid = blkid_partition_get_type_string(entry);
        return guid != nullptr ? guid : "";
    }
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(blkid_partition_get_type(entry)) & 0xFFu);
    return text;
}

// Marks each partition that reaches past the end of the disk or overlaps
// another (extended containers aside): the first fault found is told.
void checkPlacement(PartitionTable& table)
{
    auto mark = [](Partition& p, std::string problem) {
        if (p.TableFault)
            return; // the first fault found is the one told
        p.Problem = std::move(problem);
        p.TableFault = true;
    };
    for (Partition& p : table.Partitions)
        if (p.Offset > table.DiskSize || p.Length > table.DiskSize - p.Offset)
            mark(p, "reaches past the end of the disk (it ends at byte " + std::to_string(p.Offset + p.Length) +
                        ", the disk holds " + std::to_string(table.DiskSize) + ")");
    for (Partition& a : table.Partitions)
        for (Partition& b : table.Partitions) {
            if (&a == &b || a.Extended || b.Extended)
                continue;
            // Overflow-safe: neither ends before the other begins.
            const bool apart = a.Offset >= b.Offset ? a.Offset - b.Offset >= b.Length : b.Offset - a.Offset >= a.Length;
            if (!apart)
                mark(a, "overlaps partition " + std::to_string(b.Number));
        }
}

// A GPT entry libblkid cannot place is read from the table itself and
// reported as the bad entry it is, in place of what libblkid made of it (a
// length that wrapped) or where libblkid left it out.
void markBadGptEntries(int fd, std::uint32_t sectorSize, PartitionTable& table)
{
    const GptEntries entries = ReadGptEntries(fd, sectorSize, table.DiskSize);
    if (!entries.Read)
        return;
    for (const GptEntry& entry : entries.Entries) {
        std::string fault = GptEntryFault(entry, entries, sectorSize, table.DiskSize);
        if (fault.empty())
            continue;
        auto at = std::find_if(table.Partitions.begin(), table.Partitions.end(),
                               [&entry](const Partition& p) { return p.Number >= entry.Number; });
        if (at == table.Partitions.end() || at->Number != entry.Number)
            at = table.Partitions.insert(at, Partition{});
        Partition& p = *at;
        p.Number = entry.Number;
        // Bytes from sectors, held at the largest number 64 bits hold.
        auto bytes = [sectorSize](std::uint64_t sectors) {
            return sectors > UINT64_MAX / sectorSize ? UINT64_MAX : sectors * sectorSize;
        };
        p.Offset = bytes(entry.FirstLba);
        const std::uint64_t span = bytes(entry.LastLba - entry.FirstLba);
        p.Length = entry.LastLba < entry.FirstLba ? 0 : span > UINT64_MAX - sectorSize ? UINT64_MAX : span + sectorSize;
        p.Type = entry.Type;
        p.Problem = std::move(fault);
        p.TableFault = true;
    }
}

} // namespace

std::string Partition::Content() const
{
    if (!FatType.empty())
        return FatType;
    if (Extended)
        return "extended";
    if (!FileSystem.empty())
        return FileSystem;
    return "type " + Type;
}

std::vector<const Partition*> PartitionTable::Usable() const
{
    std::vector<const Partition*> usable;
    for (const Partition& p : Partitions)
        if (p.Usable())
            usable.push_back(&p);
    return usable;
}

const Partition* PartitionTable::Find(unsigned number) const
{
    for (const Partition& p : Partitions)
        if (p.Number == number)
            return &p;
    return nullptr;
}

namespace {

// The table and each partition's content as libblkid reads them from `fd`.
PartitionTable readTable(int fd)
{
    PartitionTable table;
    Probe probe(blkid_new_probe());
    if (!probe || blkid_probe_set_device(probe.get(), fd, 0, 0) != 0)
        return table;
    blkid_probe_enable_partitions(probe.get(), 1);
    blkid_probe_set_partitions_flags(probe.get(), BLKID_PARTS_ENTRY_DETAILS);
    blkid_partlist list = blkid_probe_get_partitions(probe.get());
    if (list == nullptr)
        return table;
    const blkid_parttable root = blkid_partlist_get_table(list);
    const char* scheme = root != nullptr ? blkid_parttable_get_type(root) : nullptr;
    // A table with no partition in it is no table: a boot sector that
    // libblkid takes for no FAT one (a damaged one) ends in 55 AA as an MBR
    // does, with nothing in the entries, and is opened as the volume it is.
    const int count = blkid_partlist_numof_partitions(list);
    if (scheme == nullptr || count <= 0)
        return table;
    table.Scheme = scheme;
    table.DiskSize = static_cast<std::uint64_t>(blkid_probe_get_size(probe.get()));
    const bool gpt = table.Scheme == "gpt";

    for (int i = 0; i < count; ++i) {
        blkid_partition entry = blkid_partlist_get_partition(list, i);
        if (entry == nullptr)
            continue;
        Partition p;
        p.Number = static_cast<unsigned>(blkid_partition_get_partno(entry));
        p.Offset = static_cast<std::uint64_t>(blkid_partition_get_start(entry)) * kBlkidSector;
        p.Length = static_cast<std::uint64_t>(blkid_partition_get_size(entry)) * kBlkidSector;
        p.Type = typeText(entry, gpt);
        p.Extended = blkid_partition_is_extended(entry) != 0;
        table.Partitions.push_back(std::move(p));
    }
    if (gpt)
        markBadGptEntries(fd, blkid_probe_get_sectorsize(probe.get()), table);
    checkPlacement(table);
    for (Partition& p : table.Partitions) {
        if (p.TableFault)
            continue;
        if (p.Extended) {
            p.Problem = "is an extended partition, the container of the logical ones, not a volume";
            continue;
        }
        probeContent(fd, p);
        if (p.FatType.empty())
            p.Problem = p.FileSystem.empty() ? "holds no file system that could be recognised, no FAT12/16/32 volume"
                                             : "holds " + p.FileSystem + ", not a FAT12/16/32 file system";
    }
    return table;
}

} // namespace

Partition ProbeVolume(const std::string& path)
{
    Partition volume; // offset 0, length 0: the probe reads the whole device
    int error = 0;
    if (const std::unique_ptr<FileBacking> file = FileBacking::Open(path, error))
        probeContent(file->Descriptor(), volume);
    return volume;
}

// libblkid reads only from a descriptor. An image that is no plain file
// (an E01, a split image) is given to it as a sparse copy in memory, of the
// image's size, holding only the regions that a partition table and the
// probes of what the partitions hold read:
// - the first MiB (the MBR, a GPT's header and entries) and the last one
//   (a GPT's backup header and entries);
// - for each partition found, the MiB on either side of its start (its boot
//   sector and the first part of its file system; for an extended
//   partition its first boot record) and of its end (the boot record of the
//   next logical partition, which sfdisk, fdisk and parted place just past
//   the end of the one before it, or just before its own start).
// Each logical partition found makes the next boot record of the chain
// reachable, so the table is read again, with the new regions copied,
// until a round finds nothing new to copy; the rounds and the memory
// copied are bounded, so a chain that loops or a table of thousands of
// entries costs no more than that. A partition whose file system keeps
// its label far into it (a large FAT32 with its root directory past its
// first MiB) is read with the label of its boot sector.
PartitionTable ReadPartitionTable(Backing& backing, std::uint64_t size)
{
    constexpr std::uint64_t kMiB = SparseCopy::kBlockBytes;
    constexpr int kRounds = 64;
    SparseCopy copy(backing, size);
    if (copy.Descriptor() < 0)
        return {};
    copy.Copy(0, kMiB);
    copy.Copy(size - std::min(size, kMiB), kMiB);
    PartitionTable table = readTable(copy.Descriptor());
    for (int round = 0; round < kRounds; ++round) {
        bool added = false;
        for (const Partition& p : table.Partitions) {
            const std::uint64_t end = p.Length > UINT64_MAX - p.Offset ? UINT64_MAX : p.Offset + p.Length;
            added = copy.Copy(p.Offset - std::min(p.Offset, kMiB), 2 * kMiB) || added;
            added = copy.Copy(end - std::min(end, kMiB), 2 * kMiB) || added;
        }
        if (!added)
            break;
        table = readTable(copy.Descriptor());
    }
    return table;
}

PartitionTable ReadPartitionTable(const std::string& path) { return ReadPartitionTable(OpenImage(path)); }

PartitionTable ReadPartitionTable(const OpenedImage& image)
{
    if (!image.backing)
        return {};
    if (image.form == ImageForm::Plain)
        return readTable(static_cast<const FileBacking&>(*image.backing).Descriptor());
    return ReadPartitionTable(*image.backing, image.size);
}

} // namespace kestrine
