// kestrine-cli on exFAT: every command over a volume filled and emptied
// through the real driver (exfat-fuse on a loop device), held against The
// Sleuth Kit's fls, icat and mactime and Python's readers. The hand-made
// cases and the refusals are in CliExfatDamageTest.cpp.
#include "tests/cli/CliRun.h"
#include "tests/cli/ExfatCard.h"
#include "tests/support/ExfatBytes.h"
#include "tests/support/ExfatImage.h"
#include "tests/support/FatImage.h"
#include "tests/support/Fragmented.h"
#include "tests/support/Mounts.h"
#include "tests/support/Sleuth.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>

namespace fs = std::filesystem;

namespace fs = std::filesystem;
using namespace kestrine::test;

namespace {

// A body file with each time cut to its even second. fls takes an exFAT
// time's two-second field and leaves out its 10 ms units, which carry the
// odd second (the driver writes 57 s as 56 s and 100 units); we add them.
std::string evenSeconds(const std::string& body)
{
    // Works on text alone: each line is cut at its bars, the four times rounded, and the cells
    // joined again, so two tools' body files can be compared after the same rounding.
    std::string out;
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '|');)
            f.push_back(cell);
        // The body format has eleven fields. A '|' left bare in a name would add one and shift the
        // times, so such a line stops the test rather than being rounded in the wrong places.
        if (f.size() != 11)
            throw std::runtime_error("not a body file line: " + line);
        // Fields 7 to 10 are the access, modification, change and creation times in Unix seconds.
        // Integer division drops the odd second: 1685622897 / 2 * 2 gives 1685622896; an even
        // time, or 0, stays as it is.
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
    // A second reading of the same image, so that the cluster count and the heap's start are
    // compared with the volume itself and not with constants.
    const ExfatBytes raw(image());
    const CliRun r = RunCliCapture({"info", source()});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> keys;
    std::map<std::string, std::string> values;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // The first ": " ends the key, so a value may hold another. With none, colon is npos: the
        // whole line becomes the key, and the comparison of the keys below fails on it.
        const std::size_t colon = line.find(": ");
        keys.push_back(line.substr(0, colon));
        values[keys.back()] = line.substr(colon + 2);
    }
    // The vector checks what the map cannot: the order of the lines, and that no key is printed
    // twice.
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
    // Only the form is checked, four characters, a dash and four more, since the number itself
    // belongs to the volume the fixture made.
    EXPECT_EQ(values["serial-number"].size(), 9u);
    EXPECT_EQ(values["serial-number"][4], '-');
    // The heap starts where the raw reader finds cluster 2.
    EXPECT_EQ(std::stoull(values["cluster-heap-offset"]) * 512, raw.ClusterOffset(2));
}

TEST_F(CliExfat, TheListingNamesWhatFlsNamesLiveAndDeleted)
{
    const CliRun r = RunCliCapture({"ls", "--tsv", "--recursive", "--into-deleted", source()});
    ASSERT_EQ(r.code, 0) << r.err;
    // Path and deleted flag together are the key, so a live and a deleted entry of one name stay
    // two elements, and an entry in the wrong state counts as a difference.
    std::set<std::pair<std::string, bool>> ours;
    // Builds the path as fls writes it, without a leading slash: "/Old" and "inner.txt" become
    // "Old/inner.txt", while a row of the root "/" gives the bare name. The row whose first cell
    // is "dir" is the header.
    for (const auto& row : TsvRows(r.out))
        if (row.at(0) != "dir")
            ours.insert(
                {(row.at(0) == "/" ? "" : row.at(0).substr(1) + "/") + row.at(2), row.at(1).starts_with("deleted")});
    std::set<std::pair<std::string, bool>> theirs;
    // fls also lists virtual files, names beginning with '$' and the volume label. They are
    // dropped on this side only, so if our listing printed one of them the sets would differ.
    for (const FlsRow& row : Fls(image()))
        if (!row.path.starts_with("$") && row.type != "v/v" && row.type != "V/V" &&
            !row.path.ends_with("(Volume Label Entry)"))
            theirs.insert({row.path, row.deleted});
    EXPECT_EQ(ours, theirs) << r.out;
    // The sets would also be equal if both tools missed the same entry, so one deleted and one
    // live name are asked for outright.
    EXPECT_TRUE(ours.count({"Old/inner.txt", true})) << r.out;
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the 'e'
    // would be read as part of \x9F.
    EXPECT_TRUE(ours.count({"Gr\xC3\xBC\xC3\x9F"
                            "e.txt",
                            false}))
        << r.out;
    // A sound set: nothing in the long_state column; the deleted file's
    // condition and exact size.
    EXPECT_EQ(TsvCell(r.out, "/", "gone.bin", "long_state"), "");
    EXPECT_EQ(TsvCell(r.out, "/", "gone.bin", "condition"), "Recoverable");
    EXPECT_EQ(TsvCell(r.out, "/", "gone.bin", "size"), "100000");
    // exFAT recorded the time's offset from UTC, and the text names it.
    EXPECT_EQ(TsvCell(r.out, "/", "gone.bin", "mtime"), "2023-06-01T12:34:56+00:00");
}

TEST_F(CliExfat, TheBodyfileGivesMactimeTheTimelineFlsGivesItInAnyZone)
{
    TempDir dir;
    // Turns a body file into a set of comparable lines. Both tools' output takes this same path
    // with mactime printing in UTC, so any difference left comes from the body files.
    auto timeline = [&](const std::string& body, const std::string& name) {
        const fs::path file = dir.Path() / name;
        // The unnamed stream is closed at the end of this statement, so the whole body is on disk
        // before mactime opens it. Opening also truncates, which lets each zone's pass reuse
        // "ours.body".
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
            // With -d mactime writes comma-separated cells, the name in the eighth. Shorter lines
            // and the "Date" header hold no entry; "/$" finds fls's metadata files, since -m put a
            // "/" before every path.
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
    // Agreement alone could come from two empty sets, so one known line is required. "m..." says
    // that only the modification falls on this second. The lambda that joins the lines for the
    // message runs only when the check fails.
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
    // The time must stay in UTC although the listing is asked for in New York, where the same
    // moment reads 08:34:56: the offset recorded with the time goes before --timezone.
    const std::string gone = "\"mtime\": \"2023-06-01T12:34:56Z\"";
    for (const std::string kind : {"csv", "json", "dfxml"}) {
        const CliRun r = RunCliCapture({"ls", "--format", kind, "--recursive", "--into-deleted", "--verify",
                                        "--timezone", "America/New_York", source()});
        ASSERT_EQ(r.code, 0) << kind << ": " << r.err;
        const fs::path file = dir.Path() / ("listing." + kind);
        std::ofstream(file, std::ios::binary) << r.out;
        std::vector<std::string> args{"python3", reader, kind, file.string()};
        // DFXML says where a file's bytes lie in the image, so its reader needs the image too in
        // order to fetch them.
        if (kind == "dfxml")
            args.push_back(source());
        const std::string back = RunTool(args);
        // The reader prints one record a line, so finding the name picks out the whole record, and
        // the checks below cannot match another file's fields.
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
            // Compares the first 20 bytes only: the pattern has no closing quote, so whatever
            // follows them may stand. It relies on those bytes needing no escape in JSON.
            EXPECT_NE(back.find("\"content\": \"" + std::string(GoneContent(), 0, 20)), std::string::npos);
        } else {
            EXPECT_NE(goneLine.find("\"condition\": \"Recoverable\""), std::string::npos) << goneLine;
            EXPECT_NE(goneLine.find("\"long_state\": \"\""), std::string::npos) << goneLine;
            // Only the presence of the field is asked for here; any verdict passes.
            EXPECT_NE(goneLine.find("\"verdict\": \""), std::string::npos) << goneLine;
        }
    }
}

TEST_F(CliExfat, EveryWayOfRecoveringGivesTheOriginalBytesAsIcatDoes)
{
    TempDir dir;
    const FlsRow fls = FlsFind(Fls(image()), "gone.bin", true);
    // Shows first that the deleted file's bytes are still whole in the image. If icat could not
    // give them back, a failure below would say nothing about our commands, so the test stops
    // here.
    ASSERT_EQ(Icat(image(), fls.inode), GoneContent());
    const CliRun listed = RunCliCapture({"ls", "--tsv", source()});
    const std::string address = TsvCell(listed.out, "/", "gone.bin", "address");

    const fs::path byPath = dir.Path() / "by-path.bin";
    const fs::path byAddress = dir.Path() / "by-address.bin";
    const fs::path goingOn = dir.Path() / "going-on.bin";
    struct Case {
        std::vector<std::string> args;
        fs::path written; // empty: the bytes go to stdout
    };
    // The same file is named by path and by address, written to a file and to stdout, with and
    // without --keep-going. On a file that is whole, all five must give the same bytes.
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
        // Compared inside EXPECT_TRUE, so a mismatch does not print two 100000-byte strings; the
        // message names the command instead.
        EXPECT_TRUE((c.written.empty() ? r.out : ReadWholeFile(c.written)) == GoneContent())
            << c.args[0] << " " << c.args[1];
    }

    // --verify --hash: the MD5 of the original's bytes.
    const fs::path original = dir.Path() / "original.bin";
    std::ofstream(original, std::ios::binary) << GoneContent();
    // md5sum prints the digest and then the file's name; the first 32 characters are the hex
    // digest.
    const std::string md5 = RunTool({"md5sum", original.string()}).substr(0, 32);
    const CliRun verified = RunCliCapture({"ls", "--tsv", "--verify", "--hash", "md5", source()});
    ASSERT_EQ(verified.code, 0) << verified.err;
    EXPECT_EQ(TsvCell(verified.out, "/", "gone.bin", "md5"), md5);
    EXPECT_EQ(TsvCell(verified.out, "/", "gone.bin", "verdict"), "verified (text)") << verified.out;
}

TEST_F(CliExfat, RecoverAllTakesEveryDeletedFileBelowTheRoot)
{
    TempDir dir;
    const fs::path out = dir.Path() / "out";
    // The output keeps the volume's folders, so draft.txt is looked for under Docs and inner.txt
    // under Old.
    const CliRun r = RunCliCapture({"recover", "--all", "--recursive", "--into-deleted", "-o", out.string(), source()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(ReadWholeFile(out / "gone.bin") == GoneContent()) << r.out;
    EXPECT_TRUE(ReadWholeFile(out / "Docs" / "draft.txt") == DraftContent()) << r.out;
    EXPECT_EQ(ReadWholeFile(out / "Old" / "inner.txt"), "inner content\n") << r.out;
    // The other half of the rule: --all writes deleted files and leaves the live ones out.
    EXPECT_FALSE(fs::exists(out / "keep.txt"));
}

TEST_F(CliExfat, AnExfatPartitionOfAnMbrDiskIsOpened)
{
    TempDir dir;
    const fs::path disk = dir.Path() / "disk.img";
    // resize_file needs a file that exists, so an empty one is made first. It then grows to
    // 1048576 + 16777216 bytes: 1 MiB ahead of the partition, and the volume.
    std::ofstream(disk).flush();
    fs::resize_file(disk, 1024 * 1024 + fs::file_size(image()));
    // Start sector 2048 of 512 bytes is byte 1048576, the same place dd reaches below with seek=1
    // and 1 MiB blocks; the two must change together. No size is given, so the partition runs to
    // the disk's end.
    RunTool({"sh", "-c", "printf 'label: dos\\nstart=2048, type=7\\n' | sfdisk --quiet " + disk.string()});
    RunTool({"dd", "if=" + source(), "of=" + disk.string(), "bs=1M", "seek=1", "conv=notrunc", "status=none"});

    const CliRun info = RunCliCapture({"info", disk.string()});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("partition 1: start 1048576, length 16777216, type 0x07, exFAT, label CARD\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("fat-type: exFAT\n"), std::string::npos) << info.out;
    // With one partition on the disk, leaving out --partition must find the same volume as naming
    // it. The numbers count from 1, as info prints them.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"cat", disk.string(), "/gone.bin"},
                                                 {"cat", "--partition", "1", disk.string(), "/gone.bin"}}) {
        const CliRun r = RunCliCapture(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(r.out == GoneContent());
    }
}

TEST_F(CliExfat, NothingIsRecoveredOntoTheExaminedVolume)
{
    KESTRINE_SKIP_UNLESS_EMPTY(ExfatFuseUnavailable());
    TempDir dir;
    const fs::path examined = copy(dir.Path());
    // The order of declaration matters: locals are destroyed in reverse, so the mount goes before
    // the loop device under it, and the folder holding both goes last.
    const LoopDevice loop(examined);
    const Mounted mount(Mounted::Kind::ExfatFuse, loop.Path(), dir.Path() / "mnt");
    // The volume is named once by its image file and once by its loop device. The target lies on
    // the mounted volume either way, so both must be refused.
    for (const std::string& from : {examined.string(), loop.Path()}) {
        const fs::path target = mount.At() / "gone.bin";
        const CliRun r = RunCliCapture({"recover", "-o", target.string(), from, "/gone.bin"});
        EXPECT_EQ(r.code, 5) << r.err;
        EXPECT_NE(r.err.find("kestrine-cli: " + target.string() + ": "), std::string::npos) << r.err;
        // The refusal has to leave nothing behind, not even an empty file, since a new entry or
        // cluster on this volume could overwrite what is to be recovered.
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST_F(CliExfat, LostCarvesFilesWithNoEntry)
{
    TempDir dir;
    const fs::path card = copy(dir.Path());
    // A photo's bytes in the card's last clusters, which no entry names, as
    // a file whose entry set was written over leaves them.
    std::map<std::string, std::uint64_t> info;
    std::istringstream lines(RunCliCapture({"info", card.string()}).out);
    for (std::string line; std::getline(lines, line);)
        if (const std::size_t colon = line.find(": ");
            colon != std::string::npos && line.find_first_not_of("0123456789", colon + 2) == std::string::npos)
            info[line.substr(0, colon)] = std::stoull(line.substr(colon + 2));
    const std::string photo = JpegFile(160, 120, 5);
    const std::uint64_t clusterBytes = info.at("bytes-per-cluster");
    // Clusters count from 2, so the heap's last is cluster-count + 1. The photo's length is
    // rounded up to whole clusters and one cluster is left after it: with 4000 clusters and a
    // photo of two, it takes 3999 and 4000, and 4001 stays as it was.
    const std::uint64_t first = info.at("cluster-count") + 2 - (photo.size() + clusterBytes - 1) / clusterBytes - 1;
    {
        // Opening for reading as well keeps the card's contents; for writing alone the file would
        // be truncated. The block closes the stream, so the bytes are in the image before the
        // command reads it.
        std::fstream bytes(card, std::ios::in | std::ios::out | std::ios::binary);
        // The heap's offset is in sectors and the cluster's in bytes, so the first is multiplied
        // by the sector size; cluster 2 lies at the heap's very start.
        bytes.seekp(static_cast<std::streamoff>(info.at("cluster-heap-offset") * info.at("bytes-per-sector") +
                                                (first - 2) * clusterBytes));
        bytes.write(photo.data(), static_cast<std::streamsize>(photo.size()));
        ASSERT_TRUE(bytes.good());
    }

    const fs::path folder = dir.Path() / "rescued";
    const CliRun r = RunCliCapture({"recover", "--all", "--recursive", "--lost", "-o", folder.string(), card.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    char name[32];
    // A carved file has no name of its own and is called after its first cluster, in nine digits:
    // cluster 3999 gives f000003999.jpg.
    std::snprintf(name, sizeof name, "f%09u.jpg", static_cast<unsigned>(first));
    // The size must be the photo's own, not rounded up to whole clusters, so the carver has to
    // find where the JPEG ends.
    EXPECT_NE(r.out.find(std::string("$LOST/") + name + "  " + std::to_string(photo.size()) +
                         " bytes  recovered  verified (JPEG)\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(ReadWholeFile(folder / "$LOST" / name) == photo);
}

// A card formatted again by mkfs.exfat: its folders' clusters still hold
// their entry sets, which name the files in them though no "." begins them.
TEST_F(CliExfat, AFormattedCardsFoldersComeBackWithTheirFilesNamed)
{
    TempDir dir;
    const fs::path card = copy(dir.Path());
    // Uses the 4096-byte clusters the card had before, so the lengths and cluster numbers in the
    // old entry sets are still counted in the same unit.
    RunTool({"mkfs.exfat", "-c", "4096", card.string()});

    const fs::path folder = dir.Path() / "rescued";
    const CliRun r = RunCliCapture(
        {"recover", "--all", "--recursive", "--into-deleted", "--lost", "-o", folder.string(), card.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    std::map<std::string, std::string> found;
    // The digits after DIR are replaced, so the test does not depend on how the found folders are
    // numbered. Files of one name in two such folders would then share a key; the three expected
    // names differ.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            found[std::regex_replace(fs::relative(entry.path(), folder).string(), std::regex("DIR[0-9]+"), "DIR#")] =
                ReadWholeFile(entry);
    // The whole map is compared, so an extra file fails the test as a missing one does. gone.bin
    // is not expected: its entry lay in the root, not in a folder of its own.
    const std::map<std::string, std::string> expected{{"$LOST/DIR#/report.txt", "report\n"},
                                                      {"$LOST/DIR#/draft.txt", DraftContent()},
                                                      {"$LOST/DIR#/inner.txt", "inner content\n"}};
    EXPECT_TRUE(found == expected) << r.out;
}
