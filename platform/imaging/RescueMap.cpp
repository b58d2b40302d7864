/*
 * Holds an ordered list of blocks that covers the source from 0 without a gap, and turns it into
 * mapfile text and back. Mark cuts and joins blocks, ExtendTo adds to the tail, and the queries
 * search the same list. Parse builds that list one accepted line at a time and keeps the same
 * rules, which the binary searches in Mark and NextFrom rely on. Loading reads the whole file
 * before parsing it; saving stages the complete text before it takes the old map's place.
 */
#include "platform/imaging/RescueMap.h"

#include "platform/output/OutputFile.h"
#include "platform/output/SaveGuard.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrine {

namespace {

// These are the values of the BlockStatus enumerators, so a character that passes can be cast to
// one; a status added there must be added here too.
bool isBlockStatus(char c) { return std::string_view("?*/-+").find(c) != std::string_view::npos; }

bool isMapPhase(char c) { return std::string_view("?*/-FG+").find(c) != std::string_view::npos; }

// A non-negative integer as a C++ integer constant spells it: 0x or 0X and
// hexadecimal digits, a leading 0 and octal digits, or decimal digits.
std::optional<std::uint64_t> parseNumber(std::string_view token, bool decimalOnly = false)
{
    unsigned base = 10;
    // A prefix counts only with digits after it: "0x1F" is 31, "017" is 15 and a lone "0" stays
    // decimal. "0x" alone falls to the octal branch, where its 'x' is refused.
    if (!decimalOnly && token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        base = 16;
        token.remove_prefix(2);
    } else if (!decimalOnly && token.size() > 1 && token[0] == '0') {
        base = 8;
        token.remove_prefix(1);
    }
    if (token.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : token) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a') + 10;
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A') + 10;
        else
            return std::nullopt;
        // The limit is tested before multiplying, since the product could wrap unnoticed. In
        // decimal, 1844674407370955161 may still take a 5, giving UINT64_MAX, but not a 6. The
        // first test refuses digits outside the base, such as the 9 in "09".
        if (digit >= base || value > (UINT64_MAX - digit) / base)
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// The words of a line up to its comment: a '#' that starts the line or
// follows a blank starts one (a '#' inside a word does not).
std::vector<std::string_view> wordsOf(std::string_view line)
{
    // The words are views into the line, so they last only as long as the text given to Parse.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    // Counting '\r' as blank lets a map with CRLF line ends parse, its status still being one
    // character.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (i < line.size()) {
        while (i < line.size() && blank(line[i]))
            ++i;
        if (i == line.size() || line[i] == '#')
            break;
        const std::size_t start = i;
        while (i < line.size() && !blank(line[i]))
            ++i;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::string hex(std::uint64_t value)
{
    // Padded to at least eight digits and longer where needed; the longest, "0x" with sixteen
    // digits, fits with room to spare.
    char text[32];
    std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
    return text;
}

} // namespace

RescueMap::RescueMap(std::uint64_t size)
{
    // A block of no bytes is not kept: an empty source has an empty list, and Size() is 0.
    if (size > 0)
        blocks_.push_back({0, size, BlockStatus::NonTried});
}

void RescueMap::Mark(std::uint64_t pos, std::uint64_t size, BlockStatus status)
{
    const std::uint64_t total = Size();
    if (pos >= total || size == 0)
        return;
    // Compared by subtraction because pos + size could wrap. With total 0x1000, pos 0xE00 and size
    // 0x400, only 0x200 bytes remain, so end is 0x1000.
    const std::uint64_t end = size > total - pos ? total : pos + size;
    // The first block that ends after pos, and the first that starts at or
    // after end: those between are cut to make room for the new one.
    const auto first = std::upper_bound(blocks_.begin(), blocks_.end(), pos,
                                        [](std::uint64_t p, const MapBlock& b) { return p < b.End(); });
    const auto last =
        std::lower_bound(first, blocks_.end(), end, [](const MapBlock& b, std::uint64_t e) { return b.pos < e; });
    // At most three pieces replace the cut blocks: what stands before pos, the marked range, and
    // what stands after end. Marking 0x200 bytes at 0x200 as finished in one non-tried block of
    // 0x1000 gives sizes 0x200, 0x200 and 0xC00.
    std::vector<MapBlock> replacing;
    if (first->pos < pos)
        replacing.push_back({first->pos, pos - first->pos, first->status});
    replacing.push_back({pos, end - pos, status});
    // There is a block before last, because first starts at or before pos and so before end. This
    // reference points into blocks_ and must be used before the erase below.
    const MapBlock& lastCut = *(last - 1);
    if (lastCut.End() > end)
        replacing.push_back({end, lastCut.End() - end, lastCut.status});

    // Kept as an index, since erasing and inserting invalidate the iterators.
    const auto at = static_cast<std::size_t>(first - blocks_.begin());
    blocks_.erase(first, last);
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(at), replacing.begin(), replacing.end());

    // Neighbours of one status become one block, on both sides of what changed.
    std::size_t from = at > 0 ? at - 1 : 0;
    // One past the right-hand neighbour: with at 1 and one piece put in, blocks 0, 1 and 2 are
    // compared, if there are that many.
    std::size_t to = std::min(blocks_.size(), at + replacing.size() + 1);
    for (std::size_t i = from; i + 1 < to;) {
        if (blocks_[i].status == blocks_[i + 1].status) {
            // After a join i stays where it is, so that the grown block is compared with its next
            // neighbour too; three finished blocks in a row thus become one.
            blocks_[i].size += blocks_[i + 1].size;
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            --to;
        } else {
            ++i;
        }
    }
}

void RescueMap::ExtendTo(std::uint64_t size)
{
    const std::uint64_t end = Size();
    if (size <= end)
        return;
    // Growing a non-tried last block, rather than adding another, keeps neighbours from sharing a
    // status. On an empty map end is 0, so the new block starts there.
    if (!blocks_.empty() && blocks_.back().status == BlockStatus::NonTried)
        blocks_.back().size += size - end;
    else
        blocks_.push_back({end, size - end, BlockStatus::NonTried});
}

std::uint64_t RescueMap::Bytes(BlockStatus status) const
{
    std::uint64_t bytes = 0;
    for (const MapBlock& b : blocks_)
        if (b.status == status)
            bytes += b.size;
    return bytes;
}

std::size_t RescueMap::Areas(BlockStatus status) const
{
    // Neighbours differ in status, so each block counted is a separate stretch.
    return static_cast<std::size_t>(
        std::count_if(blocks_.begin(), blocks_.end(), [status](const MapBlock& b) { return b.status == status; }));
}

std::optional<MapBlock> RescueMap::NextFrom(BlockStatus status, std::uint64_t from) const
{
    // Finds the block that holds `from` by its end; past the end of the map there is none, and the
    // loop does not run.
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), from,
                               [](std::uint64_t p, const MapBlock& b) { return p < b.End(); });
    for (; it != blocks_.end(); ++it)
        if (it->status == status) {
            MapBlock block = *it;
            // Only the block that holds `from` can start before it. A block at 0x1000 of size
            // 0x800, asked from 0x1200, comes back as 0x1200 and 0x600; the map itself is
            // unchanged.
            if (block.pos < from) {
                block.size -= from - block.pos;
                block.pos = from;
            }
            return block;
        }
    return std::nullopt;
}

std::string RescueMap::Text(const std::vector<std::string>& heading) const
{
    std::string text;
    // A heading string must hold no newline, since only its start gets a '#' and Parse would take
    // the rest for map lines.
    for (const std::string& line : heading)
        text += "# " + line + "\n";
    text += "# current_pos  current_status  current_pass\n";
    // The phase's value is its mapfile character. The pass is written in decimal, the one form
    // Parse accepts for it.
    text += hex(currentPos) + "     " + static_cast<char>(phase) + "               " + std::to_string(pass) + "\n";
    text += "#      pos        size  status\n";
    for (const MapBlock& b : blocks_)
        text += hex(b.pos) + "  " + hex(b.size) + "  " + static_cast<char>(b.status) + "\n";
    return text;
}

Expected<RescueMap, std::string> RescueMap::Parse(std::string_view text)
{
    RescueMap map;
    bool statusSeen = false;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        // Blank and comment lines count as well, so that the number in a refusal is the line's
        // place in the file.
        ++lineNumber;
        const std::vector<std::string_view> words = wordsOf(line);
        if (words.empty())
            continue;
        const auto refuse = [&](const std::string& why) {
            return Unexpected("line " + std::to_string(lineNumber) + ": " + why);
        };
        if (!statusSeen) {
            // current_pos current_status [current_pass]
            if (words.size() < 2 || words.size() > 3)
                return refuse("the status line is not a position, a status and a pass");
            const auto pos = parseNumber(words[0]);
            if (!pos)
                return refuse("the position " + std::string(words[0]) + " is no number");
            if (words[1].size() != 1 || !isMapPhase(words[1][0]))
                return refuse("unknown status " + std::string(words[1]));
            // Without a third word the pass stays 1 and passes the check below, so the refusal
            // there reads words[2] only when it exists.
            std::optional<std::uint64_t> pass = 1;
            if (words.size() == 3)
                pass = parseNumber(words[2], true);
            if (!pass || *pass == 0 || *pass > 1000000)
                return refuse("the pass " + std::string(words[2]) + " is no positive decimal number");
            map.currentPos = *pos;
            map.phase = static_cast<MapPhase>(words[1][0]);
            map.pass = static_cast<unsigned>(*pass);
            statusSeen = true;
            continue;
        }
        // pos size status
        if (words.size() != 3)
            return refuse("a block is not a position, a size and a status");
        const auto pos = parseNumber(words[0]);
        const auto size = parseNumber(words[1]);
        if (!pos || !size)
            return refuse("the block's position or size is no number");
        if (words[2].size() != 1 || !isBlockStatus(words[2][0]))
            return refuse("unknown block status " + std::string(words[2]));
        // Size() is the end of the blocks accepted so far, so the first must start at 0. After a
        // block of 0x200 bytes at 0, one at 0x400 (a gap) or at 0x100 (an overlap) is refused.
        if (*pos != map.Size())
            return refuse("the block at " + hex(*pos) + " does not follow the one before, which ends at " +
                          hex(map.Size()));
        // Keeps End() from wrapping, which Size() and the searches depend on: at
        // 0xFFFFFFFFFFFFFF00 a size of 0xFF is accepted and 0x100 is not.
        if (*size > UINT64_MAX - *pos)
            return refuse("the block at " + hex(*pos) + " ends past the largest position");
        // Dropped only after its position was checked, so an empty block in the wrong place is
        // still refused.
        if (*size == 0)
            continue;
        const auto status = static_cast<BlockStatus>(words[2][0]);
        // A mapfile may list neighbours of one status separately; they are joined here, as Mark
        // does.
        if (!map.blocks_.empty() && map.blocks_.back().status == status)
            map.blocks_.back().size += *size;
        else
            map.blocks_.push_back({*pos, *size, status});
    }
    return map;
}

Expected<RescueMap, std::string> LoadRescueMap(const std::string& path)
{
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting for a FIFO's writer before the file type can be
        // checked, and O_NOCTTY keeps a terminal from becoming the controlling one.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Only a missing file counts as a new map. Taking a failure such as EACCES for one would
        // forget what has already been read.
        if (errno != ENOENT)
            return Unexpected(path + ": " + std::strerror(errno));
        return RescueMap();
    }
    // Only a regular file is a mapfile: a FIFO or a device would be read
    // for ever.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Unexpected(path + ": " + (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file"));
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because close may change errno.
            const int failure = errno;
            ::close(fd);
            return Unexpected(path + ": " + std::strerror(failure));
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    Expected<RescueMap, std::string> map = RescueMap::Parse(text);
    if (!map)
        return Unexpected(path + ": not a mapfile: " + map.error());
    return map;
}

Expected<void, std::string> SaveRescueMap(const RescueMap& map, const std::string& path, const SaveGuard& guard,
                                          const std::vector<std::string>& heading)
{
    StagedFile staged(path, guard);
    if (const WriteResult& opened = staged.Opened(); opened.outcome != WriteOutcome::Written)
        return Unexpected(path + ": " + (opened.reason.empty() ? opened.systemError : opened.reason));
    const std::string text = map.Text(heading);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // The data must be on disk before the rename, or a power cut could leave the new name on an
    // incomplete map. The chain stops at its first failure; fsync is called directly, so its error
    // may be in errno alone.
    if (!staged.Write(bytes) || ::fsync(staged.Descriptor()) != 0 || !staged.Close())
        return Unexpected(path + ": " + std::strerror(staged.Error() != 0 ? staged.Error() : errno));
    const WriteResult placed = staged.PlaceAs(Replace::Allowed);
    if (placed.outcome != WriteOutcome::Written)
        return Unexpected(path + ": " + placed.systemError);
    return {};
}

} // namespace kestrine
