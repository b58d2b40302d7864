// kestrine-cli cat: a live file's bytes as The Sleuth Kit's icat reads them,
// a deleted file's as recover -o - writes them, and nothing for a directory.
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "tests/support/Fragmented.h"
#include "tests/support/Sleuth.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// Frag.bin written around Mid.bin (a live file in two pieces), an empty
// file, a folder, and Gone.txt deleted.
struct CatVolume {
    CatVolume()
    {
        WriteAround(image, "/Frag.bin", frag, 1024, "/Mid.bin", PatternContent(700, 8));
        image.Copy("/Empty.txt", "").MakeDir("/Dir").Copy("/Dir/Gone.txt", gone).Delete("/Dir/Gone.txt");
    }
    FatImage image{ClusterPerSectorFloppy()};
    std::string frag = PatternContent(2500, 7), gone = PatternContent(1300, 9);
};

// icat's bytes of the file `name` in the root, found by its inode number
// as ifind gives it.
std::string icat(const fs::path& image, const std::string& name)
{
    std::string inode = RunTool({"ifind", "-n", name, image.string()});
    inode.erase(inode.find_last_not_of("\n") + 1);
    return Icat(image, std::stoull(inode), false);
}

} // namespace

TEST(CliCat, WritesTheBytesOfLiveAndDeletedFiles)
{
    const CatVolume volume;
    const std::string image = volume.image.Path().string();

    const CliRun live = RunCliCapture({"cat", image, "/frag.BIN"});
    EXPECT_EQ(live.code, 0) << live.err;
    EXPECT_TRUE(live.out == volume.frag);
    EXPECT_TRUE(live.out == icat(volume.image.Path(), "/Frag.bin"));
    EXPECT_EQ(live.err, "");

    const CliRun empty = RunCliCapture({"cat", image, "/Empty.txt"});
    EXPECT_EQ(empty.code, 0) << empty.err;
    EXPECT_EQ(empty.out, "");

    const CliRun deleted = RunCliCapture({"cat", image, "/DIR/Gone.txt"});
    EXPECT_EQ(deleted.code, 0) << deleted.err;
    EXPECT_TRUE(deleted.out == volume.gone);
    const CliRun recovered = RunCliCapture({"recover", "-o", "-", image, "/DIR/Gone.txt"});
    EXPECT_TRUE(deleted.out == recovered.out);

    // By the addresses ls lists (its TSV's column after cluster_inferred).
    const CliRun listed = RunCliCapture({"ls", "--tsv", "--recursive", image});
    std::map<std::string, std::string> addresses; // short name -> address
    std::istringstream rows(listed.out);
    for (std::string row; std::getline(rows, row);) {
        std::vector<std::string> fields;
        std::istringstream cells(row);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        if (fields.size() == 14)
            addresses[fields[2]] = fields[13];
    }
    const CliRun byAddress = RunCliCapture({"cat", "--address", addresses["FRAG.BIN"], image});
    EXPECT_EQ(byAddress.code, 0) << byAddress.err;
    EXPECT_TRUE(byAddress.out == volume.frag);
    const CliRun deletedByAddress = RunCliCapture({"cat", "--address", addresses["GONE.TXT"], image});
    EXPECT_EQ(deletedByAddress.code, 0) << deletedByAddress.err;
    EXPECT_TRUE(deletedByAddress.out == volume.gone);
}

TEST(CliCat, RefusesWhatIsNoFileItCanRead)
{
    const CatVolume volume;
    const std::string image = volume.image.Path().string();
    struct Case {
        std::string path;
        int code;
        std::string said;
    };
    const std::vector<Case> cases{
        {"/Dir", 4, "/Dir: is a directory"},
        {"/Nothing.txt", 4, "no file \"Nothing.txt\" in /"},
        {"/Frag.bin/", 1, "name a file"},
        {"/Nowhere/Frag.bin", 4, "Nowhere"},
        {"--address=0:200", 4, "0:200: no listed entry has this address"},
        {"--address=two", 1, "not DIRCLUSTER:SLOT"},
    };
    for (const Case& c : cases) {
        const CliRun r =
            c.path.starts_with("--") ? RunCliCapture({"cat", c.path, image}) : RunCliCapture({"cat", image, c.path});
        EXPECT_EQ(r.code, c.code) << c.path;
        EXPECT_EQ(r.out, "") << c.path;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}
