// Reading the small text files the kernel publishes in sysfs and procfs.
#pragma once

#include <filesystem>
#include <string>

namespace kestrine {

// The first line of such a file, without its line feed; empty when the
// file cannot be read.
std::string ReadFirstLine(const std::filesystem::path& file);

} // namespace kestrine
