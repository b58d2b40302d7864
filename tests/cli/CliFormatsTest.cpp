// ls --format csv|json|bodyfile|dfxml read back by independent readers:
// Python's csv, json and xml.etree.ElementTree (tests/cli/read_listing.py)
// and The Sleuth Kit's mactime. The volume holds what each format must
// escape: a long name with a comma, quotes, a '|' and non-ASCII, one with
// an unpaired surrogate, a deleted file with known times and a deleted
// directory.
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "tests/support/PartitionedImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

const std::string kCafe = "Caf\xC3\xA9, \"the\" | draft.txt";

// A FAT12 floppy made by mtools. Windows and mtools refuse '"' and '|' in
// long names and never write an unpaired surrogate, but a damaged or
// crafted volume holds them: the names are written with stand-ins and the
// stand-ins' UTF-16 units in the root's long-name slots replaced after.
class FormatsVolume {
public:
    FormatsVolume()
    {
        copyAt("/Caf\xC3\xA9, 'the' + draft.txt", "draft", "2024-03-05 14:00:00");
        image.MakeDir("/DOCS");
        copyAt("/DOCS/Old letter.txt", "Dear friend,\nthe letter.\n", "2024-07-01 09:30:00");
        copyAt("/DOCS/Keep.txt", "kept", "2024-07-02 10:00:00");
        image.Copy("/Lone X.txt", "lone");
        image.MakeDir("/Gone").Copy("/Gone/Inner note.txt", "inner text");
        image.Delete("/DOCS/Old letter.txt").DeleteTree("/Gone");
        patchRootNames({{u'\'', u'"'}, {u'+', u'|'}, {u'X', char16_t{0xD800}}});
    }

    std::string path() const { return image.Path().string(); }

    FatImage image{ClusterPerSectorFloppy()};

private:
    // mcopy -m keeps the local file's time: written, created and accessed.
    void copyAt(const std::string& dosPath, const std::string& content, const std::string& when)
    {
        const fs::path local = image.Folder() / "staged";
        std::ofstream(local, std::ios::binary) << content;
        RunTool({"touch", "-d", when, local.string()});
        RunTool({"mcopy", "-m", "-i", image.Path().string(), local.string(), "::" + dosPath});
    }

    void patchRootNames(const std::map<char16_t, char16_t>& replace)
    {
        const std::unique_ptr<FAT> fat = image.Mount();
        const std::uint64_t root = std::uint64_t{fat->FirstRootDirSector()} * fat->BytesPerSector();
        const std::uint64_t length = std::uint64_t{fat->RootDirSectors()} * fat->BytesPerSector();
        std::fstream file(image.Path(), std::ios::in | std::ios::out | std::ios::binary);
        for (std::uint64_t slot = root; slot < root + length; slot += 32) {
            unsigned char bytes[32];
            file.seekg(static_cast<std::streamoff>(slot));
            file.read(reinterpret_cast<char*>(bytes), 32);
            if (bytes[11] != 0x0F)
                continue;
            for (int at : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
                const auto unit = static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
                if (const auto to = replace.find(unit); to != replace.end()) {
                    bytes[at] = static_cast<unsigned char>(to->second & 0xFF);
                    bytes[at + 1] = static_cast<unsigned char>(to->second >> 8);
                }
            }
            file.seekp(static_cast<std::streamoff>(slot));
            file.write(reinterpret_cast<const char*>(bytes), 32);
        }
    }
};

// Each entry's address by its long name (else its short name), from the TSV.
std::map<std::string, std::string> addresses(const std::string& image)
{
    const CliRun r = RunCliCapture({"ls", "--recursive", "--into-deleted", "--tsv", image});
    std::map<std::string, std::string> byName;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        byName[fields.at(3).empty() ? fields.at(2) : fields.at(3)] = fields.back();
    }
    return byName;
}

// Runs ls with `args` into a file and has `reader` read it back; returns
// what the reader printed, one record a line.
struct Listing {
    CliRun run;
    std::string readBack;
};

Listing listAndRead(const FormatsVolume& volume, std::vector<std::string> args, const std::string& kind)
{
    args.insert(args.begin(), "ls");
    args.push_back(volume.path());
    Listing listing{RunCliCapture(args), {}};
    const fs::path file = volume.image.Folder() / ("listing." + kind);
    std::ofstream(file, std::ios::binary) << listing.run.out;
    std::vector<std::string> reader{"python3", std::string(KESTRINE_SOURCE_DIR) + "/tests/cli/read_listing.py", kind,
                                    file.string()};
    if (kind == "dfxml")
        reader.push_back(volume.path());
    listing.readBack = RunTool(reader);
    return listing;
}

bool holdsLine(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

} // namespace

TEST(CliFormats, BodyfileGivesMactimeATimelineWithTheDeletedEntriesAndTheirTimesInTheZone)
{
    const FormatsVolume volume;
    // The inode field holds the address as "0-3": mactime takes digits and
    // dashes only.
    std::map<std::string, std::string> at = addresses(volume.path());
    for (auto& [name, address] : at)
        address[address.find(':')] = '-';
    const CliRun r = RunCliCapture(
        {"ls", "--format", "bodyfile", "--recursive", "--into-deleted", "--timezone", "Europe/Berlin", volume.path()});
    ASSERT_EQ(r.code, 0) << r.err;
    // One record a line, eleven fields each, whatever the names hold.
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 10) << line;

    const fs::path body = volume.image.Folder() / "card.body";
    std::ofstream(body, std::ios::binary) << r.out;
    const std::string timeline = RunTool({"mactime", "-b", body.string(), "-d", "-z", "UTC"});
    // The name as it is: mactime decodes the %7C the '|' was written as.
    // 14:00 in Berlin in March is 13:00 UTC; its access date's midnight is
    // 23:00 the day before. In July Berlin is two hours ahead.
    const std::string cafe = "\"/Caf\xC3\xA9, \"\"the\"\" | draft.txt\""; // quoted as CSV quotes it
    for (const std::string& line : {
             "Mon Mar 04 2024 23:00:00,5,.a..,r/rrwxrwxrwx,0,0," + at.at(kCafe) + "," + cafe,
             "Tue Mar 05 2024 13:00:00,5,m..b,r/rrwxrwxrwx,0,0," + at.at(kCafe) + "," + cafe,
             "Sun Jun 30 2024 22:00:00,25,.a..,r/rrwxrwxrwx,0,0," + at.at("Old letter.txt") +
                 ",\"/DOCS/Old letter.txt (deleted)\"",
             "Mon Jul 01 2024 07:30:00,25,m..b,r/rrwxrwxrwx,0,0," + at.at("Old letter.txt") +
                 ",\"/DOCS/Old letter.txt (deleted)\"",
         })
        EXPECT_TRUE(holdsLine(timeline, line)) << line << "\nin:\n" << timeline;
    EXPECT_NE(timeline.find(",d/drwxrwxrwx,0,0," + at.at("Gone") + ",\"/Gone (deleted)\""), std::string::npos)
        << timeline;
    EXPECT_NE(timeline.find(",r/rrwxrwxrwx,0,0," + at.at("Inner note.txt") + ",\"/Gone/Inner note.txt (deleted)\""),
              std::string::npos)
        << timeline;
}

TEST(CliFormats, CsvReadsBackWithPythonsCsvModuleFieldForField)
{
    const FormatsVolume volume;
    const auto at = addresses(volume.path());
    const Listing csv = listAndRead(
        volume, {"--format", "csv", "--recursive", "--into-deleted", "--verify", "--timezone", "Europe/Berlin"}, "csv");
    ASSERT_EQ(csv.run.code, 0) << csv.run.err;
    for (
        const std::string& record : {
            R"({"accessed": "2024-03-05", "address": ")" + at.at(kCafe) +
                R"(", "cluster": "2", "cluster_inferred": "", "condition": "", "created": )"
                R"("2024-03-05T14:00:00.00+01:00", "dir": "/", "kind": "file", "long": "Caf\u00e9, \"the\" | )"
                R"(draft.txt", "long_state": "complete", "modified": "05.03.2024 14:00", "mtime": )"
                R"("2024-03-05T14:00:00+01:00", "path": "/Caf\u00e9, \"the\" | draft.txt", "short": )"
                R"("CAF\u00c9__~1.TXT", "size": "5", "verdict": ""})",
            R"({"accessed": "2024-07-01", "address": ")" + at.at("Old letter.txt") +
                R"(", "cluster": "4", "cluster_inferred": "", "condition": "Recoverable", "created": )"
                R"("2024-07-01T09:30:00.00+02:00", "dir": "/DOCS", "kind": "deleted-file", "long": "Old letter.txt", )"
                R"("long_state": "complete", "modified": "01.07.2024 09:30", "mtime": "2024-07-01T09:30:00+02:00", )"
                R"x("path": "/DOCS/Old letter.txt", "short": "OLDLET~1.TXT", "size": "25", "verdict": "verified (text)"})x",
        })
        EXPECT_TRUE(holdsLine(csv.readBack, record)) << record << "\nin:\n" << csv.readBack;
    EXPECT_NE(csv.readBack.find(R"("kind": "deleted-dir", "long": "Gone", "long_state": "complete")"),
              std::string::npos);
    EXPECT_NE(csv.readBack.find(R"("path": "/Gone/Inner note.txt")"), std::string::npos);
}

TEST(CliFormats, JsonLinesAreValidUtf8AndJsonEvenWithAnUnpairedSurrogate)
{
    const FormatsVolume volume;
    const auto at = addresses(volume.path());
    const Listing json = listAndRead(volume, {"--format", "json", "--recursive", "--into-deleted"}, "json");
    ASSERT_EQ(json.run.code, 0) << json.run.err;
    // Times in UTC, the default; numbers and flags bare, absent times null.
    const std::string cafe = R"({"accessed": "2024-03-05", "address": ")" + at.at(kCafe) +
                             R"(", "cluster": 2, "cluster_inferred": false, "condition": "", "created": )"
                             R"("2024-03-05T14:00:00.00Z", "dir": "/", "kind": "file", "long": "Caf\u00e9, \"the\" | )"
                             R"(draft.txt", "long_state": "complete", "modified": "05.03.2024 14:00", "mtime": )"
                             R"("2024-03-05T14:00:00Z", "path": "/Caf\u00e9, \"the\" | draft.txt", "short": )"
                             R"("CAF\u00c9__~1.TXT", "size": 5})";
    EXPECT_TRUE(holdsLine(json.readBack, cafe)) << json.readBack;
    // The unpaired surrogate comes out as U+FFFD.
    EXPECT_NE(json.readBack.find(R"("long": "Lone \ufffd.txt")"), std::string::npos) << json.readBack;
    EXPECT_NE(json.readBack.find(R"("path": "/Gone/Inner note.txt")"), std::string::npos);
}

TEST(CliFormats, DfxmlByteRunsGiveEachFilesBytesFromTheImage)
{
    const FormatsVolume volume;
    const auto at = addresses(volume.path());
    const Listing xml = listAndRead(
        volume, {"--format", "dfxml", "--recursive", "--into-deleted", "--timezone", "Europe/Berlin"}, "dfxml");
    ASSERT_EQ(xml.run.code, 0) << xml.run.err;
    EXPECT_TRUE(xml.readBack.starts_with(R"({"image_filename": ")" + volume.path() +
                                         R"(", "program": "kestrine-cli", "volume_offset": "0"})"));
    // fs_offset of cluster 2: 33 sectors of boot, FATs and root before it.
    const std::string cafe = R"({"alloc": "1", "atime": "2024-03-05T00:00:00+01:00", "byte_runs": [{"file_offset": )"
                             R"("0", "fs_offset": "16896", "img_offset": "16896", "len": "5"}], "content": "draft", )"
                             R"("crtime": "2024-03-05T14:00:00.00+01:00", "filename": "/Caf\u00e9, \"the\" | )"
                             R"(draft.txt", "filesize": "5", "inode": ")" +
                             at.at(kCafe) + R"(", "mtime": "2024-03-05T14:00:00+01:00", "name_type": "r"})";
    EXPECT_TRUE(holdsLine(xml.readBack, cafe)) << xml.readBack;
    // A deleted file's runs are those its recovery takes.
    EXPECT_NE(xml.readBack.find(R"("content": "Dear friend,\nthe letter.\n", "crtime": )"
                                R"("2024-07-01T09:30:00.00+02:00", "filename": "/DOCS/Old letter.txt", )"
                                R"("filesize": "25", "inode": ")" +
                                at.at("Old letter.txt") + "\""),
              std::string::npos)
        << xml.readBack;
    EXPECT_NE(xml.readBack.find(R"("alloc": "0")"), std::string::npos);
    EXPECT_NE(xml.readBack.find(R"("content": "inner text")"), std::string::npos) << xml.readBack;
    EXPECT_NE(
        xml.readBack.find(R"("filename": "/Gone", "filesize": "0", "inode": ")" + at.at("Gone") + R"(", "mtime")"),
        std::string::npos)
        << xml.readBack;
}

TEST(CliFormats, DfxmlImageOffsetsCountThePartitionsStart)
{
    // Text that differs at every position, so a misplaced run shows, and
    // that the reader prints as it is.
    const auto text = [](char tag, int length) {
        std::string content;
        for (int i = 0; content.size() < static_cast<std::size_t>(length); ++i)
            content += tag + std::to_string(100000 + i) + ' ';
        content.resize(static_cast<std::size_t>(length));
        return content;
    };
    PartitionedImage card = MakeCard();
    card.Copy(1, "/Kept note.txt", text('K', 3000)).Copy(1, "/Lost note.txt", text('L', 5000));
    card.Delete(1, "/Lost note.txt");
    const CliRun r = RunCliCapture({"ls", "--format", "dfxml", "--partition", "2", card.Path().string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const fs::path file = card.Folder() / "card.xml";
    std::ofstream(file, std::ios::binary) << r.out;
    const std::string read = RunTool({"python3", std::string(KESTRINE_SOURCE_DIR) + "/tests/cli/read_listing.py",
                                      "dfxml", file.string(), card.Path().string()});
    EXPECT_NE(read.find(R"("volume_offset": ")" + std::to_string(card.Offset(1)) + "\""), std::string::npos) << read;
    // The bytes at img_offset in the whole image are each file's, the
    // deleted one's too.
    EXPECT_NE(read.find(R"("content": ")" + text('K', 3000) + R"(", )"), std::string::npos) << read;
    EXPECT_NE(read.find(R"("content": ")" + text('L', 5000) + R"(", )"), std::string::npos) << read;
}

TEST(CliFormats, CsvCellsThatASpreadsheetWouldRunAsAFormulaBeginWithAQuote)
{
    FatImage image(ClusterPerSectorFloppy());
    // Long names all: none of them is an 8.3 name.
    const std::vector<std::string> names = {"=1+2.txt", "+Sum.txt", "-Minus file.txt", "@At file.txt"};
    for (const std::string& name : names)
        image.Copy("/" + name, "text of " + name);
    for (const std::string& name : names)
        image.Delete("/" + name);
    const fs::path out = image.Folder() / "out", report = image.Folder() / "run.csv";
    const CliRun all =
        RunCliCapture({"recover", "--all", "--report", report.string(), "-o", out.string(), image.Path().string()});
    ASSERT_EQ(all.code, 0) << all.err;
    const CliRun csv = RunCliCapture({"ls", "--format", "csv", image.Path().string()});
    const CliRun json = RunCliCapture({"ls", "--format", "json", image.Path().string()});
    const CliRun tsv = RunCliCapture({"ls", "--tsv", image.Path().string()});
    const std::string records = ReadWholeFile(report);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_NE(csv.out.find(",'" + name + ","), std::string::npos) << csv.out;  // the long name's cell
        EXPECT_NE(records.find("\n'" + name + ","), std::string::npos) << records; // the path's, first in a record
        EXPECT_EQ(ReadWholeFile(out / name), "text of " + name);
        // The other formats keep the name as it is.
        EXPECT_NE(json.out.find("\"long\":\"" + name + "\""), std::string::npos) << json.out;
        EXPECT_NE(tsv.out.find("\t" + name + "\t"), std::string::npos) << tsv.out;
    }
}

TEST(CliFormats, FormatAndTimezoneRefuseWhatTheyCannotTake)
{
    const FormatsVolume volume;
    const struct {
        std::vector<std::string> args;
        const char* said;
    } refusals[] = {
        {{"ls", "--format", "xml", volume.path()}, "--format"},
        {{"ls", "--tsv", "--format", "csv", volume.path()}, "--tsv is --format tsv"},
        {{"ls", "--format", "csv", "--timezone", "Mars/Olympus", volume.path()}, "no such time zone"},
        {{"ls", "--format", "csv", "--timezone", "../../etc/passwd", volume.path()}, "not a time zone name"},
        {{"ls", "--format", "csv", "--timezone", "/etc/localtime", volume.path()}, "not a time zone name"},
    };
    for (const auto& refusal : refusals) {
        const CliRun r = RunCliCapture(refusal.args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(refusal.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}
