// A split image read across its pieces: every read lands on the bytes of
// the whole image it was cut from, however it falls on the pieces' edges.
#include "platform/sources/SplitRawBacking.h"
#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// Bytes 0, 1, 2, ... (mod 251) of the whole image.
std::vector<std::uint8_t> numbered(std::size_t from, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((from + i) % 251);
    return bytes;
}

// A piece whose every read fails.
class FailingBacking final : public Backing {
public:
    std::int64_t ReadAt(std::uint64_t, std::span<std::uint8_t>) override { return -EIO; }
};

// The image 0..24 cut into pieces of 5, 0, 3 and 7 bytes, then a failing
// piece of 10 (bytes 15..24).
SplitRawBacking pieces()
{
    std::vector<SplitRawBacking::Segment> segments;
    std::size_t at = 0;
    for (std::size_t length : {5, 0, 3, 7}) {
        segments.push_back(
            {std::make_unique<MemoryBacking>(std::make_shared<std::vector<std::uint8_t>>(numbered(at, length))),
             length});
        at += length;
    }
    segments.push_back({std::make_unique<FailingBacking>(), 10});
    return SplitRawBacking(std::move(segments));
}

} // namespace

TEST(SplitRawBacking, ReadsCrossThePiecesEdgesAsOneImage)
{
    SplitRawBacking image = pieces();
    EXPECT_EQ(image.Size(), 25u);
    const struct {
        std::uint64_t offset;
        std::size_t length;
        std::int64_t read; // bytes, or -errno
    } cases[] = {
        {0, 5, 5},     // the first piece exactly
        {3, 4, 4},     // across its end, over the empty piece, into the third
        {5, 3, 3},     // the third piece, after the empty one
        {0, 15, 15},   // every readable piece in one read
        {7, 6, 6},     // the third piece's last byte into the fourth
        {14, 1, 1},    // the last readable byte
        {10, 10, 5},   // up to the failing piece: what was read before it
        {15, 4, -EIO}, // the failing piece itself
        {25, 4, 0},    // at the end
        {UINT64_MAX, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + ", " + std::to_string(c.length) + " bytes");
        std::vector<std::uint8_t> out(c.length, 0xEE);
        ASSERT_EQ(image.ReadAt(c.offset, out), c.read);
        if (c.read > 0) {
            EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + c.read),
                      numbered(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.read)));
        }
    }
}

TEST(SplitRawBacking, TheSetIsFoundFromTheFirstPiecesName)
{
    TempDir dir;
    const auto at = [&](const char* name) { return (dir.Path() / name).string(); };
    for (const char* name : {"card.001", "card.002", "card.003", "card.005", "disk.01", "disk.02", "one.001", "img.002",
                             "img.003", "x.1", "x.2"})
        std::ofstream(at(name)) << name;
    const struct {
        const char* first;
        std::vector<std::string> set;
    } cases[] = {
        {"card.001", {at("card.001"), at("card.002"), at("card.003")}}, // up to the gap at 004
        {"disk.01", {at("disk.01"), at("disk.02")}},                    // two digits stay two
        {"x.1", {at("x.1"), at("x.2")}},
        {"one.001", {at("one.001")}},   // no second piece
        {"img.002", {at("img.002")}},   // not a first piece
        {"card.002", {at("card.002")}}, // nor this
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitRawBacking::SegmentPaths(at(c.first)), c.set) << c.first;

    // A gap before a piece that is there is named; a set that simply ends is not.
    EXPECT_EQ(SplitRawBacking::MissingPiece(at("card.001"), 3), at("card.004"));
    EXPECT_EQ(SplitRawBacking::MissingPiece(at("disk.01"), 2), "");
    EXPECT_EQ(SplitRawBacking::MissingPiece(at("one.001"), 1), "");
    EXPECT_EQ(SplitRawBacking::MissingPiece(at("img.002"), 1), "");
}
