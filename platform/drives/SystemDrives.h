// Building the default drive table from the machine: floppies first, then
// the paths named on the command line, then the block devices that sysfs
// lists, removable ones first. This is the only code that reads /sys or /dev, and it takes both
// roots as parameters so that a test can hand it a small fake tree.
#pragma once

#include "platform/dos/DriveTable.h"
#include "platform/drives/SystemRoots.h"

#include <string>
#include <vector>

namespace kestrine {

// Builds the table for `kestrine [PATH ...]`. Each PATH that does not exist
// is left out with a line in `warnings`.
DriveTable BuildSystemDriveTable(const std::vector<std::string>& commandLinePaths, std::vector<std::string>& warnings,
                                 const SystemRoots& roots = {});

// Adds the drives of `path`, an image or a block device opened after the
// start, to `table`, made as for a command-line PATH (a drive per
// partition of a partitioned one) and lettered from the first free letter;
// the drives already there keep theirs. A path whose file or device the
// table already holds adds nothing. Returns the letter of the path's first
// drive, new or already there; 0 when it gives none, with the reason in
// `warnings` (no such file, no letter left). A drive that cannot be read
// is added all the same and says why when it is opened.
char AddPathDrives(DriveTable& table, const std::string& path, std::vector<std::string>& warnings,
                   const SystemRoots& roots = {});

// The volume label stored in a FAT boot sector (the 11 bytes at 43, or at 71
// on FAT32), or empty when the sector holds none. `sector` is the first 512
// bytes of the volume.
std::string BootSectorLabel(const std::vector<std::uint8_t>& sector);

// A drive as the chooser lists it: the letter, the label in brackets, the
// disk's model or the image's path, the partition number, what it holds,
// the size and, for a device, its node:
//   "E:  [PHOTOS]  SanDisk Ultra #1  FAT32  30 GB  (/dev/sdb1)"
//   "C:  [ONE]  /home/me/card.img #1  FAT16  16 MB"
// A backing this user may not read ends in "(no access)".
std::string DriveEntryText(const Drive& drive);

// The size in the form the drive chooser shows it: "7.5 GB", "1.4 MB", "512 KB".
std::string HumanSize(std::uint64_t bytes);

} // namespace kestrine
