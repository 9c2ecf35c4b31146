/*
 * Turns the style sheet XML of a workbook into styles that cells can share. The CStyleSheet
 * constructor parses the part, builds the tables of formats, fonts, fills, borders and table
 * styles, and collects the xf nodes; only then can a cell format be resolved. Resolving layers the
 * base xf and the cell's xf into a CStyle, then copies in the table objects that its ids name. The
 * result is kept per cell format, and UpdateStyle makes one of them current. The collected nodes
 * point into the parsed document, which therefore stays loaded as long as the sheet.
 */
#include "TL_XLML_styles.h"

#include <cstring>
#include <new>

#include "BAlloc.h"
#include "BColor.h"
#include "BFailure.h"
#include "BFile.h"
#include "BFormat.h"
#include "BRelationship.h"
#include "BString.h"
#include "BUnicode.h"
#include "BXMLUtilities.h"
#include "TL_XLML_imp.h"
#include "TL_XLML_stream.h"
#include "TL_XLML_tables.h"

namespace {

struct XWord {
    const char* word;
    int16_t value;
};

// The value of the first word that matches (Compare); found 0 when none does.
int16_t LookUp(const char* value, const XWord* words, size_t count, short& found)
{
    found = 0;
    if (!value) return 0;
    for (size_t i = 0; i < count; i++) {
        if (Compare(value, words[i].word) == 0) {
            found = 1;
            return words[i].value;
        }
    }
    return 0;
}

// Writes the field only when the attribute holds a word of the table. A missing or unknown word
// leaves the field alone, so a default or a value loaded earlier survives. N is deduced from the
// table, so a table can grow without a count to keep in step.
template <size_t N>
void SetWord(xmlNode* node, const char* attr, const XWord (&words)[N], int16_t& field)
{
    short found = 0;
    const char* value = GetPropAsChar(node, attr, found);
    short known = 0;
    int16_t v = LookUp(value, words, N, known);
    if (known) field = v;
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
inline int16_t Clamp16(int64_t v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : (int16_t)v; }

// A flag of an xf element: the files write it as a number or, some of them, as a boolean
// word; a word must not read as 0 the way a number parse would read it.
int16_t GetFlag(xmlNode* node, const char* attr, short& found)
{
    char* value = GetPropAsChar(node, attr, found);
    if (!value) return 0;
    // The first character decides the reading: "1" goes to the number parse, "true" to the boolean
    // one, which looks the attribute up again and sets found anew.
    if ((value[0] >= '0' && value[0] <= '9') || value[0] == '-')
        return Clamp16(GetCharAsLong(value, (int32_t)std::strlen(value), 0));
    return GetPropAsBool(node, attr, found);
}

// Like ReadNumber and ReadBool, this keeps the field when the attribute is absent. LoadXf depends
// on that to lay one xf over another.
void ReadFlag(xmlNode* node, const char* attr, int16_t& field)
{
    short found = 0;
    int16_t v = GetFlag(node, attr, found);
    if (found) field = v;
}

void ReadNumber(xmlNode* node, const char* attr, int16_t& field)
{
    short found = 0;
    int32_t v = GetPropAsLong(node, attr, found);
    if (found) field = Clamp16(v);
}

void ReadBool(xmlNode* node, const char* attr, int16_t& field)
{
    short found = 0;
    short v = GetPropAsBool(node, attr, found);
    if (found) field = v;
}

void OnOrOff(xmlNode* node, int32_t& field)
{
    // The flags start at 0 on each call, so the field ends as 0 or 1 whatever it held before.
    uint32_t flags = 0;
    node2OnOrOff(node, flags, 1);
    field = flags ? 1 : 0;
}

// UTF-8 text as at most room - 1 units.
std::u16string NewUnits(const char* utf8, size_t room)
{
    // The string is made at full size first, because the converter writes into its buffer. The
    // room must be at least 1, since room - 1 is unsigned.
    std::u16string units(room, u'\0');
    // The converter takes its capacity in bytes and leaves the size of the result in the same
    // variable. A room of 1024 gives 2046 bytes, that is 1023 units.
    unsigned long outBytes = (unsigned long)((room - 1) * sizeof(uint16_t));
    unsigned long inBytes = utf8 ? (unsigned long)std::strlen(utf8) : 0;
    // Null and empty text skip the converter; outBytes must then be set to 0, or the resize below
    // would keep a string of zero units.
    if (inBytes) CUnicode::UTF8ToUTF16(units.data(), &outBytes, utf8, &inBytes);
    else outBytes = 0;
    units.resize(outBytes / sizeof(uint16_t));
    return units;
}

const XWord kUnderlines[] = {
    {"single", kUnderlineSingle},     {"double", kUnderlineDouble}, {"singleAccounting", kUnderlineNone},
    {"doubleAccounting", kUnderlineNone}, {"none", kUnderlineNone},
};
const XWord kVertAligns[] = {{"baseline", kVertBaseline}, {"superscript", kVertSuperscript}, {"subscript", kVertSubscript}};
const XWord kSchemes[] = {{"none", kSchemeNone}, {"major", kSchemeMajor}, {"minor", kSchemeMinor}};
// No word maps to 0 here: "none" is -1 and the patterns run from 1 to 18.
const XWord kPatterns[] = {
    {"none", -1},           {"solid", 1},           {"mediumGray", 2},      {"darkGray", 3},
    {"lightGray", 4},       {"darkHorizontal", 5},  {"darkVertical", 6},    {"darkDown", 7},
    {"darkUp", 8},          {"darkGrid", 9},        {"darkTrellis", 10},    {"lightHorizontal", 11},
    {"lightVertical", 12},  {"lightDown", 13},      {"lightUp", 14},        {"lightGrid", 15},
    {"lightTrellis", 16},   {"gray125", 17},        {"gray0625", 18},
};
const XWord kBorderStyles[] = {
    {"none", 0},   {"thin", 1},          {"medium", 2},         {"dashed", 3},           {"dotted", 4},
    {"thick", 5},  {"double", 6},        {"hair", 7},           {"mediumDashed", 8},     {"dashDot", 9},
    {"mediumDashDot", 10}, {"dashDotDot", 11}, {"mediumDashDotDot", 12}, {"slantDashDot", 13},
};
const XWord kHorizontal[] = {
    {"general", 0}, {"left", 1},    {"center", 2},           {"right", 3},
    {"fill", 4},    {"justify", 5}, {"centerContinuous", 6}, {"distributed", 7},
};
// kDefaultCellAlignment holds 0 for horizontal and 2 for vertical, so an absent attribute reads as
// "general" and "bottom".
const XWord kVertical[] = {{"top", 0}, {"center", 1}, {"bottom", 2}, {"justify", 3}, {"distributed", 4}};

// The order must follow the kSide constants, because UpdateBorder uses the position of a name as
// the index into fSides: "bottom" at 3 fills fSides[kSideBottom].
const char* const kSideNames[kSideCount] = {"left", "right", "top", "bottom", "diagonal", "vertical", "horizontal"};

} // namespace

// ---------------------------------------------------------------------------
// Number formats

CNumFmt::CNumFmt() : fId(0) {}

CNumFmt::~CNumFmt() {}

// A null source empties this format, whereas the Copy of a font, fill or border ignores null.
void CNumFmt::Copy(CNumFmt* other)
{
    if (other == this) return;
    if (other) fFormat = other->fFormat;
    else fFormat.clear();
    fId = other ? other->fId : 0;
}

void CNumFmt::Reset()
{
    fFormat.clear();
    fId = 0;
}

void CNumFmt::CreateNumFmt(int32_t id)
{
    // The range is tested before the cast to unsigned short, which would otherwise turn 65536 into
    // 0 and fetch the wrong format. An id outside 0 to 49, or one without a built-in text, keeps
    // its number and gets an empty text.
    const uint16_t* text = (id >= 0 && id <= 49) ? ExFormat::GetInternalFormat((unsigned short)id) : nullptr;
    if (text) fFormat.assign((const char16_t*)text);
    else fFormat.clear();
    fId = id;
}

// A missing "formatCode" clears the text, while a missing "numFmtId" keeps the id that the object
// already has.
void CNumFmt::UpdateNumFmt(xmlNode* node)
{
    short found = 0;
    const char* code = GetPropAsChar(node, "formatCode", found);
    fFormat = NewUnits(code, kNumFmtUnits / 2);
    int32_t id = GetPropAsLong(node, "numFmtId", found);
    if (found) fId = id;
}

// Takes ownership either way, so the caller must not touch the object afterwards. As the built-in
// formats go in first, a "numFmt" of the file with id 14 replaces the text of the built-in 14 in
// place; among duplicates in the file the last one wins.
void CNumFmtsArray::AddNumFmt(CNumFmt* format)
{
    CNumFmt* existing = GetNumFmt(format->fId);
    if (existing) {
        // The swap cannot fail for want of memory, and the old text goes away with the new object.
        existing->fFormat.swap(format->fFormat);
        delete format;
        return;
    }
    Append(format);
}

CNumFmt* CNumFmtsArray::GetNumFmt(int32_t id)
{
    // The ids are not positions: the built-in formats fill positions 0 to 49, but a first custom
    // format with id 164 stands at position 50. Hence the search.
    for (int32_t i = 0; i < GetSize(); i++)
        if (At(i)->fId == id) return At(i);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Fonts

CFont::CFont() { Reset(); }

CFont::~CFont() {}

void CFont::Copy(CFont* other)
{
    if (other == this || !other) return;
    fName = other->fName;
    fCharset = other->fCharset;
    fFamily = other->fFamily;
    fBold = other->fBold;
    fItalic = other->fItalic;
    fStrike = other->fStrike;
    fOutline = other->fOutline;
    fShadow = other->fShadow;
    fCondense = other->fCondense;
    fExtend = other->fExtend;
    fColor = other->fColor;
    fSize = other->fSize;
    fUnderline = other->fUnderline;
    fVertAlign = other->fVertAlign;
    fScheme = other->fScheme;
}

void CFont::Reset()
{
    fName.clear();
    fCharset = 0;
    fFamily = 0;
    fBold = fItalic = fStrike = fOutline = fShadow = fCondense = fExtend = 0;
    fColor = kColorBlack;
    // Sizes are in tenths of a point, so this is 10 points.
    fSize = 100;
    fUnderline = kUnderlineNone;
    fVertAlign = kVertBaseline;
    fScheme = kSchemeNone;
}

// Changes only what the element has children for; the rest keeps its value, which for a new font
// is the one from Reset.
void CFont::UpdateFont(xmlNode* node)
{
    if (!node) return;
    short found = 0;
    for (xmlNode* child = node->children; child; child = child->next) {
        // Whitespace between the elements arrives as text nodes, which are passed over here.
        if (child->type != XML_ELEMENT_NODE) continue;
        if (VerifyNode(child, nullptr, "b")) OnOrOff(child, fBold);
        else if (VerifyNode(child, nullptr, "i")) OnOrOff(child, fItalic);
        else if (VerifyNode(child, nullptr, "strike")) OnOrOff(child, fStrike);
        else if (VerifyNode(child, nullptr, "outline")) OnOrOff(child, fOutline);
        else if (VerifyNode(child, nullptr, "shadow")) OnOrOff(child, fShadow);
        else if (VerifyNode(child, nullptr, "condense")) OnOrOff(child, fCondense);
        else if (VerifyNode(child, nullptr, "extend")) OnOrOff(child, fExtend);
        else if (VerifyNode(child, nullptr, "charset")) ReadNumber(child, "val", fCharset);
        else if (VerifyNode(child, nullptr, "family")) ReadNumber(child, "val", fFamily);
        else if (VerifyNode(child, nullptr, "color")) node2Color(child, fColor);
        else if (VerifyNode(child, nullptr, "rFont") || VerifyNode(child, nullptr, "name")) {
            const char* value = GetPropAsChar(child, "val", found);
            fName = value ? value : "";
        } else if (VerifyNode(child, nullptr, "sz")) {
            int32_t size = GetPropAsLong(child, "val", found);
            // The product is formed in 64 bits so that a huge size cannot overflow before it is
            // clamped: 11 gives 110, and 4000 gives 40000, which is stored as 32767.
            if (found) fSize = Clamp16((int64_t)size * 10);
        } else if (VerifyNode(child, nullptr, "u")) SetWord(child, "val", kUnderlines, fUnderline);
        else if (VerifyNode(child, nullptr, "vertAlign")) SetWord(child, "val", kVertAligns, fVertAlign);
        else if (VerifyNode(child, nullptr, "scheme")) SetWord(child, "val", kSchemes, fScheme);
    }
}

// Builds the bits anew from the fields on each call, so a change to a field shows at the next
// call. A bold, superscript font with a single underline gives kFaceBold, kFaceUnderline and
// kFaceSuperscript together.
uint32_t CFont::NormalizedStyle()
{
    uint32_t face = 0;
    if (fBold) face |= kFaceBold;
    if (fItalic) face |= kFaceItalic;
    if (fStrike) face |= kFaceStrike;
    if (fOutline) face |= kFaceOutline;
    if (fShadow) face |= kFaceShadow;
    if (fCondense) face |= kFaceCondensed;
    if (fExtend) face |= kFaceExpanded;
    // Underline and vertical alignment each hold one value, so at most one bit of each pair is
    // set; values without a face bit add nothing.
    if (fUnderline == kUnderlineSingle) face |= kFaceUnderline;
    else if (fUnderline == kUnderlineDouble) face |= kFaceDoubleUnderline;
    if (fVertAlign == kVertSuperscript) face |= kFaceSuperscript;
    else if (fVertAlign == kVertSubscript) face |= kFaceSubscript;
    return face;
}

// ---------------------------------------------------------------------------
// Fills

CFill::CFill() : fFill(kDefaultCellFill) {}

CFill::~CFill() { XFree(fFill.stops); }

// Makes a deep copy, since each fill frees its own stops. The new block is allocated and filled
// before anything here changes, so a failed allocation leaves this fill as it was.
void CFill::Copy(CFill* other)
{
    if (other == this || !other) return;
    XCellStop* stops = nullptr;
    if (other->fFill.stopCount > 0 && other->fFill.stops) {
        size_t bytes = (size_t)other->fFill.stopCount * sizeof(XCellStop);
        stops = (XCellStop*)XAlloc((unsigned long)bytes);
        FAILED_NIL(stops);
        std::memcpy(stops, other->fFill.stops, bytes);
    }
    XFree(fFill.stops);
    // The assignment also copies the other fill's stops pointer. The next line must replace it
    // with the new block, or both fills would free the same memory.
    fFill = other->fFill;
    fFill.stops = stops;
    // The count and the pointer must agree; without a block there are no stops to walk.
    if (!stops) fFill.stopCount = 0;
}

void CFill::Reset()
{
    // Must come before the assignment, which overwrites the only pointer to the stops.
    XFree(fFill.stops);
    fFill = kDefaultCellFill;
}

// A colour child or pattern word that is absent leaves the fill's present value. The kind is not
// touched here; only ReadGradientFill sets it.
void CFill::ReadPatternFill(xmlNode* node)
{
    for (xmlNode* child = node->children; child; child = child->next) {
        if (VerifyNode(child, nullptr, "fgColor")) node2Color(child, fFill.foreground);
        else if (VerifyNode(child, nullptr, "bgColor")) node2Color(child, fFill.background);
    }
    SetWord(node, "patternType", kPatterns, fFill.pattern);
}

// Goes over the children twice, first to count the stops and size the block, then to fill it.
void CFill::ReadGradientFill(xmlNode* node)
{
    int32_t count = 0;
    // The count is held at 32767 because stopCount is an int16_t.
    for (xmlNode* child = node->children; child; child = child->next)
        if (VerifyNode(child, nullptr, "stop") && count < 32767) count++;
    XFree(fFill.stops);
    // Set to 0 before the allocation, so that a failure there does not leave a count for stops
    // that are already freed.
    fFill.stopCount = 0;
    if (count > 0) {
        fFill.stops = (XCellStop*)XAlloc((unsigned long)(count * sizeof(XCellStop)));
        FAILED_NIL(fFill.stops);
        // A stop without a position or colour keeps these zeros, so its position is 0.
        std::memset(fFill.stops, 0, count * sizeof(XCellStop));
        fFill.stopCount = (int16_t)count;
        int32_t k = 0;
        short found = 0;
        // The test on k keeps the writes inside the block when the file has more stops than were
        // counted. Both passes use the same test for a stop, so k reaches count.
        for (xmlNode* child = node->children; child && k < count; child = child->next) {
            if (!VerifyNode(child, nullptr, "stop")) continue;
            double position = GetPropAsDouble(child, "position", found);
            if (found) fFill.stops[k].position = position;
            xmlNode* color = FindChildren(child->children, nullptr, "color", 0);
            if (color) node2Color(color, fFill.stops[k].color);
            k++;
        }
    }
    short found = 0;
    const char* type = GetPropAsChar(node, "type", found);
    // Any other word, or no type at all, makes the fill linear.
    fFill.kind = (type && Compare(type, "path") == 0) ? kFillPath : kFillLinear;
    double v = GetPropAsDouble(node, "degree", found);
    if (found) fFill.degree = v;
    v = GetPropAsDouble(node, "left", found);
    if (found) fFill.left = v;
    v = GetPropAsDouble(node, "right", found);
    if (found) fFill.right = v;
    v = GetPropAsDouble(node, "top", found);
    if (found) fFill.top = v;
    v = GetPropAsDouble(node, "bottom", found);
    if (found) fFill.bottom = v;
}

void CFill::UpdateFill(xmlNode* node)
{
    for (xmlNode* child = node->children; child; child = child->next) {
        if (VerifyNode(child, nullptr, "patternFill")) ReadPatternFill(child);
        else if (VerifyNode(child, nullptr, "gradientFill")) ReadGradientFill(child);
    }
}

// ---------------------------------------------------------------------------
// Borders

CBorder::CBorder() { Reset(); }

void CBorder::Copy(CBorder* other)
{
    if (other == this || !other) return;
    std::memcpy(fSides, other->fSides, sizeof fSides);
    fDiagonalUp = other->fDiagonalUp;
    fDiagonalDown = other->fDiagonalDown;
    fOutline = other->fOutline;
}

void CBorder::Reset()
{
    for (XCellBorder& side : fSides) side = kDefaultCellBorder;
    fDiagonalUp = fDiagonalDown = fOutline = 0;
}

void CBorder::ReadBorder(xmlNode* side, XCellBorder& out)
{
    // The side starts from the default, so a side element without a style or colour does not
    // inherit what was read before.
    out = kDefaultCellBorder;
    SetWord(side, "style", kBorderStyles, out.style);
    xmlNode* color = FindChildren(side->children, nullptr, "color", 0);
    if (color) node2Color(color, out.color);
}

void CBorder::UpdateBorder(xmlNode* node)
{
    for (xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        // Finds the side by name and reads it into the slot of the same index. A side that the
        // element lacks keeps its earlier value, the default in a new border; children with other
        // names are ignored.
        for (int k = 0; k < kSideCount; k++) {
            if (VerifyNode(child, nullptr, kSideNames[k])) {
                ReadBorder(child, fSides[k]);
                break;
            }
        }
    }
    ReadBool(node, "diagonalUp", fDiagonalUp);
    ReadBool(node, "diagonalDown", fDiagonalDown);
    ReadBool(node, "outline", fOutline);
}

// ---------------------------------------------------------------------------
// Styles

CStyle::CStyle()
    : fAlignment(kDefaultCellAlignment), fProtection(kDefaultCellProtection), fNumFmt(nullptr), fFont(nullptr),
      fFill(nullptr), fBorder(nullptr)
{
    // The destructor does not run when a constructor throws, so the objects made so far are
    // deleted here. The initializer list sets the four pointers to null first, which makes
    // deleting those not yet made harmless.
    try {
        fNumFmt = new CNumFmt;
        fFont = new CFont;
        fFill = new CFill;
        fBorder = new CBorder;
    } catch (std::bad_alloc&) {
        // The border is allocated last, so when control arrives here it has not been made and
        // needs no delete.
        delete fNumFmt;
        delete fFont;
        delete fFill;
        FAILED_NIL(nullptr);
    }
    // Also gives the ids and apply flags their first values, which the initializer list leaves
    // out.
    Reset();
}

CStyle::~CStyle()
{
    delete fNumFmt;
    delete fFont;
    delete fFill;
    delete fBorder;
}

void CStyle::Reset()
{
    fNumFmt->Reset();
    fFont->Reset();
    fFill->Reset();
    fBorder->Reset();
    fNumFmtId = fFontId = fFillId = fBorderId = fXfId = fQuotePrefix = fPivotButton = 0;
    // The flags start at 1, so an xf without apply attributes still takes its font, fill, border
    // and number format from the tables.
    fApplyNumberFormat = fApplyFont = fApplyFill = fApplyBorder = fApplyAlignment = fApplyProtection = 1;
}

// Made to be called twice on one style, first with the base and then with the cell's xf. With
// fontId 1 and fillId 2 in the base and only fontId 4 in the cell's, the style ends with font 4
// and fill 2. A null xf changes nothing, which LoadStyle needs when the base does not exist.
void CStyle::LoadXf(xmlNode* xf)
{
    if (!xf) return;
    ReadNumber(xf, "numFmtId", fNumFmtId);
    ReadNumber(xf, "fontId", fFontId);
    ReadNumber(xf, "fillId", fFillId);
    ReadNumber(xf, "borderId", fBorderId);
    ReadNumber(xf, "xfId", fXfId);
    ReadFlag(xf, "quotePrefix", fQuotePrefix);
    ReadFlag(xf, "pivotButton", fPivotButton);
    ReadFlag(xf, "applyNumberFormat", fApplyNumberFormat);
    ReadFlag(xf, "applyFont", fApplyFont);
    ReadFlag(xf, "applyFill", fApplyFill);
    ReadFlag(xf, "applyBorder", fApplyBorder);
    ReadFlag(xf, "applyAlignment", fApplyAlignment);
    // The flag is read just before, so the element's own attribute, if present, decides whether
    // its child counts. When the flag is not 1 the child is skipped and the alignment loaded so
    // far stays.
    if (fApplyAlignment == 1) {
        xmlNode* alignment = FindChildren(xf->children, nullptr, "alignment", 0);
        if (alignment) {
            SetWord(alignment, "horizontal", kHorizontal, fAlignment.horizontal);
            SetWord(alignment, "vertical", kVertical, fAlignment.vertical);
            ReadNumber(alignment, "textRotation", fAlignment.textRotation);
            ReadNumber(alignment, "indent", fAlignment.indent);
            ReadNumber(alignment, "relativeIndent", fAlignment.relativeIndent);
            ReadNumber(alignment, "readingOrder", fAlignment.readingOrder);
            ReadBool(alignment, "wrapText", fAlignment.wrapText);
            ReadBool(alignment, "justifyLastLine", fAlignment.justifyLastLine);
            ReadBool(alignment, "shrinkToFit", fAlignment.shrinkToFit);
        }
    }
    ReadFlag(xf, "applyProtection", fApplyProtection);
    if (fApplyProtection == 1) {
        xmlNode* protection = FindChildren(xf->children, nullptr, "protection", 0);
        if (protection) {
            ReadBool(protection, "locked", fProtection.locked);
            ReadBool(protection, "hidden", fProtection.hidden);
        }
    }
}

CStyle* CStyle::GetCopy()
{
    CStyle* copy = new CStyle;
    // CopyFrom allocates for the stops of a fill and for strings, so it can throw while the new
    // style is still owned here.
    try {
        copy->CopyFrom(this);
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

// Copies into the objects that this style already owns, so pointers obtained from GetStyleFont and
// its siblings stay valid. The other style must not be null. A failure midway leaves a partial
// copy, which GetCopy discards by deleting it.
void CStyle::CopyFrom(CStyle* other)
{
    if (other == this) return;
    fAlignment = kDefaultCellAlignment;
    fProtection = kDefaultCellProtection;
    fNumFmt->Copy(other->fNumFmt);
    fFont->Copy(other->fFont);
    fFill->Copy(other->fFill);
    fBorder->Copy(other->fBorder);
    fNumFmtId = other->fNumFmtId;
    fFontId = other->fFontId;
    fFillId = other->fFillId;
    fBorderId = other->fBorderId;
    fXfId = other->fXfId;
    fQuotePrefix = other->fQuotePrefix;
    fPivotButton = other->fPivotButton;
    fApplyNumberFormat = other->fApplyNumberFormat;
    fApplyFont = other->fApplyFont;
    fApplyFill = other->fApplyFill;
    fApplyBorder = other->fApplyBorder;
    fApplyAlignment = other->fApplyAlignment;
    fApplyProtection = other->fApplyProtection;
}

// ---------------------------------------------------------------------------
// The style sheet

CStyleSheet::CStyleSheet()
    : fNumFmts(nullptr), fFonts(nullptr), fFills(nullptr), fBorders(nullptr), fTableStyles(nullptr),
      fCurrent(nullptr), fRoot(nullptr), fDoc(nullptr), fTableStylesRoot(nullptr), fTableStylesDoc(nullptr)
{
    // The pointers are already null, so either handler can call Release however far the work got.
    // The Build calls are virtual, but inside a constructor they run the versions of this class,
    // not those of a derived one.
    try {
        fNumFmts = new CNumFmtsArray;
        fFonts = new CFontsArray;
        fFills = new CFillsArray;
        fBorders = new CBordersArray;

        // Without the part the workbook is read without styles; a damaged one, or one of
        // another root, is left out, and that is said.
        std::string part = PartOfWorkbook("styles", "styles.xml");
        if (gRelationshipsTable)
            gRelationshipsTable->TellLeftOut(gRelationshipsTable->LoadAsXML(part.c_str(), fDoc, fRoot), part.c_str(),
                                             kLostStyles);
        if (fRoot && !VerifyNode(fRoot, nullptr, "styleSheet")) {
            // Both pointers must be cleared with the document: the builders below take a null
            // fRoot as no style sheet, and Release would free a stale fDoc again.
            xmlFreeDoc(fDoc);
            fDoc = nullptr;
            fRoot = nullptr;
            if (gRelationshipsTable && gRelationshipsTable->fLeftOut)
                gRelationshipsTable->fLeftOut(part.c_str(), XPartTrouble{kFailDamaged, kFaultWrongKind, {}}, kLostStyles);
        }
        BuildNumFmtTable();
        BuildFontTable();
        BuildFillTable();
        BuildBorderTable();
        BuildTableStyleTable();
        CollectXfs("cellXfs", fCellXfs);
        CollectXfs("cellStyleXfs", fCellStyleXfs);
        // One slot more than there are cell formats; the last is for the empty style. With 3
        // formats, slots 0 to 2 are theirs and slot 3 is the empty one. The slots start null and
        // Resolved fills them on demand.
        fResolved.assign(fCellXfs.size() + 1, nullptr);
        // Comes last because loading a style looks into the tables and xf lists. It gives GetStyle
        // a style before the first UpdateStyle, the empty one when there are no cell formats.
        fCurrent = Resolved(0);
    } catch (std::bad_alloc&) {
        Release();
        FAILED_NIL(nullptr);
    } catch (...) {
        Release();
        throw;
    }
}

CStyleSheet::~CStyleSheet() { Release(); }

// Serves the destructor and the failed constructor alike. Pointers are set to null once freed, so
// a second call finds nothing to free.
void CStyleSheet::Release()
{
    for (CStyle*& style : fResolved) {
        delete style;
        style = nullptr;
    }
    fResolved.clear();
    delete fNumFmts;
    fNumFmts = nullptr;
    delete fFonts;
    fFonts = nullptr;
    delete fFills;
    fFills = nullptr;
    delete fBorders;
    fBorders = nullptr;
    delete fTableStyles;
    fTableStyles = nullptr;
    // Freeing the document frees its whole tree, so fRoot and the collected xf nodes are never
    // freed on their own and must not be used after this.
    if (fDoc) xmlFreeDoc(fDoc);
    fDoc = nullptr;
    fRoot = nullptr;
    if (fTableStylesDoc) xmlFreeDoc(fTableStylesDoc);
    fTableStylesDoc = nullptr;
    fTableStylesRoot = nullptr;
    // Pointed at one of the styles deleted above.
    fCurrent = nullptr;
}

// The built-in formats go in first, so that those of the file can replace them by id. A format
// belongs to this method until AddNumFmt takes it, hence the delete when filling it fails.
void CStyleSheet::BuildNumFmtTable()
{
    for (int32_t id = 0; id <= 49; id++) {
        CNumFmt* format = new CNumFmt;
        try {
            format->CreateNumFmt(id);
        } catch (...) {
            delete format;
            throw;
        }
        fNumFmts->AddNumFmt(format);
    }
    xmlNode* list = fRoot ? FindChildren(fRoot->children, nullptr, "numFmts", 1) : nullptr;
    if (!list) return;
    for (xmlNode* child = list->children; child; child = child->next) {
        if (!VerifyNode(child, nullptr, "numFmt")) continue;
        CNumFmt* format = new CNumFmt;
        try {
            format->UpdateNumFmt(child);
        } catch (...) {
            delete format;
            throw;
        }
        fNumFmts->AddNumFmt(format);
    }
}

// A fontId is a position in this table, so each "font" element is appended, even an empty one.
// Leaving one out would shift the ids of those after it. Other nodes take no position. Fills and
// borders follow the same rule.
void CStyleSheet::BuildFontTable()
{
    xmlNode* list = fRoot ? FindChildren(fRoot->children, nullptr, "fonts", 1) : nullptr;
    if (!list) return;
    for (xmlNode* child = list->children; child; child = child->next) {
        if (!VerifyNode(child, nullptr, "font")) continue;
        CFont* font = new CFont;
        try {
            font->UpdateFont(child);
        } catch (...) {
            delete font;
            throw;
        }
        fFonts->AddFont(font);
    }
}

void CStyleSheet::BuildFillTable()
{
    xmlNode* list = fRoot ? FindChildren(fRoot->children, nullptr, "fills", 1) : nullptr;
    if (!list) return;
    for (xmlNode* child = list->children; child; child = child->next) {
        if (!VerifyNode(child, nullptr, "fill")) continue;
        CFill* fill = new CFill;
        try {
            fill->UpdateFill(child);
        } catch (...) {
            delete fill;
            throw;
        }
        fFills->AddFill(fill);
    }
}

void CStyleSheet::BuildBorderTable()
{
    xmlNode* list = fRoot ? FindChildren(fRoot->children, nullptr, "borders", 1) : nullptr;
    if (!list) return;
    for (xmlNode* child = list->children; child; child = child->next) {
        if (!VerifyNode(child, nullptr, "border")) continue;
        CBorder* border = new CBorder;
        try {
            border->UpdateBorder(child);
        } catch (...) {
            delete border;
            throw;
        }
        fBorders->AddBorder(border);
    }
}

void CStyleSheet::BuildTableStyleTable()
{
    fTableStyles = new (std::nothrow) CTableStylesArray;
    FAILED_NIL(fTableStyles);

    // The bundle's definitions: optional, and never a reason to stop.
    CFile* file = nullptr;
    // The buffer and the file are declared outside the try so that the cleanup after the handlers
    // reaches them on success and on failure.
    char* data = nullptr;
    try {
        uint16_t name[256];
        Bstrget(name, 10004);
        HFSUniStr255 fileName;
        hfscpy(fileName, name);
        file = new CFile(fileName, *GetResourceFolder(), kUnknownFileType, kUnknownFileType, 1, 0, kPermRead, kPermRead);
        FAILED_ERR(file->Open());
        unsigned long length = 0;
        FAILED_ERR(file->GetEOF(length));
        // Accepts a length from 1 byte to just below 64 MiB, before memory for it is requested.
        FAILED_NOT(length > 0 && length < (64ul << 20));
        data = (char*)XAlloc(length);
        FAILED_NIL(data);
        FAILED_ERR(file->Read(data, length, kFromStart, 0));
        xmlDoc* doc = nullptr;
        if (ParseXMLMemory(data, length, doc) == 0 && doc) {
            // The sheet takes the document at once, so Release frees it even if reading a table
            // style fails later.
            fTableStylesDoc = doc;
            fTableStylesRoot = xmlDocGetRootElement(doc);
            if (VerifyNode(fTableStylesRoot, nullptr, "tableStyles")) {
                for (xmlNode* child = fTableStylesRoot->children; child; child = child->next) {
                    if (!VerifyNode(child, nullptr, "tableStyle")) continue;
                    CTableStyle* style = new CTableStyle;
                    try {
                        // No list of differential formats is passed for the bundle's styles; those
                        // of the workbook get its "dxfs" element below.
                        style->UpdateTableStyle(child, nullptr);
                    } catch (...) {
                        delete style;
                        // A CFail or bad_alloc rethrown here ends in the outer handlers. The
                        // styles added before it stay in the table, and the workbook's own are
                        // still read.
                        throw;
                    }
                    fTableStyles->AddTableStyle(style);
                }
            }
        }
    } catch (CFail& f) {
        f.Hook();
    } catch (std::bad_alloc&) {
    }
    XFree(data);
    delete file;

    // The workbook's own table styles follow.
    xmlNode* list = fRoot ? FindChildren(fRoot->children, nullptr, "tableStyles", 1) : nullptr;
    if (!list) return;
    xmlNode* dxfs = FindChildren(fRoot->children, nullptr, "dxfs", 1);
    for (xmlNode* child = list->children; child; child = child->next) {
        if (!VerifyNode(child, nullptr, "tableStyle")) continue;
        CTableStyle* style = new CTableStyle;
        try {
            style->UpdateTableStyle(child, dxfs);
        } catch (...) {
            delete style;
            throw;
        }
        fTableStyles->AddTableStyle(style);
    }
}

// Keeps document order and counts only "xf" elements, so that a position in the vector is the
// index the file uses.
void CStyleSheet::CollectXfs(const char* list, std::vector<xmlNode*>& out)
{
    out.clear();
    xmlNode* element = fRoot ? FindChildren(fRoot->children, nullptr, list, 1) : nullptr;
    if (!element) return;
    for (xmlNode* child = element->children; child; child = child->next)
        if (VerifyNode(child, nullptr, "xf")) out.push_back(child);
}

xmlNode* CStyleSheet::FindXf(const char* list, int32_t index)
{
    if (index < 0) return nullptr;
    // The two lists needed for each cell format are answered from the vectors collected at
    // construction; any other list is walked anew on each call.
    if (Compare(list, "cellXfs") == 0) return index < (int32_t)fCellXfs.size() ? fCellXfs[index] : nullptr;
    if (Compare(list, "cellStyleXfs") == 0)
        return index < (int32_t)fCellStyleXfs.size() ? fCellStyleXfs[index] : nullptr;
    std::vector<xmlNode*> xfs;
    CollectXfs(list, xfs);
    return index < (int32_t)xfs.size() ? xfs[index] : nullptr;
}

void CStyleSheet::LoadStyle(CStyle* style, int32_t index)
{
    xmlNode* xf = FindXf("cellXfs", index);
    if (!xf) return;
    short found = 0;
    int32_t xfId = GetPropAsLong(xf, "xfId", found);
    // The base must be loaded before the cell's own xf, whose attributes then override it. Without
    // an "xfId" no base is loaded.
    if (found) style->LoadXf(FindXf("cellStyleXfs", xfId));
    style->LoadXf(xf);

    // Tested after both layers are in, so the final flags and ids count. With a flag other than 1,
    // or an id that the table lacks, the style keeps the object it has. Number formats are found
    // by id, the other three by position.
    if (style->fApplyNumberFormat == 1) {
        CNumFmt* format = fNumFmts->GetNumFmt(style->fNumFmtId);
        if (format) style->fNumFmt->Copy(format);
    }
    if (style->fApplyFont == 1) {
        CFont* font = fFonts->GetFont(style->fFontId);
        if (font) style->fFont->Copy(font);
    }
    if (style->fApplyFill == 1) {
        CFill* fill = fFills->GetFill(style->fFillId);
        if (fill) style->fFill->Copy(fill);
    }
    if (style->fApplyBorder == 1) {
        CBorder* border = fBorders->GetBorder(style->fBorderId);
        if (border) style->fBorder->Copy(border);
    }
}

CStyle* CStyleSheet::Resolved(int32_t index)
{
    // An index outside the list maps to the slot after the last format: with 3 formats, index 2
    // gives slot 2, while 3 and -1 both give slot 3, the empty style.
    size_t slot = (index >= 0 && index < (int32_t)fCellXfs.size()) ? (size_t)index : fCellXfs.size();
    if (!fResolved[slot]) {
        CStyle* style = new CStyle;
        try {
            if (slot < fCellXfs.size()) LoadStyle(style, index);
        } catch (...) {
            delete style;
            throw;
        }
        // Stored only after loading succeeded, so a failure leaves the slot null and the next call
        // tries again. Cells of the same format share this object, so a change to it shows in all
        // of them; GetCopy gives a separate one.
        fResolved[slot] = style;
    }
    return fResolved[slot];
}

void CStyleSheet::UpdateStyle(xmlNode* col, xmlNode* row, xmlNode* cell)
{
    // The cell's own format, else the row's when it is a custom one, else the column's,
    // else the first cell format.
    short found = 0;
    int32_t index = GetPropAsLong(cell, "s", found);
    if (!found) {
        GetPropAsChar(row, "customFormat", found);
        // Reuses found, so a row that has "customFormat" but no "s" still falls through to the
        // column.
        if (found) index = GetPropAsLong(row, "s", found);
        if (!found) {
            index = GetPropAsLong(col, "style", found);
            if (!found) index = 0;
        }
    }
    fCurrent = Resolved(index);
}

// Works on values already read, with hasStyle in the place of found. A cell with style 0 takes
// format 0 and does not fall back to its row.
void CStyleSheet::UpdateStyle(xmlNode* col, const XStreamRow* row, const XStreamCell* cell)
{
    int32_t index = 0;
    if (cell && cell->hasStyle) {
        index = cell->style;
    } else if (row && row->customFormat && row->hasStyle) {
        index = row->style;
    } else {
        short found = 0;
        index = GetPropAsLong(col, "style", found);
        if (!found) index = 0;
    }
    fCurrent = Resolved(index);
}

int32_t CStyleSheet::GetFontsCount() { return fFonts->GetSize(); }

// The index is the position in the file's font list, the same number as a fontId.
CFont* CStyleSheet::GetIndexedFont(int32_t index) { return fFonts->GetFont(index); }
