// The drive table built from a small fake sysfs and /dev tree.
#include "platform/dos/DriveTable.h"
#include "platform/dos/SectorService.h"
#include "platform/drives/SystemDrives.h"
#include "tests/support/FatImage.h"
#include "tests/support/ImageForms.h"
#include "tests/support/Mounts.h"
#include "tests/support/PartitionedImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace kestrine;
using namespace kestrine::test;
namespace fs = std::filesystem;

namespace {

// /sys/class/block holds links into /sys/devices, where a partition is a
// subdirectory of its disk; this fake keeps that shape.
class FakeSystem {
public:
    // Makes the two folders that disk(), partition() and label() put their links in, since
    // create_symlink does not create missing parents. Creating disk/by-label also creates the /dev
    // folder that node() writes to.
    FakeSystem()
    {
        fs::create_directories(sys() / "class/block");
        fs::create_directories(dev() / "disk/by-label");
    }
    fs::path sys() const { return dir_.Path() / "sys"; }
    fs::path dev() const { return dir_.Path() / "dev"; }
    // Handing these to the table builder makes it read the fake tree, so the result does not
    // depend on the devices of the machine that runs the test.
    SystemRoots roots() const { return {sys() / "class/block", dev()}; }

    // `sectors` counts units of 512 bytes, as sysfs does whatever the device's own sector size.
    // `devNumber` is "major:minor".
    void disk(const std::string& name, std::uint64_t sectors, const std::string& devNumber, int removable = 0)
    {
        add(sys() / "devices" / name, name, sectors, devNumber);
        write(sys() / "devices" / name / "removable", std::to_string(removable));
    }
    // The partition has no "removable" file of its own; that flag stands only in its disk's
    // folder. Its number is written as 1 every time, which is the "#1" in the drive texts below.
    void partition(const std::string& diskName, const std::string& name, std::uint64_t sectors,
                   const std::string& devNumber)
    {
        add(sys() / "devices" / diskName / name, name, sectors, devNumber);
        write(sys() / "devices" / diskName / name / "partition", "1");
    }
    // `escaped` is the link's name as udev writes it, with a space as \x20. The target is relative
    // to disk/by-label, so two steps up lead back to the /dev folder.
    void label(const std::string& escaped, const std::string& device)
    {
        fs::create_symlink("../../" + device, dev() / "disk/by-label" / escaped);
    }
    // An empty file: the node exists, but no boot sector can be read from it.
    void node(const std::string& name) { write(dev() / name, ""); }
    // The device node as a copy of a real volume, readable as the device would be.
    void node(const std::string& name, const FatImage& volume) { fs::copy_file(volume.Path(), dev() / name); }
    // What the disk's driver says of it: "vendor", "model", or "name" (SD cards).
    void describe(const std::string& diskName, const std::string& file, const std::string& text)
    {
        fs::create_directories(sys() / "devices" / diskName / "device");
        write(sys() / "devices" / diskName / "device" / file, text);
    }

private:
    // The folder must exist before write() puts files in it. A name can be added only once, as
    // create_symlink throws when the link is already there.
    void add(const fs::path& dir, const std::string& name, std::uint64_t sectors, const std::string& devNumber)
    {
        fs::create_directories(dir);
        write(dir / "size", std::to_string(sectors));
        write(dir / "dev", devNumber);
        fs::create_symlink(dir, sys() / "class/block" / name);
    }
    // Ends the text with a newline, as sysfs attributes do. A stream that cannot open its file
    // drops the text silently, so a missing parent folder would show only later, as a wrong drive
    // table.
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text << '\n'; }
    TempDir dir_;
};

} // namespace

TEST(SystemDriveTable, FloppiesThenPathsThenRemovableThenOtherBlockDevices)
{
    FakeSystem machine;
    machine.node("fd0");
    machine.disk("sda", 1000, "8:0");
    // Vendor and model are padded with spaces to 8 and 16 characters, as SCSI reports them; the
    // texts expected at the end of the test have the padding removed.
    machine.describe("sda", "vendor", "ATA     ");
    machine.describe("sda", "model", "Samsung SSD 860 ");
    machine.partition("sda", "sda1", 800, "8:1");
    // The removable flag is set on the disk, yet the drive expected is its partition sdb1, so the
    // type has to be taken over from the parent disk.
    machine.disk("sdb", 2000, "8:16", 1);
    machine.describe("sdb", "vendor", "SanDisk ");
    machine.describe("sdb", "model", "Ultra           ");
    machine.partition("sdb", "sdb1", 1990, "8:17");
    FatImage stick(ClusterPerSectorFloppy("STICK"));
    machine.node("sdb1", stick);
    machine.disk("mmcblk0", 4096, "179:0"); // a card formatted without a partition table
    machine.describe("mmcblk0", "name", "SD32G");
    machine.disk("sr0", 100, "11:0");
    machine.disk("loop0", 0, "7:0"); // unbound
    machine.disk("loop1", 2880, "7:1");
    machine.disk("zram0", 64, "252:0");
    machine.disk("nbd0", 64, "43:0");
    machine.label("MY\\x20PHOTOS", "sdb1");

    TempDir work;
    const std::string image = (work.Path() / "stick.img").string();
    std::ofstream(image) << std::string(1024, '\0');
    const std::string missing = (work.Path() / "missing.img").string();

    std::vector<std::string> warnings;
    // The missing path comes first on purpose: it must give a warning and use up no letter, so
    // that the image after it still gets C.
    const DriveTable table = BuildSystemDriveTable({missing, image}, warnings, machine.roots());

    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], missing + ": No such file or directory");

    struct Expected {
        char letter;
        std::string backing;
        DriveType type;
    };
    const std::string dev = machine.dev().string();
    // The floppy has A, B stays free, and the named image starts at C. Removable devices follow,
    // then the others, each group in order of name and not in the order they were added above. sda
    // and sdb are absent because their partitions stand for them, and loop0 because its size is 0.
    // The card mmcblk0 counts as removable although its flag is 0.
    const Expected expected[] = {
        {'A', dev + "/fd0", DriveType::Removable},     {'C', image, DriveType::Fixed},
        {'D', dev + "/mmcblk0", DriveType::Removable}, {'E', dev + "/sdb1", DriveType::Removable},
        {'F', dev + "/loop1", DriveType::Fixed},       {'G', dev + "/nbd0", DriveType::Remote},
        {'H', dev + "/sda1", DriveType::Fixed},        {'I', dev + "/sr0", DriveType::CdRom},
        {'J', dev + "/zram0", DriveType::RamDisk},
    };
    // Stops the test on a wrong count, since the loop indexes the table by the expected rows.
    ASSERT_EQ(table.Drives().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(table.Drives()[i].Letter, expected[i].letter) << i;
        EXPECT_EQ(table.Drives()[i].Backing, expected[i].backing) << i;
        EXPECT_EQ(table.Drives()[i].Type, expected[i].type) << expected[i].backing;
    }
    // The floppy drive A comes first in the table but is not the one to start on.
    EXPECT_EQ(table.StartDrive(), 'C');

    // Each device told apart as GNOME Disks does: the disk's model (no
    // "ATA" vendor), the partition number, what the volume holds (read
    // from the stick's node, the only one readable here), the size, the
    // node. The label of /dev/disk/by-label wins over the boot sector's.
    const std::pair<char, std::string> texts[] = {
        {'D', "D:  SD32G  2.0 MB  (" + dev + "/mmcblk0)  (no access)"},
        {'E', "E:  [MY PHOTOS]  SanDisk Ultra #1  FAT12  995 KB  (" + dev + "/sdb1)"},
        {'F', "F:  " + dev + "/loop1  1.4 MB  (no access)"},
        {'H', "H:  Samsung SSD 860 #1  400 KB  (" + dev + "/sda1)  (no access)"},
        {'C', "C:  " + image + "  1.0 KB"}, // an image: named by its path
    };
    // The sizes follow from the sector counts given to the fake sysfs: 1990 * 512 bytes is 995 KB
    // for sdb1, 800 * 512 is 400 KB for sda1, and 4096 * 512 is 2.0 MB for the card.
    for (const auto& [letter, text] : texts)
        EXPECT_EQ(DriveEntryText(*table.Find(letter)), text);
}

TEST(SystemDriveTable, ABlockDeviceNamedOnTheCommandLineGetsOneLetter)
{
    FakeSystem machine;
    machine.disk("loop5", 2880, "7:5");
    TempDir work;
    // The node lies outside the fake /dev, so its path differs from the one the device scan would
    // give. What it shares with the sysfs entry is the name and the device number 7:5. Listing it
    // under both paths would give two drives.
    const fs::path node = work.Path() / "loop5";
    if (::mknod(node.c_str(), S_IFBLK | 0600, makedev(7, 5)) != 0)
        GTEST_SKIP() << "making a block device node needs root";

    std::vector<std::string> warnings;
    const DriveTable table = BuildSystemDriveTable({node.string()}, warnings, machine.roots());
    ASSERT_EQ(table.Drives().size(), 1u);
    EXPECT_EQ(table.Drives()[0].Letter, 'C');
    EXPECT_EQ(table.Drives()[0].Backing, node.string());
    // The node itself holds no size here; 2880 sectors, or 1,474,560 bytes, is what the fake sysfs
    // says of the device.
    EXPECT_EQ(table.Drives()[0].Size, 2880u * 512);
}

TEST(SystemDriveTable, ImageFilesAreLabelledFromTheirBootSector)
{
    FakeSystem machine;
    // The first number is the FAT width and the second the size in KiB, which the checks below
    // multiply by 1024.
    FatImage fat12({12, 1440, 512, 1, "FLOPPY"});
    FatImage fat32({32, 40000, 512, 1, "BIGDISK"});
    // The same volumes as a compressed E01 and as a split image: the label
    // and size of the volume inside, not of the first file.
    const auto e01 = MakeE01(fat32.Path(), fat32.Folder() / "big", 0, "deflate:fast");
    const auto split = MakeSplitRaw(fat12.Path(), fat12.Folder() / "floppy", 100000);
    std::vector<std::string> warnings;
    const DriveTable table = BuildSystemDriveTable(
        {fat12.Path().string(), fat32.Path().string(), e01.string(), split.string()}, warnings, machine.roots());
    // The fake system has no devices, so the drives are just the four named images, in the order
    // of their paths.
    ASSERT_EQ(table.Drives().size(), 4u);
    EXPECT_EQ(table.Drives()[0].Label, "FLOPPY");
    EXPECT_EQ(table.Drives()[1].Label, "BIGDISK");
    EXPECT_EQ(table.Drives()[1].Size, 40000u * 1024);
    EXPECT_EQ(table.Drives()[2].Label, "BIGDISK");
    EXPECT_EQ(table.Drives()[2].Size, 40000u * 1024);
    EXPECT_EQ(table.Drives()[3].Label, "FLOPPY");
    EXPECT_EQ(table.Drives()[3].Size, 1440u * 1024);
}

TEST(SystemDriveTable, AnImageWithAPartitionTableGivesADrivePerPartition)
{
    FakeSystem machine;
    PartitionedImage card = MakeCard();
    FatImage floppy({12, 1440, 512, 1, "FLOPPY"});
    std::vector<std::string> warnings;
    const DriveTable table =
        BuildSystemDriveTable({card.Path().string(), floppy.Path().string()}, warnings, machine.roots());
    EXPECT_TRUE(warnings.empty());
    // Three partitions and one floppy: the card's partitions take C, D and E before the next path
    // gets its letter.
    ASSERT_EQ(table.Drives().size(), 4u);
    EXPECT_EQ(table.StartDrive(), 'C');

    // Partition numbers start at 1, and 0 marks an image used whole. The ext2 partition keeps its
    // letter and its place in the table, and is refused only when it is mounted.
    struct Expected {
        char letter;
        unsigned partition;
        const char* label;
        const char* content;
        const char* fatType; // what mounting it finds; null: refused
    } expected[] = {{'C', 1, "ONE", "FAT16", "FAT16"},
                    {'D', 2, "TWO", "FAT32", "FAT32"},
                    {'E', 3, "", "ext2", nullptr},
                    {'F', 0, "FLOPPY", "", "FAT12"}};
    for (std::size_t i = 0; i < 4; ++i) {
        const Drive& d = table.Drives()[i];
        SCOPED_TRACE(d.Letter);
        EXPECT_EQ(d.Letter, expected[i].letter);
        EXPECT_EQ(d.Partition, expected[i].partition);
        EXPECT_EQ(d.Label, expected[i].label);
        EXPECT_EQ(d.Content, expected[i].content);
        EXPECT_TRUE(d.Named);
        // `i` serves as the card's partition index too, which holds only because the card is named
        // first and so fills the first rows.
        if (d.Partition != 0) {
            EXPECT_EQ(d.Backing, card.Path().string()); // the save guard's evidence: the whole image
            EXPECT_EQ(d.Offset, card.Offset(i));
            EXPECT_EQ(d.Size, card.Length(i));
        }
        // Each drive mounts as its own volume through the sector service.
        const FAT volume(d.Letter, [table] { return std::make_unique<SectorService>(table); });
        if (expected[i].fatType != nullptr) {
            EXPECT_EQ(volume.Failure(), MountFailure::None) << volume.FailureReason();
            EXPECT_EQ(FatTypeName(volume.FatType()), expected[i].fatType);
        } else {
            // The volume object is still made when mounting fails; the failure and its reason are
            // read from it, and the reason names the partition, the image and what was found
            // there.
            EXPECT_EQ(volume.Failure(), MountFailure::CannotOpen);
            EXPECT_EQ(volume.FailureReason(),
                      "partition 3 of " + card.Path().string() + " holds ext2, not a FAT12/16/32 file system");
        }
    }
}

TEST(SystemDriveTable, ANamedWholeDiskGivesADrivePerPartition)
{
    // The rest needs a real loop device, so the test is skipped with the reason where none can be
    // set up.
    if (const std::string why = LoopDevicesUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    FakeSystem machine;
    PartitionedImage card = MakeCard();
    const LoopDevice disk(card.Path());
    std::vector<std::string> warnings;
    // The fake sysfs knows nothing of this loop device, so its partitions have to be found through
    // the named device itself.
    const DriveTable table = BuildSystemDriveTable({disk.Path()}, warnings, machine.roots());
    ASSERT_EQ(table.Drives().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Drive& d = table.Drives()[i];
        // The sum is an int, so the letter is promoted and compared as a number: 67, 68 and 69.
        EXPECT_EQ(d.Letter, 'C' + static_cast<int>(i));
        EXPECT_EQ(d.Backing, disk.Path());
        EXPECT_EQ(d.Partition, i + 1);
        EXPECT_EQ(d.Offset, card.Offset(i));
        // The first two partitions hold FAT and carry no refusal. The third, ext2, is listed with
        // one.
        EXPECT_EQ(d.Refusal.empty(), i < 2) << d.Refusal;
    }
    // D is the card's second partition, the FAT32 one. Mounting it shows that its offset within
    // the whole disk is applied.
    const FAT volume('D', [table] { return std::make_unique<SectorService>(table); });
    EXPECT_EQ(volume.Failure(), MountFailure::None) << volume.FailureReason();
    EXPECT_EQ(volume.FatType(), FatTypes::Fat32);
}

TEST(DriveTypes, GetDriveTypeAnswersFromTheInstalledTable)
{
    // The first letter is given in lower case and asked for in upper case, and C the other way
    // round, so case must not matter on either side.
    InstallDriveTable(DriveTable({{'a', "/dev/fd0", DriveType::Removable, "", 0, true},
                                  {'C', "c.img", DriveType::Fixed, "", 0, true},
                                  {'D', "/dev/sr0", DriveType::CdRom, "", 0, true}}));
    EXPECT_EQ(GetDriveTypeA("A:\\"), DriveType::Removable);
    EXPECT_EQ(GetDriveTypeA("c:\\"), DriveType::Fixed);
    EXPECT_EQ(GetDriveTypeA("D:\\"), DriveType::CdRom);
    // A letter without a drive gets an answer of its own and is no error.
    EXPECT_EQ(GetDriveTypeA("E:\\"), DriveType::NoRootDir);
    // Drive numbers count from 1 for A, so 27 lies just past Z and finds nothing.
    EXPECT_EQ(InstalledDriveTable().FindByNumber(1)->Backing, "/dev/fd0");
    EXPECT_EQ(InstalledDriveTable().FindByNumber(27), nullptr);
    // The installed table is shared by the whole process, so an empty one is put in its place for
    // the tests that run after this.
    InstallDriveTable({});
}

TEST(DriveSizes, ReadableSizeTexts)
{
    // Units are powers of 1024: 1,474,560 / 1,048,576 is 1.406, shown as 1.4 MB, and 8,053,063,680
    // is exactly 7.5 * 2^30. Below 1024 the plain byte count is given, and 64 GB shows no decimal.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {512, "512 bytes"}, {1474560, "1.4 MB"}, {8053063680ull, "7.5 GB"}, {64ull << 30, "64 GB"}};
    for (auto [bytes, text] : cases)
        EXPECT_EQ(HumanSize(bytes), text);
}
