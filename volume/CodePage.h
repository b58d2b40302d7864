// The code page of 8.3 names. A short name is stored in the DOS code page
// of the system that wrote it, one byte a character: "café.txt" written
// under code page 437 holds 0x90 for its É. A volume does not say which
// code page it was written in; like the Linux FAT driver, we read 437
// unless told otherwise. Only single-byte code pages are served: each of
// the 256 byte values stands for one character.
#pragma once

#include "base/Expected.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrine {

// Made by CodePage437() or CodePageNumbered(); one made empty has no
// characters and number 0.
struct CodePage {
    unsigned Number = 0;
    std::array<char32_t, 256> Characters{}; // U+FFFD for a byte that stands for none
};

inline constexpr unsigned kDefaultCodePage = 437;

// The names of an exFAT volume are UTF-16 and are carried as UTF-8 where a
// FAT volume carries 8.3 bytes: with this "code page", the text is
// already its own characters.
inline constexpr unsigned kUtf8Names = 65001;
const CodePage& Utf8Names();

// Code page 437, the IBM PC's own, built in.
const CodePage& CodePage437();

// Code page `number`: 437 built in, any other single-byte one from the
// platform. The reason instead for one not to be had.
Expected<CodePage, std::string> CodePageNumbered(unsigned number);

// The characters of `bytes`, as UTF-8.
std::string DecodeToUtf8(const CodePage& codePage, std::string_view bytes);

// An 8.3 name's display text ("WINTER.TXT") as UTF-8, with its lower-case
// flags (byte 12) applied to the base and the extension: "winter.txt".
std::string CasedShortName(const CodePage& codePage, std::string_view text, std::uint8_t nameCase);

} // namespace kestrine
