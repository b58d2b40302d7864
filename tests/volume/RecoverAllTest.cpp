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

TEST(RecoverAll, ANumberedNameKeepsItsExtensionAndFitsInto255Bytes)
{
    // é is two bytes of UTF-8.
    auto accents = [](int count) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += "\xC3\xA9";
        return s;
    };
    const struct {
        std::string name;
        int n;
        std::string numbered;
    } cases[] = {
        {"photo.jpg", 2, "photo (2).jpg"},
        {"README", 3, "README (3)"},
        {".hidden", 2, ".hidden (2)"},
        {std::string(251, 'a') + ".txt", 2, std::string(247, 'a') + " (2).txt"},
        {std::string(255, 'a'), 12, std::string(250, 'a') + " (12)"},
        // Shortened at a character's start, never inside one.
        {accents(125) + ".txt", 2, accents(123) + " (2).txt"},
        // An extension too long to keep is no extension.
        {"a." + std::string(252, 'b'), 2, "a." + std::string(249, 'b') + " (2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NumberedName(c.name, c.n), c.numbered);
    }
}
