// Inflating a stretch of a ContentSource with zlib, without holding it
// whole: ZIP members (raw deflate) and PDF streams (zlib-wrapped) are read
// and inflated a piece at a time, and what comes out goes to a sink.
#pragma once

#include "content/ContentSource.h"

#include <cstdint>
#include <functional>
#include <span>

namespace kestrine {

enum class DeflateWrapping {
    Raw,  // bare deflate data, as in a ZIP member
    Zlib, // a zlib header and Adler-32 trailer, as in a PDF /FlateDecode stream
};

struct InflateResult {
    enum class Outcome {
        Ended,       // the deflate stream ended inside the stretch
        BadData,     // zlib refused the data; ErrorAt says about where
        BadCheck,    // the data inflated to its end but its Adler-32 is wrong: the damage is anywhere
        CutShort,    // the stretch ended before the deflate stream did
        SinkStopped, // the sink asked to stop
        OutOfTime,   // the budget ran out
    };
    Outcome Result = Outcome::CutShort;
    std::uint64_t ConsumedIn = 0; // compressed bytes taken from the stretch
    std::uint64_t ProducedOut = 0;
    // BadData: the source offset zlib had read up to when it refused the
    // data. The damage lies at or before it.
    std::uint64_t ErrorAt = 0;
};

// The sink gets each piece of inflated data; returning false stops.
using InflateSink = std::function<bool(std::span<const std::uint8_t>)>;

// Inflates source bytes [offset, offset + length), clipped to the source's
// size.
InflateResult InflateStretch(ContentSource& source, std::uint64_t offset, std::uint64_t length,
                             DeflateWrapping wrapping, const InflateSink& sink, const CheckBudget& budget);

} // namespace kestrine
