// The code pages iconv gives: each byte's character, and the ones refused.
#include "platform/system/CodePageTables.h"
#include "volume/CodePage.h"

#include <gtest/gtest.h>

using namespace kestrine;

// Bytes that differ between pages show that the number given selects the table: 0x80 is a Cyrillic
// letter in 866 and the euro sign in 1252. The 'A' case checks the ASCII half.
TEST(CodePageTables, SingleByteCodePagesByteForByte)
{
    struct Case {
        unsigned number;
        unsigned char byte;
        char32_t character;
    };
    for (const Case c : {Case{850, 0xC7, U'Ã'}, Case{850, 0x9D, U'Ø'}, Case{852, 0x9F, U'č'}, Case{866, 0x80, U'А'},
                         Case{1252, 0x80, U'€'}, Case{850, 'A', U'A'}}) {
        const auto table = LoadCodePage(c.number);
        ASSERT_TRUE(table) << c.number << ": " << table.error();
        EXPECT_EQ((*table)[c.byte], c.character) << c.number << " byte " << int{c.byte};
    }
    // The built-in 437 is the one iconv knows.
    const auto iconv437 = LoadCodePage(437);
    ASSERT_TRUE(iconv437) << iconv437.error();
    // Only the upper half is compared, 0x80 to 0xFF.
    for (unsigned b = 0x80; b < 0x100; ++b)
        EXPECT_EQ(CodePage437().Characters[b], (*iconv437)[b]) << b;
}

TEST(CodePageTables, UnknownAndDoubleByteCodePagesAreRefusedWithAReason)
{
    // 932 mixes one-byte and two-byte characters, which a table with one character per byte can't
    // express; 99999 names no code page.
    for (const unsigned number : {932u, 99999u}) {
        const auto table = LoadCodePage(number);
        ASSERT_FALSE(table) << number;
        // The reason must contain the number asked for.
        EXPECT_NE(table.error().find(std::to_string(number)), std::string::npos) << table.error();
    }
}
