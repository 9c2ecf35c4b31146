// Number formats from anywhere: mutated format codes render values of every kind, the
// edges of a double included; a code may be refused (22) or overflow the text (7), nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BFailure.h"
#include "BFormat.h"
#include "Mutator.h"

namespace {

const char* const kCodes[] = {
    "General", "0.00", "#,##0", "#,##0.00;[Red]-#,##0.00", "0%", "0.00E+00", "##0.0E+0", "# ?/?", "# ?\?/?\?",
    "?/16", "m/d/yyyy", "d-mmm-yy", "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM", "[h]:mm:ss", "[mm]:ss.000",
    "mm:ss.0", "@", "\"text\"0;\"neg\"0;\"zero\";@", "yyyy-mm-dd hh:mm:ss.000", "[$-409]dddd", "0.0,,\"M\"",
    "_(* #,##0_);_(* (#,##0);_(* \"-\"??_);_(@_)", "[>=100][Red]0;[<0]0.0;0.00", "[Blue]#,##0.0000000000",
    "\\a\\b*x0", "0000000000000000000000000000000", "#.##############################", "[s].00", "a/p",
};

// Widens each byte to a 16-bit unit. A zero byte made by the mutator becomes a space, so the
// terminator is the single zero and the length given in the prefix stays true. The caller frees
// the block.
unsigned short* Block(const std::string& code)
{
    auto* b = (unsigned short*)XAlloc((code.size() + 1) * 2);
    for (size_t i = 0; i < code.size(); i++) b[i] = (unsigned char)code[i] ? (unsigned char)code[i] : ' ';
    b[code.size()] = 0;
    return b;
}

// The index part of the prefix runs from 0 to 63 with the code's length, so it also goes past the
// 50 built-in formats. The code block is freed right after construction, which means the object
// may not lean on it while rendering.
void Render(const std::string& code, double value, unsigned short width, unsigned char use1904)
{
    unsigned short* fmt = Block(code);
    ExFormatPrefix prefix{(unsigned short)(code.size() % 64), (unsigned short)code.size()};
    ExFormat format(&prefix, fmt);
    XFree(fmt);
    unsigned char colour = 0;
    SVFormatInfo info{};
    try {
        unsigned short* text = format.FormatNumber(value, colour, width, info, use1904);
        XFree(text);
    } catch (CFail& f) {
        // Other exception types are not caught here, so they fail the test as well as any other
        // CFail number.
        EXPECT_TRUE(f.fError == 22 || f.fError == 7) << f.fError;
    }
}

} // namespace

TEST(FormatFuzz, MutatedCodesRenderEdgeValues)
{
    ExFormat::ReadINTLRecords();
    // Besides the floating-point extremes these sit next to integer limits: 2147483648 is one
    // above the largest 32-bit value, -2147483649 one below the smallest, and 9.3e18 is past the
    // signed 64-bit range.
    const double values[] = {0, -0.0, 1, -1, 0.5, 1234567.891, -0.000123, 36526.75, 2958465.9999, 60, 59.999999,
                             1e300, -1e300, 1e-300, std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), 2147483648.0, -2147483649.0, 9.3e18,
                             -2958466.0, 0.9999999999999999};
    const unsigned short widths[] = {0, 1, 255, 256, 2560, 65535};
    CMutator m(0x464D54);
    size_t k = 0;
    for (const char* code : kCodes)
        for (double v : values) {
            // k keeps counting across codes. With 25 values and 6 widths each code starts one
            // width further on, and since 25 is odd the 1904 switch flips too, so a value meets
            // other settings in the next code.
            Render(code, v, widths[k % 6], (unsigned char)(k & 1));
            k++;
        }
    for (int i = 0; i < 3000; i++) {
        SCOPED_TRACE(i);
        std::string code = m.Mutate(kCodes[m.Below(sizeof kCodes / sizeof *kCodes)]);
        Render(code, values[m.Below(sizeof values / sizeof *values)], widths[m.Below(6)], (unsigned char)(i & 1));
    }
}

TEST(FormatFuzz, TextSectionsOverLongTexts)
{
    ExFormat::ReadINTLRecords();
    CMutator m(0x54455854);
    for (int i = 0; i < 600; i++) {
        SCOPED_TRACE(i);
        // Odd rounds start from a text section with four @, each standing for the whole text, so
        // 64 units already make 256 and pass the limit of 255. Even rounds start from a section
        // that ends in a fill character.
        std::string code = m.Mutate(i % 2 ? "\"<\"@\">\";;;@@@@" : "0;0;0;\"x\"@*_");
        unsigned short* fmt = Block(code);
        ExFormatPrefix prefix{0, (unsigned short)code.size()};
        ExFormat format(&prefix, fmt);
        XFree(fmt);
        size_t length = m.Below(400);
        auto* text = (unsigned short*)XAlloc((length + 1) * 2);
        for (size_t k = 0; k < length; k++) text[k] = (unsigned short)('a' + k % 26);
        text[length] = 0;
        unsigned char colour = 0, changed = 0;
        SVFormatInfo info{};
        try {
            format.FormatText(text, colour, changed, info);
        } catch (CFail& f) {
            EXPECT_TRUE(f.fError == 22 || f.fError == 7) << f.fError;
        }
        // Stands after the handler, so the text is released whether FormatText returned or threw.
        XFree(text);
    }
}
