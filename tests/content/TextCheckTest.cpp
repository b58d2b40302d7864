// The text check: which content it claims, and where it finds damage in
// UTF-8 and single-byte text.
#include "content/CheckContent.h"
#include "content/Checks.h"
#include "tests/content/ContentFiles.h"
#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrine::test {
namespace {

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Appends whole pieces, so the result is at least `bytes` long and mostly a little longer: the 62
// bytes of kEnglish fill 8192 in 133 pieces, 8246 bytes. An empty piece would loop without end.
std::string Repeat(const std::string& piece, std::size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += piece;
    return text;
}

Verdict Check(const Bytes& bytes)
{
    StrictSource source(bytes);
    return CheckContent(source);
}

const std::string kEnglish = "The quick brown fox jumps over the lazy dog.\r\n\tIndented line.\n";
// 34 bytes in UTF-8, with sequences of two, three and four bytes, so each length of sequence is
// decoded.
const std::string kUtf8 = "Grüße aus Köln — 東京 🦊\n";

TEST(TextCheck, TextInEveryEncodingIsVerified)
{
    const std::string readme = ReadWholeFile(std::string(KESTRINE_SOURCE_DIR) + "/README.md");
    const std::pair<const char*, std::string> texts[] = {
        {"the README", readme},
        {"ASCII", Repeat(kEnglish, 100'000)},
        {"one byte", "a"},
        {"UTF-8", Repeat(kUtf8, 100'000)},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + kUtf8},
        {"UTF-8 after 4 KiB of ASCII", Repeat(kEnglish, 8192) + kUtf8},
        {"a UTF-8 sequence across the first 4 KiB's end", std::string(4095, 'x') + kUtf8},
        {"code page 1252", Repeat("caf\xE9 na\xEFve \x80 5\n", 10'000)},
        {"code page 437 after 4 KiB of ASCII", Repeat(kEnglish, 8192) + "\xC9\xCD\xCD\xBB box\n"},
        {"DOS end-of-file mark and ANSI colours", "\x1B[1mbold\x1B[0m\r\n\x1A"},
    };
    // The verdict names no encoding, so one expected text serves for all the rows.
    for (const auto& [what, text] : texts)
        EXPECT_EQ(VerdictText(Check(Of(text))), "verified (text)") << what;
}

TEST(TextCheck, WhatDoesNotStartAsTextIsNotClaimed)
{
    const Bytes elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The UTF-16 text is given its length of 10, since a string made from a plain literal would
    // end at the first NUL. The single NUL lies at offset 62, right after one kEnglish: so early,
    // it means the content is not claimed as text, whereas the NULs in the damage test below, at
    // 50,000 and later, count as damage.
    const std::pair<const char*, Bytes> others[] = {
        {"nothing", {}},
        {"noise", NoiseBytes(10'000)},
        {"an ELF header", elf},
        {"UTF-16", Of(std::string("h\0e\0l\0l\0o\0", 10))},
        {"a NUL in the first 4 KiB", Of(kEnglish + std::string(1, '\0') + Repeat(kEnglish, 8192))},
        {"control characters", Of(Repeat("ab\x01\x02\x03", 1000))},
        {"mostly bytes from 0x80 up", Of(Repeat("\xE9\xEA\xEBz", 1000))},
    };
    for (const auto& [what, bytes] : others)
        EXPECT_EQ(VerdictText(Check(bytes)), "unchecked") << what;
}

TEST(TextCheck, DamageIsTheFirstNulOrTheFirstInvalidSequence)
{
    const std::string ascii = Repeat(kEnglish, 100'000);
    const std::string utf8 = Repeat(kUtf8, 100'000);
    const std::string latin = Repeat("caf\xE9 au lait\n", 100'000);
    // The start of a repetition, where a sequence begins.
    const std::size_t u = kUtf8.size() * 2000;
    // With 34 bytes to a repetition, u is 68,000. Each broken sequence is to be reported at its
    // first byte, not at the byte that shows it to be wrong: for E2 followed by 'x' that is the
    // E2.
    const std::string damagedAtU = "damaged at byte " + std::to_string(u) + " (text: not UTF-8)";
    // Overwrites as many bytes as `wrong` holds and inserts none, so the text keeps its length and
    // the offsets after the change stay valid.
    const auto at = [](std::string text, std::size_t offset, const std::string& wrong) {
        return text.replace(offset, wrong.size(), wrong);
    };
    struct Case {
        const char* what;
        std::string text;
        std::string verdict;
    };
    // In the single-byte text the many 0xE9 bytes are no damage and only the NUL is. In the last
    // case the ASCII start is 100,006 bytes long and one kUtf8 follows, so the 0xFF lies at
    // 100,006 + 34 + 10 = 100,050, in plain ASCII again: the text must still be held to UTF-8
    // there.
    const Case cases[] = {
        {"a NUL in ASCII", at(ascii, 50'000, std::string(1, '\0')), "damaged at byte 50000 (text: a NUL byte)"},
        {"a NUL in single-byte text", at(latin, 70'001, std::string(1, '\0')),
         "damaged at byte 70001 (text: a NUL byte)"},
        {"a zeroed cluster after the text", ascii + std::string(4096, '\0'),
         "damaged at byte " + std::to_string(ascii.size()) + " (text: a NUL byte)"},
        {"0xFF in UTF-8", at(utf8, u, "\xFF"), damagedAtU},
        {"an overlong form", at(utf8, u, "\xC0\xAF"), damagedAtU},
        {"a surrogate", at(utf8, u, "\xED\xA0\x80"), damagedAtU},
        {"past U+10FFFF", at(utf8, u, "\xF4\x90\x80\x80"), damagedAtU},
        {"a lead byte without its continuation", at(utf8, u, "\xE2x"), damagedAtU},
        {"a sequence cut by the end", utf8 + "\xF0\x9F\xA6",
         "damaged at byte " + std::to_string(utf8.size()) + " (text: the file ends inside a UTF-8 sequence)"},
        {"UTF-8 decided after an ASCII start", at(ascii + kUtf8 + ascii, ascii.size() + kUtf8.size() + 10, "\xFF"),
         "damaged at byte " + std::to_string(ascii.size() + kUtf8.size() + 10) + " (text: not UTF-8)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerdictText(Check(Of(c.text))), c.verdict) << c.what;
}

TEST(TextCheck, AnotherFilesBytesAreFoundNearWhereTheyStart)
{
    const Bytes jpeg = MakeImage({"-seed", "5", "-size", "160x120", "plasma:fractal"}, "o.jpg");
    for (const std::string& text : {Repeat(kEnglish, 100'000), Repeat(kUtf8, 100'000)}) {
        // Rounded down to a multiple of 4096, as a cluster would begin: both texts are a little
        // over 100,000 bytes, so half is about 50,000 and the stretch starts at 12 * 4096 =
        // 49,152.
        const std::size_t at = text.size() / 2 / 4096 * 4096;
        const Verdict verdict = Check(ReplaceStretch(Of(text), at, 4096, jpeg));
        ASSERT_EQ(verdict.Kind, VerdictKind::Damaged);
        EXPECT_GE(verdict.DamagedAt, at);
        // Some foreign bytes can pass as text by chance, so the damage may be noticed a little
        // late, but within the first quarter of the stretch.
        EXPECT_LT(verdict.DamagedAt, at + 1024);
    }
}

} // namespace
} // namespace kestrine::test
