// Names and times as mtools writes them: 8.3 names in a DOS code page, the
// lower-case flags, and the three times of an entry; what ls shows of them
// and what a recovered file or folder keeps.
#include "platform/output/FileTimes.h"
#include "tests/cli/CliRun.h"
#include "tests/support/DirEntries.h"
#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// Copies a file onto the image with mtools set to a code page (its
// configuration file's DEFAULT_CODEPAGE; mtools writes 850 unless told), as
// a system set up for that code page writes its 8.3 name.
void copyInCodePage(FatImage& image, const std::string& dosPath, const std::string& content, const char* codePage)
{
    TempDir config;
    const fs::path rc = config.Path() / "mtoolsrc";
    std::ofstream(rc) << "DEFAULT_CODEPAGE=" << codePage << "\n";
    ::setenv("MTOOLSRC", rc.c_str(), 1);
    try {
        image.Copy(dosPath, content);
    } catch (...) {
        ::unsetenv("MTOOLSRC");
        throw;
    }
    ::unsetenv("MTOOLSRC");
}

// Copies a file whose modification time is `time` (local) with mcopy -m,
// which keeps it; mtools then gives the entry that time as its creation
// and access time too.
void copyDated(FatImage& image, const std::string& dosPath, const std::string& content, const std::string& time)
{
    TempDir staging;
    const fs::path local = staging.Path() / "file";
    std::ofstream(local, std::ios::binary) << content;
    RunTool({"touch", "-d", time, local.string()});
    RunTool({"mcopy", "-m", "-o", "-i", image.Path().string(), local.string(), "::" + dosPath});
}

// The fields of each TSV line, the header's line first.
std::vector<std::vector<std::string>> tsvFields(const std::string& tsv)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(tsv);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            fields.push_back(line.substr(from, tab - from));
        fields.push_back(line.substr(from));
        lines.push_back(std::move(fields));
    }
    return lines;
}

struct stat statOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The system time of a local time, as date(1) works it out.
std::time_t dateOf(const std::string& local) { return std::stoll(RunTool({"date", "-d", local, "+%s"})); }

// The line of a listing that holds `text`.
std::string lineWith(const std::string& listing, const std::string& text)
{
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos)
            return line;
    return "(no line with " + text + ")";
}

// The TSV line whose short name is `shortName`.
std::vector<std::string> tsvRow(const std::string& tsv, const std::string& shortName)
{
    for (const std::vector<std::string>& fields : tsvFields(tsv))
        if (fields.size() > 2 && fields[2] == shortName)
            return fields;
    return {};
}

// Writes hand-made slots into the root directory of a FAT12/16 image from
// slot `first` on, and `content` at the start of cluster `cluster` (left
// free in the FAT, as a deleted file's clusters are): what no tool writes.
void putInRoot(const FatImage& image, std::size_t first, const std::vector<Slot>& slots, std::uint32_t cluster = 0,
               const std::string& content = {})
{
    const std::unique_ptr<FAT> fat = image.Mount();
    const std::uint64_t sector = fat->BytesPerSector();
    std::fstream f(image.Path(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fat->FirstRootDirSector() * sector + first * 32));
    for (const Slot& slot : slots)
        f.write(reinterpret_cast<const char*>(slot.data()), 32);
    if (cluster != 0) {
        f.seekp(
            static_cast<std::streamoff>((fat->FirstDataSector() + (cluster - 2) * fat->SectorsPerCluster()) * sector));
        f.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
}

// A deleted file's slots: its long name's run and its short entry, dated.
std::vector<Slot> deletedFile(const std::string& longName, const std::string& name11, std::uint32_t cluster,
                              std::uint32_t size)
{
    std::vector<Slot> slots = MakeLfnRun(longName, name11, true);
    slots.push_back(MakeShortSlot({name11, 0x20, cluster, size, DosDate(2024, 5, 6), DosTime(7, 8), true}));
    return slots;
}

} // namespace

TEST(CliNames, ANameTakenByAFileOrAFolderOfTheRunTakesTheNextNumber)
{
    // A live folder "Data" holding a deleted file, beside a deleted file
    // "Data": the folder, which comes second, is made as "Data (2)".
    FatImage image(ClusterPerSectorFloppy());
    image.MakeDir("/Data").Copy("/Data/Inner.txt", "inner").Delete("/Data/Inner.txt");
    // After the label and the folder's two slots: a free slot ends the directory.
    putInRoot(image, 3, deletedFile("Data", "DATA~1     ", 300, 9), 300, "the file\n");
    const fs::path out = image.Folder() / "out";
    const CliRun r = RunCliCapture({"recover", "--all", "--recursive", "-o", out.string(), image.Path().string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(ReadWholeFile(out / "Data"), "the file\n") << r.out;
    EXPECT_EQ(ReadWholeFile(out / "Data (2)" / "Inner.txt"), "inner");
}

TEST(CliNames, ALongestNameTakenIsShortenedBeforeItsNumberKeepingItsExtension)
{
    // 251 + ".txt": the longest name Linux and FAT take. Recovered twice
    // into one folder, the second copy is numbered within 255 bytes.
    FatImage image(ClusterPerSectorFloppy());
    const std::string name = std::string(251, 'n') + ".txt";
    image.Copy("/" + name, "longest").Delete("/" + name);
    const fs::path out = image.Folder() / "out";
    for (int run = 0; run < 2; ++run) {
        const CliRun r = RunCliCapture({"recover", "--all", "-o", out.string(), image.Path().string()});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
    }
    EXPECT_EQ(ReadWholeFile(out / name), "longest");
    EXPECT_EQ(ReadWholeFile(out / (std::string(247, 'n') + " (2).txt")), "longest");
}

TEST(CliNames, ALongNameEndsAtItsFirstNulInEveryOutput)
{
    // "nul\0hidden.txt": the NUL in the first piece, "t" in the second.
    FatImage image(ClusterPerSectorFloppy());
    const std::string name11 = "NULHID~1TXT";
    std::vector<Slot> slots = MakeLfnRun(std::string("nul\0hidden.txt", 14), name11);
    slots.push_back(MakeShortSlot({name11, 0x20, 0, 0, DosDate(2024, 5, 6), DosTime(7, 8)}));
    putInRoot(image, 0, slots);
    for (const char* format : {"tsv", "csv", "json", "bodyfile", "dfxml"}) {
        SCOPED_TRACE(format);
        const CliRun r = RunCliCapture({"ls", "--format", format, image.Path().string()});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("nul"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("nult"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("hidden"), std::string::npos) << r.out;
    }
    const CliRun tsv = RunCliCapture({"ls", "--tsv", image.Path().string()});
    const std::vector<std::string> row = tsvRow(tsv.out, "NULHID~1.TXT");
    ASSERT_GT(row.size(), 3u) << tsv.out;
    EXPECT_EQ(row[3], "nul");
}

TEST(CliNames, EveryControlCharacterInANameReachesMactimesTimeline)
{
    // A live file "c<control>x.txt" for each control character but NUL,
    // which ends a name.
    FatImage image(ClusterPerSectorFloppy());
    std::vector<Slot> slots;
    std::vector<int> controls;
    for (int c = 1; c < 0x20; ++c)
        controls.push_back(c);
    controls.push_back(0x7F);
    for (const int c : controls) {
        char name11[12];
        std::snprintf(name11, sizeof name11, "C~%02X    TXT", static_cast<unsigned>(c));
        const std::vector<Slot> run = MakeLfnRun("c" + std::string(1, static_cast<char>(c)) + "x.txt", name11);
        slots.insert(slots.end(), run.begin(), run.end());
        slots.push_back(MakeShortSlot({name11, 0x20, 0, 0, DosDate(2024, 5, 6), DosTime(7, 8)}));
    }
    putInRoot(image, 0, slots);
    const CliRun r = RunCliCapture({"ls", "--format", "bodyfile", image.Path().string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const fs::path body = image.Folder() / "card.body";
    std::ofstream(body, std::ios::binary) << r.out;
    const std::string timeline = RunTool({"mactime", "-b", body.string(), "-d", "-z", "UTC"});
    for (const int c : controls) {
        char shown[16];
        std::snprintf(shown, sizeof shown, "/c\\x%02Xx.txt", static_cast<unsigned>(c));
        EXPECT_NE(timeline.find(std::string(",\"") + shown + "\"\n"), std::string::npos) << shown << " in\n"
                                                                                         << timeline;
    }
    // No control character reaches the timeline itself.
    for (const char ch : timeline)
        EXPECT_FALSE(ch != '\n' && (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)) << timeline;
}

TEST(CliNames, CodePagesAndLowerCaseFlagsAsMtoolsWritesThem)
{
    FatImage image({12, 1440, 512, 1});
    image.Copy("/café.txt", "coffee");                 // CAF\x90 TXT, both lower-case flags, no long name
    image.Copy("/Grüße aus München.txt", "greetings"); // GR\x9A\xE1EA~1 TXT and a long name
    image.Copy("/winter.txt", "snow");                 // WINTER  TXT, both flags
    image.Copy("/README.TXT", "read me");              // capitals: no flags, no long name
    image.Copy("/notes.TXT", "notes");                 // the base's flag alone
    copyInCodePage(image, "/SÃO.TXT", "saint", "850"); // S\xC7O: Ã in 850, ╟ in 437
    copyInCodePage(image, "/¥EN.TXT", "yen", "437");   // \x9DEN: ¥ in 437, Ø in 850
    image.Copy("/crème.txt", "cream");                 // CR\xD4ME TXT in 850, both flags
    image.Delete("/winter.txt").Delete("/crème.txt");  // a deleted entry keeps its flags

    const CliRun table = RunCliCapture({"ls", image.Path().string()});
    ASSERT_EQ(table.code, 0) << table.err;
    // The Name column: the long name, or the 8.3 name in the case its flags give.
    EXPECT_NE(lineWith(table.out, "CAFÉ.TXT").find("  café.txt  "), std::string::npos) << table.out;
    EXPECT_NE(lineWith(table.out, "GRÜßEA~1.TXT").find("  Grüße aus München.txt  "), std::string::npos);
    EXPECT_NE(lineWith(table.out, "?INTER.TXT").find("  ?inter.txt  "), std::string::npos);
    EXPECT_NE(lineWith(table.out, "NOTES.TXT").find("  notes.TXT  "), std::string::npos);
    EXPECT_EQ(lineWith(table.out, "README.TXT").find("readme"), std::string::npos);
    EXPECT_NE(table.out.find("\nS╟O.TXT  "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("\n¥EN.TXT  "), std::string::npos);

    // The TSV keeps its columns: the stored letters in short, the long name in long.
    const CliRun tsv = RunCliCapture({"ls", "--tsv", "--codepage", "850", image.Path().string()});
    ASSERT_EQ(tsv.code, 0) << tsv.err;
    EXPECT_EQ(tsvRow(tsv.out, "SÃO.TXT").at(3), "");
    EXPECT_EQ(tsvRow(tsv.out, "ØEN.TXT").at(3), "");
    EXPECT_EQ(tsvRow(tsv.out, "CAFÉ.TXT").at(3), "");
    EXPECT_EQ(tsvRow(tsv.out, "GRÜßEA~1.TXT").at(3), "Grüße aus München.txt");
    EXPECT_EQ(tsvRow(tsv.out, "GRÜßEA~1.TXT").at(11), "complete");
    EXPECT_EQ(tsvRow(tsv.out, "CAFÉ.TXT").at(11), "");

    // Paths and the recovered file's name in the code page and case.
    TempDir out;
    const CliRun recovered = RunCliCapture(
        {"recover", "--codepage", "850", "-o", out.Path().string(), image.Path().string(), "/?inter.txt"});
    ASSERT_EQ(recovered.code, 0) << recovered.err;
    EXPECT_EQ(ReadWholeFile(out.Path() / "?inter.txt"), "snow");
    // A name outside ASCII is found, and offered, in the case the flags give.
    ASSERT_EQ(
        RunCliCapture({"recover", "--codepage", "850", "-o", out.Path().string(), image.Path().string(), "/?rème.txt"})
            .code,
        0);
    EXPECT_EQ(ReadWholeFile(out.Path() / "?rème.txt"), "cream");
    EXPECT_EQ(RunCliCapture({"ls", "--codepage", "850", image.Path().string(), "/SÃO.TXT"}).code, 4); // no directory

    const CliRun unknown = RunCliCapture({"ls", "--codepage", "932", image.Path().string()});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_NE(unknown.err.find("932"), std::string::npos) << unknown.err;
}

TEST(CliNames, TimesInTheTsvAndOnRecoveredFilesAndFolders)
{
    FatImage image({12, 1440, 512, 1});
    copyDated(image, "/memo.txt", "a memo", "2024-03-05 14:05:32");
    image.MakeDir("/Trip");
    copyDated(image, "/Trip/Diary.txt", "day one", "2023-07-14 21:30:10");
    image.Delete("/memo.txt").Delete("/Trip/Diary.txt");
    // mmd dates a folder now; give it a time of its own to keep, by hand.
    std::string bytes = ReadWholeFile(image.Path());
    const std::size_t trip = bytes.find("TRIP       \x10");
    ASSERT_NE(trip, std::string::npos);
    for (const std::size_t field : {16u, 18u, 24u}) // created, accessed, modified dates: 2023-07-15
        bytes.replace(trip + field, 2, std::string("\xEF\x56", 2));
    for (const std::size_t field : {14u, 22u}) // created, modified times: 08:00:00
        bytes.replace(trip + field, 2, std::string("\x00\x40", 2));
    std::ofstream(image.Path(), std::ios::binary) << bytes;

    const CliRun tsv = RunCliCapture({"ls", "--tsv", "--recursive", image.Path().string()});
    ASSERT_EQ(tsv.code, 0) << tsv.err;
    const std::vector<std::string> header = tsvFields(tsv.out).at(0);
    EXPECT_EQ(header,
              (std::vector<std::string>{"dir", "kind", "short", "long", "size", "cluster", "modified", "condition",
                                        "created", "mtime", "accessed", "long_state", "cluster_inferred", "address"}));
    const std::vector<std::string> memo = tsvRow(tsv.out, "?EMO.TXT");
    ASSERT_EQ(memo.size(), 14u) << tsv.out;
    EXPECT_EQ(memo[6], "05.03.2024 14:05"); // as it always was
    EXPECT_EQ(memo[8], "2024-03-05T14:05:32.00");
    EXPECT_EQ(memo[9], "2024-03-05T14:05:32");
    EXPECT_EQ(memo[10], "2024-03-05");
    EXPECT_EQ(tsvRow(tsv.out, "TRIP").at(9), "2023-07-15T08:00:00");

    TempDir out;
    const CliRun one = RunCliCapture({"recover", "-o", out.Path().string(), image.Path().string(), "/?EMO.TXT"});
    ASSERT_EQ(one.code, 0) << one.err;
    const struct stat memoStat = statOf(out.Path() / "?emo.txt");
    EXPECT_EQ(memoStat.st_mtime, dateOf("2024-03-05 14:05:32"));
    EXPECT_EQ(memoStat.st_atime, dateOf("2024-03-05 00:00:00"));

    // A folder made by recover --all gets its directory's times once its
    // files are in; a folder that was there already keeps its own.
    const fs::path rescued = out.Path() / "rescued", kept = out.Path() / "kept";
    const CliRun all =
        RunCliCapture({"recover", "--all", "--recursive", "-o", rescued.string(), image.Path().string()});
    ASSERT_EQ(all.code, 0) << all.err;
    EXPECT_EQ(ReadWholeFile(rescued / "Trip" / "Diary.txt"), "day one");
    EXPECT_EQ(statOf(rescued / "Trip" / "Diary.txt").st_mtime, dateOf("2023-07-14 21:30:10"));
    EXPECT_EQ(statOf(rescued / "Trip").st_mtime, dateOf("2023-07-15 08:00:00"));
    EXPECT_EQ(statOf(rescued / "Trip").st_atime, dateOf("2023-07-15 00:00:00"));
    fs::create_directories(kept / "Trip");
    ASSERT_EQ(RunCliCapture({"recover", "--all", "--recursive", "-o", kept.string(), image.Path().string()}).code, 0);
    EXPECT_GT(statOf(kept / "Trip").st_mtime, dateOf("2024-12-31 00:00:00"));
}

TEST(CliNames, ALongNameThatLostAPieceIsShownAsFoundAndMarked)
{
    FatImage image({12, 1440, 512, 1});
    image.Copy("/Greetings from Munich.txt", "greetings").Delete("/Greetings from Munich.txt");
    // No tool overwrites one piece of a run: the first-stored piece, which
    // holds the name's end, becomes a live entry of another file, by hand.
    std::string bytes = ReadWholeFile(image.Path());
    const std::size_t entry = bytes.find("\xE5REETI~1TXT");
    ASSERT_NE(entry, std::string::npos);
    std::string other = "OTHER   TXT\x20";
    other.resize(32, '\0');
    bytes.replace(entry - 64, 32, other);
    std::ofstream(image.Path(), std::ios::binary) << bytes;

    const CliRun tsv = RunCliCapture({"ls", "--tsv", image.Path().string()});
    ASSERT_EQ(tsv.code, 0) << tsv.err;
    const std::vector<std::string> row = tsvRow(tsv.out, "GREETI~1.TXT");
    ASSERT_EQ(row.size(), 14u) << tsv.out;
    EXPECT_EQ(row[3], "Greetings fro");
    EXPECT_EQ(row[11], "incomplete");
}
