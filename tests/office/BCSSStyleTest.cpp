/*
 * Turns CSS lengths, vectors, angles and whole style strings into RTF numbers and control words,
 * and compares the exact text and integers that come back. Convert and Place hide the
 * out-parameters, and Convert also the freeing of the returned block, so that most expectations
 * fit on one line. The style tests rest on the scale that the length tests pin, 20 twips to a
 * point, so a change of scale shows up in both groups.
 */
#include <gtest/gtest.h>

#include <string>

#include "BAlloc.h"
#include "BCSSStyle.h"

namespace {

// Copies the returned block into a std::string and frees it with XFree, so callers own nothing. A
// null result becomes "(null)", which matches no expected number and so fails with a readable
// message.
std::string Convert(const char* text, short kind, int32_t* value = nullptr)
{
    int32_t v = 0;
    char* t = CSSUnits2EMUorTwips(text, kind, v);
    std::string s = t ? t : "(null)";
    XFree(t);
    if (value) *value = v;
    return s;
}

struct Placed {
    std::string shape, prop;
    short vertical = 0, horizontal = 0, inlined = 0;
    Rect pict = {0, 0, 0, 0};
};

// The crop rectangle has to be passed but is dropped here. The return value of style2RTF is the
// inline flag, kept in p.inlined beside the values filled by reference.
Placed Place(const char* style, short relative = 0)
{
    Placed p;
    Rect crop = {0, 0, 0, 0};
    p.inlined = style2RTF(style, p.shape, p.prop, p.vertical, p.horizontal, p.pict, crop, relative);
    return p;
}

} // namespace

TEST(CSSUnits, LengthsInEveryKind)
{
    struct Case { const char* text; short kind; const char* expected; };
    // A point is 20 twips, 12700 EMU or 65536 in fixed form, so 12.5pt gives 250, 158750 and
    // 819200. A number with "f" comes back unscaled in all three kinds. A percentage counts 655
    // for each percent, hence 32750 for 50%. In a list of declarations the first length is the one
    // read.
    const Case cases[] = {
        {"12.5pt", kCSSTwips, "250"},      {"12.5pt", kCSSEMU, "158750"},    {"12.5pt", kCSSFixed, "819200"},
        {"-0.5in", kCSSTwips, "-720"},     {"50%", kCSSFixed, "32750"},      {"32768f", kCSSTwips, "32768"},
        {"32768f", kCSSEMU, "32768"},      {"32768f", kCSSFixed, "32768"},   {"1.25in", kCSSTwips, "1800"},
        {"2.54cm", kCSSTwips, "1440"},     {"10mm", kCSSTwips, "570"},       {"914400", kCSSEMU, "914400"},
        {"0.5", kCSSFixed, "32768"},       {"1pt", kCSSEMU, "12700"},        {"2.25pt", kCSSEMU, "28575"},
        {"1mm", kCSSFixed, "183501"},      {"1cm", kCSSFixed, "1835008"},    {"1in", kCSSFixed, "4718592"},
        {"width:100pt;height:5pt", kCSSTwips, "2000"},
        {"12px", kCSSTwips, "12"}, // no pixel unit: the letters are skipped
        {"12.", kCSSTwips, "12"},  // a point at the end is no decimal point
        {"+-3pt", kCSSTwips, "60"}, // the leftmost sign wins
        {"", kCSSTwips, "0"},
        {"12pt", kCSSPlain, "12"},
    };
    for (const Case& c : cases) EXPECT_EQ(Convert(c.text, c.kind), c.expected) << c.text << " kind " << c.kind;
    EXPECT_EQ(CSSUnits2Twips("margin-left:-10pt;width:20pt"), -200);
    EXPECT_EQ(CSSUnits2Twips(nullptr), 0);
}

TEST(CSSUnits, HostileNumbersStayWithin32Bits)
{
    int32_t v;
    // 5000 inches at 914400 EMU each would be 4572000000, more than 32 bits hold, so the result is
    // pinned. The negative end is -2147483647, one short of the lowest int32_t, which keeps both
    // ends symmetrical.
    EXPECT_EQ(Convert("5000in", kCSSEMU, &v), "2147483647");
    EXPECT_EQ(Convert("-99999999999999999999999999999999999999999999pt", kCSSTwips, &v), "-2147483647");
    EXPECT_EQ(v, -2147483647);
    std::string longFraction = "0." + std::string(60, '0') + "1pt";
    EXPECT_EQ(Convert(longFraction.c_str(), kCSSTwips), "0");
    // Leading zeros must not use up the room for digits: after 80 of them the 7 still counts, and
    // 7 times 20 is 140.
    std::string zeros = std::string(80, '0') + "7pt";
    EXPECT_EQ(Convert(zeros.c_str(), kCSSTwips), "140");
}

TEST(CSSUnits, Vectors)
{
    char *xt, *yt;
    int32_t x, y;
    // On a result of 1 the caller owns both text blocks and has to free them before the next call
    // overwrites the pointers. On 0, as for "12pt" without a comma, xt is null.
    ASSERT_EQ(CSSVector2D2EMUorFixed("2pt,2pt", xt, yt, x, y, kCSSEMU), 1);
    EXPECT_STREQ(xt, "25400");
    EXPECT_STREQ(yt, "25400");
    XFree(xt);
    XFree(yt);
    // A missing component counts as zero and still yields a text block, "0", that must be freed.
    ASSERT_EQ(CSSVector2D2EMUorFixed(",0.5", xt, yt, x, y, kCSSFixed), 1);
    EXPECT_STREQ(xt, "0");
    EXPECT_EQ(y, 32768);
    XFree(xt);
    XFree(yt);
    ASSERT_EQ(CSSVector2D2EMUorFixed("1,", xt, yt, x, y, kCSSFixed), 1);
    EXPECT_EQ(x, 65536);
    EXPECT_STREQ(yt, "0");
    XFree(xt);
    XFree(yt);
    EXPECT_EQ(CSSVector2D2EMUorFixed("12pt", xt, yt, x, y, kCSSEMU), 0);
    EXPECT_EQ(xt, nullptr);
}

TEST(CSSUnits, Angles)
{
    struct Case { const char* text; const char* expected; };
    // Whole degrees are scaled by 65536, and a negative angle first gets a full turn added: -90
    // becomes 270, and 270 * 65536 is 17694720. By the same step -360 becomes 0, and an angle of 0
    // writes nothing.
    const Case cases[] = {
        {"-90", "17694720"}, {"90;flip:x", "5898240"}, {"0", ""}, {"22.5", "14745600"}, {"360", "23592960"},
        {"-360", ""}, {"99999999999999999999", ""}, // too long to write whole: nothing
    };
    for (const Case& c : cases) {
        char out[10];
        CSSAngle2RTF(c.text, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.text;
    }
}

TEST(CSSStyle, InlineTest)
{
    struct Case { const char* style; short inlined; };
    // An inline style needs both width and height. A z-index or an mso-position makes it floating,
    // unless position:static is given, which wins over the z-index.
    const Case cases[] = {
        {"width:100pt;height:50pt", 1},
        {"width:100pt;height:50pt;z-index:1", 0},
        {"position:static;margin-left:3pt;z-index:4", 1},
        {"width:100pt", 0},
        {"mso-position-horizontal:center;width:1pt;height:1pt", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(style2InLine(c.style), c.inlined) << c.style;
    EXPECT_EQ(style2InLine(nullptr), 0);
}

TEST(CSSStyle, FloatingBoxAndStacking)
{
    // Right and bottom are sums, not sizes: (36 + 144) * 20 is 3600 and (18 + 72) * 20 is 1800.
    // The rectangle must hold the same four numbers as the control words.
    Placed p = Place("position:absolute;margin-left:36pt;margin-top:18pt;width:144pt;height:72pt;z-index:1");
    EXPECT_EQ(p.shape, "\\shpleft720\\shptop360\\shpright3600\\shpbottom1800\\shpz0\\shpfblwtxt0\\shpbxcolumn\\shpbypara");
    EXPECT_EQ(p.prop, "");
    EXPECT_EQ(p.horizontal, 1);
    EXPECT_EQ(p.vertical, 1);
    EXPECT_EQ(p.pict.top, 360);
    EXPECT_EQ(p.pict.left, 720);
    EXPECT_EQ(p.pict.bottom, 1800);
    EXPECT_EQ(p.pict.right, 3600);

    p = Place("margin-left:-10pt;width:20pt");
    EXPECT_EQ(p.shape, "\\shpleft-200\\shptop0\\shpright200\\shpbottom0\\shpbxcolumn");

    struct Case { const char* style; const char* shape; const char* prop; };
    // A negative z-index puts the shape behind the text, which takes both \shpfblwtxt1 and the
    // fBehindDocument property. Zero, positive and unreadable values give \shpfblwtxt0 and no
    // property.
    const Case cases[] = {
        {"z-index:251659264", "\\shpz1\\shpfblwtxt0", ""},
        {"z-index:-251658240", "\\shpz1\\shpfblwtxt1", "{\\sp{\\sn fBehindDocument}{\\sv 1}}"},
        {"z-index:0", "\\shpz0\\shpfblwtxt0", ""},
        // Anything but a digit cannot make a control word of its own.
        {"z-index:}\\par", "\\shpz0\\shpfblwtxt0", ""},
        {"z-index:auto", "\\shpz0\\shpfblwtxt0", ""},
    };
    for (const Case& c : cases) {
        p = Place(c.style);
        EXPECT_EQ(p.shape, c.shape) << c.style;
        EXPECT_EQ(p.prop, c.prop) << c.style;
    }
}

TEST(CSSStyle, RotationFlipsAndInlineScales)
{
    Placed p = Place("rotation:-90;flip:x y;mso-position-horizontal:center");
    EXPECT_EQ(p.prop, "{\\sp{\\sn rotation}{\\sv 17694720}}{\\sp{\\sn fFlipH}{\\sv 1}}{\\sp{\\sn posh}{\\sv 2}}");
    EXPECT_EQ(p.shape, "\\shpbxcolumn");

    // The scales swap the sides for the quarter turn: 50 * 100 / 100 is 50 across, and 100 * 100 /
    // 50 is 200 down.
    p = Place("width:100pt;height:50pt;rotation:90");
    EXPECT_EQ(p.inlined, 1);
    EXPECT_EQ(p.shape, "\\pich50\\picw100\\picscalex50\\picscaley200\\macpict");

    // Under one point wide: no scale, and no division by zero.
    p = Place("width:10;height:50pt;rotation:90");
    EXPECT_EQ(p.shape, "\\pich50\\picw0\\macpict");
}

TEST(CSSStyle, ReferencesAlignmentsAndDistances)
{
    Placed p = Place("margin-left:1pt;margin-top:2pt;width:3pt;height:4pt;"
                     "mso-position-horizontal-relative:page;mso-position-vertical-relative:line;"
                     "mso-position-vertical:top;mso-wrap-distance-left:9pt;mso-wrap-distance-bottom:0");
    // Edges are in twips but wrap distances in EMU, so 9pt becomes 9 * 12700 = 114300. A distance
    // of 0 is still written, as it differs from one not given.
    EXPECT_EQ(p.shape, "\\shpleft20\\shptop40\\shpright80\\shpbottom120\\shpbypara\\shpbxpage");
    EXPECT_EQ(p.prop, "{\\sp{\\sn dxWrapDistLeft}{\\sv 114300}}{\\sp{\\sn dyWrapDistBottom}{\\sv 0}}"
                      "{\\sp{\\sn posrelh}{\\sv 1}}{\\sp{\\sn posv}{\\sv 1}}{\\sp{\\sn posrelv}{\\sv 3}}");

    // With relative set, the edges go into properties instead of control words: right is (5 + 1) *
    // 20 = 120, bottom (6 + 1) * 20 = 140.
    p = Place("left:5pt;top:6pt;width:1pt;height:1pt", 1);
    EXPECT_EQ(p.shape, "\\shpbxcolumn\\shpbypara");
    EXPECT_EQ(p.prop, "{\\sp{\\sn relLeft}{\\sv 100}}{\\sp{\\sn relTop}{\\sv 120}}"
                      "{\\sp{\\sn relRight}{\\sv 120}}{\\sp{\\sn relBottom}{\\sv 140}}");

    // A box beyond what a 16-bit rectangle holds is kept at its end, not wrapped.
    p = Place("margin-left:0;margin-top:0;width:2000pt;height:2000pt");
    // 2000pt are 40000 twips, past the 32767 a short can hold.
    EXPECT_EQ(p.pict.right, 32767);
    EXPECT_EQ(p.pict.bottom, 32767);
}
