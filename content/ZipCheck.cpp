// A ZIP archive (and docx, xlsx, odt, epub, jar, which are ZIP archives):
// its end-of-central-directory record, each central directory entry, and
// each member's local header and data, inflated and compared with the
// CRC-32 and sizes the directory gives. The directory sits at the end of
// the file, so a file whose second fragment is wrong usually loses it; the
// members are then walked from the front, which still tells where the
// first fragment stops being right.
#include "content/Checks.h"
#include "content/GaveUp.h"
#include "content/Inflate.h"
#include "content/SourceReader.h"
#include "format/FatLayout.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace kestrine {

namespace {

// Record signatures ("PK" and two bytes), read little-endian.
constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kZip64EndSig = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
constexpr std::uint32_t kDescriptorSig = 0x08074b50;

// Fixed lengths of the records before their variable parts.
constexpr std::uint64_t kLocalHeaderBytes = 30;
constexpr std::uint64_t kCentralHeaderBytes = 46;
constexpr std::uint64_t kEndBytes = 22;
constexpr std::uint64_t kZip64LocatorBytes = 20;
constexpr std::uint64_t kZip64EndBytes = 56;
// The end record's comment is at most 65535 bytes long, so the record
// starts within the last 65535 + 22 bytes.
constexpr std::uint64_t kEndSearchBytes = 0xFFFF + kEndBytes;

// General-purpose flag bits.
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDescriptor = 0x0008; // sizes and CRC follow the data

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;

constexpr std::uint16_t kZip64ExtraId = 0x0001;

// How many members between looks at the clock.
constexpr std::size_t kMembersPerBudgetLook = 64;

std::uint64_t le64(ByteSpan b, std::size_t at)
{
    return le32(b, at) | (static_cast<std::uint64_t>(le32(b, at + 4)) << 32);
}

// Reads exactly `into.size()` bytes at `offset`, or says it could not.
bool readAt(ContentSource& source, std::uint64_t offset, std::span<std::uint8_t> into)
{
    if (offset > source.Size() || into.size() > source.Size() - offset)
        return false;
    return source.Read(offset, into) == into.size();
}

// One member as the central directory (or its local header) describes it.
struct Member {
    std::uint64_t DirectoryAt = 0; // its central directory entry, or its local header in a front walk
    std::uint64_t HeaderAt = 0;    // its local header
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    std::uint32_t Crc = 0;
    std::uint64_t Compressed = 0;
    std::uint64_t Uncompressed = 0;
};

enum class Finding { Good, Damaged, Unsupported, OutOfTime };

struct MemberFinding {
    Finding What = Finding::Good;
    std::uint64_t At = 0; // Damaged: where
    std::string Reason;
    std::uint64_t DataEnd = 0; // Good: the offset just past its data
};

MemberFinding damaged(std::uint64_t at, std::string reason) { return {Finding::Damaged, at, std::move(reason), 0}; }

// Reads the 64-bit values a ZIP64 extra field holds for the fields that
// read all ones; false when the field is missing or too short.
bool applyZip64Extra(std::span<const std::uint8_t> extra, bool wantUncompressed, bool wantCompressed, bool wantOffset,
                     Member& member)
{
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const std::uint16_t id = le16(extra, at);
        const std::size_t length = le16(extra, at + 2);
        at += 4;
        if (length > extra.size() - at)
            return false;
        if (id == kZip64ExtraId) {
            std::size_t field = at;
            auto take = [&](bool want, std::uint64_t& value) {
                if (!want)
                    return true;
                if (field + 8 > at + length)
                    return false;
                value = le64(extra, field);
                field += 8;
                return true;
            };
            return take(wantUncompressed, member.Uncompressed) && take(wantCompressed, member.Compressed) &&
                   take(wantOffset, member.HeaderAt);
        }
        at += length;
    }
    return false;
}

// Checks a member's data from `dataAt` on, which must end by `limit`: the
// stored bytes or the inflated stream, their CRC-32 and their sizes. With
// `sizesKnown` false (a front walk of a member whose sizes follow its data)
// the deflate stream's own end says where the data ends, and the data
// descriptor after it is checked.
MemberFinding checkData(ContentSource& source, const Member& member, std::uint64_t dataAt, std::uint64_t limit,
                        bool sizesKnown, const CheckBudget& budget)
{
    if ((member.Flags & kFlagEncrypted) != 0)
        return {Finding::Unsupported, 0, "an encrypted member", 0};
    if (member.Method != kMethodStored && member.Method != kMethodDeflated)
        return {Finding::Unsupported, 0, "a member compressed by method " + std::to_string(member.Method), 0};
    if (sizesKnown && (member.Compressed > limit - dataAt))
        return damaged(member.HeaderAt, "a member runs past where it must end");

    Member found = member;
    std::uint32_t crc = crc32(0, nullptr, 0);
    if (member.Method == kMethodStored) {
        if (!sizesKnown)
            return {Finding::Unsupported, 0, "a stored member whose sizes follow it", 0};
        if (member.Compressed != member.Uncompressed)
            return damaged(member.HeaderAt, "a stored member's sizes differ");
        std::vector<std::uint8_t> buffer(256 * 1024);
        std::uint64_t done = 0;
        while (done < member.Compressed) {
            if (budget.Expired())
                return {Finding::OutOfTime, 0, {}, 0};
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), member.Compressed - done));
            if (source.Read(dataAt + done, std::span<std::uint8_t>(buffer.data(), want)) != want)
                return damaged(member.HeaderAt, "a member runs past the end");
            crc = crc32(crc, buffer.data(), static_cast<uInt>(want));
            done += want;
        }
    } else {
        const std::uint64_t stretch = sizesKnown ? member.Compressed : limit - dataAt;
        const std::uint64_t expectedOut = member.Uncompressed;
        const InflateResult inflated = InflateStretch(
            source, dataAt, stretch, DeflateWrapping::Raw,
            [&](std::span<const std::uint8_t> piece) {
                crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
                return true;
            },
            budget);
        switch (inflated.Result) {
        case InflateResult::Outcome::OutOfTime: return {Finding::OutOfTime, 0, {}, 0};
        case InflateResult::Outcome::BadData: return damaged(inflated.ErrorAt, "bad deflate data");
        case InflateResult::Outcome::BadCheck: // raw deflate has no check of its own
        case InflateResult::Outcome::CutShort:
        case InflateResult::Outcome::SinkStopped: return damaged(member.HeaderAt, "a member's data ends early");
        case InflateResult::Outcome::Ended: break;
        }
        if (sizesKnown && (inflated.ConsumedIn != member.Compressed || inflated.ProducedOut != expectedOut))
            return damaged(member.HeaderAt, "a member's sizes differ from its data");
        found.Compressed = inflated.ConsumedIn;
        found.Uncompressed = inflated.ProducedOut;
    }
    std::uint64_t end = dataAt + found.Compressed;
    if (!sizesKnown) {
        // The data descriptor: an optional signature, the CRC-32, and the
        // two sizes (32-bit, or 64-bit in a ZIP64 archive).
        std::array<std::uint8_t, 24> d{};
        const std::uint64_t room = std::min<std::uint64_t>(d.size(), source.Size() - end);
        if (source.Read(end, std::span<std::uint8_t>(d.data(), static_cast<std::size_t>(room))) != room || room < 12)
            return damaged(end, "no data descriptor");
        const std::size_t at = le32(d, 0) == kDescriptorSig ? 4 : 0;
        if (room < at + 12)
            return damaged(end, "no data descriptor");
        found.Crc = le32(d, at);
        const bool narrow = le32(d, at + 4) == static_cast<std::uint32_t>(found.Compressed) &&
                            le32(d, at + 8) == static_cast<std::uint32_t>(found.Uncompressed);
        const bool wide =
            room >= at + 20 && le64(d, at + 4) == found.Compressed && le64(d, at + 12) == found.Uncompressed;
        if (!narrow && !wide)
            return damaged(end, "a data descriptor's sizes differ from the data");
        end += at + (narrow ? 12 : 20);
    }
    if (crc != found.Crc)
        return damaged(member.HeaderAt, "bad CRC-32 of a member");
    return {Finding::Good, 0, {}, end};
}

// The local header of a member the central directory describes: it must be
// there and agree on the method; its data follows its name and extra field.
MemberFinding checkListedMember(ContentSource& source, const Member& member, std::uint64_t limit,
                                const CheckBudget& budget)
{
    std::array<std::uint8_t, kLocalHeaderBytes> h{};
    if (member.HeaderAt > limit || limit - member.HeaderAt < kLocalHeaderBytes || !readAt(source, member.HeaderAt, h))
        return damaged(member.DirectoryAt, "a directory entry points outside the members");
    if (le32(h, 0) != kLocalHeaderSig)
        return damaged(member.HeaderAt, "no local header where the directory says");
    if (le16(h, 8) != member.Method)
        return damaged(member.HeaderAt, "a local header disagrees with the directory");
    const std::uint64_t dataAt = member.HeaderAt + kLocalHeaderBytes + le16(h, 26) + le16(h, 28);
    if (dataAt > limit)
        return damaged(member.HeaderAt, "a local header runs past where it must end");
    return checkData(source, member, dataAt, limit, true, budget);
}

struct Directory {
    std::uint64_t EndAt = 0;  // the end record (or the ZIP64 end record)
    std::uint64_t Offset = 0; // the central directory
    std::uint64_t Size = 0;
    std::uint64_t Entries = 0;
};

// The end-of-central-directory record: the last "PK\5\6" whose comment
// reaches exactly to the end of the file; with a ZIP64 locator before it,
// the ZIP64 end record it points to.
std::optional<Directory> findDirectory(ContentSource& source)
{
    const std::uint64_t size = source.Size();
    if (size < kEndBytes)
        return std::nullopt;
    const std::uint64_t from = size > kEndSearchBytes ? size - kEndSearchBytes : 0;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(size - from));
    if (!readAt(source, from, tail))
        return std::nullopt;
    for (std::size_t at = tail.size() - kEndBytes + 1; at-- > 0;) {
        if (le32(tail, at) != kEndSig || at + kEndBytes + le16(tail, at + 20) != tail.size())
            continue;
        Directory dir;
        dir.EndAt = from + at;
        dir.Entries = le16(tail, at + 10);
        dir.Size = le32(tail, at + 12);
        dir.Offset = le32(tail, at + 16);
        std::array<std::uint8_t, kZip64LocatorBytes> locator{};
        if (dir.EndAt >= kZip64LocatorBytes && readAt(source, dir.EndAt - kZip64LocatorBytes, locator) &&
            le32(locator, 0) == kZip64LocatorSig) {
            const std::uint64_t end64 = le64(locator, 8);
            std::array<std::uint8_t, kZip64EndBytes> record{};
            if (end64 > dir.EndAt - kZip64LocatorBytes || !readAt(source, end64, record) ||
                le32(record, 0) != kZip64EndSig)
                return Directory{dir.EndAt - kZip64LocatorBytes, 0, 0, 0};
            dir.EndAt = end64;
            dir.Entries = le64(record, 32);
            dir.Size = le64(record, 40);
            dir.Offset = le64(record, 48);
        }
        return dir;
    }
    return std::nullopt;
}

// Reads the central directory's entries. Stops at the first entry that does
// not parse or does not fit, setting `badAt` to it.
std::vector<Member> readDirectory(ContentSource& source, const Directory& dir, std::uint64_t& badAt,
                                  std::string& reason)
{
    std::vector<Member> members;
    SourceReader reader(source);
    const std::uint64_t end = dir.Offset + dir.Size;
    reader.Seek(dir.Offset);
    std::array<std::uint8_t, kCentralHeaderBytes> h{};
    std::vector<std::uint8_t> extra;
    while (reader.Offset() < end) {
        Member member;
        member.DirectoryAt = reader.Offset();
        if (end - reader.Offset() < kCentralHeaderBytes || !reader.Take(h) || le32(h, 0) != kCentralHeaderSig) {
            badAt = member.DirectoryAt;
            reason = "a bad central directory entry";
            return members;
        }
        member.Flags = le16(h, 8);
        member.Method = le16(h, 10);
        member.Crc = le32(h, 16);
        member.Compressed = le32(h, 20);
        member.Uncompressed = le32(h, 24);
        member.HeaderAt = le32(h, 42);
        const std::uint64_t nameBytes = le16(h, 28);
        const std::uint64_t extraBytes = le16(h, 30);
        const std::uint64_t commentBytes = le16(h, 32);
        if (end - reader.Offset() < nameBytes + extraBytes + commentBytes) {
            badAt = member.DirectoryAt;
            reason = "a central directory entry runs past the directory";
            return members;
        }
        extra.resize(static_cast<std::size_t>(extraBytes));
        reader.Skip(nameBytes);
        reader.Take(extra);
        reader.Skip(commentBytes);
        const bool wideUncompressed = member.Uncompressed == 0xFFFFFFFF;
        const bool wideCompressed = member.Compressed == 0xFFFFFFFF;
        const bool wideOffset = member.HeaderAt == 0xFFFFFFFF;
        if ((wideUncompressed || wideCompressed || wideOffset) &&
            !applyZip64Extra(extra, wideUncompressed, wideCompressed, wideOffset, member)) {
            badAt = member.DirectoryAt;
            reason = "a central directory entry without its ZIP64 sizes";
            return members;
        }
        members.push_back(member);
    }
    return members;
}

// The members walked from the front, local header after local header, for
// a file whose end record is gone: the first that fails, or the first place
// where neither a member nor the central directory begins, is the damage.
Verdict walkFromFront(ContentSource& source, const CheckBudget& budget, std::chrono::steady_clock::time_point started)
{
    const std::uint64_t size = source.Size();
    std::uint64_t at = 0;
    std::array<std::uint8_t, kLocalHeaderBytes> h{};
    std::vector<std::uint8_t> extra;
    for (std::size_t count = 0;; ++count) {
        if (count % kMembersPerBudgetLook == 0 && budget.Expired())
            return GaveUp("ZIP", started);
        if (!readAt(source, at, h))
            return DamagedAt("ZIP", at, "the file ends inside the members");
        if (le32(h, 0) == kCentralHeaderSig)
            break;
        if (le32(h, 0) != kLocalHeaderSig)
            return DamagedAt("ZIP", at, "no local header where a member must begin");
        Member member;
        member.DirectoryAt = member.HeaderAt = at;
        member.Flags = le16(h, 6);
        member.Method = le16(h, 8);
        member.Crc = le32(h, 14);
        member.Compressed = le32(h, 18);
        member.Uncompressed = le32(h, 22);
        const std::uint64_t nameBytes = le16(h, 26);
        const std::uint64_t extraBytes = le16(h, 28);
        const std::uint64_t dataAt = at + kLocalHeaderBytes + nameBytes + extraBytes;
        if (dataAt > size)
            return DamagedAt("ZIP", at, "a local header runs past the end");
        const bool sizesKnown = (member.Flags & kFlagDescriptor) == 0;
        if (sizesKnown && (member.Compressed == 0xFFFFFFFF || member.Uncompressed == 0xFFFFFFFF)) {
            extra.resize(static_cast<std::size_t>(extraBytes));
            if (!readAt(source, at + kLocalHeaderBytes + nameBytes, extra) ||
                !applyZip64Extra(extra, member.Uncompressed == 0xFFFFFFFF, member.Compressed == 0xFFFFFFFF, false,
                                 member))
                return DamagedAt("ZIP", at, "a local header without its ZIP64 sizes");
        }
        const MemberFinding finding = checkData(source, member, dataAt, size, sizesKnown, budget);
        if (finding.What == Finding::Damaged)
            return DamagedAt("ZIP", finding.At, finding.Reason);
        if (finding.What != Finding::Good)
            // Where this member ends is unknown, and so is where to go on.
            return finding.What == Finding::OutOfTime ? GaveUp("ZIP", started) : Unchecked("ZIP", finding.Reason);
        at = finding.DataEnd;
    }
    // The central directory begins where the members end, but the end
    // record is gone: the file stops being right somewhere in the directory.
    SourceReader reader(source);
    reader.Seek(at);
    std::array<std::uint8_t, kCentralHeaderBytes> c{};
    for (;;) {
        const std::uint64_t entryAt = reader.Offset();
        if (!reader.Take(c) || le32(c, 0) != kCentralHeaderSig) {
            // An end record right after the directory, with other bytes
            // after its comment: the archive ended whole there.
            std::array<std::uint8_t, kEndBytes> end{};
            if (readAt(source, entryAt, end) && le32(end, 0) == kEndSig && entryAt + kEndBytes + le16(end, 20) <= size)
                return DataAfterEnd("ZIP", entryAt + kEndBytes + le16(end, 20), "data after the end record");
            return DamagedAt("ZIP", entryAt, "no end of central directory record");
        }
        if (!reader.Skip(static_cast<std::uint64_t>(le16(c, 28)) + le16(c, 30) + le16(c, 32)))
            return DamagedAt("ZIP", entryAt, "no end of central directory record");
    }
}

} // namespace

Verdict CheckZip(ContentSource& source, const CheckBudget& budget)
{
    const auto started = std::chrono::steady_clock::now();
    const std::optional<Directory> dir = findDirectory(source);
    if (!dir)
        return walkFromFront(source, budget, started);
    if (dir->Offset > dir->EndAt || dir->Size > dir->EndAt - dir->Offset)
        return DamagedAt("ZIP", dir->EndAt, "the central directory lies outside the file");

    std::uint64_t badAt = ~std::uint64_t{0};
    std::string badReason;
    std::vector<Member> members = readDirectory(source, *dir, badAt, badReason);
    if (badAt == ~std::uint64_t{0} && members.size() != dir->Entries) {
        badAt = dir->EndAt;
        badReason = "the central directory holds another count of entries";
    }
    // Members in the order they lie in the file, so that the first damaged
    // one is also the earliest damage among them.
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.HeaderAt < b.HeaderAt; });
    std::string unchecked;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].HeaderAt >= badAt)
            break;
        if (i % kMembersPerBudgetLook == 0 && budget.Expired())
            return GaveUp("ZIP", started);
        // A member ends where the next begins, or where the directory does.
        const std::uint64_t limit =
            i + 1 < members.size() ? std::min(members[i + 1].HeaderAt, dir->Offset) : dir->Offset;
        const MemberFinding finding =
            checkListedMember(source, members[i], std::max(limit, members[i].HeaderAt), budget);
        if (finding.What == Finding::OutOfTime)
            return GaveUp("ZIP", started);
        if (finding.What == Finding::Damaged)
            return DamagedAt("ZIP", std::min(finding.At, badAt), finding.Reason);
        if (finding.What == Finding::Unsupported && unchecked.empty())
            unchecked = finding.Reason;
    }
    if (badAt != ~std::uint64_t{0})
        return DamagedAt("ZIP", badAt, badReason);
    if (!unchecked.empty())
        return Unchecked("ZIP", "holds " + unchecked);
    return Verified("ZIP");
}

} // namespace kestrine
