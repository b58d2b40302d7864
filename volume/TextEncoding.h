// Turning names from the disk into UTF-8: long names are UTF-16; short
// names are bytes of a code page (volume/CodePage.h), decoded to characters.
#pragma once

#include <string>
#include <string_view>

namespace kestrine {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Characters (code points) to UTF-8; a surrogate or a value past U+10FFFF
// becomes U+FFFD.
std::string Utf32ToUtf8(std::u32string_view text);

// The lower-case form of a capital of the scripts DOS code pages hold
// (Latin, Greek, Cyrillic); any other character as it is. By table, not by
// the locale, so that a name reads the same on every machine.
char32_t LowerCase(char32_t c);

} // namespace kestrine
