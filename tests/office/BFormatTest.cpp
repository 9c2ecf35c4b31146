/*
 * Pins the text, colour, failure number and section analysis that ExFormat gives for format codes,
 * along with the calendar arithmetic beneath it. Render builds an object from a code, formats one
 * value and gathers the results; two large tables and many single tests go through it. Other tests
 * call the parsing, rounding and date helpers directly. Separators, names, built-in codes and the
 * date system are static state shared by all objects, so the Format fixture reloads the settings
 * around each test.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

#include "BAlloc.h"
#include "BFailure.h"
#include "BFormat.h"
#include "BResources.h"

namespace {

// A null pointer and an empty text both give an empty string, so a test that has to tell them
// apart must look at Rendered::null.
std::u16string U(const unsigned short* s)
{
    std::u16string out;
    if (s)
        for (; *s; s++) out += (char16_t)*s;
    return out;
}

// A 16-bit copy of a u"" text in a memory block.
unsigned short* Block(const std::u16string& s)
{
    // One unit more than the text for the terminator, two bytes to a unit. The caller frees the
    // block with XFree.
    auto* b = (unsigned short*)XAlloc((s.size() + 1) * 2);
    for (size_t i = 0; i < s.size(); i++) b[i] = s[i];
    b[s.size()] = 0;
    return b;
}

// The defaults describe a call that wrote nothing. A text of "" with null false is a real, empty
// answer, while null true means that no text was made.
struct Rendered {
    std::u16string text;
    bool null = false;
    int colour = -1;
    int fail = 0;
    uint32_t flags = 0;
    double value = 0;
    int used1904 = 0;
};

// use1904 only permits the 1904 system; the workbook setting s1904DateSystem decides. The default
// width of 10 does not shorten General numbers: -12345678901.3 keeps all its 14 characters.
Rendered Render(const std::u16string& code, double v, unsigned char use1904 = 1, unsigned short width = 10)
{
    Rendered r;
    unsigned short* fmt = Block(code);
    ExFormatPrefix prefix{0, (unsigned short)code.size()};
    ExFormat format(&prefix, fmt);
    XFree(fmt);
    // 99 is no colour the tables expect, so a code that leaves the colour unwritten fails where
    // 255, no colour, is wanted.
    unsigned char colour = 99;
    SVFormatInfo info{};
    try {
        unsigned short* t = format.FormatNumber(v, colour, width, info, use1904);
        r.null = t == nullptr;
        r.text = U(t);
        XFree(t);
    } catch (CFail& f) {
        r.fail = f.fError;
    }
    // Read after the call, because FormatNumber can change v and use1904 through references, and
    // outside the try block, so that a refused code still reports them.
    r.colour = colour;
    r.flags = info.flags;
    r.value = v;
    r.used1904 = use1904;
    return r;
}

// Passes the text of the built-in code on as if it were a custom one. The index must be below 50:
// GetInternalFormat returns null for 50, U turns that into an empty code, and an empty code
// renders as General.
Rendered RenderBuiltIn(unsigned short index, double v)
{
    return Render(U(ExFormat::GetInternalFormat(index)), v);
}

// Reads the settings as a process without a user locale gets them.
void UseLocale(const char* name)
{
    // The variable must be set before the resources are reloaded, and those before ExFormat reads
    // its records. The last step also rebuilds the built-in date and time codes, so it undoes what
    // a test did to them.
    setenv("LC_ALL", name, 1);
    BReloadResources();
    ExFormat::ReadINTLRecords();
}

// Tests here change separators, built-in codes and the date system. SetUp restores them all, so no
// test depends on the one before.
class Format : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseLocale("C");
        ExFormat::s1904DateSystem = 0;
    }
    void TearDown() override { UseLocale("C"); }
};

// 10.7 seconds past noon. The fraction is above one half, so whole seconds must round up to 11
// while tenths still show 10.7.
const double kNoon10_7 = 0.5 + 10.7 / 86400;

struct Case {
    const char16_t* code;
    double value;
    const char16_t* text; // null: the answer is null
    int colour;           // -1: not checked
    int fail;
};

} // namespace

TEST_F(Format, RendersTheTable)
{
    // Failure 22 marks a code or value that cannot be rendered, and 7 a text over the limit. A
    // null text without a failure is a third outcome, as for "%" alone. In "##0.0E+0" the three
    // integer places keep the exponent a multiple of three, so 123456 becomes 123.5E+3. "mmss.0"
    // splits 65.25 seconds into 01 and 05.3. With two sections, zero takes the first; with three
    // it has its own.
    const Case cases[] = {
        // Sections, conditions and colours
        {u"0.00;(0.00)", -3.5, u"(3.50)", 255, 0},
        {u"0.00;(0.00)", 0, u"0.00", 255, 0},
        {u"0;-0;\"zero\"", 0, u"zero", 255, 0},
        {u"0;-0;\"zero\"", -2, u"-2", 255, 0},
        {u"0;;0", -2, u"", 255, 0},
        {u"0.0", -1.26, u"-1.3", 255, 0},
        {u"[Red]0", 5, u"5", 2, 0},
        {u"[red]0", 5, u"5", 2, 0},
        {u"[Blue][>100]0", 5, u"5", 255, 0},
        {u"0;0;0;@;0", 5, nullptr, -1, 22},
        {u"\"a;b\"0", 5, u"a", -1, 0},
        {u"h%", 0.5, nullptr, -1, 22},
        {u"0%", 0.125, u"13%", 255, 0},
        {u"%", 0.125, nullptr, 255, 0},
        {u"", 1234.5, u"1234.5", 255, 0},
        {u"general", 5, u"5", -1, 0},
        // Thousands and scaling
        {u"#,##0,", 1234567, u"1,235", -1, 0},
        {u"0,,", 5e6, u"5", -1, 0},
        {u"#,##0", 1234567, u"1,234,567", -1, 0},
        {u"#,##0", 5, u"5", -1, 0},
        {u"0,000", 5, u"0,005", -1, 0},
        {u"0,000", 12345, u"12,345", -1, 0},
        {u"#,##0.00", -1234567.891, u"-1,234,567.89", -1, 0},
        {u"0, 0", 5, nullptr, -1, 22},
        // Digit placement
        {u"0.00", 2.5, u"2.50", -1, 0},
        {u"0.00", -2.5, u"-2.50", -1, 0},
        {u"#.##", 2.5, u"2.50", -1, 0},
        {u"000", 7, u"007", -1, 0},
        {u"$#,##0.00", -5, u"$-5.00", -1, 0},
        {u"[$EUR-407] #,##0.00", -5, u"-EUR 5.00", -1, 0},
        {u"??0", 0, u"  0", -1, 0},
        {u"0.0?", 0, u"0.0 ", -1, 0},
        {u"0\" kg\"", 3, u"3 kg", -1, 0},
        {u".00", 2.5, nullptr, -1, 22},
        {u".00", 0, nullptr, -1, 22},
        // Scientific
        {u"0.00E+00", 123456, u"1.23E+05", -1, 0},
        {u"0.00E+00", 0.000123, u"1.23E-04", -1, 0},
        {u"0.00E+00", -123456, u"-1.23E+05", -1, 0},
        {u"0.0E-0", 123456, u"1.2E5", -1, 0},
        {u"0.0E-0", 0.000123, u"1.2E-4", -1, 0},
        {u"##0.0E+0", 123456, u"123.5E+3", -1, 0},
        {u"0E0", 0.000123, u"1E-4", -1, 0},
        // Fractions
        {u"# ?/?", 1.5, u"1 1/2", -1, 0},
        {u"# ?/?", 0.5, u" 1/2", -1, 0},
        {u"# ?/?", 3, u"3 ", -1, 0},
        {u"# ?/?", -1.5, u"-1 1/2", -1, 0},
        {u"?/?", 1.5, u"3/2", -1, 0},
        {u"# ?/4", 1.3, u"1 1/4", -1, 0},
        {u"# ?/10", 1.3, u"1 3/10", -1, 0},
        {u"# ?\?/?\?", 0.3333, u"  1/3", -1, 0},
        {u"?/?", 0, u"0/1", -1, 0},
        {u"# ?/123456", 0.5, nullptr, -1, 22},
        {u"?/?", 5e9, nullptr, -1, 22},
        {u"# ?/?", 3e9, nullptr, -1, 22},
        {u"1# ?/?", 0.5, nullptr, -1, 22},
        {u"?? ?/?", 0.5, u" 1/2", -1, 0},
        // General and text
        {u"General", 0.1 + 0.2, u"0.3", 255, 0},
        {u"General", 123456789012.0, u"1.23456789e+11", -1, 0},
        {u"General", -1e-11, u"-1e-11", -1, 0},
        {u"General", 1.0 / 3, u"0.333333333", -1, 0},
        {u"General", 1e11, u"1e+11", -1, 0},
        {u"General", 0, u"0", -1, 0},
        // Decimals stop at the 15 significant digits a double holds.
        {u"General", 12345678.3, u"12345678.3", -1, 0},
        {u"General", -12345678901.3, u"-12345678901.3", -1, 0},
        {u"\"Total: \"General", 5, u"Total: 5", -1, 0},
        {u"(General)", 5, u"(5)", -1, 0},
        {u"[Red]General", 5, u"5", 2, 0},
        {u"@", 5, u"5", 255, 0},
        // Dates and times
        {u"yyyy\\-mm\\-dd", 39448, u"2008-01-01", -1, 0},
        {u"d\\-mmm\\-yy", 39448, u"1-Jan-08", -1, 0},
        {u"dddd", 39448, u"Tuesday", -1, 0},
        {u"ddd d mmmm", 39448, u"Tue 1 January", -1, 0},
        {u"d-mmm-yy", 39448, u"1-Jan-08", -1, 0},
        {u"h:mm AM/PM", 0.75, u"6:00 PM", -1, 0},
        {u"hh:mm", 0.75, u"18:00", -1, 0},
        {u"h AM/PM", 0.5, u"12 PM", -1, 0},
        {u"h AM/PM", 0, u"12 AM", -1, 0},
        {u"h a/p", 0.25, u"6 a", -1, 0},
        {u"h AM/PX", 0.25, nullptr, -1, 22},
        {u"[h]:mm", 1.5, u"36:00", -1, 0},
        {u"[h]:mm:ss", 2.0 + 1.0 / 24 + 1.0 / 1440, u"49:01:00", -1, 0},
        {u"hh:mm:ss", kNoon10_7, u"12:00:11", -1, 0},
        {u"hh:mm:ss.0", kNoon10_7, u"12:00:10.7", -1, 0},
        {u"hh:mm:ss.000", kNoon10_7, u"12:00:10.700", -1, 0},
        {u"mmss.0", 65.25 / 86400, u"0105.3", -1, 0},
        {u"mmmmm", 61, u"M", -1, 0},
        {u"yyy", 39448, nullptr, -1, 22},
        {u"ddddd", 39448, nullptr, -1, 22},
        {u"mmmmmm", 39448, nullptr, -1, 22},
        {u"hhh", 0.5, nullptr, -1, 22},
        {u"mm", 39448, u"01", -1, 0},
        {u"mm:ss", 65.0 / 86400, u"01:05", -1, 0},
        {u"yyyy/mm/dd hh:mm", 39448.75, u"2008/01/01 18:00", -1, 0},
        {u"m/d/yyyy", 39448, u"1/1/2008", -1, 0},
        {u"yyyy\\-mm\\-dd", 61, u"1900-03-01", -1, 0},
        {u"yyyy\\-mm\\-dd", 60, u"1900-02-29", -1, 0},
        {u"yyyy\\-mm\\-dd ddd", 1, u"1900-01-01 Sun", -1, 0},
        {u"yyyy\\-mm\\-dd ddd", 61, u"1900-03-01 Thu", -1, 0},
        {u"yy", 4000000, nullptr, -1, 22},
        {u"[Red]d\\-mmm", 39448, u"1-Jan", 2, 0},
        // A time stored a hair below a whole second shows that second.
        {u"hh:mm:ss", 39448 + 52200.0 / 86400, u"14:30:00", -1, 0},
        {u"h:mm", 39448 + 21 * 60.0 / 86400, u"0:21", -1, 0},
        // Values without a text, and beyond the 64-bit range
        {u"0", std::nan(""), nullptr, -1, 22},
        {u"General", std::numeric_limits<double>::infinity(), nullptr, -1, 22},
        {u"yyyy", -std::numeric_limits<double>::infinity(), nullptr, -1, 22},
        {u"yyyy", 1e300, nullptr, -1, 22},
        {u"0%", 1e307, nullptr, -1, 22},
        {u"0", 1e20, u"100000000000000000000", -1, 0},
        {u"#,##0", -1e20, u"-100,000,000,000,000,000,000", -1, 0},
        {u"0", 1e300, nullptr, -1, 7},
        {u"0.00", 1e300, nullptr, -1, 7},
        {u"General", 1e300, u"1e+300", -1, 0},
        // Codes that end inside an escape, a quote or a bracket
        {u"0\\", 5, u"5", -1, 0},
        {u"0_", 5, u"5", -1, 0},
        {u"0\"", 5, u"5", -1, 0},
        {u"0\"ab", 5, u"5ab", -1, 0},
        {u"0[Re", 5, u"5", 255, 0},
        {u"yyyy\\", 39448, u"2008", -1, 0},
        {u"hh:mm\"", 0.5, u"12:00", -1, 0},
        {u"hh:mm[", 0.5, u"12:00", -1, 0},
        {u"# ?/?\\", 0.5, u" 1/2", -1, 0},
        {u"General\\", 5, u"5", -1, 0},
        {u"\\", 5, u"", -1, 0},
    };
    for (const Case& c : cases) {
        std::u16string code = c.code;
        SCOPED_TRACE(testing::Message() << "code [" << std::string(code.begin(), code.end()) << "] value " << c.value);
        Rendered r = Render(c.code, c.value);
        EXPECT_EQ(r.fail, c.fail);
        // After a refusal there is no text or colour to compare.
        if (c.fail) continue;
        // A null expectation asks for no text at all, which an empty string would not satisfy.
        if (!c.text) {
            EXPECT_TRUE(r.null);
        } else {
            EXPECT_FALSE(r.null);
            EXPECT_EQ(r.text, std::u16string(c.text));
        }
        if (c.colour >= 0) {
            EXPECT_EQ(r.colour, c.colour);
        }
    }
}

// What the spreadsheet shows where a literal reading of the codes would lose or falsify
// the value.
TEST_F(Format, ShowsValuesAsTheSpreadsheetDoes)
{
    // With the conditions below -25 and above 25, -30 takes the first section and loses its sign,
    // 30 takes the second, and -1 falls to the third, which keeps the sign. Rounding starts from
    // 15 significant digits: 0.49999999999999994 is 0.500000000000000 there, so "0" shows 1,
    // although the stored double is below one half. "0,"K"" divides by a thousand, which turns
    // 250000 into 250K.
    const Case cases[] = {
        // Keywords in any letter case
        {u"GENERAL", -12.5, u"-12.5", -1, 0},
        {u"YYYY-MM-DD", 39448, u"2008-01-01", -1, 0},
        {u"D-MMM-YY", 39448, u"1-Jan-08", -1, 0},
        {u"H:MM AM/PM", 0.75, u"6:00 PM", -1, 0},
        {u"h:mm am/pm", 0.25, u"6:00 am", -1, 0},
        {u"[H]:MM", 1.5, u"36:00", -1, 0},
        {u"[RED]0", 5, u"5", 2, 0},
        {u"\"D\"0", 5, u"D5", -1, 0},
        // Conditions choose sections; the conditioned ones drop the sign, the other keeps it
        {u"[Red][<-25]General;[Blue][>25]General;General", -1, u"-1", 255, 0},
        {u"[Red][<-25]General;[Blue][>25]General;General", -30, u"30", 2, 0},
        {u"[Red][<-25]General;[Blue][>25]General;General", 30, u"30", 4, 0},
        {u"[Red][<=-10]0;[Blue][>10]0;0", -10, u"10", 2, 0},
        {u"[Red][<=-10]0;[Blue][>10]0;0", 0, u"0", 255, 0},
        {u"[=50]General;000", 51, u"051", -1, 0},
        {u"[<>50]General;000", 50, u"050", -1, 0},
        {u"[>=100000]0,\"K\";0", 250000, u"250K", -1, 0},
        {u"[>=100000]0,\"K\";0", 99, u"99", -1, 0},
        // Text section on a number
        {u"@", 1234.5, u"1234.5", -1, 0},
        {u"@", 1.0 / 3, u"0.333333333", -1, 0},
        // 15 significant digits, rounded on that decimal form
        {u"0.00", 1.005, u"1.01", -1, 0},
        {u"0.00", -1.005, u"-1.01", -1, 0},
        {u"0.00000000000000000", 2.0 / 3, u"0.66666666666666700", -1, 0},
        {u"0", 0.49999999999999994, u"1", -1, 0},
        {u"0", 123456789012345678.0, u"123456789012346000", -1, 0},
        {u"#,##0.00", 1234567.895, u"1,234,567.90", -1, 0},
        {u"0.0", 9.96, u"10.0", -1, 0},
        {u"0.00E+00", 12345, u"1.23E+04", -1, 0},
        {u"0.000000000000000000E+00", 2.0 / 3, u"6.666666666666670000E-01", -1, 0},
        // Seconds round to the nearest unless fractions are shown
        {u"hh:mm:ss", 86399.0 / 86400 - 1e-9, u"23:59:59", -1, 0},
        {u"hh:mm:ss", 59.6 / 86400, u"00:01:00", -1, 0},
        {u"hh:mm:ss.0", 59.64 / 86400, u"00:00:59.6", -1, 0},
        {u"yyyy-mm-dd hh:mm:ss", 39448 + 86399.6 / 86400, u"2008-01-02 00:00:00", -1, 0},
        // Elapsed time anywhere in the code
        {u"mm:ss \"at hour\" [h]", 1.5 + 61.0 / 86400, u"01:01 at hour 36", -1, 0},
        {u"[mm]:ss", 1.0 / 24 + 5.0 / 86400, u"60:05", -1, 0},
        {u"[s]", 1.0 / 24, u"3600", -1, 0},
        {u"[hh]:mm", 2.25, u"54:00", -1, 0},
        // Day 0 of the 1900 system
        {u"d-mmm-yyyy", 0, u"0-Jan-1900", -1, 0},
        {u"yyyy-mm-dd", 0, u"1900-01-00", -1, 0},
    };
    for (const Case& c : cases) {
        std::u16string code = c.code;
        SCOPED_TRACE(testing::Message() << "code [" << std::string(code.begin(), code.end()) << "] value " << c.value);
        // The last argument forbids the 1904 system, so all serials here count in the 1900 system.
        Rendered r = Render(c.code, c.value, 0);
        EXPECT_EQ(r.fail, c.fail);
        EXPECT_EQ(r.text, std::u16string(c.text));
        if (c.colour >= 0) {
            EXPECT_EQ(r.colour, c.colour);
        }
    }
}

TEST_F(Format, AnalysesSections)
{
    EXPECT_TRUE(Render(u"[Blue][>100]0", 500).flags & kFmtColor);
    EXPECT_TRUE(Render(u"[red]0", 5).flags & kFmtColor);
    // The same letters mean two things: "mm" by itself is a month, but next to hours or seconds it
    // is minutes. The flags show which reading the analysis chose.
    EXPECT_TRUE(Render(u"mm", 39448).flags & kFmtMonthNumber);
    EXPECT_TRUE(Render(u"mm:ss", 0.5).flags & kFmtMinute);
    EXPECT_TRUE(Render(u"h:mm", 0.5).flags & kFmtMinute);
    EXPECT_TRUE(Render(u"GENERAL", 5).flags & kFmtGeneral);

    // An object without a code is enough here, since CheckSections and CheckFormat take the text
    // and its length as arguments.
    ExFormat format;
    SVFormatInfo info{};
    unsigned short* code = Block(u"#,##0.00_);($#,##0.00)");
    short len = 22;
    // The first section has 10 units and the ';' stands at index 10, so the second begins at 11.
    // fSections[0] holds the start of the second section, not of the first.
    EXPECT_EQ(format.CheckSections(code, len), 2);
    EXPECT_EQ(format.fSections[0], 11);
    // CheckFormat works on one section, so it gets the start offset and the remaining 22 - 11 = 11
    // units.
    format.CheckFormat(code + 11, len - 11, &info);
    EXPECT_EQ(info.flags & (kFmtDecimal | kFmtThousands | kFmtParentheses | kFmtCurrency),
              kFmtDecimal | kFmtThousands | kFmtParentheses | kFmtCurrency);
    // Each # and 0 before the point counts as a digit place and the comma does not, so "#,##0"
    // gives 4.
    EXPECT_EQ(info.intDigits, 4);
    EXPECT_EQ(info.decDigits, 2);
    XFree(code);

    code = Block(u"# ?\?/16");
    // A number after the slash fixes the denominator at 16. The single # is the integer place and
    // the two question marks are the numerator's two places.
    format.CheckFormat(code, 7, &info);
    EXPECT_TRUE(info.flags & kFmtFixedDenominator);
    EXPECT_EQ(info.denominator(), 16u);
    EXPECT_EQ(info.intDigits, 1);
    EXPECT_EQ(info.numDigits, 2);
    XFree(code);

    // A ';' that ends the code starts an empty section at itself.
    code = Block(u"0;");
    EXPECT_EQ(format.CheckSections(code, 2), 2);
    EXPECT_EQ(format.fSections[0], 1);
    XFree(code);
}

TEST_F(Format, UsesTheWorkbookDateSystem)
{
    // The caller allows the 1904 system but the workbook does not use it, so the switch comes back
    // as 0 to say that no shift was made.
    Rendered r = Render(u"yyyy", 0, 1);
    EXPECT_EQ(r.text, u"1900");
    EXPECT_EQ(r.used1904, 0);

    ExFormat::s1904DateSystem = 1;
    // Day 0 of the 1904 system is serial 1462 in the 1900 system. FormatNumber stores the shifted
    // serial in the value and leaves the switch at 1, so the caller can tell that the value now
    // counts from 1900.
    r = Render(u"yyyy\\-mm\\-dd", 0, 1);
    EXPECT_EQ(r.text, u"1904-01-01");
    EXPECT_EQ(r.value, 1462);
    EXPECT_EQ(r.used1904, 1);

    // Not allowed by the caller, or not a date: the value stays.
    r = Render(u"yyyy", 0, 0);
    EXPECT_EQ(r.text, u"1900");
    EXPECT_EQ(r.value, 0);
    r = Render(u"0", 7, 1);
    EXPECT_EQ(r.used1904, 0);
    EXPECT_EQ(r.value, 7);

    // A duration is the same in both systems.
    r = Render(u"[h]:mm", 1.5, 1);
    EXPECT_EQ(r.text, u"36:00");
}

TEST_F(Format, GeneralFitsTheWidth)
{
    // Width in 1/256 of a character: 11 characters leave 10 for the text.
    const unsigned short w = 11 * 256;
    // All five results have exactly 10 characters. The point, the sign and the exponent use up
    // places too, so one third keeps 8 decimals and 123456789012 keeps 5 digits before "e+11".
    // Digits that do not fit are rounded, not cut: 1234567890.7 becomes 1234567891.
    EXPECT_EQ(Render(u"General", 1234.56789123, 1, w).text, u"1234.56789");
    EXPECT_EQ(Render(u"General", 1.0 / 3, 1, w).text, u"0.33333333");
    EXPECT_EQ(Render(u"General", 123456789012.0, 1, w).text, u"1.2346e+11");
    EXPECT_EQ(Render(u"General", 1234567890.7, 1, w).text, u"1234567891");
    EXPECT_EQ(Render(u"General", -123456789.7, 1, w).text, u"-123456790");
}

TEST_F(Format, RefusesTextOver255Units)
{
    // The limit is on the text produced, not on the code. 255 units fit and 300 do not, whether
    // they come from a literal, from zeros or from spaces after a date.
    std::u16string longLiteral = u"\"" + std::u16string(300, u'x') + u"\"0";
    EXPECT_EQ(Render(longLiteral, 5).fail, 7);
    EXPECT_EQ(Render(std::u16string(300, u'0'), 5).fail, 7);
    EXPECT_EQ(Render(std::u16string(255, u'0'), 5).text, std::u16string(254, u'0') + u"5");
    EXPECT_EQ(Render(u"yyyy" + std::u16string(260, u' '), 39448).fail, 7);
    // Many placeholders only write the digits they hold.
    EXPECT_EQ(Render(std::u16string(400, u'#'), 5).text, u"5");
    // Codes at the longest length, ending in an escape or inside a quote.
    for (const char16_t* end : {u"\\", u"_", u"\"", u"[", u"*", u"E"}) {
        // 32766 spaces and one more unit make 32767, the largest length a short can hold, so
        // reading one unit past the ending would leave both the text and the range.
        std::u16string code = std::u16string(32766, u' ') + end;
        EXPECT_EQ(Render(code, 5).fail, 0);
        // Putting a 0 in place of the first space makes it a number code whose spaces are written
        // out, which overflows the text.
        EXPECT_EQ(Render(u"0" + code.substr(1), 5).fail, 7);
    }
}

TEST_F(Format, AppliesTheTextSection)
{
    struct TextCase {
        const char16_t* code;
        const char16_t* in;
        const char16_t* out;
        int colour;
        int changed;
    };
    // changed is set when the section builds a different text. A bare "@" gives back the same text
    // and leaves it 0, and so does a code with no fourth section or with a number format there. An
    // empty fourth section blanks the text, also with changed at 0.
    const TextCase cases[] = {
        {u"0;0;0;\"<\"@\">\"", u"abc", u"<abc>", 255, 1},
        {u"0;0;0;[Red]\"x\"", u"abc", u"x", 2, 1},
        {u"0;0;0;@", u"abc", u"abc", 255, 0},
        {u"0;0;0", u"abc", u"abc", 255, 0},
        {u"0;0;0;", u"abc", u"", 255, 0},
        {u"0;0;0;0.00", u"abc", u"abc", 255, 0},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(c.code, c.code + std::char_traits<char16_t>::length(c.code)));
        unsigned short* fmt = Block(c.code);
        // The prefix gives a length of 0 although there is a code. The sections are still applied,
        // so here the code is bounded by its terminator.
        ExFormatPrefix prefix{0, 0};
        ExFormat format(&prefix, fmt);
        XFree(fmt);
        unsigned short* text = Block(c.in);
        unsigned char colour = 99, changed = 0;
        SVFormatInfo info{};
        // "<abc>" with its terminator needs 6 units, but the block made for "abc" has 4. So the
        // text must be read and freed through the pointer as it stands after the call.
        format.FormatText(text, colour, changed, info);
        EXPECT_EQ(U(text), c.out);
        EXPECT_EQ(colour, c.colour);
        EXPECT_EQ(changed, c.changed);
        XFree(text);
    }
}

TEST_F(Format, NumberTexts)
{
    struct Cut {
        const char16_t* in;
        const char16_t* out;
    };
    // Zeros go only from the end of the decimals: those before an exponent are dropped, a point
    // left bare goes too, and an inner zero as in 1.05 stays. "120" has no point, so its zero is
    // part of the number and must remain.
    for (Cut c : {Cut{u"1.50", u"1.5"}, Cut{u"3.00", u"3"}, Cut{u"1.000000000e+11", u"1e+11"},
                  Cut{u"1.0500", u"1.05"}, Cut{u"1.5050", u"1.505"}, Cut{u"1.05", u"1.05"}, Cut{u"120", u"120"}}) {
        unsigned short* s = Block(c.in);
        ExFormat::CutFloatTrailingZeros(s, (short)std::char_traits<char16_t>::length(c.in));
        EXPECT_EQ(U(s), c.out);
        XFree(s);
    }
    unsigned short* s = Block(u"-1234567.89");
    // 7 is the number of integer digits and 1 the length of the sign before them. Two separators
    // lengthen the text from 11 to 13 units, beyond the first block, so XFree takes the pointer
    // the call leaves behind.
    ExFormat::AddThousandsComma(s, 7, 1);
    EXPECT_EQ(U(s), u"-1,234,567.89");
    XFree(s);

    ExFormat format;
    SVFormatInfo info{};
    // With three integer places the exponent drops from 5 to the multiple of three below it, 3,
    // and the point moves two places right: 1.235e+05 turns into 123.5e+3. With one place the
    // exponent keeps its value and loses just its leading zero.
    info.intDigits = 3;
    s = Block(u"1.235e+05");
    format.PreFormatScientific(s, &info);
    EXPECT_EQ(U(s), u"123.5e+3");
    XFree(s);
    info.intDigits = 1;
    s = Block(u"1.2e+00");
    format.PreFormatScientific(s, &info);
    EXPECT_EQ(U(s), u"1.2e+0");
    XFree(s);
    s = Block(u"1.2");
    // A text without an exponent breaks the precondition and throws.
    EXPECT_THROW(format.PreFormatScientific(s, &info), CFail);
    XFree(s);

    ExFract f{};
    double v = 0.333;
    // The second argument is the number of digits the denominator may have. For 0.1 one digit
    // reaches no further than 9, so the answer is 1/9, which is closer than 0.
    format.FloatToFraction(&v, 1, &f);
    EXPECT_EQ(f.num, 1);
    EXPECT_EQ(f.den, 3u);
    v = 0.1;
    format.FloatToFraction(&v, 1, &f);
    EXPECT_EQ(f.num, 1);
    EXPECT_EQ(f.den, 9u);
    v = 1e-300; // its second term does not fit 32 bits
    format.FloatToFraction(&v, 9, &f);
    EXPECT_EQ(f.num, 0);
    EXPECT_EQ(f.den, 1u);

    unsigned short* value = Block(u"5");
    unsigned short* section = Block(u"@\" kg\"");
    unsigned char changed = 0;
    // The section @" kg" is 6 units long, quotes included. The @ is replaced by the value and the
    // quotes are dropped, so the value's pointer now holds the whole text.
    format.MakeTextFormatString(value, section, 6, &info, changed);
    EXPECT_EQ(U(value), u"5 kg");
    EXPECT_EQ(changed, 1);
    XFree(value);
    XFree(section);
}

TEST(Dates, CalendarRoundTrip)
{
    // Every 97th day over a wide range, both sides of the epochs.
    int previousDow = -1;
    // A long long is needed: 3000000 days are 259200000000 seconds, far beyond 32 bits. 97 leaves
    // 6 when divided by 7, so the weekday moves back by one at each step and all seven come up.
    // The check covers days before the epoch too, where a plain remainder would turn negative.
    for (long long day = -800000; day <= 3000000; day += 97) {
        LongDateRec rec{};
        SecondsToDate(day * 86400, &rec);
        long long back = 0;
        LongDateToSeconds(&rec, &back);
        ASSERT_EQ(back, day * 86400) << day;
        if (previousDow >= 0) {
            ASSERT_EQ(rec.dayOfWeek, (previousDow + 97) % 7) << day;
        }
        previousDow = rec.dayOfWeek;
    }

    LongDateRec rec{};
    // Weekdays count from Sunday as 0, so Tuesday is 2, and the day of the year counts from 0. The
    // last day of a leap year is therefore 365, which is also 39813 - 39448.
    SecondsToDate(39448LL * 86400, &rec);
    EXPECT_EQ(rec.year, 2008);
    EXPECT_EQ(rec.month, 1);
    EXPECT_EQ(rec.day, 1);
    EXPECT_EQ(rec.dayOfWeek, 2);
    EXPECT_EQ(rec.dayOfYear, 0);
    SecondsToDate(39813LL * 86400 + 5, &rec); // 2008-12-31, a leap year
    EXPECT_EQ(rec.dayOfYear, 365);

    // An hour before midnight must wrap to 23 of the previous day and not give a negative hour.
    // Whole days are dropped: 3723 seconds are 1 hour, 2 minutes and 3 seconds.
    SecondsToTime(-3600, &rec);
    EXPECT_EQ(rec.hour, 23);
    SecondsToTime(86400 + 3723, &rec);
    EXPECT_EQ(rec.hour, 1);
    EXPECT_EQ(rec.minute, 2);
    EXPECT_EQ(rec.second, 3);
}

TEST_F(Format, NumToDateMilliseconds)
{
    ExFormat format;
    LongDateRec rec;
    unsigned char sw = 0;
    double v = kNoon10_7;
    // The last argument chooses how the 700 milliseconds are reported. With 0 they appear as -300,
    // the distance to the next second, while second itself stays at 10; with 1 they are the plain
    // 700.
    format.NumToDate(&v, rec, sw, 0);
    EXPECT_EQ(rec.second, 10);
    EXPECT_EQ(rec.res1, -300);
    EXPECT_EQ(rec.pm, 1);
    format.NumToDate(&v, rec, sw, 1);
    EXPECT_EQ(rec.res1, 700);

    double serial = 0;
    // 129600 seconds are one and a half days, and the 500 milliseconds add half of 1/86400 of a
    // day.
    ExFormat::LongDateTimeToExcelNum(129600, 500, serial);
    EXPECT_DOUBLE_EQ(serial, 1.5 + 0.5 / 86400);

    unsigned short* name = nullptr;
    unsigned char len = 0;
    EXPECT_THROW(ExFormat::GetMonthName(13, name, len), CFail);
    EXPECT_THROW(ExFormat::GetDayName(7, name, len), CFail);
    ExFormat::GetMonthShortName(9, name, len);
    // Months count from 1, so 9 is September. The name has to be cut to len, because the pointer
    // alone does not say where the short form ends.
    EXPECT_EQ(U(name).substr(0, len), u"Sep");
}

TEST_F(Format, BuiltInFormatsRender)
{
    // Every built-in format renders a positive, a negative and a zero value.
    for (unsigned short k = 0; k < 50; k++) {
        SCOPED_TRACE(k);
        // Dates and times before day zero are not shown by spreadsheets.
        bool dated = (k >= 14 && k <= 22) || (k >= 45 && k <= 47);
        for (double v : {1234.5678, -1234.5678, 0.0}) {
            if (dated && v < 0) continue;
            Rendered r = RenderBuiltIn(k, v);
            EXPECT_EQ(r.fail, 0) << v;
            EXPECT_FALSE(r.null) << v;
        }
    }
    struct Sample {
        unsigned short index;
        double value;
        const char16_t* text;
    };
    // Two-place fractions come closer than one-place ones: 0.5678 is shown as 4/7, about 0.5714,
    // by format 12 and as 46/81, about 0.5679, by format 13. In formats 5, 8, 37 and 40
    // parentheses stand in for the minus sign, and format 41 shows zero as a dash.
    const Sample samples[] = {
        {0, 1234.5678, u"1234.5678"},  {1, 1234.5678, u"1235"},        {2, 1234.5678, u"1234.57"},
        {3, 1234.5678, u"1,235"},      {4, 1234.5678, u"1,234.57"},    {5, -1234.5678, u"($1,235)"},
        {8, -1234.5678, u"($1,234.57)"}, {9, 0.125, u"13%"},           {10, 0.125, u"12.50%"},
        {11, 1234.5678, u"1.23E+03"},  {12, 1234.5678, u"1234 4/7"},   {13, 1234.5678, u"1234 46/81"},
        {14, 39448, u"1/1/08"},      {15, 39448, u"1-Jan-08"},       {16, 39448, u"1-Jan"},
        {17, 39448, u"Jan-08"},        {18, 39448.75, u"6:00 PM"},     {19, 39448.75, u"6:00:00 PM"},
        {20, 39448.75, u"18:00"},      {21, 39448.75, u"18:00:00"},    {22, 39448.75, u"1/1/08 18:00"},
        {37, -1234.5678, u"(1,235)"},  {38, 1234.5678, u"1,235 "},     {40, -1234.5678, u"(1,234.57)"},
        {41, 0, u"-"},                 {41, -1234.5678, u" (1,235)"},  {44, 1234.5678, u"$ 1,234.57"},
        {45, 65.0 / 86400, u"01:05"},  {46, 1.5, u"36:00:00"},         {47, 65.25 / 86400, u"0105.3"},
        {48, 123456, u"123.5E+3"},     {49, 5, u"5"},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.index);
        EXPECT_EQ(RenderBuiltIn(s.index, s.value).text, s.text);
    }
    EXPECT_EQ(RenderBuiltIn(6, -5).colour, 2);
    EXPECT_EQ(U(ExFormat::GetInternalFormat(49)), u"@");
    EXPECT_EQ(ExFormat::GetInternalFormat(50), nullptr);

    // An object without a code uses the built-in format of its index.
    ExFormatPrefix prefix{3, 0};
    // A null code with index 3 selects built-in format 3. This is the one case here that renders
    // by index; RenderBuiltIn hands over the text of the code.
    ExFormat format(&prefix, nullptr);
    double v = 1234567;
    unsigned char colour, sw = 0;
    SVFormatInfo info;
    unsigned short* t = format.FormatNumber(v, colour, 10, info, sw);
    EXPECT_EQ(U(t), u"1,234,567");
    XFree(t);
    ExFormatPrefix bad{50, 0};
    ExFormat none(&bad, nullptr);
    // An index without a format is accepted by the constructor and refused only when a value is
    // rendered.
    EXPECT_THROW(none.FormatNumber(v, colour, 10, info, sw), CFail);
}

TEST_F(Format, BuiltInDateFormatsFollowTheDateOrder)
{
    struct Order {
        short order;
        unsigned char flags;
        const char16_t* f14;
    };
    // Order 1 puts the day first and order 2 the year. With 0xE0 day and month get leading zeros
    // and the year four digits; with 0 they get neither, and 0x80 alone gives just the long year.
    // Format 22 must follow format 14, as it is the same date with a time added.
    for (Order o : {Order{1, 0xE0, u"dd\\/mm\\/yyyy"}, Order{1, 0, u"d\\/m\\/yy"}, Order{2, 0x80, u"yyyy\\/m\\/d"}}) {
        ExFormat::ChangeBuiltInDateFormat(o.order, o.flags);
        EXPECT_EQ(U(ExFormat::GetInternalFormat(14)), o.f14);
        EXPECT_EQ(U(ExFormat::GetInternalFormat(22)), std::u16string(o.f14) + u" h\\:mm");
    }
    // 6 is not an order the function knows, so the codes stay as the last pass of the loop left
    // them, year first.
    ExFormat::ChangeBuiltInDateFormat(6, 0xE0);
    EXPECT_EQ(U(ExFormat::GetInternalFormat(14)), u"yyyy\\/m\\/d");
    ExFormat::ChangeBuiltInDateFormat(1, 0xE0);
    // The codes keep '/' in the table, and the current separator takes its place while rendering.
    // Changing dateSep therefore works without rebuilding any code.
    ExFormat::dateSep = '.';
    EXPECT_EQ(RenderBuiltIn(14, 39448).text, u"01.01.2008");

    EXPECT_EQ(RenderBuiltIn(18, 39448.25).text, u"6:00 AM");
    // Changes the stored codes themselves, so the same serial that gave 6:00 AM above now gives
    // 06:00 AM. The next SetUp undoes it.
    ExFormat::AddLeadZeroToInternalTime();
    EXPECT_EQ(U(ExFormat::GetInternalFormat(18)), u"hh:mm AM/PM");
    EXPECT_EQ(RenderBuiltIn(18, 39448.25).text, u"06:00 AM");
    EXPECT_EQ(RenderBuiltIn(19, 39448.25).text, u"06:00:00 AM");
}

TEST_F(Format, DefaultsWithoutAUserLocale)
{
    // A name the system does not have must end in the same defaults as "C", not in an error or in
    // empty separators.
    for (const char* name : {"C", "POSIX", "no_SUCH.locale"}) {
        UseLocale(name);
        EXPECT_EQ(ExFormat::decimalPt, '.') << name;
        EXPECT_EQ(ExFormat::thousSep, ',');
        EXPECT_EQ(ExFormat::dateSep, '/');
        EXPECT_EQ(ExFormat::timeSep, ':');
        EXPECT_EQ(U(ExFormat::GetInternalFormat(14)), u"m\\/d\\/yy");
        EXPECT_EQ(U(ExFormat::GetInternalFormat(18)), u"h:mm AM/PM");
        EXPECT_EQ(U(ExFormat::sMonths[0]), u"January");
        EXPECT_EQ(U(ExFormat::sDays[6]), u"Saturday");
    }
}

TEST_F(Format, GermanConventions)
{
    locale_t de = newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t)0);
    // A machine without this locale cannot run the test, so it is skipped rather than failed.
    if (!de) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    freelocale(de);
    UseLocale("de_DE.UTF-8");
    EXPECT_EQ(ExFormat::decimalPt, ',');
    EXPECT_EQ(ExFormat::thousSep, '.');
    EXPECT_EQ(ExFormat::dateSep, '.');
    EXPECT_EQ(ExFormat::timeSep, ':');
    EXPECT_EQ(U(ExFormat::GetInternalFormat(14)), u"dd\\/mm\\/yyyy");
    EXPECT_EQ(U(ExFormat::GetInternalFormat(18)), u"h:mm AM/PM"); // a 24-hour clock

    EXPECT_EQ(RenderBuiltIn(14, 39448).text, u"01.01.2008");
    EXPECT_EQ(RenderBuiltIn(22, 39448.75).text, u"01.01.2008 18:00");
    EXPECT_EQ(RenderBuiltIn(4, 1234567.891).text, u"1.234.567,89");
    EXPECT_EQ(RenderBuiltIn(0, 0.5).text, u"0,5");
    EXPECT_EQ(Render(u"hh:mm:ss.0", kNoon10_7).text, u"12:00:10,7");
    // Codes are written the same way in all locales: the comma here means grouping even though
    // German uses it as the decimal sign. Only the output changes, which gives 0.005 for five.
    EXPECT_EQ(Render(u"0,000", 5).text, u"0.005");
    // The process's own locale is untouched: C-locale number text stays.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}
