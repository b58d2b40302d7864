// An MP4, MOV or 3GP file: ISO base media boxes. Each box begins with a
// 32-bit big-endian size (1: a 64-bit size follows the type; 0: the box
// runs to the end of what holds it) and a four-byte type. The top-level
// boxes must tile the file exactly, ftyp first and moov among them; the
// boxes inside the containers of moov (and of movie fragments) must tile
// their parent; and every chunk offset of a stco or co64 table must fall
// inside an mdat box's data. The media data itself is not decoded: a
// stretch of wrong bytes inside mdat goes unseen.
#include "content/Checks.h"
#include "content/GaveUp.h"
#include "content/SourceReader.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace kestrine {

namespace {

// Boxes that hold only boxes, which the check walks into.
constexpr std::array<std::string_view, 11> kContainers{"moov", "trak", "edts", "mdia", "minf", "dinf",
                                                       "stbl", "mvex", "moof", "traf", "mfra"};
// Containers nest a few levels deep in practice; a crafted file may nest
// them without end.
constexpr int kMaxDepth = 16;
constexpr std::size_t kBoxesPerBudgetLook = 256;

struct Range {
    std::uint64_t Begin = 0;
    std::uint64_t End = 0;
};

// A chunk offset table: where its entries are, and how wide each is.
struct ChunkTable {
    std::uint64_t EntriesAt = 0;
    std::uint64_t Count = 0;
    unsigned Width = 4;
};

class BoxWalk {
public:
    BoxWalk(ContentSource& source, const CheckBudget& budget) : reader_(source), budget_(budget) {}
    Verdict Run();

private:
    // Walks the boxes in [begin, end); false when one does not parse (the
    // damage noted) or time ran out.
    bool walk(std::uint64_t begin, std::uint64_t end, int depth);
    bool readChunkTable(std::uint64_t at, std::uint64_t payload, std::uint64_t end, unsigned width);
    bool damaged(std::uint64_t at, std::string reason)
    {
        damageAt_ = at;
        reason_ = std::move(reason);
        return false;
    }

    SourceReader reader_;
    const CheckBudget& budget_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::vector<Range> mediaData_;
    std::vector<ChunkTable> chunkTables_;
    bool sawMovie_ = false;
    std::size_t boxes_ = 0;
    bool outOfTime_ = false;
    std::uint64_t damageAt_ = 0;
    std::string reason_;
};

bool typeLooksRight(const std::array<std::uint8_t, 4>& type)
{
    // Four printable characters; Apple's metadata names use © (0xA9).
    return std::all_of(type.begin(), type.end(), [](std::uint8_t c) { return (c >= 0x20 && c <= 0x7E) || c == 0xA9; });
}

bool isContainer(std::string_view type)
{
    return std::find(kContainers.begin(), kContainers.end(), type) != kContainers.end();
}

bool BoxWalk::walk(std::uint64_t begin, std::uint64_t end, int depth)
{
    std::uint64_t at = begin;
    while (at < end) {
        if (++boxes_ % kBoxesPerBudgetLook == 0 && budget_.Expired()) {
            outOfTime_ = true;
            return false;
        }
        // A box header: 32-bit size and type, then a 64-bit size when the
        // first reads 1.
        if (end - at < 8)
            return damaged(at, "a box header runs past the end");
        reader_.Seek(at);
        std::uint32_t size32 = 0;
        std::array<std::uint8_t, 4> type{};
        reader_.Be32(size32);
        reader_.Take(type);
        if (!typeLooksRight(type))
            return damaged(at, "a box of no known kind");
        std::uint64_t size = size32;
        std::uint64_t header = 8;
        if (size32 == 1) {
            if (end - at < 16 || !reader_.Be64(size))
                return damaged(at, "a box header runs past the end");
            header = 16;
        } else if (size32 == 0) {
            size = end - at;
        }
        if (size < header)
            return damaged(at, "a box smaller than its header");
        if (size > end - at)
            return damaged(at, "a box runs past the end");
        const std::string_view name(reinterpret_cast<const char*>(type.data()), type.size());
        const std::uint64_t payload = at + header;
        const std::uint64_t next = at + size;
        if (depth == 0 && at == begin && name != "ftyp")
            return damaged(at, "no ftyp box first");
        if (depth == 0 && name == "moov")
            sawMovie_ = true;
        if (depth == 0 && name == "mdat")
            mediaData_.push_back({payload, next});
        if (isContainer(name)) {
            if (depth + 1 > kMaxDepth)
                return damaged(at, "boxes nested too deep");
            if (!walk(payload, next, depth + 1))
                return false;
        } else if (name == "stco" || name == "co64") {
            if (!readChunkTable(at, payload, next, name == "stco" ? 4 : 8))
                return false;
        }
        at = next;
    }
    return true;
}

// stco and co64: a version and flags (4 bytes), an entry count (4), then
// the chunk offsets, 32-bit or 64-bit. Their bounds are checked here, the
// offsets once every mdat is known.
bool BoxWalk::readChunkTable(std::uint64_t at, std::uint64_t payload, std::uint64_t end, unsigned width)
{
    std::uint32_t versionAndFlags = 0;
    std::uint32_t count = 0;
    reader_.Seek(payload);
    if (end - payload < 8 || !reader_.Be32(versionAndFlags) || !reader_.Be32(count))
        return damaged(at, "a chunk offset table that does not parse");
    if (static_cast<std::uint64_t>(count) * width > end - payload - 8)
        return damaged(at, "a chunk offset table runs past its box");
    chunkTables_.push_back({payload + 8, count, width});
    return true;
}

Verdict BoxWalk::Run()
{
    const std::uint64_t size = reader_.Size();
    if (!walk(0, size, 0))
        return outOfTime_ ? GaveUp("MP4", started_) : DamagedAt("MP4", damageAt_, reason_);
    if (!sawMovie_)
        return DamagedAt("MP4", size, "no moov box");
    std::sort(mediaData_.begin(), mediaData_.end(), [](const Range& a, const Range& b) { return a.Begin < b.Begin; });
    for (const ChunkTable& table : chunkTables_) {
        reader_.Seek(table.EntriesAt);
        for (std::uint64_t i = 0; i < table.Count; ++i) {
            if (i % 4096 == 0 && budget_.Expired())
                return GaveUp("MP4", started_);
            const std::uint64_t entryAt = reader_.Offset();
            std::uint64_t offset = 0;
            std::uint32_t narrow = 0;
            if (!(table.Width == 4 ? reader_.Be32(narrow) : reader_.Be64(offset)))
                return DamagedAt("MP4", entryAt, "a chunk offset table runs past the end");
            if (table.Width == 4)
                offset = narrow;
            // The last mdat that begins at or before the offset must hold it.
            const auto after = std::upper_bound(mediaData_.begin(), mediaData_.end(), offset,
                                                [](std::uint64_t o, const Range& r) { return o < r.Begin; });
            if (after == mediaData_.begin() || offset >= std::prev(after)->End)
                return DamagedAt("MP4", entryAt, "a chunk offset outside the media data");
        }
    }
    return Verified("MP4");
}

} // namespace

Verdict CheckMp4(ContentSource& source, const CheckBudget& budget) { return BoxWalk(source, budget).Run(); }

} // namespace kestrine
