// Turning names from the disk into UTF-8: long names are UTF-16, short
// names raw bytes shown as their Latin-1 characters.
#pragma once

#include <string>
#include <string_view>

namespace kestrine {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Each byte as the Latin-1 character of that code.
std::string Latin1ToUtf8(std::string_view bytes);

} // namespace kestrine
