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

// Calls `take(code, bytes)` for each character of `text`: its code point
// and its bytes. Each byte that begins no well-formed sequence is taken as
// U+FFFD, with kReplacementUtf8 as its bytes.
template <class Take>
void ForEachCharacter(std::string_view text, Take take)
{
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = Utf8SequenceAt(text, at, code);
        if (length == 0) {
            take(char32_t{0xFFFD}, std::string_view(kReplacementUtf8));
            ++at;
            continue;
        }
        take(code, text.substr(at, length));
        at += length;
    }
}

} // namespace kestrine::cli
