// The quick renderer of the common codes against the full one: the same text, colour,
// analysis, value and date system for every code and value, in every convention.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BFailure.h"
#include "BFormat.h"
#include "BResources.h"

namespace {

// Holds all that one rendering hands back, including the arguments FormatNumber may change: the
// value and the 1904 switch. A difference in any of them would reach the callers even where the
// text agrees.
struct Result {
    std::u16string text;
    bool null = false;
    int fail = 0;
    int colour = -1;
    SVFormatInfo info{};
    double value = 0;
    int used1904 = 0;

    // The value is compared by its bytes because == would call 0.0 and -0.0 equal and a NaN
    // different from itself. The first would hide a difference, the second would report one that
    // is not there.
    bool operator==(const Result& o) const
    {
        const SVFormatInfo &a = info, &b = o.info;
        return text == o.text && null == o.null && fail == o.fail && colour == o.colour && a.flags == b.flags &&
               a.intDigits == b.intDigits && a.color == b.color && a.numDigits == b.numDigits && a.scale == b.scale &&
               a.decDigits == b.decDigits && a.expDigits == b.expDigits &&
               std::memcmp(&value, &o.value, sizeof value) == 0 && used1904 == o.used1904;
    }
};

// Units beyond ASCII print as '?', so two texts can look the same here and still differ. The
// comparison itself uses the full 16-bit text.
std::string Show(const Result& r)
{
    std::string s = "\"";
    for (char16_t c : r.text) s += c < 128 ? (char)c : '?';
    s += "\" fail " + std::to_string(r.fail) + " colour " + std::to_string(r.colour) + " flags " +
         std::to_string(r.info.flags) + " digits " + std::to_string(r.info.intDigits) + "." +
         std::to_string(r.info.decDigits) + " 1904 " + std::to_string(r.used1904) + " value " +
         std::to_string(r.value);
    return s;
}

// sQuickPaths is shared by all ExFormat objects, so it is set for this one call and put back to
// true. The CFail handler lets a refused value reach that line as well. v and use1904 are local
// copies passed on by reference, which is why they are recorded after the call. The colour starts
// at 99 so that one left unwritten shows up in the comparison.
Result Render(ExFormat& format, double v, bool quick, unsigned char use1904)
{
    ExFormat::sQuickPaths = quick;
    Result r;
    unsigned char colour = 99;
    try {
        unsigned short* t = format.FormatNumber(v, colour, 10, r.info, use1904);
        r.null = t == nullptr;
        if (t)
            for (unsigned short* p = t; *p; p++) r.text += (char16_t)*p;
        XFree(t);
    } catch (CFail& f) {
        r.fail = f.fError;
    }
    ExFormat::sQuickPaths = true;
    r.colour = colour;
    r.value = v;
    r.used1904 = use1904;
    return r;
}

// One object per code, as the importer keeps them: the plan is made once and reused.
struct Code {
    std::u16string text;
    std::unique_ptr<ExFormat> format;
};

std::vector<Code> Codes()
{
    // The first part holds codes with a quick path. They cover literals, grouping, percent, dates,
    // and decimal places up to 16, one more than the digits a double is shown with.
    const char16_t* custom[] = {
        u"General", u"0", u"0.00", u"#,##0", u"#,##0.00", u"0%", u"0.00%", u"0.0", u"0.000000000000000",
        u"0.0000000000000000", u"\"$\"#,##0.00", u"$#,##0", u"\"Total \"0.00", u"#,##0.000%",
        u"m/d/yy", u"d-mmm-yy", u"mmmm d, yyyy", u"dddd", u"ddd dd mmm", u"yyyy-mm-dd hh:mm:ss", u"yyyy",
        u"yy", u"h:mm AM/PM", u"h:mm:ss a/p", u"hh:mm", u"mm:ss", u"m:s", u"d\\.m\\.yyyy", u"dd\\/mm\\/yyyy",
        u"mmm-yy", u"h", u"s",
        // Near the common ones, for the full path only.
        u"0.00;-0.00", u"[Red]0.00", u"#,##0.00_)", u"0.0E+00", u"[h]:mm", u"mm:ss.0", u"0.00 \"kg\"", u"00",
        u"#,##0,", u"# ?/?", u"@", u"0.", u"mmmmm", u"General;General", u"0,0#",
    };
    std::vector<Code> codes;
    auto add = [&](const std::u16string& text) {
        std::vector<unsigned short> units(text.begin(), text.end());
        // The terminator is added to the units but not counted in the prefix, which takes its
        // length from text.
        units.push_back(0);
        ExFormatPrefix prefix{0, (unsigned short)text.size()};
        codes.push_back({text, std::make_unique<ExFormat>(&prefix, units.data())});
    };
    for (const char16_t* c : custom) add(c);
    // The built-in codes are read at the time of the call, so a changed date order or locale is
    // tested with the codes it produces.
    for (unsigned short index = 0; index < 50; index++) {
        std::u16string text;
        for (const unsigned short* p = ExFormat::GetInternalFormat(index); *p; p++) text += (char16_t)*p;
        add(text);
    }
    return codes;
}

std::vector<double> Values()
{
    // The short decimals sit on or beside a rounding tie. 0.125 is an exact half at two places,
    // while 2.675 is stored slightly below its written form, so rounding the binary value and
    // rounding its 15-digit form give different texts.
    std::vector<double> v = {0.0, -0.0, 0.5, 1.5, 2.5, 0.125, 0.005, 0.015, 0.025, 0.045, 1.005, 2.675, 1.115,
                             0.00005, 0.00015, 0.123449999, 0.994999999, 0.995, 9.995, 99.995, 999.5, 0.1 + 0.2,
                             1.0 / 3, 2.0 / 3, 123456789012345.6, 1234567890123456.7, 0.12345678901234567,
                             12345678.3, 99999999999.5, 1e-300, 5e-324, 4.9e-322, 1e-308, 2.2250738585072014e-308, 1e-10, 1.1e-10, 9.99e-11, 1e-9, 1e-5,
                             9.99e14, 1e15, 1e16, 1e20, 1e100, 1.7e308, 4503599627370495.5, 9007199254740993.0,
                             // Typed decimals, whose shortest digits come from scaling: up to 15
                             // digits, and just past that, or past the places scaling tries.
                             45575.38, 0.5638, 527475.5, 79.13, 623.448, 0.442511, 0.1, 0.7, 1e-7, 9.99999e-8,
                             1.25e-7, 999999999999999.0, 99999999999999.9, 0.999999999999999, 123456789012.345,
                             1234567890123.456, 0.000123456789012345, 0.0001234567890123456, 1.000000000000001,
                             56.38, 0.5638 * 100, 0.4105 * 100, 8.5e-5, 3.0000000000000004, 12345.678901234,
                             123456789012345.5, 12345678901234.55, 0.30000000000000004 * 1e-7};
    // Whole numbers about the powers of ten.
    for (double p = 1; p <= 1e17; p *= 10)
        for (double d : {-1.0, 0.0, 1.0}) v.push_back(p + d);
    // Dates: the 1900 system's first days and its leap day, leap years, the last day.
    for (double d : {1.0, 2.0, 31.0, 32.0, 59.0, 60.0, 61.0, 366.0, 367.0, 1462.0, 36585.0, 36586.0, 73110.0, 73111.0,
                     2958465.0, 2958466.0, 10999999.0, 11000000.0, -1.0, -700000.0})
        v.push_back(d);
    // Times near midnight and noon, and a hair either side of a second.
    const double second = 1.0 / 86400;
    // Half a second before midnight is 23:59:59.5, where rounding has to carry through minutes and
    // hours into the date. Day 59 carries into the 1900 system's 29 February, and day 60 out of it
    // into March.
    for (double t : {1 - second / 2, 1 - second / 2 - 1e-12, 1 - 1e-9, 0.5 - 1e-9, 0.5, second / 2, second * 0.499,
                     0.999994, 0.999995, 0.99999999})
        for (double day : {0.0, 45000.0, 59.0, 60.0})
            v.push_back(day + t);
    std::vector<double> all;
    for (double x : v) {
        all.push_back(x);
        all.push_back(-x);
    }
    // Added after the loop that mirrors the signs, so infinity is tried with a positive sign
    // alone.
    all.push_back(std::numeric_limits<double>::infinity());
    all.push_back(std::numeric_limits<double>::quiet_NaN());
    return all;
}

// Random values of every kind: raw bit patterns, decimals of every magnitude, whole
// numbers, money with cents, date serials with times.
std::vector<double> Sweep(size_t count)
{
    // A constant seed repeats the same engine sequence on each run. The standard fixes that
    // sequence but not the algorithm of the distributions, so the values can differ between
    // standard libraries.
    std::mt19937_64 rng(20261219);
    std::vector<double> v;
    while (v.size() < count) {
        switch (rng() % 6) {
        case 0: {
            // Raw bits reach NaNs, infinities and denormals that arithmetic on ordinary numbers
            // would hardly produce.
            uint64_t bits = rng();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            v.push_back(d);
            break;
        }
        case 1: {
            // The exponent is drawn evenly, not the number, so values near 1e-12 come up as often
            // as values near 1e17. An even draw of the number itself would almost always be huge.
            double mag = std::pow(10.0, std::uniform_real_distribution<double>(-12, 17)(rng));
            v.push_back(rng() % 2 ? mag : -mag);
            break;
        }
        // Whole numbers from -1e15 to just under 1e15, all of which a double holds exactly.
        case 2: v.push_back((double)(int64_t)(rng() % 2000000000000000ULL) - 1e15); break;
        // Amounts in cents from -50000 to 149999.99; the division makes decimals that binary can
        // mostly just approximate.
        case 3: v.push_back((double)(int64_t)(rng() % 20000000) / 100.0 - 50000); break;
        case 4: v.push_back((double)(rng() % 2958466) + std::uniform_real_distribution<double>(0, 1)(rng)); break;
        default: v.push_back(std::uniform_real_distribution<double>(-2, 2)(rng)); break;
        }
    }
    return v;
}

// The order matters: the environment is set first, the resources are reloaded from it, and only
// then are the number and date settings read. The change holds for the whole process, so the
// fixture puts "C" back after each test.
void UseLocale(const char* name)
{
    setenv("LC_ALL", name, 1);
    BReloadResources();
    ExFormat::ReadINTLRecords();
}

// The settings under test are static members of ExFormat, so they would leak from one test to the
// next. Both SetUp and TearDown reset them, and TearDown also runs after a failed or skipped test.
class FormatQuick : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseLocale("C");
        ExFormat::s1904DateSystem = 0;
    }
    void TearDown() override
    {
        UseLocale("C");
        ExFormat::s1904DateSystem = 0;
        ExFormat::sQuickPaths = true;
    }

    // Every code times every value, both ways, with and without the 1904 system allowed.
    void CompareAll(const std::vector<double>& values)
    {
        std::vector<Code> codes = Codes();
        for (Code& c : codes) {
            for (double v : values) {
                for (unsigned char allow : {0, 1}) {
                    // Both renderings use the same object, so a plan kept from an earlier value is
                    // tested too, and not just the first use of a code.
                    Result quick = Render(*c.format, v, true, allow);
                    Result full = Render(*c.format, v, false, allow);
                    if (!(quick == full)) {
                        ADD_FAILURE() << "code " << std::string(c.text.begin(), c.text.end()) << " value "
                                      << std::to_string(v) << " (" << std::hexfloat << v << ")\n quick " << Show(quick)
                                      << "\n full  " << Show(full);
                        // One difference tends to bring many more, so the comparison stops at the
                        // first. The hexadecimal form in the message gives the value exactly,
                        // which the six decimals of to_string do not.
                        return;
                    }
                }
            }
        }
    }
};

} // namespace

TEST_F(FormatQuick, TakesTheCommonCodesAndLeavesTheRest)
{
    struct Expect {
        const char16_t* code;
        double value;
        const char16_t* text; // null: left to the full path
    };
    // Whether the quick path applies depends on the value as well as the code: "0.00" is a common
    // code but 1e15 is left to the full path, and "yy" is taken for day 1 but not for day -700000.
    // Day 60 must come out as Wednesday, February 29, the day that exists only in the 1900 system.
    const Expect cases[] = {
        {u"General", 42, u"42"},
        {u"General", -0.25, u"-0.25"},
        {u"#,##0.00", -1234567.891, u"-1,234,567.89"},
        {u"0%", 0.125, u"13%"},
        {u"\"$\"#,##0.00", -5, u"$-5.00"},
        {u"m\\/d\\/yy", 45000.75, u"3/15/23"},
        {u"h:mm:ss AM/PM", 45000.75, u"6:00:00 PM"},
        {u"dddd, mmmm d", 60, u"Wednesday, February 29"},
        {u"0.00;-0.00", 1, nullptr},
        {u"[h]:mm", 1, nullptr},
        {u"0.0E+00", 1, nullptr},
        {u"0.00", 1e15, nullptr},
        {u"yy", 1, u"00"},
        {u"yy", -700000, nullptr},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(std::string(e.code, e.code + std::char_traits<char16_t>::length(e.code)));
        std::u16string code = e.code;
        std::vector<unsigned short> units(code.begin(), code.end());
        units.push_back(0);
        ExFormatPrefix prefix{0, (unsigned short)code.size()};
        ExFormat format(&prefix, units.data());
        unsigned short out[256];
        double v = e.value;
        unsigned char colour = 0, use1904 = 0;
        SVFormatInfo info{};
        // Returns the number of units written to out, or -1 when the full path has to do the work.
        // The text is built from that count and does not rely on a terminator.
        int n = format.FormatNumberQuick(v, colour, 10, info, use1904, out);
        if (!e.text) {
            EXPECT_EQ(n, -1);
            continue;
        }
        ASSERT_GE(n, 0);
        EXPECT_EQ(std::u16string(out, out + n), e.text);
    }
}

TEST_F(FormatQuick, SameAsTheFullPathOverTheTable)
{
    CompareAll(Values());
}

TEST_F(FormatQuick, SameAsTheFullPathOverARandomSweep)
{
    CompareAll(Sweep(1500));
}

TEST_F(FormatQuick, SameAsTheFullPathInOtherConventions)
{
    // The 1904 system is tried alone and switched off again before the built-in date and time
    // codes change, so a difference can be traced to one setting. Order 1 with 0xE0 gives
    // dd/mm/yyyy, and the next CompareAll collects the changed codes.
    ExFormat::s1904DateSystem = 1;
    CompareAll(Values());
    ExFormat::s1904DateSystem = 0;
    ExFormat::ChangeBuiltInDateFormat(1, 0xE0);
    ExFormat::AddLeadZeroToInternalTime();
    CompareAll(Values());
    locale_t de = newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t)0);
    // The locale is opened just to see whether it is installed, so the handle is freed at once.
    // Skipping here drops the German comparisons alone; those above have already run.
    if (!de) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    freelocale(de);
    UseLocale("de_DE.UTF-8");
    CompareAll(Values());
    CompareAll(Sweep(300));
}
