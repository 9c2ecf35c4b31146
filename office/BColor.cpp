/*
 * Resolves a colour given as text, preset name or palette index to an 8-bit triple, which
 * quad2Color widens to the 16-bit channels of RGBColor; only the word auto bypasses this and takes
 * kAutoColor. node2Color merges the attributes of one element in a fixed order. If a tint is
 * present it then takes the result through RGBtoHLS, changes the lightness and returns through
 * HLStoRGB. Results land in the caller's variable, which keeps its earlier value when the text is
 * null, the name is unknown or the element has no colour attribute, so a caller sets a default
 * first. The two tables are constant.
 */
#include "BColor.h"

#include <cmath>
#include <cstring>

#include "BCommon.h"
#include "BString.h"
#include "BXMLUtilities.h"

// attr2PresetColor walks these rows from the top until it meets a null name, so the closing row
// has to stay last; without it the search would run off the array. Two names may share one triple,
// as aqua and cyan do.
XPresetColor const presetColors[] = {
    {"aliceBlue", "Alice Blue Preset Color", {240, 248, 255}},
    {"antiqueWhite", "Antique White Preset Color", {250, 235, 215}},
    {"aqua", "Aqua Preset Color", {0, 255, 255}},
    {"aquamarine", "Aquamarine Preset Color", {127, 255, 212}},
    {"azure", "Azure Preset Color", {240, 255, 255}},
    {"beige", "Beige Preset Color", {245, 245, 220}},
    {"bisque", "Bisque Preset Color", {255, 228, 196}},
    {"black", "Black Preset Color", {0, 0, 0}},
    {"blanchedAlmond", "Blanched Almond Preset Color", {255, 235, 205}},
    {"blue", "Blue Preset Color", {0, 0, 255}},
    {"blueViolet", "Blue Violet Preset Color", {138, 43, 226}},
    {"brown", "Brown Preset Color", {165, 42, 42}},
    {"burlyWood", "Burly Wood Preset Color", {222, 184, 135}},
    {"cadetBlue", "Cadet Blue Preset Color", {95, 158, 160}},
    {"chartreuse", "Chartreuse Preset Color", {127, 255, 0}},
    {"chocolate", "Chocolate Preset Color", {210, 105, 30}},
    {"coral", "Coral Preset Color", {255, 127, 80}},
    {"cornflowerBlue", "Cornflower Blue Preset Color", {100, 149, 237}},
    {"cornsilk", "Cornsilk Preset Color", {255, 248, 220}},
    {"crimson", "Crimson Preset Color", {220, 20, 60}},
    {"cyan", "Cyan Preset Color", {0, 255, 255}},
    {"deepPink", "Deep Pink Preset Color", {255, 20, 147}},
    {"deepSkyBlue", "Deep Sky Blue Preset Color", {0, 191, 255}},
    {"dimGray", "Dim Gray Preset Color", {105, 105, 105}},
    {"dkBlue", "Dark Blue Preset Color", {0, 0, 139}},
    {"dkCyan", "Dark Cyan Preset Color", {0, 139, 139}},
    {"dkGoldenrod", "Dark Goldenrod Preset Color", {184, 134, 11}},
    {"dkGray", "Dark Gray Preset Color", {169, 169, 169}},
    {"dkGreen", "Dark Green Preset Color", {0, 100, 0}},
    {"dkKhaki", "Dark Khaki Preset Color", {189, 183, 107}},
    {"dkMagenta", "Dark Magenta Preset Color", {139, 0, 139}},
    {"dkOliveGreen", "Dark Olive Green Preset Color", {85, 107, 47}},
    {"dkOrange", "Dark Orange Preset Color", {255, 140, 0}},
    {"dkOrchid", "Dark Orchid Preset Color", {153, 50, 204}},
    {"dkRed", "Dark Red Preset Color", {139, 0, 0}},
    {"dkSalmon", "Dark Salmon Preset Color", {233, 150, 122}},
    {"dkSeaGreen", "Dark Sea Green Preset Color", {143, 188, 139}},
    {"dkSlateBlue", "Dark Slate Blue Preset Color", {72, 61, 139}},
    {"dkSlateGray", "Dark Slate Gray Preset Color", {47, 79, 79}},
    {"dkTurquoise", "Dark Turquoise Preset Color", {0, 206, 209}},
    {"dkViolet", "Dark Violet Preset Color", {148, 0, 211}},
    {"dodgerBlue", "Dodger Blue Preset Color", {30, 144, 255}},
    {"firebrick", "Firebrick Preset Color", {178, 34, 34}},
    {"floralWhite", "Floral White Preset Color", {255, 250, 240}},
    {"forestGreen", "Forest Green Preset Color", {34, 139, 34}},
    {"fuchsia", "Fuchsia Preset Color", {255, 0, 255}},
    {"gainsboro", "Gainsboro Preset Color", {220, 220, 220}},
    {"ghostWhite", "Ghost White Preset Color", {248, 248, 255}},
    {"gold", "Gold Preset Color", {255, 215, 0}},
    {"goldenrod", "Goldenrod Preset Color", {218, 165, 32}},
    {"gray", "Gray Preset Color", {128, 128, 128}},
    {"green", "Green Preset Color", {0, 128, 0}},
    {"greenYellow", "Green Yellow Preset Color", {173, 255, 47}},
    {"honeydew", "Honeydew Preset Color", {240, 255, 240}},
    {"hotPink", "Hot Pink Preset Color", {255, 105, 180}},
    {"indianRed", "Indian Red Preset Color", {205, 92, 92}},
    {"indigo", "Indigo Preset Color", {75, 0, 130}},
    {"ivory", "Ivory Preset Color", {255, 255, 240}},
    {"khaki", "Khaki Preset Color", {240, 230, 140}},
    {"lavender", "Lavender Preset Color", {230, 230, 250}},
    {"lavenderBlush", "Lavender Blush Preset Color", {255, 240, 245}},
    {"lawnGreen", "Lawn Green Preset Color", {124, 252, 0}},
    {"lemonChiffon", "Lemon Chiffon Preset Color", {255, 250, 205}},
    {"lime", "Lime Preset Color", {0, 255, 0}},
    {"limeGreen", "Lime Green Preset Color", {50, 205, 50}},
    {"linen", "Linen Preset Color", {250, 240, 230}},
    {"ltBlue", "Light Blue Preset Color", {173, 216, 230}},
    {"ltCoral", "Light Coral Preset Color", {240, 128, 128}},
    {"ltCyan", "Light Cyan Preset Color", {224, 255, 255}},
    {"ltGoldenrodYellow", "Light Goldenrod Yellow Preset Color", {250, 250, 120}},
    {"ltGray", "Light Gray Preset Color", {211, 211, 211}},
    {"ltGreen", "Light Green Preset Color", {144, 238, 144}},
    {"ltPink", "Light Pink Preset Color", {255, 182, 193}},
    {"ltSalmon", "Light Salmon Preset Color", {255, 160, 122}},
    {"ltSeaGreen", "Light Sea Green Preset Color", {32, 178, 170}},
    {"ltSkyBlue", "Light Sky Blue Preset Color", {135, 206, 250}},
    {"ltSlateGray", "Light Slate Gray Preset Color", {119, 136, 153}},
    {"ltSteelBlue", "Light Steel Blue Preset Color", {176, 196, 222}},
    {"ltYellow", "Light Yellow Preset Color", {255, 255, 224}},
    {"magenta", "Magenta Preset Color", {255, 0, 255}},
    {"maroon", "Maroon Preset Color", {128, 0, 0}},
    {"medAquamarine", "Medium Aquamarine Preset Color", {102, 205, 170}},
    {"medBlue", "Medium Blue Preset Color", {0, 0, 205}},
    {"medOrchid", "Medium Orchid Preset Color", {186, 85, 211}},
    {"medPurple", "Medium Purple Preset Color", {147, 112, 219}},
    {"medSeaGreen", "Medium Sea Green Preset Color", {60, 179, 113}},
    {"medSlateBlue", "Medium Slate Blue Preset Color", {123, 104, 238}},
    {"medSpringGreen", "Medium Spring Green Preset Color", {0, 250, 154}},
    {"medTurquoise", "Medium Turquoise Preset Color", {72, 209, 204}},
    {"medVioletRed", "Medium Violet Red Preset Color", {199, 21, 133}},
    {"midnightBlue", "Midnight Blue Preset Color", {25, 25, 112}},
    {"mintCream", "Mint Cream Preset Color", {245, 255, 250}},
    {"mistyRose", "Misty Rose Preset Color", {255, 228, 225}},
    {"moccasin", "Moccasin Preset Color", {255, 228, 181}},
    {"navajoWhite", "Navajo White Preset Color", {255, 222, 173}},
    {"navy", "Navy Preset Color", {0, 0, 128}},
    {"oldLace", "Old Lace Preset Color", {253, 245, 230}},
    {"olive", "Olive Preset Color", {128, 128, 0}},
    {"oliveDrab", "Olive Drab Preset Color", {107, 142, 35}},
    {"orange", "Orange Preset Color", {255, 165, 0}},
    {"orangeRed", "Orange Red Preset Color", {255, 69, 0}},
    {"orchid", "Orchid Preset Color", {218, 112, 214}},
    {"paleGoldenrod", "Pale Goldenrod Preset Color", {238, 232, 170}},
    {"paleGreen", "Pale Green Preset Color", {152, 251, 152}},
    {"paleTurquoise", "Pale Turquoise Preset Color", {175, 238, 238}},
    {"paleVioletRed", "Pale Violet Red Preset Color", {219, 112, 147}},
    {"papayaWhip", "Papaya Whip Preset Color", {255, 239, 213}},
    {"peachPuff", "Peach Puff Preset Color", {255, 218, 185}},
    {"peru", "Peru Preset Color", {205, 133, 63}},
    {"pink", "Pink Preset Color", {255, 192, 203}},
    {"plum", "Plum Preset Color", {221, 160, 221}},
    {"powderBlue", "Powder Blue Preset Color", {176, 224, 230}},
    {"purple", "Purple Preset Color", {128, 0, 128}},
    {"red", "Red Preset Color", {255, 0, 0}},
    {"rosyBrown", "Rosy Brown Preset Color", {188, 143, 143}},
    {"royalBlue", "Royal Blue Preset Color", {65, 105, 225}},
    {"saddleBrown", "Saddle Brown Preset Color", {139, 69, 19}},
    {"salmon", "Salmon Preset Color", {250, 128, 114}},
    {"sandyBrown", "Sandy Brown Preset Color", {244, 164, 96}},
    {"seaGreen", "Sea Green Preset Color", {46, 139, 87}},
    {"seaShell", "Sea Shell Preset Color", {255, 245, 238}},
    {"sienna", "Sienna Preset Color", {160, 82, 45}},
    {"silver", "Silver Preset Color", {192, 192, 192}},
    {"skyBlue", "Sky Blue Preset Color", {135, 206, 235}},
    {"slateBlue", "Slate Blue Preset Color", {106, 90, 205}},
    {"slateGray", "Slate Gray Preset Color", {112, 128, 144}},
    {"snow", "Snow Preset Color", {255, 250, 250}},
    {"springGreen", "Spring Green Preset Color", {0, 255, 127}},
    {"steelBlue", "Steel Blue Preset Color", {70, 130, 180}},
    {"tan", "Tan Preset Color", {210, 180, 140}},
    {"teal", "Teal Preset Color", {0, 128, 128}},
    {"thistle", "Thistle Preset Color", {216, 191, 216}},
    {"tomato", "Tomato Preset Color", {255, 99, 71}},
    {"turquoise", "Turquoise Preset Color", {64, 224, 208}},
    {"violet", "Violet Preset Color", {238, 130, 238}},
    {"wheat", "Wheat Preset Color", {245, 222, 179}},
    {"white", "White Preset Color", {255, 255, 255}},
    {"whiteSmoke", "White Smoke Preset Color", {245, 245, 245}},
    {"yellow", "Yellow Preset Color", {255, 255, 0}},
    {"yellowGreen", "Yellow Green Preset Color", {154, 205, 50}},
    {nullptr, nullptr, {0, 0, 0}},
};

// The position in the table is the index used by the documents, so rows can't be reordered or
// removed. Entries 0 to 7 appear again at 8 to 15, and the last two, 64 and 65, are black and
// white. The array size and the bound tested in node2Color come from the same constant.
RGBQuad const indexedColors[kIndexedColorCount] = {
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0xDD, 0x08, 0x06}, {0x1F, 0xB7, 0x14},
    {0x00, 0x00, 0xD4}, {0xFC, 0xF3, 0x05}, {0xF2, 0x08, 0x84}, {0x00, 0xAB, 0xEA},
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0xDD, 0x08, 0x06}, {0x1F, 0xB7, 0x14},
    {0x00, 0x00, 0xD4}, {0xFC, 0xF3, 0x05}, {0xF2, 0x08, 0x84}, {0x00, 0xAB, 0xEA},
    {0x90, 0x00, 0x00}, {0x00, 0x64, 0x11}, {0x00, 0x00, 0x90}, {0x90, 0x71, 0x3A},
    {0x46, 0x00, 0xA5}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}, {0x80, 0x80, 0x80},
    {0x99, 0x99, 0xFF}, {0x99, 0x33, 0x66}, {0xFF, 0xFF, 0xCC}, {0xCC, 0xFF, 0xFF},
    {0x66, 0x00, 0x66}, {0xFF, 0x80, 0x80}, {0x00, 0x66, 0xCC}, {0xCC, 0xCC, 0xFF},
    {0x00, 0x00, 0x80}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
    {0x80, 0x00, 0x80}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x80}, {0x00, 0x00, 0xFF},
    {0x00, 0xCC, 0xFF}, {0xCC, 0xFF, 0xFF}, {0xCC, 0xFF, 0xCC}, {0xFF, 0xFF, 0x99},
    {0x99, 0xCC, 0xFF}, {0xFF, 0x99, 0xCC}, {0xCC, 0x99, 0xFF}, {0xFF, 0xCC, 0x99},
    {0x33, 0x66, 0xFF}, {0x33, 0xCC, 0xCC}, {0x99, 0xCC, 0x00}, {0xFF, 0xCC, 0x00},
    {0xFF, 0x99, 0x00}, {0xFF, 0x66, 0x00}, {0x66, 0x66, 0x99}, {0x96, 0x96, 0x96},
    {0x00, 0x33, 0x66}, {0x33, 0x99, 0x66}, {0x00, 0x33, 0x00}, {0x33, 0x33, 0x00},
    {0x99, 0x33, 0x00}, {0x99, 0x33, 0x66}, {0x33, 0x33, 0x99}, {0x33, 0x33, 0x33},
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF},
};

namespace {

// A channel of 0 to 255 from a computed value; NaN and values out of range are pinned.
uint16_t Channel(double v)
{
    // The test is written as a negation because a comparison with NaN is false, so NaN lands here
    // together with zero and negative values. Converting such a double straight to uint16_t would
    // be undefined.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    // The fraction is cut off, not rounded, so 254.9 gives 254. Rounding is left to the halves
    // that HLStoRGB adds beforehand.
    return (uint16_t)v;
}

} // namespace

// Multiplying by 257 puts the same byte in both halves of the 16-bit channel: 0x80 becomes 0x8080
// and 0xFF becomes 0xFFFF, so full intensity stays full. The mask keeps the product within 16 bits
// even if a channel holds more than 255.
RGBColor quad2Color(RGBQuad const& q)
{
    RGBColor c;
    c.red = (uint16_t)((q.red & 0xFF) * 257);
    c.green = (uint16_t)((q.green & 0xFF) * 257);
    c.blue = (uint16_t)((q.blue & 0xFF) * 257);
    return c;
}

// The answer is the address of out in each case, so it can't be used to detect a failure. A null
// text leaves out untouched, whereas an empty text gives black.
RGBColor* attr2Color(char const* text, RGBColor& out)
{
    if (!text) return &out;
    if (Compare(text, "auto") == 0) {
        out = kAutoColor;
        return &out;
    }
    size_t len = std::strlen(text);
    // Eight characters are taken as four pairs with the colour in the last three, so the first
    // pair is skipped: FF1FB714 reads 1F, B7 and 14. Any other length is read from the start.
    size_t at = len == 8 ? 2 : 0;
    uint16_t v[3];
    for (int i = 0; i < 3; i++, at += 2) {
        // A short text gives 0 for the pairs it lacks rather than reading past its end.
        int32_t n = at < len ? (int32_t)(len - at < 2 ? len - at : 2) : 0;
        // The count n is 2 for a whole pair, 1 when an odd length leaves a single digit, and 0
        // once the text is used up. In that last case the pointer stays on the terminator instead
        // of moving beyond it.
        int32_t x = GetCharAsLong(text + (at < len ? at : len), n, 1);
        // The value is pinned before the cast, so a negative or oversized result can't wrap around
        // into an unrelated shade.
        v[i] = (uint16_t)(x < 0 ? 0 : x > 255 ? 255 : x);
    }
    out = quad2Color(RGBQuad{v[0], v[1], v[2]});
    return &out;
}

// Finds the row by a linear, case-sensitive comparison, so Red does not match red. Unlike
// attr2Color it answers null for a null or unknown name and then leaves out as it was, which lets
// a caller try another notation.
RGBColor* attr2PresetColor(char const* name, RGBColor& out)
{
    if (!name) return nullptr;
    for (XPresetColor const* row = presetColors; row->name; row++) {
        if (std::strcmp(row->name, name) == 0) {
            out = quad2Color(row->color);
            return &out;
        }
    }
    return nullptr;
}

// The sources are applied in turn to the same variable, each overwriting the one before: auto,
// then indexed, then rgb. The tint comes last because it modifies whatever colour stands in out by
// then, even one the caller brought in.
void node2Color(xmlNode* element, RGBColor& out)
{
    short found = 0;
    GetPropAsChar(element, "auto", found);
    if (found) out = kAutoColor;
    int32_t index = GetPropAsLong(element, "indexed", found);
    // The palette has 66 entries; any other index leaves the colour as it was.
    if (found && index >= 0 && index < kIndexedColorCount) out = quad2Color(indexedColors[index]);
    char* rgb = GetPropAsChar(element, "rgb", found);
    // An element with both indexed and rgb ends with rgb: index 2 first stores DD, 08, 06, then
    // FF0000FF replaces it with pure blue.
    if (rgb) attr2Color(rgb, out);
    double tint = GetPropAsDouble(element, "tint", found);
    // Colours without a tint skip the conversion and keep their exact channels. A tint of 0 still
    // makes the round trip, where the added halves can move a channel slightly: pure red returns
    // as 255, 2, 1.
    if (found) {
        double h, l, s;
        RGBtoHLS(out, h, l, s);
        // A negative tint scales lightness towards 0, a positive one moves it towards 255 by that
        // fraction. With lightness 200 and tint -0.25 the result is 150; with lightness 100 and
        // tint 0.4 it is 60 + 102 = 162.
        if (tint < 0) l = l * (1 + tint);
        else if (tint > 0) l = l * (1 - tint) + (255 - 255 * (1 - tint));
        HLStoRGB(h, l, s, out);
    }
}

double dMax(double a, double b) { return a > b ? a : b; }
double dMin(double a, double b) { return a < b ? a : b; }

void RGBtoHLS(RGBColor c, double& h, double& l, double& s)
{
    // The high byte undoes the widening of quad2Color exactly, so the arithmetic below works on
    // whole numbers from 0 to 255 and the equality tests against max are reliable.
    double R = c.red >> 8, G = c.green >> 8, B = c.blue >> 8;
    double max = dMax(dMax(R, G), B);
    double min = dMin(dMin(R, G), B);
    // This equals (max + min) / 2 + 0.5. Pure red gives (255 * 255 + 255) / 510 = 128, which is
    // just inside the upper half tested below.
    l = ((max + min) * 255 + 255) / 510;
    // A grey has no hue, and the divisions by max - min below would divide by zero. The stored 170
    // is arbitrary, since HLStoRGB ignores the hue when saturation is 0.
    if (max == min) {
        s = 0;
        h = 170;
        return;
    }
    // Neither divisor can be 0 here: max + min is 0 only for black and 510 - max - min only for
    // white, and both have already returned as greys.
    if (l <= 127.5) s = ((max - min) * 255 + (max + min) / 2) / (max + min);
    else s = ((max - min) * 255 + (510 - max - min) / 2) / (510 - max - min);
    // Each distance from the largest channel is scaled to a sixth of the 255-step hue circle,
    // 42.5, plus a half for rounding. The largest channel gets 0.5 and the smallest 43.
    double Rd = ((max - R) * 42.5 + (max - min) / 2) / (max - min);
    double Gd = ((max - G) * 42.5 + (max - min) / 2) / (max - min);
    double Bd = ((max - B) * 42.5 + (max - min) / 2) / (max - min);
    // The largest channel picks the third of the circle: red around 0, green around 85, blue
    // around 170. On a tie red is tested first, then green; yellow goes through the red branch and
    // gets 43 - 0.5 = 42.5.
    if (R == max) h = Bd - Gd;
    else if (G == max) h = 85 + Rd - Bd;
    else h = 170 + Gd - Rd;
    // The red branch can fall below 0 when blue exceeds green. Magenta gives 0.5 - 43 = -42.5,
    // which wraps to 212.5.
    if (h < 0) h += 255;
    if (h > 255) h -= 255;
}

// Gives one channel for a hue already shifted for that channel. Around the circle the value climbs
// from m1 to m2 in the first sixth, stays at m2 until the half, falls back until two thirds and
// remains at m1.
double HueToRGB(double m1, double m2, double hue)
{
    // One correction is enough because HLStoRGB shifts a hue by no more than 85 either way.
    if (hue < 0) hue += 255;
    if (hue > 255) hue -= 255;
    // The 21.25 is half the divisor and so adds 0.5. With m1 0, m2 255 and hue 21.25, midway up
    // the climb, the result is 128.
    if (hue < 42.5) return m1 + ((m2 - m1) * hue + 21.25) / 42.5;
    if (hue < 127.5) return m2;
    if (hue < 170) return m1 + ((m2 - m1) * (170 - hue) + 21.25) / 42.5;
    return m1;
}

void HLStoRGB(double h, double l, double s, RGBColor& out)
{
    double R, G, B;
    if (s == 0) {
        R = G = B = l * 255 / 255;
    } else {
        // m2 is the level of the strongest channel and m1 its mirror image below the lightness, so
        // their mean is l. The two formulas follow the same split at 127.5 as the saturation in
        // RGBtoHLS; changing one side alone would break the round trip.
        double m2 = l <= 127.5 ? (l * (255 + s) + 127.5) / 255 : l + s - (l * s + 127.5) / 255;
        double m1 = 2 * l - m2;
        // Red and blue read the same curve a third of a circle, 85, ahead of and behind green.
        R = (HueToRGB(m1, m2, h + 85) * 255 + 127.5) / 255;
        G = (HueToRGB(m1, m2, h) * 255 + 127.5) / 255;
        B = (HueToRGB(m1, m2, h - 85) * 255 + 127.5) / 255;
    }
    // A channel of 256 (or anything a forged tint produces) is pinned to 0..255.
    out.red = (uint16_t)(Channel(R) * 257);
    // The factor 257 fills both bytes as quad2Color does, so a later RGBtoHLS gets the same 8-bit
    // value back.
    out.green = (uint16_t)(Channel(G) * 257);
    out.blue = (uint16_t)(Channel(B) * 257);
}
