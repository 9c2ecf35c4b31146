/*
 * Turns the style text of a shape into RTF control words and shape properties. style2RTF looks up
 * each key as a substring and hands the text from that key onward to the converters, which cut out
 * the value between the first colon and the first semicolon. The length converters all end in
 * ConvertValue, which works in whole numbers and takes the unit's worth from UnitFactor. Results
 * are appended to the caller's shape and prop strings, and number texts returned as char* are
 * blocks the caller releases with XFree.
 */
#include "BCSSStyle.h"

#include <cstdio>
#include <cstring>

#include "BAlloc.h"
#include "BShapeText.h"
#include "BShapeXML.h"
#include "BXMLUtilities.h"

namespace {

using u128 = unsigned __int128;

// Places beyond this are not tracked: such digits can only saturate the result.
const u128 kPlaceLimit = (u128)1000000000000000000ULL * 1000000000000ULL; // 10^30

// Returns what one unit is worth in the measure asked for and moves e back over the unit, leaving
// the number. The unit has to stand directly before e, otherwise the number counts as bare.
int64_t UnitFactor(const char* b, const char*& e, short kind)
{
    size_t n = e - b;
    struct Unit { const char* name; int64_t twips, emu, fixed; };
    // An inch is 1440 twips, 914400 EMU and, in fixed form, 72 points times 65536 = 4718592. The
    // metric entries are rounded to whole numbers.
    static const Unit units2[] = {
        {"pt", 20, 12700, 65536},
        {"in", 1440, 914400, 4718592},
        {"cm", 567, 360000, 1835008},
        {"mm", 57, 36000, 183501},
    };
    auto pick = [kind](const Unit& u) -> int64_t {
        switch (kind) {
        case kCSSTwips: return u.twips;
        case kCSSEMU: return u.emu;
        case kCSSFixed: return u.fixed;
        default: return 1;
        }
    };
    if (n >= 2) {
        for (const Unit& u : units2)
            if (e[-2] == u.name[0] && e[-1] == u.name[1]) {
                e -= 2;
                return pick(u);
            }
    }
    if (n >= 1 && e[-1] == 'f') {
        e -= 1;
        return 1;
    }
    if (n >= 1 && e[-1] == '%') {
        e -= 1;
        // One hundredth of 65536 cut to a whole number, so 50% gives 32750.
        return kind == kCSSFixed ? 655 : 1;
    }
    // A bare number is scaled only for the fixed form, where 0.5 gives 32768.
    return kind == kCSSFixed ? 65536 : 1;
}

// One value between b and e: digits read from the right, "." records the divisor,
// the leftmost sign wins, every other character is skipped.
int32_t ConvertValue(const char* b, const char* e, short kind)
{
    if (!b || e <= b) return 0;
    int64_t factor = UnitFactor(b, e, kind);
    u128 sum = 0, place = 1, divisor = 0;
    bool bigPlace = false, saturated = false, negative = false;
    // For 1.5in in twips the factor is 1440 and 1.5 is left: 5 is added at place 1, the point
    // records divisor 10, and 1 is added at place 10. The sum 15 gives 15 * 1440 / 10 = 2160.
    for (const char* p = e - 1; p >= b; p--) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            if (c != '0') {
                // A zero this far left adds nothing, so a long run of leading zeros does not
                // saturate the value.
                if (bigPlace) saturated = true;
                else sum += (u128)(c - '0') * place;
            }
            if (!bigPlace) {
                place *= 10;
                if (place > kPlaceLimit) bigPlace = true;
            }
        } else if (c == '.') {
            if (p != e - 1) divisor = place;
        } else if (c == '-') {
            negative = true;
        } else if (c == '+') {
            negative = false;
        }
    }
    u128 result;
    if (saturated) {
        result = (u128)INT32_MAX;
    } else {
        // Multiplying first keeps the decimals that a division would drop. The sum stays below
        // 10^31 and the largest factor is 4718592, so the product is under 5 * 10^37 and fits in
        // 128 bits.
        result = sum * (u128)factor;
        if (divisor) result /= divisor;
        if (result > (u128)INT32_MAX) result = (u128)INT32_MAX;
    }
    int32_t v = (int32_t)result;
    return negative ? -v : v;
}

// The value range of a text: after its first ':', before its first ';'.
void ValueRange(const char* text, const char*& b, const char*& e)
{
    const char* colon = std::strchr(text, ':');
    b = colon ? colon + 1 : text;
    const char* semi = std::strchr(text, ';');
    e = semi ? semi : text + std::strlen(text);
    // Both searches start at text, so a semicolon may lie before the colon; the range is then made
    // empty and converts to 0.
    if (e < b) e = b;
}

char* NumberBlock(int32_t value)
{
    char* block = (char*)XAlloc(20);
    if (block) std::snprintf(block, 20, "%ld", (long)value);
    return block;
}

} // namespace

// Gives the value both as a number and as decimal text. Null text counts as 0 and still yields a
// block; the result is null only when the allocation fails, and value is right even then.
char* CSSUnits2EMUorTwips(const char* text, short kind, int32_t& value)
{
    value = 0;
    if (text) {
        const char *b, *e;
        ValueRange(text, b, e);
        value = ConvertValue(b, e, kind);
    }
    return NumberBlock(value);
}

int32_t CSSUnits2Twips(const char* text)
{
    int32_t value = 0;
    char* t = CSSUnits2EMUorTwips(text, kCSSTwips, value);
    XFree(t);
    return value;
}

// The plain kind multiplies by 1, so 50% gives 50, and decimals are cut off.
int32_t CSSUnits2Percent(const char* text)
{
    int32_t value = 0;
    char* t = CSSUnits2EMUorTwips(text, kCSSPlain, value);
    XFree(t);
    return value;
}

char* CSSUnits2EMU(const char* text, int32_t& value)
{
    return CSSUnits2EMUorTwips(text, kCSSEMU, value);
}

char* CSSUnits2EMU(const char* text)
{
    int32_t value;
    return CSSUnits2EMUorTwips(text, kCSSEMU, value);
}

char* CSSUnits2Fixed(const char* text, int32_t& value)
{
    return CSSUnits2EMUorTwips(text, kCSSFixed, value);
}

char* CSSUnits2Fixed(const char* text)
{
    int32_t value;
    return CSSUnits2EMUorTwips(text, kCSSFixed, value);
}

// Splits at the first comma and returns 1 only when both halves gave a text, which the caller then
// owns. As EMU, 10pt,20pt gives 127000 and 254000. An empty first half counts as 0, while a text
// without a comma is refused.
short CSSVector2D2EMUorFixed(const char* text, char*& xt, char*& yt, int32_t& x, int32_t& y, short kind)
{
    xt = yt = nullptr;
    x = y = 0;
    if (!text) return 0;
    const char* comma = std::strchr(text, ',');
    if (!comma) return 0;
    if (comma == text) {
        xt = NumberBlock(0);
    } else {
        std::string first(text, comma - text);
        xt = CSSUnits2EMUorTwips(first.c_str(), kind, x);
    }
    if (!xt) return 0;
    yt = CSSUnits2EMUorTwips(comma + 1, kind, y);
    if (!yt) {
        XFree(xt);
        x = 0;
        return 0;
    }
    return 1;
}

// Writes the angle in 65536ths of a degree: 45 gives 2949120, and -90 is first turned into 270,
// giving 17694720. out stays empty for null text, for an angle of 0 and for a number that needs
// more than size bytes with its closing 0.
void CSSAngle2RTF(const char* text, char* out, short size)
{
    if (!out || size <= 0) return;
    out[0] = 0;
    if (!text) return;
    const char* end = std::strchr(text, ';');
    if (!end) end = text + std::strlen(text);
    const char* begin = text;
    bool minus = *text == '-';
    if (minus) begin++;
    // Digits beyond twelve places would only make an absurd angle: they are held there.
    const int64_t limit = 1000000000000LL;
    int64_t number = 0, place = 1;
    for (const char* p = end - 1; p >= begin; p--) {
        if (*p < '0' || *p > '9') continue;
        if (place >= limit) {
            if (*p != '0') number = limit;
            continue;
        }
        number += (*p - '0') * place;
        if (number > limit) number = limit;
        place *= 10;
    }
    if (minus) number = 360 - number;
    if (number == 0) return;
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%lld", (long long)(number * 65536));
    if (n < size) std::memcpy(out, buf, n + 1); // a number that does not fit is not cut
}

// The order of the tests matters: a static position settles the question before any placement key
// is considered. After that a mere mention of left or top, even inside margin-left, makes the
// shape free, and what remains is inline only if it has both height and width.
short style2InLine(const char* style)
{
    if (!style) return 0;
    if (std::strstr(style, "position:static")) return 1;
    if (std::strstr(style, "z-index:") || std::strstr(style, "left") || std::strstr(style, "top") ||
        std::strstr(style, "mso-position"))
        return 0;
    return std::strstr(style, "height") && std::strstr(style, "width") ? 1 : 0;
}

// Returns whether the shape is inline. vertical and horizontal are only ever set to 1 here, so the
// caller has to give them a starting value. A null style leaves every argument untouched.
short style2RTF(const char* style, std::string& shape, std::string& prop, short& vertical, short& horizontal,
                Rect& pict, Rect& crop, short relative)
{
    (void)crop;
    if (!style) return 0;
    short inlined = style2InLine(style);
    char num[20];

    // Stacking: one digit, lowered by one; anything but a digit stands as 0.
    std::string zWord, behindWord;
    if (const char* z = std::strstr(style, "z-index:")) {
        // Both -3 and 3 give \shpz2; the sign alone chooses between \shpfblwtxt1 with the
        // fBehindDocument property and \shpfblwtxt0. The words are held back until the position
        // has been written.
        const char* c = z + 8;
        bool behind = *c == '-';
        if (behind) c++;
        char digit = *c;
        if (digit > '0') digit--;
        if (digit < '0' || digit > '9') digit = '0';
        zWord = "\\shpz";
        zWord += digit;
        if (behind) {
            behindWord = "\\shpfblwtxt1";
            AddShapeProp(prop, "fBehindDocument", "1");
        } else {
            behindWord = "\\shpfblwtxt0";
        }
    }

    bool quarterTurn = false;
    if (const char* r = std::strstr(style, "rotation:")) {
        char angle[10];
        CSSAngle2RTF(r + 9, angle, sizeof angle);
        if (angle[0]) AddShapeProp(prop, "rotation", angle);
        // The second character is read only when the first is a 9, so the test cannot run past the
        // end of the style.
        if (r[9] == '9' && r[10] == '0') quarterTurn = true;
    }

    if (const char* f = std::strstr(style, "flip:")) {
        if (f[5] == 'x') AddShapeProp(prop, "fFlipH", "1");
        else if (f[5] == 'y') AddShapeProp(prop, "fFlipV", "1");
    }

    bool hasLeft = false, hasTop = false;
    int64_t left = 0, top = 0, height = 0, width = 0;
    // The longer key is tried first because left: is also found inside margin-left:. The top edge
    // below follows the same order.
    if (const char* k = std::strstr(style, "margin-left:")) left = CSSUnits2Twips(k), hasLeft = true;
    else if (const char* k2 = std::strstr(style, "left:")) left = CSSUnits2Twips(k2), hasLeft = true;
    if (const char* k = std::strstr(style, "margin-top:")) top = CSSUnits2Twips(k), hasTop = true;
    else if (const char* k2 = std::strstr(style, "top:")) top = CSSUnits2Twips(k2), hasTop = true;
    if (const char* k = std::strstr(style, "height:")) height = CSSUnits2Twips(k);
    if (const char* k = std::strstr(style, "width:")) width = CSSUnits2Twips(k);
    // Without a height there is no bottom edge, and 0 stands for it. A top of 400 twips and a
    // height of 2000 give 2400; the sum is made in 64 bits before it is narrowed.
    int32_t bottom = height > 0 ? ClampLong(top + height) : 0;
    int32_t right = width > 0 ? ClampLong(left + width) : 0;

    const char* vWord = nullptr;
    int vDigit = -1;
    {
        // Each reference carries a control word for shape and a number for posrelv. Line and para
        // share the word but differ in the number, so the two are kept apart until each is
        // written.
        static const struct { const char* key; const char* word; int digit; } refs[] = {
            {"mso-position-vertical-relative:page", "\\shpbypage", 1},
            {"mso-position-vertical-relative:margin", "\\shpbymargin", 0},
            {"mso-position-vertical-relative:para", "\\shpbypara", 2},
            {"mso-position-vertical-relative:line", "\\shpbypara", 3},
        };
        for (auto& r : refs)
            if (std::strstr(style, r.key)) {
                vWord = r.word, vDigit = r.digit, vertical = 1;
                break;
            }
    }
    const char* hWord = nullptr;
    int hDigit = -1;
    {
        static const struct { const char* key; const char* word; int digit; } refs[] = {
            {"mso-position-horizontal-relative:page", "\\shpbxpage", 1},
            {"mso-position-horizontal-relative:margin", "\\shpbxmargin", 0},
            {"mso-position-horizontal-relative:column", "\\shpbxcolumn", 2},
            {"mso-position-horizontal-relative:text", "\\shpbxcolumn", 2},
            {"mso-position-horizontal-relative:char", "\\shpbxcolumn", 3},
        };
        for (auto& r : refs)
            if (std::strstr(style, r.key)) {
                hWord = r.word, hDigit = r.digit, horizontal = 1;
                break;
            }
    }

    pict.top = ClampShort(top);
    pict.left = ClampShort(left);
    pict.bottom = ClampShort(bottom);
    pict.right = ClampShort(right);

    if (left != 0 || top != 0 || right != 0 || bottom != 0) {
        // relative takes precedence over the inline form, and only a free shape gets its chosen
        // reference words here.
        if (relative) {
            fillShapeEnclosure(shape, prop, 1, (int32_t)left, (int32_t)top, right, bottom);
        } else if (inlined) {
            // Twenty twips make a point, so a height of 2000 twips is written as 100.
            int32_t h = (int32_t)(height / 20), w = (int32_t)(width / 20);
            shape += "\\pich";
            shape += MyNum2String(h, num, sizeof num);
            shape += "\\picw";
            shape += MyNum2String(w, num, sizeof num);
            // A shape under one point high or wide has no scale.
            if (quarterTurn && h != 0 && w != 0) {
                // The scales exchange the sides for the quarter turn: h 50 and w 100 give 50
                // across and 200 down.
                shape += "\\picscalex";
                shape += MyNum2String(ClampLong((int64_t)h * 100 / w), num, sizeof num);
                shape += "\\picscaley";
                shape += MyNum2String(ClampLong((int64_t)w * 100 / h), num, sizeof num);
            }
            shape += "\\macpict";
        } else {
            fillShapeEnclosure(shape, prop, 0, (int32_t)left, (int32_t)top, right, bottom);
            if (vWord) shape += vWord;
            if (hWord) shape += hWord;
        }
    }
    shape += zWord;
    shape += behindWord;

    static const struct { const char* key; const char* name; } dists[] = {
        {"mso-wrap-distance-left:", "dxWrapDistLeft"},
        {"mso-wrap-distance-right:", "dxWrapDistRight"},
        {"mso-wrap-distance-top:", "dyWrapDistTop"},
        {"mso-wrap-distance-bottom:", "dyWrapDistBottom"},
    };
    for (auto& d : dists)
        if (const char* k = std::strstr(style, d.key)) {
            // The block belongs to this loop and is released after its text is added; 9pt becomes
            // 114300.
            char* emu = CSSUnits2EMU(k);
            if (emu) AddShapeProp(prop, d.name, emu);
            XFree(emu);
        }

    static const struct { const char* word; const char* value; } hAligns[] = {
        {"center", "2"}, {"right", "3"}, {"left", "1"}, {"inside", "4"}, {"outside", "5"},
    };
    static const struct { const char* word; const char* value; } vAligns[] = {
        {"center", "2"}, {"top", "1"}, {"bottom", "3"}, {"inside", "4"}, {"outside", "5"},
    };
    // The colon in the key keeps the mso-position-horizontal-relative keys from matching. The
    // alignment word must follow it directly, so center gives posh 2 and a word not in the list
    // adds nothing.
    if (const char* k = std::strstr(style, "mso-position-horizontal:")) {
        k += std::strlen("mso-position-horizontal:");
        for (auto& a : hAligns)
            if (std::strncmp(k, a.word, std::strlen(a.word)) == 0) {
                AddShapeProp(prop, "posh", a.value);
                horizontal = 1;
                break;
            }
    }
    if (hDigit >= 0) AddShapeProp(prop, "posrelh", hDigit);
    if (const char* k = std::strstr(style, "mso-position-vertical:")) {
        k += std::strlen("mso-position-vertical:");
        for (auto& a : vAligns)
            if (std::strncmp(k, a.word, std::strlen(a.word)) == 0) {
                AddShapeProp(prop, "posv", a.value);
                vertical = 1;
                break;
            }
    }
    if (vDigit >= 0) AddShapeProp(prop, "posrelv", vDigit);

    // The default references, only where the style chose none.
    if (!hWord && (horizontal || hasLeft)) {
        // An alignment found above has set horizontal as well, so it gets a column reference even
        // when the style gives no left edge. The vertical side works the same way with the
        // paragraph.
        horizontal = 1;
        shape += "\\shpbxcolumn";
    }
    if (!vWord && (vertical || hasTop)) {
        vertical = 1;
        shape += "\\shpbypara";
    }
    return inlined;
}

// Appends the font size of a run as RTF. A null run adds nothing.
void styleRun2RTF(xmlNode* run, std::string& text)
{
    for (xmlNode* c = run ? run->children : nullptr; c; c = c->next) {
        if (!VerifyNode(c, "w", "sz")) continue;
        std::string size;
        // Only numeric text is copied into the RTF. Both w:sz and \fs count half points, so 24
        // becomes \fs24, meaning 12 points, without conversion.
        if (ShapeAttr(c, "val", size) && !size.empty() && IsNumberText(size.c_str())) {
            text += "\\fs";
            text += size;
        }
    }
}
