// A GIF is a header, a logical screen descriptor with an optional global
// colour table, then blocks: extensions (0x21, a label, then a chain of
// sub-blocks each led by its length and ended by a zero length) and images
// (0x2C, a descriptor, an optional local colour table, the LZW minimum code
// size and the LZW codes in a chain of sub-blocks), up to the trailer 0x3B.
//
// Each image's codes are decoded (without keeping pixels): every code must
// be one the decoder's table holds, the codes must yield exactly the
// image's width times height pixels and end with the end code, and nothing
// may follow that code in its chain. Garbage in a chain shows as a code
// out of the table, a pixel count that runs over, or a block that is none
// of the three.
//
// The trailer must end the file: the size is the directory entry's, and
// bytes after the trailer came from clusters that were not this file's.
#include "content/Checks.h"
#include "content/GaveUp.h"
#include "content/SourceReader.h"

#include <array>
#include <optional>
#include <string>

namespace kestrine {

namespace {

// An image's LZW code stream, fed a byte at a time; tells whether the codes
// so far are sound, and whether the end code has come.
class LzwCounter {
public:
    LzwCounter(int minimumCodeSize, std::uint64_t pixels)
        : clear_(1u << minimumCodeSize), minimumCodeSize_(minimumCodeSize), pixelsLeft_(pixels)
    {
        for (unsigned code = 0; code < clear_; ++code)
            length_[code] = 1;
        reset();
    }

    // False at the first unsound code in `byte`, with Problem() saying why.
    bool Feed(std::uint8_t byte)
    {
        if (ended_)
            return fail("data after the end code");
        bits_ |= static_cast<std::uint32_t>(byte) << bitCount_;
        bitCount_ += 8;
        while (!ended_ && bitCount_ >= codeSize_) {
            const unsigned code = bits_ & ((1u << codeSize_) - 1);
            bits_ >>= codeSize_;
            bitCount_ -= codeSize_;
            if (!take(code))
                return false;
        }
        return true;
    }

    bool Ended() const { return ended_; }
    std::uint64_t PixelsLeft() const { return pixelsLeft_; }
    const char* Problem() const { return problem_; }

private:
    static constexpr unsigned kNone = 0xFFFF;
    static constexpr unsigned kTableSize = 4096;

    void reset()
    {
        next_ = clear_ + 2;
        codeSize_ = minimumCodeSize_ + 1;
        previous_ = kNone;
    }

    bool fail(const char* problem)
    {
        problem_ = problem;
        return false;
    }

    bool take(unsigned code)
    {
        if (code == clear_) {
            reset();
            return true;
        }
        if (code == clear_ + 1) {
            ended_ = true;
            return true;
        }
        std::uint32_t length = 0;
        if (previous_ == kNone) {
            if (code > clear_)
                return fail("a code the table does not hold");
            length = 1;
        } else {
            if (code < next_)
                length = length_[code];
            else if (code == next_)
                length = length_[previous_] + 1;
            else
                return fail("a code the table does not hold");
            if (next_ < kTableSize) {
                length_[next_] = length_[previous_] + 1;
                ++next_;
                if (next_ == (1u << codeSize_) && codeSize_ < 12)
                    ++codeSize_;
            }
        }
        if (length > pixelsLeft_)
            return fail("more pixels than the image holds");
        pixelsLeft_ -= length;
        previous_ = code;
        return true;
    }

    // How many pixels each code of the table stands for.
    std::array<std::uint32_t, kTableSize> length_{};
    unsigned clear_;
    int minimumCodeSize_;
    unsigned next_ = 0;
    int codeSize_ = 0;
    unsigned previous_ = kNone;
    std::uint32_t bits_ = 0;
    int bitCount_ = 0;
    std::uint64_t pixelsLeft_;
    bool ended_ = false;
    const char* problem_ = "";
};

struct Damage {
    std::uint64_t at;
    std::string reason;
    bool outOfTime = false;
};

// Skips a chain of sub-blocks up to its zero length.
std::optional<Damage> SkipChain(SourceReader& reader)
{
    while (true) {
        const std::uint64_t at = reader.Offset();
        std::uint8_t length = 0;
        if (!reader.Get(length) || !reader.Skip(length))
            return Damage{at, "the file ends inside a block"};
        if (length == 0)
            return std::nullopt;
    }
}

// Reads a colour table of 2^(size+1) entries when `packed` announces one.
bool SkipColourTable(SourceReader& reader, std::uint8_t packed)
{
    return (packed & 0x80) == 0 || reader.Skip(3u << ((packed & 7) + 1));
}

std::optional<Damage> CheckImage(SourceReader& reader, const CheckBudget& budget)
{
    const std::uint64_t start = reader.Offset() - 1;
    std::uint16_t left = 0, top = 0, width = 0, height = 0;
    std::uint8_t packed = 0, minimumCodeSize = 0;
    if (!reader.Le16(left) || !reader.Le16(top) || !reader.Le16(width) || !reader.Le16(height) || !reader.Get(packed) ||
        !SkipColourTable(reader, packed))
        return Damage{start, "the file ends inside an image descriptor"};
    const std::uint64_t codesAt = reader.Offset();
    if (!reader.Get(minimumCodeSize))
        return Damage{codesAt, "the file ends before an image's data"};
    if (minimumCodeSize < 1 || minimumCodeSize > 8)
        return Damage{codesAt, "a bad LZW code size"};
    LzwCounter codes(minimumCodeSize, std::uint64_t{width} * height);
    while (true) {
        const std::uint64_t at = reader.Offset();
        std::uint8_t length = 0;
        if (!reader.Get(length))
            return Damage{at, "the file ends inside an image's data"};
        if (length == 0)
            break;
        if (budget.Expired())
            return Damage{at, {}, true};
        for (std::uint8_t i = 0; i < length; ++i) {
            std::uint8_t byte = 0;
            if (!reader.Get(byte))
                return Damage{reader.Offset(), "the file ends inside an image's data"};
            if (!codes.Feed(byte))
                return Damage{reader.Offset() - 1, codes.Problem()};
        }
    }
    // The end code may be missing when the pixels are all there.
    if (codes.PixelsLeft() != 0)
        return Damage{reader.Offset() - 1, "fewer pixels than the image holds"};
    return std::nullopt;
}

} // namespace

Verdict CheckGif(ContentSource& source, const CheckBudget& budget)
{
    const auto started = std::chrono::steady_clock::now();
    const std::string gif = "GIF";
    SourceReader reader(source);
    std::array<std::uint8_t, 6> header{};
    const std::array<std::uint8_t, 6> v87{'G', 'I', 'F', '8', '7', 'a'};
    const std::array<std::uint8_t, 6> v89{'G', 'I', 'F', '8', '9', 'a'};
    if (!reader.Take(header) || (header != v87 && header != v89))
        return DamagedAt(gif, 0, "no GIF header");
    std::uint16_t width = 0, height = 0;
    std::uint8_t packed = 0, background = 0, aspect = 0;
    if (!reader.Le16(width) || !reader.Le16(height) || !reader.Get(packed) || !reader.Get(background) ||
        !reader.Get(aspect) || !SkipColourTable(reader, packed))
        return DamagedAt(gif, 6, "the file ends inside the screen descriptor");

    while (true) {
        if (budget.Expired())
            return GaveUp(gif, started);
        const std::uint64_t at = reader.Offset();
        std::uint8_t introducer = 0;
        if (!reader.Get(introducer))
            return DamagedAt(gif, at, "the file ends before the trailer");
        std::optional<Damage> damage;
        if (introducer == 0x21) {
            std::uint8_t label = 0;
            damage = reader.Get(label) ? SkipChain(reader) : Damage{at, "the file ends inside an extension"};
        } else if (introducer == 0x2C) {
            damage = CheckImage(reader, budget);
        } else if (introducer == 0x3B) {
            if (!reader.AtEnd())
                return DataAfterEnd(gif, reader.Offset(), "data after the trailer");
            return Verified(gif);
        } else {
            return DamagedAt(gif, at, "not a block");
        }
        if (damage && damage->outOfTime)
            return GaveUp(gif, started);
        if (damage)
            return DamagedAt(gif, damage->at, damage->reason);
    }
}

} // namespace kestrine
