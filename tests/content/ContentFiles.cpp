/*
 * Makes test input through ImageMagick or from a seeded generator, damages it in memory, and
 * serves it through a source that reports a read starting at or past the end.
 */
#include "tests/content/ContentFiles.h"

#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace kestrine::test {

Bytes MakeImage(const std::vector<std::string>& arguments, const std::string& outputName)
{
    TempDir dir;
    const std::string output = (dir.Path() / outputName).string();
    std::vector<std::string> argv{"convert"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(output);
    RunTool(argv);
    const std::string text = ReadWholeFile(output);
    return Bytes(text.begin(), text.end());
}

Bytes ReplaceStretch(Bytes file, std::size_t at, std::size_t count, const Bytes& other)
{
    // Starting at the middle avoids the other file's header. The index wraps within its second
    // half, so `other` must not be empty; a stretch reaching past the end of `file` is cut there.
    const std::size_t from = other.size() / 2;
    for (std::size_t i = 0; i < count && at + i < file.size(); ++i)
        file[at + i] = other[from + i % (other.size() - from)];
    return file;
}

Bytes NoiseBytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(count);
    // mt19937's sequence is fixed by the standard, so a seed gives the same bytes everywhere.
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<std::uint8_t>(random() >> 24); });
    return bytes;
}

std::size_t StrictSource::Read(std::uint64_t offset, std::span<std::uint8_t> into)
{
    if (offset >= size_)
        ADD_FAILURE() << "read at " << offset << ", past the file's size " << size_;
    const std::size_t got = memory_.Read(offset, into);
    bytesRead_ += got;
    return got;
}

} // namespace kestrine::test
