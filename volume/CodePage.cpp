/*
 * Decodes short-name bytes to UTF-8 through a table of 256 characters, one for each byte value.
 * Both text functions first test for kUtf8Names, whose table is empty, and return such text as it
 * came. Other text goes through decode to UTF-32, where one element is one character, so letter
 * case can be changed there before the result is encoded.
 */
#include "volume/CodePage.h"

#include "format/FatLayout.h"
#include "platform/system/CodePageTables.h"
#include "volume/TextEncoding.h"

namespace kestrine {

namespace {

// Bytes 0x80 to 0xFF of code page 437; the lower half is ASCII.
constexpr char32_t kUpperHalf437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

CodePage make437()
{
    CodePage page;
    page.Number = 437;
    for (std::size_t b = 0; b < 128; ++b)
        page.Characters[b] = static_cast<char32_t>(b);
    // Byte 0x90 is 128 + 16, so it takes kUpperHalf437[16], which is U+00C9.
    for (std::size_t b = 0; b < 128; ++b)
        page.Characters[128 + b] = kUpperHalf437[b];
    return page;
}

std::u32string decode(const CodePage& codePage, std::string_view bytes)
{
    std::u32string text;
    text.reserve(bytes.size());
    // Where char is signed, byte 0x90 is -112; without the cast it would index outside the table.
    for (char c : bytes)
        text.push_back(codePage.Characters[static_cast<unsigned char>(c)]);
    return text;
}

} // namespace

const CodePage& CodePage437()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const CodePage page = make437();
    return page;
}

const CodePage& Utf8Names()
{
    // Only Number counts here: the characters stay zero, and a lookup would turn each byte into
    // U+0000.
    static const CodePage page{kUtf8Names, {}};
    return page;
}

Expected<CodePage, std::string> CodePageNumbered(unsigned number)
{
    // The default page does not depend on what the platform can load.
    if (number == kDefaultCodePage)
        return CodePage437();
    Expected<std::array<char32_t, 256>, std::string> characters = LoadCodePage(number);
    if (!characters)
        return Unexpected(std::move(characters).error());
    return CodePage{number, *characters};
}

std::string DecodeToUtf8(const CodePage& codePage, std::string_view bytes)
{
    if (codePage.Number == kUtf8Names)
        return std::string(bytes);
    return Utf32ToUtf8(decode(codePage, bytes));
}

std::string CasedShortName(const CodePage& codePage, std::string_view text, std::uint8_t nameCase)
{
    if (codePage.Number == kUtf8Names)
        return std::string(text);
    std::u32string name = decode(codePage, text);
    // The base ends at the dot the display text puts before a non-blank
    // extension; an 8.3 name holds no dot of its own.
    const std::size_t dot = name.find(U'.');
    // In "WINTER.TXT" baseEnd is 6, so indices 0 to 5 follow the base flag and the rest the
    // extension flag; the extension flag alone gives "WINTER.txt". With no dot the whole name is
    // base.
    const std::size_t baseEnd = dot == std::u32string::npos ? name.size() : dot;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool inBase = i < baseEnd;
        if ((inBase && (nameCase & kLowerCaseBase) != 0) || (!inBase && (nameCase & kLowerCaseExtension) != 0))
            name[i] = LowerCase(name[i]);
    }
    return Utf32ToUtf8(name);
}

} // namespace kestrine
