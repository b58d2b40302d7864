// What Windows does to a deleted FAT32 entry and mtools does not: clearing
// the high word of its first cluster (bytes 20-21 of the 32-byte entry).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrine::test {

// Clears the high word of the one deleted entry of the image whose 11 name
// bytes, past the first (which deletion overwrote), are those of `name11`
// ("PHOTO   JPG"). Returns the first cluster the entry held before. Throws
// std::runtime_error unless exactly one such entry is found.
std::uint32_t ClearHighWord(const std::filesystem::path& image, const std::string& name11);

// A real JPEG picture, made by ImageMagick from a seeded plasma: the same
// bytes for the same seed.
std::string PlasmaJpeg(const std::filesystem::path& folder, int seed, int width = 64, int height = 48);

} // namespace kestrine::test
