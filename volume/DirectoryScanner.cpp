#include "volume/DirectoryScanner.h"

#include "format/FatLayout.h"
#include "volume/ClusterChain.h"
#include "volume/ClusterRuns.h"
#include "volume/DeletedDirectory.h"
#include "volume/UnreadableSectors.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace kestrine {

namespace {

// The state of one walk: the long name gathered so far and the checksum of
// the last LFN entry. Both carry across cluster boundaries.
class Walk {
public:
    // `directoryCluster` names the directory in the entries' addresses.
    Walk(FAT& volume, const EntryVisitor& visitor, std::uint32_t directoryCluster)
        : volume_(volume), visitor_(visitor), directoryCluster_(directoryCluster)
    {
    }

    // Decodes slots until the buffer ends or a slot begins with 0x00. Each
    // buffer counts whole towards the slot numbers, however much of it was
    // decoded, so that an entry's number is its position in the directory.
    void decode(const std::vector<std::uint8_t>& buffer) { decode(buffer, 0, {}, 0); }

    // The same, passing over the sectors that could not be read: the
    // buffer holds the volume's bytes from `at` on, and a sector of it
    // whose bytes `unread` holds hands nothing on. Its slots still count,
    // and a long name gathered before it is dropped, as its end is lost.
    void decode(const std::vector<std::uint8_t>& buffer, std::uint64_t at, const UnreadableBytes& unread,
                std::uint32_t sectorBytes)
    {
        const std::uint32_t first = nextSlot_;
        const std::size_t slots = buffer.size() / kDirEntrySize;
        const std::size_t perSector = unread.Empty() ? slots : sectorBytes / kDirEntrySize;
        for (std::size_t done = 0; done < slots; done += perSector) {
            const std::size_t take = std::min(perSector, slots - done);
            nextSlot_ = first + static_cast<std::uint32_t>(done);
            if (!unread.Empty() && passedOver(unread, at + done * kDirEntrySize)) {
                dropRun();
                pending_ = false;
                continue;
            }
            if (decodeSlots(buffer.data() + done * kDirEntrySize, take))
                break;
        }
        nextSlot_ = first + static_cast<std::uint32_t>(slots);
    }

private:
    // Decodes `slots` slots numbered from nextSlot_ on; true when one
    // begins with 0x00, which ends the directory.
    bool decodeSlots(const std::uint8_t* data, std::size_t slots)
    {
        for (std::size_t i = 0; i < slots; ++i) {
            const std::uint8_t* slot = data + i * kDirEntrySize;
            if (slot[dirent::Name] == kEndOfDirectorySlot)
                return true;
            if (slot[dirent::Attr] == kAttrLongName)
                gatherPiece(slot);
            else
                handOn(slot, nextSlot_ + static_cast<std::uint32_t>(i));
        }
        return false;
    }

    static bool passedOver(const UnreadableBytes& unread, std::uint64_t byte)
    {
        return std::any_of(unread.Ranges().begin(), unread.Ranges().end(),
                           [byte](const ByteRange& r) { return r.First <= byte && byte <= r.Last; });
    }

    void gatherPiece(const std::uint8_t* slot)
    {
        // A live entry that opens a run begins a new name: leftover pieces
        // of an older name before it must not trail this one. Deleted runs
        // have lost their sequence byte, so they cannot be told apart.
        const std::uint8_t sequence = slot[lfn::Sequence];
        if (sequence != kDeletedSlot && (sequence & lfn::kLastPiece) != 0)
            dropRun();

        pending_ = true;
        checksum_ = slot[lfn::Checksum];

        std::u16string piece;
        const ByteSpan bytes(slot, kDirEntrySize);
        for (auto [offset, units] : lfn::Runs)
            for (std::size_t u = 0; u < units; ++u)
                piece.push_back(static_cast<char16_t>(le16(bytes, offset + 2 * u)));
        const std::size_t end = piece.find(u'\0');
        notePiece(sequence, end != std::u16string::npos);

        // Pieces come last first, so each is put in front. A 0x0000 unit
        // ends the name: whatever a piece holds after it, and the pieces
        // gathered before it (which come after it in the name), are no part
        // of it, however a damaged or hand-made run filled them. Past 255
        // units the start of the name, nearest the short entry, wins.
        if (end != std::u16string::npos) {
            piece.resize(end);
            gathered_.clear();
        }
        gathered_.insert(0, piece);
        if (gathered_.size() > lfn::kMaxNameUnits)
            gathered_.resize(lfn::kMaxNameUnits);
    }

    void handOn(const std::uint8_t* slot, std::uint32_t slotIndex)
    {
        DirEntryInfo& info = record_;
        std::memset(&info, 0, sizeof info);
        const ByteSpan bytes(slot, kDirEntrySize);
        const bool deleted = slot[dirent::Name] == kDeletedSlot;

        // A live entry takes a run only if the run was made for it: an
        // orphaned run left by an older deleted file would otherwise give
        // it another file's name and a wrong first letter.
        bool useRun = pending_;
        if (pending_ && !deleted && ShortNameChecksum(slot) != checksum_)
            useRun = false;
        // A deleted entry cannot be compared with the checksum, but a run
        // that holds a live piece, or whose checksum gives back no
        // character an 8.3 name can begin with, is not its own.
        if (pending_ && deleted && (hasLivePiece() || !CanBeginShortName(RecoverFirstChar(checksum_, slot))))
            useRun = false;

        shortName(slot, useRun, info.ShortName);
        if (useRun) {
            std::copy(gathered_.begin(), gathered_.end(), info.LongName);
            info.LongNameIncomplete = !gathered_.empty() && !runIsWhole(slot);
        }
        pending_ = false;
        dropRun();

        info.NameCase = slot[dirent::NameCase] & (kLowerCaseBase | kLowerCaseExtension);
        info.Times = {le16(bytes, dirent::CrtDate),
                      le16(bytes, dirent::CrtTime),
                      slot[dirent::CrtTenth],
                      le16(bytes, dirent::AccDate),
                      le16(bytes, dirent::Date),
                      le16(bytes, dirent::Time),
                      0,
                      0,
                      0,
                      0,
                      0};

        info.FirstCluster = SlotFirstCluster(volume_, bytes);
        info.Size = le32(bytes, dirent::Size);
        info.Flags = ((slot[dirent::Attr] & kAttrDirectory) != 0 ? kEntryDirectory : 0) | (deleted ? kEntryDeleted : 0);
        info.Attributes = slot[dirent::Attr];
        info.Address = {directoryCluster_, slotIndex};

        FormatModified(le16(bytes, dirent::Date), le16(bytes, dirent::Time), info.Modified);

        visitor_(&info);
    }

    // The display form of the 8.3 name: "NAME.EXT", or "NAME" when the
    // extension is all blanks.
    void shortName(const std::uint8_t* slot, bool restoreFirst, unsigned char* out) const
    {
        std::string name, ext;
        for (std::size_t i = 0; i < 8 && slot[dirent::Name + i] != 0; ++i)
            name.push_back(static_cast<char>(slot[dirent::Name + i]));
        for (std::size_t i = 0; i < 3 && slot[dirent::Ext + i] != 0; ++i)
            ext.push_back(static_cast<char>(slot[dirent::Ext + i]));

        if (restoreFirst)
            name[0] = static_cast<char>(RecoverFirstChar(checksum_, slot));
        if (static_cast<std::uint8_t>(name[0]) == kDeletedSlot)
            name[0] = '?';
        // Only now: a deleted entry whose first character was 0xE5 gives
        // back the stored 0x05 from its checksum.
        if (static_cast<std::uint8_t>(name[0]) == kStoredE5)
            name[0] = static_cast<char>(kDeletedSlot);

        std::string text = trim(name);
        const bool blankExtension =
            slot[dirent::Ext] == ' ' && slot[dirent::Ext + 1] == ' ' && slot[dirent::Ext + 2] == ' ';
        if (!blankExtension)
            text = trim(text + "." + ext);
        std::memcpy(out, text.data(), std::min<std::size_t>(text.size(), 15));
    }

    // Drops leading and trailing characters of code 0x20 or below.
    static std::string trim(const std::string& s)
    {
        auto keep = [](char c) { return static_cast<unsigned char>(c) > 0x20; };
        const auto first = std::find_if(s.begin(), s.end(), keep);
        const auto last = std::find_if(s.rbegin(), s.rend(), keep).base();
        return first < last ? std::string(first, last) : std::string();
    }

    void dropRun()
    {
        gathered_.clear();
        run_ = {};
    }

    // What the run's pieces say of it, piece by piece in the order stored:
    // the first one holds the name's end, and a 0x0000 unit in it shows
    // that the end is there; a live run numbers its pieces from the count
    // (with the last-piece bit) down to 1.
    void notePiece(std::uint8_t sequence, bool ended)
    {
        const int ordinal = sequence & lfn::kOrdinalMask;
        if (run_.pieces == 0) {
            run_.endSeen = ended;
            run_.numbered = (sequence & lfn::kLastPiece) != 0;
        } else {
            run_.numbered = run_.numbered && (sequence & lfn::kLastPiece) == 0 && ordinal == run_.nextOrdinal;
        }
        // A 0x0000 unit in a later piece ends the name there (what was
        // gathered after it is dropped): its end is seen all the same.
        run_.endSeen = run_.endSeen || ended;
        run_.nextOrdinal = ordinal - 1;
        ++run_.pieces;
        (sequence == kDeletedSlot ? run_.deletedPieces : run_.livePieces) = true;
    }

    bool hasLivePiece() const { return run_.livePieces; }

    // Whether the gathered name is all there. A live run numbers its pieces:
    // the first stored carries the last-piece bit and the count, and the
    // numbers go down to 1. A deleted run has lost its numbers; its name is
    // whole when its end was seen, or when the name as gathered fits the
    // extension of the 8.3 name (a name of exactly 13, 26 ... characters
    // has no 0x0000 unit). What is lost of a run is always its end: the
    // piece farthest from the short entry goes when its slot is reused.
    bool runIsWhole(const std::uint8_t* slot) const
    {
        if (!run_.deletedPieces)
            return run_.numbered && run_.nextOrdinal == 0;
        return run_.endSeen || extensionFits(slot);
    }

    // Whether the gathered name ends in the 8.3 name's extension: after its
    // last dot (not a leading one) the extension's characters, ASCII case
    // aside; a '_' or a code-page character of the short name stands for
    // any one character. No extension: no dot.
    bool extensionFits(const std::uint8_t* slot) const
    {
        std::string ext;
        for (std::size_t i = 0; i < 3; ++i)
            if (slot[dirent::Ext + i] != ' ')
                ext.push_back(static_cast<char>(slot[dirent::Ext + i]));
        const std::size_t dot = gathered_.rfind(u'.');
        const bool hasExtension = dot != std::u16string::npos && dot != 0;
        if (ext.empty())
            return !hasExtension;
        if (!hasExtension || gathered_.size() - dot - 1 < ext.size())
            return false;
        for (std::size_t i = 0; i < ext.size(); ++i) {
            const auto s = static_cast<unsigned char>(ext[i]);
            char16_t l = gathered_[dot + 1 + i];
            if (l >= u'a' && l <= u'z')
                l = static_cast<char16_t>(l - u'a' + u'A');
            if (s != '_' && s < 0x80 && l != s)
                return false;
        }
        return true;
    }

    FAT& volume_;
    const EntryVisitor& visitor_;
    std::uint32_t directoryCluster_;
    std::uint32_t nextSlot_ = 0; // the number of the next buffer's first slot
    DirEntryInfo record_{};
    std::u16string gathered_;
    struct RunState {
        std::size_t pieces = 0;
        bool endSeen = false;    // the first piece stored held a 0x0000 unit
        bool numbered = false;   // the live numbering holds so far
        int nextOrdinal = 0;     // the number the next piece must carry
        bool livePieces = false; // a piece still has its sequence byte
        bool deletedPieces = false;
    } run_;
    bool pending_ = false;
    std::uint8_t checksum_ = 0;
};

} // namespace

std::uint8_t ShortNameChecksum(const std::uint8_t* entry)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < dirent::NameLength; ++i)
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry[i]);
    return sum;
}

bool CanBeginShortName(std::uint8_t byte)
{
    if (byte == kStoredE5)
        return true;
    if (byte <= 0x20 || byte == kDeletedSlot || (byte >= 'a' && byte <= 'z'))
        return false;
    return std::strchr("\"*+,./:;<=>?[\\]|", byte) == nullptr;
}

std::uint8_t RecoverFirstChar(std::uint8_t checksum, const std::uint8_t* entry)
{
    // Undo the checksum one byte at a time, from byte 10 down to byte 1:
    // subtract the byte, then rotate left (the inverse of rotating right).
    // What remains is byte 0 alone.
    std::uint8_t value = checksum;
    for (int i = 10; i >= 1; --i) {
        value = static_cast<std::uint8_t>(value - entry[i]);
        value = static_cast<std::uint8_t>((value << 1) | (value >> 7));
    }
    return value;
}

bool ScanFatDirectory(FAT& volume, const EntryVisitor& visitor, std::uint32_t startCluster)
{
    volume.RequireMounted();
    const ReadAheadScope operation(volume);

    const bool fixedRoot = volume.FatType() != FatTypes::Fat32 && startCluster == 0;
    Walk walk(volume, visitor, startCluster != 0 || fixedRoot ? startCluster : volume.RootCluster());
    // A sector that cannot be read costs only its own entries: the rest
    // of the directory is read and handed on, and the failure, naming
    // every sector passed over, is raised once the walk has ended.
    const std::uint32_t sectorBytes = volume.BytesPerSector();
    UnreadableBytes unread; // in the volume's bytes
    if (fixedRoot) {
        // The FAT12/16 root directory is a fixed region, read in one call.
        std::vector<std::uint8_t> buffer(std::size_t{volume.RootDirSectors()} * sectorBytes);
        const std::uint64_t at = std::uint64_t{volume.FirstRootDirSector()} * sectorBytes;
        ReadSectorsPastFailures(volume, volume.FirstRootDirSector(),
                                static_cast<std::uint16_t>(volume.RootDirSectors()), buffer.data(), at, UINT64_MAX,
                                unread);
        walk.decode(buffer, at, unread, sectorBytes);
    } else {
        // Any other directory is a cluster chain. A chain that starts or
        // leads outside the data area, or comes back to a cluster already
        // walked (a damaged FAT), ends the walk: what was handed on stands.
        ClusterChain chain(volume, startCluster != 0 ? startCluster : volume.RootCluster());
        std::vector<std::uint8_t> buffer(volume.BytesPerCluster());
        std::unordered_set<std::uint32_t> walked;
        while (const std::optional<std::uint32_t> cluster = chain.Next()) {
            // Its entries were handed on already.
            if (!walked.insert(*cluster).second)
                break;
            const std::uint64_t at = std::uint64_t{volume.ClusterToSector(*cluster)} * sectorBytes;
            ReadClustersPastFailures(volume, *cluster, 1, buffer.data(), at, UINT64_MAX, unread);
            walk.decode(buffer, at, unread, sectorBytes);
        }
    }
    if (!unread.Empty()) {
        EDiskAccess failure = ReadFailure();
        for (const ByteRange& range : unread.Ranges()) {
            // In pieces a sector range can count (a long chain of failing clusters).
            std::uint64_t sector = range.First / sectorBytes;
            const std::uint64_t end = range.Last / sectorBytes + 1;
            for (; sector < end; sector += 0xFFFFu)
                failure.PassedOver.push_back(
                    {static_cast<std::uint32_t>(sector),
                     static_cast<std::uint16_t>(std::min<std::uint64_t>(end - sector, 0xFFFFu)), sectorBytes});
        }
        failure.Sectors = failure.PassedOver.front();
        failure.Reason = unread.Reason;
        throw failure;
    }
    return true;
}

bool ScanFatDeletedDirectory(FAT& volume, const EntryVisitor& visitor, std::uint32_t firstCluster)
{
    volume.RequireMounted();
    const ReadAheadScope operation(volume);
    if (FatDeletedDirectoryState(volume, firstCluster) != DeletedDirectoryState::Opens)
        return false;

    Walk walk(volume, visitor, firstCluster);
    std::vector<std::uint8_t> buffer(volume.BytesPerCluster());
    const std::uint32_t most = MaxDirectoryClusters(volume);
    std::uint32_t walked = 0;
    WalkFreeClusters(volume, firstCluster, [&](std::uint32_t cluster) {
        volume.ReadCluster(cluster, buffer.data());
        // A later cluster of file data, or the start of another deleted
        // directory, is not this directory's.
        if (cluster != firstCluster && (!IsDirectoryCluster(volume, buffer.data(), buffer.size()) ||
                                        BeginsDirectory(volume, buffer.data(), buffer.size(), cluster)))
            return false;
        walk.decode(buffer);
        return !EndsDirectory(buffer.data(), buffer.size()) && ++walked < most;
    });
    return true;
}

bool ScanDirectory(FAT* volume, const EntryVisitor& visitor, const DirectoryAt& directory)
{
    if (volume == nullptr)
        return false;
    volume->RequireMounted();
    if (!directory.Deleted)
        return volume->Format().ScanDirectory(*volume, visitor, directory);
    // A system deleting a folder marks the folder's own entry in its parent
    // and frees the clusters of everything below it, but need not mark the
    // entries inside: those slots still look live while their data lies in
    // free clusters, as a deleted file's does. Every walk of a deleted
    // directory goes through here, so each of its entries is handed on as
    // deleted, for every listing, lookup and recovery alike. "." and ".."
    // name the folder itself and its parent, not data of their own.
    const EntryVisitor belowDeleted = [&visitor](DirEntryInfo* info) {
        if (!IsDotEntry(*info))
            info->Flags |= kEntryDeleted | kEntryInDeletedFolder;
        return visitor(info);
    };
    return volume->Format().ScanDirectory(*volume, belowDeleted, directory);
}

bool ScanDirectory(FAT* volume, const EntryVisitor& visitor, std::uint32_t startCluster)
{
    return ScanDirectory(volume, visitor, DirectoryAt{startCluster, false});
}

bool ScanDeletedDirectory(FAT* volume, const EntryVisitor& visitor, std::uint32_t firstCluster)
{
    return ScanDirectory(volume, visitor, DirectoryAt{firstCluster, true});
}

} // namespace kestrine
