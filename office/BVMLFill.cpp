/*
 * Turns the attributes of VML fill, stroke, shadow, image, text path and text box elements into
 * RTF shape properties, appended as text to prop. The picture builder's methods fetch each
 * attribute by name and hand its text to a small converter, which picks the property's name and
 * translates the value through a word table, a colour parser or the CSS unit functions. A value a
 * word table does not list writes nothing. Some converters answer whether they matched; for a text
 * path that answer helps decide whether the shape is marked as text art. Text boxes also add a
 * token to a second string.
 */
#include "BVMLFill.h"

#include <cstring>

#include "BAlloc.h"
#include "BCSSStyle.h"
#include "BShapeText.h"
#include "BString.h"

namespace {

// One table row. WriteWord compares the whole text, so row order does not matter there;
// textBoxStyle2RTF compares prefixes with its own rows, and there it does.
struct Word { const char* word; int32_t value; };

// Writes the value of the first exactly equal word; answers 1 when one matched.
template <size_t N>
short WriteWord(const char* text, std::string& prop, const char* name, const Word (&table)[N])
{
    // The comparison is case-sensitive, so a word that occurs in two spellings needs two rows, as
    // in fillFillType2RTF.
    if (!text) return 0;
    for (const Word& w : table)
        if (std::strcmp(text, w.word) == 0) {
            AddShapeProp(prop, name, w.value);
            return 1;
        }
    return 0;
}

// Writes the fixed-point text of a value as the named property.
void WriteFixed(const char* text, std::string& prop, const char* name)
{
    // The converter hands over a block that must be freed here. A null result writes no property
    // at all, rather than an empty one.
    char* fixed = CSSUnits2Fixed(text);
    if (fixed) AddShapeProp(prop, name, fixed);
    XFree(fixed);
}

void WriteEMU(const char* text, std::string& prop, const char* name)
{
    char* emu = CSSUnits2EMU(text);
    if (emu) AddShapeProp(prop, name, emu);
    XFree(emu);
}

// The text right after key, or null when style lacks the key.
const char* After(const char* style, const char* key)
{
    // The result points into style itself and runs to the end of the whole style, not to the end
    // of this value. The key is found as a substring, so it also matches at the end of a longer
    // key.
    const char* k = std::strstr(style, key);
    return k ? k + std::strlen(key) : nullptr;
}

bool StartsWith(const char* s, const char* prefix)
{
    return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

} // namespace

// The colour comes out with red in the low byte and blue in the third: "#FF8000" gives 255 + 128 *
// 256 + 0 = 33023. On failure color is 0, the same as black, so callers must test the answer.
bool ReadShapeColor(const char* text, uint32_t& color)
{
    color = 0;
    if (!text) return false;
    std::string t(text);
    // A trailing index in brackets is dropped together with the character before it: "#4f81bd
    // [3204]" has its "[" at 8 and is cut at 7, leaving "#4f81bd". A text that starts with "["
    // becomes empty and matches no colour.
    if (!t.empty() && t.back() == ']') {
        size_t open = t.rfind('[');
        if (open != std::string::npos) t.erase(open ? open - 1 : 0);
    }
    if (!t.empty() && t[0] == '#') {
        size_t n = t.size() - 1;
        int d[6];
        // Checked before the loop, as d holds six digits at most.
        if (n != 3 && n != 6) return false;
        for (size_t i = 0; i < n; i++)
            if ((d[i] = HexDigit(t[i + 1])) < 0) return false;
        uint32_t r, g, b;
        // Times 17 repeats a hex digit: "8" becomes 136, which is 0x88, so "#08F" reads like
        // "#0088FF".
        if (n == 3) r = d[0] * 17, g = d[1] * 17, b = d[2] * 17;
        else r = d[0] * 16 + d[1], g = d[2] * 16 + d[3], b = d[4] * 16 + d[5];
        color = r + g * 256 + b * 65536;
        return true;
    }
    // The values have red in the low byte as well, so "red" is 0x0000FF and "blue" 0xFF0000. Names
    // must match exactly, in lower case.
    static const struct { const char* name; uint32_t value; } names[] = {
        {"purple", 0x800080}, {"navy", 0x800000}, {"aqua", 0xFFFF00}, {"lime", 0x00FF00},
        {"teal", 0x808000}, {"yellow", 0x00FFFF}, {"fuchsia", 0xFF00FF}, {"blue", 0xFF0000},
        {"gray", 0x808080}, {"red", 0x0000FF}, {"silver", 0xC0C0C0}, {"green", 0x008000},
        {"olive", 0x008080}, {"white", 0xFFFFFF}, {"maroon", 0x000080}, {"black", 0x000000},
        {"fill darken(118)", 0x107601F0},
    };
    for (auto& n : names)
        if (t == n.name) {
            color = n.value;
            return true;
        }
    return false;
}

// Writes nothing when the text is no colour it can read, leaving the property out. The selector
// only chooses the property's name, except for kColorBare, which appends the bare number.
void fillColor2RTF(const char* text, std::string& prop, short selector)
{
    uint32_t color;
    if (!ReadShapeColor(text, color)) return;
    // Room for the longest 32-bit number, "-2147483648", and its terminator: 11 + 1.
    char num[12];
    MyNum2String((int32_t)color, num, sizeof num);
    const char* name;
    switch (selector) {
    case kColorLine: name = "lineColor"; break;
    case kColorShadow: name = "shadowColor"; break;
    case kColorShadowHilight: name = "shadowHilight"; break;
    case kColorFill: name = "fillColor"; break;
    case kColorFillBack: name = "fillBackColor"; break;
    case kColorLineBack: name = "lineBackColor"; break;
    // For fillpresetColors2RTF, which puts the number inside its own parentheses and so must not
    // get a property around it.
    case kColorBare: prop += num; return;
    default: name = "fillColor"; break;
    }
    AddShapeProp(prop, name, num);
}

void fillOpacity2RTF(const char* text, std::string& prop, short selector)
{
    if (!text) return;
    const char* name = selector == kColorShadow ? "shadowOpacity"
                       : selector == kColorFillBack ? "fillBackOpacity"
                                                    : "fillOpacity";
    WriteFixed(text, prop, name);
}

void fillAngle2RTF(const char* text, std::string& prop)
{
    if (text) WriteFixed(text, prop, "fillAngle");
}

void fillFocus2RTF(const char* text, std::string& prop)
{
    if (!text) return;
    const char* pct = std::strchr(text, '%');
    // The "%" is required and is not passed on: "50%" writes 50, while "50" writes nothing.
    if (!pct || !IsNumberText(text, pct - text)) return;
    std::string value(text, pct - text);
    AddShapeProp(prop, "fillFocus", value.c_str());
}

// Reads stops of the form "position colour", parted by ";". For "0 red;1 blue" the value is 8;2;
// followed by (255,P);(16711680,Q), where P and Q are the two positions in fixed point. The stops
// are gathered in a string of their own because their count has to stand before them.
void fillpresetColors2RTF(const char* text, std::string& prop)
{
    if (!text) return;
    std::string stops;
    int32_t count = 0;
    const char* p = text;
    while (*p) {
        const char* end = std::strchr(p, ';');
        if (!end) end = p + std::strlen(p);
        std::string stop(p, end - p);
        size_t space = stop.find(' ');
        if (space != std::string::npos) {
            // Split at the first space, so an index after the colour, as in ".5 #4f81bd [3204]",
            // stays with the colour for ReadShapeColor to drop.
            std::string position = stop.substr(0, space), color = stop.substr(space + 1);
            // The separator goes before a stop and depends on the stops written so far, so a
            // skipped piece leaves no stray ";" and does not upset the count.
            if (count) stops += ';';
            stops += '(';
            fillColor2RTF(color.c_str(), stops, kColorBare);
            stops += ',';
            char* fixed = CSSUnits2Fixed(position.c_str());
            if (fixed) stops += fixed;
            XFree(fixed);
            stops += ')';
            count++;
        }
        // Steps over the ";" but stays on the terminator, which ends the loop.
        p = *end ? end + 1 : end;
    }
    if (!count) return;
    char num[12];
    prop += "{\\sp{\\sn fillShadeColors}{\\sv 8;";
    prop += MyNum2String(count, num, sizeof num);
    prop += ';';
    prop += stops;
    prop += "}}";
}

void fillWeight2RTF(const char* text, std::string& prop)
{
    if (text) WriteEMU(text, prop, "lineWidth");
}

// Writes the two halves of a vector as name + "X" and name + "Y", such as shadowOffsetX. The kind
// decides whether they are EMU or fixed point. A half that is 0 is left out, so "no property" and
// "zero" are the same here.
void fillShadowPropertyVector2RTF(const char* text, std::string& prop, const char* name, short kind)
{
    char *xt = nullptr, *yt = nullptr;
    int32_t x, y;
    if (!CSSVector2D2EMUorFixed(text, xt, yt, x, y, kind)) return;
    std::string n(name);
    if (x != 0) AddShapeProp(prop, (n + "X").c_str(), xt);
    if (y != 0) AddShapeProp(prop, (n + "Y").c_str(), yt);
    XFree(xt);
    XFree(yt);
}

void fillShadowOrigin2RTF(const char* text, std::string& prop)
{
    fillShadowPropertyVector2RTF(text, prop, "shadowOrigin", kCSSFixed);
}

void fillShadowMatrix2RTF(const char* text, std::string& prop)
{
    if (!text) return;
    static const char* names[] = {"shadowScaleXToX", "shadowScaleXToY", "shadowScaleYToX", "shadowScaleYToY"};
    const char* p = text;
    // A field's place decides its property, so an empty field is skipped but still counts:
    // "2,,,3,0,0" writes shadowScaleXToX and shadowScaleYToY. Fields after the fourth are not
    // read.
    for (int i = 0; i < 4; i++) {
        const char* comma = std::strchr(p, ',');
        if (!comma) break; // only fields that a comma ends
        if (comma > p) {
            std::string field(p, comma - p);
            WriteFixed(field.c_str(), prop, names[i]);
        }
        p = comma + 1;
    }
}

short fillFillType2RTF(const char* text, std::string& prop)
{
    static const Word t[] = {{"solid", 0}, {"gradient", 7}, {"gradientradial", 5}, {"gradientRadial", 5},
                             {"gradienttitle", 6}, {"gradientTitle", 6}, {"tile", 2}, {"pattern", 1},
                             {"frame", 3}};
    return WriteWord(text, prop, "fillType", t);
}

// The four words have the numbers they have in fillFillType2RTF. Gradients have no row, so a
// gradient stroke writes no lineType.
short strokeFilltype2RTF(const char* text, std::string& prop)
{
    static const Word t[] = {{"solid", 0}, {"pattern", 1}, {"tile", 2}, {"frame", 3}};
    return WriteWord(text, prop, "lineType", t);
}

short lineStyle2RTF(const char* text, std::string& prop)
{
    static const Word t[] = {{"thinThin", 1}, {"thickThin", 2}, {"thinThick", 3}, {"thickBetweenThin", 4}};
    return WriteWord(text, prop, "lineStyle", t);
}

short dashStyle2RTF(const char* text, std::string& prop)
{
    // "1 1" is a pattern given in numbers and is matched as a whole text like the words; other
    // number patterns write nothing.
    static const Word t[] = {{"dash", 6}, {"dashDot", 8}, {"longDashDotDot", 10}, {"longDash", 7}, {"1 1", 2}};
    return WriteWord(text, prop, "lineDashing", t);
}

short endCap2RTF(const char* text, std::string& prop)
{
    static const Word t[] = {{"round", 0}, {"square", 1}, {"flat", 2}};
    return WriteWord(text, prop, "lineEndCapStyle", t);
}

// A nonzero end picks the line's end, 0 its start, as in the width and length functions below. A
// word without a row, such as "none", writes no arrowhead.
short arrow2RTF(const char* text, std::string& prop, short end)
{
    static const Word t[] = {{"block", 1}, {"classic", 2}, {"diamond", 3}, {"oval", 4}, {"open", 5}};
    return WriteWord(text, prop, end ? "lineEndArrowhead" : "lineStartArrowhead", t);
}

short arrowWidth2RTF(const char* text, std::string& prop, short end)
{
    static const Word t[] = {{"narrow", 0}, {"medium", 1}, {"wide", 2}};
    return WriteWord(text, prop, end ? "lineEndArrowWidth" : "lineStartArrowWidth", t);
}

short arrowLength2RTF(const char* text, std::string& prop, short end)
{
    static const Word t[] = {{"short", 0}, {"medium", 1}, {"long", 2}};
    return WriteWord(text, prop, end ? "lineEndArrowLength" : "lineStartArrowLength", t);
}

short fillShadowType2RTF(const char* text, std::string& prop)
{
    static const Word t[] = {{"double", 1}, {"emboss", 6}, {"perspective", 2}};
    return WriteWord(text, prop, "shadowType", t);
}

// Answers 1 when a setting was written that makes DoTextPath mark the shape as text art. Font,
// size, alignment and spacing alone are written but leave the answer 0.
short textpathStyle2RTF(const char* style, std::string& prop)
{
    if (!style) return 0;
    short flag = 0;
    if (const char* v = After(style, "font-family:")) {
        const char* end;
        // The name may be quoted by the entity: then it starts 6 characters on and ends at the
        // next "&", so &quot;Arial&quot; gives Arial. Otherwise it ends at ";" or with the style.
        if (StartsWith(v, "&quot;")) {
            v += 6;
            end = std::strchr(v, '&');
        } else {
            end = std::strchr(v, ';');
        }
        if (!end) end = v + std::strlen(v);
        std::string font(v, end - v);
        if (font.size() > 255) {
            // font[255] is the first byte to go. While it is a UTF-8 continuation byte the cut
            // moves back to the character's lead byte: a character in bytes 254 to 256 is dropped
            // whole, with the cut at 254.
            size_t cut = 255; // at a character boundary
            while (cut > 0 && ((unsigned char)font[cut] & 0xC0) == 0x80) cut--;
            font.resize(cut);
        }
        // The length test keeps a single quote mark from counting as both the opening and the
        // closing one.
        if (font.size() >= 2 && font.front() == '"' && font.back() == '"') font = font.substr(1, font.size() - 2);
        AddShapePropText(prop, "gtextFont", font.c_str());
    }
    // Lengths are read from their key on, so that the value ends at its own ";".
    if (const char* k = std::strstr(style, "font-size:")) WriteFixed(k, prop, "gtextSize");
    if (const char* v = After(style, "font-style:"); v && std::strstr(v, "italic")) {
        AddShapeProp(prop, "gtextFItalic", "1");
        flag = 1;
    }
    if (const char* v = After(style, "font-weight:"); v && std::strstr(v, "bold")) {
        AddShapeProp(prop, "gtextFBold", "1");
        flag = 1;
    }
    if (const char* v = After(style, "font-variant:"); v && std::strstr(v, "small-caps")) {
        AddShapeProp(prop, "gtextFSmallcaps", "1");
        flag = 1;
    }
    if (const char* v = After(style, "text-decoration:")) {
        if (std::strstr(v, "underline")) AddShapeProp(prop, "gtextFUnderline", "1");
        if (std::strstr(v, "line-through")) {
            AddShapeProp(prop, "gtextFStrikethrough", "1");
            flag = 1;
        }
    }
    // The key is found inside "v-text-align:" too, so both spellings are read here. The stretch
    // variant has a key of its own and is looked up in the whole style: it turns a justified 4
    // into 5.
    if (const char* v = After(style, "text-align:")) {
        const char* value = nullptr;
        if (std::strstr(v, "justify"))
            value = std::strstr(style, "v-text-align-alt:stretch-justify") ? "5" : "4";
        else if (std::strstr(v, "center")) value = "1";
        else if (std::strstr(v, "left")) value = "2";
        else if (std::strstr(v, "right")) value = "3";
        if (value) AddShapeProp(prop, "gtextAlign", value);
    }
    if (const char* k = std::strstr(style, "v-text-spacing:")) WriteFixed(k, prop, "gtextSpacing");
    if (const char* v = After(style, "v-text-kern:")) {
        // The first letter is enough, so "t" and "true" are alike. Switching kerning off also
        // counts as a setting and raises the flag; another letter writes nothing.
        if (*v == 'f' || *v == 't') {
            AddShapeProp(prop, "gtextFKern", *v == 't' ? "1" : "0");
            flag = 1;
        }
    }
    if (const char* v = After(style, "v-rotate-letters:")) {
        if (*v == 'f' || *v == 't') {
            AddShapeProp(prop, "gtextFVertical", *v == 't' ? "1" : "0");
            flag = 1;
        }
    }
    return flag;
}

void textBoxStyle2RTF(const char* style, std::string& prop)
{
    if (!style) return;
    if (const char* v = After(style, "layout-flow:")) {
        const char* value = nullptr;
        // The longer words are tested first because "horizontal" and "vertical" are prefixes of
        // them; the other way round "vertical-ideographic" would write 1 or 2 instead of 3.
        if (StartsWith(v, "horizontal-ideographic")) value = "0";
        else if (StartsWith(v, "vertical-ideographic")) value = "3";
        else if (StartsWith(v, "vertical"))
            value = std::strstr(style, "mso-layout-flow-alt:bottom-to-top") ? "2" : "1";
        else if (StartsWith(v, "horizontal")) value = "4";
        if (value) AddShapeProp(prop, "txflTextFlow", value);
    }
    static const struct { const char* key; const char* name; } pads[] = {
        {"padding-left:", "dxTextLeft"},
        {"padding-top:", "dyTextTop"},
        {"padding-right:", "dxTextRight"},
        {"padding-bottom:", "dyTextBottom"},
    };
    // Each side is looked up by itself, so the keys may come in any order and a missing one writes
    // nothing.
    for (auto& p : pads)
        if (const char* k = std::strstr(style, p.key)) WriteEMU(k, prop, p.name);
    if (const char* v = After(style, "v-text-anchor:")) {
        // Longer words stand before their own prefixes, as the first match ends the search. With
        // "top" first, "top-center" would give 0 instead of 3.
        static const Word anchors[] = {{"top-center", 3}, {"bottom-center-baseline", 6}, {"bottom-center", 5},
                                       {"top", 0}, {"middle-center", 4}, {"middle", 1}, {"bottom", 2}};
        for (const Word& a : anchors)
            if (StartsWith(v, a.word)) {
                AddShapeProp(prop, "anchorText", a.value);
                break;
            }
    }
    if (std::strstr(style, "v-text-wrapping:t")) AddShapeProp(prop, "WrapText", "1");
    if (std::strstr(style, "mso-fit-shape-to-text:t")) AddShapeProp(prop, "fFitShapeToText", "1");
}

// The order is left, top, right, bottom. An empty field writes nothing but keeps its place:
// ",7.2pt,,3.6pt" sets the top and the bottom. The fourth field needs no comma and takes the rest
// of the text.
void textBoxInset2RTF(const char* text, std::string& prop)
{
    if (!text) return;
    static const char* names[] = {"dxTextLeft", "dyTextTop", "dxTextRight", "dyTextBottom"};
    const char* p = text;
    for (int i = 0; i < 4; i++) {
        std::string field;
        if (i < 3) {
            const char* comma = std::strchr(p, ',');
            if (!comma) break; // a field without its comma is not read, nor any later one
            field.assign(p, comma - p);
            p = comma + 1;
        } else {
            field = p;
        }
        if (!field.empty()) WriteEMU(field.c_str(), prop, names[i]);
    }
}

#include "BPictureBuilder.h"
#include "BShapeXML.h"
#include "BXMLUtilities.h"

namespace {

// True for "t" and "true"; false for a missing or empty attribute. Callers write a property only
// for true, so an explicit "f" leaves it out rather than writing 0.
bool BeginsWithT(xmlNode* node, const char* name)
{
    std::string v;
    return ShapeAttr(node, name, v) && !v.empty() && v[0] == 't';
}

// Crop amounts are 16.16 fractions; the rectangle keeps them as 16-bit.
int16_t CropValue(const char* text, std::string& prop, const char* name)
{
    int32_t value = 0;
    char* fixed = CSSUnits2Fixed(text, value);
    if (fixed) AddShapeProp(prop, name, fixed);
    XFree(fixed);
    // The property above keeps the full value; only the rectangle's copy is limited. A crop of
    // 0.25 is 16384 and fits, while 0.5 is 32768 and becomes 32767.
    return value > INT16_MAX ? INT16_MAX : value < INT16_MIN ? INT16_MIN : (int16_t)value;
}

} // namespace

void CPictureBuilder::DoFill(xmlNode* fill, std::string& prop, int16_t type)
{
    std::string v;
    if (BeginsWithT(fill, "on")) AddShapeProp(prop, "fFilled", "1");
    if (ShapeAttr(fill, "type", v)) fillFillType2RTF(v.c_str(), prop);
    if (ShapeAttr(fill, "src", v)) {
        // The source text itself is not used, so v is filled again with the fill's type, which the
        // pattern test below needs. "filltype" is the fallback when there is no "type".
        if (!ShapeAttr(fill, "type", v)) ShapeAttr(fill, "filltype", v);
        // Where the writer puts the picture when the shape has no picture property.
        if (type == kColorLine) prop += "{\\sp{\\sn lineFillBlip}{\\sv }}";
        else if (v == "pattern") prop += "{\\sp{\\sn fillBlip}{\\sv }}";
    }
    if (ShapeAttr(fill, "opacity", v)) fillOpacity2RTF(v.c_str(), prop, kColorFill);
    if (ShapeAttr(fill, "opacity2", v)) fillOpacity2RTF(v.c_str(), prop, kColorFillBack);
    if (ShapeAttr(fill, "color", v)) fillColor2RTF(v.c_str(), prop, kColorFill);
    if (ShapeAttr(fill, "color2", v)) fillColor2RTF(v.c_str(), prop, kColorFillBack);
    if (ShapeAttr(fill, "focus", v)) fillFocus2RTF(v.c_str(), prop);
    if (ShapeAttr(fill, "angle", v)) fillAngle2RTF(v.c_str(), prop);
    if (ShapeAttr(fill, "colors", v)) fillpresetColors2RTF(v.c_str(), prop);
}

void CPictureBuilder::DoStroke(xmlNode* stroke, std::string& prop)
{
    std::string v;
    if (BeginsWithT(stroke, "on")) AddShapeProp(prop, "fLine", "1");
    if (ShapeAttr(stroke, "weight", v)) fillWeight2RTF(v.c_str(), prop);
    if (ShapeAttr(stroke, "color", v)) fillColor2RTF(v.c_str(), prop, kColorLine);
    if (ShapeAttr(stroke, "color2", v)) fillColor2RTF(v.c_str(), prop, kColorLineBack);
    if (ShapeAttr(stroke, "linestyle", v)) lineStyle2RTF(v.c_str(), prop);
    if (ShapeAttr(stroke, "endcap", v)) endCap2RTF(v.c_str(), prop);
    if (ShapeAttr(stroke, "dashstyle", v)) dashStyle2RTF(v.c_str(), prop);
    // The last argument picks the end of the line: 0 for the start, 1 for the end.
    if (ShapeAttr(stroke, "startarrow", v)) arrow2RTF(v.c_str(), prop, 0);
    if (ShapeAttr(stroke, "endarrow", v)) arrow2RTF(v.c_str(), prop, 1);
    if (ShapeAttr(stroke, "startarrowwidth", v)) arrowWidth2RTF(v.c_str(), prop, 0);
    if (ShapeAttr(stroke, "endarrowwidth", v)) arrowWidth2RTF(v.c_str(), prop, 1);
    if (ShapeAttr(stroke, "startarrowlength", v)) arrowLength2RTF(v.c_str(), prop, 0);
    if (ShapeAttr(stroke, "endarrowlength", v)) arrowLength2RTF(v.c_str(), prop, 1);
    if (ShapeAttr(stroke, "filltype", v)) strokeFilltype2RTF(v.c_str(), prop);
}

void CPictureBuilder::DoShadow(xmlNode* shadow, std::string& prop)
{
    std::string v;
    if (BeginsWithT(shadow, "on")) AddShapeProp(prop, "fShadow", "1");
    if (ShapeAttr(shadow, "type", v)) fillShadowType2RTF(v.c_str(), prop);
    if (ShapeAttr(shadow, "origin", v)) fillShadowOrigin2RTF(v.c_str(), prop);
    if (ShapeAttr(shadow, "color", v)) fillColor2RTF(v.c_str(), prop, kColorShadow);
    if (ShapeAttr(shadow, "color2", v)) fillColor2RTF(v.c_str(), prop, kColorShadowHilight);
    if (ShapeAttr(shadow, "opacity", v)) fillOpacity2RTF(v.c_str(), prop, kColorShadow);
    // Offsets are lengths and go out in EMU, unlike the origin, which is written in fixed point.
    if (ShapeAttr(shadow, "offset", v)) fillShadowPropertyVector2RTF(v.c_str(), prop, "shadowOffset", kCSSEMU);
    if (ShapeAttr(shadow, "offset2", v))
        fillShadowPropertyVector2RTF(v.c_str(), prop, "shadowSecondOffset", kCSSEMU);
    if (ShapeAttr(shadow, "matrix", v)) fillShadowMatrix2RTF(v.c_str(), prop);
}

void CPictureBuilder::DoImageData(xmlNode* imagedata, std::string& prop, Rect& crop, int16_t& count)
{
    std::string v;
    if (ShapeAttr(imagedata, "src", v)) prop += kPibProperty;
    if (ShapeAttr(imagedata, "id", v)) {
        prop += kPibProperty;
        CountPicture(count);
    }
    // A side without its attribute keeps the value the caller put in crop.
    if (ShapeAttr(imagedata, "cropleft", v)) crop.left = CropValue(v.c_str(), prop, "cropFromLeft");
    if (ShapeAttr(imagedata, "cropright", v)) crop.right = CropValue(v.c_str(), prop, "cropFromRight");
    if (ShapeAttr(imagedata, "croptop", v)) crop.top = CropValue(v.c_str(), prop, "cropFromTop");
    if (ShapeAttr(imagedata, "cropbottom", v)) crop.bottom = CropValue(v.c_str(), prop, "cropFromBottom");
    if (ShapeAttr(imagedata, "blacklevel", v)) WriteFixed(v.c_str(), prop, "pictureBrightness");
    if (ShapeAttr(imagedata, "gain", v)) WriteFixed(v.c_str(), prop, "pictureContrast");
    if (BeginsWithT(imagedata, "grayscale")) AddShapeProp(prop, "pictureGray", "1");
    if (BeginsWithT(imagedata, "bilevel")) AddShapeProp(prop, "pictureBiLevel", "1");
}

void CPictureBuilder::DoTextPath(xmlNode* textpath, std::string& prop)
{
    std::string v;
    int16_t flag = 0;
    if (ShapeAttr(textpath, "style", v)) flag = textpathStyle2RTF(v.c_str(), prop);
    static const struct { const char* attr; const char* name; } fits[] = {
        {"fitpath", "gtextFBestFit"}, {"fitshape", "gtextFStretch"}, {"trim", "gtextFShrinkFit"},
        {"xscale", "gtextFDxMeasure"}};
    for (auto& f : fits)
        if (BeginsWithT(textpath, f.attr)) {
            AddShapeProp(prop, f.name, "1");
            flag = 1;
        }
    if (ShapeAttr(textpath, "string", v)) AddShapePropText(prop, "gtextUNICODE", v.c_str());
    // Written last, once the style and the fit attributes have both had their say. A string
    // attribute adds its text but does not raise the flag.
    if (flag) AddShapeProp(prop, "fGtext", "1");
}

void CPictureBuilder::DoTextBox(xmlNode* textbox, std::string& prop, std::string& textBox)
{
    std::string v;
    // Style padding and inset write the same four property names; where both are given, the
    // inset's come later in prop.
    if (ShapeAttr(textbox, "style", v)) textBoxStyle2RTF(v.c_str(), prop);
    if (ShapeAttr(textbox, "inset", v)) textBoxInset2RTF(v.c_str(), prop);
    xmlNode* owner = FindGraphicParent(textbox);
    // Without a graphic parent there is no name to refer to, so no token is added, though the
    // properties above stay. The token goes to textBox, apart from prop.
    if (owner) {
        // The token the writer replaces by the graphic story of that name.
        textBox += ' ';
        textBox += kTextBoxOpen;
        AppendRTFText(textBox, VMLTextBoxName(owner).c_str());
        textBox += kTextBoxClose;
    }
}
