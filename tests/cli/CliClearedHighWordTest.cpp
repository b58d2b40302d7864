// kestrine-cli over a deleted FAT32 file whose first cluster lost its high
// word: the listing shows the inferred cluster and says so, and the
// recovery takes the file's own bytes from there.
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "tests/support/HighWord.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// The TSV line whose short name (third column) is `shortName`, split into its fields.
std::vector<std::string> tsvRow(const std::string& tsv, const std::string& shortName)
{
    std::istringstream lines(tsv);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        if (line.back() == '\t')
            fields.emplace_back();
        if (fields.size() > 2 && fields[2] == shortName)
            return fields;
    }
    return {};
}

} // namespace

TEST(CliClearedHighWord, ListedAsInferredAndRecoveredWhole)
{
    // 40 MB of 512-byte clusters; the filler takes clusters 3 to 65,538,
    // so the photo begins above 65,536 and its low word names a cluster
    // in use.
    FatImage image({32, 40000, 512, 1});
    const std::string photo = PlasmaJpeg(image.Folder(), 7, 120, 90);
    image.Copy("/FILLER.BIN", std::string(65536u * 512u, '\0')).Copy("/Holiday photo.jpg", photo);
    image.Delete("/Holiday photo.jpg");
    const std::uint32_t written = ClearHighWord(image.Path(), "HOLIDA~1JPG");

    const CliRun ls = RunCliCapture({"ls", "--tsv", image.Path().string()});
    ASSERT_EQ(ls.code, 0) << ls.err;
    EXPECT_EQ(ls.out.substr(0, ls.out.find('\n')),
              "dir\tkind\tshort\tlong\tsize\tcluster\tmodified\tcondition\tcreated\tmtime\taccessed\tlong_state\t"
              "cluster_inferred\taddress");
    const std::vector<std::string> row = tsvRow(ls.out, "HOLIDA~1.JPG");
    ASSERT_EQ(row.size(), 14u) << ls.out;
    EXPECT_EQ(row[5], std::to_string(written));
    EXPECT_EQ(row[7], "Recoverable");
    EXPECT_EQ(row[12], "yes");
    EXPECT_EQ(tsvRow(ls.out, "FILLER.BIN").at(12), "");

    const std::string target = (image.Folder() / "back.jpg").string();
    const CliRun recovered =
        RunCliCapture({"recover", "--output", target, image.Path().string(), "/Holiday photo.jpg"});
    ASSERT_EQ(recovered.code, 0) << recovered.err;
    EXPECT_EQ(ReadWholeFile(target), photo);
}
