// Names on the drive a recovered file goes to. FAT, exFAT and NTFS cannot
// hold ? * : < > | " \ in a name, nor a name that ends in a dot or a space;
// every deleted short name without a long name begins with '?'. On such a
// drive each of those characters becomes '_' in the name used there; on
// any other file system a name stays as it is.
#pragma once

#include "platform/drives/SystemRoots.h"

#include <string>

namespace kestrine {

// Whether the file system of `folder` (or of the nearest existing folder
// above it) is FAT, exFAT or NTFS: by statfs's type for the kernel's own
// drivers, and for FUSE by the mount's type (fuseblk, fuse.fusefat,
// fuse.exfat, ...) or its server's program name.
bool TakesWindowsNamesOnly(const std::string& folder, const SystemRoots& roots = {});

// `name` with every character those file systems refuse, and trailing dots
// and spaces, replaced by '_'.
std::string WindowsSafeName(const std::string& name);

// `name` as it can be written into `folder`.
std::string NameFor(const std::string& folder, const std::string& name, const SystemRoots& roots = {});

} // namespace kestrine
