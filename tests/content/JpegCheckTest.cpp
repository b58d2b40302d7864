// The JPEG check over real files made by ImageMagick and jpegtran (baseline,
// progressive, with restart markers), damaged the ways a wrong cluster
// damages them, and over crafted headers.
#include "content/CheckContent.h"
#include "content/CheckScratch.h"
#include "content/Checks.h"
#include "tests/content/ContentFiles.h"
#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace kestrine::test {
namespace {

const std::vector<std::string> kPlasma{"-seed", "3", "-size", "640x480", "plasma:fractal"};

Bytes Jpeg(std::vector<std::string> options)
{
    std::vector<std::string> arguments = kPlasma;
    arguments.insert(arguments.end(), options.begin(), options.end());
    return MakeImage(arguments, "p.jpg");
}

// `jpeg` rewritten by jpegtran with `options` (lossless: same coefficients).
Bytes Jpegtran(const Bytes& jpeg, const std::vector<std::string>& options)
{
    TempDir dir;
    const auto input = dir.Path() / "in.jpg";
    const auto output = dir.Path() / "out.jpg";
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    std::vector<std::string> argv{"jpegtran"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-outfile", output.string(), input.string()});
    RunTool(argv);
    const std::string text = ReadWholeFile(output);
    return Bytes(text.begin(), text.end());
}

struct Kind {
    const char* name;
    Bytes bytes;
    // Another JPEG's Huffman-coded bytes can decode as a plausible picture
    // here (small quantisers, no restart markers) until the scan ends too
    // soon or too late: the damage is found, but only there.
    bool foundLate = false;
};

const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = [] {
        const Bytes baseline = Jpeg({"-quality", "90"});
        return std::vector<Kind>{
            {"baseline 4:2:0", baseline},
            {"progressive", Jpeg({"-quality", "90", "-interlace", "Plane"})},
            {"4:4:4", Jpeg({"-quality", "95", "-sampling-factor", "1x1"}), true},
            {"grey", Jpeg({"-colorspace", "Gray"})},
            {"restart markers", Jpegtran(baseline, {"-restart", "1"})},
            {"arithmetic coding", Jpegtran(baseline, {"-arithmetic"})},
        };
    }();
    return kinds;
}

Verdict Check(const Bytes& bytes)
{
    StrictSource source(bytes);
    return CheckContent(source);
}

TEST(JpegCheck, RealFilesAreVerified)
{
    for (const Kind& kind : Kinds())
        EXPECT_EQ(VerdictText(Check(kind.bytes)), "verified (JPEG)") << kind.name;
    EXPECT_EQ(VerdictText(Check(MakeImage({"-size", "8x8", "xc:gray"}, "x.jpg"))), "verified (JPEG)");
    // Two pictures in one file, as a phone writes a multi-picture file.
    Bytes two = Kinds()[0].bytes;
    two.insert(two.end(), Kinds()[3].bytes.begin(), Kinds()[3].bytes.end());
    EXPECT_EQ(VerdictText(Check(two)), "verified (JPEG)");
}

TEST(JpegCheck, AWrongStretchIsFoundNearWhereItStarts)
{
    const Bytes other = MakeImage({"-seed", "9", "-size", "640x480", "plasma:fractal", "-quality", "90"}, "o.jpg");
    const Bytes noise = NoiseBytes(8192);
    for (const Kind& kind : Kinds()) {
        for (const Bytes* stranger : {&other, &noise}) {
            const std::size_t at = kind.bytes.size() / 2 / 4096 * 4096;
            const Verdict verdict = Check(ReplaceStretch(kind.bytes, at, 4096, *stranger));
            ASSERT_EQ(verdict.Kind, VerdictKind::Damaged) << kind.name;
            // Never well before the stretch: what lies before it is sound.
            EXPECT_GT(verdict.DamagedAt + 8192, at) << kind.name << ": " << verdict.Reason;
            if (!(kind.foundLate && stranger == &other)) {
                EXPECT_LT(verdict.DamagedAt, at + 4096 + 16384) << kind.name << ": " << verdict.Reason;
            }
        }
    }
}

TEST(JpegCheck, AFileCutShortOrFollowedByOtherBytesIsDamaged)
{
    for (const Kind& kind : Kinds()) {
        const Bytes& jpeg = kind.bytes;
        for (const std::size_t cut : {jpeg.size() - 1, jpeg.size() - 2, jpeg.size() / 2, std::size_t{300}}) {
            const Verdict verdict = Check(Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(cut)));
            ASSERT_EQ(verdict.Kind, VerdictKind::Damaged) << kind.name << " cut at " << cut;
            EXPECT_LE(verdict.DamagedAt, cut) << kind.name;
            EXPECT_GT(verdict.DamagedAt + 16384, cut) << kind.name;
        }
        Bytes longer = jpeg;
        longer.resize(jpeg.size() + 4096, 0);
        EXPECT_EQ(VerdictText(Check(longer)),
                  "damaged at byte " + std::to_string(jpeg.size()) + " (JPEG: data after the end marker)");
    }
}

// The fragment search lends every check of one file the same scratch
// memory. A check must then read nothing an earlier check left there: each
// verdict with a scratch just used by a different, larger picture (fine
// detail at full quality: large coefficients everywhere) is the verdict of
// a check with fresh memory.
TEST(JpegCheck, AScratchUsedBeforeGivesTheVerdictsOfFreshMemory)
{
    const Bytes filler = Jpeg({"-resize", "125%", "-quality", "100", "-interlace", "Plane"});
    const Bytes other = MakeImage({"-seed", "9", "-size", "640x480", "plasma:fractal", "-quality", "90"}, "o.jpg");
    // A progressive picture whose first scan holds only the brightness: cut
    // there, its colour rows were never reached.
    TempDir dir;
    const auto script = dir.Path() / "scans.txt";
    std::ofstream(script) << "0: 0 0 0 0; 1: 0 0 0 0; 2: 0 0 0 0; 0: 1 63 0 0; 1: 1 63 0 0; 2: 1 63 0 0;\n";
    const Bytes lowQuality = Jpeg({"-quality", "40"});
    const Bytes brightnessFirst = Jpegtran(lowQuality, {"-scans", script.string()});
    CheckScratch scratch;
    const auto withScratch = [&](const Bytes& bytes) {
        StrictSource source(bytes);
        CheckBudget budget;
        budget.Scratch = &scratch;
        return CheckContent(source, budget);
    };
    std::vector<Kind> kinds = Kinds();
    kinds.push_back({"progressive, brightness first", brightnessFirst});
    for (const Kind& kind : kinds) {
        const Bytes& jpeg = kind.bytes;
        const std::size_t middle = jpeg.size() / 2 / 4096 * 4096;
        const Bytes files[] = {
            jpeg,
            Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(middle)),
            Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 8)),
            Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 40)),
            ReplaceStretch(jpeg, middle, 4096, other),
            ReplaceStretch(jpeg, jpeg.size() / 8 / 4096 * 4096, 4096, NoiseBytes(4096)),
        };
        for (const Bytes& file : files) {
            ASSERT_EQ(withScratch(filler).Kind, VerdictKind::Verified);
            EXPECT_EQ(VerdictText(withScratch(file)), VerdictText(Check(file))) << kind.name;
        }
    }
}

TEST(JpegCheck, CraftedHeadersEndWithoutReadingPastTheEnd)
{
    const Bytes& real = Kinds()[0].bytes;
    // The frame header (SOF0) of the real file: its dimensions follow the
    // marker, its length and the precision.
    std::size_t sof = 2;
    while (sof + 9 < real.size() && !(real[sof] == 0xFF && real[sof + 1] == 0xC0))
        ++sof;
    ASSERT_LT(sof + 9, real.size());
    const auto withSize = [&](std::uint16_t width, std::uint16_t height, std::size_t keep) {
        Bytes bytes(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(std::min(keep, real.size())));
        bytes[sof + 5] = static_cast<std::uint8_t>(height >> 8);
        bytes[sof + 6] = static_cast<std::uint8_t>(height);
        bytes[sof + 7] = static_cast<std::uint8_t>(width >> 8);
        bytes[sof + 8] = static_cast<std::uint8_t>(width);
        return bytes;
    };
    const Bytes soi{0xFF, 0xD8};
    const auto segment = [&](std::uint8_t marker, std::uint16_t length, std::size_t body) {
        Bytes bytes = soi;
        for (const std::uint8_t b :
             {std::uint8_t{0xFF}, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)})
            bytes.push_back(b);
        bytes.resize(bytes.size() + body, 0x41);
        return bytes;
    };
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"the start marker alone", Bytes{0xFF, 0xD8, 0xFF}},
        {"an APP0 longer than the file", segment(0xE0, 0xFFFF, 10)},
        {"a segment length of 1", segment(0xE0, 1, 10)},
        {"a table past the end", segment(0xC4, 0x4000, 30)},
        {"65535 x 65535, whole data", withSize(65535, 65535, real.size())},
        {"65535 x 65535, cut in the scan", withSize(65535, 65535, real.size() / 2)},
        {"10000 x 10000, whole data", withSize(10000, 10000, real.size())},
        {"0 x 480", withSize(0, 480, real.size())},
        {"a larger picture than its data", withSize(640, 4800, real.size())},
        {"a smaller picture than its data", withSize(64, 48, real.size())},
    };
    // A lossless JPEG (SOF3) is sound but not decoded here: unchecked.
    Bytes lossless = real;
    lossless[sof + 1] = 0xC3;
    StrictSource losslessSource(lossless);
    EXPECT_EQ(VerdictText(CheckJpeg(losslessSource, {})), "unchecked (JPEG: Unsupported JPEG process: SOF type 0xc3)");
    for (const Case& c : cases) {
        StrictSource source(c.bytes);
        const Verdict verdict = CheckJpeg(source, {});
        EXPECT_NE(verdict.Kind, VerdictKind::Verified) << c.what;
        EXPECT_EQ(verdict.Type, "JPEG") << c.what;
        EXPECT_LE(source.BytesRead(), c.bytes.size()) << c.what;
        EXPECT_LE(verdict.DamagedAt, c.bytes.size()) << c.what;
    }
}

} // namespace
} // namespace kestrine::test
