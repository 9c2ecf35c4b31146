/*
 * Sets up, copies, compares and prints the text, paragraph and page records, and keeps the lists
 * of authors, colors, fonts and styles. A 64-bit mask in these three records tells which fields
 * were given; the Bbit functions set and test its bits, and the dump prints a field only when its
 * bit is set. The lists store pointers to memory blocks at positions from 1, and their destructors
 * free the blocks. Several dump helpers, CurrTime and FakeHPrint answer static storage, so a
 * result holds only until the next call.
 */
#include "BCommon.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <new>
#include <string>

#include "BFailure.h"
#include "BFile.h"
#include "PFolders.h"
#include "BPicture.h"
#include "BRandom.h"

namespace {
const char kFileName[] = "BCommon";
}

// ---------------------------------------------------------------------------------
// Records

XForm& DefForm(XForm& f)
{
    // Zeroing clears changeBits, so no field counts as given although many get a value below. It
    // also overwrites picData without freeing it, so a record that owns a picture has to go
    // through ClearForm first.
    std::memset(&f, 0, sizeof f);
    f.styleTag = -1;
    f.txtLangVal = 1033;
    f.txtLangEa = 1041;
    f.txtLangCs = 1037;
    f.txtFontAscii = kThemeMajorAscii;
    f.txtFontHAnsi = kThemeMajorHAnsi;
    f.txtFontEa = kThemeMajorEastAsia;
    f.txtFontCs = kThemeMajorBidi;
    f.txtSize = 100;
    f.txtSizeCs = 100;
    f.txtRate = 1000;
    f.txtFore = kColorBlack;
    f.txtBack = kColorWhite;
    f.border = kDefaultBorder;
    f.shading = kDefaultShade;
    f.underlineColor = kColorBlack;
    f.revision = kDefaultRevision;
    f.field = kDefaultField;
    f.cellStyle = kDefaultCellStyle;
    return f;
}

XForm& CopyForm(XForm& dst, XForm& src)
{
    // Without this test a self-copy would set the only picture pointer to null further down and
    // then copy from null.
    if (&dst == &src) return dst;
    // This copies the picture pointer too, so for a moment both records point to one picture. A
    // picture dst held before is not released here; clear dst first.
    dst = src;
    if (src.picData) {
        // Each record owns its own picture; a copy that fails leaves the destination without one.
        dst.picData = nullptr;
        CPicture* copy = new (std::nothrow) CPicture(src.picData);
        FailedNIL(copy, __LINE__, kFileName);
        dst.picData = copy;
    }
    return dst;
}

XForm& ClearForm(XForm& f)
{
    // Only the picture is released. The other fields keep their values, so DefForm is needed to
    // start the record afresh.
    deleteIf(f.picData);
    return f;
}

XRule& DefRule(XRule& r)
{
    std::memset(&r, 0, sizeof r);
    // A default rule starts with this one bit set, so the value 8 assigned below counts as given;
    // DefForm and DefPage leave all bits clear. The call has to come after the memset, which would
    // wipe the bit.
    BbitSet(&r.changeBits, kRuleKeepandPageBreak);
    r.styleTag = -1;
    r.leading = 240;
    r.leadingUnit = -1;
    r.spaceBeforeUnit = -1;
    r.spaceAfterUnit = -1;
    r.keepandPageBreak = 8;
    r.shading = kDefaultShade;
    r.borderTop = r.borderLeft = r.borderBottom = r.borderRight = r.borderBetween = kDefaultBorder;
    r.frame = kDefaultFrame;
    r.rows.tblStyleRowBandSize = 1;
    r.rows.tblStyleColBandSize = 1;
    r.rows.shd = kDefaultShade;
    r.rows.defRow.shd = kDefaultShade;
    return r;
}

XRule& CopyRule(XRule& dst, XRule& src)
{
    if (&dst != &src) dst = src;
    return dst;
}

XRule& ClearRule(XRule& r)
{
    return r;
}

XPage& DefPage(XPage& p, short paperKind)
{
    std::memset(&p, 0, sizeof p);
    // Any value but 1 selects the second size. Both are higher than wide, and orientation stays 0
    // from the memset.
    if (paperKind == 1) {
        p.pageWidth = 11899;
        p.pageHeight = 16838;
    } else {
        p.pageWidth = 12240;
        p.pageHeight = 15840;
    }
    p.leftMargin = 1800;
    p.topMargin = 1440;
    p.rightMargin = 1800;
    p.bottomMargin = 1440;
    // Derived from the width and side margins, so it must follow them: 12240 - 1800 - 1800 = 8640,
    // or 8299 for paper kind 1. A margin changed later does not update it.
    p.margination = (int16_t)(p.pageWidth - p.leftMargin - p.rightMargin);
    p.columns = 1;
    p.footnote = kDefaultFootnote;
    p.endnote = kDefaultFootnote;
    p.lineNumber.countBy = 1;
    p.lineNumber.startAt = 1;
    p.pageNumber.restartType = 1;
    p.pageNumber.startAt = 1;
    p.borderTop = p.borderLeft = p.borderBottom = p.borderRight = kDefaultBorder;
    return p;
}

XPage& CopyPage(XPage& dst, XPage& src)
{
    if (&dst != &src) dst = src;
    return dst;
}

XPage& ClearPage(XPage& p)
{
    return p;
}

// ---------------------------------------------------------------------------------
// Change bits

static void CheckBit(long n, short line)
{
    // Shifting a 64-bit value by a negative count or by 64 and more is undefined in C++, so the
    // number is checked before the shift. The line comes from the caller, so the failure points at
    // the Bbit function that was called.
    if (n < 0 || n > 63) Failure(kFailSilent, line, kFileName);
}

// Bits are numbered from the top: 0 is the highest, 0x8000000000000000, and 63 the lowest. Bit 27
// becomes 1 << 36, or 0x0000001000000000. The hexadecimal mask in the dumps therefore reads from
// left to right in bit order.
void BbitSet(uint64_t* bits, long n)
{
    CheckBit(n, __LINE__);
    *bits |= (uint64_t)1 << (63 - n);
}

void BbitClr(uint64_t* bits, long n)
{
    CheckBit(n, __LINE__);
    *bits &= ~((uint64_t)1 << (63 - n));
}

short BbitTst(const uint64_t* bits, long n)
{
    CheckBit(n, __LINE__);
    return (*bits >> (63 - n)) & 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------------
// Comparisons: byte equality over the whole record

template <class T>
static short SameBytes(const T& a, const T& b)
{
    // Padding bytes are unspecified after a copy: only records without any compare bytewise.
    static_assert(std::has_unique_object_representations_v<T>, "record has padding");
    // Unused bytes count too: two character arrays that agree up to their terminator but differ
    // behind it make the records unequal. Build records from zeroed memory if they are to be
    // compared.
    return std::memcmp(&a, &b, sizeof(T)) == 0 ? 1 : 0;
}

// Each wrapper instantiates SameBytes for its record, so a new field that brings padding into one
// of these types stops the build instead of giving unsteady answers.
short EqualColors(const RGBColor& a, const RGBColor& b) { return SameBytes(a, b); }
short EqualRects(const Rect& a, const Rect& b) { return SameBytes(a, b); }
short EqualBorders(const XBorder& a, const XBorder& b) { return SameBytes(a, b); }
short EqualShades(const XShade& a, const XShade& b) { return SameBytes(a, b); }
short EqualTextStyles(const TextStyle& a, const TextStyle& b) { return SameBytes(a, b); }
short EqualFrames(const XFrame& a, const XFrame& b) { return SameBytes(a, b); }
short EqualLevels(const XLevel& a, const XLevel& b) { return SameBytes(a, b); }
short EqualColumns(const XColumns& a, const XColumns& b) { return SameBytes(a, b); }
short EqualRevisions(const XRevisionMark& a, const XRevisionMark& b) { return SameBytes(a, b); }
short EqualFields(const XField& a, const XField& b) { return SameBytes(a, b); }
short EqualffData(const XffData& a, const XffData& b) { return SameBytes(a, b); }
short EqualCellStyles(const XCellStyle& a, const XCellStyle& b) { return SameBytes(a, b); }

short EqualAuthors(const char* a, const char* b)
{
    // Two null pointers are equal, but null and an empty text are not. The test also keeps null
    // away from strlen.
    if (!a || !b) return a == b ? 1 : 0;
    size_t n = std::strlen(a);
    return n == std::strlen(b) && std::memcmp(a, b, n) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------
// Script hints, languages and blocks

short GetFontOfForm(const XForm& f)
{
    // Hints 0 and 2 share the HAnsi font. GetLangOfForm switches over the same values but joins 0,
    // 1 and 2, because the record has one language for the two fonts those hints choose. A new
    // hint needs a case in both functions, or they answer 0.
    switch (f.txtHint) {
    case 0: return f.txtFontHAnsi;
    case 1: return f.txtFontAscii;
    case 2: return f.txtFontHAnsi;
    case 3: return f.txtFontCs;
    case 4: return f.txtFontEa;
    default: return 0;
    }
}

short GetLangOfForm(const XForm& f)
{
    switch (f.txtHint) {
    case 0:
    case 1:
    case 2: return f.txtLangVal;
    case 3: return f.txtLangCs;
    case 4: return f.txtLangEa;
    default: return 0;
    }
}

short GetHintOfForm(const XForm& f)
{
    return f.txtHint;
}

short Lang2UCode(short id)
{
    // Several languages can share one answer: 1026 and 2074 both give 1281. An id that is not
    // listed gets 1280, which is also what the default txtLangVal of 1033 receives.
    switch (id) {
    case 1025: return 1286;
    case 1026: case 1029: case 1038: case 1045: case 1048: case 1050: case 1051: case 2074: return 1281;
    case 1028: return 1059;
    case 1032: return 1283;
    case 1037: return 1285;
    case 1039: return 1046;
    case 1041: return 1056;
    case 1042: return 1058;
    case 1049: return 1282;
    case 1054: return 1053;
    case 1055: return 1284;
    case 1065: return 140;
    case 2052: return 1057;
    default: return 1280;
    }
}

unsigned short Char2Block(unsigned short c)
{
    // A block is named by its first code. The ranges do not overlap, so the order of the rows does
    // not affect the result, but they leave gaps: 0x0416 gives 0x0400, while 0x0350 lies between
    // 0x02FF and 0x0374 and gives 0xFFFF.
    static const struct { unsigned short from, to; } blocks[] = {
        {0x00C0, 0x00FF}, {0x0100, 0x02FF}, {0x0374, 0x03F3}, {0x0400, 0x058F}, {0x0590, 0x05FF},
        {0x0600, 0x074F}, {0x0900, 0x097F}, {0x0E00, 0x0E7F}, {0x2000, 0x244A}, {0x2460, 0x24FF},
        {0x2E80, 0xDFFF}, {0xF000, 0xF3FF}, {0xFB00, 0xFB4F}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFE},
        {0xFF00, 0xFFEF},
    };
    if (c < 0x00C0) return 0;
    for (const auto& b : blocks)
        if (c >= b.from && c <= b.to) return b.from;
    return 0xFFFF;
}

// ---------------------------------------------------------------------------------
// Borders and shading for drawing

short GetBorderHeight(XBorder&)
{
    return 1;
}

void* LoadBorder(XBorder&)
{
    return nullptr;
}

PixPatHandle LoadShade(XShade& shade)
{
    int16_t t = shade.patternType;
    if (t <= 1 || (t >= 14 && t <= 20)) return nullptr;
    // Types 2 to 13 are ready-made patterns with consecutive resource ids: type 5 loads 10005.
    if (t >= 2 && t <= 13) return GetPixPat((int16_t)(10000 + t));
    RGBColor color = shade.patternTint;
    // At 1020 the strength is full and d would be 65535, which would turn a component of 0 into 1;
    // the tint is used unchanged instead.
    if (t != 1020) {
        long s = t - 20;
        // What the type exceeds 20 by is the strength in thousandths, scaled here to the 16-bit
        // color range. The subtraction below wraps in 16 bits: with a black tint, type 270 gives s
        // = 250 and d = 16383, and 0 - 16383 becomes 49153, a light gray.
        unsigned d = (unsigned)(s * 65535 / 1000);
        color.red = (uint16_t)(color.red - d);
        color.green = (uint16_t)(color.green - d);
        color.blue = (uint16_t)(color.blue - d);
    }
    PixPatHandle p = NewPixPat();
    // Null also stands for a type without a pattern, so a caller cannot tell the two cases apart.
    if (!p) return nullptr;
    MakeRGBPat(p, &color);
    return p;
}

// ---------------------------------------------------------------------------------
// Style-run changes

short IsLangChanged(const XTxtStyle& s) { return (s.flags & kTxtLangChanged) ? 1 : 0; }
short IsFontChanged(const XTxtStyle& s) { return (s.flags & kTxtFontChanged) ? 1 : 0; }
short IsSizeChanged(const XTxtStyle& s) { return (s.flags & kTxtSizeChanged) ? 1 : 0; }
short IsFaceChanged(const XTxtStyle& s) { return (s.flags & kTxtFaceChanged) ? 1 : 0; }
short HowLangChanged(const XTxtStyle& s) { return IsLangChanged(s); }
short HowFontChanged(const XTxtStyle& s) { return IsFontChanged(s); }

short HowSizeChanged(const XTxtStyle& s)
{
    if (!IsSizeChanged(s)) return 0;
    // The added flag wins when the percent flag is set as well. With neither, the size replaces
    // the current one.
    if (s.flags & kTxtSizeAdded) return 2;
    if (s.flags & kTxtSizePercent) return 3;
    return 1;
}

short HowFaceChanged(const XTxtStyle& s)
{
    if (!IsFaceChanged(s)) return 0;
    return (s.flags & kTxtFaceToggles) ? 2 : 1;
}

short CalcLangChange(short current, XTxtStyle& s)
{
    // The current value passes through when the style does not change it, so several styles can be
    // applied one after the other. The other Calc functions keep this rule.
    return IsLangChanged(s) ? s.lang : current;
}

short CalcFontChange(short current, XTxtStyle& s)
{
    return IsFontChanged(s) ? s.font : current;
}

short CalcSizeChange(short current, XTxtStyle& s)
{
    switch (HowSizeChanged(s)) {
    case 1: return s.size;
    // Here size is a difference and may be negative: 24 with -4 gives 20.
    case 2: return (short)(current + s.size);
    // Here size is a percentage, and the division drops the fraction: 75 percent of 25 gives 18.
    case 3: return (short)((long)s.size * current / 100);
    default: return current;
    }
}

long CalcFaceChange(long current, XTxtStyle& s)
{
    switch (HowFaceChanged(s)) {
    case 1: return s.face;
    // Bits outside faceMask stay as they are: current 3, face 6 and mask 2 flip only the bit of
    // value 2 and give 1.
    case 2: return current ^ (s.face & s.faceMask); // the masked bits of face toggle
    default: return current;
    }
}

// ---------------------------------------------------------------------------------
// Clocks

double DoubleTime()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, but its zero point is arbitrary,
    // so only the difference of two results has a meaning.
    auto t = steady_clock::now().time_since_epoch();
    // Converts microseconds to sixtieths of a second: 500000 become 30.0.
    return (double)duration_cast<microseconds>(t).count() * 60.0 / 1e6;
}

tm* CurrTime()
{
    static tm now;
    time_t t = time(nullptr);
    // The static record is overwritten by the next call, so a caller that needs two times must
    // copy the first.
    localtime_r(&t, &now);
    return &now;
}

// ---------------------------------------------------------------------------------
// Model tables

namespace {

template <class T>
T* EntryAt(CArray* array, long index)
{
    // The slot holds a pointer to the entry and not the entry, so the address is read once more.
    // Without a slot the answer is null.
    void* slot = array->ComputeAddress(index);
    return slot ? *(T**)slot : nullptr;
}

// Appends the block; a copy made for the table is freed when the array cannot grow.
long AppendEntry(CArray* array, void* block, bool freeOnFailure = true)
{
    try {
        // The element to store is the pointer, so its own address is passed. The position one past
        // the last entry makes this an append.
        array->InsertElementsBefore(array->GetSize() + 1, &block, 1);
    } catch (...) {
        // The pointer did not get into the array, so the array's destructor would not free the
        // copy. AddStyle passes false because its block belongs to the caller until the insertion
        // succeeds.
        if (freeOnFailure) XFree(block);
        throw;
    }
    return array->GetSize();
}

template <class T>
void FreeEntries(CArray* array)
{
    for (long i = 1; i <= array->GetSize(); i++) {
        T* entry = EntryAt<T>(array, i);
        // XFree runs no destructor, so T has to be a plain record without memory of its own.
        // CStyleArray has a loop of its own because its entries hold further blocks.
        XFree(entry);
    }
    array->DeleteAll();
}

} // namespace

CAuthorArray::CAuthorArray() : CArray(0, sizeof(char*)) {}

CAuthorArray::~CAuthorArray()
{
    FreeEntries<char>(this);
}

short CAuthorArray::AddAuthor(const char* name)
{
    short found = GetAuthor(name);
    if (found > 0) return found;
    char* copy = XStrDup(name ? name : "");
    FailedNIL(copy, __LINE__, kFileName);
    return (short)AppendEntry(this, copy);
}

short CAuthorArray::GetAuthor(const char* name)
{
    // Positions are handed out as author numbers, so entries stay in order of arrival and are
    // searched from the front. The -1 for an unknown name becomes null in the other GetAuthor.
    for (long i = 1; i <= GetSize(); i++)
        if (EqualAuthors(EntryAt<char>(this, i), name)) return (short)i;
    return -1;
}

char* CAuthorArray::GetAuthor(short index)
{
    if (index < 1 || index > GetSize()) return nullptr;
    return EntryAt<char>(this, index);
}

CColorArray::CColorArray() : CArray(0, sizeof(RGBColor*)) {}

CColorArray::~CColorArray()
{
    FreeEntries<RGBColor>(this);
}

short CColorArray::AddColor(const RGBColor& color)
{
    // The automatic color gets number 1 without a look at the list, and nothing is stored for it
    // here.
    if (EqualColors(color, kAutoColor)) return 1;
    short found = GetColor(color);
    if (found > 0) return found;
    RGBColor* copy = (RGBColor*)XAlloc(sizeof(RGBColor));
    FailedNIL(copy, __LINE__, kFileName);
    *copy = color;
    return (short)AppendEntry(this, copy);
}

short CColorArray::GetColor(const RGBColor& color)
{
    for (long i = 1; i <= GetSize(); i++)
        if (EqualColors(*EntryAt<RGBColor>(this, i), color)) return (short)i;
    return -1;
}

RGBColor* CColorArray::ColorAt(long index)
{
    return EntryAt<RGBColor>(this, index);
}

CFontArray::CFontArray() : CArray(0, sizeof(XFont*)) {}

CFontArray::~CFontArray()
{
    FreeEntries<XFont>(this);
}

short CFontArray::AddFont(const XFont* font)
{
    // No search for an equal font comes first: each successful call adds an entry with an id of
    // its own.
    XFont* copy = (XFont*)XAlloc(sizeof(XFont));
    FailedNIL(copy, __LINE__, kFileName);
    if (font) *copy = *font;
    else std::memset(copy, 0, sizeof *copy);
    // Every id taken: drawing again would never end.
    if (GetSize() >= 0x7FFF) {
        XFree(copy);
        Failure(kFailNil, __LINE__, kFileName);
    }
    short id;
    do {
        // Ids are drawn at random and drawn again while taken. The range starts at 1 because
        // GetFont by name answers 0 for a font it does not know.
        id = (short)RanLong(1, 0x7FFF);
    } while (fTaken.test((size_t)id));
    copy->fontUniqueID = id;
    AppendEntry(this, copy);
    // Marked only after the insertion, so an id is not used up when the array cannot grow.
    fTaken.set((size_t)id);
    return id;
}

short CFontArray::GetFont(const char* name)
{
    for (long i = 1; i <= GetSize(); i++) {
        XFont* f = EntryAt<XFont>(this, i);
        if (Bstrcmp(f->fontPCName, name, 0) == 0) return f->fontUniqueID;
    }
    return 0;
}

XFont* CFontArray::GetFont(short id)
{
    for (long i = 1; i <= GetSize(); i++) {
        XFont* f = EntryAt<XFont>(this, i);
        if (f->fontUniqueID == id) return f;
    }
    return nullptr;
}

void CFontArray::UpdateFonts()
{
    // The number is the position counted from 0, so the first font gets 0. Adding or removing
    // fonts later makes the numbers stale until this runs again.
    for (long i = 1; i <= GetSize(); i++) EntryAt<XFont>(this, i)->fontRTFNumber = (int16_t)(i - 1);
}

XFont* CFontArray::FontAt(long index)
{
    return EntryAt<XFont>(this, index);
}

CStyleArray::CStyleArray() : CArray(0, sizeof(XStyle*)) {}

CStyleArray::~CStyleArray()
{
    for (long i = 1; i <= GetSize(); i++) {
        XStyle* s = EntryAt<XStyle>(this, i);
        if (!s) continue;
        // The stored count may be out of range; it is held between 0 and kMaxSubStyles so that the
        // loop stays inside styleSub.
        short subs = s->styleSubCount < 0 ? (short)0 : (s->styleSubCount > (short)kMaxSubStyles ? (short)kMaxSubStyles : s->styleSubCount);
        // The sub-style blocks have to go before the style, which holds the only pointers used to
        // reach them here.
        for (short k = 0; k < subs; k++) XFree(s->styleSub[k]);
        XFree(s);
    }
    DeleteAll();
}

short CStyleArray::AddStyle(XStyle* style)
{
    // The pointer itself goes into the list, without a copy. From then on the destructor frees it
    // and its sub-styles with XFree, so they must come from the matching allocator. After a
    // failure the caller still owns the style.
    return (short)AppendEntry(this, style, false);
}

XStyle* CStyleArray::StyleAt(long index)
{
    return EntryAt<XStyle>(this, index);
}

// ---------------------------------------------------------------------------------
// Record dump

namespace {

void Line(CFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Line(CFile* file, const char* format, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // The finished text is passed as an argument and not as the format, so a percent sign in a
    // printed value is not read as a directive. Text beyond 2047 characters has been cut.
    file->Print("%s", buffer);
}

std::string ColorText(const RGBColor& c)
{
    return DumpColor(&c);
}

void BorderLine(CFile* file, const char* prefix, const XBorder& b)
{
    Line(file, "%sborderSize %d, borderType %d, borderTint %s, borderSpace %d", prefix, b.borderSize,
         b.borderType, ColorText(b.borderTint).c_str(), b.borderSpace);
}

void ShadeLine(CFile* file, const char* prefix, const XShade& s)
{
    // Both colors are copied into strings first. Two calls of DumpColor in one argument list would
    // point at the same static buffer and print one color twice.
    std::string tint = ColorText(s.patternTint);
    std::string fill = ColorText(s.patternFill);
    Line(file, "%spatternType %d, patternTint %s, patternFill %s", prefix, s.patternType, tint.c_str(),
         fill.c_str());
}

void BordersLines(CFile* file, const char* indent, const XTblBorders& b)
{
    const struct { const char* name; const XBorder* border; } sides[] = {
        {"top", &b.top}, {"left", &b.left}, {"bottom", &b.bottom},
        {"right", &b.right}, {"insideH", &b.insideH}, {"insideV", &b.insideV},
    };
    for (const auto& s : sides) {
        std::string prefix = std::string(indent) + s.name + "=";
        BorderLine(file, prefix.c_str(), *s.border);
    }
}

void MarginsLines(CFile* file, const char* indent, const XTblMargins& m)
{
    const struct { const char* name; const XWidth* width; } sides[] = {
        {"top", &m.top}, {"left", &m.left}, {"bottom", &m.bottom}, {"right", &m.right},
    };
    for (const auto& s : sides) Line(file, "%s%s=%s", indent, s.name, DumpWidth(*s.width));
}

short Bounded(short n, short max)
{
    // Counts from a record serve as loop limits, so a negative one becomes 0 and one beyond the
    // array becomes its size.
    return n < 0 ? 0 : (n > max ? max : n);
}

} // namespace

char* DumpColor(const RGBColor* c)
{
    static char text[64];
    RGBColor k = c ? *c : kColorBlack;
    std::snprintf(text, sizeof text, "%d:%d:%d", k.red, k.green, k.blue);
    return text;
}

char* DumpColumns(const XColumns& c)
{
    static char text[512];
    // Counts the characters written so far. A pair of full 32-bit values takes at most 27
    // characters with its separator, so twelve take 324 of the 512 and the position stays inside
    // the buffer.
    size_t at = 0;
    text[0] = 0;
    for (int i = 0; i < 12; i++)
        at += (size_t)std::snprintf(text + at, sizeof text - at, "%s{%d:%d}", i ? ", " : "", c.columnWidth[i],
                                    c.columnSpace[i]);
    return text;
}

char* DumpWidth(const XWidth& w)
{
    static char text[64];
    static const char* names[] = {"none", "auto", "percent", "twips"};
    // A type outside the table prints as "?" instead of reading past the names. Type 3 with value
    // 1440 gives "twips:1440".
    const char* name = w.type >= 0 && w.type <= 3 ? names[w.type] : "?";
    std::snprintf(text, sizeof text, "%s:%d", name, w.value);
    return text;
}

char* DumpHeight(const XHeight& h)
{
    static char text[64];
    static const char* names[] = {"auto", "exact", "at-least"};
    const char* name = h.rule >= 0 && h.rule <= 2 ? names[h.rule] : "?";
    std::snprintf(text, sizeof text, "%s:%d", name, h.value);
    return text;
}

// Expands to a bare if on the record named r, so it works only in functions with such a parameter,
// and an else after it would bind to this if. The numbers are those of the Bbit functions, counted
// from the highest bit.
#define BIT(n) if (BbitTst(&r.changeBits, (n)))

void DumpForm(XForm& r, CFile* file)
{
    // Printed whatever the bits say, so a record without changes still leaves its position and
    // mask. Bits 1, 10 and 20 have no line below; when set, they show only in the mask.
    Line(file, "Form @ %03d (0x%016llX)", r.position, (unsigned long long)r.changeBits);
    BIT(0) Line(file, "styleTag=%d", r.styleTag);
    BIT(2) Line(file, "txtLangVal=%d", r.txtLangVal);
    BIT(3) Line(file, "txtLangEa=%d", r.txtLangEa);
    BIT(4) Line(file, "txtLangCs=%d", r.txtLangCs);
    BIT(5) Line(file, "txtHint=%d", r.txtHint);
    BIT(6) Line(file, "txtFontAscii=%d", r.txtFontAscii);
    BIT(7) Line(file, "txtFontHAnsi=%d", r.txtFontHAnsi);
    BIT(8) Line(file, "txtFontEa=%d", r.txtFontEa);
    BIT(9) Line(file, "txtFontCs=%d", r.txtFontCs);
    BIT(11) Line(file, "txtSize=%d", r.txtSize);
    BIT(12) Line(file, "txtSizeCs=%d", r.txtSizeCs);
    BIT(13) Line(file, "txtFace=%d", (int)r.txtFace);
    BIT(14) Line(file, "txtFaceCs=%d", (int)r.txtFaceCs);
    BIT(15) Line(file, "txtRate=%d", r.txtRate);
    BIT(16) Line(file, "txtBase=%d", r.txtBase);
    BIT(17) Line(file, "txtFore=%s", DumpColor(&r.txtFore));
    BIT(18) Line(file, "txtBack=%s", DumpColor(&r.txtBack));
    BIT(19) Line(file, "txtKern=%d", r.txtKern);
    BIT(21) Line(file, "txtType=%d", r.txtType);
    BIT(22) Line(file, "txtData=%d", r.txtData);
    BIT(23) Line(file, "picRect=%d:%d:%d:%d", r.picRect.top, r.picRect.left, r.picRect.bottom, r.picRect.right);
    BIT(24) Line(file, "picData=%lld", (long long)(intptr_t)r.picData);
    BIT(25) Line(file, "borderType=%d", r.borderType);
    BIT(27) Line(file, "shadingType=%d", r.shadingType);
    BIT(28) ShadeLine(file, "shading=", r.shading);
    BIT(26) BorderLine(file, "border=", r.border);
    BIT(29) Line(file, "txtSpacing=%d", r.txtSpacing);
    BIT(30) Line(file, "underlineEffect=%d", r.underlineEffect);
    BIT(31) Line(file, "blinkingEffect=%d", r.blinkingEffect);
    BIT(32) Line(file, "underlineColor=%s", DumpColor(&r.underlineColor));
    BIT(33) Line(file, "noProof=%d", r.noProof);
    BIT(34) Line(file, "revision=id %d, type %d, author %d, date %d", r.revision.id, r.revision.type,
                 r.revision.author, r.revision.date);
    BIT(35) Line(file, "fieldType=%d", r.fieldType);
    // The precision stops the print at the size of the array, so fldData needs no terminator when
    // it is full.
    BIT(36) Line(file, "field=dirty %d, locked %d, fldData %.*s", r.field.dirty, r.field.locked,
                 (int)sizeof r.field.fldData, r.field.fldData);
    BIT(37) Line(file, "ffData=calcOnExit %d, enabled %d, name %.*s", r.ffData.calcOnExit, r.ffData.enabled,
                 (int)sizeof r.ffData.name, r.ffData.name);
}

void DumpRule(XRule& r, CFile* file)
{
    Line(file, "Rule @ %03d (0x%016llX)", r.position, (unsigned long long)r.changeBits);
    BIT(0) Line(file, "styleTag=%d", r.styleTag);
    BIT(1) Line(file, "language=%d", r.language);
    BIT(2) Line(file, "direction=%d", r.direction);
    BIT(3) Line(file, "justification=%d", r.justification);
    BIT(4) Line(file, "indentLeft=%d", r.indentLeft);
    BIT(5) Line(file, "indentLeftCh=%d", r.indentLeftCh);
    BIT(6) Line(file, "indentFirst=%d", r.indentFirst);
    BIT(7) Line(file, "indentFirstCh=%d", r.indentFirstCh);
    BIT(8) Line(file, "indentRight=%d", r.indentRight);
    BIT(9) Line(file, "indentRightCh=%d", r.indentRightCh);
    BIT(10) Line(file, "indentHanging=%d", r.indentHanging);
    BIT(11) Line(file, "indentHangingCh=%d", r.indentHangingCh);
    BIT(12) Line(file, "leading=%d", r.leading);
    BIT(13) Line(file, "spaceBefore=%d", r.spaceBefore);
    BIT(14) Line(file, "spaceAfter=%d", r.spaceAfter);
    BIT(15) Line(file, "leadingUnit=%d", r.leadingUnit);
    BIT(16) Line(file, "spaceBeforeUnit=%d", r.spaceBeforeUnit);
    BIT(17) Line(file, "spaceAfterUnit=%d", r.spaceAfterUnit);
    BIT(18) Line(file, "contextualSpacing=%d", r.contextualSpacing);
    BIT(19) Line(file, "cellOfRow=%d", r.cellOfRow);
    BIT(20) Line(file, "lastCellOfRow=%d", r.lastCellOfRow);
    BIT(21) Line(file, "vertical=%d", r.vertical);
    BIT(22) Line(file, "backward=%d", r.backward);
    BIT(23) Line(file, "rotated=%d", r.rotated);
    BIT(24) Line(file, "borderType=%d", r.borderType);
    BIT(25) Line(file, "borderDistanceFromText=%d", r.borderDistanceFromText);
    BIT(26) Line(file, "outlineLevelOrSubdocument=%d", r.outlineLevelOrSubdocument);
    BIT(27) Line(file, "keepandPageBreak=%d", r.keepandPageBreak);
    BIT(28) Line(file, "forceNumbering=%d", r.forceNumbering);
    BIT(29) Line(file, "shadingType=%d", r.shadingType);
    BIT(30) ShadeLine(file, "shading=", r.shading);
    BIT(31) BorderLine(file, "borderTop=", r.borderTop);
    BIT(32) BorderLine(file, "borderLeft=", r.borderLeft);
    BIT(33) BorderLine(file, "borderBottom=", r.borderBottom);
    BIT(34) BorderLine(file, "borderRight=", r.borderRight);
    BIT(35) BorderLine(file, "borderBetween=", r.borderBetween);
    BIT(36) Line(file, "frameType=%d", r.frameType);
    BIT(37) {
        const XFrame& f = r.frame;
        Line(file, "frame=");
        // Braces allow no narrowing, so a frame field made wider than int16_t fails to compile
        // here instead of being cut.
        const struct { const char* name; int16_t value; } fields[] = {
            {"width", f.width}, {"height", f.height}, {"horizPosFrameReference", f.horizPosFrameReference},
            {"horizPosDistance", f.horizPosDistance}, {"horizPosTypeWithinFrame", f.horizPosTypeWithinFrame},
            {"vertPosFrameReference", f.vertPosFrameReference}, {"vertPosDistance", f.vertPosDistance},
            {"vertPosTypeWithinFrame", f.vertPosTypeWithinFrame}, {"txtWrapType", f.txtWrapType},
            {"txtDistanceFromMainText", f.txtDistanceFromMainText},
            {"txtHorizDistanceFromFrame", f.txtHorizDistanceFromFrame},
            {"txtVertDistanceFromFrame", f.txtVertDistanceFromFrame}, {"txtOverlay", f.txtOverlay},
            {"txtPositionVertical", f.txtPositionVertical}, {"dropcapLines", f.dropcapLines},
            {"dropcapType", f.dropcapType}, {"anchorLock", f.anchorLock},
        };
        for (const auto& x : fields) Line(file, "    %s=%d", x.name, x.value);
    }
    BIT(39) {
        Line(file, "tabs=");
        Line(file, "    tabs=%d", r.tabs.tabs);
        // The line above shows the stored count as it is, while the loop uses a limited one, so a
        // damaged count can be seen without a read beyond the tab array.
        short stops = Bounded(r.tabs.tabs, kMaxTabs);
        for (short i = 0; i < stops; i++) {
            const XTab& t = r.tabs.tab[i];
            Line(file, "    %02d=", i);
            Line(file, "        tabJust=%d", t.tabJust);
            Line(file, "        tabLead=%d", t.tabLead);
            Line(file, "        tabIndent=%d", t.tabIndent);
            Line(file, "        decAlign=%d", t.decAlign);
        }
    }
    BIT(40) {
        const XRows& w = r.rows;
        const XTblPlacement& p = w.tblpPr;
        Line(file, "rows=");
        // The rows have a mask of their own, but it is only printed: the members below appear
        // whatever its bits are.
        Line(file, "    changeBits=%lld", (long long)w.changeBits);
        Line(file, "    styleTag=%d", w.styleTag);
        Line(file, "    tblpPr=");
        Line(file, "        leftFromText=%d", p.leftFromText);
        Line(file, "        rightFromText=%d", p.rightFromText);
        Line(file, "        topFromText=%d", p.topFromText);
        Line(file, "        bottomFromText=%d", p.bottomFromText);
        Line(file, "        vertAnchor=%d", p.vertAnchor);
        Line(file, "        horzAnchor=%d", p.horzAnchor);
        Line(file, "        tblpXSpec=%d", p.tblpXSpec);
        Line(file, "        tblpX=%d", p.tblpX);
        Line(file, "        tblpYSpec=%d", p.tblpYSpec);
        Line(file, "        tblpY=%d", p.tblpY);
        Line(file, "    tblOverlap=%d", w.tblOverlap);
        Line(file, "    tblRtl=%d", w.tblRtl);
        Line(file, "    bidiVisual=%d", w.bidiVisual);
        Line(file, "    tblStyleRowBandSize=%d", w.tblStyleRowBandSize);
        Line(file, "    tblStyleColBandSize=%d", w.tblStyleColBandSize);
        Line(file, "    tblW=%s", DumpWidth(w.tblW));
        Line(file, "    jc=%d", w.jc);
        Line(file, "    tblCellSpacing=%s", DumpWidth(w.tblCellSpacing));
        Line(file, "    tblInd=%s", DumpWidth(w.tblInd));
        Line(file, "    tblBorders=");
        BordersLines(file, "        ", w.tblBorders);
        ShadeLine(file, "    shd=", w.shd);
        Line(file, "    tblLayout=%d", w.tblLayout);
        Line(file, "    tblCellMar=");
        MarginsLines(file, "        ", w.tblCellMar);
        Line(file, "    tblLook=%d", w.tblLook);
        Line(file, "    divId=%d", w.divId);
        Line(file, "    gridBefore=%d", w.gridBefore);
        Line(file, "    gridAfter=%d", w.gridAfter);
        Line(file, "    wBefore=%s", DumpWidth(w.wBefore));
        Line(file, "    wAfter=%s", DumpWidth(w.wAfter));
        Line(file, "    cantSplit=%d", w.cantSplit);
        Line(file, "    trHeight=%s", DumpHeight(w.trHeight));
        Line(file, "    tblHeader=%d", w.tblHeader);
        Line(file, "    rows=%d", w.rows);
        // The member named rows gives the number of cells to print. It is limited separately from
        // the grid's column count, which may differ.
        short cells = Bounded(w.rows, kMaxCells);
        for (short i = 0; i < cells; i++) {
            const XRow& c = w.cells[i];
            Line(file, "    %02d=", i);
            Line(file, "        tcW=%s", DumpWidth(c.tcW));
            Line(file, "        gridSpan=%d", c.gridSpan);
            Line(file, "        hmerge=%d", c.hmerge);
            Line(file, "        vmerge=%d", c.vmerge);
            Line(file, "        tcBorders=");
            BordersLines(file, "            ", c.tcBorders);
            ShadeLine(file, "        shd=", c.shd);
            Line(file, "        noWrap=%d", c.noWrap);
            Line(file, "        tcMar=");
            MarginsLines(file, "            ", c.tcMar);
            Line(file, "        textFlow=%d", c.textFlow);
            Line(file, "        tcFitText=%d", c.tcFitText);
            Line(file, "        vAlign=%d", c.vAlign);
        }
        short columns = Bounded(w.tblGrid.numOfColumns, kMaxGridColumns);
        for (short i = 0; i < columns; i++) {
            Line(file, "    %02d=", i);
            Line(file, "    =%d", w.tblGrid.columnRightPos[i]);
        }
    }
}

void DumpPage(XPage& r, CFile* file)
{
    Line(file, "Page @ %03d (0x%016llX)", r.position, (unsigned long long)r.changeBits);
    BIT(0) Line(file, "styleTag=%d", r.styleTag);
    BIT(1) Line(file, "pageWidth=%d", r.pageWidth);
    BIT(2) Line(file, "pageHeight=%d", r.pageHeight);
    BIT(3) Line(file, "leftMargin=%d", r.leftMargin);
    BIT(4) Line(file, "topMargin=%d", r.topMargin);
    BIT(5) Line(file, "rightMargin=%d", r.rightMargin);
    BIT(6) Line(file, "bottomMargin=%d", r.bottomMargin);
    BIT(7) Line(file, "direction=%d", r.direction);
    BIT(8) Line(file, "orientation=%d", r.orientation);
    BIT(9) Line(file, "margination=%d", r.margination);
    BIT(10) Line(file, "columns=%d", r.columns);
    BIT(11) Line(file, "spaceBetweenColumns=%d", r.spaceBetweenColumns);
    BIT(12) Line(file, "lineBetweenColumns=%d", r.lineBetweenColumns);
    BIT(13) Line(file, "notEqualWidthColumns=%d", r.notEqualWidthColumns);
    // All twelve pairs are printed, whatever the columns field says.
    BIT(14) Line(file, "columnsDesc=%s", DumpColumns(r.columnsDesc));
    BIT(15) Line(file, "gutter=%d", r.gutter);
    BIT(16) Line(file, "rtlGutter=%d", r.rtlGutter);
    BIT(17) Line(file, "headers=%d", r.headers);
    BIT(18) Line(file, "headerEdge=%d", r.headerEdge);
    BIT(19) Line(file, "footerEdge=%d", r.footerEdge);
    BIT(20) Line(file, "textFlow=%d", r.textFlow);
    // Footnote and endnote share one record type, so a table of bit, name and address lets one
    // block print both, and a new XFootnote field needs only one new line.
    const struct { int bit; const char* name; const XFootnote* note; } notes[] = {
        {21, "footnote=", &r.footnote}, {22, "endnote=", &r.endnote},
    };
    for (const auto& n : notes) {
        BIT(n.bit) {
            const XFootnote& f = *n.note;
            Line(file, "%s", n.name);
            Line(file, "    hasNotes=%d", f.hasNotes);
            Line(file, "    format=%d", f.format);
            Line(file, "    restartType=%d", f.restartType);
            Line(file, "    startAt=%d", f.startAt);
            Line(file, "    docPlacement=%d", f.docPlacement);
            Line(file, "    pagePlacement=%d", f.pagePlacement);
            Line(file, "    separator=%.*s", (int)sizeof f.separator, f.separator);
            Line(file, "    separatorContinuous=%.*s", (int)sizeof f.separatorContinuous, f.separatorContinuous);
        }
    }
    BIT(23) {
        const XLineNumber& n = r.lineNumber;
        Line(file, "lineNumber=");
        Line(file, "    hasLineNumber=%d", n.hasLineNumber);
        Line(file, "    countBy=%d", n.countBy);
        Line(file, "    startAt=%d", n.startAt);
        Line(file, "    fromText=%d", n.fromText);
        Line(file, "    restartType=%d", n.restartType);
    }
    BIT(24) {
        const XPageNumber& n = r.pageNumber;
        Line(file, "pageNumber=");
        Line(file, "    hasPageNumber=%d", n.hasPageNumber);
        Line(file, "    format=%d", n.format);
        Line(file, "    hasChapterNumber=%d", n.hasChapterNumber);
        Line(file, "    headingLevel=%d", n.headingLevel);
        Line(file, "    separator=%d", n.separator);
        Line(file, "    restartType=%d", n.restartType);
        Line(file, "    startAt=%d", n.startAt);
    }
    BIT(25) Line(file, "borderType=%d", r.borderType);
    BIT(26) BorderLine(file, "borderTop=", r.borderTop);
    BIT(27) BorderLine(file, "borderLeft=", r.borderLeft);
    BIT(28) BorderLine(file, "borderBottom=", r.borderBottom);
    BIT(29) BorderLine(file, "borderRight=", r.borderRight);
    BIT(30) Line(file, "borderArt=%d", r.borderArt);
    BIT(31) Line(file, "borderMarginMeasurement=%d", r.borderMarginMeasurement);
    BIT(32) Line(file, "borderOptions=%d", r.borderOptions);
    BIT(33) Line(file, "textVerticalAlignment=%d", r.textVerticalAlignment);
    BIT(34) Line(file, "mirrorMargins=%d", r.mirrorMargins);
    BIT(35) Line(file, "titlePage=%d", r.titlePage);
}

#undef BIT

void DumpParm(HFSUniStr255& name, XParamBlock* block, short chunk)
{
    // Both are declared before the try block so that the clean-up at the end reaches them after a
    // failure at any step; what was not made yet is still null.
    CFile* folder = nullptr;
    CFile* file = nullptr;
    try {
        FailedNIL(block, __LINE__, kFileName);
        HFSUniStr255 base;
        hfscpy(base, name);
        hfstrim(base);
        uint16_t folderText[512];
        Bprint(folderText, BXLit(u"blocks of '%h'").get(), base);
        HFSUniStr255 folderName, desktop, folderPath, fileName;
        hfscpy(folderName, folderText);
        hfscpy(desktop, platform::DesktopFolder().c_str());
        folder = new (std::nothrow) CFile(folderName, desktop, BFourCC("TEXT"), BFourCC("ttxt"), 1, 0, 3, 3);
        FailedNIL(folder, __LINE__, kFileName);
        FailedErr(folder->Create(), __LINE__, kFileName);
        // The full path of the folder becomes the parent of the file, so the folder has to be
        // created first.
        folder->Full(folderPath);
        char text[32];
        // Chunk 7 gives ParamBlock007.txt; the zeros keep the files in order by name up to 999.
        std::snprintf(text, sizeof text, "ParamBlock%03d.txt", chunk);
        hfscpy(fileName, text);
        file = new (std::nothrow) CFile(fileName, folderPath, BFourCC("TEXT"), BFourCC("ttxt"), 1, 0, 3, 3);
        FailedNIL(file, __LINE__, kFileName);
        FailedErr(file->Create(1), __LINE__, kFileName);
        FailedErr(file->Open(), __LINE__, kFileName);
        // The buffer is read only if it is there and textLength is positive; otherwise the dump
        // shows 0x0000.
        unsigned first = block->textBuffer && block->textLength > 0 ? ((const uint16_t*)block->textBuffer)[0] : 0;
        const std::string dashes(80, '-'), equals(80, '=');
        Line(file, "textLength=%d", block->textLength);
        Line(file, "textBuffer[0]=0x%04X", first);
        Line(file, "%s", dashes.c_str());
        DumpForm(block->form, file);
        Line(file, "%s", dashes.c_str());
        DumpRule(block->rule, file);
        Line(file, "%s", dashes.c_str());
        DumpPage(block->page, file);
        Line(file, "%s", equals.c_str());
    } catch (CFail& f) {
        // A CFail ends here, so a dump that goes wrong does not stop the caller. The file may then
        // hold only part of the lines.
        f.Hook();
    }
    deleteIf(file);
    deleteIf(folder);
}

TPrint* FakeHPrint(XParamBlock* block)
{
    static TPrint print;
    // Cleared on each call, so nothing of an earlier block remains and members not set below are
    // zero. A null block gets this zeroed record.
    std::memset(&print, 0, sizeof print);
    if (!block) return &print;
    const XPage& p = block->page;
    int W = p.pageWidth, H = p.pageHeight, T = p.topMargin, L = p.leftMargin;
    int HM = p.leftMargin + p.rightMargin, VM = p.topMargin + p.bottomMargin;
    print.iPrVersion = 15;
    print.prInfo.iVRes = 72;
    print.prInfo.iHRes = 72;
    print.prInfo.rPage = Rect{0, 0, (int16_t)H, (int16_t)W};
    // The page rectangle widened by the margins, with the corner of the page as origin. For the
    // default page, left is -1800 and right 12240 + 3600 - 1800 = 14040; top is -1440 and bottom
    // 15840 + 2880 - 1440 = 17280.
    print.rPaper = Rect{(int16_t)-T, (int16_t)-L, (int16_t)(H + VM - T), (int16_t)(W + HM - L)};
    // The widened height and width are compared, and equal sides count as upright. The default
    // page gives 18720 by 15840 and so 0x2C02.
    print.prStl.wDev = (H + VM >= W + HM) ? 0x2C02 : 0x2C00;
    int larger = (W + HM > H + VM) ? W + HM : H + VM;
    int smaller = (W + HM > H + VM) ? H + VM : W + HM;
    // The vertical figure takes the longer side and the horizontal one the shorter, whatever the
    // orientation. Multiplying before dividing keeps the precision: 18720 * 5 / 3 = 31200 and
    // 15840 * 5 / 3 = 26400.
    print.prStl.iPageV = (int16_t)(larger * 5 / 3);
    print.prStl.iPageH = (int16_t)(smaller * 5 / 3);
    print.prStl.bPort = 1;
    print.prInfoPT.iVRes = 360;
    print.prInfoPT.iHRes = 360;
    print.prInfoPT.rPage = Rect{0, 0, (int16_t)(H * 360 / 72), (int16_t)(W * 360 / 72)};
    print.prXInfo.iBandV = 1;
    print.prXInfo.iBandH = 256;
    print.prXInfo.iDevBytes = 100;
    print.prXInfo.iBands = 1;
    print.prJob.bJDocLoop = 1;
    print.prJob.bFileVers = 1;
    print.prJob.iFstPage = 1;
    print.prJob.iLstPage = 9999;
    print.prJob.iCopies = 1;
    return &print;
}
