// One unit's RTF form in an output of any room: the whole form or nothing, always ended
// by a 0, and never a raw byte of the code page (a Shift-JIS trail byte can be a brace).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RTFFixtures.h"
#include "TL_RTF_file.h"

namespace {

enum : unsigned long { kWinLatin1 = 1280, kShiftJIS = 1056 };

// Single-byte pages of the C library and of our own tables, double-byte pages whose trail
// bytes can be braces, a page that decomposes, and UTF-8.
const unsigned long kPages[] = {0, kWinLatin1, 1282, 1285, 5, 6, kShiftJIS, 1059, 1058, 126};

struct Form {
    std::string text;
    long length;
    short declared;
    bool operator==(const Form&) const = default;
};

Form Code(CRTFUnicode& converter, unsigned short unit, long room, short declared)
{
    std::vector<unsigned char> out((size_t)room + 1, 0x7B);
    long n = converter.TransCode(&unit, 2, out.data(), room, &declared);
    return {std::string((const char*)out.data(), std::strlen((const char*)out.data())), n, declared};
}

} // namespace

TEST(RTFTextRoom, AUnitIsWrittenWholeOrNotAtAll)
{
    struct Case {
        unsigned short unit;
        unsigned long encoding;
        const char* whole;
    } cases[] = {
        {'A', kWinLatin1, "A"},
        {0x00E9, kWinLatin1, "\\u233\\'e9"},
        // ボ is 83 7B in Shift-JIS: its trail byte is an opening brace
        {0x30DC, kShiftJIS, "\\uc0002\\u12508\\'83\\'7b"},
    };
    for (const Case& c : cases) {
        for (long room = 1; room <= 32; room++) {
            SCOPED_TRACE(std::to_string(c.unit) + " in " + std::to_string(room));
            CRTFUnicode converter(c.encoding);
            unsigned char out[40];
            std::memset(out, 0x7B, sizeof out);
            unsigned short unit = c.unit;
            short declared = 1;
            long n = converter.TransCode(&unit, 2, out, room, &declared);
            ASSERT_NE(std::memchr(out, 0, (size_t)room), nullptr);
            std::string got((const char*)out);
            EXPECT_EQ((size_t)n, got.size());
            if ((long)std::strlen(c.whole) < room) {
                EXPECT_EQ(got, c.whole);
            } else {
                EXPECT_EQ(got, "");
                EXPECT_EQ(declared, 1) << "a count the reader never saw";
            }
        }
    }
}

// The kept bytes of a code page give the very form the converter gives, unit by unit, for
// every unit, with the "\\uc" count carried from one unit to the next as a run does.
TEST(RTFTextRoom, KeptBytesGiveTheConvertersForms)
{
    for (unsigned long page : kPages) {
        SCOPED_TRACE("page " + std::to_string(page));
        CRTFUnicode kept(page), converter(page, false);
        short keptCount = 1, converterCount = 1;
        int differences = 0;
        for (unsigned u = 0; u <= 0xFFFF && differences < 5; u++) {
            Form a = Code(kept, (unsigned short)u, 256, keptCount);
            Form b = Code(converter, (unsigned short)u, 256, converterCount);
            keptCount = a.declared;
            converterCount = b.declared;
            if (a == b) continue;
            differences++;
            ADD_FAILURE() << "unit " << u << ": " << a.text << " (" << a.declared << ") against " << b.text << " ("
                          << b.declared << ")";
        }
        // A second time the unit comes from what was kept.
        for (unsigned short u : {0x41, 0xE9, 0x30DC, 0x05E9, 0xFB2C, 0xD83D, 0xDE00})
            EXPECT_EQ(Code(kept, u, 256, 1), Code(converter, u, 256, 1)) << u;
    }
}

TEST(RTFTextRoom, EveryRoomGivesTheConvertersForm)
{
    std::vector<unsigned short> units = {'A', '{', '}', '\\', 9, 0x7F, 0xA0, 0xE9, 0x2002, 0x2004, 0x2013,
                                         0x201C, 0x30DC, 0x05E9, 0xFB2C, 0xF0B7, 0xD83D, 0xDE00, 0xFFFF};
    for (unsigned u = 0; u <= 0xFFFF; u += 251) units.push_back((unsigned short)u);
    for (unsigned long page : kPages) {
        CRTFUnicode kept(page), converter(page, false);
        for (unsigned short u : units) {
            for (long room = 1; room <= 80; room++) {
                SCOPED_TRACE("page " + std::to_string(page) + ", unit " + std::to_string(u) + " in " +
                             std::to_string(room));
                for (short declared : {1, 2})
                    ASSERT_EQ(Code(kept, u, room, declared), Code(converter, u, room, declared));
            }
        }
    }
}

// A run through the writer: surrogate pairs, lone halves and a change of byte count.
TEST(RTFTextRoom, ARunGivesTheConvertersBytes)
{
    const std::u16string texts[] = {
        u"plain {text} \\ with\ttab",
        u"\U0001F600 smile \U00010348\U0001F600",
        u"\xD83D alone \xDE00 alone \xD83D",
        u"\u30DC\u30DCa\u3042\u00e9\U0001F600\u05E9",
    };
    for (unsigned long page : kPages) {
        for (const std::u16string& text : texts) {
            std::vector<uint16_t> units(text.begin(), text.end());
            RTFWriter w;
            std::string written =
                w.Written([&](CRTFFile& f) { f.WriteString(units.data(), (long)units.size(), page); });
            CRTFUnicode converter(page, false);
            std::string expected;
            short declared = 1;
            for (uint16_t u : units) {
                Form f = Code(converter, u, 256, declared);
                declared = f.declared;
                expected += f.text;
            }
            EXPECT_EQ(written, expected) << "page " << page;
        }
    }
}
