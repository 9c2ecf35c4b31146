/*
 * Checks the functions that turn the geometry of VML shapes, groups, lines and horizontal rules
 * into RTF. They append property groups to one string, and the polyline and line writers take a
 * second string for the shape's position words. A group's size depends on the origin read before
 * it, and polyline vertices are written relative to the bounds of their own points.
 */
#include <gtest/gtest.h>

#include <string>

#include "BVMLShape.h"

namespace {

std::string P(const char* name, const char* value)
{
    return std::string("{\\sp{\\sn ") + name + "}{\\sv " + value + "}}";
}

} // namespace

TEST(VMLShapeWriters, GroupCoordinates)
{
    std::string prop;
    int32_t x, y;
    // The origin has to be read first: it fills x and y, which the size call adds to its own
    // numbers to get the far corner, -100 + 21600 = 21500.
    EXPECT_EQ(fillGroupCoordOrigin2RTF("-100,-100", prop, x, y), 1);
    EXPECT_EQ(fillGroupCoordSize2RTF("21600,21600", prop, x, y), 1);
    EXPECT_EQ(prop, P("groupLeft", "-100") + P("groupTop", "-100") + P("groupRight", "21500") +
                        P("groupBottom", "21500"));

    prop.clear();
    // Text without a comma is refused and writes nothing, but x is still set to 0.
    EXPECT_EQ(fillGroupCoordOrigin2RTF("5", prop, x, y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(fillGroupCoordSize2RTF("2147483647,2147483647", prop, 10, 10), 1); // held, not wrapped
    EXPECT_EQ(prop, P("groupRight", "2147483647") + P("groupBottom", "2147483647"));
}

TEST(VMLShapeWriters, TypesAndGeometry)
{
    struct Case { const char* text; int32_t type; std::string prop; };
    // The number after _t is both returned and written. Another letter, no digits or a trailing
    // character gives -1 and no property.
    for (Case c : {Case{"#_x0000_t202", 202, P("shapeType", "202")}, Case{"#_x0000_s1", -1, ""},
                   Case{"_t", -1, ""}, Case{"#_x0000_t7x", -1, ""}}) {
        std::string prop;
        EXPECT_EQ(type2RTF(c.text, prop), c.type) << c.text;
        EXPECT_EQ(prop, c.prop);
    }
    std::string prop;
    fillCoordSize2RTF("1,2,3,4", prop);
    fillCoordSize2RTF("1,2,3", prop); // two commas: nothing
    EXPECT_EQ(prop, P("geoLeft", "1") + P("geoTop", "2") + P("geoRight", "3") + P("geoBottom", "4"));
    prop.clear();
    adj2RTF("1,2,3", prop);
    EXPECT_EQ(prop, P("adjustValue", "1") + P("adjust2Value", "2") + P("adjust3Value", "3"));
}

TEST(VMLShapeWriters, WrapPolygonAndRules)
{
    struct Case { const char* text; std::string prop; };
    // The count after the 8 covers full pairs only: 5 6 7 gives 1, and the odd value still follows
    // as (7). A single value or a double space yields nothing.
    for (Case c : {Case{"0 0 21600 0 21600 21600", P("pWrapPolygonVertices", "8;3;(0,0);(21600,0);(21600,21600)")},
                   Case{"5 6 7", P("pWrapPolygonVertices", "8;1;(5,6);(7)")}, Case{"5", ""},
                   Case{"0  0", ""}}) {
        std::string prop;
        wrapcoords2RTF(c.text, prop);
        EXPECT_EQ(prop, c.prop) << c.text;
    }
    std::string prop;
    hralign2RTF("right", prop);
    // An unknown alignment adds nothing, and neither does the T passed to hr2RTF below.
    hralign2RTF("middle", prop);
    hrstd2RTF("false", prop);
    hrnoshade2RTF("on", prop);
    EXPECT_EQ(hr2RTF("yes", prop), 1);
    EXPECT_EQ(hr2RTF("T", prop), 0);
    // The height is in twips, 20 to the point, so 2pt gives 40. The zero width writes no property.
    styleHR2RTF("width:0;height:2pt", prop);
    EXPECT_EQ(prop, P("alignHR", "2") + P("fStandardHR", "0") + P("fNoshadeHR", "1") + P("fHorizRule", "1") +
                        P("dxHeightHR", "40"));
}

TEST(VMLShapeWriters, PolylinesAndLines)
{
    std::string shape, prop;
    PolylineToRTF("30000pt,0,30001pt,20", shape, prop, 0);
    // Every x is above 20000 twips: the smallest x stays 20000.
    EXPECT_EQ(shape, "\\shpleft20000\\shptop0\\shpright600020\\shpbottom20");
    // Vertices are relative to the left and top edges: 30001pt is 600020 twips, and less 20000
    // that is 580020.
    EXPECT_EQ(prop, P("pVerticies", "8;2;(580000,0);(580020,20)"));

    shape.clear();
    prop.clear();
    // With 1 as the last argument the bounds are written as rel properties. relRight is 0 because
    // the only x, -5, lies below it.
    PolylineToRTF("-5,-6,7", shape, prop, 1); // the value after the last comma is a y
    EXPECT_EQ(prop, P("relLeft", "-5") + P("relTop", "-6") + P("relRight", "0") + P("relBottom", "7") +
                        P("pVerticies", "8;1;(0,0)"));

    shape.clear();
    prop.clear();
    // A lone value without a comma writes to neither string, so the result comes from LineToRTF
    // alone. Its null start counts as 0,0, and 1in is 1440 twips.
    PolylineToRTF("12", shape, prop, 0);
    LineToRTF(nullptr, "1in,2in", shape, prop, 0);
    EXPECT_EQ(shape, "\\shpleft0\\shptop0\\shpright1440\\shpbottom2880");
    EXPECT_EQ(prop, "");
}
