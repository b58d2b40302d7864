// The imaging's map, GNU ddrescue's mapfile: what we read back from maps
// written by hand or by ddrescue, and how marking keeps it a list of
// contiguous blocks.
#include "platform/imaging/RescueMap.h"
#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kestrine;
using namespace kestrine::test;

namespace {

std::string blocksOf(const RescueMap& map)
{
    std::string text;
    for (const MapBlock& b : map.Blocks())
        text += std::to_string(b.pos) + "+" + std::to_string(b.size) + static_cast<char>(b.status) + " ";
    return text;
}

} // namespace

TEST(RescueMap, ReadsMapsAsDdrescueWritesThemAndAsPeopleEditThem)
{
    const struct {
        const char* text;
        const char* blocks; // "" with `error` for a refusal
        const char* error;
    } cases[] = {
        // ddrescue's own: comments, hex, the status line with its pass.
        {"# Mapfile. Created by GNU ddrescue version 1.27\n# current_pos  current_status  current_pass\n"
         "0x00120000     ?               1\n#      pos        size  status\n0x00000000  0x00117000  +\n"
         "0x00117000  0x00000200  -\n0x00117200  0x00001000  /\n0x00118200  0x00007E00  *\n0x00120000  0x00048000  ?\n",
         "0+1142784+ 1142784+512- 1143296+4096/ 1147392+32256* 1179648+294912? ", nullptr},
        // Decimal and octal, no pass (older maps), comments after blanks,
        // CRLF line ends, a block of no size, neighbours of one status.
        {"  # a comment\r\n1024 + # finished\r\n0 512 +\r\n512 0 -\r\n0x200 01000 +\r\n1024 512 ?\r\n",
         "0+1024+ 1024+512? ", nullptr},
        // No status line: an empty map, as ddrescue takes an empty file.
        {"# only comments\n\n", "", nullptr},
        {"0 ? 1\n0 512 +\n1024 512 -\n", "", "line 3: the block at 0x00000400 does not follow"},
        {"0 ? 1\n512 512 +\n", "", "line 2: the block at 0x00000200 does not follow"},
        {"0 ? 1\n0 512 x\n", "", "line 2: unknown block status x"},
        {"0 ? 1\n0 0x1G +\n", "", "line 2: the block's position or size is no number"},
        {"0 ? 1\n0 099 +\n", "", "line 2: the block's position or size is no number"},
        {"0 ? 1\n0 0x1ffffffffffffffff +\n", "", "line 2: the block's position or size is no number"},
        {"0 ? 1\n0 0xffffffffffffffff +\n0xffffffffffffffff 2 +\n", "", "ends past the largest position"},
        {"0 Q 1\n", "", "line 1: unknown status Q"},
        {"0 ? 0x1\n", "", "line 1: the pass 0x1 is no positive decimal number"},
        {"0 ? 1\n0 512\n", "", "line 2: a block is not a position, a size and a status"},
    };
    for (const auto& c : cases) {
        const Expected<RescueMap, std::string> map = RescueMap::Parse(c.text);
        if (c.error) {
            ASSERT_FALSE(map) << c.text;
            EXPECT_NE(map.error().find(c.error), std::string::npos) << map.error();
        } else {
            ASSERT_TRUE(map) << c.text << ": " << map.error();
            EXPECT_EQ(blocksOf(*map), c.blocks) << c.text;
        }
    }

    const Expected<RescueMap, std::string> ours = RescueMap::Parse("0x400 * 2\n0 1024 +\n");
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->currentPos, 1024u);
    EXPECT_EQ(ours->phase, MapPhase::Trimming);
    EXPECT_EQ(ours->pass, 2u);
}

TEST(RescueMap, MarkingSplitsAndJoinsBlocksAndTheTextReadsBackTheSame)
{
    RescueMap map(8192);
    map.Mark(0, 4096, BlockStatus::Finished);
    map.Mark(4096, 1024, BlockStatus::NonTrimmed);
    EXPECT_EQ(blocksOf(map), "0+4096+ 4096+1024* 5120+3072? ");
    // Inside a block, across blocks, and up to and past the end.
    map.Mark(4608, 512, BlockStatus::BadSector);
    EXPECT_EQ(blocksOf(map), "0+4096+ 4096+512* 4608+512- 5120+3072? ");
    map.Mark(2048, 2560, BlockStatus::BadSector);
    EXPECT_EQ(blocksOf(map), "0+2048+ 2048+3072- 5120+3072? ");
    map.Mark(7680, 99999, BlockStatus::Finished);
    map.Mark(9000, 10, BlockStatus::BadSector); // past the end: nothing
    EXPECT_EQ(blocksOf(map), "0+2048+ 2048+3072- 5120+2560? 7680+512+ ");
    // The same status again joins its neighbours into one block.
    map.Mark(2048, 5632, BlockStatus::Finished);
    EXPECT_EQ(blocksOf(map), "0+8192+ ");
    EXPECT_EQ(map.Bytes(BlockStatus::Finished), 8192u);

    map.Mark(512, 512, BlockStatus::BadSector);
    map.Mark(2048, 1024, BlockStatus::BadSector);
    EXPECT_EQ(map.Areas(BlockStatus::BadSector), 2u);
    EXPECT_EQ(map.Bytes(BlockStatus::BadSector), 1536u);
    const std::optional<MapBlock> next = map.NextFrom(BlockStatus::BadSector, 2560);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, (MapBlock{2560, 512, BlockStatus::BadSector}));
    EXPECT_FALSE(map.NextFrom(BlockStatus::BadSector, 3072));

    map.currentPos = 2048;
    map.phase = MapPhase::Scraping;
    map.pass = 1;
    const Expected<RescueMap, std::string> back = RescueMap::Parse(map.Text({"Mapfile. Created by a test"}));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->Blocks(), map.Blocks());
    EXPECT_EQ(back->currentPos, 2048u);
    EXPECT_EQ(back->phase, MapPhase::Scraping);

    // ddrescuelog reads our text, and lists the bad sectors where they are.
    TempDir dir;
    const auto path = dir.Path() / "card.map";
    std::ofstream(path) << map.Text();
    EXPECT_EQ(RunTool({"ddrescuelog", "-l-", path.string()}), "1\n4\n5\n");
}

TEST(RescueMap, AMissingMapIsNoMapAndABrokenOneSaysWhy)
{
    TempDir dir;
    const Expected<RescueMap, std::string> none = LoadRescueMap((dir.Path() / "none.map").string());
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->Blocks().empty());
    const Expected<RescueMap, std::string> folder = LoadRescueMap(dir.Path().string());
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().find("Is a directory"), std::string::npos) << folder.error();
    const auto broken = dir.Path() / "broken.map";
    std::ofstream(broken) << "0 ? 1\n0 512 +\n1024 512 -\n";
    const Expected<RescueMap, std::string> parsed = LoadRescueMap(broken.string());
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), broken.string() +
                                  ": not a mapfile: line 3: the block at 0x00000400 does not follow the one "
                                  "before, which ends at 0x00000200");
}
