// The DFXML writer read back by Python's xml.etree.ElementTree: every kind
// of text a damaged volume can hand it comes back as the writer says.
#include "cli/Dfxml.h"
#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace kestrine;
using namespace kestrine::test;

namespace {

std::string readBack(const std::string& document, const TempDir& dir)
{
    const std::filesystem::path file = dir.Path() / "listing.xml";
    std::ofstream(file, std::ios::binary) << document;
    return RunTool(
        {"python3", std::string(KESTRINE_SOURCE_DIR) + "/tests/cli/read_listing.py", "dfxml", file.string()});
}

} // namespace

TEST(DfxmlWriter, NamesOfEveryKindReadBackAsWrittenOrAsTheReplacementCharacter)
{
    std::ostringstream out;
    cli::DfxmlWriter xml(out, {"card <1>.img", "kestrine-cli ls --format dfxml 'card <1>.img'"});
    xml.BeginVolume({1048576, 512, 2048, "fat16"});
    cli::DfxmlFileObject file;
    // Markup, quotes, tab, CR and LF; a control byte and a byte that is no
    // UTF-8, neither of which XML can hold; non-ASCII kept as it is.
    file.Filename = std::string("/a&<b>\"'\t\r\n\x01z\xFF|Caf\xC3\xA9");
    file.Size = 5000;
    file.Allocated = false;
    file.Inode = "2:17";
    file.Mtime = "2024-03-05T14:00:00+01:00";
    file.ByteRuns = {{0, 4096, 1052672, 2048}, {2048, 10240, 1058816, 2952}};
    file.Hashes = {{"md5", "0123456789abcdef0123456789abcdef"}};
    file.Extra = {{"recovery", "partially destroyed"}};
    xml.Write(file);
    xml.Finish();

    const TempDir dir;
    EXPECT_EQ(readBack(out.str(), dir),
              R"({"image_filename": "card <1>.img", "program": "kestrine-cli", "volume_offset": "1048576"})"
              "\n"
              R"({"alloc": "0", "byte_runs": [{"file_offset": "0", "fs_offset": "4096", "img_offset": "1052672", )"
              R"("len": "2048"}, {"file_offset": "2048", "fs_offset": "10240", "img_offset": "1058816", "len": )"
              R"("2952"}], "filename": "/a&<b>\"'\t\r\n\ufffdz\ufffd|Caf\u00e9", "filesize": "5000", )"
              R"("hash_md5": "0123456789abcdef0123456789abcdef", "inode": "2:17", "mtime": )"
              R"("2024-03-05T14:00:00+01:00", "name_type": "r", "recovery": "partially destroyed"})"
              "\n");
}

TEST(DfxmlWriter, RefusesAnExtraElementNameThatIsNoXmlName)
{
    std::ostringstream out;
    cli::DfxmlWriter xml(out, {"x.img", "kestrine-cli"});
    for (const char* name : {"", "1abc", "a b", "a><script", "-x"}) {
        cli::DfxmlFileObject file;
        file.Extra = {{name, "v"}};
        EXPECT_THROW(xml.Write(file), std::invalid_argument) << name;
    }
}
