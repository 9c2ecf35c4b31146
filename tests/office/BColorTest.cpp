/*
 * Checks how colour texts, preset names and spreadsheet colour elements become 16-bit RGB, and how
 * RGB converts to hue, lightness and saturation and back. Most cases start from a sentinel colour,
 * so a result that was written can be told from one left alone. ExpectColor compares at 8-bit
 * precision, while the automatic colour is checked on its raw channels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "BColor.h"
#include "BXMLUtilities.h"

namespace {

struct RGB8 { int r, g, b; };

// An 8-bit level maps to 16 bits by a factor of 257, which takes 255 to exactly 65535 and 128 to
// 32896.
void ExpectColor(RGBColor const& c, RGB8 want, std::string const& what)
{
    EXPECT_EQ(c.red, want.r * 257) << what;
    EXPECT_EQ(c.green, want.g * 257) << what;
    EXPECT_EQ(c.blue, want.b * 257) << what;
}

// None of the three channels is a multiple of 257, so a channel that was not written cannot pass
// ExpectColor by chance.
RGBColor Sentinel() { return RGBColor{0x1234, 0x5678, 0x9ABC}; }

// node2Color of one element written as attributes.
RGBColor FromElement(std::string const& attrs, RGBColor start = Sentinel())
{
    std::string xml = "<color " + attrs + "/>";
    xmlDoc* doc = nullptr;
    EXPECT_EQ(ParseXMLMemory(xml.data(), xml.size(), doc), 0);
    // start is this function's own copy and is changed in place. The document can be freed before
    // the return because the result is plain numbers.
    node2Color(xmlDocGetRootElement(doc), start);
    xmlFreeDoc(doc);
    return start;
}

} // namespace

TEST(Colors, AttributeTexts)
{
    struct Case { char const* text; RGB8 want; };
    // Of eight digits the first two are skipped, so "80FF0000" is plain red. Short texts fill the
    // channels from red onwards and leave the rest 0: "FFFF" gives red and green, a lone "F" gives
    // red 15.
    Case cases[] = {
        {"FF0000", {255, 0, 0}}, {"80FF0000", {255, 0, 0}}, {"1F497D", {0x1F, 0x49, 0x7D}},
        {"ff0000", {0, 0, 0}}, // lower-case letters are no digits
        {"F", {15, 0, 0}}, {"", {0, 0, 0}}, {"FFFF", {255, 255, 0}}, {"-1-1-1", {0, 0, 0}},
    };
    for (Case const& c : cases) {
        RGBColor out = Sentinel();
        EXPECT_EQ(attr2Color(c.text, out), &out);
        ExpectColor(out, c.want, c.text);
    }
    for (char const* a : {"auto", "Auto", "AUTO"}) {
        RGBColor out = Sentinel();
        attr2Color(a, out);
        // The automatic colour is 1, 1, 1 on the raw 16-bit channels. No 8-bit level scales to 1,
        // so it stays distinct from black.
        EXPECT_EQ(out.red, 1);
        EXPECT_EQ(out.green, 1);
        EXPECT_EQ(out.blue, 1);
    }
}

TEST(Colors, PresetNames)
{
    int rows = 0;
    for (XPresetColor const* p = presetColors; p->name; p++, rows++)
        if (p[1].name) {
            // A strict comparison rules out duplicates as well as disorder. The row with a null
            // name ends the table, hence the guard on p[1].
            EXPECT_LT(std::strcmp(p->name, p[1].name), 0) << p->name; // name order
        }
    EXPECT_EQ(rows, 140);

    struct Case { char const* name; RGB8 want; };
    Case found[] = {{"dkSeaGreen", {143, 188, 139}}, {"ltGoldenrodYellow", {250, 250, 120}},
                    {"aliceBlue", {240, 248, 255}}, {"yellowGreen", {154, 205, 50}},
                    {"gray", {128, 128, 128}}, {"medPurple", {147, 112, 219}}};
    for (Case const& c : found) {
        RGBColor out = Sentinel();
        ASSERT_EQ(attr2PresetColor(c.name, out), &out) << c.name;
        ExpectColor(out, c.want, c.name);
    }
    // Names match whole and in exact letter case. A miss returns null and must leave the colour as
    // it was.
    for (char const* missing : {"darkSeaGreen", "DkSeaGreen", "lightGray", "", "dkSeaGreenX"}) {
        RGBColor out = Sentinel();
        EXPECT_EQ(attr2PresetColor(missing, out), nullptr) << missing;
        EXPECT_EQ(out.red, Sentinel().red);
    }
}

TEST(Colors, SpreadsheetElements)
{
    struct Case { char const* attrs; RGB8 want; };
    // A tint works on lightness, so it goes through hue, lightness and saturation and back. That
    // trip is not exact: with a tint of 0, pure red comes out as 255, 2, 1, whereas a colour
    // without a tint keeps its exact levels.
    Case cases[] = {
        {"indexed=\"10\"", {0xDD, 0x08, 0x06}},
        {"indexed=\"64\"", {0, 0, 0}},
        {"indexed=\"65\"", {255, 255, 255}},
        {"rgb=\"FF00FF00\"", {0, 255, 0}},
        {"rgb=\"FFFF0000\" tint=\"-0.5\"", {129, 0, 0}},
        {"rgb=\"FFFF0000\" tint=\"0.5\"", {255, 129, 128}},
        {"rgb=\"FFFF0000\" tint=\"0\"", {255, 2, 1}},
        {"rgb=\"FFFFFFFF\" tint=\"-0.25\"", {191, 191, 191}},
        {"rgb=\"FF000000\" tint=\"0.5\"", {127, 127, 127}},
        {"indexed=\"2\" rgb=\"FF0000FF\"", {0, 0, 255}}, // the later attribute wins
        // A forged tint leaves the channels within range.
        {"rgb=\"FF808080\" tint=\"40\"", {255, 255, 255}},
        {"rgb=\"FF808080\" tint=\"-40\"", {0, 0, 0}},
    };
    for (Case const& c : cases) ExpectColor(FromElement(c.attrs), c.want, c.attrs);

    RGBColor autoColor = FromElement("auto=\"0\"");
    // The attribute counts by being there: even auto="0" gives the automatic colour.
    EXPECT_EQ(autoColor.red, 1);
    // Out-of-range palette indexes and no attribute at all leave the colour as it was.
    for (char const* attrs : {"indexed=\"66\"", "indexed=\"-1\"", "indexed=\"99999999\"", "theme=\"1\""}) {
        RGBColor c = FromElement(attrs);
        EXPECT_EQ(c.red, Sentinel().red) << attrs;
        EXPECT_EQ(c.blue, Sentinel().blue) << attrs;
    }
}

TEST(Colors, HueLightnessSaturation)
{
    double h, l, s;
    // Lightness is half of the largest plus the smallest level plus one: (255 + 255 + 1) / 2 is
    // 255.5 for white and (255 + 0 + 1) / 2 is 128 for red. Grey has no hue of its own and reports
    // 170.
    RGBtoHLS(RGBColor{65535, 65535, 65535}, h, l, s);
    EXPECT_DOUBLE_EQ(h, 170);
    EXPECT_DOUBLE_EQ(l, 255.5);
    EXPECT_DOUBLE_EQ(s, 0);
    RGBtoHLS(RGBColor{65535, 0, 0}, h, l, s);
    EXPECT_DOUBLE_EQ(h, 0);
    EXPECT_DOUBLE_EQ(l, 128);
    EXPECT_DOUBLE_EQ(s, 255.5);

    // Grey stays grey; a saturated colour at lightness 127.5 would give 256 and is pinned.
    RGBColor out;
    HLStoRGB(170, 100, 0, out);
    EXPECT_EQ(out.red, 100 * 257);
    EXPECT_EQ(out.blue, 100 * 257);
    HLStoRGB(0, 127.5, 255, out);
    EXPECT_EQ(out.red, 255 * 257);
    // Converting a NaN to an integer is undefined in C++, so it has to be caught first; the
    // channel becomes 0.
    HLStoRGB(NAN, NAN, NAN, out);
    EXPECT_EQ(out.red, 0);
    EXPECT_DOUBLE_EQ(dMax(1, 2), 2);
    EXPECT_DOUBLE_EQ(dMin(1, 2), 1);
}
