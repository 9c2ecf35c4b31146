/*
 * Checks the functions that turn VML fill, line, shadow and text box attributes into RTF shape
 * properties. A writer gets the attribute text and a string it appends to, so the tests compare
 * the exact text built up, and refused input shows as nothing added. Some tests run a table of
 * cases with a fresh string for each. Others chain several calls on one string, where the order of
 * the calls fixes the order of the expected groups.
 */
#include <gtest/gtest.h>

#include <string>

#include "BVMLFill.h"

namespace {

// Builds one RTF property group, so P("fillAngle", "0") gives {\sp{\sn fillAngle}{\sv 0}}. The
// value goes in as it stands, so a test that expects escaped text has to pass it already escaped.
std::string P(const char* name, const char* value)
{
    return std::string("{\\sp{\\sn ") + name + "}{\\sv " + value + "}}";
}

} // namespace

TEST(ShapeColor, FormsAndSelectors)
{
    // A colour comes out as one decimal number with red in the low byte: #4f81bd is 189 * 65536 +
    // 129 * 256 + 79 = 12419407. A bracketed number after the colour is dropped. Names are matched
    // with their case, and an unknown name or a wrong number of hex digits writes nothing.
    struct Case { const char* text; short selector; std::string expected; };
    // The selector picks the property name, while kColorBare gives the number without a group
    // around it. With darken(118) the 118, which is 0x76, lands in the third byte: 276169200 is
    // 0x107601F0.
    const Case cases[] = {
        {"#FFF", kColorFill, P("fillColor", "16777215")},
        {"#fff", kColorFill, P("fillColor", "16777215")},
        {"#4f81bd", kColorLine, P("lineColor", "12419407")},
        {"#4f81bd [3204]", kColorShadow, P("shadowColor", "12419407")},
        {"red [3]", kColorShadowHilight, P("shadowHilight", "255")},
        {"yellow", kColorFillBack, P("fillBackColor", "65535")},
        {"navy", kColorLineBack, P("lineBackColor", "8388608")},
        {"fill darken(118)", 202, P("fillColor", "276169200")},
        {"#ff0000", kColorBare, "255"},
        {"windowText", kColorFill, ""},
        {"Red", kColorFill, ""},
        {"#ff00", kColorFill, ""},
        {"#ggg", kColorFill, ""},
        {"[3]", kColorFill, ""},
        {"", kColorFill, ""},
    };
    for (const Case& c : cases) {
        std::string prop;
        fillColor2RTF(c.text, prop, c.selector);
        EXPECT_EQ(prop, c.expected) << c.text;
    }
    std::string prop;
    // A null text is accepted and adds nothing, like an unknown colour.
    fillColor2RTF(nullptr, prop, kColorFill);
    EXPECT_EQ(prop, "");
}

TEST(VMLWriters, FixedPointAndLengths)
{
    std::string prop;
    // Opacity is 16.16 fixed point, so 0.5 becomes 32768. A percentage counts 655 per point, so
    // 50% gives 32750 and not 32768. A trailing f marks a value that is already in 1/65536 units.
    fillOpacity2RTF("0.5", prop, kColorFill);
    fillOpacity2RTF("50%", prop, kColorShadow);
    fillOpacity2RTF("32768f", prop, kColorFillBack);
    // Angles are scaled by 65536 too: 90 * 65536 = 5898240. The focus stays a plain percentage.
    fillAngle2RTF("90", prop);
    fillFocus2RTF("100%", prop);
    fillFocus2RTF("-50", prop);      // no "%": nothing
    fillFocus2RTF("1}\\par%", prop); // not a number: nothing
    // Line widths are in EMU, 12700 to the point, so 2.25pt gives 28575.
    fillWeight2RTF("1pt", prop);
    fillWeight2RTF("2.25pt", prop);
    EXPECT_EQ(prop, P("fillOpacity", "32768") + P("shadowOpacity", "32750") + P("fillBackOpacity", "32768") +
                        P("fillAngle", "5898240") + P("fillFocus", "100") + P("lineWidth", "12700") +
                        P("lineWidth", "28575"));
}

TEST(VMLWriters, PresetColors)
{
    struct Case { const char* text; std::string expected; };
    // After the 8 comes the number of pairs, then each colour with its position in 1/65536 units,
    // so 1 becomes 65536 and 32768f stays 32768. An entry with no space between position and
    // colour, like 0red, is left out and not counted, but the entry after it is still written.
    const Case cases[] = {
        {"0 red;1 blue", P("fillShadeColors", "8;2;(255,0);(16711680,65536)")},
        {"0 #ff0000;32768f #00ff00", P("fillShadeColors", "8;2;(255,0);(65280,32768)")},
        {"0 mauve", P("fillShadeColors", "8;1;(,0)")}, // an unknown colour leaves its place empty
        {"0red;1 blue", P("fillShadeColors", "8;1;(16711680,65536)")},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        std::string prop;
        fillpresetColors2RTF(c.text, prop);
        EXPECT_EQ(prop, c.expected) << c.text;
    }
}

TEST(VMLWriters, ShadowVectorsAndMatrix)
{
    std::string prop;
    // Both parts depend on the comma: 2pt alone adds nothing. A zero part is left out, so 0,2pt
    // writes just the Y property.
    fillShadowPropertyVector2RTF("2pt,2pt", prop, "shadowOffset", 2);
    fillShadowPropertyVector2RTF("0,2pt", prop, "shadowSecondOffset", 2);
    fillShadowPropertyVector2RTF("2pt", prop, "shadowOffset", 2);
    // The origin is a fraction in 16.16, so -0.5 gives -32768, and the empty second part writes no
    // Y.
    fillShadowOrigin2RTF("-0.5,", prop);
    EXPECT_EQ(prop, P("shadowOffsetX", "25400") + P("shadowOffsetY", "25400") + P("shadowSecondOffsetY", "25400") +
                        P("shadowOriginX", "-32768"));

    prop.clear();
    // Fields go by position, so the empty second one skips shadowScaleXToY without shifting those
    // behind it. The two zeros at the end add nothing, though the next call shows that a zero in a
    // scale field is written.
    fillShadowMatrix2RTF("1,,0.5,-1,0,0", prop);
    EXPECT_EQ(prop, P("shadowScaleXToX", "65536") + P("shadowScaleYToX", "32768") + P("shadowScaleYToY", "-65536"));
    prop.clear();
    fillShadowMatrix2RTF("1,0,0,1", prop); // the fourth field has no comma after it
    EXPECT_EQ(prop, P("shadowScaleXToX", "65536") + P("shadowScaleXToY", "0") + P("shadowScaleYToX", "0"));
}

TEST(VMLWriters, WordTables)
{
    struct Case { short (*writer)(const char*, std::string&); const char* word; std::string expected; };
    // Words are matched with their case, so Solid is refused. The writers return 1 when they
    // appended a property and 0 when they did not, which the loop derives from whether the
    // expected text is empty. A null word counts as unknown.
    const Case cases[] = {
        {fillFillType2RTF, "gradientRadial", P("fillType", "5")},
        {fillFillType2RTF, "gradienttitle", P("fillType", "6")},
        {fillFillType2RTF, "frame", P("fillType", "3")},
        {fillFillType2RTF, "Solid", ""},
        {strokeFilltype2RTF, "tile", P("lineType", "2")},
        {lineStyle2RTF, "thickBetweenThin", P("lineStyle", "4")},
        {dashStyle2RTF, "1 1", P("lineDashing", "2")},
        {dashStyle2RTF, "longDash", P("lineDashing", "7")},
        {endCap2RTF, "flat", P("lineEndCapStyle", "2")},
        {fillShadowType2RTF, "emboss", P("shadowType", "6")},
        {fillShadowType2RTF, nullptr, ""},
    };
    for (const Case& c : cases) {
        std::string prop;
        EXPECT_EQ(c.writer(c.word, prop), c.expected.empty() ? 0 : 1);
        EXPECT_EQ(prop, c.expected) << (c.word ? c.word : "null");
    }
    std::string prop;
    // The last argument picks the end of the line: 0 for the start arrow, 1 for the end arrow.
    arrow2RTF("oval", prop, 0);
    arrow2RTF("open", prop, 1);
    arrowWidth2RTF("wide", prop, 0);
    arrowLength2RTF("short", prop, 1);
    EXPECT_EQ(prop, P("lineStartArrowhead", "4") + P("lineEndArrowhead", "5") + P("lineStartArrowWidth", "2") +
                        P("lineEndArrowLength", "0"));
}

TEST(VMLWriters, TextPathStyle)
{
    std::string prop;
    // The size is in points scaled by 65536, 36 * 65536 = 2359296, and the quotes around the font
    // name are removed. This call returns 0 although it wrote four properties, so the result does
    // not tell whether anything was written.
    EXPECT_EQ(textpathStyle2RTF("font-family:\"Arial Black\";font-size:36pt;text-decoration:underline;"
                                "v-text-align:center",
                                prop),
              0);
    EXPECT_EQ(prop, P("gtextFont", "Arial Black") + P("gtextSize", "2359296") + P("gtextFUnderline", "1") +
                        P("gtextAlign", "1"));

    prop.clear();
    // The two alignment declarations yield a single gtextAlign. A flag set to f is written as 0,
    // not left out.
    EXPECT_EQ(textpathStyle2RTF("font-weight:bold;text-align:justify;v-text-align-alt:stretch-justify;"
                                "v-text-kern:t;v-rotate-letters:f",
                                prop),
              1);
    EXPECT_EQ(prop, P("gtextFBold", "1") + P("gtextAlign", "5") + P("gtextFKern", "1") + P("gtextFVertical", "0"));

    // A font name cannot close the property group or start a control word.
    prop.clear();
    // The semicolon inside &quot; must not end the declaration. The entity is taken as a quote and
    // removed, and the braces and the backslash each get a backslash in front.
    textpathStyle2RTF("font-family:&quot;A}{\\b B&quot;", prop);
    EXPECT_EQ(prop, P("gtextFont", "A\\}\\{\\\\b B"));

    prop.clear();
    // Font names are cut to 255 characters.
    std::string longFont = "font-family:" + std::string(300, 'x');
    textpathStyle2RTF(longFont.c_str(), prop);
    EXPECT_EQ(prop, P("gtextFont", std::string(255, 'x').c_str()));
}

TEST(VMLWriters, TextBoxStyleAndInset)
{
    struct Case { const char* style; std::string expected; };
    // The alt value refines layout-flow, so the two declarations yield one txflTextFlow, and the
    // repeated v-text-wrapping likewise yields one WrapText.
    const Case cases[] = {
        {"layout-flow:vertical;mso-layout-flow-alt:bottom-to-top", P("txflTextFlow", "2")},
        {"layout-flow:vertical-ideographic", P("txflTextFlow", "3")},
        {"layout-flow:horizontal", P("txflTextFlow", "4")},
        {"v-text-anchor:middle-center", P("anchorText", "4")},
        {"v-text-anchor:bottom-center-baseline", P("anchorText", "6")},
        {"padding-left:1pt;padding-bottom:2pt", P("dxTextLeft", "12700") + P("dyTextBottom", "25400")},
        {"v-text-wrapping:f;v-text-wrapping:t", P("WrapText", "1")},
        {"mso-fit-shape-to-text:t", P("fFitShapeToText", "1")},
    };
    for (const Case& c : cases) {
        std::string prop;
        textBoxStyle2RTF(c.style, prop);
        EXPECT_EQ(prop, c.expected) << c.style;
    }
    struct Inset { const char* text; std::string expected; };
    // Insets go left, top, right, bottom. Empty fields are skipped, yet a zero is written. In
    // 2.5mm,1.3mm the second value has no comma after it and is not written, while the fourth
    // field of 0,0,0,0 needs none. A millimetre is 36000 EMU, so 2.5mm gives 90000.
    const Inset insets[] = {
        {"0,0,0,0", P("dxTextLeft", "0") + P("dyTextTop", "0") + P("dxTextRight", "0") + P("dyTextBottom", "0")},
        {"2.5mm,1.3mm", P("dxTextLeft", "90000")},
        {",,1pt,", P("dxTextRight", "12700")},
    };
    for (const Inset& c : insets) {
        std::string prop;
        textBoxInset2RTF(c.text, prop);
        EXPECT_EQ(prop, c.expected) << c.text;
    }
}
