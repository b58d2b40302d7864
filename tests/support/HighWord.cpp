#include "tests/support/HighWord.h"

#include "tests/support/FatImage.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace kestrine::test {

std::uint32_t ClearHighWord(const std::filesystem::path& image, const std::string& name11)
{
    constexpr std::size_t kSlot = 32, kClusterHi = 20, kClusterLo = 26;
    if (name11.size() != 11)
        throw std::runtime_error("ClearHighWord: a name of 11 bytes, blank-padded");
    std::ifstream in(image, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t found = bytes.size();
    for (std::size_t at = 0; at + kSlot <= bytes.size(); at += kSlot) {
        if (static_cast<unsigned char>(bytes[at]) != 0xE5 ||
            !std::equal(name11.begin() + 1, name11.end(), &bytes[at + 1]))
            continue;
        if (found != bytes.size())
            throw std::runtime_error("ClearHighWord: more than one deleted " + name11);
        found = at;
    }
    if (found == bytes.size())
        throw std::runtime_error("ClearHighWord: no deleted " + name11);
    const auto byte = [&](std::size_t at) { return std::uint32_t{static_cast<unsigned char>(bytes[found + at])}; };
    const std::uint32_t held =
        (byte(kClusterHi + 1) << 24) | (byte(kClusterHi) << 16) | (byte(kClusterLo + 1) << 8) | byte(kClusterLo);
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(found + kClusterHi));
    out.write("\0\0", 2);
    if (!out)
        throw std::runtime_error("ClearHighWord: cannot write " + image.string());
    return held;
}

namespace {

// Writes `bytes` at `offset` within the deleted root entry named `name11`
// (its first byte, which deletion overwrote, not compared).
void patchDeletedEntry(const FatImage& image, const std::string& name11, std::size_t offset, const std::string& bytes)
{
    std::uint64_t rootAt = 0;
    {
        const auto volume = image.Mount();
        rootAt = volume->FatType() == FatTypes::Fat32
                     ? std::uint64_t{volume->ClusterToSector(volume->RootCluster())} * volume->BytesPerSector()
                     : std::uint64_t{volume->FirstRootDirSector()} * volume->BytesPerSector();
    }
    std::fstream file(image.Path(), std::ios::in | std::ios::out | std::ios::binary);
    char slot[32];
    for (std::uint64_t at = rootAt; file.seekg(static_cast<std::streamoff>(at)) && file.read(slot, 32); at += 32) {
        if (static_cast<unsigned char>(slot[0]) == 0xE5 && slot[11] != 0x0F &&
            std::string(slot + 1, 10) == name11.substr(1)) {
            file.seekp(static_cast<std::streamoff>(at + offset));
            file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            return;
        }
        if (slot[0] == 0)
            break;
    }
    throw std::runtime_error("no deleted entry " + name11);
}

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
    patchDeletedEntry(image, name11, 22, le(time, 2) + le(date, 2));
}

std::string PlasmaJpeg(const std::filesystem::path& folder, int seed, int width, int height)
{
    const std::filesystem::path path = folder / ("plasma-" + std::to_string(seed) + ".jpg");
    RunTool({"convert", "-seed", std::to_string(seed), "-size", std::to_string(width) + "x" + std::to_string(height),
             "plasma:", path.string()});
    return ReadWholeFile(path);
}

} // namespace kestrine::test
