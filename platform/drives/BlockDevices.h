// How block devices relate, as sysfs tells: a partition and the disk it
// is part of, a loop device and the file behind it, a mapped device (a
// decrypted or assembled volume) and the devices it is built on.
#pragma once

#include "platform/drives/SystemRoots.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrine {

struct BlockDevice {
    dev_t device = 0;
    std::string name;              // "sdb1", "loop0", "dm-0"
    std::optional<dev_t> disk;     // of a partition: the whole disk
    std::vector<dev_t> partitions; // of a disk
    std::string backingFile;       // of a bound loop device: the file behind it
    std::vector<dev_t> builtOn;    // of a mapped device: the devices under it
};

// What sysfs says about a block device; none when it has no entry.
std::optional<BlockDevice> DescribeBlockDevice(dev_t device, const SystemRoots& roots);

// Every block device the machine has.
std::vector<dev_t> ListBlockDevices(const SystemRoots& roots);

// "8:17" as a device number; none for anything else.
std::optional<dev_t> ParseDeviceNumber(const std::string& text);

} // namespace kestrine
