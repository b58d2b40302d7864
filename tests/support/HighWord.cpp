/*
 * Edits deleted directory entries directly in the raw image file. One search steps through the
 * whole image and insists on a single match; the other starts at the root directory and takes the
 * first match. Both leave the first name byte out of the comparison, and the bytes are then
 * written in place, so the image keeps its size and the FATs are not touched by these edits.
 */
#include "tests/support/HighWord.h"

#include "tests/support/FatImage.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace kestrine::test {

namespace {

constexpr std::size_t kSlot = 32;

// Where in `bytes` (an image's) its one deleted short entry lies whose name
// bytes past the first are those of `name11`.
std::size_t findDeletedEntry(const std::vector<char>& bytes, const std::string& name11, const char* who)
{
    if (name11.size() != 11)
        throw std::runtime_error(std::string(who) + ": a name of 11 bytes, blank-padded");
    std::size_t found = bytes.size();
    // Entries are 32 bytes and aligned to that size, so stepping by slots over the whole image
    // reaches folders at any depth without following chains. File data is scanned too: a slot of
    // content that looks like the entry counts as a match.
    for (std::size_t at = 0; at + kSlot <= bytes.size(); at += kSlot) {
        if (static_cast<unsigned char>(bytes[at]) != 0xE5 ||
            !std::equal(name11.begin() + 1, name11.end(), &bytes[at + 1]))
            continue;
        // The scan goes on after a match, since a second one would leave it unclear which entry to
        // change. `bytes.size()` stands for "none yet", as no slot can start there.
        if (found != bytes.size())
            throw std::runtime_error(std::string(who) + ": more than one deleted " + name11);
        found = at;
    }
    if (found == bytes.size())
        throw std::runtime_error(std::string(who) + ": no deleted " + name11);
    return found;
}

std::vector<char> readImage(const std::filesystem::path& image)
{
    std::ifstream in(image, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAt(const std::filesystem::path& image, std::size_t at, const char* data, std::size_t size, const char* who)
{
    // Opening for both reading and writing keeps the existing content; `out` alone would truncate
    // the image.
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at));
    out.write(data, static_cast<std::streamsize>(size));
    if (!out)
        throw std::runtime_error(std::string(who) + ": cannot write " + image.string());
}

} // namespace

std::uint32_t ClearHighWord(const std::filesystem::path& image, const std::string& name11)
{
    constexpr std::size_t kClusterHi = 20, kClusterLo = 26;
    const std::vector<char> bytes = readImage(image);
    const std::size_t found = findDeletedEntry(bytes, name11, "ClearHighWord");
    const auto byte = [&](std::size_t at) { return std::uint32_t{static_cast<unsigned char>(bytes[found + at])}; };
    // The cluster number is split over two little-endian words: 01 00 at byte 20 and 34 12 at byte
    // 26 give 0x00011234. After the clearing below the entry names 0x1234.
    const std::uint32_t held =
        (byte(kClusterHi + 1) << 24) | (byte(kClusterHi) << 16) | (byte(kClusterLo + 1) << 8) | byte(kClusterLo);
    // The length is passed explicitly because the data is zero bytes, which a C string could not
    // carry.
    writeAt(image, found + kClusterHi, "\0\0", 2, "ClearHighWord");
    return held;
}

void DeleteFolderOnly(FatImage& image, const std::string& dosPath, const std::vector<std::string>& inside)
{
    image.DeleteTree(dosPath);
    // Read after the deletion, when the entries carry 0xE5. This one copy serves all the names,
    // since each write changes just the first byte of its own entry.
    const std::vector<char> bytes = readImage(image.Path());
    for (const std::string& name11 : inside)
        writeAt(image.Path(), findDeletedEntry(bytes, name11, "DeleteFolderOnly"), name11.data(), 1,
                "DeleteFolderOnly");
}

FolderDeletedAlone::FolderDeletedAlone()
{
    // HOLD.BIN and MULT2.DAT are both 1800 bytes, four 512-byte clusters, so the hole left by one
    // fits the other exactly and DIR2 has to go after DIR1. Changing either size or the order
    // moves the clusters the tests count on.
    image.MakeDir("/KEEP").Copy("/HOLD.BIN", PatternContent(1800, 20)).MakeDir("/DIR1").Delete("/HOLD.BIN");
    image.Copy("/DIR1/MULT2.DAT", mult2).MakeDir("/DIR1/DIR2").Copy("/DIR1/DIR2/FRAG3.DAT", frag3);
    DeleteFolderOnly(image, "/DIR1", {"MULT2   DAT", "DIR2       ", "FRAG3   DAT"});
}

namespace {

// Writes `bytes` at `offset` within the deleted root entry named `name11`
// (its first byte, which deletion overwrote, not compared).
void patchDeletedEntry(const FatImage& image, const std::string& name11, std::size_t offset, const std::string& bytes)
{
    // The mounted volume is needed just for the root's position and is released at the end of the
    // block, before the image is opened for writing.
    std::uint64_t rootAt = 0;
    {
        const auto volume = image.Mount();
        rootAt = volume->FatType() == FatTypes::Fat32
                     ? std::uint64_t{volume->ClusterToSector(volume->RootCluster())} * volume->BytesPerSector()
                     : std::uint64_t{volume->FirstRootDirSector()} * volume->BytesPerSector();
    }
    std::fstream file(image.Path(), std::ios::in | std::ios::out | std::ios::binary);
    char slot[32];
    // Slots are read in a straight line from the root's start; a FAT32 root's chain is not
    // followed, so the entry must lie in its first run of clusters. Attribute 0x0F marks a
    // long-name slot, which is passed over, and a zero first byte ends the directory.
    for (std::uint64_t at = rootAt; file.seekg(static_cast<std::streamoff>(at)) && file.read(slot, 32); at += 32) {
        if (static_cast<unsigned char>(slot[0]) == 0xE5 && slot[11] != 0x0F &&
            std::string(slot + 1, 10) == name11.substr(1)) {
            // The read left the position after the slot, and a file stream needs a seek between
            // reading and writing.
            file.seekp(static_cast<std::streamoff>(at + offset));
            file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            return;
        }
        if (slot[0] == 0)
            break;
    }
    throw std::runtime_error("no deleted entry " + name11);
}

// Lays out the low `bytes` bytes of `value`, lowest first, as FAT stores numbers: le(0x1234, 2) is
// 34 12.
std::string le(std::uint32_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

} // namespace

void SetDeletedEntrySize(const FatImage& image, const std::string& name11, std::uint32_t size)
{
    patchDeletedEntry(image, name11, 28, le(size, 4));
}

void SetDeletedEntryModified(const FatImage& image, const std::string& name11, std::uint16_t date, std::uint16_t time)
{
    // The time lies at byte 22 and the date at 24, so the time goes first, the reverse of the
    // parameters.
    patchDeletedEntry(image, name11, 22, le(time, 2) + le(date, 2));
}

std::string PlasmaJpeg(const std::filesystem::path& folder, int seed, int width, int height)
{
    // The name depends on the seed alone, so a second picture with the same seed in the same
    // folder replaces the first, even at another size.
    const std::filesystem::path path = folder / ("plasma-" + std::to_string(seed) + ".jpg");
    RunTool({"convert", "-seed", std::to_string(seed), "-size", std::to_string(width) + "x" + std::to_string(height),
             "plasma:", path.string()});
    return ReadWholeFile(path);
}

} // namespace kestrine::test
