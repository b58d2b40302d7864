/*
 * Judges from the raw bytes of directory slots whether a free cluster still holds a deleted FAT
 * directory. FatDeletedDirectoryState asks the FAT first, then whether the folder is a headless
 * one, and only then reads the first cluster and tests its form with BeginsDirectory and
 * IsDirectoryCluster. The tests keep no state between calls, so a walk can put the same questions
 * to each later cluster it reads.
 */
#include "volume/DeletedDirectory.h"

#include "volume/LostFolders.h"

#include "format/FatLayout.h"
#include "volume/Messages.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kestrine {

namespace {

constexpr std::uint8_t kAttrVolumeId = 0x08;
constexpr std::uint8_t kUndefinedAttrBits = 0xC0;
constexpr std::uint8_t kStandsForE5 = 0x05; // a live name whose first byte really is 0xE5
constexpr std::size_t kMaxDirectoryEntries = 65536;
constexpr std::uint8_t kMaxLfnPieces = 20; // 255 units in pieces of 13

// A byte a short name may hold: no control character, no lower-case
// letter (short names are stored in upper case), none of the characters
// FAT forbids in names. Bytes of 0x80 and above are code-page letters.
bool isNameByte(std::uint8_t c)
{
    if (c < 0x20 || c == 0x7F || (c >= 'a' && c <= 'z'))
        return false;
    // strchr also finds the zero that ends its string, but a byte of 0 has already been turned
    // away above.
    return c >= 0x80 || std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

// "." or ".." blank-padded to 11 bytes.
bool isDotName(const std::uint8_t* slot, std::size_t dots)
{
    // With dots = 2, bytes 0 and 1 must be '.' and the other nine blanks.
    for (std::size_t i = 0; i < dirent::NameLength; ++i)
        if (slot[i] != (i < dots ? '.' : ' '))
            return false;
    return true;
}

bool plausibleLfnSlot(const std::uint8_t* slot)
{
    const ByteSpan bytes(slot, kDirEntrySize);
    const std::uint8_t sequence = slot[lfn::Sequence];
    const std::uint8_t piece = sequence & static_cast<std::uint8_t>(~lfn::kLastPiece);
    // A deleted slot needs its own test: 0xE5 without the last-piece bit is still far above 20.
    // Other stray high bits fail the range in the same way.
    const bool sequenceOk = sequence == kDeletedSlot || (piece >= 1 && piece <= kMaxLfnPieces);
    // Byte 12 (the entry type) and the cluster field are always 0.
    return sequenceOk && slot[12] == 0 && le16(bytes, dirent::ClusterLo) == 0;
}

bool plausibleShortSlot(const FAT& volume, const std::uint8_t* slot)
{
    const ByteSpan bytes(slot, kDirEntrySize);
    const std::uint8_t attr = slot[dirent::Attr];
    if ((attr & kUndefinedAttrBits) != 0 ||
        (attr & (kAttrDirectory | kAttrVolumeId)) == (kAttrDirectory | kAttrVolumeId))
        return false;

    // The dot entries are told apart first because isNameByte refuses '.', which would fail every
    // directory's first two slots.
    if (isDotName(slot, 1) || isDotName(slot, 2)) {
        if ((attr & kAttrDirectory) == 0)
            return false;
    } else {
        const std::uint8_t first = slot[dirent::Name];
        // 0x05 is let through by name, as isNameByte takes it for a control character. A blank is
        // good padding later in the name but cannot begin it.
        if (first != kDeletedSlot && first != kStandsForE5 && (first == ' ' || !isNameByte(first)))
            return false;
        for (std::size_t i = 1; i < dirent::NameLength; ++i)
            if (!isNameByte(slot[i]))
                return false;
    }

    const std::uint32_t cluster = SlotFirstCluster(volume, bytes);
    // Cluster 0 is valid: an empty file has no cluster, and a ".." entry stores 0 when the parent
    // is the root.
    if (cluster != 0 && !volume.IsDataCluster(cluster))
        return false;
    // Hours below 24, minutes below 60, two-second units below 30; a date
    // of 0 is what some systems write, any other names a month and a day.
    const unsigned time = le16(bytes, dirent::Time);
    const unsigned date = le16(bytes, dirent::Date);
    // For example 0xBF7D splits into 23, 59 and 29, the last time of day that passes (23:59:58).
    if ((time >> 11) > 23 || ((time >> 5) & 0x3F) > 59 || (time & 0x1F) > 29)
        return false;
    const unsigned month = (date >> 5) & 0x0F, day = date & 0x1F;
    // Five bits cannot hold a day above 31, so only 0 is refused; the day is not checked against
    // the month's length.
    return date == 0 || (month >= 1 && month <= 12 && day >= 1);
}

} // namespace

bool IsDirectoryCluster(const FAT& volume, const std::uint8_t* data, std::size_t bytes)
{
    for (std::size_t at = 0; at + kDirEntrySize <= bytes; at += kDirEntrySize) {
        const std::uint8_t* slot = data + at;
        // Nothing after the end slot is judged, so a cluster that begins with 0x00 passes at once.
        // A caller that needs a real first cluster must ask BeginsDirectory too.
        if (slot[dirent::Name] == kEndOfDirectorySlot)
            return true;
        const bool plausible =
            slot[dirent::Attr] == kAttrLongName ? plausibleLfnSlot(slot) : plausibleShortSlot(volume, slot);
        if (!plausible)
            return false;
    }
    // No end slot is needed: a full cluster may go on in the next one.
    return true;
}

std::uint32_t SlotFirstCluster(const FAT& volume, ByteSpan slot)
{
    const std::uint32_t low = le16(slot, dirent::ClusterLo);
    // On FAT32 a high word of 1 and a low word of 2 give cluster 65538; on FAT12/16 the same slot
    // gives 2.
    return volume.FatType() == FatTypes::Fat32 ? (std::uint32_t{le16(slot, dirent::ClusterHi)} << 16) | low : low;
}

bool BeginsDirectory(const FAT& volume, const std::uint8_t* data, std::size_t bytes, std::uint32_t cluster)
{
    // Both slots read below must lie inside the buffer.
    if (bytes < 2 * kDirEntrySize)
        return false;
    const std::uint8_t* dot = data;
    const std::uint8_t* dotDot = data + kDirEntrySize;
    // Only "." is compared with a cluster number; the parent that ".." should name is not known
    // here.
    return isDotName(dot, 1) && (dot[dirent::Attr] & kAttrDirectory) != 0 &&
           SlotFirstCluster(volume, ByteSpan(dot, kDirEntrySize)) == cluster && isDotName(dotDot, 2) &&
           (dotDot[dirent::Attr] & kAttrDirectory) != 0;
}

bool EndsDirectory(const std::uint8_t* data, std::size_t bytes)
{
    for (std::size_t at = 0; at + kDirEntrySize <= bytes; at += kDirEntrySize)
        if (data[at + dirent::Name] == kEndOfDirectorySlot)
            return true;
    return false;
}

std::uint32_t MaxDirectoryClusters(const FAT& volume)
{
    // The lower bound keeps the division below from dividing by zero. With clusters of 4096 bytes
    // the result is 65536 * 32 / 4096 = 512, and it never falls below 1.
    const std::size_t clusterBytes = std::max<std::size_t>(volume.BytesPerCluster(), kDirEntrySize);
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, kMaxDirectoryEntries * kDirEntrySize / clusterBytes));
}

DeletedDirectoryState DeletedDirectoryStateOf(FAT& volume, std::uint32_t firstCluster)
{
    volume.RequireMounted();
    return volume.Format().DeletedDirectoryStateOf(volume, firstCluster);
}

DeletedDirectoryState FatDeletedDirectoryState(FAT& volume, std::uint32_t firstCluster)
{
    volume.RequireMounted();
    const ReadAheadScope operation(volume);
    // The range is tested first, so the FAT is asked only about a real data cluster. One in use is
    // given up without being read.
    if (!volume.IsDataCluster(firstCluster) || !volume.IsClusterFree(firstCluster))
        return DeletedDirectoryState::Lost;
    // A headless folder was found holding entries where no "." begins it.
    if (IsHeadlessFolder(volume, firstCluster))
        return DeletedDirectoryState::Opens;
    std::vector<std::uint8_t> cluster(volume.BytesPerCluster());
    volume.ReadCluster(firstCluster, cluster.data());
    // Both tests are needed: the first covers only the two dot slots, while the second finds
    // foreign data in the slots after them.
    return BeginsDirectory(volume, cluster.data(), cluster.size(), firstCluster) &&
                   IsDirectoryCluster(volume, cluster.data(), cluster.size())
               ? DeletedDirectoryState::Opens
               : DeletedDirectoryState::Overwritten;
}

const char* CannotOpenMessage(DeletedDirectoryState state)
{
    switch (state) {
    case DeletedDirectoryState::Opens: break;
    case DeletedDirectoryState::Lost: return kDeletedFolderLostMessage;
    case DeletedDirectoryState::Overwritten: return kDeletedFolderOverwrittenMessage;
    }
    return "";
}

} // namespace kestrine
