// The PNG check over real files made by ImageMagick, damaged the ways a
// wrong cluster damages them, and over crafted chunk chains.
#include "content/CheckContent.h"
#include "content/Checks.h"
#include "tests/content/ContentFiles.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace kestrine::test {
namespace {

// Checks PNG files that are whole, overwritten, cut or lengthened, and chunk chains built by hand
// with Chunk and Png. Check hands the bytes to CheckContent, which has to recognise the format,
// while the crafted chains go straight to CheckPng so that the bytes read can be counted too. The
// last test takes the resume point from a failed verdict and compares CheckPngFrom at that point
// with a check from the start. The tests share one picture, made on first use, and alter only
// copies of it.
const Bytes& Picture()
{
    static const Bytes bytes = MakeImage({"-seed", "3", "-size", "320x240", "plasma:fractal", "-depth", "8"}, "p.png");
    return bytes;
}

Verdict Check(const Bytes& bytes)
{
    StrictSource source(bytes);
    return CheckContent(source);
}

TEST(PngCheck, RealFilesOfEveryColourTypeAreVerified)
{
    const std::vector<std::vector<std::string>> kinds{
        {"-size", "200x100", "gradient:red-blue"},                            // RGB
        {"-size", "200x100", "plasma:", "-colorspace", "Gray"},               // grey
        {"-size", "200x100", "plasma:", "-colors", "16", "-type", "Palette"}, // a palette
        {"-size", "200x100", "plasma:", "-alpha", "set", "-depth", "16"},     // RGBA, 16 bits
        {"-size", "200x100", "plasma:", "-interlace", "PNG"},                 // Adam7
        {"-size", "1x1", "xc:white"},                                         // the smallest
    };
    // The failure message reads kind[2], so an entry needs at least three options.
    for (const auto& kind : kinds) {
        const Bytes bytes = MakeImage(kind, "x.png");
        EXPECT_EQ(VerdictText(Check(bytes)), "verified (PNG)") << kind[2] << " " << kind.back();
    }
    EXPECT_EQ(VerdictText(Check(Picture())), "verified (PNG)");
}

TEST(PngCheck, AWrongStretchIsFoundInTheChunkThatHoldsIt)
{
    const Bytes& png = Picture();
    // With this size the offsets below fall well inside the image data. The last stretch ends 5000
    // - 4096 = 904 bytes before the end, clear of the 12-byte IEND chunk.
    ASSERT_GT(png.size(), 100'000u);
    const Bytes other = MakeImage({"-seed", "5", "-size", "320x240", "plasma:fractal", "-quality", "80"}, "o.jpg");
    for (const std::size_t at : {png.size() / 3, png.size() / 2, png.size() - 5000}) {
        const Verdict verdict = Check(ReplaceStretch(png, at, 4096, other));
        ASSERT_EQ(verdict.Kind, VerdictKind::Damaged) << at;
        // The start of the chunk that holds the first wrong byte: IDAT
        // chunks hold at most some tens of KiB.
        EXPECT_LE(verdict.DamagedAt, at);
        EXPECT_GT(verdict.DamagedAt + 65536, at);
        EXPECT_EQ(verdict.Reason, "bad CRC in chunk IDAT");
    }
}

TEST(PngCheck, AFileCutShortOrLengthenedIsDamaged)
{
    const Bytes& png = Picture();
    // The cuts lose the last CRC byte of IEND, the whole IEND chunk (4 length, 4 type, 4 CRC),
    // half the file, and all but the signature and part of IHDR, which ends at byte 33.
    for (const std::size_t cut : {png.size() - 1, png.size() - 12, png.size() / 2, std::size_t{20}}) {
        const Bytes bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(cut));
        const Verdict verdict = Check(bytes);
        ASSERT_EQ(verdict.Kind, VerdictKind::Damaged) << cut;
        // Equality is allowed because a file cut exactly between two chunks is damaged at its own
        // end.
        EXPECT_LE(verdict.DamagedAt, cut);
        EXPECT_GT(verdict.DamagedAt + 65536, cut);
    }
    // A cluster's worth after IEND, zeros or not, is not this file's.
    for (const std::uint8_t fill : {0x00, 0x5A}) {
        Bytes longer = png;
        longer.resize(png.size() + 4096, fill);
        EXPECT_EQ(VerdictText(Check(longer)),
                  "damaged at byte " + std::to_string(png.size()) + " (PNG: data after IEND)");
    }
}

// A chunk with its CRC, as a writer makes it.
Bytes Chunk(const std::string& type, const Bytes& data, std::uint32_t length)
{
    // The length is a parameter of its own, so a case can claim a size that the data does not
    // have.
    Bytes chunk;
    const auto bigEndian = [&](std::uint32_t value) {
        for (const int shift : {24, 16, 8, 0})
            chunk.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    bigEndian(length);
    // The string is built from iterators, so zero bytes in the data are kept and don't end it.
    for (const char c : type + std::string(data.begin(), data.end()))
        chunk.push_back(static_cast<std::uint8_t>(c));
    // A PNG chunk's CRC covers type and data but not the length, hence the four bytes skipped. A
    // chunk with a false length still carries the right CRC for its real bytes.
    bigEndian(static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))));
    return chunk;
}
Bytes Chunk(const std::string& type, const Bytes& data = {})
{
    return Chunk(type, data, static_cast<std::uint32_t>(data.size()));
}

Bytes Png(std::initializer_list<Bytes> chunks)
{
    // The signature takes 8 bytes and an IHDR chunk 4 + 4 + 13 + 4 = 25, so in the chains below
    // the second chunk starts at 33. After an IDAT with 4 data bytes, which takes 16, the third
    // starts at 49.
    Bytes bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& chunk : chunks)
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return bytes;
}

TEST(PngCheck, CraftedChainsEndAtTheirFirstBadChunkWithoutReadingPastTheEnd)
{
    // 65535 x 65535 pixels, 8-bit RGB.
    const Bytes hugeHeader = Chunk("IHDR", {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 8, 2, 0, 0, 0});
    const Bytes end = Chunk("IEND");
    Bytes badCrc = end;
    // One flipped bit in the last CRC byte leaves length and type intact, so the CRC is the only
    // thing wrong.
    badCrc.back() ^= 1;
    struct Case {
        const char* what;
        Bytes bytes;
        std::string verdict;
    };
    // The lengths are chosen for the arithmetic. With 0xFFFFFFF0, adding offset 8 and the 12 bytes
    // around the data would wrap to 4 in 32 bits and seem to fit, and 0x80000000 is negative as a
    // signed 32-bit number.
    const Case cases[] = {
        {"the signature alone", Png({}), "damaged at byte 8 (PNG: the file ends before IEND)"},
        {"a length past the end", Png({Chunk("IHDR", Bytes(13), 0xFFFFFFF0)}),
         "damaged at byte 8 (PNG: chunk IHDR runs past the end of the file)"},
        {"a length over 2^31", Png({hugeHeader, Chunk("IDAT", {}, 0x80000000), end}),
         "damaged at byte 33 (PNG: chunk IDAT runs past the end of the file)"},
        {"no IHDR first", Png({Chunk("IDAT", Bytes(13)), end}), "damaged at byte 8 (PNG: the first chunk is not IHDR)"},
        {"a type that is not letters", Png({hugeHeader, Chunk("ID\x01T", Bytes(4)), end}),
         "damaged at byte 33 (PNG: not a chunk header)"},
        {"a bad CRC in IEND", Png({hugeHeader, Chunk("IDAT", Bytes(4)), badCrc}),
         "damaged at byte 49 (PNG: bad CRC in chunk IEND)"},
        {"IEND with data", Png({hugeHeader, Chunk("IEND", {1})}), "damaged at byte 33 (PNG: IEND holds data)"},
        {"a chain cut inside a CRC",
         [&] {
             // The chain is 33 + 12 = 45 bytes long and loses one, so IEND has its length and type
             // but only three CRC bytes.
             Bytes b = Png({hugeHeader, end});
             b.pop_back();
             return b;
         }(),
         "damaged at byte 33 (PNG: chunk IEND runs past the end of the file)"},
        // Nothing here decodes pixels: huge dimensions over sound chunks pass.
        {"huge dimensions", Png({hugeHeader, Chunk("IDAT", Bytes(4)), end}), "verified (PNG)"},
    };
    for (const Case& c : cases) {
        StrictSource source(c.bytes);
        EXPECT_EQ(VerdictText(CheckPng(source, {})), c.verdict) << c.what;
        EXPECT_LE(source.BytesRead(), c.bytes.size()) << c.what;
    }
}

// The fragment search checks many candidates that share a file's first
// bytes; a PNG's may start at the chunk whose CRC failed.
TEST(PngCheck, ACheckResumedWhereTheCrcFailedGivesTheWholeChecksVerdict)
{
    const Bytes& png = Picture();
    const Bytes other = MakeImage({"-seed", "5", "-size", "320x240", "plasma:fractal", "-quality", "80"}, "o.jpg");
    // The failed check supplies the resume point: the start of the IDAT chunk whose CRC no longer
    // matches.
    const Verdict failed = Check(ReplaceStretch(png, png.size() / 2, 4096, other));
    const std::optional<std::uint64_t> resume = PngResumePoint(failed);
    ASSERT_TRUE(resume);
    EXPECT_EQ(*resume, failed.DamagedAt);

    // Each shares the failed file's bytes up to the resume point.
    const Bytes cut(png.begin(), png.end() - 1000);
    Bytes longer = png;
    longer.resize(png.size() + 512, 0);
    // In turn: the sound picture, the same damage again, damage further on, a missing end and
    // extra bytes. The resumed check never sees what lies before the resume point, so it can only
    // agree if those bytes are the same.
    for (const Bytes& bytes : {png, ReplaceStretch(png, png.size() / 2, 4096, other),
                               ReplaceStretch(png, png.size() - 5000, 1000, other), cut, longer}) {
        StrictSource source(bytes);
        // The texts include the damage offset, so a resumed check must count from the start of the
        // file, not from where it began.
        EXPECT_EQ(VerdictText(CheckPngFrom(source, {}, *resume)), VerdictText(Check(bytes)));
        // The bound leaves out everything before the resume point, so a resumed check that read
        // the file from the start would exceed it.
        EXPECT_LE(source.BytesRead(), bytes.size() - *resume);
    }

    // Nothing to resume from but a CRC that failed after IHDR.
    const Bytes header = Chunk("IHDR", Bytes(13));
    Bytes badHeader = header;
    badHeader.back() ^= 1;
    longer = Png({header, Chunk("IEND")});
    longer.push_back(0);
    // None of these qualifies: a sound file, a CRC that fails in IHDR itself, a chain with correct
    // CRCs and one byte too many, and a JPEG.
    for (const Bytes& bytes : {png, Png({badHeader, Chunk("IEND")}), longer, other}) {
        EXPECT_FALSE(PngResumePoint(Check(bytes))) << VerdictText(Check(bytes));
    }
}

} // namespace
} // namespace kestrine::test
