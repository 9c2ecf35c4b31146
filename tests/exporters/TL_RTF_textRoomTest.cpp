// One unit's RTF form in an output of any room: the whole form or nothing, always ended
// by a 0, and never a raw byte of the code page (a Shift-JIS trail byte can be a brace).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TL_RTF_file.h"

namespace {

enum : unsigned long { kWinLatin1 = 1280, kShiftJIS = 1056 };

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
