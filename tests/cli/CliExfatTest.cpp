// kestrine-cli on exFAT: every command over a volume filled and emptied
// through the real driver (exfat-fuse on a loop device), held against The
// Sleuth Kit's fls, icat and mactime and Python's readers; the hand-made
// cases no driver leaves (a damaged entry set, a 5 GiB file) laid out with
// ExfatBytes; and the refusals of what is neither FAT nor exFAT.
#include "tests/cli/CliRun.h"
#include "tests/support/ExfatBytes.h"
#include "tests/support/ExfatImage.h"
#include "tests/support/FatImage.h"
#include "tests/support/Mounts.h"
#include "tests/support/Sleuth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>

namespace fs = std::filesystem;
using namespace kestrine::test;

namespace {

// 2023-06-01T12:34:56Z and 2023-07-02T08:15:30Z.
constexpr std::int64_t kGoneModified = 1685622896;
constexpr std::int64_t kGoneAccessed = 1688285730;

// Text, so that the content check can verify it: 100,000 bytes over 25
// clusters.
const std::string& goneContent()
{
    static const std::string content = [] {
        std::string text;
        for (int line = 0; text.size() < 100000; ++line)
            text += "line " + std::to_string(line) + " of a file that was deleted\n";
        return text.substr(0, 100000);
    }();
    return content;
}
const std::string& draftContent()
{
    static const std::string content = PatternContent(9000, 2);
    return content;
}

void setTimes(const fs::path& file, std::int64_t accessed, std::int64_t modified)
{
    const timeval times[2] = {{static_cast<time_t>(accessed), 0}, {static_cast<time_t>(modified), 0}};
    if (::utimes(file.c_str(), times) != 0)
        throw std::runtime_error("utimes " + file.string());
}

// TZ set for this process and the programs it starts, put back when it goes.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone)
    {
        if (const char* now = std::getenv("TZ"))
            before_ = now;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneForTest()
    {
        if (before_)
            ::setenv("TZ", before_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ZoneForTest(const ZoneForTest&) = delete;
    ZoneForTest& operator=(const ZoneForTest&) = delete;

private:
    std::optional<std::string> before_;
};

// One card for the whole suite, filled through exfat-fuse: live files in
// the root and in a folder, a deleted file in each, a deleted folder with
// a file in it, and a name beyond ASCII.
class CliExfat : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!ExfatFillUnavailable().empty())
            return;
        dir_ = new TempDir;
        MakeExfatImage(image(), ExfatImageOptions{16384, 512, 4096, "CARD"});
        // The driver records its zone's offset with each time; fls reads
        // the fields as UTC and leaves the offset out. Run in UTC, the
        // driver records offset 0, and both name the same moments.
        const ZoneForTest utc("UTC");
        FillExfat(image(), 512, [](const fs::path& root) {
            WriteFile(root / "keep.txt", "kept\n");
            WriteFile(root / "gone.bin", goneContent());
            setTimes(root / "gone.bin", kGoneAccessed, kGoneModified);
            fs::create_directory(root / "Docs");
            WriteFile(root / "Docs" / "report.txt", "report\n");
            WriteFile(root / "Docs" / "draft.txt", draftContent());
            WriteFile(root / "Gr\xC3\xBC\xC3\x9F"
                             "e.txt",
                      "hello\n");
            fs::create_directory(root / "Old");
            WriteFile(root / "Old" / "inner.txt", "inner content\n");
            fs::remove(root / "gone.bin");
            fs::remove(root / "Docs" / "draft.txt");
            fs::remove_all(root / "Old");
        });
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { KESTRINE_SKIP_UNLESS_EMPTY(ExfatFillUnavailable()); }

    static fs::path image() { return dir_->Path() / "card.img"; }
    static std::string source() { return image().string(); }
    // A copy of the card, for a test that damages it.
    static fs::path copy(const fs::path& folder)
    {
        const fs::path to = folder / "copy.img";
        fs::copy_file(image(), to);
        return to;
    }

    static TempDir* dir_;
};

TempDir* CliExfat::dir_ = nullptr;

// The TSV's rows as columns, header first.
std::vector<std::vector<std::string>> tsvRows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        if (line.ends_with('\t'))
            cells.emplace_back();
        rows.push_back(std::move(cells));
    }
    return rows;
}

// A column of the row whose dir and short name are given.
std::string tsvCell(const std::string& text, const std::string& dir, const std::string& name, const std::string& column)
{
    const auto rows = tsvRows(text);
    const auto& header = rows.at(0);
    const std::size_t at = std::find(header.begin(), header.end(), column) - header.begin();
    for (const auto& row : rows)
        if (row.at(0) == dir && row.at(2) == name)
            return row.at(at);
    throw std::runtime_error("no row " + dir + " " + name + " in\n" + text);
}

// A body file with each time cut to its even second. fls takes an exFAT
// time's two-second field and leaves out its 10 ms units, which carry the
// odd second (the driver writes 57 s as 56 s and 100 units); we add them.
std::string evenSeconds(const std::string& body)
{
    std::string out;
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '|');)
            f.push_back(cell);
        if (f.size() != 11)
            throw std::runtime_error("not a body file line: " + line);
        for (std::size_t i = 7; i < 11; ++i)
            f[i] = std::to_string(std::stoll(f[i]) / 2 * 2);
        std::string joined;
        for (const std::string& cell : f)
            joined += (joined.empty() ? "" : "|") + cell;
        out += joined + "\n";
    }
    return out;
}

} // namespace

TEST_F(CliExfat, InfoPrintsTheExfatGeometry)
{
    const ExfatBytes raw(image());
    const CliRun r = RunCliCapture({"info", source()});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> keys;
    std::map<std::string, std::string> values;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(": ");
        keys.push_back(line.substr(0, colon));
        values[keys.back()] = line.substr(colon + 2);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"fat-type", "bytes-per-sector", "sectors-per-cluster",
                                              "bytes-per-cluster", "volume-length", "fat-offset", "fat-length",
                                              "number-of-fats", "cluster-heap-offset", "cluster-count", "root-cluster",
                                              "serial-number", "revision", "label"}))
        << r.out;
    EXPECT_EQ(values["fat-type"], "exFAT");
    EXPECT_EQ(values["bytes-per-sector"], "512");
    EXPECT_EQ(values["sectors-per-cluster"], "8");
    EXPECT_EQ(values["bytes-per-cluster"], "4096");
    EXPECT_EQ(values["volume-length"], "32768"); // 16 MiB of 512-byte sectors
    EXPECT_EQ(values["number-of-fats"], "1");
    EXPECT_EQ(values["cluster-count"], std::to_string(raw.ClusterCount()));
    EXPECT_EQ(values["revision"], "1.00");
    EXPECT_EQ(values["label"], "CARD");
    EXPECT_EQ(values["serial-number"].size(), 9u);
    EXPECT_EQ(values["serial-number"][4], '-');
    // The heap starts where the raw reader finds cluster 2.
    EXPECT_EQ(std::stoull(values["cluster-heap-offset"]) * 512, raw.ClusterOffset(2));
}

TEST_F(CliExfat, TheListingNamesWhatFlsNamesLiveAndDeleted)
{
    const CliRun r = RunCliCapture({"ls", "--tsv", "--recursive", "--into-deleted", source()});
    ASSERT_EQ(r.code, 0) << r.err;
    std::set<std::pair<std::string, bool>> ours;
    for (const auto& row : tsvRows(r.out))
        if (row.at(0) != "dir")
            ours.insert(
                {(row.at(0) == "/" ? "" : row.at(0).substr(1) + "/") + row.at(2), row.at(1).starts_with("deleted")});
    std::set<std::pair<std::string, bool>> theirs;
    for (const FlsRow& row : Fls(image()))
        if (!row.path.starts_with("$") && row.type != "v/v" && row.type != "V/V" &&
            !row.path.ends_with("(Volume Label Entry)"))
            theirs.insert({row.path, row.deleted});
    EXPECT_EQ(ours, theirs) << r.out;
    EXPECT_TRUE(ours.count({"Old/inner.txt", true})) << r.out;
    EXPECT_TRUE(ours.count({"Gr\xC3\xBC\xC3\x9F"
                            "e.txt",
                            false}))
        << r.out;
    // A sound set: nothing in the long_state column; the deleted file's
    // condition and exact size.
    EXPECT_EQ(tsvCell(r.out, "/", "gone.bin", "long_state"), "");
    EXPECT_EQ(tsvCell(r.out, "/", "gone.bin", "condition"), "Recoverable");
    EXPECT_EQ(tsvCell(r.out, "/", "gone.bin", "size"), "100000");
    // exFAT recorded the time's offset from UTC, and the text names it.
    EXPECT_EQ(tsvCell(r.out, "/", "gone.bin", "mtime"), "2023-06-01T12:34:56+00:00");
}

TEST_F(CliExfat, TheBodyfileGivesMactimeTheTimelineFlsGivesItInAnyZone)
{
    TempDir dir;
    auto timeline = [&](const std::string& body, const std::string& name) {
        const fs::path file = dir.Path() / name;
        std::ofstream(file, std::ios::binary) << evenSeconds(body);
        // Date, size, activity and name of each line; the inode and mode
        // are each tool's own; fls's metadata files are left out.
        std::set<std::string> lines;
        std::istringstream text(RunTool({"mactime", "-b", file.string(), "-d", "-z", "UTC"}));
        for (std::string line; std::getline(text, line);) {
            std::vector<std::string> f;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, ',');)
                f.push_back(cell);
            if (f.size() < 8 || f[0] == "Date" || line.find("/$") != std::string::npos ||
                line.find("Volume Label Entry") != std::string::npos)
                continue;
            lines.insert(f[0] + "," + f[1] + "," + f[2] + "," + f[7]);
        }
        return lines;
    };
    // fls turns the fields into a moment in its own zone (mktime): in UTC,
    // the offset 0 the driver recorded.
    const std::set<std::string> theirs =
        timeline(RunTool({"env", "TZ=UTC", "fls", "-m", "/", "-r", source()}), "fls.body");
    // A time with its UTC offset is one moment: the zone asked for does
    // not move it.
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        const CliRun r = RunCliCapture(
            {"ls", "--format", "bodyfile", "--recursive", "--into-deleted", "--timezone", zone, source()});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(timeline(r.out, "ours.body"), theirs) << zone << "\n" << r.out;
    }
    EXPECT_TRUE(theirs.count("Thu Jun 01 2023 12:34:56,100000,m...,\"/gone.bin (deleted)\"")) << [&] {
        std::string all;
        for (const std::string& line : theirs)
            all += line + "\n";
        return all;
    }();
}

TEST_F(CliExfat, CsvJsonAndDfxmlReadBackWithTheExactTimesAndTheBytes)
{
    TempDir dir;
    const std::string reader = std::string(KESTRINE_SOURCE_DIR) + "/tests/cli/read_listing.py";
    const std::string gone = "\"mtime\": \"2023-06-01T12:34:56Z\"";
    for (const std::string kind : {"csv", "json", "dfxml"}) {
        const CliRun r = RunCliCapture({"ls", "--format", kind, "--recursive", "--into-deleted", "--verify",
                                        "--timezone", "America/New_York", source()});
        ASSERT_EQ(r.code, 0) << kind << ": " << r.err;
        const fs::path file = dir.Path() / ("listing." + kind);
        std::ofstream(file, std::ios::binary) << r.out;
        std::vector<std::string> args{"python3", reader, kind, file.string()};
        if (kind == "dfxml")
            args.push_back(source());
        const std::string back = RunTool(args);
        std::string goneLine;
        std::istringstream lines(back);
        for (std::string line; std::getline(lines, line);)
            if (line.find("gone.bin") != std::string::npos)
                goneLine = line;
        ASSERT_FALSE(goneLine.empty()) << kind << ":\n" << back;
        EXPECT_NE(goneLine.find(gone), std::string::npos) << kind << ": " << goneLine;
        if (kind == "dfxml") {
            // The byte runs give the deleted file's bytes, read from the image.
            EXPECT_NE(goneLine.find("\"alloc\": \"0\""), std::string::npos) << goneLine;
            EXPECT_NE(back.find("\"content\": \"" + std::string(goneContent(), 0, 20)), std::string::npos);
        } else {
            EXPECT_NE(goneLine.find("\"condition\": \"Recoverable\""), std::string::npos) << goneLine;
            EXPECT_NE(goneLine.find("\"long_state\": \"\""), std::string::npos) << goneLine;
            EXPECT_NE(goneLine.find("\"verdict\": \""), std::string::npos) << goneLine;
        }
    }
}

TEST_F(CliExfat, EveryWayOfRecoveringGivesTheOriginalBytesAsIcatDoes)
{
    TempDir dir;
    const FlsRow fls = FlsFind(Fls(image()), "gone.bin", true);
    ASSERT_EQ(Icat(image(), fls.inode), goneContent());
    const CliRun listed = RunCliCapture({"ls", "--tsv", source()});
    const std::string address = tsvCell(listed.out, "/", "gone.bin", "address");

    const fs::path byPath = dir.Path() / "by-path.bin";
    const fs::path byAddress = dir.Path() / "by-address.bin";
    const fs::path goingOn = dir.Path() / "going-on.bin";
    struct Case {
        std::vector<std::string> args;
        fs::path written; // empty: the bytes go to stdout
    };
    const Case cases[] = {
        {{"recover", "-o", byPath.string(), source(), "/gone.bin"}, byPath},
        {{"recover", "-o", byAddress.string(), "--address", address, source()}, byAddress},
        {{"recover", "--keep-going", "-o", goingOn.string(), source(), "/gone.bin"}, goingOn},
        {{"cat", source(), "/gone.bin"}, {}},
        {{"cat", "--keep-going", "--address", address, source()}, {}},
    };
    // This machine's zone is not the one the times were written in: the
    // recorded offset decides, not the local rules.
    const ZoneForTest elsewhere("Asia/Kolkata");
    for (const Case& c : cases) {
        const CliRun r = RunCliCapture(c.args);
        EXPECT_EQ(r.code, 0) << c.args[0] << " " << c.args[1] << ": " << r.err;
        if (!c.written.empty()) {
            // The times the driver recorded with their UTC offset: the
            // moment itself, whatever this machine's zone (before a read
            // moves the access time).
            struct stat st {};
            ASSERT_EQ(::stat(c.written.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtim.tv_sec, kGoneModified);
            EXPECT_EQ(st.st_atim.tv_sec, kGoneAccessed);
        }
        EXPECT_TRUE((c.written.empty() ? r.out : ReadWholeFile(c.written)) == goneContent())
            << c.args[0] << " " << c.args[1];
    }

    // --verify --hash: the MD5 of the original's bytes.
    const fs::path original = dir.Path() / "original.bin";
    std::ofstream(original, std::ios::binary) << goneContent();
    const std::string md5 = RunTool({"md5sum", original.string()}).substr(0, 32);
    const CliRun verified = RunCliCapture({"ls", "--tsv", "--verify", "--hash", "md5", source()});
    ASSERT_EQ(verified.code, 0) << verified.err;
    EXPECT_EQ(tsvCell(verified.out, "/", "gone.bin", "md5"), md5);
    EXPECT_EQ(tsvCell(verified.out, "/", "gone.bin", "verdict"), "verified (text)") << verified.out;
}

TEST_F(CliExfat, RecoverAllTakesEveryDeletedFileBelowTheRoot)
{
    TempDir dir;
    const fs::path out = dir.Path() / "out";
    const CliRun r = RunCliCapture({"recover", "--all", "--recursive", "--into-deleted", "-o", out.string(), source()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(ReadWholeFile(out / "gone.bin") == goneContent()) << r.out;
    EXPECT_TRUE(ReadWholeFile(out / "Docs" / "draft.txt") == draftContent()) << r.out;
    EXPECT_EQ(ReadWholeFile(out / "Old" / "inner.txt"), "inner content\n") << r.out;
    EXPECT_FALSE(fs::exists(out / "keep.txt"));
}

TEST_F(CliExfat, AnExfatPartitionOfAnMbrDiskIsOpened)
{
    TempDir dir;
    const fs::path disk = dir.Path() / "disk.img";
    std::ofstream(disk).flush();
    fs::resize_file(disk, 1024 * 1024 + fs::file_size(image()));
    RunTool({"sh", "-c", "printf 'label: dos\\nstart=2048, type=7\\n' | sfdisk --quiet " + disk.string()});
    RunTool({"dd", "if=" + source(), "of=" + disk.string(), "bs=1M", "seek=1", "conv=notrunc", "status=none"});

    const CliRun info = RunCliCapture({"info", disk.string()});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("partition 1: start 1048576, length 16777216, type 0x07, exFAT, label CARD\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("fat-type: exFAT\n"), std::string::npos) << info.out;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"cat", disk.string(), "/gone.bin"},
                                                 {"cat", "--partition", "1", disk.string(), "/gone.bin"}}) {
        const CliRun r = RunCliCapture(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(r.out == goneContent());
    }
}

TEST_F(CliExfat, NothingIsRecoveredOntoTheExaminedVolume)
{
    KESTRINE_SKIP_UNLESS_EMPTY(ExfatFuseUnavailable());
    TempDir dir;
    const fs::path examined = copy(dir.Path());
    const LoopDevice loop(examined);
    const Mounted mount(Mounted::Kind::ExfatFuse, loop.Path(), dir.Path() / "mnt");
    for (const std::string& from : {examined.string(), loop.Path()}) {
        const fs::path target = mount.At() / "gone.bin";
        const CliRun r = RunCliCapture({"recover", "-o", target.string(), from, "/gone.bin"});
        EXPECT_EQ(r.code, 5) << r.err;
        EXPECT_NE(r.err.find("kestrine-cli: " + target.string() + ": "), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST_F(CliExfat, ADamagedEntrySetSaysWhatFailedInTheLongStateColumn)
{
    TempDir dir;
    const fs::path damaged = copy(dir.Path());
    {
        ExfatBytes raw(damaged);
        raw.BreakSetChecksum("/keep.txt");
        raw.BreakNameHash("/Docs/report.txt");
    }
    const CliRun tsv = RunCliCapture({"ls", "--tsv", "--recursive", damaged.string()});
    ASSERT_EQ(tsv.code, 0) << tsv.err;
    EXPECT_EQ(tsvCell(tsv.out, "/", "keep.txt", "long_state"), "checksum-failed") << tsv.out;
    EXPECT_EQ(tsvCell(tsv.out, "/Docs", "report.txt", "long_state"), "name-hash-failed") << tsv.out;
    EXPECT_EQ(tsvCell(tsv.out, "/", "gone.bin", "long_state"), "");
    const CliRun csv = RunCliCapture({"ls", "--format", "csv", damaged.string()});
    EXPECT_NE(csv.out.find(",checksum-failed,"), std::string::npos) << csv.out;
    // The table adds no column for it.
    EXPECT_EQ(RunCliCapture({"ls", damaged.string()}).out, RunCliCapture({"ls", source()}).out);
}

TEST_F(CliExfat, ADeletedRunWithAClusterInUseAgainIsPartlyOverwrittenAndStillRecovered)
{
    TempDir dir;
    const fs::path taken = copy(dir.Path());
    {
        ExfatBytes raw(taken);
        const std::vector<std::uint32_t> run = raw.Clusters("/gone.bin");
        ASSERT_GT(run.size(), 3u);
        raw.SetAllocated(run[3], true); // another file's now, its bytes not yet changed
    }
    const CliRun listed = RunCliCapture({"ls", "--tsv", taken.string()});
    EXPECT_EQ(tsvCell(listed.out, "/", "gone.bin", "condition"), "Partly overwritten") << listed.out;
    const fs::path out = dir.Path() / "gone.bin";
    const CliRun r = RunCliCapture({"recover", "-o", out.string(), taken.string(), "/gone.bin"});
    EXPECT_EQ(r.code, 6) << r.err;
    EXPECT_NE(r.err.find("File is probably partially destroyed."), std::string::npos) << r.err;
    EXPECT_TRUE(ReadWholeFile(out) == goneContent());
    for (const std::vector<std::string>& args : {std::vector<std::string>{"cat", taken.string(), "/gone.bin"},
                                                 {"recover", "-o", "-", taken.string(), "/gone.bin"}}) {
        const CliRun streamed = RunCliCapture(args);
        EXPECT_EQ(streamed.code, 6) << args[0] << ": " << streamed.err;
        EXPECT_NE(streamed.err.find("File is probably partially destroyed."), std::string::npos) << streamed.err;
        EXPECT_TRUE(streamed.out == goneContent()) << args[0];
    }
    const CliRun all = RunCliCapture({"recover", "--all", "-o", (dir.Path() / "all").string(), taken.string()});
    EXPECT_EQ(all.code, 6) << all.out << all.err;
    EXPECT_NE(all.out.find("1 partially destroyed"), std::string::npos) << all.out;
}

TEST_F(CliExfat, WhatIsNeitherFatNorExfatIsRefusedAsBefore)
{
    TempDir dir;
    const fs::path ext2 = dir.Path() / "ext2.img";
    MakeExt2Image(ext2);
    const fs::path badBoot = copy(dir.Path());
    {
        std::fstream f(badBoot, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(120); // a byte of the boot code: only the boot checksum sees it
        f.put('\x5A');
    }
    const std::pair<fs::path, std::string> cases[] = {
        {ext2, ": not a FAT12/16/32 volume: "},
        {badBoot, ": not an exFAT volume: boot checksum "},
    };
    for (const auto& [path, reason] : cases)
        for (const char* command : {"info", "ls"}) {
            const CliRun r = RunCliCapture({command, path.string()});
            EXPECT_EQ(r.code, 2) << command << " " << path;
            EXPECT_EQ(r.err.rfind("kestrine-cli: " + path.string() + reason, 0), 0u) << r.err;
            EXPECT_EQ(r.out, "");
        }
}

// A file of 5 GiB: past FAT's 4 GiB, which no 32-bit size holds. The driver
// would take minutes to write one; its set is made to say 5 GiB instead,
// over a run of free clusters of a sparse 6 GiB image.
TEST(CliExfatLarge, AFileOfFiveGibibytesIsListedRecoveredAndCatWhole)
{
    KESTRINE_SKIP_UNLESS_EMPTY(ExfatFillUnavailable());
    constexpr std::uint64_t kFive = 5ull << 30;
    TempDir dir;
    const fs::path image = dir.Path() / "big.img";
    MakeExfatImage(image, ExfatImageOptions{6ull << 20, 512, 128 * 1024, ""});
    FillExfat(image, 512, [](const fs::path& root) {
        WriteFile(root / "big.bin", "the start of a large file\n");
        fs::remove(root / "big.bin");
    });
    ExfatBytes(image).SetDataLength("/big.bin", kFive);

    const CliRun listed = RunCliCapture({"ls", image.string()});
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("5242880KB"), std::string::npos) << listed.out;
    const fs::path out = dir.Path() / "big.bin";
    const CliRun r = RunCliCapture({"recover", "-o", out.string(), image.string(), "/big.bin"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fs::file_size(out), kFive);
    std::ifstream head(out, std::ios::binary);
    std::string start(26, '\0');
    head.read(start.data(), 26);
    EXPECT_EQ(start, "the start of a large file\n");
    EXPECT_EQ(RunTool({"sh", "-c", "\"$0\" cat \"$1\" /big.bin | wc -c", KESTRINE_CLI, image.string()}),
              "5368709120\n");
}
