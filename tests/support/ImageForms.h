// The other forms a disk image is kept in, made from a raw image by the
// tools that make them: an Expert Witness image (E01) by ewfacquire, and
// numbered pieces by split.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrine::test {

// `raw` acquired by ewfacquire into `base`.E01 (and .E02, ... when
// `segmentBytes` is smaller than the image; at least 1 MiB), compressed
// with `compression` ("deflate:none", "deflate:fast"). Returns the first
// segment's path.
std::filesystem::path MakeE01(const std::filesystem::path& raw, const std::filesystem::path& base,
                              std::uint64_t segmentBytes = 0, const std::string& compression = "deflate:none");

// `raw` cut by split into pieces of `pieceBytes`, `prefix`.001,
// `prefix`.002, ...; returns the first piece's path.
std::filesystem::path MakeSplitRaw(const std::filesystem::path& raw, const std::filesystem::path& prefix,
                                   std::uint64_t pieceBytes);

} // namespace kestrine::test
