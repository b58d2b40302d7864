// Damaged and crafted volumes through kestrine-cli ls --recursive and
// recover: each gets a listing of what is readable or a clear error, and
// every command ends. Cut images start from the demo volume; the rest are
// laid out byte by byte, since no tool makes them.
#include "tests/cli/CliRun.h"
#include "tests/support/DirEntries.h"
#include "tests/support/FatImage.h"
#include "tests/support/ImageBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

std::string join(const std::vector<Slot>& slots)
{
    std::string bytes;
    for (const Slot& s : slots)
        bytes.append(s.begin(), s.end());
    return bytes;
}

std::string entry(const ShortEntry& e) { return join({MakeShortSlot(e)}); }

void save(ImageBytes& image, const fs::path& path)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.Bytes().data()), static_cast<std::streamsize>(image.Bytes().size()));
}

// A FAT16 volume of 512-byte sectors, one per cluster, one FAT: the root
// region of `rootEntries` slots starts at sector 18 and cluster 2 right after.
struct Fat16 {
    BootParams params;
    std::uint32_t rootSector = 18;
    std::uint32_t firstDataSector;
    ImageBytes image;

    explicit Fat16(std::uint16_t rootEntries = 512)
        : params(make(rootEntries)), firstDataSector(18 + (rootEntries * 32u + 511) / 512),
          image(params, params.totalSectors16)
    {
        image.SetFat(params, 16, 0, 0xFFF8);
        image.SetFat(params, 16, 1, 0xFFFF);
    }
    static BootParams make(std::uint16_t rootEntries)
    {
        BootParams p;
        p.numberOfFats = 1;
        p.rootEntries = rootEntries;
        p.fatSize16 = 17; // 4352 entries
        p.totalSectors16 =
            static_cast<std::uint16_t>(18 + (rootEntries * 32u + 511) / 512 + 4200); // 4200 clusters: FAT16
        return p;
    }
    std::uint64_t cluster(std::uint32_t c) const { return std::uint64_t{firstDataSector + c - 2} * 512; }
};

// A FAT32 volume of 512-byte sectors, one per cluster, one FAT, 65,600
// clusters (33 MiB): the smallest that is FAT32 by its cluster count.
struct Fat32 {
    BootParams params;
    std::uint32_t firstDataSector;
    ImageBytes image;

    Fat32() : params(make()), firstDataSector(32 + 513), image(params, params.totalSectors32)
    {
        image.SetFat(params, 32, 0, 0x0FFFFFF8);
        image.SetFat(params, 32, 1, 0x0FFFFFFF);
        image.SetFat(params, 32, 2, 0x0FFFFFFF); // the root, one cluster
    }
    static BootParams make()
    {
        BootParams p = Fat32Params();
        p.sectorsPerCluster = 1;
        p.numberOfFats = 1;
        p.fatSize32 = 513; // 65,664 entries
        p.totalSectors32 = 32 + 513 + 65600;
        return p;
    }
    std::uint64_t cluster(std::uint32_t c) const { return std::uint64_t{firstDataSector + c - 2} * 512; }
};

struct Case {
    std::string name;
    std::function<void(const fs::path& image)> make;
    std::vector<std::string> args; // "IMG" stands for the image, "OUT" for an output file
    int code;
    std::vector<std::string> inOut; // texts that stdout holds
    std::string err;                // stderr exactly, with IMG and OUT replaced
};

std::string replaced(std::string text, const std::string& image, const std::string& output)
{
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"IMG", image}, {"OUT", output}})
        for (std::size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, from.size(), to);
    return text;
}

// The demo volume cut after `sectors` sectors.
std::function<void(const fs::path&)> demoCutAt(std::uint64_t sectors)
{
    return [sectors](const fs::path& image) {
        TempDir work;
        fs::copy_file(MakeDemoImage(work.Path()), image);
        fs::resize_file(image, sectors * 512);
    };
}

} // namespace

TEST(CliBadInput, DamagedVolumesGetWhatIsReadableOrAClearError)
{
    // The demo volume: 2 reserved sectors, two FATs of 32 sectors (2-65),
    // the root region at 66-97, clusters of 2 sectors from sector 98.
    // "Travel diary.txt" lies in cluster 14 and from 16 on, around KEEP.TXT.
    // A failed read names what failed, where, and the system's reason.
    // A directory read past what failed names every stretch it passed over.
    const std::string kRootCut =
        ": /: Error reading disk at bytes 33792-50175 (the range reaches past the end of the drive)\n";
    const std::string kPastEnd = " (the range reaches past the end of the drive)\n";
    const std::string kHeader = "dir\tkind\tshort\tlong\tsize\tcluster\tmodified\tcondition\n";

    const std::vector<Case> cases = {
        {"cut in the FAT",
         demoCutAt(20),
         {"ls", "--recursive", "--tsv", "IMG"},
         3,
         {kHeader},
         "kestrine-cli: IMG" + kRootCut},
        {"cut in the root region",
         demoCutAt(80),
         {"ls", "--recursive", "IMG"},
         3,
         {"14 object(s)\n"}, // the root's entries all lie before the cut
         "kestrine-cli: IMG: /: Error reading disk at bytes 40960-50175" + kPastEnd +
             "kestrine-cli: IMG: /DOCS: Error reading disk at bytes 56320-57343" + kPastEnd +
             "kestrine-cli: IMG: /PHOTOS: Error reading disk at bytes 52224-53247" + kPastEnd},
        {"cut in the root region, recover",
         demoCutAt(80),
         {"recover", "-o", "OUT", "IMG", "/?EMO.TXT"},
         3,
         {},
         "kestrine-cli: /?EMO.TXT: Error reading disk at bytes 40960-50175" + kPastEnd},
        {"cut in a cluster of the file",
         demoCutAt(98 + (17 - 2) * 2 + 1),
         {"recover", "-o", "OUT", "IMG", "/Travel diary.txt"},
         3,
         {},
         "kestrine-cli: /Travel diary.txt: Error reading disk at byte 65536 (the range reaches past the end of the "
         "drive)\n"},

        {"huge boot sector fields",
         [](const fs::path& image) {
             // Every count at its largest: 65,535 reserved sectors, 255 FATs
             // of 65,535 sectors, 65,535 root entries, 4 GiB - 1 sectors of
             // 4 KiB in clusters of 128. FAT32 by its cluster count, with a
             // root cluster of 0, which is no data cluster: nothing to list,
             // which is refused rather than shown as an empty volume.
             BootParams p;
             p.bytesPerSector = 4096;
             p.sectorsPerCluster = 128;
             p.reservedSectors = 65535;
             p.numberOfFats = 255;
             p.rootEntries = 65535;
             p.totalSectors16 = 0;
             p.fatSize16 = 65535;
             p.totalSectors32 = 0xFFFFFFFF;
             ImageBytes bytes(p, 1);
             save(bytes, image);
         },
         {"ls", "--recursive", "IMG"},
         2,
         {},
         "kestrine-cli: IMG: not a FAT12/16/32 volume: root cluster is 0 (a data cluster from 2 to 33423358 is "
         "needed)\n"},
        {"FATs whose size wraps 32 bits",
         [](const fs::path& image) {
             BootParams p = Fat32Params();
             p.fatSize32 = 0x80000001;
             ImageBytes bytes(p, 1);
             save(bytes, image);
         },
         {"ls", "--recursive", "IMG"},
         2,
         {},
         "kestrine-cli: IMG: not a FAT12/16/32 volume: total sectors 8388608 do not reach past the first data sector "
         "4294967330\n"},

        {"chains that loop and point outside the volume",
         [](const fs::path& image) {
             // The root (2) goes on to 3 and back to 2. LOOP (4) holds an
             // entry for itself and one for the root; its chain goes to a
             // cluster past the volume's end. AWAY starts outside it.
             Fat32 v;
             v.image.SetFat(v.params, 32, 2, 3);
             v.image.SetFat(v.params, 32, 3, 2);
             v.image.SetFat(v.params, 32, 4, 0x0FFFFFF0);
             v.image.PutBytes(v.cluster(2), entry({"LOOP       ", 0x10, 4}) + entry({"AWAY       ", 0x10, 70000}));
             v.image.PutBytes(v.cluster(3), entry({"SECOND  TXT", 0x20, 0, 0}));
             v.image.PutBytes(v.cluster(4), entry({".          ", 0x10, 4}) + entry({"..         ", 0x10, 0}) +
                                                entry({"AGAIN      ", 0x10, 4}) + entry({"ROOT       ", 0x10, 2}) +
                                                entry({"INNER   TXT", 0x20, 0, 5}));
             save(v.image, image);
         },
         {"ls", "--recursive", "--tsv", "IMG"},
         0,
         {kHeader + "/\tdir\tAWAY\t\t0\t70000\t00.00.1980 00:00\t\n"
                    "/\tdir\tLOOP\t\t0\t4\t00.00.1980 00:00\t\n"
                    "/\tfile\tSECOND.TXT\t\t0\t0\t00.00.1980 00:00\t\n"
                    "/LOOP\tdir\tAGAIN\t\t0\t4\t00.00.1980 00:00\t\n"
                    "/LOOP\tdir\tROOT\t\t0\t2\t00.00.1980 00:00\t\n"
                    "/LOOP\tfile\tINNER.TXT\t\t5\t0\t00.00.1980 00:00\t\n"},
         ""},

        {"clusters and sizes of 0xFFFFFFFF, listed",
         [](const fs::path& image) {
             Fat32 v;
             v.image.PutBytes(v.cluster(2), entry({"NOWHERE    ", 0x10, 0xFFFFFFFF, 0xFFFFFFFF}) +
                                                entry({"HUGE    BIN", 0x20, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, true}) +
                                                entry({"BIG     BIN", 0x20, 5, 0xFFFFFFFF, 0, 0, true}));
             save(v.image, image);
         },
         {"ls", "--recursive", "IMG"},
         0,
         {"/:\n"
          "Short Name  Name       Size     Cluster  Modified          Condition\n"
          "NOWHERE                      4294967295  00.00.1980 00:00\n"
          "?IG.BIN           4194304KB           5  00.00.1980 00:00  Recoverable\n"
          "?UGE.BIN          4194304KB  4294967295  00.00.1980 00:00  Lost\n"
          "3 object(s)\n"
          "\n"
          "/NOWHERE:\n"
          "Short Name  Name  Size  Cluster  Modified  Condition\n"
          "0 object(s)\n"},
         ""},
        {"a size of 0xFFFFFFFF, more than all the volume's clusters, is refused",
         [](const fs::path& image) {
             Fat32 v;
             v.image.PutBytes(v.cluster(2), entry({"BIG     BIN", 0x20, 65590, 0xFFFFFFFF, 0, 0, true}));
             v.image.PutBytes(v.cluster(65590), std::string(512, 'B'));
             save(v.image, image);
         },
         {"recover", "-o", "OUT", "IMG", "/?IG.BIN"},
         4,
         {},
         "kestrine-cli: /?IG.BIN: not written: its size is larger than the volume (4294967295 bytes; its clusters "
         "hold 33587200)\n"},
        {"a size of all the volume's clusters recovers what the volume holds after it",
         [](const fs::path& image) {
             Fat32 v;
             v.image.PutBytes(v.cluster(2), entry({"BIG     BIN", 0x20, 65590, 65600 * 512, 0, 0, true}));
             v.image.PutBytes(v.cluster(65590), std::string(512, 'B'));
             save(v.image, image);
         },
         {"recover", "-o", "OUT", "IMG", "/?IG.BIN"},
         6,
         {"OUT\n"},
         "kestrine-cli: /?IG.BIN: File is probably partially destroyed.\n"}, // one outcome, not a success too
        {"a cluster of 0xFFFFFFFF cannot be recovered",
         [](const fs::path& image) {
             Fat32 v;
             v.image.PutBytes(v.cluster(2), entry({"HUGE    BIN", 0x20, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, true}));
             save(v.image, image);
         },
         {"recover", "-o", "OUT", "IMG", "/?UGE.BIN"},
         4,
         {},
         "kestrine-cli: /?UGE.BIN: This object cannot be undeleted.\n"},

        {"a long-name run of 100 entries",
         [](const fs::path& image) {
             Fat16 v;
             std::string name;
             for (int i = 0; i < 100; ++i)
                 name += static_cast<char>('A' + i % 26) + std::string("-piece-") + std::to_string(1000 + i) + ".";
             name.resize(1300); // 100 pieces of 13
             const std::vector<Slot> run = MakeLfnRun(name, "LONGNA~1TXT");
             EXPECT_EQ(run.size(), 100u);
             v.image.PutBytes(v.rootSector * 512ull, join(run) + entry({"LONGNA~1TXT", 0x20, 2, 3}));
             save(v.image, image);
         },
         {"ls", "--tsv", "IMG"},
         0,
         {"\tfile\tLONGNA~1.TXT\tA-piece-1000.B-piece-1001.C-piece-1002.D-piece-1003.E-piece-1004.F-piece-1005.G-"
          "piece-1006.H-piece-1007.I-piece-1008.J-piece-1009.K-piece-1010.L-piece-1011.M-piece-1012.N-piece-1013.O-"
          "piece-1014.P-piece-1015.Q-piece-1016.R-piece-1017.S-piece-1018.T-piece-\t3\t2\t"},
         ""},

        {"a 2 MiB root of nothing but deleted entries",
         [](const fs::path& image) {
             Fat16 v(65535); // the largest root region: 65,535 slots, 2 MiB
             std::string slots;
             for (std::uint32_t i = 0; i < 65535; ++i) {
                 char name[12];
                 std::snprintf(name, sizeof name, "F%07uTXT", i);
                 slots += entry({name, 0x20, 2 + i % 4200, i, 0, 0, true});
             }
             v.image.PutBytes(v.rootSector * 512ull, slots);
             v.image.SetFat(v.params, 16, 2, 0xFFFF); // one of them is Lost
             save(v.image, image);
         },
         {"ls", "--recursive", "--tsv", "IMG"},
         0,
         {kHeader + "/\tdeleted-file\t?0000000.TXT\t\t0\t2\t00.00.1980 00:00\tLost\n",
          "/\tdeleted-file\t?0065534.TXT\t\t65534\t2536\t00.00.1980 00:00\tRecoverable\n"}, // the first and the last rows
         ""},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path image = dir.Path() / "volume.img", output = dir.Path() / "recovered.bin";
        c.make(image);
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(replaced(a, image.string(), output.string()));
        const CliRun r = RunCliCapture(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(WithoutVerdicts(r.err), replaced(c.err, image.string(), output.string()));
        // The TSV's later columns (times, verdict, address) are not what these cases are about.
        const std::string out = FirstTsvFields(r.out);
        for (const std::string& text : c.inOut)
            EXPECT_NE(out.find(replaced(text, image.string(), output.string())), std::string::npos)
                << "stdout lacks:\n"
                << text << "\nstdout:\n"
                << out.substr(0, 2000);
        // A recovery that failed leaves no file behind.
        if (c.args.front() == "recover" && c.code != 0 && c.code != 6) {
            EXPECT_FALSE(fs::exists(output));
        }
    }
}
