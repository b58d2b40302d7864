// What every check shares: it gives up, saying so, when its time is spent;
// and what the name a file had says against what its bytes begin as.
#include "content/CheckContent.h"
#include "tests/content/ContentFiles.h"
#include "tests/content/Samples.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrine::test {
namespace {

TEST(CheckContent, EveryCheckGivesUpWhenItsTimeIsSpent)
{
    const std::pair<std::string, Bytes> files[] = {
        {"PNG", MakeImage({"-size", "64x48", "plasma:"}, "x.png")},
        {"JPEG", MakeImage({"-size", "64x48", "plasma:"}, "x.jpg")},
        {"GIF", MakeImage({"-size", "64x48", "plasma:"}, "x.gif")},
        {"text", Bytes(5000, 'a')},
        {"ZIP", Sample("archive.zip")},
        {"PDF", Sample("document.pdf")},
        {"MP4", Sample("movie.mp4")},
        {"MP3", Sample("tone.mp3")},
    };
    for (const auto& [type, bytes] : files) {
        StrictSource source(bytes);
        const Verdict verdict = CheckContent(source, CheckBudget{std::chrono::steady_clock::now()});
        EXPECT_EQ(VerdictText(verdict), "unchecked (" + type + ": gave up after 0 s)");
    }
}

// A name that says a type with a check holds the bytes to it: bytes that do
// not begin as that type are another file's, damaged from byte 0.
TEST(CheckContent, TheNameSaysWhatTheBytesMustBeginAs)
{
    const Bytes jpeg = MakeImage({"-size", "64x48", "plasma:"}, "x.jpg");
    const Bytes png = MakeImage({"-size", "64x48", "plasma:"}, "x.png");
    const Bytes middle(jpeg.begin() + 600, jpeg.end()); // a photo's middle, as a reused first cluster holds it
    Bytes syncBits = NoiseBytes(8192, 3);
    syncBits[0] = 0xFF;
    syncBits[1] = 0xE7;
    struct Case {
        const char* what;
        Bytes bytes;
        const char* named;
        const char* verdict;
    };
    const Case cases[] = {
        {"a photo under its own name", jpeg, "JPEG", "verified (JPEG)"},
        {"a photo's middle under a photo's name", middle, "JPEG",
         "damaged at byte 0 (the name says JPEG; it does not begin as one)"},
        {"text under a photo's name", Bytes(3000, 'a'), "JPEG",
         "damaged at byte 0 (the name says JPEG; it does not begin as one)"},
        {"random bytes after FF E7 under an MP3's name", syncBits, "MP3",
         "damaged at byte 0 (the name says MP3; it does not begin as one)"},
        {"a whole PNG named for a JPEG", png, "JPEG", "verified (PNG)"},
        {"a photo's middle under a text name", middle, "text", "unchecked"},
        {"random bytes after FF E7 under no name", syncBits, "", "unchecked"},
        {"an empty file under a photo's name", Bytes(), "JPEG", "unchecked"},
    };
    for (const Case& c : cases) {
        StrictSource source(c.bytes);
        EXPECT_EQ(VerdictText(CheckContent(source, {}, c.named)), c.verdict) << c.what;
    }
}

} // namespace
} // namespace kestrine::test
