// What is done to a deleted FAT entry that mtools does not do: Windows
// clearing the high word of its first cluster (bytes 20-21 of the 32-byte
// entry), a size field that damaged media or another system left (bytes
// 28-31), and a modification time of our choosing (bytes 22-25).
#pragma once

#include "tests/support/FatImage.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrine::test {

// Clears the high word of the one deleted entry of the image whose 11 name
// bytes, past the first (which deletion overwrote), are those of `name11`
// ("PHOTO   JPG"). Returns the first cluster the entry held before. Throws
// std::runtime_error unless exactly one such entry is found.
std::uint32_t ClearHighWord(const std::filesystem::path& image, const std::string& name11);

// Deletes the folder at `dosPath` as a system does that marks only the
// folder's own entry: every chain below it is freed (mtools' mdeltree), and
// the entries inside, whose 11 name bytes `inside` lists, keep their first
// byte, so that they still look live. Throws std::runtime_error unless each
// of them is found once.
void DeleteFolderOnly(FatImage& image, const std::string& dosPath, const std::vector<std::string>& inside);

// A floppy (ClusterPerSectorFloppy) whose DIR1 was deleted by
// DeleteFolderOnly: DIR1 (cluster 7) held MULT2.DAT (clusters 3-6) and DIR2
// (cluster 8), which held FRAG3.DAT (clusters 9-11); the folder KEEP
// (cluster 2) stays live. HOLD.BIN, deleted, kept clusters 3-6 while DIR1
// was made, so that the next file written (into KEEP, so as to leave DIR1's
// slot in the root alone) takes MULT2.DAT's first cluster and leaves DIR1
// readable.
struct FolderDeletedAlone {
    FolderDeletedAlone();
    FatImage image{ClusterPerSectorFloppy()};
    std::string mult2 = PatternContent(1800, 21);
    std::string frag3 = PatternContent(1300, 22);
};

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
