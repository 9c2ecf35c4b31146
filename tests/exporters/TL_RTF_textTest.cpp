#include <gtest/gtest.h>

#include <string>

#include "RTFFixtures.h"

namespace {

enum : unsigned long { kMacRoman = 0, kWinLatin1 = 1280, kShiftJIS = 1056 };

std::string Encode(const std::u16string& text, unsigned long encoding)
{
    RTFWriter w;
    std::vector<uint16_t> units(text.begin(), text.end());
    return w.Written([&](CRTFFile& f) { f.WriteString(units.data(), (long)units.size(), encoding); });
}

} // namespace

TEST(RTFText, UnitsBecomeRTFBytes)
{
    struct Case {
        std::u16string text;
        unsigned long encoding;
        std::string rtf;
    } cases[] = {
        {u"A {b}\\c\td", kWinLatin1, "A \\{b\\}\\\\c\\tab d"},
        {u"\u00e9", kWinLatin1, "\\u233\\'e9"},
        {u"\u20ac", kWinLatin1, "\\u8364\\'80"},
        {u"\u201c\u201d\u2018\u2019\u2022\u2013\u2014\u00a0", kWinLatin1,
         "\\ldblquote \\rdblquote \\lquote \\rquote \\bullet \\endash \\emdash \\~"},
        {u"\u03b1", kWinLatin1, "\\u945\\'5f"},
        // a unit above 0x7FFF is written as RTF reads it, signed
        {u"\ufeff", kWinLatin1, "\\u-257\\'5f"},
        {u"\uf0b7", kWinLatin1, "\\'b7"},
        {u"\uf0b7", kMacRoman, "\\'b7"},
        {u"\u2002\u2003\u2005\u2009", kWinLatin1, "\\u8194\\'5f\\u8195\\'5f\\u8197\\'20\\'20"},
        // the named words go by the character, not by the byte of the code page
        {u"\u00f1", kMacRoman, "\\u241\\'96"},
        {u"\u0001", kWinLatin1, "\\u1\\'01"},
        {u"\u3042\u3044", kShiftJIS, "\\uc0002\\u12354\\'82\\'a0\\u12356\\'82\\'a2"},
        // After a double-byte character every "\\u" of one fallback byte sets the count back
        // to one, or a reader skipping two would swallow the next character.
        {u"\u3042\u00e9x", kShiftJIS, "\\uc0002\\u12354\\'82\\'a0\\uc0001\\u233\\'5fx"},
        {u"\u3042\uff71\u3044", kShiftJIS, "\\uc0002\\u12354\\'82\\'a0\\uc0001\\u-143\\'b1\\uc0002\\u12356\\'82\\'a2"},
        {u"\u3042\u2002\u2009", kShiftJIS, "\\uc0002\\u12354\\'82\\'a0\\uc0001\\u8194\\'5f\\'20"},
    };
    for (auto const& c : cases) {
        std::string out = Encode(c.text, c.encoding);
        EXPECT_EQ(out, c.rtf);
        EXPECT_TRUE(BalancedRTF(out)) << out;
        // The converter's own path writes the same bytes as the cached one.
        CRTFUnicode direct(c.encoding, false);
        std::string again;
        short declared = 1;
        for (char16_t u : c.text) {
            unsigned short unit = u;
            unsigned char piece[256];
            long n = direct.TransCode(&unit, 2, piece, sizeof piece, &declared);
            again.append((const char*)piece, (size_t)n);
        }
        EXPECT_EQ(again, c.rtf);
    }
}

TEST(RTFText, EscapesOfTheEncoder)
{
    CRTFUnicode latin(1280);
    unsigned char out[64];
    EXPECT_EQ(latin.Trans2Hex(0xE9, out, sizeof out), 4);
    EXPECT_STREQ((char*)out, "\\'e9");
    EXPECT_EQ(latin.Trans2Hex('x', out, 4), 1);
    EXPECT_STREQ((char*)out, "x");
    EXPECT_EQ(latin.Trans2Dec(0x3042, out, sizeof out, 2), 14);
    EXPECT_STREQ((char*)out, "\\uc0002\\u12354");
    EXPECT_EQ(latin.Trans2Dec(0x3042, out, 5, 0), 0);
    EXPECT_STREQ((char*)out, "");
    // a short output gets nothing rather than raw bytes
    unsigned short brace = '{';
    short declared = 1;
    EXPECT_EQ(latin.TransCode(&brace, 2, out, 2, &declared), 0);
}
