// The map of an imaging: which stretches of the source have been read into
// the image, which failed and how far their failure has been narrowed down.
// It is GNU ddrescue's mapfile, so that ddrescue and ddrescuelog read ours
// and we resume from theirs:
//
//   # comment lines (a '#' at the start of a line or after blanks)
//   # current_pos  current_status  current_pass
//   0x00120000     ?               1
//   #      pos        size  status
//   0x00000000  0x00117000  +
//   0x00117000  0x00000200  -
//   0x00117200  0x00008E00  *
//
// The first line that is not a comment is the status line: where the
// imaging was, in which phase, and in which pass of it. Every line after it
// is a block: start, size and status, the blocks contiguous from 0 on.
// Numbers are written in hexadecimal; read, they may be decimal, 0x-hex or
// 0-octal, as C++ spells them. A status line without its pass (older maps)
// is pass 1.
#pragma once

#include "base/Expected.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine {

class SaveGuard;

// What is known of a block of the source.
enum class BlockStatus : char {
    NonTried = '?',   // not read yet
    NonTrimmed = '*', // a large read over it failed; its edges not yet read sector by sector
    NonScraped = '/', // trimmed; its inside not yet read sector by sector
    BadSector = '-',  // read sector by sector, and failed
    Finished = '+',   // read, and in the image
};

// The phase the imaging was in, for the status line.
enum class MapPhase : char {
    Copying = '?',    // reading non-tried blocks in large pieces
    Trimming = '*',   // reading the edges of non-trimmed blocks
    Scraping = '/',   // reading non-scraped blocks sector by sector
    Retrying = '-',   // reading bad sectors again (ddrescue's; we do not retry)
    Filling = 'F',    // ddrescue's fill mode
    Generating = 'G', // ddrescue's generate mode
    Finished = '+',
};

struct MapBlock {
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
    BlockStatus status = BlockStatus::NonTried;
    std::uint64_t End() const { return pos + size; }
    bool operator==(const MapBlock&) const = default;
};

class RescueMap {
public:
    // A map of nothing; a map of `size` bytes, none of them tried.
    RescueMap() = default;
    explicit RescueMap(std::uint64_t size);

    // The bytes the map covers: the end of its last block.
    std::uint64_t Size() const { return blocks_.empty() ? 0 : blocks_.back().End(); }
    // The blocks in order, contiguous from 0, neighbours never of one status.
    const std::vector<MapBlock>& Blocks() const { return blocks_; }

    // Gives the bytes [pos, pos + size) `status`; what lies past Size() is
    // ignored.
    void Mark(std::uint64_t pos, std::uint64_t size, BlockStatus status);
    // Makes the map `size` bytes long: a shorter one gets a non-tried tail.
    void ExtendTo(std::uint64_t size);

    // The bytes of that status, and in how many blocks they lie.
    std::uint64_t Bytes(BlockStatus status) const;
    std::size_t Areas(BlockStatus status) const;
    // The first block of that status that ends after `from`, from `from`
    // on; none when there is none.
    std::optional<MapBlock> NextFrom(BlockStatus status, std::uint64_t from) const;

    // The status line.
    std::uint64_t currentPos = 0;
    MapPhase phase = MapPhase::Copying;
    unsigned pass = 1;

    // The mapfile's text, with `heading` (lines without their '#') first.
    std::string Text(const std::vector<std::string>& heading = {}) const;

    // Reads a mapfile's text. A text with no status line is an empty map
    // (ddrescue treats an empty mapfile as new). Refused, with the line and
    // the reason: a number that is no number or too large, an unknown
    // status, blocks that are not contiguous from 0.
    static Expected<RescueMap, std::string> Parse(std::string_view text);

private:
    std::vector<MapBlock> blocks_;
};

// Reads the mapfile at `path`. A missing file is a map of nothing, as an
// empty one is; one that cannot be read or parsed gives the reason.
Expected<RescueMap, std::string> LoadRescueMap(const std::string& path);

// Writes the mapfile whole under a temporary name beside `path`, synced,
// then renames it over `path`: a map is never half written, whenever the
// program stops. Each file is judged by `guard` first. The system's or the
// guard's words when it cannot be written.
Expected<void, std::string> SaveRescueMap(const RescueMap& map, const std::string& path, const SaveGuard& guard,
                                          const std::vector<std::string>& heading = {});

} // namespace kestrine
