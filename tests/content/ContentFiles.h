// What the content checks' tests share: real files made by ImageMagick,
// the damage a wrong cluster does to them, and a source that fails the
// test when a check reads at or past the file's size.
#pragma once

#include "content/ContentSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrine::test {

using Bytes = std::vector<std::uint8_t>;

// A file made by ImageMagick's convert: `arguments` then the output named
// `outputName` (its extension picks the format), e.g.
// MakeImage({"-size", "64x48", "plasma:"}, "x.png").
Bytes MakeImage(const std::vector<std::string>& arguments, const std::string& outputName);

// `file` with `count` bytes from `at` on replaced by bytes of `other` (its
// middle, repeated as needed): a cluster of another file where this one's was.
Bytes ReplaceStretch(Bytes file, std::size_t at, std::size_t count, const Bytes& other);

// `count` bytes of a fixed pseudo-random stream, unlike any format.
Bytes NoiseBytes(std::size_t count, std::uint32_t seed = 1);

// A file in memory whose every read must start below its size; a check
// that asks for a byte at or past it fails the test.
class StrictSource final : public ContentSource {
public:
    explicit StrictSource(const Bytes& bytes) : memory_(bytes), size_(bytes.size()) {}
    std::uint64_t Size() const override { return size_; }
    std::size_t Read(std::uint64_t offset, std::span<std::uint8_t> into) override;
    // The bytes handed out over all reads: a check that walks back and
    // forth over a small file shows here.
    std::uint64_t BytesRead() const { return bytesRead_; }

private:
    MemorySource memory_;
    std::uint64_t size_;
    std::uint64_t bytesRead_ = 0;
};

} // namespace kestrine::test
