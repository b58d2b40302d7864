#include "platform/drives/SystemDrives.h"

#include "format/ExfatLayout.h"
#include "format/FatLayout.h"
#include "platform/drives/SystemFiles.h"
#include "platform/sources/ImageFile.h"
#include "platform/sources/PartitionTable.h"
#include "platform/sources/UdisksDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrine {

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Everything about one sysfs block entry that the table needs.
struct BlockEntry {
    std::string name; // sda1, mmcblk0p1, fd0, loop3
    fs::path sysDir;  // /sys/class/block/<name>
    bool partition = false;
    unsigned number = 0; // a partition's number in its disk's table
    bool hasPartitions = false;
    std::uint64_t sectors = 0; // sysfs counts 512-byte units whatever the device's sectors
};

// The sysfs directory of the disk that holds a partition (its parent).
fs::path diskDir(const BlockEntry& e)
{
    std::error_code ec;
    const fs::path real = fs::canonical(e.sysDir, ec);
    return e.partition && !ec ? real.parent_path() : (ec ? e.sysDir : real);
}

DriveType classify(const BlockEntry& e)
{
    const std::string& n = e.name;
    if (startsWith(n, "sr") || ReadFirstLine(diskDir(e) / "device" / "type") == "5")
        return DriveType::CdRom;
    if (startsWith(n, "ram") || startsWith(n, "zram"))
        return DriveType::RamDisk;
    if (startsWith(n, "nbd"))
        return DriveType::Remote;
    if (startsWith(n, "fd") || startsWith(n, "mmcblk") || ReadFirstLine(diskDir(e) / "removable") == "1")
        return DriveType::Removable;
    return DriveType::Fixed;
}

// Text from the device (its driver's strings, its volume label) as the
// chooser may show it: control characters become '?'.
std::string printable(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

// The disk's maker and model as its driver reports them: SCSI, SATA and
// USB disks give vendor and model, SD and MMC cards a product name.
std::string diskModel(const BlockEntry& e)
{
    auto trimmed = [](std::string text) {
        const std::size_t first = text.find_first_not_of(' ');
        const std::size_t last = text.find_last_not_of(' ');
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    };
    const fs::path device = diskDir(e) / "device";
    std::string vendor = trimmed(ReadFirstLine(device / "vendor"));
    std::string model = trimmed(ReadFirstLine(device / "model"));
    if (model.empty())
        model = trimmed(ReadFirstLine(device / "name"));
    // "ATA" names the bus, not a maker; a virtual disk gives its bus's
    // number for one ("0x1af4").
    if (vendor == "ATA" || vendor.rfind("0x", 0) == 0 || model.rfind(vendor, 0) == 0)
        vendor.clear();
    return printable(vendor.empty() || model.empty() ? vendor + model : vendor + " " + model);
}

std::vector<BlockEntry> listBlockDevices(const fs::path& root)
{
    std::vector<BlockEntry> entries;
    std::error_code ec;
    for (const fs::directory_entry& d : fs::directory_iterator(root, ec)) {
        BlockEntry e;
        e.name = d.path().filename().string();
        e.sysDir = d.path();
        e.partition = fs::exists(d.path() / "partition", ec);
        if (e.partition)
            e.number = static_cast<unsigned>(std::strtoul(ReadFirstLine(d.path() / "partition").c_str(), nullptr, 10));
        e.sectors = std::strtoull(ReadFirstLine(d.path() / "size").c_str(), nullptr, 10);
        entries.push_back(std::move(e));
    }
    // A whole disk has partitions when one of them names it as its parent:
    // its sysfs directory holds a subdirectory for each partition.
    for (BlockEntry& e : entries) {
        if (e.partition)
            continue;
        for (const BlockEntry& other : entries)
            if (other.partition && fs::exists(fs::canonical(e.sysDir, ec) / other.name, ec))
                e.hasPartitions = true;
    }
    std::sort(entries.begin(), entries.end(), [](const BlockEntry& a, const BlockEntry& b) { return a.name < b.name; });
    return entries;
}

// Labels from /dev/disk/by-label: each link is named by the label (with
// udev's \x20-style escapes) and points at the device.
std::map<std::string, std::string> labelsByDevice(const fs::path& dev)
{
    std::map<std::string, std::string> labels;
    std::error_code ec;
    for (const fs::directory_entry& d : fs::directory_iterator(dev / "disk" / "by-label", ec)) {
        const std::string target = fs::read_symlink(d.path(), ec).filename().string();
        if (ec)
            continue;
        std::string raw = d.path().filename().string(), label;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
                label += static_cast<char>(std::stoi(raw.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                label += raw[i];
            }
        }
        labels[target] = label;
    }
    return labels;
}

// The label in the boot sector of the volume the image holds (read
// through libewf for an E01).
std::string probeImageLabel(Backing& image)
{
    std::vector<std::uint8_t> sector(512);
    if (ReadUpTo(image, 0, sector) != static_cast<std::int64_t>(sector.size()))
        return {};
    return BootSectorLabel(sector);
}

class LetterAllocator {
public:
    bool used(char letter) const { return used_[static_cast<unsigned>(letter - 'A')]; }
    void take(char letter) { used_[static_cast<unsigned>(letter - 'A')] = true; }
    // The next free letter from C on, or 0 beyond Z.
    char next()
    {
        for (char l = 'C'; l <= 'Z'; ++l)
            if (!used(l)) {
                take(l);
                return l;
            }
        return 0;
    }

private:
    bool used_[26] = {};
};

} // namespace

std::string BootSectorLabel(const std::vector<std::uint8_t>& sector)
{
    if (sector.size() < kBootRecordSize)
        return {};
    const ByteSpan b(sector);
    // exFAT keeps its label in the root directory, not in the boot sector,
    // whose bytes there mean other things.
    if (std::memcmp(sector.data() + exfat::FileSystemName, exfat::kFileSystemName, 8) == 0)
        return {};
    // FAT32 has no 16-bit FAT size; its extended block, and so the label,
    // sits further on. The label is valid only after the extended boot
    // signature.
    const bool fat32 = le16(b, bpb::FATSz16) == 0;
    const std::size_t signature = fat32 ? bs::BootSig32 : bs::BootSig16;
    const std::size_t labelAt = fat32 ? bs::VolLab32 : bs::VolLab16;
    if (b[signature] != bs::kExtendedBootSignature)
        return {};
    std::string label(reinterpret_cast<const char*>(sector.data() + labelAt), bs::VolLabLength);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0'))
        label.pop_back();
    if (label == "NO NAME")
        return {};
    for (char& c : label)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return label;
}

std::string HumanSize(std::uint64_t bytes)
{
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1000.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

namespace {

// What the drives of a named path need to know of the machine: its block
// devices and their labels.
struct Machine {
    std::vector<BlockEntry> blocks;
    std::map<std::string, std::string> labels;
    mutable std::optional<bool> udisks; // whether udisks2 answers, once asked

    explicit Machine(const SystemRoots& roots)
        : blocks(listBlockDevices(roots.sysClassBlock)), labels(labelsByDevice(roots.dev))
    {
    }

    // Whether this user may read the device: directly, or through udisks2
    // where it answers. The bus is asked once per table, and only when
    // needed.
    bool readable(const std::string& device) const
    {
        if (::access(device.c_str(), R_OK) == 0)
            return true;
        if (!udisks)
            udisks = UdisksReachable();
        return *udisks;
    }

    const BlockEntry* find(const std::string& name) const
    {
        for (const BlockEntry& e : blocks)
            if (e.name == name)
                return &e;
        return nullptr;
    }

    // The drive of a block device: its kind, size, disk model, partition
    // number and label from sysfs and /dev; what it holds from its first
    // sectors, where this user may read them directly (a device opened
    // through udisks2 may make polkit ask for a password, which only the
    // user's choice of it should do). Floppy drives are not probed
    // (with no disk in, the drive would spin and retry for seconds), nor
    // drives that are never examined.
    Drive blockDrive(const BlockEntry& e, char letter, const std::string& backing) const
    {
        Drive d;
        d.Letter = letter;
        d.Backing = backing;
        d.Type = classify(e);
        d.Size = e.sectors * 512;
        d.Model = diskModel(e);
        d.Partition = e.partition ? e.number : 0;
        if (auto it = labels.find(e.name); it != labels.end())
            d.Label = it->second;
        d.Accessible = readable(backing);
        if (::access(backing.c_str(), R_OK) == 0 && e.sectors != 0 && !startsWith(e.name, "fd") &&
            (d.Type == DriveType::Removable || d.Type == DriveType::Fixed)) {
            const Partition volume = ProbeVolume(backing);
            d.Content = printable(!volume.FatType.empty() ? volume.FatType : volume.FileSystem);
            if (d.Label.empty())
                d.Label = printable(volume.Label);
        }
        return d;
    }
};

// The drives of one path the user named (an image or a block device): one
// drive, or one per partition when it holds a partition table, lettered
// from the next free letter. Empty, with the reason in `warnings`, when it
// does not exist or no letter is left. `blockName` is set to the sysfs name
// of a block device found among the machine's, so that it is not listed a
// second time.
std::vector<Drive> pathDrives(const std::string& path, LetterAllocator& letters, const Machine& machine,
                              std::vector<std::string>& warnings, std::string& blockName)
{
    std::vector<Drive> drives;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        warnings.push_back(path + ": " + std::strerror(errno));
        return drives;
    }
    const char letter = letters.next();
    if (letter == 0) {
        warnings.push_back(path + ": no drive letter is left for it");
        return drives;
    }
    Drive d;
    const OpenedImage image = OpenImage(path);
    if (S_ISBLK(st.st_mode)) {
        // Find the sysfs entry of this device node by its device number.
        const BlockEntry* match = nullptr;
        for (const BlockEntry& e : machine.blocks)
            if (ReadFirstLine(e.sysDir / "dev") ==
                std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)))
                match = &e;
        BlockEntry e;
        if (match) {
            e = *match;
            blockName = match->name;
        } else {
            e.name = fs::path(path).filename().string();
        }
        d = machine.blockDrive(e, letter, path);
    } else {
        d.Letter = letter;
        d.Backing = path;
        d.Type = DriveType::Fixed;
        d.Size = static_cast<std::uint64_t>(st.st_size);
        d.Accessible = ::access(path.c_str(), R_OK) == 0;
        // An E01 or a split image holds more, or fewer, bytes than its
        // first file.
        if (image.backing && image.form != ImageForm::Plain)
            d.Size = image.size;
    }
    d.Named = true;
    const PartitionTable table = ReadPartitionTable(image);
    if (!table.Present()) {
        if (!S_ISBLK(st.st_mode) && image.backing)
            d.Label = probeImageLabel(*image.backing);
        drives.push_back(std::move(d));
        return drives;
    }
    // An image or a whole disk with a partition table: a drive for each
    // partition but the extended containers, those without a FAT file
    // system refused with the reason when chosen.
    for (const Partition& p : table.Partitions) {
        if (p.Extended)
            continue;
        Drive part = d;
        part.Letter = drives.empty() ? letter : letters.next();
        if (part.Letter == 0) {
            warnings.push_back(path + " partition " + std::to_string(p.Number) + ": no drive letter is left for it");
            break;
        }
        part.Partition = p.Number;
        part.Offset = p.Offset;
        part.Length = p.Length;
        part.Size = p.Length;
        part.Label = p.Label;
        part.Content = p.Content();
        if (!p.Openable())
            part.Refusal = "partition " + std::to_string(p.Number) + " of " + path + " " + p.Problem;
        if (p.TableFault)
            warnings.push_back(path + " partition " + std::to_string(p.Number) + " " + p.Problem);
        drives.push_back(std::move(part));
    }
    if (drives.empty()) {
        // Only extended containers, with no logical partition in them.
        d.Refusal = path + " holds no partition but extended ones, so no volume";
        drives.push_back(std::move(d));
    }
    return drives;
}

// Whether two paths name the same file, or the same device through two
// device nodes.
bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    if (S_ISBLK(sa.st_mode) || S_ISBLK(sb.st_mode))
        return S_ISBLK(sa.st_mode) && S_ISBLK(sb.st_mode) && sa.st_rdev == sb.st_rdev;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

std::string DriveEntryText(const Drive& drive)
{
    std::string text = std::string(1, drive.Letter) + ":";
    if (!drive.Label.empty())
        text += "  [" + drive.Label + "]";
    // A device is named by its disk's model, with its node at the end; an
    // image (or a device that tells no model) by its path.
    text += "  " + (drive.Model.empty() ? drive.Backing : drive.Model);
    if (drive.Partition != 0)
        text += " #" + std::to_string(drive.Partition);
    if (!drive.Content.empty())
        text += "  " + drive.Content;
    if (drive.Size != 0)
        text += "  " + HumanSize(drive.Size);
    if (!drive.Model.empty())
        text += "  (" + drive.Backing + ")";
    if (!drive.Accessible)
        text += "  (no access)";
    return text;
}

DriveTable BuildSystemDriveTable(const std::vector<std::string>& commandLinePaths, std::vector<std::string>& warnings,
                                 const SystemRoots& roots)
{
    std::vector<Drive> drives;
    LetterAllocator letters;
    const Machine machine(roots);
    std::vector<std::string> listed; // block device names that already have a letter

    // 1. Floppies take A and B.
    for (int i = 0; i < 2; ++i) {
        const std::string name = "fd" + std::to_string(i);
        const fs::path node = roots.dev / name;
        std::error_code ec;
        if (!fs::exists(node, ec))
            continue;
        const char letter = static_cast<char>('A' + i);
        letters.take(letter);
        BlockEntry e;
        if (const BlockEntry* known = machine.find(name))
            e = *known;
        e.name = name;
        Drive d = machine.blockDrive(e, letter, node.string());
        d.Type = DriveType::Removable;
        listed.push_back(name);
        drives.push_back(std::move(d));
    }

    // 2. The command line's paths, in order, from C on.
    char firstPath = 0;
    for (const std::string& path : commandLinePaths) {
        std::string blockName;
        std::vector<Drive> named = pathDrives(path, letters, machine, warnings, blockName);
        if (!blockName.empty())
            listed.push_back(blockName);
        if (firstPath == 0 && !named.empty())
            firstPath = named.front().Letter;
        drives.insert(drives.end(), named.begin(), named.end());
    }

    // 3. The machine's block devices: partitions, and whole disks without any
    // (a card formatted with no partition table), the removable ones (the
    // stick or card the user came with) first. Unbound loop devices are
    // left out.
    std::vector<BlockEntry> blocks = machine.blocks;
    std::stable_sort(blocks.begin(), blocks.end(), [](const BlockEntry& a, const BlockEntry& b) {
        return (classify(a) == DriveType::Removable) > (classify(b) == DriveType::Removable);
    });
    for (const BlockEntry& e : blocks) {
        if (std::find(listed.begin(), listed.end(), e.name) != listed.end())
            continue;
        if (!e.partition && e.hasPartitions)
            continue;
        if (startsWith(e.name, "loop") && e.sectors == 0)
            continue;
        const char letter = letters.next();
        if (letter == 0)
            break;
        drives.push_back(machine.blockDrive(e, letter, (roots.dev / e.name).string()));
    }

    // The start drive: the first path of the command line; else the block
    // device that holds the current directory; else the first drive.
    char start = firstPath;
    if (start == 0) {
        struct stat cwd {};
        if (::stat(".", &cwd) == 0)
            for (const Drive& d : drives) {
                struct stat st {};
                if (::stat(d.Backing.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == cwd.st_dev) {
                    start = d.Letter;
                    break;
                }
            }
    }
    return DriveTable(std::move(drives), start);
}

char AddPathDrives(DriveTable& table, const std::string& path, std::vector<std::string>& warnings,
                   const SystemRoots& roots)
{
    for (const Drive& d : table.Drives())
        if (sameFile(d.Backing, path))
            return d.Letter;
    LetterAllocator letters;
    for (const Drive& d : table.Drives())
        if (d.Letter >= 'A' && d.Letter <= 'Z')
            letters.take(d.Letter);
    std::string blockName;
    std::vector<Drive> added = pathDrives(path, letters, Machine(roots), warnings, blockName);
    if (added.empty())
        return 0;
    const char first = added.front().Letter;
    std::vector<Drive> drives = table.Drives();
    drives.insert(drives.end(), added.begin(), added.end());
    table = DriveTable(std::move(drives), table.StartDrive());
    return first;
}

} // namespace kestrine
