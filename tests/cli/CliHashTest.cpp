// --hash on recover, recover -o -, recover --all and ls --verify: the values
// each prints are those coreutils' md5sum, sha1sum and sha256sum compute
// over the files recovered, and the single file's lines are theirs.
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "tests/support/Fragmented.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kKinds{"md5", "sha1", "sha256"};

// Split.bin written around Keep.bin (Split at clusters 2 and 4-5, Keep at
// 3), then "Note, final.txt" (6-8), and Live.txt; Split and Note deleted.
struct HashVolume {
    HashVolume()
    {
        WriteAround(image, "/Split.bin", split, 512, "/Keep.bin", PatternContent(400, 2));
        image.Copy("/Note, final.txt", note).Copy("/Live.txt", "still here\n");
        image.Delete("/Split.bin").Delete("/Note, final.txt");
    }
    FatImage image{ClusterPerSectorFloppy()};
    std::string split = PatternContent(1500, 1);
    std::string note = std::string(1200, 'n').replace(0, 24, "a note, with commas, in\n");
};

// What coreutils' <kind>sum says of a file: its hexadecimal value.
std::string coreutilsHash(const std::string& kind, const fs::path& file)
{
    const std::string line = RunTool({kind + "sum", file.string()});
    return line.substr(0, line.find(' '));
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> split(const std::string& text, char at)
{
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t to; (to = text.find(at, from)) != std::string::npos; from = to + 1)
        fields.push_back(text.substr(from, to - from));
    fields.push_back(text.substr(from));
    return fields;
}

// The hashes a command printed, each with the file holding the bytes it
// describes.
struct Printed {
    fs::path bytes;
    std::map<std::string, std::string> hashes; // kind -> hex
};

} // namespace

TEST(CliHash, EveryFormAgreesWithCoreutils)
{
    const HashVolume volume;
    const TempDir out;
    const std::string image = volume.image.Path().string();
    const fs::path all = out.Path() / "all";
    const std::string hashes = "md5,sha1,sha256";

    struct Case {
        const char* form;
        std::function<std::vector<Printed>()> run;
    };
    const std::vector<Case> cases{
        {"recover, its lines as md5sum/sha1sum/sha256sum print them and read them back with -c",
         [&] {
             const fs::path target = out.Path() / "note.txt";
             const CliRun r = RunCliCapture(
                 {"recover", "--plain", "--hash", hashes, "-o", target.string(), image, "/Note, final.txt"});
             EXPECT_EQ(r.code, 0) << r.err;
             Printed printed{target, {}};
             std::vector<std::string> sums;
             for (const std::string& line : lines(r.err))
                 if (!line.starts_with("kestrine-cli: "))
                     sums.push_back(line);
             EXPECT_EQ(sums.size(), 3u) << r.err;
             for (std::size_t k = 0; k < sums.size() && k < 3; ++k) {
                 EXPECT_EQ(sums[k] + "\n", RunTool({kKinds[k] + "sum", target.string()}));
                 printed.hashes[kKinds[k]] = sums[k].substr(0, sums[k].find(' '));
             }
             // The whole of stderr, saved, is what the -c of each reads:
             // it fails on a value that does not match.
             const fs::path saved = out.Path() / "stderr.txt";
             std::ofstream(saved) << r.err;
             for (const std::string& kind : kKinds)
                 EXPECT_NO_THROW(RunTool({kind + "sum", "-c", saved.string()})) << kind;
             return std::vector<Printed>{printed};
         }},
        {"recover -o -: the bytes on stdout, the hashes on stderr named -",
         [&] {
             const CliRun r =
                 RunCliCapture({"recover", "--plain", "--hash", "sha256,md5", "-o", "-", image, "/Split.bin"});
             EXPECT_EQ(r.code, 0) << r.err;
             const fs::path bytes = out.Path() / "stdout.bin";
             std::ofstream(bytes, std::ios::binary) << r.out;
             Printed printed{bytes, {}};
             std::vector<std::string> sums;
             for (const std::string& line : lines(r.err))
                 if (!line.starts_with("kestrine-cli: "))
                     sums.push_back(line);
             EXPECT_EQ(sums.size(), 2u) << r.err; // in the order asked for
             if (sums.size() == 2) {
                 EXPECT_TRUE(sums[0].ends_with("  -") && sums[0].size() == 64 + 3) << sums[0];
                 EXPECT_TRUE(sums[1].ends_with("  -") && sums[1].size() == 32 + 3) << sums[1];
                 printed.hashes["sha256"] = sums[0].substr(0, 64);
                 printed.hashes["md5"] = sums[1].substr(0, 32);
             }
             return std::vector<Printed>{printed};
         }},
        {"recover --all: md5=... sha1=... sha256=... after each line's verdict",
         [&] {
             const CliRun r =
                 RunCliCapture({"recover", "--all", "--plain", "--hash", hashes, "-o", all.string(), image});
             EXPECT_EQ(r.code, 0) << r.err;
             std::vector<Printed> found;
             for (const std::string& line : lines(r.out)) {
                 if (line.find(" bytes  recovered  ") == std::string::npos)
                     continue;
                 const std::string tail = line.substr(line.rfind("  ") + 2);
                 Printed printed{all / line.substr(0, line.find("  ")), {}};
                 for (const std::string& field : split(tail, ' '))
                     printed.hashes[field.substr(0, field.find('='))] = field.substr(field.find('=') + 1);
                 EXPECT_EQ(printed.hashes.size(), 3u) << line;
                 found.push_back(printed);
             }
             EXPECT_EQ(found.size(), 2u) << r.out;
             return found;
         }},
        {"ls --verify --tsv: a column per hash at the end, for the deleted files only",
         [&] {
             const CliRun r = RunCliCapture({"ls", "--verify", "--tsv", "--hash", hashes, image});
             EXPECT_EQ(r.code, 0) << r.err;
             const std::vector<std::string> rows = lines(r.out);
             std::vector<std::string> header = split(rows.at(0), '\t');
             EXPECT_EQ(std::vector<std::string>(header.end() - 5, header.end()),
                       (std::vector<std::string>{"verdict", "address", "md5", "sha1", "sha256"}));
             std::vector<Printed> found;
             for (std::size_t i = 1; i < rows.size(); ++i) {
                 const std::vector<std::string> fields = split(rows[i], '\t');
                 EXPECT_EQ(fields.size(), header.size()) << rows[i];
                 if (fields.size() != header.size())
                     continue;
                 if (fields[1] != "deleted-file") {
                     EXPECT_EQ(fields.back(), "") << rows[i];
                     continue;
                 }
                 Printed printed{all / fields[3], {}}; // the files recover --all wrote, by long name
                 for (std::size_t k = 0; k < 3; ++k)
                     printed.hashes[kKinds[k]] = fields[header.size() - 3 + k];
                 found.push_back(printed);
             }
             EXPECT_EQ(found.size(), 2u) << r.out;
             return found;
         }},
        {"ls --verify --format json, csv, dfxml: fields per hash, as Python's json, csv and xml modules read them",
         [&] {
             // Each deleted file's long name and hashes, one line each, as
             // an independent reader finds them in the output.
             const std::map<std::string, std::string> readers{
                 {"json", "import json,sys\n"
                          "for o in map(json.loads, open(sys.argv[1])):\n"
                          "    if o['kind'] == 'deleted-file': print(o['long'], o['md5'], o['sha1'], o['sha256'], "
                          "sep='\\t')\n"},
                 {"csv", "import csv,sys\n"
                         "for o in csv.DictReader(open(sys.argv[1], newline=''), strict=True):\n"
                         "    if o['kind'] == 'deleted-file': print(o['long'], o['md5'], o['sha1'], o['sha256'], "
                         "sep='\\t')\n"},
                 {"dfxml", "import sys, xml.etree.ElementTree as ET\n"
                           "for f in ET.parse(sys.argv[1]).iter('fileobject'):\n"
                           "    if f.findtext('alloc') == '0':\n"
                           "        h = {d.get('type'): d.text for d in f.iter('hashdigest')}\n"
                           "        print(f.findtext('filename').lstrip('/'), h['md5'], h['sha1'], h['sha256'], "
                           "sep='\\t')\n"},
             };
             std::vector<Printed> found;
             for (const auto& [format, reader] : readers) {
                 const CliRun r = RunCliCapture({"ls", "--verify", "--format", format, "--hash", hashes, image});
                 EXPECT_EQ(r.code, 0) << format << ": " << r.err;
                 const fs::path listing = out.Path() / ("listing." + format);
                 std::ofstream(listing, std::ios::binary) << r.out;
                 const std::vector<std::string> read = lines(RunTool({"python3", "-c", reader, listing.string()}));
                 EXPECT_EQ(read.size(), 2u) << format << ": " << r.out;
                 for (const std::string& line : read) {
                     const std::vector<std::string> fields = split(line, '\t');
                     if (fields.size() != 4)
                         continue;
                     found.push_back(
                         {all / fields[0], {{"md5", fields[1]}, {"sha1", fields[2]}, {"sha256", fields[3]}}});
                 }
             }
             return found;
         }},
        {"ls --verify --format bodyfile: the MD5 field",
         [&] {
             const CliRun r = RunCliCapture({"ls", "--verify", "--format", "bodyfile", "--hash", "sha1,md5", image});
             EXPECT_EQ(r.code, 0) << r.err;
             std::vector<Printed> found;
             for (const std::string& line : lines(r.out)) {
                 const std::vector<std::string> fields = split(line, '|');
                 if (fields.size() < 2 || !fields[1].ends_with(" (deleted)"))
                     continue;
                 const std::string name = fields[1].substr(1, fields[1].size() - 1 - std::string(" (deleted)").size());
                 found.push_back({all / name, {{"md5", fields[0]}}});
             }
             EXPECT_EQ(found.size(), 2u) << r.out;
             return found;
         }},
        {"ls --verify: the table's columns",
         [&] {
             const CliRun r = RunCliCapture({"ls", "--verify", "--hash", "sha1", image});
             EXPECT_EQ(r.code, 0) << r.err;
             const std::vector<std::string> rows = lines(r.out);
             const std::string& header = rows.at(0);
             EXPECT_TRUE(header.find("  Verdict  ") != std::string::npos && header.ends_with("  SHA1")) << header;
             std::vector<Printed> found; // the value in the column, under its header
             for (const std::string& row : rows)
                 if (row.starts_with("SPLIT.BIN ") && row.size() == header.size() - 4 + 40)
                     found.push_back({all / "Split.bin", {{"sha1", row.substr(header.size() - 4)}}});
             EXPECT_EQ(found.size(), 1u) << r.out;
             return found;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        for (const Printed& printed : c.run()) {
            SCOPED_TRACE(printed.bytes.string());
            const std::string bytes = ReadWholeFile(printed.bytes);
            EXPECT_TRUE(bytes == volume.split || bytes == volume.note); // the original, whole
            for (const auto& [kind, hex] : printed.hashes)
                EXPECT_EQ(hex, coreutilsHash(kind, printed.bytes)) << kind;
        }
    }
}

TEST(CliHash, ListsThatAreNoHashesAreUsageErrors)
{
    const HashVolume volume;
    const TempDir out;
    const std::string image = volume.image.Path().string();
    struct Case {
        std::vector<std::string> args;
        std::string said; // in the error
    };
    const std::vector<Case> cases{
        {{"recover", "--hash", "md5,crc32", "-o", "-", image, "/Split.bin"}, "\"crc32\" is no hash"},
        {{"recover", "--all", "--hash", "SHA256", "-o", out.Path().string(), image}, "\"SHA256\" is no hash"},
        {{"recover", "--hash", "md5,", "-o", "-", image, "/Split.bin"}, "an empty name is no hash"},
        {{"ls", "--verify", "--hash", "", image}, "an empty name is no hash"},
        {{"ls", "--hash", "md5", image}, "--hash: goes with --verify"},
    };
    for (const Case& c : cases) {
        const CliRun r = RunCliCapture(c.args);
        EXPECT_EQ(r.code, 1) << c.args[2];
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(fs::is_empty(out.Path())); // nothing recovered
}
