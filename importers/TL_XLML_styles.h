// The style sheet of a workbook ("xl/styles.xml"): number formats, fonts, fills, borders,
// table styles and the cell formats (xf entries) resolved into styles.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "BBase.h"
#include "BCommon.h"
#include "TL_XLML_arrays.h"

class CTableStylesArray;
struct XStreamRow;
struct XStreamCell;

struct XCellAlignment {
    int16_t horizontal;
    int16_t vertical;
    int16_t textRotation;
    int16_t wrapText;
    int16_t indent;
    int16_t relativeIndent;
    int16_t justifyLastLine;
    int16_t shrinkToFit;
    int16_t readingOrder;
};

struct XCellProtection {
    int16_t locked;
    int16_t hidden;
};

inline constexpr XCellAlignment kDefaultCellAlignment = {0, 2, 0, 0, 0, 0, 0, 0, 0};
inline constexpr XCellProtection kDefaultCellProtection = {0, 0};

// Values of the font's underline, vertical alignment and scheme fields.
enum : int16_t { kUnderlineNone = 0, kUnderlineSingle = 4, kUnderlineDouble = 0x400 };
enum : int16_t { kVertBaseline = 0, kVertSuperscript = 1, kVertSubscript = 2 };
enum : int16_t { kSchemeNone = 0, kSchemeMajor = 1, kSchemeMinor = 2 };
// Kinds of a fill.
enum : int16_t { kFillPattern = 0, kFillLinear = 1, kFillPath = 2 };
// The sides of a border, in their order.
enum { kSideLeft, kSideRight, kSideTop, kSideBottom, kSideDiagonal, kSideVertical, kSideHorizontal, kSideCount };

// Units of a format code read from the file (2048 bytes of UTF-8 give at most 2048).
enum { kNumFmtUnits = 2048 };

class CNumFmt : public CBase {
public:
    CNumFmt();
    ~CNumFmt() override;
    virtual void Copy(CNumFmt* other);
    // The empty format: no text, id 0.
    virtual void Reset();
    // The built-in format of that id.
    virtual void CreateNumFmt(int32_t id);
    // "formatCode" and "numFmtId" of a "numFmt" element.
    virtual void UpdateNumFmt(xmlNode* node);

    std::u16string fFormat; // empty for the empty format
    int32_t fId;
};

class CNumFmtsArray : public TXLArray<CNumFmt> {
public:
    // An entry of the same id takes the new text and the new object is deleted; otherwise
    // the object is appended.
    virtual void AddNumFmt(CNumFmt* format);
    // By format id, not by position.
    virtual CNumFmt* GetNumFmt(int32_t id);
};

class CFont : public CBase {
public:
    CFont();
    ~CFont() override;
    virtual void Copy(CFont* other);
    virtual void Reset();
    // A "font" element of the style sheet or the "rPr" of a rich-text run.
    virtual void UpdateFont(xmlNode* node);
    // The face bits of the character record (bold 0x1, italic 0x2, ...).
    virtual uint32_t NormalizedStyle();

    std::string fName; // as written; empty when none
    int16_t fCharset;
    int16_t fFamily;
    int32_t fBold;
    int32_t fItalic;
    int32_t fStrike;
    int32_t fOutline;
    int32_t fShadow;
    int32_t fCondense;
    int32_t fExtend;
    RGBColor fColor;
    int16_t fSize; // tenths of a point
    int16_t fUnderline;
    int16_t fVertAlign;
    int16_t fScheme;
};

class CFontsArray : public TXLArray<CFont> {
public:
    virtual void AddFont(CFont* font) { Append(font); }
    virtual CFont* GetFont(int32_t index) { return At(index); }
};

class CFill : public CBase {
public:
    CFill();
    ~CFill() override;
    virtual void Copy(CFill* other);
    virtual void Reset();
    virtual void ReadPatternFill(xmlNode* node);
    virtual void ReadGradientFill(xmlNode* node);
    virtual void UpdateFill(xmlNode* node);

    XCellFill fFill; // the stops are owned
};

class CFillsArray : public TXLArray<CFill> {
public:
    virtual void AddFill(CFill* fill) { Append(fill); }
    virtual CFill* GetFill(int32_t index) { return At(index); }
};

class CBorder : public CBase {
public:
    CBorder();
    virtual void Copy(CBorder* other);
    virtual void Reset();
    virtual void ReadBorder(xmlNode* side, XCellBorder& out);
    virtual void UpdateBorder(xmlNode* node);

    XCellBorder fSides[kSideCount];
    int16_t fDiagonalUp;
    int16_t fDiagonalDown;
    int16_t fOutline;
};

class CBordersArray : public TXLArray<CBorder> {
public:
    virtual void AddBorder(CBorder* border) { Append(border); }
    virtual CBorder* GetBorder(int32_t index) { return At(index); }
};

// One resolved cell format.
class CStyle : public CBase {
public:
    CStyle();
    ~CStyle() override;
    // The four objects reset, the ids 0, the apply flags 1; alignment and protection stay.
    virtual void Reset();
    // The attributes of an xf element that it has, on top of what the style holds.
    virtual void LoadXf(xmlNode* xf);
    // A new style with copies of the four objects and the thirteen fields; its alignment
    // and protection are the defaults. The caller deletes it.
    virtual CStyle* GetCopy();
    // The same copy into this style's own objects.
    void CopyFrom(CStyle* other);
    virtual CNumFmt* GetStyleNumFmt() { return fNumFmt; }
    virtual CFont* GetStyleFont() { return fFont; }
    virtual CFill* GetStyleFill() { return fFill; }
    virtual CBorder* GetStyleBorder() { return fBorder; }
    virtual void ApplyCellStyle(XCellStyle&) {}

    XCellAlignment fAlignment;
    XCellProtection fProtection;
    CNumFmt* fNumFmt;
    CFont* fFont;
    CFill* fFill;
    CBorder* fBorder;
    int16_t fNumFmtId;
    int16_t fFontId;
    int16_t fFillId;
    int16_t fBorderId;
    int16_t fXfId;
    int16_t fQuotePrefix;
    int16_t fPivotButton;
    int16_t fApplyNumberFormat;
    int16_t fApplyFont;
    int16_t fApplyFill;
    int16_t fApplyBorder;
    int16_t fApplyAlignment;
    int16_t fApplyProtection;

    CStyle(const CStyle&) = delete;
    CStyle& operator=(const CStyle&) = delete;
};

class CStyleSheet : public CBase {
public:
    // Reads "xl/styles.xml" through the shared package reader. A workbook without a
    // usable style sheet keeps the built-in number formats, and every cell gets the
    // empty style.
    CStyleSheet();
    ~CStyleSheet() override;

    virtual void BuildNumFmtTable();
    virtual void BuildFontTable();
    virtual void BuildFillTable();
    virtual void BuildBorderTable();
    virtual void BuildTableStyleTable();
    // The index-th (from 0) xf element of the first element named list; null when none.
    virtual xmlNode* FindXf(const char* list, int32_t index);
    // Loads the cell format index of "cellXfs" (and its base in "cellStyleXfs") on top of
    // the style. A format that the lists do not hold leaves the style as it is.
    virtual void LoadStyle(CStyle* style, int32_t index);
    // Chooses the current style of a position from its column, row and cell elements
    // (each may be null).
    virtual void UpdateStyle(xmlNode* col, xmlNode* row, xmlNode* cell);
    // The same choice from what the row reader read of the row and the cell (each may be null).
    void UpdateStyle(xmlNode* col, const XStreamRow* row, const XStreamCell* cell);
    virtual int32_t GetFontsCount();
    virtual CFont* GetIndexedFont(int32_t index);
    virtual CStyle* GetStyle() { return fCurrent; }

    CNumFmtsArray* fNumFmts;
    CFontsArray* fFonts;
    CFillsArray* fFills;
    CBordersArray* fBorders;
    CTableStylesArray* fTableStyles;
    CStyle* fCurrent; // one of the resolved styles; not owned
    xmlNode* fRoot;
    xmlDoc* fDoc;
    xmlNode* fTableStylesRoot;
    xmlDoc* fTableStylesDoc;

    CStyleSheet(const CStyleSheet&) = delete;
    CStyleSheet& operator=(const CStyleSheet&) = delete;

private:
    // The styles of every cell format, resolved once: a cell format is the same wherever
    // it is used, so each position takes a resolved one instead of loading it again.
    CStyle* Resolved(int32_t index);
    void Release();
    void CollectXfs(const char* list, std::vector<xmlNode*>& out);

    std::vector<xmlNode*> fCellXfs;
    std::vector<xmlNode*> fCellStyleXfs;
    std::vector<CStyle*> fResolved; // one per cell format, then the empty style
};
