// The document model: run records, document-wide records, their defaults and helpers,
// the model tables and the record dump.
#pragma once
#include <bitset>
#include <cstdint>
#include <ctime>

#include "BAlloc.h"
#include "BArray.h"
#include "BArrays.h"
#include "BBase.h"
#include "BString.h"
#include "PQuickDraw.h"

#include <cstring>
#include <type_traits>

// Records without padding compare their bytes; those with padding compare field by field
// (their padding bytes are unspecified after a copy).
template <class T>
inline bool SameBytesOf(const T& a, const T& b)
{
    // A type with padding bytes, or with float or double members, fails this check at compile
    // time. What remains has one byte pattern per value, so a zero result from memcmp means that
    // the members are equal.
    static_assert(std::has_unique_object_representations_v<T>, "record has padding");
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
// QuickDraw's colour record gets its equality here because RGBColor is declared elsewhere and
// cannot carry a friend operator of its own in this header.
inline bool operator==(const RGBColor& a, const RGBColor& b) { return SameBytesOf(a, b); }

// These classes appear below only as pointers, so a forward declaration is enough. CType is held
// by value in XParamBlock and therefore needs its full definition from an include.
class CPicture;
class CFile;
class CTheme;
class CProgWindow;

// ---------------------------------------------------------------------------------
// Small embedded records

struct XBorder {
    // Two shorts, a six-byte colour and another short make 12 bytes with no gaps, which is what
    // lets the comparison work on raw bytes. A single one-byte member added here would bring in
    // padding and stop the build at SameBytesOf.
    int16_t borderSize;
    int16_t borderType;
    RGBColor borderTint;
    int16_t borderSpace;
    friend bool operator==(const XBorder& a, const XBorder& b) { return SameBytesOf(a, b); }
};

struct XShade {
    int16_t patternType;
    RGBColor patternTint; // pattern (foreground) colour
    RGBColor patternFill; // background colour
    friend bool operator==(const XShade& a, const XShade& b) { return SameBytesOf(a, b); }
};

struct XRevisionMark {
    int32_t id;
    int16_t type;
    int16_t author;
    int32_t date;
};

struct XField {
    int16_t dirty;
    int16_t locked;
    // The text is stored inside the record, so every XForm carries these 512 bytes whether or not
    // the run is a field. Together with ffData that is more than 1,150 bytes a run, which matters
    // when records are copied or compared in bulk.
    char fldData[512];
};

enum { kMaxListEntries = 12 };

struct XffData {
    int16_t calcOnExit;
    char ti_defaultText[64];
    char ti_format[32];
    // Four bytes kept as characters, not as a number: used as a C string it has room for three
    // digits and the terminator, so 999 fits and 1000 does not. cb_checkBoxSize is likewise text,
    // in six bytes.
    char ti_maxLength[4];
    int16_t ti_type;
    int16_t dd_defaultIndex;
    int16_t dd_listEntryNum;
    // Valid entries are 0 to 11, each 32 bytes wide. A form field read from a document can have
    // more or longer choices, so a writer has to bound both the entry number and the copied
    // length.
    char dd_listEntry[kMaxListEntries][32];
    int16_t dd_resultValue;
    int16_t cb_checked;
    int16_t cb_defaultState;
    char cb_checkBoxSize[6];
    int16_t cb_checkBoxSizeAuto;
    int16_t enabled;
    char entryMacro[34];
    char exitMacro[34];
    char name[66];
};

// The spreadsheet cell format that travels with a cell's text during import.
struct XCellStyle {
    // The 8-byte member sets the alignment: 8 + 4 + 16 gives 28 bytes, which would be rounded up
    // to 32. The last field fills those four bytes, and it must hold the same value in both
    // records for a byte comparison to match.
    uint64_t changeBits;
    int16_t code[2];
    int32_t value[4];
    int32_t reserved; // names the tail padding, so byte comparisons see only values
};

// Spreadsheet cell border line and fill.
struct XCellBorder {
    int16_t style;
    RGBColor color;
};

// Eight bytes of position and six of colour leave two bytes of padding, and the double alone would
// rule out SameBytesOf. Stops therefore have to be compared member by member.
struct XCellStop {
    double position;
    RGBColor color;
};

struct XCellFill {
    int16_t kind;
    int16_t pattern;
    RGBColor foreground;
    RGBColor background;
    double degree, left, right, top, bottom;
    int16_t stopCount;
    // Assigning one fill to another copies this address and not the array, so two fills then name
    // the same stops. Just one of them may free the array, and changing a stop through one shows
    // in the other.
    XCellStop* stops; // owned by whoever holds the fill
};

// ---------------------------------------------------------------------------------
// Character format

struct XForm {
    // Bit n of this word belongs to the field numbered n in the margin, counted from the most
    // significant end. Size is field 11, so its mask is 1 shifted left by 52 (63 - 11). Setting a
    // field's value does not set its bit; both steps are needed.
    uint64_t changeBits;
    uint32_t uniqueBits;
    int32_t position;

    int32_t styleTag;          // 0
    int32_t txtCode;           // 1
    int16_t txtLangVal;        // 2
    int16_t txtLangEa;         // 3
    int16_t txtLangCs;         // 4
    int16_t txtHint;           // 5
    int16_t txtFontAscii;      // 6
    int16_t txtFontHAnsi;      // 7
    int16_t txtFontEa;         // 8
    int16_t txtFontCs;         // 9
    int16_t txtBidi;           // 10
    int16_t txtSize;           // 11
    int16_t txtSizeCs;         // 12
    // An unsigned 32-bit field because the face bits run up to 0x20000. Passing the value through
    // a 16-bit variable would drop kFaceAllCaps (0x10000) and kFaceSmallCaps (0x20000) without any
    // warning at run time.
    uint32_t txtFace;          // 13
    uint32_t txtFaceCs;        // 14
    int16_t txtRate;           // 15
    int16_t txtBase;           // 16
    RGBColor txtFore;          // 17
    RGBColor txtBack;          // 18
    int16_t txtKern;           // 19
    int16_t txtFill;           // 20
    int32_t txtType;           // 21
    int32_t txtData;           // 22
    Rect picRect;              // 23
    // Plain assignment of an XForm copies this pointer and leaves two records that both claim the
    // picture, so a later ClearForm on each would release it twice. Use CopyForm to duplicate a
    // record.
    CPicture* picData;         // 24, owned by the record
    int16_t borderType;        // 25
    XBorder border;            // 26
    int16_t shadingType;       // 27
    XShade shading;            // 28
    int16_t txtSpacing;        // 29
    int16_t underlineEffect;   // 30
    int16_t blinkingEffect;    // 31
    RGBColor underlineColor;   // 32
    int16_t noProof;           // 33
    XRevisionMark revision;    // 34
    int16_t fieldType;         // 35
    XField field;              // 36
    XffData ffData;            // 37
    XCellStyle cellStyle;      // 38
};

// Field numbers of XForm (change bits).
enum {
    // The order must match the numbers beside the XForm members, since an enumerator's value is
    // the bit used in changeBits. One inserted in the middle shifts all that follow.
    // kFormFieldCount comes out as 39 and must stay at 64 or less for the bits to fit.
    kFormStyleTag = 0, kFormTxtCode, kFormTxtLangVal, kFormTxtLangEa, kFormTxtLangCs, kFormTxtHint,
    kFormTxtFontAscii, kFormTxtFontHAnsi, kFormTxtFontEa, kFormTxtFontCs, kFormTxtBidi, kFormTxtSize,
    kFormTxtSizeCs, kFormTxtFace, kFormTxtFaceCs, kFormTxtRate, kFormTxtBase, kFormTxtFore, kFormTxtBack,
    kFormTxtKern, kFormTxtFill, kFormTxtType, kFormTxtData, kFormPicRect, kFormPicData, kFormBorderType,
    kFormBorder, kFormShadingType, kFormShading, kFormTxtSpacing, kFormUnderlineEffect,
    kFormBlinkingEffect, kFormUnderlineColor, kFormNoProof, kFormRevision, kFormFieldType, kFormField,
    kFormFfData, kFormCellStyle,
    kFormFieldCount
};

// Face bits of txtFace.
enum : uint32_t {
    // Each face is a single bit, so they combine with OR: bold italic is 0x1 | 0x2 = 0x3. Word
    // underline, double underline and plain underline have separate bits, so testing
    // kFaceUnderline alone misses the other two.
    kFaceBold = 0x1, kFaceItalic = 0x2, kFaceUnderline = 0x4, kFaceOutline = 0x8, kFaceShadow = 0x10,
    kFaceCondensed = 0x20, kFaceExpanded = 0x40, kFaceSuperscript = 0x80, kFaceSubscript = 0x100,
    kFaceWordUnderline = 0x200, kFaceDoubleUnderline = 0x400, kFaceStrike = 0x800,
    kFaceDoubleStrike = 0x1000, kFaceHidden = 0x2000, kFaceEmboss = 0x4000, kFaceEngrave = 0x8000,
    kFaceAllCaps = 0x10000, kFaceSmallCaps = 0x20000,
};

// Theme font codes of the four font fields.
enum : int16_t {
    // A minor code is the matching major code plus 4, as in -99 and -95. The order within each
    // group is Ascii, HAnsi, Bidi, EastAsia, while the XForm fields run Ascii, HAnsi, Ea, Cs, so a
    // field's place cannot simply be added to the first code.
    kThemeMajorAscii = -99, kThemeMajorHAnsi = -98, kThemeMajorBidi = -97, kThemeMajorEastAsia = -96,
    kThemeMinorAscii = -95, kThemeMinorHAnsi = -94, kThemeMinorBidi = -93, kThemeMinorEastAsia = -92,
};

// ---------------------------------------------------------------------------------
// Paragraph rule and table rows

struct XFrame {
    // Seventeen shorts, 34 bytes without padding, and zero in each of them is the default, as
    // kDefaultFrame shows.
    int16_t width;
    int16_t height;
    int16_t horizPosFrameReference;
    int16_t horizPosDistance;
    int16_t horizPosTypeWithinFrame;
    int16_t vertPosFrameReference;
    int16_t vertPosDistance;
    int16_t vertPosTypeWithinFrame;
    int16_t txtWrapType;
    int16_t txtDistanceFromMainText;
    int16_t txtHorizDistanceFromFrame;
    int16_t txtVertDistanceFromFrame;
    int16_t txtOverlay;
    int16_t txtPositionVertical;
    int16_t dropcapLines;
    int16_t dropcapType;
    int16_t anchorLock;
};

struct XLevel {
    int32_t ls;
    int16_t ilvl;
    int16_t wTabBefore;
    int16_t wTabAfter;
    char font[128];
    // The members before this one end at byte 138, and listTextLength must start on a multiple of
    // four, at 140. Naming the two bytes between makes them a value that has to be set, or equal
    // levels can differ in a byte comparison.
    int16_t reserved; // names the padding, so byte comparisons see only values
    int32_t listTextLength;
    // A byte comparison of two levels compares this address, not the text behind it: equal texts
    // in two buffers count as different. Once the owner frees the buffer, the pointer in every
    // copy is dangling.
    uint16_t* listText; // shared by copies; the importer that sets it owns it
};

struct XTab {
    int16_t tabJust;
    int16_t tabLead;
    int16_t tabIndent;
    int16_t decAlign;
};

// The limits differ by one. Cell index 64 is the last valid entry of XRows::cells but lies just
// past the end of XGrid::columnRightPos, whose last index is 63, so a loop over both arrays needs
// both bounds.
enum { kMaxTabs = 65, kMaxGridColumns = 64, kMaxCells = 65 };

struct XTabs {
    int16_t tabs;
    XTab tab[kMaxTabs];
};

struct XWidth {
    // Two bytes of padding follow this short to align value, so the comparison is the defaulted,
    // member by member one. The number in value has no meaning without the type: 1000 as twips and
    // 1000 as percent are different widths that happen to share a number.
    int16_t type; // 0 none, 1 auto, 2 percent, 3 twips
    int32_t value;
    friend bool operator==(const XWidth&, const XWidth&) = default;
};

struct XHeight {
    int16_t rule; // 0 auto, 1 exact, 2 at least
    int32_t value;
    friend bool operator==(const XHeight&, const XHeight&) = default;
};

struct XGrid {
    int16_t numOfColumns;
    // Equality covers the whole array, including slots past numOfColumns. Slots that are not in
    // use must hold the same filler in both grids, or two grids with the same columns compare as
    // different.
    int16_t columnRightPos[kMaxGridColumns];
    friend bool operator==(const XGrid& a, const XGrid& b) { return SameBytesOf(a, b); }
};

struct XTblPlacement {
    // The shorts here are mixed with 32-bit members, which leaves gaps after several of them.
    // Comparing the bytes would take in those gaps, so the defaulted operator is used.
    int16_t floatingTable;
    int32_t leftFromText;
    int32_t rightFromText;
    int32_t topFromText;
    int32_t bottomFromText;
    int16_t vertAnchor;
    int16_t horzAnchor;
    int16_t tblpXSpec;
    int32_t tblpX;
    int16_t tblpYSpec;
    int32_t tblpY;
    friend bool operator==(const XTblPlacement&, const XTblPlacement&) = default;
};

// Borders of a table or a cell, in memory top, left, bottom, right, insideH, insideV.
struct XTblBorders {
    // Six borders of 12 bytes each make 72 bytes without a gap. Code that walks the six in memory
    // order depends on this sequence, so a reordering here changes which side each index means.
    XBorder top;
    XBorder left;
    XBorder bottom;
    XBorder right;
    XBorder insideH;
    XBorder insideV;
    friend bool operator==(const XTblBorders& a, const XTblBorders& b) { return SameBytesOf(a, b); }
};

// Cell margins, in memory top, left, bottom, right.
struct XTblMargins {
    XWidth top;
    XWidth left;
    XWidth bottom;
    XWidth right;
    friend bool operator==(const XTblMargins&, const XTblMargins&) = default;
};

struct XRow {
    int16_t attributes;
    XWidth tcW;
    int16_t gridSpan;
    int16_t hmerge;
    int16_t vmerge;
    XTblBorders tcBorders;
    XShade shd;
    int16_t noWrap;
    XTblMargins tcMar;
    int16_t textFlow;
    int16_t tcFitText;
    int16_t vAlign;
    // The defaulted operator calls the equality of each member in turn, so nested borders and
    // shades still use their own byte comparison. A new member whose type has no equality leaves
    // this operator deleted, and comparing rows no longer compiles.
    friend bool operator==(const XRow&, const XRow&) = default;
};

struct XRows {
    // These bits belong to the table row record alone. They are separate from the changeBits of
    // the XRule that contains it, where bit 40 stands for the row record as a whole.
    uint64_t changeBits;
    uint32_t uniqueBits;
    int32_t styleTag;
    XGrid tblGrid;
    XTblPlacement tblpPr;
    int16_t tblOverlap;
    int16_t tblRtl;
    int16_t bidiVisual;
    int16_t tblStyleRowBandSize;
    int16_t tblStyleColBandSize;
    XWidth tblW;
    int16_t jc;
    XWidth tblCellSpacing;
    XWidth tblInd;
    XTblBorders tblBorders;
    XShade shd;
    int16_t tblLayout;
    XTblMargins tblCellMar;
    int16_t tblLook;
    int16_t divId;
    int16_t gridBefore;
    int16_t gridAfter;
    XWidth wBefore;
    XWidth wAfter;
    int16_t cantSplit;
    XHeight trHeight;
    int16_t tblHeader;
    XRow defRow;
    // Valid cells are 0 to rows - 1, and rows may not exceed kMaxCells. A count taken from a
    // document has to be checked against 65 before it is used as a loop bound.
    int16_t rows; // number of cells that follow
    XRow cells[kMaxCells];
    // All 65 cells are compared, even those past rows, along with both sets of bits. Stale data in
    // an unused cell therefore makes two otherwise equal rows differ, so clear the tail when the
    // number of cells shrinks.
    friend bool operator==(const XRows&, const XRows&) = default;
};

struct XRule {
    uint64_t changeBits;
    uint32_t uniqueBits;
    int32_t position;

    int32_t styleTag;                  // 0
    int16_t language;                  // 1
    int16_t direction;                 // 2
    int16_t justification;             // 3
    int32_t indentLeft;                // 4
    int32_t indentLeftCh;              // 5
    int32_t indentFirst;               // 6
    int32_t indentFirstCh;             // 7
    int32_t indentRight;               // 8
    int32_t indentRightCh;             // 9
    int32_t indentHanging;             // 10
    int32_t indentHangingCh;           // 11
    // Leading and the two paragraph spaces each have a separate unit field three numbers further
    // on: 12 pairs with 15, 13 with 16 and 14 with 17. Copying a value without its unit, or
    // marking just one of the two bits, changes how large the space is.
    int16_t leading;                   // 12
    int16_t spaceBefore;               // 13
    int16_t spaceAfter;                // 14
    int16_t leadingUnit;               // 15
    int16_t spaceBeforeUnit;           // 16
    int16_t spaceAfterUnit;            // 17
    int16_t contextualSpacing;         // 18
    int16_t cellOfRow;                 // 19
    int16_t lastCellOfRow;             // 20
    int16_t vertical;                  // 21
    int16_t backward;                  // 22
    int16_t rotated;                   // 23
    int16_t borderType;                // 24
    int16_t borderDistanceFromText;    // 25
    int16_t outlineLevelOrSubdocument; // 26
    int16_t keepandPageBreak;          // 27
    int16_t forceNumbering;            // 28
    int16_t shadingType;               // 29
    XShade shading;                    // 30
    XBorder borderTop;                 // 31
    XBorder borderLeft;                // 32
    XBorder borderBottom;              // 33
    XBorder borderRight;               // 34
    XBorder borderBetween;             // 35
    int16_t frameType;                 // 36
    XFrame frame;                      // 37
    XLevel level;                      // 38
    XTabs tabs;                        // 39
    // With 65 cells of about 148 bytes, this member adds more than 9,600 bytes to every paragraph
    // rule, inside a table or not. Prefer references to copies, and avoid arrays of rules on the
    // stack.
    XRows rows;                        // 40
};

enum {
    // The same numbering contract as for XForm, here with 41 fields. Bit 26 is named
    // kRuleOutlineLevel while the member is outlineLevelOrSubdocument, so match the two by number
    // and not by name.
    kRuleStyleTag = 0, kRuleLanguage, kRuleDirection, kRuleJustification, kRuleIndentLeft,
    kRuleIndentLeftCh, kRuleIndentFirst, kRuleIndentFirstCh, kRuleIndentRight, kRuleIndentRightCh,
    kRuleIndentHanging, kRuleIndentHangingCh, kRuleLeading, kRuleSpaceBefore, kRuleSpaceAfter,
    kRuleLeadingUnit, kRuleSpaceBeforeUnit, kRuleSpaceAfterUnit, kRuleContextualSpacing, kRuleCellOfRow,
    kRuleLastCellOfRow, kRuleVertical, kRuleBackward, kRuleRotated, kRuleBorderType,
    kRuleBorderDistanceFromText, kRuleOutlineLevel, kRuleKeepandPageBreak, kRuleForceNumbering,
    kRuleShadingType, kRuleShading, kRuleBorderTop, kRuleBorderLeft, kRuleBorderBottom, kRuleBorderRight,
    kRuleBorderBetween, kRuleFrameType, kRuleFrame, kRuleLevel, kRuleTabs, kRuleRows,
    kRuleFieldCount
};

// ---------------------------------------------------------------------------------
// Section page

struct XColumns {
    // Both arrays are indexed by column from 0 to 11. XPage::columns is a plain short that can
    // hold a larger number, so it must be limited to 12 before it indexes these arrays.
    int16_t columnWidth[12];
    int16_t columnSpace[12];
};

struct XFootnote {
    int16_t hasNotes;
    int16_t format;
    int16_t restartType;
    int16_t startAt;
    int16_t docPlacement;
    int16_t pagePlacement;
    char separator[256];
    char separatorContinuous[256];
};

struct XLineNumber {
    int16_t hasLineNumber;
    int16_t countBy;
    int16_t startAt;
    int16_t fromText;
    int16_t restartType;
};

struct XPageNumber {
    int16_t hasPageNumber;
    int16_t format;
    int16_t hasChapterNumber;
    int16_t headingLevel;
    int16_t separator;
    int16_t restartType;
    int16_t startAt;
};

// Follows the pattern of XForm and XRule, with bits, position, style tag and numbered fields, but
// without an owned pointer. A section page can therefore be copied by assignment without two
// records sharing memory.
struct XPage {
    uint64_t changeBits;
    uint32_t uniqueBits;
    int32_t position;

    int32_t styleTag;                  // 0
    int16_t pageWidth;                 // 1
    int16_t pageHeight;                // 2
    int16_t leftMargin;                // 3
    int16_t topMargin;                 // 4
    int16_t rightMargin;               // 5
    int16_t bottomMargin;              // 6
    int16_t direction;                 // 7
    int16_t orientation;               // 8
    int16_t margination;               // 9
    int16_t columns;                   // 10
    int16_t spaceBetweenColumns;       // 11
    int16_t lineBetweenColumns;        // 12
    int16_t notEqualWidthColumns;      // 13
    XColumns columnsDesc;              // 14
    int16_t gutter;                    // 15
    int16_t rtlGutter;                 // 16
    int16_t headers;                   // 17
    int16_t headerEdge;                // 18
    int16_t footerEdge;                // 19
    int16_t textFlow;                  // 20
    XFootnote footnote;                // 21
    XFootnote endnote;                 // 22
    XLineNumber lineNumber;            // 23
    XPageNumber pageNumber;            // 24
    int16_t borderType;                // 25
    XBorder borderTop;                 // 26
    XBorder borderLeft;                // 27
    XBorder borderBottom;              // 28
    XBorder borderRight;               // 29
    int16_t borderArt;                 // 30
    int16_t borderMarginMeasurement;   // 31
    int16_t borderOptions;             // 32
    int16_t textVerticalAlignment;     // 33
    int16_t mirrorMargins;             // 34
    int16_t titlePage;                 // 35
};

enum {
    // Must stay in step with the numbers in XPage. The 36 fields take bits 0 to 35 counted from
    // the top, so titlePage is 1 shifted left by 28 (63 - 35).
    kPageStyleTag = 0, kPagePageWidth, kPagePageHeight, kPageLeftMargin, kPageTopMargin,
    kPageRightMargin, kPageBottomMargin, kPageDirection, kPageOrientation, kPageMargination, kPageColumns,
    kPageSpaceBetweenColumns, kPageLineBetweenColumns, kPageNotEqualWidthColumns, kPageColumnsDesc,
    kPageGutter, kPageRtlGutter, kPageHeaders, kPageHeaderEdge, kPageFooterEdge, kPageTextFlow,
    kPageFootnote, kPageEndnote, kPageLineNumber, kPagePageNumber, kPageBorderType, kPageBorderTop,
    kPageBorderLeft, kPageBorderBottom, kPageBorderRight, kPageBorderArt, kPageBorderMarginMeasurement,
    kPageBorderOptions, kPageTextVerticalAlignment, kPageMirrorMargins, kPageTitlePage,
    kPageFieldCount
};

// ---------------------------------------------------------------------------------
// Styles, lists, fonts and the document header

enum { kMaxSubStyles = 9, kListLevels = 9 };

struct XStyle {
    // This form can own a picture, and each sub-style below is a complete XStyle with a form of
    // its own. Copying a style by assignment shares all of these, and releasing one has to deal
    // with the pictures inside the sub-styles too.
    XForm styleForm;
    XRule styleRule;
    XPage stylePage;
    int16_t styleAttr;
    int16_t styleType;
    int16_t styleFlag;
    int32_t styleIndx;
    int32_t styleSort;
    int32_t styleBits;
    int32_t styleBase;
    int32_t styleNext;
    int32_t styleLink;
    char styleName[64];
    int16_t styleSubCount;
    // Indexes run from 0 to 8, and each block can hold sub-styles of its own because it has the
    // same type. Releasing just the outer block would leak the blocks it points to.
    XStyle* styleSub[kMaxSubStyles]; // owned memory blocks
};

struct XListLevel {
    int16_t levelStartAt;
    int16_t levelNfc;
    int16_t levelJc;
    int16_t levelNfcn;
    int16_t levelJcn;
    int16_t levelOld;
    int16_t levelPrev;
    int16_t levelPrevSpace;
    int16_t levelIndent;
    int16_t levelSpace;
    int32_t levelTextLength;
    // Ownership differs from XLevel::listText, which copies share. Here the record holding the
    // level must free the text, so a level copied by assignment needs a new buffer before either
    // holder is released. The length is kept beside it in levelTextLength.
    uint16_t* levelText; // owned by the record that holds the level
    char levelnumbers[256];
    int32_t levelTplc;
    int16_t levelTentative;
    int16_t levelFollow;
    int16_t levelLegal;
    int16_t levelNoRestart;
    int16_t levelHasPicture;
    int16_t levelPicture;
    XForm levelForm;
    XRule levelRule;
    // Used by the importers while reading; not stored.
    XPage levelPage;
    char levelStyle[104];
};

struct XListDef {
    int32_t listDefId;
    int32_t listId;
    int32_t listTemplateId;
    int16_t listSimple;
    int16_t listMultiLevel;
    int16_t listHybrid;
    int16_t listRestartHdn;
    char listName[256];
    char listStyleId[256];
    char listStyleName[256];
    // Nine levels, each with a full form, rule and page. The rules alone come to more than 86,000
    // bytes (9 times about 9,600), so definitions belong in allocated memory and not in local
    // variables.
    XListLevel listLevel[kListLevels];
};

struct XListOvr {
    int32_t listIlst;
    int32_t listIlfo;
    int16_t listOverrideCount;
    // Indexed by level, 0 to 8, in parallel with listLevel below: startOverride[2] goes with
    // listLevel[2].
    int16_t startOverride[kListLevels];
    XListLevel listLevel[kListLevels];
};

struct XListPic {
    CPicture* listPicture;
    int32_t listPicBulletId;
};

struct tenor {
    int32_t a;
    int32_t r;
};

struct XFont {
    int16_t fontUniqueID;
    int16_t fontMacFont;
    int16_t fontMacSize;
    tenor fontMacFace;
    int16_t fontMacFlag;
    int16_t fontMacLanguage;
    int16_t fontRTFNumber;
    int16_t fontFamily;
    int16_t fontCharset;
    char fontPanose[20];
    char fontAltName[256];
    char fontPCName[256];
    char fontMacName[256];
};

struct XHead {
    int16_t defaultLanguage;
    int16_t defaultTabWidth;
    int16_t pageStartNumber;
    // mirrorMargins and borderOptions also exist in XPage as fields 34 and 32. The two places are
    // separate storage, so a change to the document-wide value does not reach section pages that
    // are already filled in.
    int16_t mirrorMargins;
    int16_t borderOptions;
    int16_t headers;
    char originalFileType[128];
    char originalFileName[128];
    char originalTitle[128];
    char originalSubject[128];
    char originalAuthor[128];
    uint32_t originalFileSize;
    uint32_t originalFileCrDt;
    uint32_t originalFileMdDt;
    int32_t numOfPages;
    int32_t numOfWords;
    int32_t numOfCharsNoSpace;
    int32_t numOfCharsWithSpace;
    int16_t trackRevisions;
    int16_t trackFormatting;
    int16_t revisionDisplay;
    int16_t revisionBar;
    int16_t adjustLineHeightInTable;
    int16_t allowSpaceOfSameStyleInTable;
    int16_t forgetLastTabAlignment;
    int16_t layoutTableRowsApart;
    int16_t useWord97LineBreakRules;
    int16_t doNotUseHTMLParaAuSP;
    int16_t balanceSBDB;
    int16_t ulTrailSpace;
    int16_t backslashToYen;
    int16_t spaceForUL;
    int16_t shapeLayoutLikeWW8;
    int16_t footnoteLayoutLikeWW8;
    int16_t characterSpacingControl;
    int16_t applyBreakingRules;
    int16_t useWord2002TableStyleRules;
    int16_t doNotShadeFormData;
    int16_t alignTablesRowByRow;
};

// The version element of the intermediate document.
struct XInfo {
    int16_t fVers;
    int16_t fFlag;
    char fMark[256];
};

// ---------------------------------------------------------------------------------
// Shared default values

inline constexpr RGBColor kColorBlack = {0, 0, 0};
// Channels are 16 bits wide, so full intensity is 0xFFFF. An 8-bit channel scales by 257, which
// takes 255 to exactly 65535; a shift by eight would give 0xFF00 and not compare equal to this
// white.
inline constexpr RGBColor kColorWhite = {0xFFFF, 0xFFFF, 0xFFFF};
// A marker and not a colour to draw: it is one step from black in each channel. Compare against it
// before reducing to 8 bits, because 1 >> 8 is 0 and the marker would then be indistinguishable
// from kColorBlack.
inline constexpr RGBColor kAutoColor = {1, 1, 1};
inline constexpr XBorder kDefaultBorder = {0, 0, kColorBlack, 0};
// Differs from kDefaultBorder only in its type, -1 in place of 0. The two therefore compare as
// unequal, and code can tell a border that overrides nothing from one that has the default type.
inline constexpr XBorder kNoOverrideBorder = {0, -1, kColorBlack, 0};
inline constexpr XShade kDefaultShade = {0, kColorWhite, kColorWhite};
inline constexpr XRevisionMark kDefaultRevision = {0, 0, 0, 0};
inline constexpr XField kDefaultField = {};
// Not all zero: the codes are 1 and 2 and the last value is -1. Clearing the memory of a cell
// style therefore does not give the default; assign this constant.
inline constexpr XCellStyle kDefaultCellStyle = {0, {1, 2}, {0, 0, 0, -1}, 0};
inline constexpr XFrame kDefaultFrame = {};
inline constexpr XFootnote kDefaultFootnote = {0, 1, 1, 1, 0, 1, {}, {}};
// The same as the footnote default except for the number format, 5 where footnotes have 1. Both
// start at 1.
inline constexpr XFootnote kDefaultEndnote = {0, 5, 1, 1, 0, 1, {}, {}};
inline constexpr XWidth kDefaultWidth = {2, 1000};
// Rule 2 with value 0 means at least zero, so the default places no real lower limit on the height
// of a row.
inline constexpr XHeight kDefaultHeight = {2, 0};
inline constexpr XCellBorder kDefaultCellBorder = {0, kColorBlack};
// The pattern is -1 and not 0, so a zeroed fill is not the default one. The stop count of 0 and
// the null pointer belong together: set both or neither.
inline constexpr XCellFill kDefaultCellFill = {0, -1, kColorBlack, kColorWhite, 0, 0, 0, 0, 0, 0, nullptr};

// ---------------------------------------------------------------------------------
// Record operations

XForm& DefForm(XForm& form);
// Member-wise copy; the destination gets its own copy of the source's picture.
XForm& CopyForm(XForm& dst, XForm& src);
// Releases the picture the record owns.
XForm& ClearForm(XForm& form);

XRule& DefRule(XRule& rule);
// The level text of the source stays shared after a copy, as XLevel notes, so the copy is usable
// only as long as the importer that owns the text keeps it.
XRule& CopyRule(XRule& dst, XRule& src);
XRule& ClearRule(XRule& rule);

// Paper kind 1 is A4, any other value US Letter.
XPage& DefPage(XPage& page, short paperKind);
XPage& CopyPage(XPage& dst, XPage& src);
XPage& ClearPage(XPage& page);

// ---------------------------------------------------------------------------------
// Record helpers

// Change bit n (0 the most significant) of a record's 64-bit change bits; n outside
// 0..63 raises the silent failure.
void BbitSet(uint64_t* bits, long n);
void BbitClr(uint64_t* bits, long n);
// Numbering from the top means bit 0 is 0x8000000000000000. For kFormTxtFace, which is 13, the
// mask is 1 shifted left by 50, or 0x0004000000000000. A direct test with 1 << n would look at a
// different field.
short BbitTst(const uint64_t* bits, long n);

short EqualColors(const RGBColor& a, const RGBColor& b);
short EqualRects(const Rect& a, const Rect& b);
short EqualBorders(const XBorder& a, const XBorder& b);
short EqualShades(const XShade& a, const XShade& b);
short EqualTextStyles(const TextStyle& a, const TextStyle& b);
short EqualFrames(const XFrame& a, const XFrame& b);
short EqualLevels(const XLevel& a, const XLevel& b);
short EqualColumns(const XColumns& a, const XColumns& b);
short EqualRevisions(const XRevisionMark& a, const XRevisionMark& b);
short EqualFields(const XField& a, const XField& b);
short EqualffData(const XffData& a, const XffData& b);
short EqualCellStyles(const XCellStyle& a, const XCellStyle& b);
short EqualAuthors(const char* a, const char* b);

short GetFontOfForm(const XForm& form);
short GetLangOfForm(const XForm& form);
short GetHintOfForm(const XForm& form);

short Lang2UCode(short languageId);
unsigned short Char2Block(unsigned short c);

short GetBorderHeight(XBorder& border);
void* LoadBorder(XBorder& border);
// A pixel pattern for the shading, owned by the caller, or null.
PixPatHandle LoadShade(XShade& shade);

struct XTxtStyle {
    // The values count only together with the flags: a size of 0 can be a real change or an unused
    // member, and kTxtSizeChanged tells which. Set the flag whenever a member is filled in.
    int16_t lang;
    int16_t font;
    int16_t size;
    int32_t face;
    int32_t faceMask;
    uint16_t flags;
};

enum : uint16_t {
    // Separate bits, so a change and the way it applies are combined: a size change of the added
    // kind is 0x4 | 0x10 = 0x14.
    kTxtLangChanged = 0x1, kTxtFontChanged = 0x2, kTxtSizeChanged = 0x4, kTxtFaceChanged = 0x8,
    kTxtSizeAdded = 0x10, kTxtSizePercent = 0x20, kTxtFaceToggles = 0x40,
};

short IsLangChanged(const XTxtStyle& style);
short IsFontChanged(const XTxtStyle& style);
short IsSizeChanged(const XTxtStyle& style);
short IsFaceChanged(const XTxtStyle& style);
short HowLangChanged(const XTxtStyle& style);
short HowFontChanged(const XTxtStyle& style);
short HowSizeChanged(const XTxtStyle& style);
short HowFaceChanged(const XTxtStyle& style);
short CalcLangChange(short current, XTxtStyle& style);
short CalcFontChange(short current, XTxtStyle& style);
short CalcSizeChange(short current, XTxtStyle& style);
long CalcFaceChange(long current, XTxtStyle& style); // face bits need 32 bits

// Ticks (sixtieths of a second) since the process started.
double DoubleTime();
// The local date and time now, in one static record.
tm* CurrTime();

// ---------------------------------------------------------------------------------
// Model tables: each entry is a memory block owned by the table, numbered from 1.

class CAuthorArray : public CArray {
public:
    CAuthorArray();
    // The override shows that CArray has a virtual destructor, so deleting a table through a
    // CArray pointer still runs this one.
    ~CAuthorArray() override;
    virtual short AddAuthor(const char* name);
    // This overload searches by name and returns a short, while the next takes an index and
    // returns the text. A literal 0 converts equally well to a pointer and to a short, so
    // GetAuthor(0) does not compile without a cast.
    virtual short GetAuthor(const char* name);
    virtual char* GetAuthor(short index);
};

class CColorArray : public CArray {
public:
    CColorArray();
    ~CColorArray() override;
    virtual short AddColor(const RGBColor& color);
    virtual short GetColor(const RGBColor& color);
    // The colour at index (from 1), or null.
    RGBColor* ColorAt(long index);
};

class CFontArray : public CArray {
public:
    CFontArray();
    ~CFontArray() override;
    virtual short AddFont(const XFont* font);
    virtual short GetFont(const char* name);
    // Looks up by id, whereas FontAt goes by position in the table. Both take an integer, so
    // passing an index here compiles and can quietly return another font. The result points into
    // memory the table owns and must not be freed by the caller.
    virtual XFont* GetFont(short id);
    virtual void UpdateFonts();
    // The font at index (from 1), or null.
    XFont* FontAt(long index);

private:
    // One bit for each id from 0 to 0x7FFF, the non-negative range of a short, in 4,096 bytes. The
    // theme codes -99 to -92 lie outside it and must be filtered out before an id is used as a bit
    // index.
    std::bitset<0x8000> fTaken; // ids held, so that drawing a free one stays cheap
};

class CStyleArray : public CArray {
public:
    CStyleArray();
    ~CStyleArray() override;
    virtual short AddStyle(XStyle* style);
    // The style at index (from 1), or null.
    XStyle* StyleAt(long index);
};

// ---------------------------------------------------------------------------------
// The parameter block: the one message record between the engine and a translator.

struct XParamBlock {
    int16_t selector;
    int16_t sheetIndex;
    int16_t storyKind;
    int16_t inField;
    uint32_t textEncoding;  // 0xFFFF: UTF-16, else the Mac encoding of an 8-bit chunk
    // Counted in units, not bytes: with textEncoding 0xFFFF a unit is two bytes, so a length of
    // 100 covers 200 bytes of textBuffer. For an 8-bit chunk the two counts are the same.
    int32_t textLength;     // units in the chunk
    void* textBuffer;
    int32_t backLength;
    char* backBuffer;
    CTheme* theme;
    // The tables are reached through pointers, so a translator and the engine work on the same
    // entries, and one that is added on either side is visible to the other. The form, rule, page
    // and head below are held by value.
    CColorArray* colors;
    CFontArray* fonts;
    CStyleArray* styles;
    CAuthorArray* authors;
    CProgWindow* progress;
    int16_t listDefCount;
    XListDef* listDefs;
    int16_t listOvrCount;
    XListOvr* listOvrs;
    int16_t listPicCount;
    XListPic* listPics;
    // Held by value but still with an owned picture pointer inside. Anyone who takes the record
    // out of the block should use CopyForm, since the next chunk can overwrite it here.
    XForm form;
    XRule rule;
    XPage page;
    XHead head;
    unsigned char mark[256];
    CType* probe;
    CType file;
    int32_t storyType;
    int32_t storyMark;
    char storyName[128];
    int32_t sizeEstimate;
    int32_t sheetCount;
    int32_t storyRows;
    int16_t exportOption;
    // Set by an importer with a text chunk whose paragraph and section records are the very
    // ones of its previous chunk: the story that took that chunk need not compare them again.
    int16_t ruleKept;
    // Set by an importer with a text chunk whose character record differs from its previous
    // chunk's only in a cell's fields (style, face, colour, size, and a blank run's type and
    // data): the story that took that chunk compares those alone.
    int16_t formKept;
};

// ---------------------------------------------------------------------------------
// Record dump

char* DumpColor(const RGBColor* color);
char* DumpColumns(const XColumns& columns);
char* DumpWidth(const XWidth& width);
char* DumpHeight(const XHeight& height);

void DumpForm(XForm& form, CFile* file);
void DumpRule(XRule& rule, CFile* file);
void DumpPage(XPage& page, CFile* file);
void DumpParm(HFSUniStr255& name, XParamBlock* block, short chunk);

// The classic print record, filled from a section page by FakeHPrint.
struct TPrInfo {
    int16_t iDev;
    int16_t iVRes;
    int16_t iHRes;
    Rect rPage;
};

struct TPrStl {
    int16_t wDev;
    int16_t iPageV;
    int16_t iPageH;
    int8_t bPort;
    int8_t feed;
};

struct TPrXInfo {
    int16_t iRowBytes;
    int16_t iBandV;
    int16_t iBandH;
    int16_t iDevBytes;
    int16_t iBands;
    int8_t bPatScale;
    int8_t bUlThick;
    int8_t bUlOffset;
    int8_t bUlShadow;
    int8_t scan;
    int8_t bXInfoX;
};

struct TPrJob {
    int16_t iFstPage;
    int16_t iLstPage;
    int16_t iCopies;
    int8_t bJDocLoop;
    int8_t fFromUsr;
    // The two pointers in this record take the native width, so the size of TPrint depends on the
    // build. With 8-byte pointers it comes to 136 bytes against 120 in the classic layout, so do
    // not read or write it as raw classic print record bytes.
    void* pIdleProc;
    void* pFileName;
    int16_t iFileVol;
    int8_t bFileVers;
    int8_t bJobX;
};

struct TPrint {
    int16_t iPrVersion;
    TPrInfo prInfo;
    Rect rPaper;
    TPrStl prStl;
    TPrInfo prInfoPT;
    TPrXInfo prXInfo;
    TPrJob prJob;
    int16_t printX[19];
};

TPrint* FakeHPrint(XParamBlock* block);
