// Damaged E01 and split images are said to be damaged: a chunk of an E01
// whose bytes fail their stored checksum is an unreadable stretch, as a bad
// sector of a card is, for cat, recover and image alike; a split image
// whose pieces do not fit together (a piece too short, one missing in the
// numbering) is refused, never read with its bytes shifted.
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "tests/support/ImageForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kChunk = 32768; // ewfacquire's default: 64 sectors of 512 bytes

// An 8 MiB FAT16 volume whose BIG.BIN fills most of it, one run of
// clusters.
class DamagedImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        image_.Copy("/BIG.BIN", big_);
        const auto volume = image_.Mount();
        bigStart_ = std::uint64_t{volume->ClusterToSector(2)} * volume->BytesPerSector();
    }

    // Changes `count` bytes of the segment file that holds the image's
    // bytes at `at` (stored uncompressed, so found by their own value);
    // returns that file's name.
    std::string damage(const fs::path& first, std::uint64_t at, std::size_t count) const
    {
        const std::string raw = ReadWholeFile(image_.Path());
        const std::string wanted = raw.substr(at, count);
        std::string holder;
        for (const fs::directory_entry& entry : fs::directory_iterator(first.parent_path())) {
            if (entry.path().stem() != first.stem() || entry.path().extension().string().rfind(".E", 0) != 0)
                continue;
            std::string bytes = ReadWholeFile(entry.path());
            const std::size_t found = bytes.find(wanted);
            if (found == std::string::npos)
                continue;
            EXPECT_EQ(bytes.find(wanted, found + 1), std::string::npos);
            for (std::size_t i = 0; i < count; ++i)
                bytes[found + i] = static_cast<char>(~bytes[found + i]);
            std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << bytes;
            EXPECT_TRUE(holder.empty());
            holder = entry.path().filename().string();
        }
        return holder;
    }

    FatImage image_{{16, 8192, 512, 2}};
    const std::string big_ = PatternContent(7 << 20, 7);
    std::uint64_t bigStart_ = 0;
};

} // namespace

TEST_F(DamagedImage, AnE01ChunkThatFailsItsChecksumIsUnreadableAsABadSectorIs)
{
    const fs::path first = MakeE01(image_.Path(), image_.Folder() / "card", 2 << 20, "deflate:none");
    // A chunk of BIG.BIN well inside the fourth segment; 64 of its bytes changed.
    const std::uint64_t chunk = 208 * kChunk; // byte 6.5 MiB of the volume
    ASSERT_GT(chunk, bigStart_);
    ASSERT_EQ(damage(first, chunk + 1000, 64), "card.E04");
    const std::uint64_t from = chunk - bigStart_; // the chunk's bytes in the file
    const std::string lost =
        "bytes " + std::to_string(from) + "-" + std::to_string(from + kChunk - 1) + " (Input/output error)";

    // Without --keep-going the read that reaches the chunk fails.
    const CliRun failed = RunCliCapture({"cat", first.string(), "/BIG.BIN"});
    EXPECT_EQ(failed.code, 3) << failed.err;
    EXPECT_EQ(failed.err.rfind("kestrine-cli: /BIG.BIN: Error reading disk at byte ", 0), 0u) << failed.err;
    EXPECT_NE(failed.err.find(" (Input/output error)\n"), std::string::npos) << failed.err;

    // With it the chunk is zeros, named, and the exit code says so.
    const CliRun kept = RunCliCapture({"cat", "--keep-going", first.string(), "/BIG.BIN"});
    EXPECT_EQ(kept.code, 6) << kept.err;
    std::string expected = big_;
    expected.replace(from, kChunk, kChunk, '\0');
    EXPECT_TRUE(kept.out == expected);
    EXPECT_NE(kept.err.find("kestrine-cli: /BIG.BIN: unreadable " + lost + "\n"), std::string::npos) << kept.err;

    // image: the chunk is a bad area of the map, zeros in the image.
    const fs::path copy = image_.Folder() / "copy.img";
    const CliRun imaged = RunCliCapture({"image", first.string(), copy.string()});
    EXPECT_EQ(imaged.code, 6) << imaged.err;
    EXPECT_NE(imaged.out.find("bad areas: 1\nbad bytes: " + std::to_string(kChunk) + "\n"), std::string::npos)
        << imaged.out;
    std::string raw = ReadWholeFile(image_.Path());
    raw.replace(chunk, kChunk, kChunk, '\0');
    EXPECT_TRUE(ReadWholeFile(copy) == raw);
    const std::string bad = RunTool({"ddrescuelog", "-l-", (copy.string() + ".map")});
    EXPECT_EQ(bad.substr(0, bad.find('\n')), std::to_string(chunk / 512));
}

TEST_F(DamagedImage, ASplitImageWhosePiecesDoNotFitIsRefusedNamingThePiece)
{
    const fs::path first = MakeSplitRaw(image_.Path(), image_.Folder() / "card", 2 << 20);
    const fs::path second = image_.Folder() / "card.002";
    const fs::path out = image_.Folder() / "copy.img";
    const struct {
        const char* damage;
        std::string reason;
    } cases[] = {
        {"truncate -s 1M \"$0\"", "its piece " + second.string() +
                                      " holds 1048576 bytes where every piece but the last holds the first's 2097152"},
        {"rm \"$0\"", "its piece " + second.string() + " is missing (a piece numbered after it is there)"},
    };
    const std::string whole = ReadWholeFile(second);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        RunTool({"sh", "-c", c.damage, second.string()});
        for (std::vector<std::string> args : {std::vector<std::string>{"ls"}, std::vector<std::string>{"image"}}) {
            args.push_back(first.string());
            if (args.front() == "image")
                args.push_back(out.string());
            const CliRun r = RunCliCapture(args);
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_EQ(r.err, "kestrine-cli: " + first.string() + ": " + c.reason + "\n");
            EXPECT_FALSE(fs::exists(out));
        }
        std::ofstream(second, std::ios::binary | std::ios::trunc) << whole;
    }
    // Put back whole, it reads again.
    EXPECT_EQ(RunCliCapture({"ls", first.string()}).code, 0);
}
