// The drive table: which drive letter is bound to which block device or
// image file. Drive numbers count as the disk service counts them (A is 1,
// B 2, ... Z 26).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrine {

// The kinds of drive, numbered as GetDriveTypeA numbers them.
enum class DriveType : unsigned {
    Unknown = 0,
    NoRootDir = 1, // no such drive
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6,
};

struct Drive {
    char Letter = 'C';   // upper case
    std::string Backing; // the device node or image file
    DriveType Type = DriveType::Fixed;
    std::string Label;      // the volume label, where it could be read; may be empty
    std::uint64_t Size = 0; // bytes; 0 when unknown
    bool Accessible = true; // false when this user may read the backing neither directly nor through udisks2
    bool Named = false;     // named on the command line: evidence the user brought
    // A partition: its number in the partition table (0 for a whole disk or
    // image), and where it lies in the backing, in bytes (Length 0: the
    // whole backing, as for a partition's own device node).
    unsigned Partition = 0;
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0;
    std::string Content{}; // what the partition holds as the chooser shows it ("FAT32", "type 0x83"); may be empty
    std::string Refusal{}; // why the drive cannot be examined (a partition with no FAT file system); empty if it can
    std::string Model{};   // the disk's vendor and model as sysfs names them ("SanDisk Ultra"); empty for an image
};

class DriveTable {
public:
    DriveTable() = default;
    explicit DriveTable(std::vector<Drive> drives, char startDrive = 0);

    const std::vector<Drive>& Drives() const { return drives_; }

    // The drive with this letter, either case; null when there is none.
    const Drive* Find(char letter) const;
    // The drive with this disk-service number (A = 1); null when there is none.
    const Drive* FindByNumber(std::int32_t driveNumber) const;

    // The drive that the window opens first; 0 when the table is empty.
    char StartDrive() const { return startDrive_; }

private:
    std::vector<Drive> drives_;
    char startDrive_ = 0;
};

// The drive-type query, over the installed table:
// "C:\" (or any text beginning with the letter) gives that drive's type,
// NoRootDir when there is no such drive.
DriveType GetDriveTypeA(const char* rootPath);

// The table that the default disk service and GetDriveTypeA serve. The
// program entries install one at start; tests install their own.
void InstallDriveTable(DriveTable table);
const DriveTable& InstalledDriveTable();

} // namespace kestrine
