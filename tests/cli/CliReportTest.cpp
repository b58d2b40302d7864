// recover --all --report: a CSV record for every file attempted, read back
// by Python's csv module and checked against the volume the test made and
// coreutils' hashes of the files written.
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "tests/support/Fragmented.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

using Records = std::vector<std::vector<std::string>>;

// What the Python readers print: records parted by \x1e, their fields by
// \x1f (no name or value holds either).
Records splitRecords(const std::string& text)
{
    Records records;
    // The test has to be "less than", since from ends one past the size after the last record.
    // Empty text gives no records.
    for (std::size_t from = 0; from < text.size();) {
        // The last record has no \x1e after it; find then returns npos, and min turns that into
        // the end of the text.
        const std::size_t end = std::min(text.find('\x1e', from), text.size());
        const std::string line = text.substr(from, end - from);
        std::vector<std::string> fields;
        std::size_t at = 0;
        for (std::size_t to; (to = line.find('\x1f', at)) != std::string::npos; at = to + 1)
            fields.push_back(line.substr(at, to - at));
        // What follows the last \x1f is a field too, even when empty: "a\x1f" gives "a" and "".
        // Without this a record with an empty last column would come out one field short.
        fields.push_back(line.substr(at));
        records.push_back(fields);
        from = end + 1;
    }
    return records;
}

// The CSV's records as Python's csv module reads them.
Records readCsv(const fs::path& file)
{
    // newline='' hands the line ends to the csv module untouched, and strict=True makes it raise
    // on malformed quoting instead of guessing. The doubled backslashes let Python, not C++,
    // interpret \x1e and \x1f.
    const std::string text =
        RunTool({"python3", "-c",
                 "import csv, sys\n"
                 "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), strict=True))\n"
                 "sys.stdout.write('\\x1e'.join('\\x1f'.join(row) for row in rows))\n",
                 file.string()});
    return splitRecords(text);
}

std::string hashOf(const std::string& kind, const fs::path& file)
{
    // The kind names the tool, so "md5" runs md5sum. It prints the hash, spaces and the file name,
    // and the cut at the first space keeps the hash.
    const std::string line = RunTool({kind + "sum", file.string()});
    return line.substr(0, line.find(' '));
}

// Split.bin written around Keep.bin (Split at clusters 2 and 4-5, Keep at
// 3), "Note, final.txt" at 6-8, and Sub/Old.txt; the three deleted.
struct ReportVolume {
    ReportVolume()
    {
        // The members below are initialized before this body runs, so split and note already hold
        // their contents. Split.bin's 1500 bytes need three clusters: the first 512 bytes go to
        // cluster 2, Keep.bin takes 3, and the remaining 988 bytes go to 4 and 5.
        WriteAround(image, "/Split.bin", split, 512, "/Keep.bin", PatternContent(400, 2));
        // The order of copying fixes the clusters the tests expect: the note's 1200 bytes take
        // 6-8, the folder Sub takes 9 and Old.txt takes 10.
        image.Copy("/Note, final.txt", note).MakeDir("/Sub").Copy("/Sub/Old.txt", "old\n");
        // Deleted after everything is written, so that no later copy can reuse a freed cluster.
        // Keep.bin stays live, and its cluster must not turn up in Split.bin.
        image.Delete("/Split.bin").Delete("/Note, final.txt").Delete("/Sub/Old.txt");
    }
    FatImage image{ClusterPerSectorFloppy()};
    std::string split = PatternContent(1500, 1);
    // The replacement is exactly 23 characters long, so the size stays 1200.
    std::string note = std::string(1200, 'n').replace(0, 23, "a note, with \"commas\",\n");
};

} // namespace

TEST(CliReport, CsvRecordsEveryFileAsPythonReadsIt)
{
    const ReportVolume volume;
    const TempDir out;
    const fs::path folder = out.Path() / "rescued", report = out.Path() / "report.csv";
    // The hashes are asked for as sha256 before md5, and the header below must show the columns in
    // that order.
    const CliRun r = RunCliCapture({"recover", "--all", "--recursive", "--plain", "--hash", "sha256,md5", "--report",
                                    report.string(), "-o", folder.string(), volume.image.Path().string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(ReadWholeFile(report).ends_with("\r\n")); // RFC 4180's line ends

    const Records records = readCsv(report);
    // A header and three files. This is an ASSERT because the records are indexed from here on.
    ASSERT_EQ(records.size(), 4u) << ReadWholeFile(report);
    EXPECT_EQ(records[0], (std::vector<std::string>{"path", "volume_path", "size", "clusters", "verdict", "sha256",
                                                    "md5", "outcome", "reason", "unreadable"}));
    struct Expected {
        std::string path, volumePath, size, clusters, content;
    };
    // In the order the report lists them. The comma in "Note, final.txt" and the one in "2,4-5"
    // need quoting in a CSV, so reading them back as single fields checks that too.
    const std::vector<Expected> expected{
        {"Note, final.txt", "/NOTE_F~1.TXT", "1200", "6-8", volume.note},
        {"Split.bin", "/SPLIT.BIN", "1500", "2,4-5", volume.split},
        {"Sub/Old.txt", "/SUB/OLD.TXT", "4", "10", "old\n"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Record 0 is the header, so file i is record i + 1.
        const std::vector<std::string>& record = records[i + 1];
        const Expected& want = expected[i];
        SCOPED_TRACE(want.path);
        ASSERT_EQ(record.size(), 10u);
        EXPECT_EQ(record[0], want.path);
        EXPECT_EQ(record[1], want.volumePath);
        EXPECT_EQ(record[2], want.size);
        EXPECT_EQ(record[3], want.clusters);
        EXPECT_FALSE(record[4].empty()); // the verdict, as the line on stdout gives it
        // The line on stdout must agree with the report in path, size and verdict, for instance
        // "Sub/Old.txt  4 bytes  recovered  " and then the verdict.
        EXPECT_NE(r.out.find(record[0] + "  " + record[2] + " bytes  recovered  " + record[4]), std::string::npos);
        const fs::path written = folder / want.path;
        EXPECT_TRUE(ReadWholeFile(written) == want.content);
        // Hashed again from the file on disk by another program, so the report is held to what was
        // really written.
        EXPECT_EQ(record[5], hashOf("sha256", written));
        EXPECT_EQ(record[6], hashOf("md5", written));
        EXPECT_EQ(record[7], "recovered");
        EXPECT_EQ(record[8], "");
        EXPECT_EQ(record[9], ""); // every sector was read
    }
}

TEST(CliReport, AFileThatIsNotWrittenIsRecordedWithItsReason)
{
    const ReportVolume volume;
    const TempDir out;
    // The upper-case extension is deliberate: the format is chosen from it whatever its case.
    const fs::path folder = out.Path() / "rescued", report = out.Path() / "r.CSV";
    // A file where the folder Sub is to be made: that folder cannot be made.
    fs::create_directories(folder);
    std::ofstream(folder / "Sub") << "in the way";
    const CliRun r = RunCliCapture({"recover", "--all", "--recursive", "--plain", "--hash", "md5", "--report",
                                    report.string(), "-o", folder.string(), volume.image.Path().string()});
    // One file that cannot be written makes the whole run exit with 5, although the others are
    // recovered.
    EXPECT_EQ(r.code, 5) << r.err;
    const Records records = readCsv(report);
    ASSERT_EQ(records.size(), 4u) << ReadWholeFile(report);
    const std::vector<std::string>& failed = records[3];
    // Nine columns instead of ten, as one hash was asked for. Everything after the hash moves up
    // by one, so outcome is 6 and reason is 7.
    ASSERT_EQ(failed.size(), 9u);
    EXPECT_EQ(failed[0], "Sub/Old.txt");
    EXPECT_EQ(failed[1], "/SUB/OLD.TXT");
    EXPECT_EQ(failed[4], ""); // nothing was written, so nothing was checked or hashed
    EXPECT_EQ(failed[5], "");
    EXPECT_EQ(failed[6], "failed");
    EXPECT_NE(failed[7].find("Sub"), std::string::npos) << failed[7]; // the folder, and the system's words
    EXPECT_NE(r.out.find("failed: " + failed[7]), std::string::npos) << r.out;
    // The run goes on past a failure: the note in record 1 is still recovered.
    EXPECT_EQ(records[1][6], "recovered");
}

TEST(CliReport, RefusedBeforeAnythingIsRecovered)
{
    const ReportVolume volume;
    const TempDir out;
    const std::string image = volume.image.Path().string();
    const fs::path folder = out.Path() / "rescued", taken = out.Path() / "taken.csv";
    std::ofstream(taken) << "an earlier report";
    // The link's target does not exist, so a check that follows links would find the name free. It
    // must count as taken all the same.
    fs::create_symlink(out.Path() / "nowhere.csv", out.Path() / "dangling.csv");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string said;
    };
    // Three reports that cannot be created give 5, and a file name of no known format gives 1 as a
    // usage error.
    const std::vector<Case> cases{
        {{"--report", taken.string()}, 5, "taken.csv: already exists"},
        {{"--report", (out.Path() / "dangling.csv").string()}, 5, "dangling.csv: already exists"},
        {{"--report", (out.Path() / "no" / "such" / "folder.csv").string()}, 5, "the report cannot be made"},
        {{"--report", (out.Path() / "report.txt").string()}, 1, "name a .csv, .xml or .dfxml file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"recover", "--all", "-o", folder.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(image);
        const CliRun r = RunCliCapture(args);
        // In every case args[1] is the report's path, which identifies the case in a failure
        // message.
        EXPECT_EQ(r.code, c.code) << c.args[1];
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // The folder is never created by the test, so its absence shows that recovery had not
        // begun when the report was refused.
        EXPECT_FALSE(fs::exists(folder)) << c.args[1]; // nothing recovered
    }
    EXPECT_EQ(ReadWholeFile(taken), "an earlier report");
    // The output and the file are both acceptable here; --report without --all is what gets
    // refused.
    const CliRun single =
        RunCliCapture({"recover", "--report", (out.Path() / "one.csv").string(), "-o", "-", image, "/Split.bin"});
    EXPECT_EQ(single.code, 1);
    EXPECT_NE(single.err.find("--report: goes with --all"), std::string::npos) << single.err;
}

TEST(CliReport, DfxmlRecordsEveryFileAsPythonReadsIt)
{
    const ReportVolume volume;
    const TempDir out;
    const fs::path folder = out.Path() / "rescued", report = out.Path() / "report.dfxml";
    const CliRun r = RunCliCapture({"recover", "--all", "--recursive", "--plain", "--hash", "md5,sha1", "--report",
                                    report.string(), "-o", folder.string(), volume.image.Path().string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // Each <fileobject> as Python's XML parser reads it: its filename, size,
    // inode, the byte runs as file_offset:img_offset:len, its hashes and our
    // own elements.
    const std::string text = RunTool(
        {"python3", "-c",
         "import sys, xml.etree.ElementTree as ET\n"
         "root = ET.parse(sys.argv[1]).getroot()\n"
         "out = []\n"
         "for f in root.iter('fileobject'):\n"
         "    runs = ' '.join('%s:%s:%s' % (b.get('file_offset'), b.get('img_offset'), b.get('len'))\n"
         "                    for b in f.iter('byte_run'))\n"
         "    hashes = ' '.join('%s=%s' % (h.get('type'), h.text) for h in f.iter('hashdigest'))\n"
         "    out.append('\\x1f'.join([f.findtext('filename'), f.findtext('filesize'), f.findtext('alloc'),\n"
         "        f.findtext('inode') or '', runs, hashes, f.findtext('recovered_path'), f.findtext('clusters'),\n"
         "        f.findtext('outcome')]))\n"
         "sys.stdout.write('\\x1e'.join(out))\n",
         report.string()});
    // Apart from inode, an element that is missing makes findtext return None, on which Python's
    // join raises before anything is printed. A missing element therefore shows up as missing
    // records.
    const Records files = splitRecords(text);
    // Three and not four, as this format has no header record; file i is simply files[i].
    ASSERT_EQ(files.size(), 3u) << ReadWholeFile(report);
    // The floppy's data area begins at byte 16896 (1 reserved sector, two
    // FATs of 9 sectors, 14 sectors of root directory); cluster N at
    // 16896 + (N - 2) * 512.
    struct Expected {
        std::string filename, size, runs, path, clusters;
    };
    // Worked out from the formula above: cluster 6 is at 16896 + 4 * 512 = 18944, and cluster 10
    // at 16896 + 8 * 512 = 20992. Clusters 4 and 5 of Split.bin adjoin and form one run at 17920,
    // whose length is the 1500 - 512 = 988 bytes the file has left, not two full clusters.
    const std::vector<Expected> expected{
        {"/NOTE_F~1.TXT", "1200", "0:18944:1200", "Note, final.txt", "6-8"},
        {"/SPLIT.BIN", "1500", "0:16896:512 512:17920:988", "Split.bin", "2,4-5"},
        {"/SUB/OLD.TXT", "4", "0:20992:4", "Sub/Old.txt", "10"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::vector<std::string>& file = files[i];
        const Expected& want = expected[i];
        SCOPED_TRACE(want.path);
        ASSERT_EQ(file.size(), 9u);
        // The filename element holds the path on the volume; the name the file was written under
        // comes separately in recovered_path.
        EXPECT_EQ(file[0], want.filename);
        EXPECT_EQ(file[1], want.size);
        EXPECT_EQ(file[2], "0");                                    // deleted
        EXPECT_NE(file[3].find(':'), std::string::npos) << file[3]; // DIRCLUSTER:SLOT
        EXPECT_EQ(file[4], want.runs);
        const fs::path written = folder / want.path;
        // The hashes must come in the order --hash gave them, md5 before sha1.
        EXPECT_EQ(file[5], "md5=" + hashOf("md5", written) + " sha1=" + hashOf("sha1", written));
        EXPECT_EQ(file[6], want.path);
        EXPECT_EQ(file[7], want.clusters);
        EXPECT_EQ(file[8], "recovered");
    }
}
