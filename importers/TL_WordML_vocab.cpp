// The value vocabulary of WordprocessingML: words to model codes, first match wins.
#include "TL_WordML_vocab.h"

#include <cstring>

#include "BColor.h"
#include "BString.h"
#include "BXMLUtilities.h"

namespace {

using Word = TWordCode;

// Seeding the result with otherwise is what makes the fallback work: FindWord writes the code on a
// match and leaves it alone for a null value or an unlisted word. Taking the table by reference
// keeps its length N, so a table can grow without a count to maintain.
template <size_t N>
short Lookup(const Word (&table)[N], const char* value, short otherwise)
{
    short code = otherwise;
    FindWord(table, value, code);
    return code;
}

// The list of number formats, with the code of a list level and of a page number.
struct NumberFormat {
    const char* word;
    // Several words share 0 and the codes do not follow the order of the rows (hebrew-2 has 47,
    // the next row arabic-alpha has 46), so a code cannot be derived from a position.
    short number;
    // Formats without a page-number code of their own carry 1, the code of decimal.
    short value;
};

// Both codes of a word sit in one row so that the two lookups accept the same words. They can
// differ widely: chicago is 0 for a list level and 14 for a page number.
const NumberFormat kNumberFormats[] = {
    {"decimal", 0, 1}, {"upper-roman", 1, 6}, {"lower-roman", 2, 5}, {"upper-letter", 3, 8},
    {"lower-letter", 4, 7}, {"ordinal", 5, 9}, {"cardinal-text", 6, 10}, {"ordinal-text", 7, 11},
    {"hex", 8, 2}, {"chicago", 0, 14}, {"ideograph-digital", 10, 1}, {"japanese-counting", 11, 1},
    {"aiueo", 12, 1}, {"iroha", 13, 1}, {"decimal-full-width", 14, 1}, {"decimal-half-width", 15, 1},
    {"japanese-legal", 16, 1}, {"japanese-digital-ten-thousand", 17, 1},
    {"decimal-enclosed-circle", 18, 1}, {"decimal-full-width2", 19, 1}, {"aiueo-full-width", 20, 1},
    {"iroha-full-width", 21, 1}, {"decimal-zero", 22, 1}, {"bullet", 23, 1}, {"ganada", 24, 1},
    {"chosung", 25, 1}, {"decimal-enclosed-fullstop", 26, 1}, {"decimal-enclosed-paren", 27, 1},
    {"decimal-enclosed-circle-chinese", 28, 1}, {"ideograph-enclosed-circle", 29, 1},
    {"ideograph-traditional", 30, 1}, {"ideograph-zodiac", 31, 1},
    {"ideograph-zodiac-traditional", 32, 1}, {"taiwanese-counting", 33, 1},
    {"ideograph-legal-traditional", 34, 1}, {"taiwanese-counting-thousand", 35, 1},
    {"taiwanese-digital", 36, 1}, {"chinese-counting", 37, 1}, {"chinese-legal-simplified", 38, 1},
    {"chinese-counting-thousand", 39, 1}, {"chinese-not-impl", 40, 1}, {"korean-digital", 41, 1},
    {"korean-counting", 42, 1}, {"korean-legal", 43, 1}, {"korean-digital2", 44, 1},
    {"vietnamese-counting", 0, 1}, {"russian-lower", 0, 1}, {"russian-upper", 0, 1}, {"none", 255, 1},
    {"number-in-dash", 0, 1}, {"hebrew-1", 45, 3}, {"hebrew-2", 47, 4}, {"arabic-alpha", 46, 1},
    {"arabic-abjad", 48, 1}, {"hindi-vowels", 0, 1}, {"hindi-consonants", 0, 1},
    {"hindi-numbers", 0, 1}, {"hindi-counting", 0, 1}, {"thai-letters", 0, 1}, {"thai-numbers", 0, 1},
    {"thai-counting", 0, 1},
};
// Catches a row lost or added by accident; change the number together with the table.
static_assert(sizeof(kNumberFormats) / sizeof(kNumberFormats[0]) == 61);

// Returns a pointer into the static table, so there is nothing to free. Null stands for both a
// null value and an unlisted word, and each caller picks its own default for it.
const NumberFormat* FindNumberFormat(const char* value)
{
    if (!value) return nullptr;
    for (const NumberFormat& f : kNumberFormats)
        if (Compare(value, f.word) == 0) return &f;
    return nullptr;
}

// Art borders, code = position from 1.
const char* const kArtNames[] = {
    "apples", "arched-scallops", "baby-pacifier", "baby-rattle", "balloons-3-colors",
    "balloons-hot-air", "basic-black-dashes", "basic-black-dots", "basic-black-squares",
    "basic-thin-lines", "basic-white-dashes", "basic-white-dots", "basic-white-squares",
    "basic-wide-inline", "basic-wide-midline", "basic-wide-outline", "bats", "birds",
    "birds-flight", "cabins", "cake-slice", "candy-corn", "celtic-knotwork", "certificate-banner",
    "chain-link", "champagne-bottle", "checked-bar-black", "checked-bar-color", "checkered",
    "christmas-tree", "circles-lines", "circles-rectangles", "classical-wave", "clocks", "compass",
    "confetti", "confetti-grays", "confetti-outline", "confetti-streamers", "confetti-white",
    "corner-triangles", "coupon-cutout-dashes", "coupon-cutout-dots", "crazy-maze",
    "creatures-butterfly", "creatures-fish", "creatures-insects", "creatures-lady-bug",
    "cross-stitch", "cup", "deco-arch", "deco-arch-color", "deco-blocks", "diamonds-gray",
    "double-d", "double-diamonds", "earth-1", "earth-2", "eclipsing-squares-1",
    "eclipsing-squares-2", "eggs-black", "fans", "film", "firecrackers", "flowers-block-print",
    "flowers-daisies", "flowers-modern-1", "flowers-modern-2", "flowers-pansy", "flowers-red-rose",
    "flowers-roses", "flowers-teacup", "flowers-tiny", "gems", "gingerbread-man", "gradient",
    "handmade-1", "handmade-2", "heart-balloon", "heart-gray", "hearts", "heebie-jeebies", "holly",
    "house-funky", "hypnotic", "ice-cream-cones", "light-bulb", "lightning-1", "lightning-2",
    "map-pins", "maple-leaf", "maple-muffins", "marquee", "marquee-toothed", "moons", "mosaic",
    "music-notes", "northwest", "ovals", "packages", "palms-black", "palms-color", "paper-clips",
    "papyrus", "party-favor", "party-glass", "pencils", "people", "people-waving", "people-hats",
    "poinsettias", "postage-stamp", "pumpkin-1", "push-pin-note-2", "push-pin-note-1", "pyramids",
    "pyramids-above", "quadrants", "rings", "safari", "sawtooth", "sawtooth-gray", "scared-cat",
    "seattle", "shadowed-squares", "sharks-teeth", "shorebird-tracks", "skyrocket",
    "snowflake-fancy", "snowflakes", "sombrero", "southwest", "stars", "stars-top", "stars-3d",
    "stars-black", "stars-shadowed", "sun", "swirligig", "torn-paper", "torn-paper-black", "trees",
    "triangle-party", "triangles", "tribal-1", "tribal-2", "tribal-3", "tribal-4", "tribal-5",
    "tribal-6", "twisted-lines-1", "twisted-lines-2", "vine", "waveline", "weaving-angles",
    "weaving-braid", "weaving-ribbon", "weaving-strips", "white-flowers", "woodwork",
    "x-illusions", "zany-triangles", "zig-zag", "zig-zag-stitch",
};
// The code of a border is its place in the list, so one missing name would shift the codes of all
// the names after it. The check sees a changed count but not two names swapped: keep the order,
// from apples as 1 to zig-zag-stitch as 164.
static_assert(sizeof(kArtNames) / sizeof(kArtNames[0]) == 164);

// The codes are all zero or more, which lets node2Border use -1 for a word that is not here, and
// all below 64, which leaves room for the 64 it adds for a shadow.
const Word kBorderTypes[] = {
    {"nil", 0}, {"none", 0}, {"single", 1}, {"thick", 2}, {"double", 3}, {"dotted", 5}, {"dashed", 6},
    {"triple", 4}, {"dot-dash", 9}, {"dot-dot-dash", 10}, {"thin-thick-small-gap", 12},
    {"thick-thin-small-gap", 11}, {"thin-thick-thin-small-gap", 13}, {"thin-thick-medium-gap", 15},
    {"thick-thin-medium-gap", 14}, {"thin-thick-thin-medium-gap", 16}, {"thin-thick-large-gap", 18},
    {"thick-thin-large-gap", 17}, {"thin-thick-thin-large-gap", 19}, {"wave", 20},
    {"double-wave", 21}, {"dash-small-gap", 22}, {"dash-dot-stroked", 23}, {"threeD-emboss", 25},
    {"threeD-engrave", 26}, {"outset", 27}, {"inset", 28},
};

// A percentage becomes ten times its number plus 20: pct-5 is 70, pct-12 is 140, pct-95 is 970,
// and solid fits the same rule as 100 percent with 1020. The stripes and crosses use 2 to 13.
const Word kShadePatterns[] = {
    {"nil", 0}, {"clear", 1}, {"solid", 1020}, {"horz-stripe", 2}, {"vert-stripe", 3},
    {"reverse-diag-stripe", 4}, {"diag-stripe", 5}, {"horz-cross", 6}, {"diag-cross", 7},
    {"thin-horz-stripe", 8}, {"thin-vert-stripe", 9}, {"thin-reverse-diag-stripe", 10},
    {"thin-diag-stripe", 11}, {"thin-horz-cross", 12}, {"thin-diag-cross", 13},
    {"pct-5", 70}, {"pct-10", 120}, {"pct-12", 140}, {"pct-15", 170}, {"pct-20", 220},
    {"pct-25", 270}, {"pct-30", 320}, {"pct-35", 370}, {"pct-37", 390}, {"pct-40", 420},
    {"pct-45", 470}, {"pct-50", 520}, {"pct-55", 570}, {"pct-60", 620}, {"pct-62", 640},
    {"pct-65", 670}, {"pct-70", 720}, {"pct-75", 770}, {"pct-80", 820}, {"pct-85", 870},
    {"pct-87", 890}, {"pct-90", 920}, {"pct-95", 970},
};

} // namespace

short txtInput2Type(const char* value)
{
    static const Word t[] = {{"regular", 0}, {"number", 1}, {"date", 2}, {"currentTime", 4},
                             {"currentDate", 3}, {"calculated", 5}};
    return Lookup(t, value, 0);
}

// The kashida and distribute variants have no code of their own and fold into 3, the code of both.
// Null and unlisted words give 0, the same as left.
short char2jcValue(const char* value)
{
    static const Word t[] = {{"left", 0}, {"center", 1}, {"right", 2}, {"both", 3},
                             {"medium-kashida", 3}, {"distribute", 3}, {"list-tab", 4},
                             {"high-kashida", 3}, {"low-kashida", 3}, {"thai-distribute", 3}};
    return Lookup(t, value, 0);
}

// No listed word has code 0, so 0 tells the caller that the separator was null or unknown.
short char2separatorValue(const char* value)
{
    static const Word t[] = {{"hyphen", 1}, {"period", 2}, {"colon", 3}, {"emDash", 4}, {"enDash", 5}};
    return Lookup(t, value, 0);
}

// The codes differ from those of char2verticalJustificationValue for the same words: center is 2
// and bottom 1 here, but 1 and 3 there. The two functions are not interchangeable.
short char2verticalAlignmentValue(const char* value)
{
    static const Word t[] = {{"top", 0}, {"center", 2}, {"bottom", 1}, {"both", 3}, {"justified", 3}};
    return Lookup(t, value, 0);
}

short char2verticalJustificationValue(const char* value)
{
    static const Word t[] = {{"top", 0}, {"center", 1}, {"both", 2}, {"bottom", 3}};
    return Lookup(t, value, 0);
}

short char2textDirectionValue(const char* value)
{
    static const Word t[] = {{"lr-tb", 0}, {"tb-rl", 1}, {"bt-lr", 2}, {"lr-tb-v", 3}, {"tb-rl-v", 4}};
    return Lookup(t, value, 0);
}

// Because case and "-" are ignored, these words match the same input as those of
// char2textDirectionValue, yet the last two codes differ: lr-tb-v is 4 here and 3 there.
short char2textFlowValue(const char* value)
{
    static const Word t[] = {{"lrTb", 0}, {"tbRl", 1}, {"btLr", 2}, {"lrTbv", 4}, {"tbRlv", 5}};
    return Lookup(t, value, 0);
}

// The listed codes start at 1, so 0 means that no known reference was given.
short char2horizontalReference(const char* value)
{
    static const Word t[] = {{"text", 3}, {"margin", 1}, {"page", 2}};
    return Lookup(t, value, 0);
}

// Both axes share one table, so a word added for one is accepted for the other too.
short char2verticalReference(const char* value) { return char2horizontalReference(value); }

short char2horizontalWithinFrame(const char* value)
{
    static const Word t[] = {{"left", 5}, {"center", 1}, {"right", 4}, {"outside", 3}, {"inside", 2}};
    return Lookup(t, value, 0);
}

// The vertical codes are a separate set from the horizontal ones: inside is 3 here and 2 there,
// center 5 against 1.
short char2verticalWithinFrame(const char* value)
{
    static const Word t[] = {{"inline", 1}, {"top", 2}, {"inside", 3}, {"outside", 6}, {"bottom", 4},
                             {"center", 5}};
    return Lookup(t, value, 0);
}

// Every listed word gives 0; the answer that differs is the fallback 1, for null or any other
// word. Removing an entry as redundant would therefore change its result.
short char2wrapFrame(const char* value)
{
    static const Word t[] = {{"auto", 0}, {"notBeside", 0}, {"around", 0}, {"tight", 0},
                             {"through", 0}, {"none", 0}};
    return Lookup(t, value, 1);
}

short char2dropCap(const char* value)
{
    static const Word t[] = {{"none", 0}, {"drop", 1}, {"margin", 2}};
    return Lookup(t, value, 0);
}

// Null and unlisted words count as continuous, code 1.
short char2restartNumberValue(const char* value)
{
    static const Word t[] = {{"continuous", 1}, {"each-sect", 2}, {"each-page", 3}};
    return Lookup(t, value, 1);
}

// The fallback is -1 because the result has to tell a word that is no mark from the marks, whose
// codes are all positive.
short char2MarkValue(const char* value)
{
    static const Word t[] = {{"Word.Bookmark.Start", 80}, {"Word.Bookmark.End", 81},
                             {"Word.Comment.Start", 82}, {"Word.Comment.End", 83}, {"Word.Comment", 5},
                             {"Word.Deletion", 1}, {"Word.Formatting", 3}, {"Word.Insertion", 2}};
    return Lookup(t, value, -1);
}

// Reads the list-level column: none gives 255 here, while char2numberFormatValue gives 1 for it.
short char2numberFormatNumber(const char* value)
{
    const NumberFormat* f = FindNumberFormat(value);
    return f ? f->number : 1;
}

short char2numberFormatValue(const char* value)
{
    const NumberFormat* f = FindNumberFormat(value);
    return f ? f->value : 1;
}

short char2Art(const char* value)
{
    // Names are grouped by their lower-case first letter; any other first character is no art.
    if (!value || value[0] < 'a' || value[0] > 'z') return 0;
    // Counting from 1 keeps 0 free to mean no art.
    short code = 1;
    for (const char* name : kArtNames) {
        // Comparing the first letter is a cheap filter that spares most of the full comparisons.
        // The counter still has to advance for the names passed over, since it is the code.
        if (name[0] == value[0] && Compare(value, name) == 0) return code;
        code++;
    }
    return 0;
}

// The flags of the string are not in bit order, so each position looks up its bit. The layout is
// the one TTable::FindAttributes computes from a cell's position: "101000001000" sets 0x0001,
// 0x0004 and 0x0200, giving 0x0205, which are the first row, first column and top left corner bits
// there.
short cnf2Attr(const char* value)
{
    static const uint16_t bits[12] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0040, 0x0080,
                                      0x0010, 0x0020, 0x0200, 0x0100, 0x0800, 0x0400};
    uint16_t set = 0;
    if (!value) return 0;
    // A value shorter than twelve flags leaves the missing ones clear.
    for (int i = 0; i < 12 && value[i]; i++)
        if (value[i] == '1') set |= bits[i];
    // The twelve bits together reach 0x0FFF, so the result stays positive as a short.
    return (short)set;
}

// With the text "width:120pt" and the pattern "width:" the result is 120. The digits must follow
// the pattern directly: a space or a minus sign there gives 0, which the caller cannot tell from a
// missing pattern.
long char2argument(const char* text, const char* pattern)
{
    if (!text || !pattern) return 0;
    const char* at = std::strstr(text, pattern);
    if (!at) return 0;
    at += std::strlen(pattern);
    // The limit is tested before each digit is added, so the value ends with nine digits at most
    // and fits a 32-bit long. "1234567890" stops at 123456789 and the last digit is ignored.
    long v = 0;
    while (*at >= '0' && *at <= '9' && v < 100000000L) v = v * 10 + (*at++ - '0');
    return v;
}

// The frame is reset to its defaults before anything is read, so nothing of an earlier use
// survives and a null node yields a plain default frame. The same pointer is returned, null
// included.
XFrame* node2Frame(xmlNode* node, XFrame* frame)
{
    if (!frame) return frame;
    *frame = kDefaultFrame;
    if (!node) return frame;
    // Each read reports through found, which is tested before the field is written; an absent
    // attribute therefore keeps the default.
    short found = 0;
    long v = GetPropAsLong(node, "w", found);
    if (found) frame->width = ClampShort(v);
    v = GetPropAsLong(node, "h", found);
    if (found) frame->height = ClampShort(v);
    v = GetPropAsLong(node, "x", found);
    if (found) frame->horizPosDistance = ClampShort(v);
    v = GetPropAsLong(node, "y", found);
    if (found) frame->vertPosDistance = ClampShort(v);
    // The attribute is asked for under the spellings of both dialects. The text needs no null
    // check here, as the lookup turns null into its fallback code.
    char* s = GetPropAsChar(node, found, 2, "hAnchor", "hanchor");
    if (found) frame->horizPosFrameReference = char2horizontalReference(s);
    s = GetPropAsChar(node, found, 2, "vAnchor", "vanchor");
    if (found) frame->vertPosFrameReference = char2verticalReference(s);
    s = GetPropAsChar(node, found, 2, "xAlign", "x-align");
    // An attribute that is present with an unlisted word does replace the default, with 0.
    if (found) frame->horizPosTypeWithinFrame = char2horizontalWithinFrame(s);
    s = GetPropAsChar(node, found, 2, "yAlign", "y-align");
    if (found) frame->vertPosTypeWithinFrame = char2verticalWithinFrame(s);
    v = GetPropAsLong(node, found, 2, "vSpace", "vspace");
    if (found) frame->txtVertDistanceFromFrame = ClampShort(v);
    v = GetPropAsLong(node, found, 2, "hSpace", "hspace");
    if (found) frame->txtHorizDistanceFromFrame = ClampShort(v);
    s = GetPropAsChar(node, "wrap", found);
    if (found) frame->txtWrapType = char2wrapFrame(s);
    s = GetPropAsChar(node, found, 2, "dropCap", "drop-cap");
    if (found) frame->dropcapType = char2dropCap(s);
    // This has to come after dropcapType is settled: a line count on a frame without a drop cap is
    // ignored and dropcapLines keeps its default.
    if (frame->dropcapType != 0) {
        v = GetPropAsLong(node, "lines", found);
        if (found) frame->dropcapLines = ClampShort(v);
    }
    short on = GetPropAsBool(node, found, 2, "anchorLock", "anchor-lock");
    // A false value is not written, so it leaves the default in place.
    if (found && on) frame->anchorLock = 1;
    return frame;
}

XHeight* node2Height(xmlNode* node, XHeight* height)
{
    if (!height) return height;
    *height = kDefaultHeight;
    if (!node) return height;
    static const Word rules[] = {{"auto", 0}, {"exact", 1}, {"at-least", 2}};
    short found = 0;
    char* s = GetPropAsChar(node, found, 2, "hRule", "h-rule");
    // The current rule, just set to the default, is passed as the fallback, so an unlisted word
    // keeps the default instead of becoming 0 as in the frame.
    if (found) height->rule = Lookup(rules, s, height->rule);
    long v = GetPropAsLong(node, "val", found);
    if (found) height->value = v;
    return height;
}

XWidth* node2Width(xmlNode* node, XWidth* width)
{
    if (!width) return width;
    *width = kDefaultWidth;
    if (!node) return width;
    static const Word types[] = {{"nil", 0}, {"pct", 2}, {"dxa", 3}, {"auto", 1}};
    short found = 0;
    char* s = GetPropAsChar(node, "type", found);
    // As with the height rule, an unlisted type keeps the default.
    if (found) width->type = Lookup(types, s, width->type);
    // The number is stored whatever the type is, so its unit has to be judged from the type.
    long v = GetPropAsLong(node, "w", found);
    if (found) width->value = v;
    return width;
}

// The steps depend on each other: the val word settles the type and the art code, the shadow is
// added to that type, and the art code then decides the unit of the width.
XBorder* node2Border(xmlNode* node, XBorder* border, short* art)
{
    if (!border) return border;
    *border = kDefaultBorder;
    if (art) *art = 0;
    if (!node) return border;
    short found = 0;
    char* s = GetPropAsChar(node, "val", found);
    if (found) {
        // Here -1 rather than 0 marks an unlisted word, because 0 is the real code of nil and
        // none.
        short type = Lookup(kBorderTypes, s, -1);
        if (type < 0) {
            // Any other word names an art border, drawn as a single line where art is unknown.
            type = 1;
            if (art) *art = char2Art(s);
        }
        border->borderType = type;
    }
    s = GetPropAsChar(node, "color", found);
    if (found && s) attr2Color(s, border->borderTint);
    short shadow = GetPropAsBool(node, "shadow", found);
    // The shadow is kept inside the type as an added 64, so a double border (3) with a shadow
    // becomes 67. The type must be final before this line.
    if (found && shadow) border->borderType = (int16_t)(border->borderType + 64);
    long v = GetPropAsLong(node, "sz", found);
    if (found) {
        // Art widths are in points, line widths in eighths of a point.
        if (art && *art != 0) border->borderSize = ClampShort(v * 20);
        else border->borderSize = ClampShort(v * 5 / 2);
    }
    v = GetPropAsLong(node, "space", found);
    // The space is in points for lines and art alike, so 3 becomes 60.
    if (found) border->borderSpace = ClampShort(v * 20);
    return border;
}

XShade* node2Shade(xmlNode* node, XShade* shade, RGBColor& foreground, RGBColor& background)
{
    // Set ahead of the null checks, so the caller gets usable colours on every path. They stay
    // black and white whatever the node holds; the colours of the document go to patternTint and
    // patternFill of the shade.
    foreground = kColorBlack;
    background = kColorWhite;
    if (!shade) return shade;
    *shade = kDefaultShade;
    if (!node) return shade;
    short found = 0;
    char* s = GetPropAsChar(node, "val", found);
    // An unlisted pattern gives 0, the same as nil.
    if (found) shade->patternType = Lookup(kShadePatterns, s, 0);
    s = GetPropAsChar(node, "color", found);
    if (found && s) attr2Color(s, shade->patternTint);
    s = GetPropAsChar(node, "fill", found);
    if (found && s) attr2Color(s, shade->patternFill);
    return shade;
}
