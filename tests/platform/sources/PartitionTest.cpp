// Partitions: the bounded backing, and the table as libblkid reads it from
// real images made with sfdisk and mkfs.fat, checked against mmls.
#include "platform/dos/SectorService.h"
#include "platform/sources/PartitionBacking.h"
#include "platform/sources/PartitionTable.h"
#include "tests/support/ImageForms.h"
#include "tests/support/PartitionedImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// Bytes 0, 1, 2, ... (mod 251): each position tells where it was read from.
std::shared_ptr<const std::vector<std::uint8_t>> numbered(std::size_t size)
{
    // The modulus 251 is prime, so a read shifted by a power of two lands on a different value.
    // Disk byte 1000 holds 247 (1000 - 3 * 251), which a read that ignored the partition's start
    // would return as 0.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(size);
    for (std::size_t i = 0; i < size; ++i)
        (*bytes)[i] = static_cast<std::uint8_t>(i % 251);
    return bytes;
}

// Writes the 16-byte MBR entry `slot` (0-3) of the table at `tableAt`.
void writeEntry(const std::filesystem::path& image, std::uint64_t tableAt, int slot, std::uint8_t type,
                std::uint32_t start, std::uint32_t sectors)
{
    // Status and CHS fields stay zero; only the type and the two LBA numbers are filled in.
    std::uint8_t entry[16] = {};
    entry[4] = type;
    // Both numbers are little-endian: start 116736 (0x1C800) is stored as 00 C8 01 00.
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = static_cast<std::uint8_t>(start >> (8 * i));
        entry[12 + i] = static_cast<std::uint8_t>(sectors >> (8 * i));
    }
    // Opening for input as well keeps the image's contents; output alone would truncate it.
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    // Slot 2, the entry of partition 3, lies at 446 + 32 = 478 from the table's start.
    f.seekp(static_cast<std::streamoff>(tableAt + 446 + 16 * static_cast<unsigned>(slot)));
    f.write(reinterpret_cast<const char*>(entry), sizeof entry);
    // A sector that held no table before, such as the head of a new extended partition, needs 55
    // AA to be read as one.
    const char signature[2] = {0x55, static_cast<char>(0xAA)};
    f.seekp(static_cast<std::streamoff>(tableAt + 510));
    f.write(signature, 2);
}

// CRC-32 as GPT checks its header and entry array with (IEEE 802.3).
std::uint32_t crc32Of(const std::vector<char>& bytes)
{
    // The register starts as all ones and is inverted at the end; both belong to the CRC that GPT
    // stores.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        // The bracketed subtraction gives all ones when the lowest bit is set and zero otherwise,
        // so the polynomial is mixed in without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Reads a little-endian number of up to 8 bytes, from its highest byte down. The cast to an
// unsigned byte matters where char is signed: 0x80 would otherwise spread ones over the upper
// bits.
std::uint64_t leAt(const std::vector<char>& bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The counterpart of leAt: the lowest byte goes first, and bytes outside the width stay as they
// are.
void putLe(std::vector<char>& bytes, std::size_t at, int width, std::uint64_t value)
{
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Gives entry `index` (from 0) of a GPT disk's primary table the first and
// last LBA given, and the entry array and header the CRCs that go with
// them, as a tool that wrote those numbers would: the table still reads.
void writeGptEntry(const std::filesystem::path& image, std::size_t index, std::uint64_t first, std::uint64_t last)
{
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    auto read = [&f](std::uint64_t at, std::size_t length) {
        std::vector<char> bytes(length);
        f.seekg(static_cast<std::streamoff>(at));
        f.read(bytes.data(), static_cast<std::streamsize>(length));
        return bytes;
    };
    auto write = [&f](std::uint64_t at, const std::vector<char>& bytes) {
        f.seekp(static_cast<std::streamoff>(at));
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    // The primary header is in LBA 1, which is byte 512 with 512-byte sectors. The whole sector is
    // read and later written back, so what follows the header is kept.
    std::vector<char> header = read(512, 512);
    // ASSERT_EQ needs a function returning void; on a mismatch it leaves before anything has been
    // written.
    ASSERT_EQ(std::string(header.data(), 8), "EFI PART");
    const std::uint64_t arrayAt = leAt(header, 72, 8) * 512;
    const std::size_t entrySize = leAt(header, 84, 4);
    // The array's CRC covers all entries, used or not, so the full array is read: count (at 80)
    // times entry size (at 84).
    std::vector<char> array = read(arrayAt, leAt(header, 80, 4) * entrySize);
    // Within an entry the first LBA is at 32 and the last, which is inclusive, at 40. With
    // 128-byte entries, index 1 puts them at 160 and 168.
    putLe(array, index * entrySize + 32, 8, first);
    putLe(array, index * entrySize + 40, 8, last);
    // This must come before the header's own CRC, which covers this field too.
    putLe(header, 88, 4, crc32Of(array));
    const std::size_t headerSize = leAt(header, 12, 4);
    // The header's CRC is defined with its own field taken as zero, so the old value is cleared
    // before the sum is made over headerSize bytes, not the whole sector.
    putLe(header, 16, 4, 0);
    putLe(header, 16, 4, crc32Of({header.begin(), header.begin() + static_cast<std::ptrdiff_t>(headerSize)}));
    write(arrayAt, array);
    write(512, header);
}

// mmls's rows for the partitions themselves: "start length (type)".
std::vector<std::string> mmlsRows(const std::filesystem::path& image)
{
    // "002:  000:000   0000002048   0000034815   0000032768   DOS FAT16 (0x06)";
    // a partition's slot column reads table:entry, where others read Meta
    // or -------.
    std::istringstream text(RunTool({"mmls", image.string()}));
    // Each row is the start and length in bytes, without the type. The sample line above becomes
    // "1048576 16777216", from 2048 * 512 and 32768 * 512.
    std::vector<std::string> rows;
    for (std::string line; std::getline(text, line);) {
        // Title and heading lines drop out because their words fail to parse as numbers; leading
        // zeros do no harm, as the stream reads decimal.
        std::istringstream fields(line);
        std::string index, slot;
        std::uint64_t start = 0, end = 0, length = 0;
        if (fields >> index >> slot >> start >> end >> length && slot.find(':') != std::string::npos)
            rows.push_back(std::to_string(start * 512) + " " + std::to_string(length * 512));
    }
    return rows;
}

} // namespace

TEST(PartitionBacking, ReadsOnlyWithinThePartition)
{
    // A partition from byte 1000 for 500 bytes of a 4000-byte disk.
    struct Case {
        // Relative to the partition's start. UINT64_MAX + 1000 wraps to 999, a byte the disk does
        // have, so an end check made after the addition would let it pass.
        std::uint64_t offset;
        std::size_t asked;
        std::int64_t expected; // bytes read
    } cases[] = {
        {0, 100, 100},        // within
        {400, 100, 100},      // up to the end exactly
        {450, 100, 50},       // across the end: only what lies inside
        {500, 100, 0},        // at the end: nothing, as at the end of a file
        {3000, 100, 0},       // far past it, though the disk goes on
        {UINT64_MAX, 100, 0}, // no overflow into the disk's start
    };
    for (const Case& c : cases) {
        PartitionBacking partition(std::make_unique<MemoryBacking>(numbered(4000)), 1000, 500);
        // The filler shows which bytes were written. In the case across the end, the 50 disk bytes
        // from 1500 on hold 245 to 250 and then 0 to 43, never 0xEE (238), so a read too long
        // can't go unnoticed.
        std::vector<std::uint8_t> out(c.asked, 0xEE);
        EXPECT_EQ(partition.ReadAt(c.offset, out), c.expected) << c.offset;
        for (std::int64_t i = 0; i < c.expected; ++i)
            ASSERT_EQ(out[static_cast<std::size_t>(i)], (1000 + c.offset + static_cast<std::uint64_t>(i)) % 251);
        // Checks the rest of the buffer too, since a correct count alone would not show that bytes
        // past the end were copied.
        for (std::size_t i = static_cast<std::size_t>(c.expected); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << "a byte past the partition's end was read, at " << c.offset;
    }
}

TEST(PartitionBacking, TheSectorServiceStopsAtThePartitionsEnd)
{
    // Partition 1 of the card, served as a drive: its last sector reads,
    // the next one (the first of partition 2) does not.
    PartitionedImage card = MakeCard();
    // The drive is a window of Length bytes at Offset in the image file. Partition counts from 1,
    // while the card's Offset and Length take an index from 0.
    Drive drive;
    drive.Backing = card.Path().string();
    drive.Partition = 1;
    drive.Offset = card.Offset(0);
    drive.Length = card.Length(0);
    SectorService service(DriveTable({drive}));
    std::vector<std::uint8_t> sector(512);
    const auto read = [&](std::uint32_t at) {
        // EBX carries the address of this packet, so it has to live until the call returns.
        DISKIO packet{at, 1, reinterpret_cast<std::uintptr_t>(sector.data())};
        DIOC_REGISTERS regs{};
        regs.reg_EAX = kAbsoluteDiskReadWrite;
        regs.reg_EBX = reinterpret_cast<std::uintptr_t>(&packet);
        regs.reg_ECX = kPacketForm;
        regs.reg_EDX = 3;
        regs.reg_ESI = kReadMode;
        // Carry is set beforehand, so a read counts as successful only if the service clears it.
        regs.reg_Flags = kCarryFlag;
        return service.DeviceIoControl(VWIN32_DIOC_DOS_DRIVEINFO, regs) && (regs.reg_Flags & kCarryFlag) == 0;
    };
    ASSERT_TRUE(read(0));
    EXPECT_EQ(sector[510], 0x55); // partition 1's own boot sector
    // Sectors count from 0 at the partition's start, so the last one is the number of sectors less
    // one.
    EXPECT_TRUE(read(static_cast<std::uint32_t>(card.Length(0) / 512 - 1)));
    EXPECT_FALSE(read(static_cast<std::uint32_t>(card.Length(0) / 512)));
    // Makes sure the read was refused because of the partition's end and not for some other
    // failure.
    EXPECT_EQ(service.LastFailure().kind, ServiceFailure::Kind::PastEnd);
}

TEST(PartitionTable, AnMbrCardListsEachPartitionAndWhatItHolds)
{
    PartitionedImage card = MakeCard();
    const PartitionTable table = ReadPartitionTable(card.Path().string());
    ASSERT_EQ(table.Scheme, "dos");
    // An assertion, because the loop below indexes three partitions.
    ASSERT_EQ(table.Partitions.size(), 3u);
    struct Expected {
        unsigned number;
        const char* type;
        const char* content;
        const char* label;
        bool usable;
    } expected[] = {
        {1, "0x06", "FAT16", "ONE", true}, {2, "0x0c", "FAT32", "TWO", true}, {3, "0x83", "ext2", "", false}};
    // Collected in the form mmlsRows gives, so that the two lists can be compared whole: a
    // partition missing or added on either side fails the test, as does a different order.
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < 3; ++i) {
        const Partition& p = table.Partitions[i];
        EXPECT_EQ(p.Number, expected[i].number);
        EXPECT_EQ(p.Offset, card.Offset(i));
        EXPECT_EQ(p.Length, card.Length(i));
        EXPECT_EQ(p.Type, expected[i].type);
        EXPECT_EQ(p.Content(), expected[i].content);
        EXPECT_EQ(p.Label, expected[i].label);
        EXPECT_EQ(p.Usable(), expected[i].usable) << p.Problem;
        rows.push_back(std::to_string(p.Offset) + " " + std::to_string(p.Length));
    }
    EXPECT_EQ(table.Partitions[2].Problem, "holds ext2, not a FAT12/16/32 file system");
    EXPECT_EQ(rows, mmlsRows(card.Path()));
}

TEST(PartitionTable, GptAndBareVolumes)
{
    PartitionedImage gpt = MakeGptDisk();
    const PartitionTable table = ReadPartitionTable(gpt.Path().string());
    ASSERT_EQ(table.Scheme, "gpt");
    ASSERT_EQ(table.Partitions.size(), 1u);
    // 1 MiB, the byte position of LBA 2048.
    EXPECT_EQ(table.Partitions[0].Offset, 1u << 20);
    EXPECT_EQ(table.Partitions[0].Type, "ebd0a0a2-b9e5-4433-87c0-68b9b72699c7");
    EXPECT_EQ(table.Partitions[0].Content(), "FAT16");
    EXPECT_EQ(table.Partitions[0].Label, "GPTFAT");

    // A FAT volume without a table (its boot sector ends in 55 AA as an MBR
    // does) and a file of zeros hold no partition table.
    FatImage bare({32, 40000, 512, 1});
    TempDir dir;
    const auto zeros = dir.Path() / "zeros.img";
    // 65536 zero bytes. The temporary stream closes at the end of the statement, so the file is
    // complete before it is read.
    std::ofstream(zeros) << std::string(1 << 16, '\0');
    // The last path is never created: a file that can't be opened must also give a table that is
    // not present.
    for (const auto& path : {bare.Path(), zeros, dir.Path() / "missing.img"})
        EXPECT_FALSE(ReadPartitionTable(path.string()).Present()) << path;
}

TEST(PartitionTable, WrongEntriesAreMarkedAndTheSaneOnesKept)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas can capture nothing and get the image's path as
        // their argument.
        void (*spoil)(const std::filesystem::path&);
        // Every case overwrites slot 2, so the ext2 problem of the card's own partition 3 never
        // appears. The second case ends at sector 116736 + 100000 = 216736, byte 110968832, on a
        // disk of 124928 sectors.
        std::vector<std::pair<unsigned, std::string>> problems; // partition, problem; others as made
    } cases[] = {
        {"overlap",
         [](const std::filesystem::path& img) { writeEntry(img, 0, 2, 0x83, 100000, 16736); },
         {{2, "overlaps partition 3"}, {3, "overlaps partition 2"}}},
        {"past the end",
         [](const std::filesystem::path& img) { writeEntry(img, 0, 2, 0x0c, 116736, 100000); },
         {{3, "reaches past the end of the disk (it ends at byte 110968832, the disk holds 63963136)"}}},
        {"extended chain that loops back to itself",
         [](const std::filesystem::path& img) {
             // Partition 3 becomes an extended partition whose first table is written into its
             // first sector by the next two calls.
             writeEntry(img, 0, 2, 0x05, 116736, 8192);
             // A logical partition's start counts from the table that names it: 116736 + 2048 =
             // sector 118784. Logical partitions are numbered from 5.
             writeEntry(img, 116736ull * 512, 0, 0x0c, 2048, 2048);
             // The link to the next table counts from the extended partition's start, so 0 points
             // back to this same table. The reader must stop there and list partition 5 just once.
             writeEntry(img, 116736ull * 512, 1, 0x05, 0, 8192);
         },
         {{3, "is an extended partition, the container of the logical ones, not a volume"},
          {5, "holds no file system that could be recognised, no FAT12/16/32 volume"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new card for each case, so that no damage carries over into the next.
        PartitionedImage card = MakeCard();
        c.spoil(card.Path());
        const PartitionTable table = ReadPartitionTable(card.Path().string());
        ASSERT_TRUE(table.Present());
        std::vector<std::pair<unsigned, std::string>> problems;
        for (const Partition& p : table.Partitions)
            if (!p.Usable())
                problems.emplace_back(p.Number, p.Problem);
        // Compared whole and in table order, so every partition the case does not name must be
        // usable.
        EXPECT_EQ(problems, c.problems);
        // Partition 1 is untouched, and still offered.
        ASSERT_NE(table.Find(1), nullptr);
        EXPECT_EQ(table.Find(1)->Content(), "FAT16");
        EXPECT_TRUE(table.Find(1)->Usable());
    }
}

TEST(PartitionTable, BadGptEntriesAreReportedAndTheSaneOnesKept)
{
    // Two FAT16 partitions of 8 MiB on a 20 MiB disk; the second one's
    // entry is spoilt, its CRCs made right.
    const std::string basic = "EBD0A0A2-B9E5-4433-87C0-68B9B72699C7";
    struct Case {
        const char* name;
        // Both inclusive, as GPT stores them. The first case swaps the true bounds of the second
        // partition, 18432 and 18432 + 16384 - 1 = 34815.
        std::uint64_t first, last;
        std::string problem;
        // What the table must still report for the bad entry. With the bounds swapped the length
        // is 0, not a wrapped subtraction; in the other case it is 49999 - 18432 + 1 = 31568
        // sectors.
        std::uint64_t offset, length;
    } cases[] = {
        {"the last sector before the first", 34815, 18432,
         "is a bad entry: its last sector (LBA 18432) comes before its first (LBA 34815)", 34815ull * 512, 0},
        {"past the end of the disk", 18432, 49999,
         "reaches past the end of the disk (it ends at byte 25600000, the disk holds 20971520)", 18432ull * 512,
         31568ull * 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The partitions adjoin: 2048 + 16384 = 18432. The disk's 40960 sectors are the 20971520
        // bytes named in the second problem.
        PartitionedImage disk("gpt", {{basic, 2048, 16384, 16, "ONE"}, {basic, 18432, 16384, 16, "TWO"}}, 40960);
        writeGptEntry(disk.Path(), 1, c.first, c.last);
        const PartitionTable table = ReadPartitionTable(disk.Path().string());
        ASSERT_EQ(table.Scheme, "gpt");
        ASSERT_EQ(table.Partitions.size(), 2u);
        const Partition& bad = table.Partitions[1];
        EXPECT_EQ(bad.Number, 2u);
        EXPECT_EQ(bad.Problem, c.problem);
        EXPECT_EQ(bad.Offset, c.offset);
        EXPECT_EQ(bad.Length, c.length);
        // The type GUID was given in capitals and is reported in lower case.
        EXPECT_EQ(bad.Type, "ebd0a0a2-b9e5-4433-87c0-68b9b72699c7");
        EXPECT_FALSE(bad.Openable());
        EXPECT_EQ(table.Partitions[0].Content(), "FAT16");
        EXPECT_TRUE(table.Partitions[0].Usable());
    }
}

TEST(PartitionTable, AnE01OrASplitImageHoldsTheSameTableAsTheRawImage)
{
    // Everything a table read gives, one line a partition.
    const auto text = [](const PartitionTable& table) {
        // Empty fields still leave their separating space, which is why the expected text below
        // has runs of spaces.
        std::ostringstream out;
        out << table.Scheme << " " << table.DiskSize << "\n";
        for (const Partition& p : table.Partitions)
            out << p.Number << " " << p.Offset << " " << p.Length << " " << p.Type << " " << p.Extended << " "
                << p.FileSystem << " " << p.FatType << " " << p.Label << " " << p.Problem << " " << p.TableFault
                << "\n";
        return out.str();
    };
    PartitionedImage logicals = MakeCardWithLogicals();
    PartitionedImage card = MakeCard();
    PartitionedImage gpt = MakeGptDisk();
    const PartitionTable logicalTable = ReadPartitionTable(logicals.Path().string());
    // Fixed text for one raw image, so the comparisons below don't rest only on the reader
    // agreeing with itself. The extended partition ends at 9437184 + 32505856 = 41943040, the
    // disk's end, and the logical ones inside it are not reported as overlapping it.
    EXPECT_EQ(text(logicalTable), "dos 41943040\n"
                                  "1 1048576 8388608 0x06 0 vfat FAT16 PRIMARY  0\n"
                                  "2 9437184 32505856 0x05 1    is an extended partition, the container of the "
                                  "logical ones, not a volume 0\n"
                                  "5 10485760 10485760 0x06 0 vfat FAT16 LOGICAL5  0\n"
                                  "6 22020096 10485760 0x06 0 vfat FAT16 LOGICAL6  0\n");

    // Pointers, because a list of the images themselves would need copies of them.
    for (const PartitionedImage* image : {&logicals, &card, &gpt}) {
        const fs::path raw = image->Path();
        SCOPED_TRACE(raw.string());
        const std::string expected = text(ReadPartitionTable(raw.string()));
        // Only the returned path is passed on, so the reader has to find any further pieces from
        // it. DiskSize is part of the text, so it must be the size of the disk held, not of the
        // container file.
        const fs::path e01 = MakeE01(raw, image->Folder() / "disk", 4 << 20);
        EXPECT_EQ(text(ReadPartitionTable(e01.string())), expected);
        const fs::path split = MakeSplitRaw(raw, image->Folder() / "disk", 3 << 20);
        EXPECT_EQ(text(ReadPartitionTable(split.string())), expected);
        // The third way in: a table read from a backing in memory, with the disk's size passed
        // beside it.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        const std::string all = ReadWholeFile(raw);
        bytes->assign(all.begin(), all.end());
        MemoryBacking memory(bytes);
        EXPECT_EQ(text(ReadPartitionTable(memory, bytes->size())), expected);
    }
}
