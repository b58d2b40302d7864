/*
 * Turns sysfs's block device folders into device numbers and the links between them. The numbers
 * come from each folder's dev file by way of ParseDeviceNumber, and numberText goes the other way,
 * to find a device's folder under roots.sysDevBlock. No state is kept here between calls.
 */
#include "platform/drives/BlockDevices.h"

#include "platform/drives/SystemFiles.h"

#include <cstdio>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace kestrine {

namespace {

std::optional<dev_t> deviceIn(const fs::path& sysDir) { return ParseDeviceNumber(ReadFirstLine(sysDir / "dev")); }

std::string numberText(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

} // namespace

std::optional<dev_t> ParseDeviceNumber(const std::string& text)
{
    unsigned ma = 0, mi = 0;
    char rest = 0;
    // The %c matches only when something follows the minor number: 8:17 converts two fields and
    // passes, 8:17x converts three and is refused.
    if (std::sscanf(text.c_str(), "%u:%u%c", &ma, &mi, &rest) != 2)
        return std::nullopt;
    return makedev(ma, mi);
}

std::optional<BlockDevice> DescribeBlockDevice(dev_t device, const SystemRoots& roots)
{
    std::error_code ec;
    // The path is resolved to the device's real folder, because only there is a partition's parent
    // folder that of its disk.
    const fs::path dir = fs::canonical(roots.sysDevBlock / numberText(device), ec);
    if (ec)
        return std::nullopt;
    BlockDevice block;
    block.device = device;
    block.name = dir.filename().string();
    if (fs::exists(dir / "partition", ec))
        block.disk = deviceIn(dir.parent_path());
    for (const fs::directory_entry& sub : fs::directory_iterator(dir, ec))
        if (fs::exists(sub.path() / "partition", ec))
            if (const std::optional<dev_t> partition = deviceIn(sub.path()))
                block.partitions.push_back(*partition);
    block.backingFile = ReadFirstLine(dir / "loop" / "backing_file");
    // Without a slaves folder the iterator starts at its end, and builtOn stays empty.
    for (const fs::directory_entry& slave : fs::directory_iterator(dir / "slaves", ec))
        if (const std::optional<dev_t> under = deviceIn(fs::canonical(slave.path(), ec)))
            block.builtOn.push_back(*under);
    return block;
}

std::vector<dev_t> ListBlockDevices(const SystemRoots& roots)
{
    std::vector<dev_t> devices;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(roots.sysClassBlock, ec))
        if (const std::optional<dev_t> device = deviceIn(entry.path()))
            devices.push_back(*device);
    return devices;
}

} // namespace kestrine
