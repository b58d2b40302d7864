#include "content/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace kestrine {

namespace {

// Compressed bytes read from the source at a time, and inflated bytes
// handed to the sink at a time: small enough to stay in the cache, and
// not cleared before use, since a PDF inflates thousands of small streams.
constexpr std::size_t kInChunk = 32 * 1024;
constexpr std::size_t kOutChunk = 64 * 1024;

class ZStream {
public:
    explicit ZStream(DeflateWrapping wrapping)
    {
        ok_ = inflateInit2(&stream_, wrapping == DeflateWrapping::Raw ? -MAX_WBITS : MAX_WBITS) == Z_OK;
    }
    ~ZStream()
    {
        if (ok_)
            inflateEnd(&stream_);
    }
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;
    bool Ok() const { return ok_; }
    z_stream& Get() { return stream_; }

private:
    z_stream stream_{};
    bool ok_ = false;
};

} // namespace

InflateResult InflateStretch(ContentSource& source, std::uint64_t offset, std::uint64_t length,
                             DeflateWrapping wrapping, const InflateSink& sink, const CheckBudget& budget)
{
    InflateResult result;
    const std::uint64_t size = source.Size();
    const std::uint64_t end = offset >= size ? offset : offset + std::min(length, size - offset);
    ZStream z(wrapping);
    if (!z.Ok()) {
        result.Result = InflateResult::Outcome::BadData;
        result.ErrorAt = offset;
        return result;
    }
    z_stream& stream = z.Get();
    const auto in = std::make_unique_for_overwrite<std::uint8_t[]>(kInChunk);
    const auto out = std::make_unique_for_overwrite<std::uint8_t[]>(kOutChunk);
    std::uint64_t next = offset; // the source offset of the next byte to read
    for (;;) {
        if (budget.Expired()) {
            result.Result = InflateResult::Outcome::OutOfTime;
            break;
        }
        if (stream.avail_in == 0) {
            if (next >= end) {
                result.Result = InflateResult::Outcome::CutShort;
                break;
            }
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kInChunk, end - next));
            const std::size_t got = source.Read(next, std::span<std::uint8_t>(in.get(), want));
            if (got == 0) {
                result.Result = InflateResult::Outcome::CutShort;
                break;
            }
            next += got;
            stream.next_in = in.get();
            stream.avail_in = static_cast<uInt>(got);
        }
        stream.next_out = out.get();
        stream.avail_out = static_cast<uInt>(kOutChunk);
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = kOutChunk - stream.avail_out;
        if (produced != 0 && !sink(std::span<const std::uint8_t>(out.get(), produced))) {
            result.Result = InflateResult::Outcome::SinkStopped;
            break;
        }
        if (status == Z_STREAM_END) {
            result.Result = InflateResult::Outcome::Ended;
            break;
        }
        if (status == Z_BUF_ERROR && stream.avail_in != 0) {
            // No progress with input and room for output: cannot happen
            // with a sound zlib, but never loop on it.
            result.Result = InflateResult::Outcome::BadData;
            result.ErrorAt = next - stream.avail_in;
            break;
        }
        if (status == Z_DATA_ERROR && stream.msg != nullptr && std::string_view(stream.msg) == "incorrect data check") {
            result.Result = InflateResult::Outcome::BadCheck;
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            result.Result = InflateResult::Outcome::BadData;
            result.ErrorAt = next - stream.avail_in;
            break;
        }
    }
    result.ConsumedIn = stream.total_in;
    result.ProducedOut = stream.total_out;
    return result;
}

} // namespace kestrine
