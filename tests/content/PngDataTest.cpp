// A PNG's image data as the fragment search reads it: real pictures made by
// ImageMagick, with a stretch of another file's bytes where a wrong cluster
// would put it.
#include "content/PngData.h"
#include "content/Checks.h"
#include "tests/content/ContentFiles.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrine::test {
namespace {

constexpr std::uint64_t kWhole = std::numeric_limits<std::uint64_t>::max();

TEST(PngData, TheDataBreaksWhereAnotherFilesBytesBeginAndANextFragmentIsJudgedByHowItGoesOn)
{
    const Bytes png = MakeImage({"-seed", "3", "-size", "320x240", "plasma:fractal", "-depth", "8"}, "p.png");
    const Bytes other = MakeImage({"-seed", "5", "-size", "320x240", "plasma:fractal", "-quality", "80"}, "o.jpg");
    for (const std::size_t at : {png.size() / 3, png.size() / 2, png.size() - 5000}) {
        SCOPED_TRACE(at);
        const Bytes damaged = ReplaceStretch(png, at, 4096, other);
        MemorySource wrong(damaged), right(png);
        const std::optional<std::uint64_t> chunk = PngResumePoint(CheckPng(wrong, {}));
        ASSERT_TRUE(chunk);

        // The whole chunk: the picture's own data decodes, the other breaks
        // within a row or so of the first wrong byte.
        PngDataProbe probe;
        EXPECT_TRUE(probe.Prepare(right, *chunk, kWhole));
        EXPECT_FALSE(probe.BrokeAt());
        EXPECT_FALSE(probe.Prepare(wrong, *chunk, kWhole));
        ASSERT_TRUE(probe.BrokeAt());
        EXPECT_GT(*probe.BrokeAt() + 64, at);
        EXPECT_LT(*probe.BrokeAt(), at + 4096);

        // Up to the first wrong byte: the picture's own bytes go on, the
        // other file's do not, and only the bytes after it are read.
        ASSERT_TRUE(probe.Prepare(wrong, *chunk, at));
        EXPECT_EQ(probe.PreparedTo(), at);
        const std::uint64_t rest = probe.DataEnd() - at;
        std::uint64_t read = 0;
        EXPECT_TRUE(probe.Continues(right, read));
        EXPECT_EQ(read, rest);
        read = 0;
        EXPECT_FALSE(probe.Continues(wrong, read));
        EXPECT_LE(read, rest);
        // The probe stays as prepared.
        read = 0;
        EXPECT_TRUE(probe.Continues(right, read));
    }

    // Nothing to prepare at a chunk that holds no image data, or where no chunk begins.
    MemorySource source(png);
    PngDataProbe probe;
    for (const std::uint64_t start : {std::uint64_t{8}, std::uint64_t{9}, std::uint64_t{png.size()}}) {
        EXPECT_FALSE(probe.Prepare(source, start, kWhole)) << start;
        EXPECT_FALSE(probe.BrokeAt()) << start;
        std::uint64_t read = 0;
        EXPECT_FALSE(probe.Continues(source, read)) << start;
    }
}

} // namespace
} // namespace kestrine::test
