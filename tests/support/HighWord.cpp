#include "tests/support/HighWord.h"

#include "tests/support/FatImage.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kestrine::test {

namespace {

constexpr std::size_t kSlot = 32;

// The image's bytes, and where the one deleted entry named `name11` begins.
std::pair<std::vector<char>, std::size_t> deletedSlot(const std::filesystem::path& image, const std::string& name11)
{
    if (name11.size() != 11)
        throw std::runtime_error("deleted entry: a name of 11 bytes, blank-padded");
    std::ifstream in(image, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t found = bytes.size();
    for (std::size_t at = 0; at + kSlot <= bytes.size(); at += kSlot) {
        if (static_cast<unsigned char>(bytes[at]) != 0xE5 ||
            !std::equal(name11.begin() + 1, name11.end(), &bytes[at + 1]))
            continue;
        if (found != bytes.size())
            throw std::runtime_error("more than one deleted " + name11);
        found = at;
    }
    if (found == bytes.size())
        throw std::runtime_error("no deleted " + name11);
    return {std::move(bytes), found};
}

void writeAt(const std::filesystem::path& image, std::size_t at, const char* bytes, std::size_t count)
{
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at));
    out.write(bytes, static_cast<std::streamsize>(count));
    if (!out)
        throw std::runtime_error("cannot write " + image.string());
}

} // namespace

std::uint32_t ClearHighWord(const std::filesystem::path& image, const std::string& name11)
{
    constexpr std::size_t kClusterHi = 20, kClusterLo = 26;
    const auto [bytes, found] = deletedSlot(image, name11);
    const auto byte = [&](std::size_t at) { return std::uint32_t{static_cast<unsigned char>(bytes[found + at])}; };
    const std::uint32_t held =
        (byte(kClusterHi + 1) << 24) | (byte(kClusterHi) << 16) | (byte(kClusterLo + 1) << 8) | byte(kClusterLo);
    writeAt(image, found + kClusterHi, "\0\0", 2);
    return held;
}

void SetDeletedSize(const std::filesystem::path& image, const std::string& name11, std::uint32_t size)
{
    constexpr std::size_t kSize = 28;
    const std::size_t found = deletedSlot(image, name11).second;
    const char le[4] = {static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                        static_cast<char>(size >> 24)};
    writeAt(image, found + kSize, le, 4);
}

std::string PlasmaJpeg(const std::filesystem::path& folder, int seed, int width, int height)
{
    const std::filesystem::path path = folder / ("plasma-" + std::to_string(seed) + ".jpg");
    RunTool({"convert", "-seed", std::to_string(seed), "-size", std::to_string(width) + "x" + std::to_string(height),
             "plasma:", path.string()});
    return ReadWholeFile(path);
}

} // namespace kestrine::test
