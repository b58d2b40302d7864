// Real exFAT images for tests, filled through the real driver: the image
// is made by mkfs.exfat (MakeExfatImage in Mounts.h), put on a loop device
// and mounted with exfat-fuse, and a test writes and deletes files in it
// with ordinary file calls, as a user's camera or computer would.
//
// What exfat-fuse leaves on the disk (exfat-fuse 1.3.0, exfatprogs 1.2.0,
// looked at byte by byte), which decides what a test can make through the
// mount and what it must lay out by hand (ExfatBytes.h):
//
// - A file written in one piece into free space gets the NoFatChain flag
//   (stream extension flags 0x03) and no FAT entries at all: its FAT
//   entries stay 0. A folder's clusters are marked the same way.
// - A file that cannot stay contiguous (two files appended to in turn,
//   WriteAlternately below) is turned into a FAT chain (flags 0x01) whose
//   links are in the FAT, ending in 0xFFFFFFFF.
// - Deleting a file clears bit 7 of every entry of its set (0x85 0xC0 0xC1
//   become 0x05 0x40 0x41) and clears its clusters in the allocation
//   bitmap. Everything else in the set stays as it was: the name, the
//   times, the flags, the first cluster, the data length and the valid
//   data length. The set checksum is not recomputed: it matches a deleted
//   set only when each type byte is summed with bit 7 set, as it was when
//   live. So a deleted contiguous file can be made through the mount.
// - Deleting a FAT-chain file also sets every FAT entry of its chain to 0:
//   exfat-fuse leaves no stale chain. A deleted fragmented file whose chain
//   is still in the FAT has to be made by hand: read its chain while it is
//   live (ExfatBytes::Chain), delete it through the mount, then lay the
//   chain back (ExfatBytes::LayChain).
// - Deleting a folder deletes the sets inside it the same way, then the
//   folder's own set; its clusters keep the deleted entries.
// - The first free cluster is taken for new data, so files written in turn
//   into a fresh volume lie one after another from cluster 2 onwards
//   (after the bitmap, the up-case table and the root directory).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace kestrine::test {

// Why this machine cannot fill exFAT images through the driver (root, loop
// devices and FUSE are needed); empty when it can. The same as
// ExfatFuseUnavailable, under the name the fillers go by.
std::string ExfatFillUnavailable();

// Puts `image` on a loop device of `sectorSize`-byte sectors (the size it
// was made with), mounts it with exfat-fuse, runs `write` with the mount's
// root folder, and unmounts and detaches, waiting until exfat-fuse has
// written everything back: when it returns, the image holds what `write`
// did. Throws when mounting fails; what `write` throws is passed on after
// the unmount.
void FillExfat(const std::filesystem::path& image, unsigned sectorSize,
               const std::function<void(const std::filesystem::path& root)>& write);

// Writes a file of `content` at `path` (a path under the mount), in one
// piece, and closes it.
void WriteFile(const std::filesystem::path& path, const std::string& content);

// Makes two fragmented files: appends `pieceBytes` of `firstContent` to
// `first`, then of `secondContent` to `second`, in turn, each append
// opening and closing its file, until both are written. exfat-fuse gives
// each append the next free clusters, so with `pieceBytes` a multiple of
// the cluster size the two files interleave cluster run by cluster run.
void WriteAlternately(const std::filesystem::path& first, const std::string& firstContent,
                      const std::filesystem::path& second, const std::string& secondContent, std::size_t pieceBytes);

} // namespace kestrine::test
