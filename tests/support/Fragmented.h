// Files made fragmented the way a FAT driver fragments them: the first
// piece of a file written, another file written after it, then the file
// rewritten whole, so that its rest lands after the other file.
#pragma once

#include "tests/support/FatImage.h"

#include <chrono>
#include <string>

namespace kestrine::test {

// A search budget no build runs out of: tests that expect the search to
// find a file must not depend on how fast the machine (or a sanitizer
// build) decodes. Only the test of giving up uses a short one.
inline constexpr std::chrono::seconds kPatientSearch{120};

// A real PNG image of random pixels (RGB, `width` x `height`), its
// compressed data in IDAT chunks of `idatBytes` (700 by default), as
// python3's zlib makes it.
std::string PngFile(unsigned width, unsigned height, unsigned seed, unsigned idatBytes = 700);

// A real JPEG picture (a plasma fractal, `width` x `height`, quality 90),
// as ImageMagick's convert makes it.
std::string JpegFile(unsigned width, unsigned height, unsigned seed);

// Writes the first `firstPiece` bytes of `a` to `aPath`, then `b` to
// `bPath`, then `a` whole over `aPath`: on an empty volume `a` takes the
// clusters of its first piece, and its rest follows `b`.
void WriteAround(FatImage& image, const std::string& aPath, const std::string& a, std::size_t firstPiece,
                 const std::string& bPath, const std::string& b);

} // namespace kestrine::test
