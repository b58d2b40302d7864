// The code pages besides the built-in 437 (volume/CodePage.h), from the C
// library's iconv: 850, 852, 866, 1252 and the others it knows by number.
// Only single-byte code pages can be had; Japanese, Chinese and Korean
// ones give a character for a pair of bytes and are refused.
#pragma once

#include "base/Expected.h"

#include <array>
#include <string>

namespace kestrine {

// The character (code point) of each of the 256 bytes of code page
// `number`, U+FFFD for a byte that stands for none. The reason instead when
// iconv does not know the code page or it is not a single-byte one.
Expected<std::array<char32_t, 256>, std::string> LoadCodePage(unsigned number);

} // namespace kestrine
