// What is done to a deleted FAT entry that mtools does not do: Windows
// clearing the high word of its first cluster (bytes 20-21 of the 32-byte
// entry), a size field that damaged media or another system left (bytes
// 28-31), and a modification time of our choosing (bytes 22-25).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrine::test {

class FatImage;

// Clears the high word of the one deleted entry of the image whose 11 name
// bytes, past the first (which deletion overwrote), are those of `name11`
// ("PHOTO   JPG"). Returns the first cluster the entry held before. Throws
// std::runtime_error unless exactly one such entry is found.
std::uint32_t ClearHighWord(const std::filesystem::path& image, const std::string& name11);

// Sets the size recorded in a deleted entry of the root; the entry is
// found by its 11 name bytes (the first, which deletion overwrote, is not
// compared). Throws std::runtime_error when there is none.
void SetDeletedEntrySize(const FatImage& image, const std::string& name11, std::uint32_t size);

// Sets the modification date and time (DOS format) of a deleted entry of
// the root, found the same way: mtools writes every file of a test within
// the same two seconds, and which file was written later matters to whose
// claim on a cluster stands.
void SetDeletedEntryModified(const FatImage& image, const std::string& name11, std::uint16_t date, std::uint16_t time);

// A real JPEG picture, made by ImageMagick from a seeded plasma: the same
// bytes for the same seed.
std::string PlasmaJpeg(const std::filesystem::path& folder, int seed, int width = 64, int height = 48);

} // namespace kestrine::test
