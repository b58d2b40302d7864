// A PNG's image data read as a stream. The data of every IDAT chunk,
// joined, is one zlib stream of filtered rows, each row beginning with a
// filter type of 0 to 4. Bytes of another file in that stream break it
// within a few hundred bytes: the inflater meets a code that cannot be, or
// a row begins with a filter type above 4. The chunk's CRC says only, at
// its end, that something in it is wrong; the stream says where.
//
// The fragment search uses both sides of this: where in a large chunk the
// file's own bytes end, and, for many next fragments tried after the same
// first bytes, which of them go on as the stream did, reading only until
// each one breaks instead of the whole chunk.
#pragma once

#include "content/ContentSource.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kestrine {

class PngDataProbe {
public:
    PngDataProbe();
    ~PngDataProbe();
    PngDataProbe(PngDataProbe&&) noexcept;
    PngDataProbe& operator=(PngDataProbe&&) noexcept;

    // Inflates the image data of `source` from its first IDAT chunk on,
    // through the data of the IDAT chunk that begins at `chunkStart`, as far
    // as the file offset `upTo` (the chunk's data end, when `upTo` lies past
    // it). The chunks before `chunkStart` are taken as sound (they passed
    // their CRCs). False when the file is not walked that far as a PNG, the
    // chunk at `chunkStart` is no IDAT, `upTo` lies before its data, or the
    // stream breaks first (BrokeAt then says where).
    bool Prepare(ContentSource& source, std::uint64_t chunkStart, std::uint64_t upTo);

    // The file offset where the stream broke during Prepare: within the
    // 64-byte piece whose bytes the inflater or a row's filter type refused,
    // so the bytes before that piece were the stream's as far as it can
    // tell. None when it did not break.
    std::optional<std::uint64_t> BrokeAt() const { return brokeAt_; }

    // Whether the bytes of `source` from the prepared offset to the chunk's
    // data end go on with the stream as prepared without breaking. Reads
    // only those bytes (fewer when it breaks), adds their number to
    // `bytesRead`, and leaves this probe as prepared. False on a probe not
    // prepared.
    bool Continues(ContentSource& source, std::uint64_t& bytesRead) const;

    // The file offset Prepare stopped at, and the end of the chunk's data.
    std::uint64_t PreparedTo() const { return preparedTo_; }
    std::uint64_t DataEnd() const { return dataEnd_; }

private:
    struct Stream; // the inflater's state and where the rows stand
    std::unique_ptr<Stream> stream_;
    std::optional<std::uint64_t> brokeAt_;
    std::uint64_t preparedTo_ = 0;
    std::uint64_t dataEnd_ = 0;
};

} // namespace kestrine
