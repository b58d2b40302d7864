// An MP3 file (MPEG-1, -2 and -2.5 audio, layers I to III): an optional
// ID3v2 tag at the front, then audio frames one after another, each
// header's bitrate, sample rate and padding giving the frame's length and
// so where the next header must be, up to the end of the file or to an
// APE tag and a 128-byte ID3v1 tag there. The frames' audio is not
// decoded: a wrong stretch shows where it breaks the chain of headers.
#include "content/Checks.h"
#include "content/GaveUp.h"
#include "content/SourceReader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace kestrine {

namespace {

constexpr std::uint64_t kId3v2HeaderBytes = 10;
constexpr std::uint8_t kId3v2FooterFlag = 0x10;
constexpr std::uint64_t kId3v1Bytes = 128;
constexpr std::uint64_t kApeFooterBytes = 32;
constexpr std::uint32_t kApeHasHeader = 0x80000000;
constexpr std::size_t kFramesPerBudgetLook = 1024;
// Frame headers that must chain from the first byte before bytes without an
// ID3v2 tag are taken for MP3: 11 sync bits alone begin one random file in
// 2,048, three chained headers of one stream almost none.
constexpr unsigned kFramesToRecognise = 3;
// Zero bytes a writer may leave between the ID3v2 tag and the first frame.
constexpr std::uint64_t kMaxPadding = 64 * 1024;

// Bitrates in kbit/s by the header's 4-bit index (0: free format, 15: bad).
constexpr std::array<std::array<std::uint16_t, 16>, 5> kBitrates{{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}, // MPEG-1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},    // MPEG-1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},     // MPEG-1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},    // MPEG-2/2.5 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},         // MPEG-2/2.5 layers II, III
}};
// Sample rates in Hz by the 2-bit index (3 is reserved), for MPEG-1.
// MPEG-2 halves them and MPEG-2.5 quarters them.
constexpr std::array<std::uint32_t, 3> kSampleRates{44100, 48000, 32000};

struct FrameHeader {
    unsigned Version = 0;    // the header's two bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    unsigned Layer = 0;      // 1, 2 or 3
    unsigned RateIndex = 0;  // the sample rate's index
    std::uint32_t Bytes = 0; // the whole frame, header included
    bool FreeFormat = false;
};

// The four bytes of a frame header, big-endian: 11 sync bits, version (2),
// layer (2), no-CRC (1), bitrate (4), sample rate (2), padding (1),
// private (1), channel mode (2), mode extension (2), copyright (1),
// original (1), emphasis (2).
std::optional<FrameHeader> parseHeader(std::uint32_t h)
{
    if ((h >> 21) != 0x7FF)
        return std::nullopt;
    FrameHeader f;
    f.Version = (h >> 19) & 3;
    const unsigned layerBits = (h >> 17) & 3;
    const unsigned bitrateIndex = (h >> 12) & 15;
    f.RateIndex = (h >> 10) & 3;
    const unsigned padding = (h >> 9) & 1;
    const unsigned emphasis = h & 3;
    if (f.Version == 1 || layerBits == 0 || bitrateIndex == 15 || f.RateIndex == 3 || emphasis == 2)
        return std::nullopt;
    f.Layer = 4 - layerBits;
    const bool mpeg1 = f.Version == 3;
    if (bitrateIndex == 0) {
        f.FreeFormat = true;
        return f;
    }
    const std::size_t table = mpeg1 ? f.Layer - 1 : (f.Layer == 1 ? 3 : 4);
    const std::uint32_t bitrate = kBitrates[table][bitrateIndex] * 1000u;
    const std::uint32_t rate = kSampleRates[f.RateIndex] >> (mpeg1 ? 0 : (f.Version == 2 ? 1 : 2));
    if (f.Layer == 1)
        f.Bytes = (12 * bitrate / rate + padding) * 4;
    else if (f.Layer == 3 && !mpeg1)
        f.Bytes = 72 * bitrate / rate + padding; // 576 samples a frame
    else
        f.Bytes = 144 * bitrate / rate + padding; // 1152 samples a frame
    return f;
}

bool matches(SourceReader& reader, std::uint64_t at, std::string_view text)
{
    std::array<std::uint8_t, 8> bytes{};
    if (text.size() > bytes.size() || !reader.Seek(at) || !reader.Take(std::span(bytes.data(), text.size())))
        return false;
    return std::equal(text.begin(), text.end(), bytes.begin(),
                      [](char t, std::uint8_t b) { return static_cast<std::uint8_t>(t) == b; });
}

// What stands at `at` in a run of frames that must end by `end`.
enum class FrameAt {
    Frame,      // a frame of `frameBytes`, ending by `end`
    HeaderCut,  // `end` comes inside the four header bytes
    NoHeader,   // no header, or one of another stream than `first`'s
    FreeFormat, // a header whose bitrate is free, so its length is unknown
    PastTheEnd, // a frame that runs past `end`
};

// Reads the frame header at `at`. A stream keeps its version, layer and
// sample rate throughout: the first frame read sets `first`, and every
// later one must agree with it.
FrameAt readFrame(SourceReader& reader, std::uint64_t at, std::uint64_t end, std::optional<FrameHeader>& first,
                  std::uint32_t& frameBytes)
{
    std::uint32_t word = 0;
    reader.Seek(at);
    if (end - at < 4 || !reader.Be32(word))
        return FrameAt::HeaderCut;
    const std::optional<FrameHeader> frame = parseHeader(word);
    if (!frame || (first && (frame->Version != first->Version || frame->Layer != first->Layer ||
                             frame->RateIndex != first->RateIndex)))
        return FrameAt::NoHeader;
    if (frame->FreeFormat)
        return FrameAt::FreeFormat;
    if (frame->Bytes > end - at)
        return FrameAt::PastTheEnd;
    if (!first)
        first = frame;
    frameBytes = frame->Bytes;
    return FrameAt::Frame;
}

} // namespace

bool BeginsAsMp3(ContentSource& source)
{
    SourceReader reader(source);
    const std::uint64_t size = reader.Size();
    if (matches(reader, 0, "ID3"))
        return true;
    std::uint64_t at = 0;
    std::optional<FrameHeader> first;
    for (unsigned frames = 0; frames < kFramesToRecognise; ++frames) {
        // A file of fewer frames that ends right after the last one.
        if (frames > 0 && at == size)
            return true;
        std::uint32_t frameBytes = 0;
        switch (readFrame(reader, at, size, first, frameBytes)) {
        case FrameAt::Frame: at += frameBytes; break;
        // A free-format frame does not say its length, so nothing chains;
        // the check then calls the file unchecked, which costs nothing.
        case FrameAt::FreeFormat: return true;
        case FrameAt::HeaderCut:
        case FrameAt::NoHeader:
        case FrameAt::PastTheEnd: return false;
        }
    }
    return true;
}

Verdict CheckMp3(ContentSource& source, const CheckBudget& budget)
{
    const auto started = std::chrono::steady_clock::now();
    SourceReader reader(source);
    const std::uint64_t size = reader.Size();

    // ID3v2 tags: "ID3", version (2), flags (1), and the size of what
    // follows the header as four 7-bit bytes (a "syncsafe" integer).
    std::uint64_t at = 0;
    while (matches(reader, at, "ID3")) {
        std::array<std::uint8_t, 7> rest{};
        if (!reader.Take(rest))
            return DamagedAt("MP3", at, "an ID3v2 tag runs past the end");
        std::uint64_t tagBytes = 0;
        for (std::size_t i = 3; i < 7; ++i) {
            if (rest[i] >= 0x80)
                return DamagedAt("MP3", at, "an ID3v2 tag's size is not syncsafe");
            tagBytes = (tagBytes << 7) | rest[i];
        }
        tagBytes += kId3v2HeaderBytes + ((rest[2] & kId3v2FooterFlag) != 0 ? kId3v2HeaderBytes : 0);
        if (tagBytes > size - at)
            return DamagedAt("MP3", at, "an ID3v2 tag runs past the end");
        at += tagBytes;
    }
    reader.Seek(at);
    const std::uint64_t tagsEnd = at;
    for (std::uint8_t c = 0; at - tagsEnd < kMaxPadding && reader.Get(c) && c == 0;)
        ++at;

    // Where the frames must end: before an ID3v1 tag ("TAG" and 125 bytes)
    // and an APE tag ("APETAGEX" footer; its size counts the items and the
    // footer, and a header of the footer's length may lead them).
    std::uint64_t audioEnd = size;
    if (size >= at + kId3v1Bytes && matches(reader, size - kId3v1Bytes, "TAG"))
        audioEnd -= kId3v1Bytes;
    if (audioEnd >= at + kApeFooterBytes && matches(reader, audioEnd - kApeFooterBytes, "APETAGEX")) {
        std::uint32_t version = 0, tagBytes = 0, items = 0, flags = 0;
        reader.Le32(version);
        reader.Le32(tagBytes);
        reader.Le32(items);
        reader.Le32(flags);
        const std::uint64_t whole = std::uint64_t{tagBytes} + ((flags & kApeHasHeader) != 0 ? kApeFooterBytes : 0);
        if (tagBytes < kApeFooterBytes || whole > audioEnd - at)
            return DamagedAt("MP3", audioEnd - kApeFooterBytes, "an APE tag larger than the file");
        audioEnd -= whole;
    }

    std::optional<FrameHeader> first;
    for (std::size_t frames = 0; at < audioEnd; ++frames) {
        if (frames % kFramesPerBudgetLook == 0 && budget.Expired())
            return GaveUp("MP3", started);
        std::uint32_t frameBytes = 0;
        switch (readFrame(reader, at, audioEnd, first, frameBytes)) {
        case FrameAt::Frame: at += frameBytes; break;
        case FrameAt::HeaderCut: return DamagedAt("MP3", at, "the file ends inside a frame header");
        case FrameAt::NoHeader: return DamagedAt("MP3", at, "no frame header where one must begin");
        case FrameAt::FreeFormat: return Unchecked("MP3", "free-format bitrate");
        case FrameAt::PastTheEnd: return DamagedAt("MP3", at, "a frame runs past the end");
        }
    }
    if (!first)
        return DamagedAt("MP3", at, "no audio frame");
    return Verified("MP3");
}

} // namespace kestrine
