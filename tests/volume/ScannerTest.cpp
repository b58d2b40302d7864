// The directory scanner on real images made by mtools, and on hand-made
// entries for what no tool writes.
#include "tests/support/DirEntries.h"
#include "tests/support/FatImage.h"
#include "tests/support/ImageBytes.h"
#include "volume/DirectoryScanner.h"
#include "volume/TextEncoding.h"

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// A copy of what the scanner handed on, kept past the visitor call.
struct Seen {
    std::string shortName, longName;
    std::uint32_t cluster;
    std::uint64_t size;
    std::uint32_t flags;
    std::string modified;
    bool incomplete;
};

std::vector<Seen> scan(FAT& volume, std::uint32_t cluster)
{
    std::vector<Seen> seen;
    EXPECT_TRUE(ScanDirectory(
        &volume,
        [&seen](DirEntryInfo* e) {
            seen.push_back({reinterpret_cast<const char*>(e->ShortName), Utf16ToUtf8(e->LongName), e->FirstCluster,
                            e->Size, e->Flags, e->Modified, e->LongNameIncomplete});
            return 0;
        },
        cluster));
    return seen;
}

const Seen* find(const std::vector<Seen>& seen, const std::string& shortName)
{
    for (const Seen& s : seen)
        if (s.shortName == shortName)
            return &s;
    return nullptr;
}

// A FAT16 volume built byte by byte: 512-byte sectors, one per cluster, a
// 512-entry root region.
class HandVolume {
public:
    HandVolume() : image_(params(), 8000) {}

    static BootParams params()
    {
        BootParams p;
        p.rootEntries = 512;
        p.totalSectors16 = 8000;
        p.fatSize16 = 32;
        return p;
    }
    std::uint64_t rootOffset() const { return (1 + 2 * 32) * 512; }
    std::uint64_t clusterOffset(std::uint32_t c) const { return rootOffset() + 32 * 512 + (c - 2) * 512ull; }

    // Writes slots one after another from `offset`.
    void put(std::uint64_t offset, const std::vector<Slot>& slots)
    {
        for (const Slot& s : slots) {
            image_.PutBytes(offset, std::string(s.begin(), s.end()));
            offset += 32;
        }
    }
    // Links clusters into a chain that ends after the last one.
    void chain(const std::vector<std::uint32_t>& clusters)
    {
        for (std::size_t i = 0; i < clusters.size(); ++i)
            image_.SetFat(params(), 16, clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFF);
    }
    void link(std::uint32_t from, std::uint32_t to) { image_.SetFat(params(), 16, from, to); }

    std::unique_ptr<FAT> mount(int failFrom = 0)
    {
        calls = std::make_shared<std::vector<RecordedCall>>();
        return std::make_unique<FAT>('C', RecordingOpener(MemoryOpener(image_.Share()), calls, failFrom));
    }
    std::shared_ptr<std::vector<RecordedCall>> calls;

private:
    ImageBytes image_;
};

std::vector<Slot> operator+(std::vector<Slot> a, const std::vector<Slot>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<Slot> one(const ShortEntry& e) { return {MakeShortSlot(e)}; }

} // namespace

class ScannerOnRealImages : public ::testing::TestWithParam<FatImageOptions> {};

TEST_P(ScannerOnRealImages, NamesSizesClustersAndDeletionsAsCreated)
{
    FatImage image(GetParam());
    const std::string readme = PatternContent(3000, 1), notes = PatternContent(10, 2), photo = PatternContent(700, 3);
    image.Copy("/Readme.txt", readme)
        .Copy("/NOTES.TXT", notes)
        .Copy("/Exactly13.txt", photo)
        .MakeDir("/Letters")
        .Copy("/Letters/To Grandma.doc", notes)
        .Copy("/MEMO.TXT", notes)
        .Delete("/Readme.txt")
        .Delete("/MEMO.TXT");
    auto volume = image.Mount();
    ASSERT_TRUE(volume->Valid()) << volume->FailureReason();

    const std::vector<Seen> root = scan(*volume, 0);
    const Seen* label = find(root, "TEST");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->flags, 0u); // the volume label is handed on as a file

    const Seen* deletedLong = find(root, "README.TXT");
    ASSERT_NE(deletedLong, nullptr); // first character restored from the checksum
    EXPECT_EQ(deletedLong->longName, "Readme.txt");
    EXPECT_EQ(deletedLong->flags, kEntryDeleted);
    EXPECT_EQ(deletedLong->size, 3000u);

    const Seen* deletedShort = find(root, "?EMO.TXT");
    ASSERT_NE(deletedShort, nullptr); // no run: the first character is gone
    EXPECT_EQ(deletedShort->longName, "");
    EXPECT_EQ(deletedShort->flags, kEntryDeleted);

    const Seen* live = find(root, "NOTES.TXT");
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->flags, 0u);
    EXPECT_EQ(live->size, 10u);
    EXPECT_EQ(find(root, "EXACTL~1.TXT")->longName, "Exactly13.txt");

    const Seen* dir = find(root, "LETTERS");
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->flags, kEntryDirectory);
    EXPECT_EQ(dir->longName, "Letters");

    // The first cluster holds the file's first bytes.
    std::vector<std::uint8_t> cluster(volume->BytesPerCluster());
    volume->ReadCluster(live->cluster, cluster.data());
    EXPECT_EQ(std::string(cluster.begin(), cluster.begin() + 10), notes);
    volume->ReadCluster(deletedLong->cluster, cluster.data());
    EXPECT_EQ(std::string(cluster.begin(), cluster.begin() + 100), readme.substr(0, 100));

    const std::vector<Seen> letters = scan(*volume, dir->cluster);
    ASSERT_EQ(letters.size(), 3u);
    EXPECT_EQ(letters[0].shortName, ".");
    EXPECT_EQ(letters[0].cluster, dir->cluster);
    EXPECT_EQ(letters[1].shortName, "..");
    EXPECT_EQ(letters[1].cluster, 0u); // the parent is the root
    EXPECT_EQ(letters[2].longName, "To Grandma.doc");
}

INSTANTIATE_TEST_SUITE_P(Images, ScannerOnRealImages, ::testing::ValuesIn(kFatVariants));

TEST(Scanner, LongNamesSplitAcrossClustersOnFat32)
{
    // One-sector clusters hold 16 entries; after "." and ".." each of these
    // names takes three slots, so the fifth run straddles two clusters.
    FatImage image({32, 40000, 512, 1});
    image.MakeDir("/Many");
    std::vector<std::string> names;
    for (int i = 1; i <= 8; ++i) {
        names.push_back("Long file name " + std::to_string(i) + ".txt");
        image.Copy("/Many/" + names.back(), "x");
    }
    auto volume = image.Mount();
    const std::vector<Seen> root = scan(*volume, 0); // FAT32 root: the chain at RootCluster
    const Seen* many = find(root, "MANY");
    ASSERT_NE(many, nullptr);
    const std::vector<Seen> seen = scan(*volume, many->cluster);
    ASSERT_EQ(seen.size(), 10u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(seen[i + 2].longName, names[i]);
}

TEST(Scanner, RecoverFirstCharUndoesTheChecksum)
{
    for (const std::string name : {"README  TXT", "A          ",
                                   "\x7F"
                                   "BC     DEF",
                                   "Z1234567890"}) {
        const Slot slot = MakeShortSlot({name});
        const std::uint8_t checksum = ShortNameChecksum(slot.data());
        Slot deleted = slot;
        deleted[0] = 0xE5;
        EXPECT_EQ(RecoverFirstChar(checksum, deleted.data()), slot[0]) << name;
    }
}

TEST(Scanner, ShortNameTextsDatesAndTheHighWordOnFat16)
{
    HandVolume v;
    v.put(v.rootOffset(), one({"A       C  ", 0x20, 2, 1, DosDate(2023, 12, 24), DosTime(18, 5)}) +
                              one({"DIR        ", 0x10, 3}) + one({"LABEL  NAME", 0x08}) +
                              one({std::string("X       \0\0\0", 11), 0x20, 0x00070004}) + one({" SP  CE    ", 0x20}));
    auto volume = v.mount();
    const std::vector<Seen> seen = scan(*volume, 0);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].shortName, "A.C");
    EXPECT_EQ(seen[0].modified, "24.12.2023 18:05");
    EXPECT_EQ(seen[1].shortName, "DIR"); // a blank extension gives no dot
    EXPECT_EQ(seen[1].flags, kEntryDirectory);
    EXPECT_EQ(seen[1].modified, "00.00.1980 00:00");
    EXPECT_EQ(seen[2].shortName, "LABEL  N.AME"); // a label's 11 bytes split as name and extension
    EXPECT_EQ(seen[3].shortName, "X.");           // zero bytes are no blanks: the dot stays
    EXPECT_EQ(seen[3].cluster, 4u);               // bytes 20-21 are no cluster field on FAT16
    EXPECT_EQ(seen[4].shortName, "SP  CE");       // trimmed at both ends only
}

TEST(Scanner, RunsBeforeLiveAndDeletedEntries)
{
    HandVolume v;
    const auto orphan = MakeLfnRun("Old holiday photo.jpg", "OLDHOL~1JPG", true); // deleted run of another file
    v.put(v.rootOffset(),
          // An orphaned run before a live file is dropped: no long name, first letter kept.
          orphan + one({"KEEPME  TXT"}) +
              // The same before a deleted file is used: it has nothing else to go by.
              orphan + one({"OLDHOL~1JPG", 0x20, 5, 10, 0, 0, true}) +
              // Leftover deleted pieces before a deleted run do not trail
              // its name, which ends at its 0x0000 unit.
              std::vector<Slot>{MakeLfnRun("Leftover text", "LEFTOV~1TXT", true).front()} +
              MakeLfnRun("Report.doc", "REPORT  DOC", true) + one({"REPORT  DOC", 0x20, 6, 1, 0, 0, true}) +
              // A live run opener drops the leftovers before it.
              std::vector<Slot>{MakeLfnRun("Leftover text", "LEFTOV~1TXT", true).front()} +
              MakeLfnRun("Budget 2024.xls", "BUDGET~1XLS") + one({"BUDGET~1XLS", 0x20, 7}));
    auto volume = v.mount();
    const std::vector<Seen> seen = scan(*volume, 0);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].shortName, "KEEPME.TXT");
    EXPECT_EQ(seen[0].longName, "");
    EXPECT_EQ(seen[1].shortName, "OLDHOL~1.JPG");
    EXPECT_EQ(seen[1].longName, "Old holiday photo.jpg");
    EXPECT_EQ(seen[2].shortName, "REPORT.DOC");
    EXPECT_EQ(seen[2].longName, "Report.doc");
    EXPECT_EQ(seen[3].shortName, "BUDGET~1.XLS");
    EXPECT_EQ(seen[3].longName, "Budget 2024.xls");
}

TEST(Scanner, DeletedEntriesTakeOnlyRunsThatCanBeTheirsAndRunsThatLostTheirEndSaySo)
{
    HandVolume v;
    // The piece that holds a name's end is stored first, farthest from the
    // short entry: it is what a reused slot takes.
    auto cut = [](std::vector<Slot> run) {
        run.erase(run.begin());
        return run;
    };
    v.put(v.rootOffset(),
          // A live run is no deleted file's: deletion marks every piece.
          MakeLfnRun("Holiday photo.jpg", "HOLIDA~1JPG") + one({"CANCEL  TXT", 0x20, 2, 1, 0, 0, true}) +
              // A run whose checksum gives back a lower-case first letter.
              MakeLfnRun("Budget.xls", "bUDGET  XLS", true) + one({"BUDGET  XLS", 0x20, 3, 1, 0, 0, true}) +
              // Runs that lost their first-stored piece to another entry.
              one({"OTHER   TXT"}) + cut(MakeLfnRun("Greetings from Munich.txt", "GREETI~1TXT", true)) +
              one({"GREETI~1TXT", 0x20, 4, 1, 0, 0, true}) + one({"OTHER2  TXT"}) +
              cut(MakeLfnRun("Greetings from Munich.txt", "GREETI~2TXT")) + one({"GREETI~2TXT", 0x20, 5}) +
              // Whole: 13 units have no 0x0000 unit, but the extension fits.
              MakeLfnRun("Readme123.txt", "README~1TXT", true) + one({"README~1TXT", 0x20, 6, 1, 0, 0, true}) +
              // A first byte of 0x05 is 0xE5, live or given back by the checksum.
              one({"\x05"
                   "BC     TXT",
                   0x20, 7}) +
              MakeLfnRun("x",
                         "\x05"
                         "BC2    TXT",
                         true) +
              one({"\x05"
                   "BC2    TXT",
                   0x20, 8, 1, 0, 0, true}));
    auto volume = v.mount();
    const std::vector<Seen> seen = scan(*volume, 0);
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen[0].shortName, "?ANCEL.TXT");
    EXPECT_EQ(seen[0].longName, "");
    EXPECT_EQ(seen[1].shortName, "?UDGET.XLS");
    EXPECT_EQ(seen[1].longName, "");
    EXPECT_EQ(seen[3].shortName, "GREETI~1.TXT");
    EXPECT_EQ(seen[3].longName, "Greetings fro");
    EXPECT_TRUE(seen[3].incomplete);
    EXPECT_EQ(seen[5].longName, "Greetings fro");
    EXPECT_TRUE(seen[5].incomplete);
    EXPECT_EQ(seen[6].longName, "Readme123.txt");
    EXPECT_FALSE(seen[6].incomplete);
    EXPECT_EQ(seen[7].shortName, "\xE5"
                                 "BC.TXT");
    EXPECT_EQ(seen[8].shortName, "\xE5"
                                 "BC2.TXT");
    EXPECT_EQ(seen[8].longName, "x");
    EXPECT_FALSE(seen[8].incomplete);
}

TEST(Scanner, AnOverlongRunKeepsTheStartOfTheName)
{
    HandVolume v;
    std::string name;
    for (int i = 0; i < 25; ++i)
        name += std::string(1, static_cast<char>('a' + i)) + "123456789012"; // 25 pieces of 13
    v.put(v.rootOffset(), MakeLfnRun(name, "LONGNA~1TXT") + one({"LONGNA~1TXT", 0x20, 2}));
    auto volume = v.mount();
    const std::vector<Seen> seen = scan(*volume, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].longName, name.substr(0, 255));
}

TEST(Scanner, ChainsGoOnPastAnEmptySlotAndStopAtLoopsAndOutsideTheDataArea)
{
    HandVolume v;
    // Cluster 10: two entries, then a 0x00 slot that ends this cluster
    // only. Cluster 11: fourteen entries, then the first two pieces of a
    // run whose short entry opens cluster 12, which loops back to 10.
    v.put(v.clusterOffset(10), one({"FIRST   TXT"}) + one({"SECOND  TXT"}));
    for (int i = 0; i < 14; ++i)
        v.put(v.clusterOffset(11) + i * 32, one({"FILE" + std::to_string(10 + i) + "  TXT"}));
    const auto run = MakeLfnRun("Across the boundary.txt", "ACROSS~1TXT");
    v.put(v.clusterOffset(11) + 14 * 32, {run[0], run[1]});
    v.put(v.clusterOffset(12), one({"ACROSS~1TXT"}));
    v.chain({10, 11, 12});
    v.link(12, 10); // a loop
    // Cluster 20 leads outside the data area.
    v.put(v.clusterOffset(20), one({"LAST    TXT"}));
    v.link(20, 60000);

    auto volume = v.mount();
    const std::vector<Seen> seen = scan(*volume, 10);
    ASSERT_EQ(seen.size(), 17u);
    EXPECT_EQ(seen[1].shortName, "SECOND.TXT");
    EXPECT_EQ(seen[2].shortName, "FILE10.TXT");
    EXPECT_EQ(seen[16].longName, "Across the boundary.txt");

    EXPECT_EQ(scan(*volume, 20).size(), 1u);
    const std::size_t reads = v.calls->size();
    EXPECT_EQ(scan(*volume, 1).size(), 0u); // cluster 1 is no directory: nothing is read
    EXPECT_EQ(scan(*volume, 0xFFFFFFF0).size(), 0u);
    EXPECT_EQ(v.calls->size(), reads);
}

TEST(Scanner, EmptyRootAndNoVolume)
{
    HandVolume v;
    auto volume = v.mount();
    EXPECT_TRUE(scan(*volume, 0).empty());
    EXPECT_FALSE(ScanDirectory(
        nullptr, [](DirEntryInfo*) { return 0; }, 0));
}

TEST(Scanner, AFailedReadEndsTheWalkWithWhatWasHandedOn)
{
    HandVolume v;
    v.put(v.clusterOffset(10), one({"FIRST   TXT"}));
    v.put(v.clusterOffset(11), one({"SECOND  TXT"}));
    v.chain({10, 11});
    // Mount reads the boot sector (1); then cluster 10 (2), its FAT entry (3), cluster 11 fails (4).
    auto volume = v.mount(4);
    std::vector<std::string> names;
    try {
        ScanDirectory(
            volume.get(),
            [&names](DirEntryInfo* e) {
                names.emplace_back(reinterpret_cast<const char*>(e->ShortName));
                return 0;
            },
            10);
        FAIL() << "the failed read must pass out";
    } catch (const EDiskAccess& e) {
        EXPECT_EQ(e.Code, -3);
    }
    EXPECT_EQ(names, std::vector<std::string>{"FIRST.TXT"});

    // A volume whose mount failed fails its first walk the same way.
    FAT broken('C', MemoryOpener(ImageBytes(std::vector<std::uint8_t>(512, 0)).Share()));
    EXPECT_THROW(ScanDirectory(
                     &broken, [](DirEntryInfo*) { return 0; }, 0),
                 EDiskAccess);
}
