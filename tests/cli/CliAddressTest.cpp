// Entry addresses (DIRCLUSTER:SLOT) as ls shows them and recover --address
// takes them, over volumes mtools made: each address is checked against
// the volume's own bytes (the 8.3 name stands in the slot it names) and
// against The Sleuth Kit, whose FAT inode numbers count the same 32-byte
// slots from the first sector after the FATs.
#include "tests/cli/CliRun.h"
#include "tests/support/FatImage.h"
#include "tests/support/Sleuth.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace kestrine;
using namespace kestrine::test;

namespace {

struct Listed {
    std::string dir, kind, shortName, longName, address;
};

// The TSV's rows: dir, kind, short, long and the last column, the address.
std::vector<Listed> tsvRows(const std::string& tsv)
{
    std::vector<Listed> rows;
    std::istringstream lines(tsv);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        rows.push_back({fields.at(0), fields.at(1), fields.at(2), fields.at(3), fields.back()});
    }
    return rows;
}

// fls -r -p: each entry's inode, with whether it is deleted, and its path.
std::map<std::uint64_t, std::pair<bool, std::string>> flsEntries(const std::filesystem::path& image)
{
    std::map<std::uint64_t, std::pair<bool, std::string>> entries;
    for (const FlsRow& row : Fls(image))
        entries[row.inode] = {row.deleted, row.path};
    return entries;
}

// The 11 name bytes an 8.3 name text stands for: "NAME.EXT" as "NAME    EXT".
std::string name11(const std::string& shortText)
{
    const std::size_t dot = shortText.find('.');
    std::string base = shortText.substr(0, dot), ext = dot == std::string::npos ? "" : shortText.substr(dot + 1);
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + ext;
}

struct AddressVolume {
    explicit AddressVolume(const FatImageOptions& options) : image(options)
    {
        image.Copy("/First file.txt", PatternContent(700, 1)).Copy("/SHORT.TXT", "short");
        image.MakeDir("/Letters").Copy("/Letters/Dear friend.txt", PatternContent(1300, 2));
        // Enough entries that the directory grows past its first cluster.
        for (int i = 0; i < 20; ++i)
            image.Copy("/Letters/Filler number " + std::to_string(i) + ".txt", "x");
        image.Copy("/Letters/Late one.txt", PatternContent(900, 3)).Copy("/Gone early.txt", PatternContent(600, 4));
        image.MakeDir("/Old").Copy("/Old/Inside.txt", PatternContent(500, 5));
        image.Delete("/Letters/Late one.txt").Delete("/Gone early.txt").DeleteTree("/Old");
    }
    FatImage image;
};

class CliAddress : public ::testing::TestWithParam<FatImageOptions> {};

} // namespace

TEST_P(CliAddress, EveryAddressNamesTheSlotOfItsShortEntryAndTskSeesTheSameEntryThere)
{
    const AddressVolume volume(GetParam());
    const CliRun r =
        RunCliCapture({"ls", "--recursive", "--into-deleted", "--format", "tsv", volume.image.Path().string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<Listed> rows = tsvRows(r.out);
    ASSERT_GE(rows.size(), 28u) << r.out;

    const std::unique_ptr<FAT> fat = volume.image.Mount();
    const std::vector<std::uint8_t> bytes = volume.image.Bytes();
    const std::uint64_t sector = fat->BytesPerSector();
    const std::uint64_t afterFats =
        (fat->ReservedSectors() + std::uint64_t{fat->NumberOfFats()} * fat->FatSize()) * sector;
    const std::uint64_t slotsPerCluster = fat->BytesPerCluster() / 32;
    const auto fls = flsEntries(volume.image.Path());

    std::size_t deletedSeen = 0, subdirectorySeen = 0;
    for (const Listed& row : rows) {
        SCOPED_TRACE(row.dir + " " + row.shortName + " at " + row.address);
        const std::size_t colon = row.address.find(':');
        ASSERT_NE(colon, std::string::npos);
        const std::uint32_t cluster = static_cast<std::uint32_t>(std::stoul(row.address.substr(0, colon)));
        const std::uint64_t slot = std::stoull(row.address.substr(colon + 1));
        // Where the slot is: in the fixed root, or along the directory's
        // chain (a deleted directory here fits its first cluster).
        std::uint64_t offset;
        if (cluster == 0) {
            ASSERT_NE(fat->FatType(), FatTypes::Fat32);
            offset = std::uint64_t{fat->FirstRootDirSector()} * sector + slot * 32;
        } else {
            std::uint32_t at = cluster;
            for (std::uint64_t hop = 0; hop < slot / slotsPerCluster; ++hop)
                at = fat->GetFatEntry(at, kFirstFat);
            offset = (fat->FirstDataSector() + std::uint64_t{at - 2} * fat->SectorsPerCluster()) * sector +
                     slot % slotsPerCluster * 32;
        }
        if (row.dir == "/")
            EXPECT_EQ(cluster, fat->FatType() == FatTypes::Fat32 ? fat->RootCluster() : 0u);
        else
            ++subdirectorySeen;
        ASSERT_LE(offset + 32, bytes.size());
        const std::string stored(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 11);
        const bool deleted = row.kind.starts_with("deleted");
        // A deleted entry lost its first byte to 0xE5; the rest of its name stands.
        EXPECT_EQ(stored.substr(1), name11(row.shortName).substr(1));
        EXPECT_EQ(static_cast<unsigned char>(stored[0]), deleted ? 0xE5 : static_cast<unsigned char>(row.shortName[0]));

        const auto tsk = fls.find(3 + (offset - afterFats) / 32);
        ASSERT_NE(tsk, fls.end()) << "fls lists no entry there";
        EXPECT_EQ(tsk->second.first, deleted);
        if (!deleted && !row.longName.empty()) {
            EXPECT_TRUE(tsk->second.second.ends_with(row.longName)) << tsk->second.second;
        }
        deletedSeen += deleted;
    }
    EXPECT_EQ(deletedSeen, 4u); // Late one.txt, Gone early.txt, Old and Old/Inside.txt
    EXPECT_GE(subdirectorySeen, 22u);
}

TEST_P(CliAddress, RecoverByAddressBringsBackExactlyThatFile)
{
    const AddressVolume volume(GetParam());
    const CliRun ls =
        RunCliCapture({"ls", "--recursive", "--into-deleted", "--format", "tsv", volume.image.Path().string()});
    std::map<std::string, std::string> addressOf; // by long name
    for (const Listed& row : tsvRows(ls.out))
        addressOf[row.longName.empty() ? row.shortName : row.longName] = row.address;

    TempDir out;
    const std::pair<const char*, std::string> files[] = {{"Late one.txt", PatternContent(900, 3)},
                                                         {"Gone early.txt", PatternContent(600, 4)},
                                                         {"Inside.txt", PatternContent(500, 5)}};
    for (const auto& [name, content] : files) {
        const std::filesystem::path target = out.Path() / name;
        std::string address = addressOf.at(name);
        if (name == std::string("Inside.txt"))
            address[address.find(':')] = '-'; // as a body file's inode field gives it
        const CliRun r =
            RunCliCapture({"recover", "--address", address, "-o", target.string(), volume.image.Path().string()});
        EXPECT_EQ(r.code, 0) << name << ": " << r.err;
        EXPECT_TRUE(ReadWholeFile(target) == content) << name;
    }

    // What an address must name, and how it may be given.
    const std::string image = volume.image.Path().string();
    const struct {
        std::vector<std::string> args;
        int code;
        const char* said;
    } refusals[] = {
        {{"recover", "--address", addressOf.at("First file.txt"), image, "-o", "-"}, 4, "is a live file"},
        {{"recover", "--address", addressOf.at("Letters"), image, "-o", "-"}, 4, "is a live directory"},
        {{"recover", "--address", addressOf.at("Old"), image, "-o", "-"}, 4, "is a deleted directory"},
        {{"recover", "--address", "0:99999", image, "-o", "-"}, 4, "no listed entry has this address"},
        {{"recover", "--address", "2_17", image}, 1, "DIRCLUSTER:SLOT"},
        {{"recover", "--address", "2:", image}, 1, "DIRCLUSTER:SLOT"},
        {{"recover", "--address", "+2:1", image}, 1, "DIRCLUSTER:SLOT"},
        {{"recover", "--address", "2:99999999999", image}, 1, "DIRCLUSTER:SLOT"},
        {{"recover", "--address", addressOf.at("Late one.txt"), image, "/Letters/Late one.txt"}, 1, "takes no PATH"},
        {{"recover", "--address", addressOf.at("Late one.txt"), "--all", image}, 1, "takes no PATH"},
        {{"recover", "--address", addressOf.at("Late one.txt"), "--cluster", "5", image}, 1, "takes no PATH"},
    };
    for (const auto& refusal : refusals) {
        const CliRun r = RunCliCapture(refusal.args);
        EXPECT_EQ(r.code, refusal.code) << refusal.args[2] << ": " << r.err;
        EXPECT_NE(r.err.find(refusal.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Fat12AndFat32, CliAddress,
                         ::testing::Values(ClusterPerSectorFloppy(), FatImageOptions{32, 40000, 512, 1}));
