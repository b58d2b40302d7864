// The core of Recover All where the command line cannot reach it: Cancel,
// looked at before each file, lets the file being written finish whole and
// begins no other; the listener hears the totals before the first file.
#include "volume/RecoverAll.h"
#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

TEST(RecoverAll, CancelStopsBeforeTheNextFile)
{
    FatImage image({12, 1440, 512, 1});
    image.Copy("/ONE.TXT", PatternContent(700, 1)).Copy("/TWO.TXT", PatternContent(1500, 2));
    image.Copy("/THREE.TXT", PatternContent(40, 3));
    image.Delete("/ONE.TXT").Delete("/TWO.TXT").Delete("/THREE.TXT");
    const std::unique_ptr<FAT> volume = image.Mount();

    // Cancel is pressed while the first file is being written.
    struct CancelDuringTheFirst final : RecoverAllListener {
        void Found(std::size_t count, std::uint64_t sizes, const RecoverAllSummary&) override
        {
            files = count;
            bytes = sizes;
        }
        void Starting(std::size_t, const fs::path&) override { cancel = true; }
        std::atomic<bool> cancel{false};
        std::size_t files = 0;
        std::uint64_t bytes = 0;
    } listener;
    TempDir out;
    const SaveGuard guard({image.Path().string()});
    const RecoverAllSummary summary = RecoverAll(*volume, {}, out.Path(), guard, {}, listener, &listener.cancel);
    EXPECT_EQ(listener.files, 3u);
    EXPECT_EQ(listener.bytes, 700u + 1500u + 40u);
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.recovered, 1);
    EXPECT_EQ(summary.failed, 0);
    std::vector<fs::path> written;
    for (const fs::directory_entry& entry : fs::directory_iterator(out.Path()))
        written.push_back(entry.path().filename());
    // The first in the listing's order, whole; no staged file is left either.
    ASSERT_EQ(written, std::vector<fs::path>{"?HREE.TXT"});
    EXPECT_TRUE(ReadWholeFile(out.Path() / "?HREE.TXT") == PatternContent(40, 3));
}
