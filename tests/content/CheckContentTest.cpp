// What every check shares: it gives up, saying so, when its time is spent.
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

} // namespace
} // namespace kestrine::test
