/*
 * Reads clusters or sectors in one go and, when the disk refuses, again sector by sector, zeroing
 * what still fails. The failed bytes go into a sorted list of ranges within the file, which can be
 * merged, totalled and put into words. That list then overrides the verdict of a content check,
 * since zeros stand where data was. Both readers share one retry routine and differ in how they
 * find the first sector.
 */
#include "volume/UnreadableSectors.h"

#include <algorithm>
#include <cstring>

namespace kestrine {

void UnreadableBytes::Add(std::uint64_t first, std::uint64_t count)
{
    if (count == 0)
        return;
    // With 0-511 and 1024-1535 held, adding 512 bytes from 512 on touches both, and one range
    // 0-1535 is left.
    ByteRange added{first, first + count - 1};
    // The ranges that touch or overlap the new one are taken into it.
    auto from = std::lower_bound(ranges_.begin(), ranges_.end(), added.First,
                                 [](const ByteRange& r, std::uint64_t at) { return r.Last + 1 < at; });
    auto to = from;
    while (to != ranges_.end() && to->First <= added.Last + 1) {
        added.First = std::min(added.First, to->First);
        added.Last = std::max(added.Last, to->Last);
        ++to;
    }
    // The erase returns the place where the swallowed ranges stood, so inserting there keeps the
    // order the binary search relies on. With nothing swallowed it is a plain insert.
    ranges_.insert(ranges_.erase(from, to), added);
}

void UnreadableBytes::Merge(const UnreadableBytes& other)
{
    // Through Add, so that bytes both lists hold are kept once.
    for (const ByteRange& range : other.ranges_)
        Add(range.First, range.Last - range.First + 1);
    if (Reason.empty())
        Reason = other.Reason;
}

std::uint64_t UnreadableBytes::Total() const
{
    std::uint64_t total = 0;
    for (const ByteRange& range : ranges_)
        total += range.Last - range.First + 1;
    return total;
}

std::string UnreadableText(const UnreadableBytes& unreadable)
{
    std::string text = "bytes ";
    for (const ByteRange& range : unreadable.Ranges()) {
        // The first range is known by its address, which works because Ranges returns a reference
        // to the one vector.
        if (&range != &unreadable.Ranges().front())
            text += ", ";
        text += std::to_string(range.First);
        if (range.Last != range.First)
            text += '-' + std::to_string(range.Last);
    }
    return text;
}

Verdict WithUnreadable(const Verdict& checked, const UnreadableBytes& unreadable)
{
    if (unreadable.Empty())
        return checked;
    const std::uint64_t first = unreadable.Ranges().front().First;
    // Only damage strictly before the first unreadable byte stands: with sectors lost from 4096
    // on, damage at 100 is kept, while damage at 5000 gives way to 4096.
    if (checked.Kind == VerdictKind::Damaged && checked.DamagedAt < first)
        return checked;
    return DamagedAt(checked.Type, first, "unreadable sectors");
}

namespace {

// Reads each of `sectors` sectors from `firstSector` on alone, after a read
// of all of them failed: those that still fail are zeroed and added.
void readOneByOne(FAT& volume, std::uint32_t firstSector, std::uint64_t sectors, std::uint8_t* buffer,
                  std::uint64_t fileOffset, std::uint64_t fileSize, UnreadableBytes& unreadable)
{
    const std::uint32_t sectorBytes = volume.BytesPerSector();
    for (std::uint64_t i = 0; i < sectors; ++i) {
        std::uint8_t* into = buffer + i * sectorBytes;
        const std::uint64_t at = fileOffset + i * sectorBytes;
        if (at >= fileSize) {
            std::memset(into, 0, sectorBytes);
            continue;
        }
        try {
            volume.Disk()->ReadSectors(firstSector + static_cast<std::uint32_t>(i), 1, into);
        } catch (const EDiskAccess& failure) {
            // A failed read may have left part of a sector here, so it is cleared whole.
            std::memset(into, 0, sectorBytes);
            // The last sector counts only up to the file's end: in a file of 10000 bytes the
            // sector at 9728 adds 272 bytes, 9728 to 9999.
            unreadable.Add(at, std::min<std::uint64_t>(sectorBytes, fileSize - at));
            if (unreadable.Reason.empty())
                unreadable.Reason = failure.Reason;
        }
    }
}

} // namespace

void ReadClustersPastFailures(FAT& volume, std::uint32_t first, std::uint32_t count, std::uint8_t* buffer,
                              std::uint64_t fileOffset, std::uint64_t fileSize, UnreadableBytes& unreadable)
{
    // Outside the try, so that what it raises reaches the caller and does not start the retry.
    volume.RequireMounted();
    try {
        volume.ReadClusters(first, count, buffer);
        return;
    } catch (const EDiskAccess&) {
        // Which of its sectors failed is found out below, one by one.
    }
    readOneByOne(volume, volume.ClusterToSector(first), std::uint64_t{count} * volume.SectorsPerCluster(), buffer,
                 fileOffset, fileSize, unreadable);
}

void ReadSectorsPastFailures(FAT& volume, std::uint32_t first, std::uint16_t count, std::uint8_t* buffer,
                             std::uint64_t fileOffset, std::uint64_t fileSize, UnreadableBytes& unreadable)
{
    volume.RequireMounted();
    try {
        volume.Disk()->ReadSectors(first, count, buffer);
        return;
    } catch (const EDiskAccess&) {
        // As for clusters: one by one.
    }
    // `first` is already a sector number, so no cluster conversion is needed here.
    readOneByOne(volume, first, count, buffer, fileOffset, fileSize, unreadable);
}

} // namespace kestrine
