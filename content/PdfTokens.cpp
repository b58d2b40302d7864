/*
 * Splits PDF bytes into tokens on top of a buffered SourceReader, whose offset is the only state
 * carried from one call to the next. Next passes blanks and comments, picks the token by its first
 * byte and leaves the offset just behind what it consumed. SkipValue pulls tokens from Next until
 * the brackets balance. StreamLineEnd works on raw bytes instead, so it must come straight after
 * the stream keyword, before another Next takes the line end as blank space.
 */
#include "content/PdfTokens.h"

#include <string_view>

namespace kestrine {

namespace {

constexpr std::size_t kKeptText = 64;
// Dictionaries and arrays nest; a crafted file may nest them without end.
constexpr int kMaxDepth = 256;

bool isSpace(std::uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool isDelimiter(std::uint8_t c)
{
    return std::string_view("()<>[]{}/%").find(static_cast<char>(c)) != std::string_view::npos;
}
bool isRegular(std::uint8_t c) { return !isSpace(c) && !isDelimiter(c); }

} // namespace

void PdfTokens::skipSpace()
{
    std::uint8_t c = 0;
    while (reader_.Get(c)) {
        if (c == '%') {
            while (reader_.Get(c) && c != '\n' && c != '\r') {
            }
            continue;
        }
        if (!isSpace(c)) {
            // The byte that ended the blanks begins the next token, so it is given back.
            reader_.Seek(reader_.Offset() - 1);
            return;
        }
    }
}

// Starts behind the opening parenthesis, hence depth 1. In "(a(b)\))" the inner pair takes depth
// to 2 and back to 1, the escaped parenthesis is passed over, and the last one brings 0.
bool PdfTokens::skipLiteralString()
{
    int depth = 1;
    std::uint8_t c = 0;
    while (reader_.Get(c)) {
        if (c == '\\') {
            if (!reader_.Get(c))
                return false;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return true;
        }
    }
    return false;
}

bool PdfTokens::skipHexString()
{
    std::uint8_t c = 0;
    while (reader_.Get(c))
        if (c == '>')
            return true;
    return false;
}

PdfToken PdfTokens::Next()
{
    skipSpace();
    PdfToken token;
    token.At = reader_.Offset();
    std::uint8_t c = 0;
    if (!reader_.Get(c))
        return token;
    std::uint8_t after = 0;
    switch (c) {
    case '<':
        if (reader_.Get(after) && after == '<') {
            token.What = PdfToken::Kind::DictOpen;
            return token;
        }
        // The second byte was read only to tell "<<" from "<"; it goes back because it may already
        // be the closing ">" of an empty string.
        reader_.Seek(token.At + 1);
        token.What = skipHexString() ? PdfToken::Kind::String : PdfToken::Kind::Bad;
        return token;
    case '>':
        token.What = reader_.Get(after) && after == '>' ? PdfToken::Kind::DictClose : PdfToken::Kind::Bad;
        return token;
    case '(': token.What = skipLiteralString() ? PdfToken::Kind::String : PdfToken::Kind::Bad; return token;
    case '[': token.What = PdfToken::Kind::ArrayOpen; return token;
    case ']': token.What = PdfToken::Kind::ArrayClose; return token;
    case '/': token.What = PdfToken::Kind::Name; break;
    default:
        if (!isRegular(c)) {
            token.What = PdfToken::Kind::Bad;
            return token;
        }
        token.What = PdfToken::Kind::Keyword;
        token.Text.push_back(static_cast<char>(c));
        break;
    }
    while (reader_.Get(c)) {
        if (!isRegular(c)) {
            reader_.Seek(reader_.Offset() - 1);
            break;
        }
        // Bytes beyond the limit are still consumed, so the next token starts in the right place.
        if (token.Text.size() < kKeptText)
            token.Text.push_back(static_cast<char>(c));
    }
    if (token.What == PdfToken::Kind::Keyword) {
        const std::string& t = token.Text;
        const bool number = !t.empty() && t.find_first_not_of("+-.0123456789") == std::string::npos;
        if (number) {
            token.What = PdfToken::Kind::Number;
            // At most 18 characters always fit 64 bits, so stoll cannot overflow and throw. A sign
            // after the first character is refused because stoll would read "1-2" as 1; such a
            // token stays a Number without Integer, as does a lone "-".
            const bool integer = t.find('.') == std::string::npos && t.size() <= 18 &&
                                 t.find_first_of("0123456789") != std::string::npos &&
                                 t.find_first_of("+-", 1) == std::string::npos;
            if (integer)
                token.Integer = std::stoll(t);
        }
    }
    return token;
}

PdfToken PdfTokens::Peek()
{
    const std::uint64_t at = reader_.Offset();
    PdfToken token = Next();
    reader_.Seek(at);
    return token;
}

// Expects `first` to be consumed already. Nesting is counted in a loop, not by recursion, so deep
// input costs no stack.
bool PdfTokens::SkipValue(const PdfToken& first)
{
    if (first.What == PdfToken::Kind::End || first.What == PdfToken::Kind::Bad ||
        first.What == PdfToken::Kind::DictClose || first.What == PdfToken::Kind::ArrayClose)
        return false;
    if (first.What != PdfToken::Kind::DictOpen && first.What != PdfToken::Kind::ArrayOpen)
        return true;
    int depth = 1;
    while (depth > 0) {
        const PdfToken token = Next();
        switch (token.What) {
        case PdfToken::Kind::End:
        case PdfToken::Kind::Bad: return false;
        case PdfToken::Kind::DictOpen:
        case PdfToken::Kind::ArrayOpen:
            // The outermost bracket counts as level 1: 256 levels pass, the 257th fails.
            if (++depth > kMaxDepth)
                return false;
            break;
        case PdfToken::Kind::DictClose:
        case PdfToken::Kind::ArrayClose: --depth; break;
        default: break;
        }
    }
    return true;
}

bool PdfTokens::StreamLineEnd()
{
    std::uint8_t c = 0;
    if (!reader_.Get(c))
        return false;
    if (c == '\n')
        return true;
    if (c != '\r')
        return false;
    // After a lone CR the next byte is already stream data, so it is put back.
    const std::uint64_t at = reader_.Offset();
    if (!reader_.Get(c) || c != '\n')
        reader_.Seek(at);
    return true;
}

} // namespace kestrine
