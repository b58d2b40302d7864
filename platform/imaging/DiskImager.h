// Imaging a failing source (a card, a disk, or an image in any form that
// OpenImage reads) into a raw image file, sector for sector, with a map of
// what was read (platform/imaging/RescueMap.h, GNU ddrescue's mapfile), in ddrescue's
// phases so that the readable data comes first and a dying card is spared
// needless reads:
//
// 1. Copying: the non-tried areas are read in large blocks. A block that
//    fails is marked non-trimmed and the reading skips ahead, the skip
//    doubling while the failures go on; a second pass reads what was skipped.
// 2. Trimming: each non-trimmed area is read sector by sector from its
//    start forwards and from its end backwards, up to the first sector that
//    fails on each side; what lies between is non-scraped.
// 3. Scraping: each non-scraped area is read sector by sector; a sector
//    that fails is a bad sector.
//
// The image is as long as the source. What was not read (yet) reads as
// zeros there: a bad sector stays zeros. The map is saved every few seconds
// and at the end, and an imaging given its map back goes on where it
// stopped: only what is not finished is read again, and the image is then
// written into, never emptied.
//
// The source is only read. The image and the map are judged by the save
// guard before anything is read, and again as opened: neither may be written
// over or onto the evidence, nor be one and the same file.
#pragma once

#include "platform/imaging/RescueMap.h"
#include "platform/output/OutputFile.h"
#include "platform/output/SaveGuard.h"
#include "platform/sources/Backing.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrine {

// How far an imaging is, as its listener hears it.
struct ImagingProgress {
    MapPhase phase = MapPhase::Copying;
    unsigned pass = 1;
    std::uint64_t size = 0;            // the source's bytes, the image's size
    std::uint64_t position = 0;        // where it reads now
    std::uint64_t rescued = 0;         // bytes read into the image
    std::uint64_t pending = 0;         // bytes still to read: non-tried, non-trimmed, non-scraped
    std::uint64_t badBytes = 0;        // bytes of the bad sectors
    std::size_t badAreas = 0;          // runs of bad sectors
    std::size_t errorAreas = 0;        // runs of failed blocks: bad, non-trimmed or non-scraped
    double rate = 0;                   // bytes rescued per second over the last few seconds
    double averageRate = 0;            // bytes rescued per second since this run started
    double elapsedSeconds = 0;         // since this run started
    std::optional<double> secondsLeft; // the pending bytes at the average rate; none before a rate is known
};

// Told of an imaging's progress, and asked whether to stop. Called on the
// thread that runs the imaging.
class ImagingListener {
public:
    virtual ~ImagingListener() = default;
    // A few times a second, at each phase's start, and once at the end.
    virtual void Progress(const ImagingProgress& progress) = 0;
    // Asked before every read: true stops the imaging. The map is saved
    // first, so that running it again goes on from there.
    virtual bool Cancelled() { return false; }
};

enum class ImagingOutcome {
    Complete,         // every sector of the source is in the image
    BadSectorsRemain, // done; the bad sectors (in the map as '-') are zeros in the image
    Cancelled,        // stopped by the listener; the map tells what is left
    CannotOpenSource, // the source cannot be opened or measured, or stopped answering (a card pulled out)
    BadMap,           // the existing map cannot be read, or is not of a source this size
    Refused,          // the image or the map would be written over or onto the evidence, or onto each other
    ImageExists,      // the image exists with no map to go on from, and may not be replaced
    WriteFailed,      // the image or the map cannot be written
};

struct ImagingOptions {
    std::string image; // the raw image written
    std::string map;   // its map: read back when it exists, to go on from it
    // Whether an existing image may be started afresh when there is no map
    // (its content is lost). With a map it is always gone on with.
    Replace replace = Replace::Never;
    std::uint64_t blockBytes = std::uint64_t{1} << 20; // a read of the copying phase; a multiple of the sector
    double mapSaveSeconds = 5;                         // how often the map is saved while imaging
    double progressSeconds = 0.25;                     // how often the listener hears of progress
    // Heading comments for the map (without their '#'), e.g. the command line.
    std::vector<std::string> heading;
};

struct ImagingResult {
    ImagingOutcome outcome = ImagingOutcome::Complete;
    std::string error;         // why, for the failures: "/x/card.img: No space left on device"
    bool resumed = false;      // an existing map was gone on with
    unsigned sectorSize = 512; // the unit of the sector-by-sector reads
    ImagingProgress last;      // the counts at the end
};

// Opens `source` read-only as OpenImage does (a raw image, a block device,
// an E01, a split image), measures its size and logical sector size (512
// for images), and images it.
ImagingResult ImageSource(const std::string& source, const ImagingOptions& options, const SaveGuard& guard,
                          ImagingListener& listener);

// Images the first `size` bytes of an opened backing, reading sector by
// sector in `sectorSize` units (a power of two, 512 or more).
ImagingResult ImageBacking(Backing& source, std::uint64_t size, unsigned sectorSize, const ImagingOptions& options,
                           const SaveGuard& guard, ImagingListener& listener);

} // namespace kestrine
