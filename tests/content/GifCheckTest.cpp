// The GIF check over real files made by ImageMagick (still, animated,
// interlaced, GIF87a), damaged the ways a wrong cluster damages them, and
// over crafted block chains.
#include "content/CheckContent.h"
#include "content/Checks.h"
#include "tests/content/ContentFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrine::test {
namespace {

const Bytes& Picture()
{
    // Made once and shared, since each call of MakeImage runs a program; the fixed seed keeps the
    // picture the same from run to run.
    static const Bytes bytes = MakeImage({"-seed", "3", "-size", "320x240", "plasma:fractal"}, "p.gif");
    return bytes;
}

Verdict Check(const Bytes& bytes)
{
    StrictSource source(bytes);
    return CheckContent(source);
}

TEST(GifCheck, RealFilesAreVerified)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> kinds{
        {{"-size", "100x80", "plasma:", "-colors", "4"}, "x.gif"},
        {{"-size", "100x80", "plasma:", "-interlace", "GIF"}, "x.gif"},
        {{"-size", "100x80", "plasma:"}, "GIF87:x.gif"},
        {{"-size", "100x80", "xc:none", "-fill", "red", "-draw", "circle 50,40 50,10"}, "x.gif"},
        {{"-delay", "10", "-size", "100x80", "plasma:", "plasma:red-blue", "gradient:", "-loop", "0"}, "x.gif"},
        {{"-size", "1x1", "xc:black"}, "x.gif"},
    };
    for (const auto& [arguments, output] : kinds)
        EXPECT_EQ(VerdictText(Check(MakeImage(arguments, output))), "verified (GIF)") << arguments.back();
    EXPECT_EQ(VerdictText(Check(Picture())), "verified (GIF)");
}

TEST(GifCheck, AWrongStretchIsFoundNearWhereItStarts)
{
    const Bytes& gif = Picture();
    // Keeps the three places apart and each stretch inside the file. At 40,001 bytes they would be
    // 13333, 20000 and 37001, and the last stretch would end at 39049.
    ASSERT_GT(gif.size(), 40'000u);
    const Bytes other = MakeImage({"-seed", "5", "-size", "320x240", "plasma:fractal"}, "o.gif");
    const Bytes noise = NoiseBytes(8192);
    for (const Bytes* stranger : {&other, &noise})
        for (const std::size_t at : {gif.size() / 3, gif.size() / 2, gif.size() - 3000}) {
            const Verdict verdict = Check(ReplaceStretch(gif, at, 2048, *stranger));
            ASSERT_EQ(verdict.Kind, VerdictKind::Damaged) << at;
            EXPECT_GE(verdict.DamagedAt, at) << verdict.Reason;
            // Wrong bytes can still form codes the table holds, so the decoder may go on for a
            // while; 4096 bytes past the stretch are allowed for that.
            EXPECT_LT(verdict.DamagedAt, at + 2048 + 4096) << verdict.Reason;
        }
}

TEST(GifCheck, AFileCutShortOrLengthenedIsDamaged)
{
    const Bytes& gif = Picture();
    // The cuts lose the trailer, then also the block terminator before it, then half the file.
    // Twelve bytes end inside the 13 that signature and screen descriptor take.
    for (const std::size_t cut : {gif.size() - 1, gif.size() - 2, gif.size() / 2, std::size_t{12}}) {
        const Verdict verdict = Check(Bytes(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(cut)));
        ASSERT_EQ(verdict.Kind, VerdictKind::Damaged) << cut;
        EXPECT_LE(verdict.DamagedAt, cut);
        // A sub-block takes at most 256 bytes with its length byte, so a report at the start of
        // the one that was cut still falls within 300 bytes of the cut.
        EXPECT_GT(verdict.DamagedAt + 300, cut) << verdict.Reason;
    }
    Bytes longer = gif;
    longer.resize(gif.size() + 4096, 0);
    EXPECT_EQ(VerdictText(Check(longer)),
              "damaged at byte " + std::to_string(gif.size()) + " (GIF: data after the trailer)");
}

// A GIF89a of a 4 x 2 screen with a global table of two colours, then
// `blocks`, as bytes.
Bytes Gif(std::initializer_list<Bytes> blocks)
{
    // The flag byte 0x80 announces a global table and its low bits, zero, give it two colours.
    // Signature 6, descriptor 7 and table 6 make 19 bytes, so the first block is at byte 19 in the
    // verdicts below.
    Bytes bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    for (const Bytes& block : blocks)
        bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
}

// An image of `width` x `height` at 0,0 whose codes are `data` (one
// sub-block), with LZW minimum code size 2: clear is 4, end is 5.
Bytes Image(std::uint16_t width, std::uint16_t height, const Bytes& data, std::uint8_t codeSize = 2)
{
    // As the first block, the descriptor takes bytes 19 to 28, the code size is at 29, the
    // sub-block length at 30 and the data from 31 on. The length is one byte, so data may hold at
    // most 255.
    Bytes bytes{0x2C,
                0,
                0,
                0,
                0,
                static_cast<std::uint8_t>(width),
                static_cast<std::uint8_t>(width >> 8),
                static_cast<std::uint8_t>(height),
                static_cast<std::uint8_t>(height >> 8),
                0,
                codeSize,
                static_cast<std::uint8_t>(data.size())};
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(0);
    return bytes;
}

TEST(GifCheck, CraftedChainsEndAtTheirFirstBadBlockWithoutReadingPastTheEnd)
{
    // Codes low bits first, 3 bits wide at first: clear (4); 0, one
    // pixel; 0, one pixel (the table gains 6 = "00"); 6, two pixels (gains
    // 7 = "00", and codes grow to 4 bits); 7, two pixels; end (5): six
    // pixels in all.
    const auto codes = [](std::initializer_list<std::pair<unsigned, int>> list) {
        Bytes bytes;
        std::uint32_t bits = 0;
        int count = 0;
        for (const auto& [code, size] : list) {
            // Fewer than 8 bits are left over from the code before, so a 3- or 4-bit code always
            // fits the 32-bit buffer.
            bits |= code << count;
            count += size;
            while (count >= 8) {
                bytes.push_back(static_cast<std::uint8_t>(bits));
                bits >>= 8;
                count -= 8;
            }
        }
        // The last byte is filled up with zero bits.
        if (count > 0)
            bytes.push_back(static_cast<std::uint8_t>(bits));
        return bytes;
    };
    // The codes take 3 + 3 + 3 + 3 + 4 + 4 = 20 bits, packed as 04 7C 05. In the file they are
    // bytes 31 to 33, the block terminator is 34 and the trailer 35.
    const Bytes six = codes({{4, 3}, {0, 3}, {0, 3}, {6, 3}, {7, 4}, {5, 4}});
    const Bytes trailer{0x3B};
    struct Case {
        const char* what;
        Bytes bytes;
        std::string verdict;
    };
    // The offsets follow from that layout. With five pixels, code 7 is one too many and lies in
    // byte 32. With seven, the shortage shows only at the terminator, byte 34. The code missing
    // from the table straddles bytes 31 and 32 and is reported where it ends. The sub-block of 200
    // is blamed at its length byte, 19 + 2 = 21. Flags 0x87 call for 256 colours, 768 bytes, where
    // three follow, and the report names the descriptor's start, byte 6.
    const Case cases[] = {
        {"sound: 6 pixels", Gif({Image(6, 1, six), trailer}), "verified (GIF)"},
        {"fewer pixels than 7", Gif({Image(7, 1, six), trailer}),
         "damaged at byte 34 (GIF: fewer pixels than the image holds)"},
        {"more pixels than 5", Gif({Image(5, 1, six), trailer}),
         "damaged at byte 32 (GIF: more pixels than the image holds)"},
        {"a code not in the table", Gif({Image(6, 1, codes({{4, 3}, {0, 3}, {7, 3}, {5, 3}})), trailer}),
         "damaged at byte 32 (GIF: a code the table does not hold)"},
        {"a code after the end code",
         Gif({Image(6, 1,
                    [&] {
                        Bytes b = six;
                        b.push_back(0);
                        return b;
                    }()),
              trailer}),
         "damaged at byte 34 (GIF: data after the end code)"},
        {"LZW code size 12", Gif({Image(6, 1, six, 12), trailer}), "damaged at byte 29 (GIF: a bad LZW code size)"},
        {"65535 x 65535 of 6 pixels", Gif({Image(65535, 65535, six), trailer}),
         "damaged at byte 34 (GIF: fewer pixels than the image holds)"},
        {"a sub-block past the end", Gif({Bytes{0x21, 0xFE, 200, 'a'}}),
         "damaged at byte 21 (GIF: the file ends inside a block)"},
        {"a colour table past the end", Bytes{'G', 'I', 'F', '8', '7', 'a', 4, 0, 2, 0, 0x87, 0, 0, 1, 2, 3},
         "damaged at byte 6 (GIF: the file ends inside the screen descriptor)"},
        {"a byte that starts no block", Gif({Bytes{0x00}, trailer}), "damaged at byte 19 (GIF: not a block)"},
        {"no trailer", Gif({Image(6, 1, six)}), "damaged at byte 35 (GIF: the file ends before the trailer)"},
    };
    for (const Case& c : cases) {
        StrictSource source(c.bytes);
        // CheckGif is called directly, so the bytes counted below are its own and include none
        // read to recognise the type.
        EXPECT_EQ(VerdictText(CheckGif(source, {})), c.verdict) << c.what;
        // Reading no more than the file's size in total rules out going over the same blocks again
        // and again.
        EXPECT_LE(source.BytesRead(), c.bytes.size()) << c.what;
    }
}

} // namespace
} // namespace kestrine::test
