/*
 * Builds a table from byte to code point by putting each byte through iconv on its own. A byte
 * that iconv calls incomplete ends the loop and refuses the whole code page, while one it cannot
 * convert only marks its own entry. One descriptor serves the whole loop.
 */
#include "platform/system/CodePageTables.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>

namespace kestrine {

namespace {

// The names glibc knows the DOS and Windows code pages by.
iconv_t openFor(unsigned number)
{
    for (const char* prefix : {"CP", "IBM"}) {
        const std::string name = prefix + std::to_string(number);
        // Naming the byte order keeps iconv from writing a byte order mark, so one character is
        // exactly four bytes.
        const iconv_t cd = ::iconv_open("UTF-32LE", name.c_str());
        if (cd != reinterpret_cast<iconv_t>(-1))
            return cd;
    }
    return reinterpret_cast<iconv_t>(-1);
}

} // namespace

Expected<std::array<char32_t, 256>, std::string> LoadCodePage(unsigned number)
{
    const iconv_t cd = openFor(number);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return Unexpected("code page " + std::to_string(number) + " is not known here");
    std::array<char32_t, 256> characters{};
    bool singleByte = true;
    for (unsigned b = 0; b < 256 && singleByte; ++b) {
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr); // a fresh state for each byte
        char in = static_cast<char>(b);
        unsigned char out[8] = {};
        char* inPtr = &in;
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        const std::size_t done = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // EINVAL means the input ended inside a longer sequence.
        if (done == static_cast<std::size_t>(-1) && errno == EINVAL) {
            singleByte = false; // the first byte of a pair
        } else if (done == static_cast<std::size_t>(-1) || sizeof out - outLeft != 4) {
            characters[b] = 0xFFFD; // no character, or more than one
        } else {
            // Lowest byte first: AC 20 00 00 gives U+20AC, the euro sign that 1252 has at 0x80.
            characters[b] = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) |
                                                  (static_cast<std::uint32_t>(out[3]) << 24));
        }
    }
    ::iconv_close(cd);
    if (!singleByte)
        return Unexpected("code page " + std::to_string(number) + " is not a single-byte code page");
    return characters;
}

} // namespace kestrine
