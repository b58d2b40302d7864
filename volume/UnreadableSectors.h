// Reading past unreadable sectors ("keep going"). A failing card or disk
// can refuse a few sectors and give the rest; one refused sector need not
// cost a whole file, nor a whole directory (volume/DirectoryScanner.h). When a read of several sectors fails, each of its
// sectors is read again on its own; those that still fail become zero
// bytes in the buffer (never what the buffer held before), and where they
// lie within the file is kept, as byte ranges, for the user and the report.
#pragma once

#include "content/Verdict.h"
#include "volume/FAT.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrine {

// Bytes First to Last of a file, both included.
struct ByteRange {
    std::uint64_t First = 0;
    std::uint64_t Last = 0;
    bool operator==(const ByteRange&) const = default;
};

// The bytes of one file that could not be read, kept sorted and merged:
// sectors that touch or overlap make one range.
class UnreadableBytes {
public:
    // Adds `count` bytes from the file's byte `first` on (none when count is 0).
    void Add(std::uint64_t first, std::uint64_t count);
    // Adds what `other` holds; its reason counts when this one has none.
    void Merge(const UnreadableBytes& other);

    bool Empty() const { return ranges_.empty(); }
    const std::vector<ByteRange>& Ranges() const { return ranges_; }
    std::uint64_t Total() const;

    // The disk's words for the first failure ("Input/output error"); may be empty.
    std::string Reason;

private:
    std::vector<ByteRange> ranges_;
};

// "bytes 4096-8191, 12288-12799"; a range of one byte is that byte alone.
std::string UnreadableText(const UnreadableBytes& unreadable);

// The verdict of a file whose unreadable bytes were written as zeros: such a
// file is not what was deleted, whatever a check of its bytes said, so the
// verdict is "damaged" at the first unreadable byte (or where the check
// found damage before it), its type kept. Unchanged when nothing was
// unreadable.
Verdict WithUnreadable(const Verdict& checked, const UnreadableBytes& unreadable);

// Reads `count` clusters from `first` on (one after another on the disk)
// into `buffer`, as FAT::ReadClusters does. When that read fails, each
// sector is read on its own; a sector that still fails is zeroed in
// `buffer`, and its bytes, counted from the file's byte `fileOffset` where
// the first cluster begins and cut at the file's `fileSize`, are added to
// `unreadable`. Sectors wholly past the file's size are not read at all:
// they are zeroed, as nothing of them is written. Raises nothing for a
// failed sector read; the volume must be mounted.
void ReadClustersPastFailures(FAT& volume, std::uint32_t first, std::uint32_t count, std::uint8_t* buffer,
                              std::uint64_t fileOffset, std::uint64_t fileSize, UnreadableBytes& unreadable);

// The same for `count` sectors from logical sector `first` on (a region
// outside the data area, such as the FAT12/16 root directory).
void ReadSectorsPastFailures(FAT& volume, std::uint32_t first, std::uint16_t count, std::uint8_t* buffer,
                             std::uint64_t fileOffset, std::uint64_t fileSize, UnreadableBytes& unreadable);

} // namespace kestrine
