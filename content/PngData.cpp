#include "content/PngData.h"

#include "content/SourceReader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string>

namespace kestrine {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The input fed to the inflater at a time: a break is told to within this.
constexpr std::size_t kPiece = 64;

// The samples per pixel of a colour type; 0 for one PNG does not have.
unsigned samplesPerPixel(std::uint8_t colourType)
{
    switch (colourType) {
    case 0: return 1; // grey
    case 2: return 3; // RGB
    case 3: return 1; // palette index
    case 4: return 2; // grey and alpha
    case 6: return 4; // RGBA
    default: return 0;
    }
}

std::uint32_t be32(const std::uint8_t* at)
{
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

} // namespace

struct PngDataProbe::Stream {
    z_stream z{};
    bool open = false;
    // A row's bytes, its filter type included; 0 when rows are not told
    // apart (an interlaced image's passes have rows of several lengths).
    std::uint64_t rowBytes = 0;
    // The image data's bytes when inflated; past them no row begins.
    std::uint64_t imageBytes = 0;
    std::uint64_t produced = 0;
    // The zlib stream ended: what follows is no one's to judge.
    bool ended = false;

    Stream() = default;
    ~Stream()
    {
        if (open)
            inflateEnd(&z);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool Open()
    {
        open = inflateInit(&z) == Z_OK;
        return open;
    }

    bool CopyOf(Stream& other)
    {
        open = inflateCopy(&z, &other.z) == Z_OK;
        rowBytes = other.rowBytes;
        imageBytes = other.imageBytes;
        produced = other.produced;
        ended = other.ended;
        return open;
    }

    // Feeds `in` to the inflater; false when the stream breaks in it.
    bool Feed(std::span<const std::uint8_t> in)
    {
        if (ended || in.empty())
            return true;
        z.next_in = const_cast<Bytef*>(in.data()); // zlib's API is not const; it only reads
        z.avail_in = static_cast<uInt>(in.size());
        std::array<std::uint8_t, 4096> out{};
        while (z.avail_in > 0 && !ended) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const uInt before = z.avail_in;
            const int status = inflate(&z, Z_NO_FLUSH);
            const std::size_t got = out.size() - z.avail_out;
            if (!rowsBegin(out.data(), got))
                return false;
            if (status == Z_STREAM_END)
                ended = true;
            else if (status != Z_OK && status != Z_BUF_ERROR)
                return false; // a code that cannot be, a dictionary asked for, no memory
            else if (got == 0 && z.avail_in == before)
                return false; // no progress with input and room: nothing more will come
        }
        return true;
    }

private:
    // Whether every row that begins in these inflated bytes begins with a
    // filter type of 0 to 4.
    bool rowsBegin(const std::uint8_t* bytes, std::size_t count)
    {
        const std::uint64_t from = produced;
        produced += count;
        if (rowBytes == 0)
            return true;
        // The first row start at or after `from`.
        std::uint64_t row = (from + rowBytes - 1) / rowBytes * rowBytes;
        for (; row < produced && row < imageBytes; row += rowBytes)
            if (bytes[row - from] > 4)
                return false;
        return true;
    }
};

PngDataProbe::PngDataProbe() = default;
PngDataProbe::~PngDataProbe() = default;
PngDataProbe::PngDataProbe(PngDataProbe&&) noexcept = default;
PngDataProbe& PngDataProbe::operator=(PngDataProbe&&) noexcept = default;

bool PngDataProbe::Prepare(ContentSource& source, std::uint64_t chunkStart, std::uint64_t upTo)
{
    stream_ = std::make_unique<Stream>();
    brokeAt_.reset();
    preparedTo_ = dataEnd_ = 0;
    SourceReader reader(source);
    std::array<std::uint8_t, 8> signature{};
    if (!reader.Take(signature) || signature != kSignature)
        return false;
    bool header = false;
    while (reader.Offset() <= chunkStart) {
        const std::uint64_t start = reader.Offset();
        std::uint32_t length = 0;
        std::array<std::uint8_t, 4> type{};
        if (!reader.Be32(length) || !reader.Take(type))
            return false;
        const std::string name(type.begin(), type.end());
        const std::uint64_t dataStart = reader.Offset();
        const std::uint64_t dataEnd = dataStart + length;
        if (name == "IHDR" && !header) {
            std::array<std::uint8_t, 13> fields{};
            if (length != fields.size() || !reader.Take(fields) || !stream_->Open())
                return false;
            header = true;
            const std::uint64_t width = be32(&fields[0]);
            const std::uint64_t height = be32(&fields[4]);
            const std::uint64_t bitsPerPixel = std::uint64_t{samplesPerPixel(fields[9])} * fields[8];
            const bool interlaced = fields[12] != 0;
            const std::uint64_t rowBytes = (width * bitsPerPixel + 7) / 8 + 1;
            if (!interlaced && bitsPerPixel != 0 && width != 0 &&
                height <= std::numeric_limits<std::uint64_t>::max() / rowBytes) {
                stream_->rowBytes = rowBytes;
                stream_->imageBytes = height * rowBytes;
            }
        } else if (name == "IDAT" && header) {
            const bool last = start == chunkStart;
            if (last && upTo < dataStart)
                return false;
            const std::uint64_t stop = last ? std::min(upTo, dataEnd) : dataEnd;
            while (reader.Offset() < stop) {
                const std::uint64_t at = reader.Offset();
                const std::span<const std::uint8_t> piece =
                    reader.TakeUpTo(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, stop - at)));
                if (piece.empty())
                    return false;
                if (!stream_->Feed(piece)) {
                    brokeAt_ = at;
                    return false;
                }
            }
            if (last) {
                preparedTo_ = stop;
                dataEnd_ = dataEnd;
                return true;
            }
        } else if (start == chunkStart || name == "IEND" || !reader.Skip(length)) {
            return false;
        }
        if (!reader.Skip(4)) // the CRC
            return false;
    }
    return false; // `chunkStart` is not where a chunk begins
}

bool PngDataProbe::Continues(ContentSource& source, std::uint64_t& bytesRead) const
{
    if (!stream_ || !stream_->open || dataEnd_ == 0)
        return false;
    Stream copy;
    if (!copy.CopyOf(*stream_))
        return false;
    std::array<std::uint8_t, kPiece> piece{};
    for (std::uint64_t at = preparedTo_; at < dataEnd_;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, dataEnd_ - at));
        const std::size_t got = source.Read(at, std::span<std::uint8_t>(piece.data(), want));
        bytesRead += got;
        if (got < want || !copy.Feed(std::span<const std::uint8_t>(piece.data(), want)))
            return false;
        at += want;
    }
    return true;
}

} // namespace kestrine
