// VML shapes and groups: one RTF shape group per shape, a group shape per v:group.
#include "BVMLShape.h"

#include <cstring>
#include <vector>

#include "BCSSStyle.h"
#include "BShapeText.h"

namespace {

// Gives the text from b up to e without spaces and tabs at either end; other white space stays. A
// range holding only blanks gives an empty string, because the first loop stops at e.
std::string Trimmed(const char* b, const char* e)
{
    while (b < e && (*b == ' ' || *b == '\t')) b++;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t')) e--;
    return std::string(b, e - b);
}

// Splits at every comma.
std::vector<std::string> SplitCommas(const char* text)
{
    // The answer has one part more than the text has commas: "1,,3" gives "1", "" and "3", and an
    // empty text gives one empty part. A caller that has checked for a comma may therefore read
    // parts 0 and 1 without testing the size.
    std::vector<std::string> parts;
    const char* p = text;
    for (;;) {
        const char* comma = std::strchr(p, ',');
        const char* end = comma ? comma : p + std::strlen(p);
        parts.push_back(Trimmed(p, end));
        if (!comma) break;
        p = comma + 1;
    }
    return parts;
}

// A base-10 integer as the XML readers take one: optional "-", then digits.
int64_t IntegerOf(const std::string& s)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int64_t v = 0;
    // Digits stop being added once v reaches INT32_MAX, so the 64-bit value cannot overflow and
    // still lies beyond 32 bits for ClampLong to cut: "99999999999" stops at 9999999999. Reading
    // ends at the first character that is not a digit, so "12.7" gives 12.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++)
        if (v < INT32_MAX) v = v * 10 + (s[i] - '0');
    return negative ? -v : v;
}

} // namespace

int32_t type2RTF(const char* text, std::string& prop)
{
    if (!text) return -1;
    const char* t = std::strstr(text, "_t");
    if (!t) return -1;
    std::string rest(t + 2);
    // What follows "_t" must be a whole number to its very end. In "#_x0000_t202" the first "_t"
    // stands before 202; a text that goes on after the number, or has a decimal point, is refused
    // before anything is written.
    if (rest.empty() || !IsNumberText(rest.c_str()) || rest.find('.') != std::string::npos) return -1;
    AddShapeProp(prop, "shapeType", rest.c_str());
    // The property above carries the digits as they were written, while the answer is cut to 32
    // bits for comparisons and for use as a colour selector.
    return ClampLong(IntegerOf(rest));
}

void adj2RTF(const char* text, std::string& prop)
{
    if (!text) return;
    std::vector<std::string> values = SplitCommas(text);
    for (size_t k = 0; k < values.size(); k++) {
        // A skipped value still uses up its place, so later ones keep their own names: "10,x,30"
        // writes adjustValue 10 and adjust3Value 30.
        if (!IsNumberText(values[k].c_str())) continue; // only numbers are copied
        if (k == 0) {
            AddShapeProp(prop, "adjustValue", values[k].c_str());
        } else {
            std::string name = "adjust" + std::to_string(k + 1) + "Value";
            AddShapeProp(prop, name.c_str(), values[k].c_str());
        }
    }
}

int16_t fillGroupCoordOrigin2RTF(const char* text, std::string& prop, int32_t& x, int32_t& y)
{
    // The origin is zeroed before any test, so after a refusal the caller can still pass x and y
    // on to fillGroupCoordSize2RTF.
    x = y = 0;
    if (!text || !std::strchr(text, ',')) return 0;
    std::vector<std::string> v = SplitCommas(text);
    // Both numbers are tested before either is written, so half an origin never goes out. Parts
    // after the second are ignored.
    if (!IsNumberText(v[0].c_str()) || !IsNumberText(v[1].c_str())) return 0;
    AddShapeProp(prop, "groupLeft", v[0].c_str());
    AddShapeProp(prop, "groupTop", v[1].c_str());
    x = ClampLong(IntegerOf(v[0]));
    y = ClampLong(IntegerOf(v[1]));
    return 1;
}

int16_t fillGroupCoordSize2RTF(const char* text, std::string& prop, int32_t x, int32_t y)
{
    if (!text || !std::strchr(text, ',')) return 0;
    std::vector<std::string> v = SplitCommas(text);
    if (!IsNumberText(v[0].c_str()) || !IsNumberText(v[1].c_str())) return 0;
    // RTF wants the far edges, not the extent, so the origin is added: origin 100,200 with size
    // 1000,500 gives groupRight 1100 and groupBottom 700. The sum is made in 64 bits and then cut,
    // since two large 32-bit values could overflow.
    AddShapeProp(prop, "groupRight", ClampLong(x + IntegerOf(v[0])));
    AddShapeProp(prop, "groupBottom", ClampLong(y + IntegerOf(v[1])));
    return 1;
}

void fillCoordSize2RTF(const char* text, std::string& prop)
{
    if (!text) return;
    std::vector<std::string> v = SplitCommas(text);
    // One part that is not a number drops the whole attribute, so a box with some of its edges
    // missing is never written.
    for (const std::string& s : v)
        if (!IsNumberText(s.c_str())) return;
    // Two values are the right and bottom edges, with left and top left unwritten; four are left,
    // top, right and bottom. Any other number of values writes nothing.
    if (v.size() == 2) {
        AddShapeProp(prop, "geoRight", v[0].c_str());
        AddShapeProp(prop, "geoBottom", v[1].c_str());
    } else if (v.size() == 4) {
        AddShapeProp(prop, "geoLeft", v[0].c_str());
        AddShapeProp(prop, "geoTop", v[1].c_str());
        AddShapeProp(prop, "geoRight", v[2].c_str());
        AddShapeProp(prop, "geoBottom", v[3].c_str());
    }
}

void wrapcoords2RTF(const char* text, std::string& prop)
{
    if (!text) return;
    // The list is built apart from prop because a bad field further on returns early, and prop
    // must then be unchanged.
    std::string list = "(";
    int32_t commas = 0;
    const char* p = text;
    for (int i = 0;; i++) {
        const char* space = std::strchr(p, ' ');
        const char* end = space ? space : p + std::strlen(p);
        // Fields are parted by exactly one space. A doubled, leading or trailing space makes an
        // empty field and drops the polygon.
        if (end == p || !IsNumberText(p, end - p)) return; // every field must be a number
        list.append(p, end - p);
        if (!space) break;
        // A field at an even place is an x and is followed by a comma; one at an odd place is a y
        // and closes its pair. "0 0 0 21600 21600 0" becomes (0,0);(0,21600);(21600,0) with commas
        // at 3, which is the vertex count the property must start with.
        if (i % 2 == 0) {
            list += ',';
            commas++;
        } else {
            list += ");(";
        }
        p = space + 1;
    }
    list += ')';
    // A single number has no comma and so no vertex; nothing is written for it.
    if (!commas) return;
    char num[12];
    prop += "{\\sp{\\sn pWrapPolygonVertices}{\\sv 8;";
    prop += MyNum2String(commas, num, sizeof num);
    prop += ';';
    prop += list;
    prop += "}}";
}

bool IsTrueWord(const char* text)
{
    // A null text is false. The comparison is exact, so capitals such as "True" do not count.
    if (!text) return false;
    for (const char* w : {"t", "1", "true", "y", "yes", "on"})
        if (std::strcmp(text, w) == 0) return true;
    return false;
}

void hrpct2RTF(const char* text, std::string& prop)
{
    if (text && *text && IsNumberText(text)) AddShapeProp(prop, "pctHR", text);
}

void hralign2RTF(const char* text, std::string& prop)
{
    if (!text) return;
    if (std::strcmp(text, "left") == 0) AddShapeProp(prop, "alignHR", "0");
    else if (std::strcmp(text, "center") == 0) AddShapeProp(prop, "alignHR", "1");
    else if (std::strcmp(text, "right") == 0) AddShapeProp(prop, "alignHR", "2");
}

int16_t hr2RTF(const char* text, std::string& prop)
{
    // The answer 1 is what makes BuildRegularShape go on to the rule's height, width and standard
    // flag and set its shape type to 1.
    if (!IsTrueWord(text)) return 0;
    AddShapeProp(prop, "fHorizRule", "1");
    return 1;
}

void hrstd2RTF(const char* text, std::string& prop)
{
    // Unlike hr2RTF this writes the property either way: a null or unknown word gives "0".
    AddShapeProp(prop, "fStandardHR", IsTrueWord(text) ? "1" : "0");
}

void hrnoshade2RTF(const char* text, std::string& prop)
{
    AddShapeProp(prop, "fNoshadeHR", IsTrueWord(text) ? "1" : "0");
}

void styleHR2RTF(const char* style, std::string& prop)
{
    if (!style) return;
    if (const char* k = std::strstr(style, "height:")) {
        // The converter gets the text from the property name onward, not just the value. A result
        // of 0 writes nothing, which leaves the height to the reader's default.
        int32_t v = CSSUnits2Twips(k);
        if (v) AddShapeProp(prop, "dxHeightHR", v);
    }
    if (const char* k = std::strstr(style, "width:")) {
        int32_t v = CSSUnits2Twips(k);
        if (v) AddShapeProp(prop, "dxWidthHR", v);
    }
}

void PolylineToRTF(const char* points, std::string& shape, std::string& prop, int16_t depth)
{
    // Without a comma there is no pair, so neither a box nor vertices are written.
    if (!points || !std::strchr(points, ',')) return;
    std::vector<int32_t> xs, ys;
    int64_t minX = 20000, minY = 20000, maxX = 0, maxY = 0;
    int32_t x = 0;
    bool haveX = false;
    const char* p = points;
    for (;;) {
        const char* comma = std::strchr(p, ',');
        std::string field = comma ? std::string(p, comma - p) : std::string(p);
        int32_t v = CSSUnits2Twips(field.c_str());
        // haveX tells which half of a pair comes next. An x is held in x until its y arrives, and
        // only then do both enter the lists, which keeps xs and ys equally long.
        if (!haveX && comma) {
            x = v;
            haveX = true;
            if (x < minX) minX = x;
            if (x > maxX) maxX = x;
        } else {
            // A y; the value after the last comma is always one.
            if (v < minY) minY = v;
            if (v > maxY) maxY = v;
            if (haveX) {
                xs.push_back(x);
                ys.push_back(v);
            }
            haveX = false;
        }
        if (!comma) break;
        p = comma + 1;
    }
    // The box takes the extremes, and the vertices below are written relative to its left top
    // corner. Points (100,200) and (400,500) in twips give the box 100,200,400,500 and the list
    // 2;(0,0);(300,300).
    fillShapeEnclosure(shape, prop, depth, (int32_t)minX, (int32_t)minY, (int32_t)maxX, (int32_t)maxY);
    // Counts and coordinates are written whole: a cut number would move the vertex.
    char num[12];
    std::string list = "{\\sp{\\sn pVerticies}{\\sv 8;";
    list += MyNum2String((int32_t)xs.size(), num, sizeof num);
    for (size_t i = 0; i < xs.size(); i++) {
        list += ";(";
        // minX and minY are 64-bit, so the difference cannot overflow before ClampLong brings it
        // back to 32 bits.
        list += MyNum2String(ClampLong(xs[i] - minX), num, sizeof num);
        list += ',';
        list += MyNum2String(ClampLong(ys[i] - minY), num, sizeof num);
        list += ')';
    }
    list += "}}";
    prop += list;
}

void LineToRTF(const char* from, const char* to, std::string& shape, std::string& prop, int16_t depth)
{
    // Holds from x, from y, to x, to y. An end that is null, or a y without its comma, stays 0.
    int32_t v[4] = {0, 0, 0, 0};
    const char* ends[2] = {from, to};
    for (int i = 0; i < 2; i++) {
        if (!ends[i]) continue;
        const char* comma = std::strchr(ends[i], ',');
        std::string first = comma ? std::string(ends[i], comma - ends[i]) : std::string(ends[i]);
        v[2 * i] = CSSUnits2Twips(first.c_str());
        if (comma) v[2 * i + 1] = CSSUnits2Twips(comma + 1);
    }
    fillShapeEnclosure(shape, prop, depth, v[0], v[1], v[2], v[3]);
}

#include "BDrawingML.h"
#include "BPictureBuilder.h"
#include "BShapeXML.h"
#include "BVMLFill.h"
#include "BXMLUtilities.h"

void CPictureBuilder::BuildLineCoordinate(xmlNode* line, std::string& shape, std::string& prop, int16_t depth)
{
    std::string from, to;
    bool hasFrom = ShapeAttr(line, "from", from), hasTo = ShapeAttr(line, "to", to);
    // A missing attribute goes down as null rather than as an empty string, so LineToRTF leaves
    // that end at 0,0. The strings live in this frame for as long as their pointers are used.
    LineToRTF(hasFrom ? from.c_str() : nullptr, hasTo ? to.c_str() : nullptr, shape, prop, depth);
}

void CPictureBuilder::BuildFreeFormVerticies(xmlNode* polyline, std::string& shape, std::string& prop, int16_t depth)
{
    std::string points;
    if (ShapeAttr(polyline, "points", points)) PolylineToRTF(points.c_str(), shape, prop, depth);
}

void CPictureBuilder::BuildGroup(xmlNode* group, std::string& shape, std::string& prop, Rect& pict, Rect& crop,
                          int16_t depth)
{
    std::string value;
    if (ShapeAttr(group, "style", value)) {
        int16_t vertical = 0, horizontal = 0;
        style2RTF(value.c_str(), shape, prop, vertical, horizontal, pict, crop, depth);
    }
    int32_t x = 0, y = 0;
    // The origin has to be read before the size, since the far edges are counted from it. Without
    // a "coordorigin" x and y stay 0 and the size alone gives the edges.
    if (ShapeAttr(group, "coordorigin", value)) fillGroupCoordOrigin2RTF(value.c_str(), prop, x, y);
    if (ShapeAttr(group, "coordsize", value)) fillGroupCoordSize2RTF(value.c_str(), prop, x, y);
    shape += "\\shpwr3\\shpwrk0";
}

int16_t CPictureBuilder::BuildSimpleShapeCommon(xmlNode* element, std::string& shape, std::string& prop,
                                         std::string& textBox, int16_t type, Rect& pict, Rect& crop, int16_t& count,
                                         int16_t depth)
{
    // Room for three digits and the terminator; the types VM_BuildElement passes are 0, 1, 2, 3
    // and 20. A caller with a longer number needs a larger buffer.
    char num[4];
    AddShapeProp(prop, "shapeType", MyNum2String(type, num, sizeof num));
    // The type handed on is not -1, so BuildRegularShape does not look at a "type" attribute and
    // shapeType is written once.
    return BuildRegularShape(element, shape, prop, textBox, type, pict, crop, count, depth);
}

int16_t CPictureBuilder::BuildRegularShape(xmlNode* element, std::string& shape, std::string& prop, std::string& textBox,
                                    int16_t type, Rect& pict, Rect& crop, int16_t& count, int16_t depth)
{
    int16_t answer = 0;
    int32_t shapeType = type;
    std::string value, style;
    // A type of -1 means the element name does not settle it, as with v:shape. It stays -1 when
    // the attribute is absent or holds no usable "_t" number.
    if (shapeType == -1 && ShapeAttr(element, "type", value)) shapeType = type2RTF(value.c_str(), prop);
    if (ShapeAttr(element, "adj", value)) adj2RTF(value.c_str(), prop);

    int16_t inlined = 0, vertical = 0, horizontal = 0;
    bool hasStyle = ShapeAttr(element, "style", style);
    // Besides writing the position, this reports whether the shape is inlined and whether the
    // style already settled its vertical and horizontal anchors. Those answers steer the w10:wrap
    // child and the wrap defaults further down.
    if (hasStyle) inlined = style2RTF(style.c_str(), shape, prop, vertical, horizontal, pict, crop, depth);

    if (ShapeAttr(element, "wrapcoords", value)) wrapcoords2RTF(value.c_str(), prop);
    if (ShapeAttr(element, "hrpct", value)) hrpct2RTF(value.c_str(), prop);
    if (ShapeAttr(element, "hralign", value)) hralign2RTF(value.c_str(), prop);
    if (ShapeAttr(element, "hr", value) && hr2RTF(value.c_str(), prop)) {
        if (hasStyle) styleHR2RTF(style.c_str(), prop);
        if (ShapeAttr(element, "hrstd", value)) hrstd2RTF(value.c_str(), prop);
        // From here on a horizontal rule counts as type 1, for the fill selector and for the
        // picture test at the end. The shapeType property already in prop is not rewritten.
        shapeType = 1;
    }
    if (ShapeAttr(element, "hrnoshade", value)) hrnoshade2RTF(value.c_str(), prop);
    else AddShapeProp(prop, "fNoshadeHR", "0");

    bool wroteType = false, wroteSide = false;
    for (xmlNode* c = element->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (VerifyNode(c, "w10", "wrap")) {
            if (ShapeAttr(c, "type", value) && wraptype2RTF(value.c_str(), shape)) wroteType = true;
            if (ShapeAttr(c, "side", value) && wrapside2RTF(value.c_str(), shape)) wroteSide = true;
            // An anchor from the style wins over the one on the wrap element. With neither, the
            // shape hangs on the column, and below on the paragraph.
            if (!horizontal) {
                if (ShapeAttr(c, "anchorx", value)) wrapanchorx2RTF(value.c_str(), shape, prop);
                else shape += "\\shpbxcolumn";
            }
            if (!vertical) {
                if (ShapeAttr(c, "anchory", value)) wrapanchory2RTF(value.c_str(), shape, prop);
                else shape += "\\shpbypara";
            }
        } else if (VerifyNode(c, "w10", "anchorlock")) {
            shape += "\\shplockanchor";
        } else if (VerifyNode(c, "o", "lock")) {
            if (ShapeAttr(c, "aspectratio", value) && value == "t") AddShapeProp(prop, "fLockAspectRatio", "1");
        } else if (VerifyNode(c, "v", "imagedata")) {
            DoImageData(c, prop, crop, count);
        } else if (VerifyNode(c, "w", "binData")) {
            CountPicture(count);
        } else if (VerifyNode(c, "v", "fill")) {
            DoFill(c, prop, (int16_t)ClampShort(shapeType));
        } else if (VerifyNode(c, "v", "stroke")) {
            DoStroke(c, prop);
        } else if (VerifyNode(c, "v", "textpath")) {
            DoTextPath(c, prop);
            // Tells VM_BuildElement that the shape carries WordArt text, which it marks with
            // \defshp inside an inlined picture.
            answer = 1;
        } else if (VerifyNode(c, "v", "shadow")) {
            DoShadow(c, prop);
        } else if (VerifyNode(c, "v", "textbox")) {
            DoTextBox(c, prop, textBox);
        }
    }
    // Only an outermost shape that floats gets default wrapping. Group members are left out
    // because BuildGroup writes the wrap for the group, and an inlined shape sits in the line of
    // text.
    if (depth == 0 && !inlined) {
        if (!wroteType) shape += "\\shpwr3";
        if (!wroteSide) shape += "\\shpwrk0";
    }
    bool has = ShapeAttr(element, "allowincell", value);
    // Absent counts as allowed: only the exact value "f" writes 0. fAllowOverlap follows the same
    // rule.
    AddShapeProp(prop, "fLayoutInCell", has && value == "f" ? "0" : "1");
    has = ShapeAttr(element, "allowoverlap", value);
    AddShapeProp(prop, "fAllowOverlap", has && value == "f" ? "0" : "1");
    if (ShapeAttr(element, "strokecolor", value)) fillColor2RTF(value.c_str(), prop, kColorLine);
    if (ShapeAttr(element, "stroked", value)) {
        // Only "t" and "f" are known; another value writes nothing rather than forcing the line on
        // or off. "filled" works alike.
        if (value == "t") AddShapeProp(prop, "fLine", "1");
        else if (value == "f") AddShapeProp(prop, "fLine", "0");
    }
    if (ShapeAttr(element, "filled", value)) {
        if (value == "t") AddShapeProp(prop, "fFilled", "1");
        else if (value == "f") AddShapeProp(prop, "fFilled", "0");
    }
    // The selector is the shape type, which shares its numbers with the kColor constants: the 20
    // of a v:line equals kColorLine. Renumbering either changes where this colour is written.
    if (ShapeAttr(element, "fillcolor", value)) fillColor2RTF(value.c_str(), prop, (int16_t)ClampShort(shapeType));
    if (ShapeAttr(element, "strokeweight", value)) fillWeight2RTF(value.c_str(), prop);
    if (ShapeAttr(element, "coordsize", value)) fillCoordSize2RTF(value.c_str(), prop);
    // This comes last because the image and binData children above may have changed count, and the
    // mark has to replace their result.
    if (inlined && shapeType == 75) count = kPictureOnly;
    return answer;
}

void CPictureBuilder::VM_BuildElement(xmlNode* element, std::string& shape, std::string& prop, std::string& textBox,
                               Rect& pict, Rect& crop, int16_t& depth, int16_t& count, int16_t inlined)
{
    int16_t lastShapeAnswer = 0;
    for (xmlNode* c = element ? element->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (VerifyNode(c, "v", "group")) {
            // A group shape holding its members, whatever its place among the children.
            shape += "{\\shpgrp{\\*\\shpinst";
            AddHeaderInShape(c, shape);
            BuildGroup(c, shape, prop, pict, crop, depth);
            // The group's own properties must stand before its members. prop is then emptied, or
            // the first member would repeat them.
            shape += prop;
            prop.clear();
            depth++;
            // Members are built one level deeper and never as inlined pictures. A depth above 0
            // keeps them from writing a header or default wrapping of their own, and the count is
            // put back afterwards for the next sibling.
            VM_BuildElement(c, shape, prop, textBox, pict, crop, depth, count, 0);
            depth--;
            shape += "}}";
            prop.clear();
            continue;
        }
        // The opening is written before it is known whether the element is a shape; mark is where
        // the text is cut back to if it is not.
        const size_t mark = shape.size();
        if (inlined) {
            shape += "{\\pict";
        } else {
            shape += "{\\shp{\\*\\shpinst";
            if (depth == 0) AddHeaderInShape(c, shape);
        }
        bool built = true;
        if (VerifyNode(c, "v", "shape")) {
            lastShapeAnswer = BuildRegularShape(c, shape, prop, textBox, -1, pict, crop, count, depth);
        } else if (VerifyNode(c, "v", "line")) {
            BuildSimpleShapeCommon(c, shape, prop, textBox, 20, pict, crop, count, depth);
            // Coordinates follow the common part, so the box from the "from" and "to" points is
            // written after whatever the style gave.
            BuildLineCoordinate(c, shape, prop, depth);
        } else if (VerifyNode(c, "v", "polyline")) {
            BuildSimpleShapeCommon(c, shape, prop, textBox, 0, pict, crop, count, depth);
            BuildFreeFormVerticies(c, shape, prop, depth);
        } else if (VerifyNode(c, "v", "rect")) {
            BuildSimpleShapeCommon(c, shape, prop, textBox, 1, pict, crop, count, depth);
        } else if (VerifyNode(c, "v", "roundrect")) {
            BuildSimpleShapeCommon(c, shape, prop, textBox, 2, pict, crop, count, depth);
            AdjustArcSize(c, prop);
        } else if (VerifyNode(c, "v", "oval")) {
            BuildSimpleShapeCommon(c, shape, prop, textBox, 3, pict, crop, count, depth);
        } else {
            if (VerifyNode(c, "w", "binData")) CountPicture(count);
            built = false;
        }
        if (built) {
            if (inlined) {
                // This opens the second brace of an inlined picture. The floating form opened both
                // of its braces at the start, so the same pair of closing braces below ends either
                // one.
                shape += "{\\*\\picprop";
                if (lastShapeAnswer == 1) shape += "\\defshp";
            }
            shape += prop;
            prop.clear();
            // The text goes inside the shape's braces, after its properties. Emptying textBox
            // keeps the next sibling from getting the same text.
            if (!textBox.empty()) {
                shape += "{\\shptxt";
                shape += textBox;
                shape += "}";
                textBox.clear();
            }
            shape += "}}";
        } else {
            // Drops the opening of an element that is no shape, leaving the braces balanced. A
            // w:binData still keeps its effect on count.
            shape.resize(mark);
        }
    }
}
