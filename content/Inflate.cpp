#include "content/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace kestrine {

namespace {

// Compressed bytes read from the source at a time, and inflated bytes
// handed to the sink at a time.
constexpr std::size_t kInChunk = 64 * 1024;
constexpr std::size_t kOutChunk = 256 * 1024;

class ZStream {
public:
    explicit ZStream(DeflateWrapping wrapping)
    {
        m_ok = inflateInit2(&m_stream, wrapping == DeflateWrapping::Raw ? -MAX_WBITS : MAX_WBITS) == Z_OK;
    }
    ~ZStream()
    {
        if (m_ok)
            inflateEnd(&m_stream);
    }
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;
    bool Ok() const { return m_ok; }
    z_stream& Get() { return m_stream; }

private:
    z_stream m_stream{};
    bool m_ok = false;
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
    std::vector<std::uint8_t> in(kInChunk);
    std::vector<std::uint8_t> out(kOutChunk);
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
            const std::size_t got = source.Read(next, std::span<std::uint8_t>(in.data(), want));
            if (got == 0) {
                result.Result = InflateResult::Outcome::CutShort;
                break;
            }
            next += got;
            stream.next_in = in.data();
            stream.avail_in = static_cast<uInt>(got);
        }
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = out.size() - stream.avail_out;
        if (produced != 0 && !sink(std::span<const std::uint8_t>(out.data(), produced))) {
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
