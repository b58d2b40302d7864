// Where the machine describes itself: sysfs, /dev and the kernel's mount
// table. The code that reads them takes these roots as a parameter, so that
// a test can hand it a small fake tree or text for what the machine cannot
// produce.
#pragma once

#include <filesystem>

namespace kestrine {

struct SystemRoots {
    std::filesystem::path sysClassBlock = "/sys/class/block"; // one entry per block device
    std::filesystem::path dev = "/dev";
    std::filesystem::path sysDevBlock = "/sys/dev/block"; // "MAJOR:MINOR" -> the device's sysfs folder
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    std::filesystem::path proc = "/proc"; // the processes, for what a FUSE server holds open
};

} // namespace kestrine
