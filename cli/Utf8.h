// Reading UTF-8 one character at a time, for the output formats that must
// never pass on a byte sequence that is not UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrine::cli {

// The length of the UTF-8 sequence at `at` in `text`, with its code point in
// `code`; 0 when the bytes there are no well-formed sequence (a stray
// continuation byte, a cut sequence, an overlong form, a surrogate or a
// value past U+10FFFF).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& code);

// U+FFFD in UTF-8, which stands for each byte that is no UTF-8.
inline constexpr const char* kReplacementUtf8 = "\xEF\xBF\xBD";

} // namespace kestrine::cli
