/*
 * Moves formatting records between memory and elements of the XML document: text forms, paragraph
 * rules, pages and table cells. Scalar fields become attributes and nested structures become child
 * elements, through format strings that writer and reader mostly share, so the order of pairs and
 * arguments has to agree on both sides. The form, rule and page writers store the change bits
 * first and then only the fields whose bit is set, handing colours on to the caller's block as
 * they go. The readers ask for the attributes in one call and then look for each child by name.
 * Helpers let a failure pass up to the CStory method that called them, which hooks it and turns it
 * into a return code or, for the children of a form, rule or page, goes on and returns 0.
 */
#include "BStory.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BFailure.h"
#include "BStorage.h"

namespace {

// Formats of numbered pairs, put together once: parsed formats are kept by their address,
// and one put together on the stack for each call would be parsed again for each call.
const char* GridColumnFormat(short i)
{
    // Built on the first call and constant from then on, so the pointer handed out for one column
    // has the same address on every call, as the lookup of parsed formats by address needs. Entry
    // 7, for example, is "XTblGrid_columnRightPos07 %d": the doubled percent sign leaves the code
    // token in the text.
    static const std::vector<std::string> formats = [] {
        std::vector<std::string> f;
        for (int k = 0; k < kMaxGridColumns; k++) {
            char b[64];
            std::snprintf(b, sizeof b, "XTblGrid_columnRightPos%02d %%d", k);
            f.emplace_back(b);
        }
        return f;
    }();
    // The index is not checked, so i must lie between 0 and kMaxGridColumns - 1. The grid loops of
    // WriteRows and ReadRows keep to this by running up to a count that has gone through Clamp
    // with that maximum.
    return formats[(size_t)i].c_str();
}

// One format covers both the width and the space of a column, so each use takes two arguments.
// Entry 3 is "XColumn_columnWidth03 %d XColumn_columnSpace03 %d". The index must be 0 to 11, the
// range over which the page writer and the page reader loop; a change of the twelve has to be made
// in all three places.
const char* PageColumnFormat(int i)
{
    static const std::vector<std::string> formats = [] {
        std::vector<std::string> f;
        for (int k = 0; k < 12; k++) {
            char b[96];
            std::snprintf(b, sizeof b, "XColumn_columnWidth%02d %%d XColumn_columnSpace%02d %%d", k, k);
            f.emplace_back(b);
        }
        return f;
    }();
    return formats[(size_t)i].c_str();
}

// Goes with __LINE__ into the failure checks, so that a failure can be traced to its place.
const char kFileName[] = "BStory";

// A fixed text field as a C string, whether or not it holds its terminator.
template <size_t N>
std::string Str(const char (&a)[N])
{
    // strnlen stops at N, so a field filled to its last byte yields N characters instead of
    // running on into the next field. The result is a temporary: the writers take its c_str()
    // inside the Write call itself, where it lives until the call has ended, and the pointer must
    // not be kept longer.
    return std::string(a, strnlen(a, N));
}

// A null block, or one without a colour list, turns the collecting off, so the writers pass block
// along without testing it. The overloads below reduce a border to its one tint and a shading to
// its pattern tint and pattern fill, and both end up here.
void EnterColor(XParamBlock* block, const RGBColor& c)
{
    if (block && block->colors) block->colors->AddColor(c);
}

void EnterColor(XParamBlock* block, const XBorder& b)
{
    EnterColor(block, b.borderTint);
}

void EnterColor(XParamBlock* block, const XShade& s)
{
    EnterColor(block, s.patternTint);
    EnterColor(block, s.patternFill);
}

// A child that a reader looks for and does not find is reported and passed over.
bool HasChild(CStream* parent, const char* name, int line)
{
    // FindChild answers null without a failure, which lets the readers ask for an optional child
    // before they open a handle on it.
    if (parent->FindChild(name)) return true;
    // Most records hold few of the children looked for: a failure that would only be
    // ignored is not made.
    if (CFail::FailOptions != 0) {
        // The line is the caller's own, so the report points to the lookup that found nothing and
        // not to this helper. The failure object is only hooked and never thrown, so the reader
        // carries on with the next child.
        CFail missing(kFailNil, (short)line, kFileName);
        missing.Hook();
    }
    return false;
}

// Bounds a count before it serves as a loop limit over a fixed array. With a max of 10, -3 gives
// 0, 7 stays 7 and 12 gives 10. The result is a count, so the highest index reached is max - 1.
short Clamp(short n, short max)
{
    return n < 0 ? 0 : (n > max ? max : n);
}

// An argument is matched to its pair by position alone, so the lists in WriteBorders and
// ReadBorders must follow this order. Both pass addresses, since %B takes one for writing as well
// as for reading, and the two lists are therefore the same.
const char kBordersFormat[] =
    "XTblBorders_left %B XTblBorders_right %B XTblBorders_top %B XTblBorders_bottom %B "
    "XTblBorders_insideH %B XTblBorders_insideV %B";
// Four values of one type: if the order were changed in only one of the writer and the reader,
// margins would trade places and no type mismatch would reveal it.
const char kMarginsFormat[] =
    "XTblMargins_left %W XTblMargins_right %W XTblMargins_top %W XTblMargins_bottom %W";

void WriteBorders(CStream* e, XTblBorders& b)
{
    e->Write(nullptr, 0, kBordersFormat, &b.left, &b.right, &b.top, &b.bottom, &b.insideH, &b.insideV);
}

void ReadBorders(CStream* e, XTblBorders& b)
{
    e->Read(nullptr, nullptr, kBordersFormat, &b.left, &b.right, &b.top, &b.bottom, &b.insideH, &b.insideV);
}

void WriteMargins(CStream* e, XTblMargins& m)
{
    e->Write(nullptr, 0, kMarginsFormat, &m.left, &m.right, &m.top, &m.bottom);
}

void ReadMargins(CStream* e, XTblMargins& m)
{
    e->Read(nullptr, nullptr, kMarginsFormat, &m.left, &m.right, &m.top, &m.bottom);
}

// Names each border by hand, so a border added to XTblBorders needs a line here as well as a pair
// in kBordersFormat and an argument in its writer and reader.
void EnterBorders(XParamBlock* block, const XTblBorders& b)
{
    EnterColor(block, b.left);
    EnterColor(block, b.right);
    EnterColor(block, b.top);
    EnterColor(block, b.bottom);
    EnterColor(block, b.insideH);
    EnterColor(block, b.insideV);
}

// The attribute names are the stored form: renaming one changes both what is written and what is
// looked for in documents stored earlier. %d takes the number itself when writing and its address
// when reading; %s takes a C string when writing and the character array when reading.
const char kFootnoteFormat[] =
    "XFootnote_hasNotes %d XFootnote_format %d XFootnote_restartType %d XFootnote_startAt %d "
    "XFootnote_docPlacement %d XFootnote_pagePlacement %d XFootnote_separator %s "
    "XFootnote_separatorContinuous %s";

// Serves footnotes and endnotes alike, told apart by the element name only. It tests no change
// bit; SetOnePage does that before the call. The element stays in the document when the handle
// goes out of scope.
void WriteNote(CStream* parent, const char* name, XFootnote& n)
{
    CStream e(parent, name, 1);
    e.Write(nullptr, 0, kFootnoteFormat, n.hasNotes, n.format, n.restartType, n.startAt, n.docPlacement,
            n.pagePlacement, Str(n.separator).c_str(), Str(n.separatorContinuous).c_str());
}

// Without the child, n keeps the values the caller put there. The line is passed in so that a
// missing footnote element and a missing endnote element are reported at different places.
void ReadNote(CStream* parent, const char* name, XFootnote& n, int line)
{
    if (!HasChild(parent, name, line)) return;
    CStream e(parent, name, 0);
    // The separators are passed as arrays and not as pointers, because MakeArg then records the
    // size of the array as the room for the text, and the read stays within it. A plain char
    // pointer would carry a room of 0, which means not known.
    e.Read(nullptr, nullptr, kFootnoteFormat, &n.hasNotes, &n.format, &n.restartType, &n.startAt,
           &n.docPlacement, &n.pagePlacement, n.separator, n.separatorContinuous);
}

// tcW and shd are records and go by address in both directions. The other eight are numbers,
// passed by value to Write and by address to Read.
const char kRowFormat[] =
    "XRow_attributes %d XRow_tcW %W XRow_gridSpan %d XRow_hmerge %d XRow_vmerge %d XRow_shd %S "
    "XRow_noWrap %d XRow_textFlow %d XRow_tcFitText %d XRow_vAlign %d";

// XRows_rows comes last and is more than a value: it tells ReadRows how many cell elements to look
// for. The grid, the placement, the borders, the cell margins and the cells are not listed, as
// each has a child element of its own.
const char kRowsFormat[] =
    "XRows_changeBits %v XRows_uniqueBits %l XRows_styleTag %l XRows_tblOverlap %d XRows_tblRtl %d "
    "XRows_bidiVisual %d XRows_tblStyleRowBandSize %d XRows_tblStyleColBandSize %d XRows_tblW %W "
    "XRows_jc %d XRows_tblCellSpacing %W XRows_tblInd %W XRows_shd %S XRows_tblLayout %d "
    "XRows_tblLook %d XRows_divId %d XRows_gridBefore %d XRows_gridAfter %d XRows_wBefore %W "
    "XRows_wAfter %W XRows_cantSplit %d XRows_trHeight %H XRows_tblHeader %d XRows_rows %d";

// The two axes alternate at the end: tblpXSpec, tblpX, tblpYSpec, tblpY, the kinds as %d and the
// positions as %l.
const char kPlacementFormat[] =
    "XTblPlacement_floatingTable %d XTblPlacement_leftFromText %l XTblPlacement_rightFromText %l "
    "XTblPlacement_topFromText %l XTblPlacement_bottomFromText %l XTblPlacement_vertAnchor %d "
    "XTblPlacement_horzAnchor %d XTblPlacement_tblpXSpec %d XTblPlacement_tblpX %l "
    "XTblPlacement_tblpYSpec %d XTblPlacement_tblpY %l";

// Some names differ from the fields in their capitals: XFrame_txtdistanceFromMainText holds
// txtDistanceFromMainText. The stored spelling is the one in this string, so making it match the
// field would leave the attribute unfound in documents already stored.
const char kFrameFormat[] =
    "XFrame_width %d XFrame_height %d XFrame_horizPosFrameReference %d XFrame_horizPosDistance %d "
    "XFrame_horizPosTypeWithinFrame %d XFrame_vertPosFrameReference %d XFrame_vertPosDistance %d "
    "XFrame_vertPosTypeWithinFrame %d XFrame_txtWrapType %d XFrame_txtdistanceFromMainText %d "
    "XFrame_txthorizDistanceFromFrame %d XFrame_txtvertDistanceFromFrame %d XFrame_txtoverlay %d "
    "XFrame_txtPositionVertical %d XFrame_dropcapLines %d XFrame_dropcapType %d XFrame_anchorLock %d";

// The list text is not among the pairs. It travels as the text content of the element, through the
// first two arguments of Read and Write.
const char kLevelFormat[] =
    "XLevel_ls %l XLevel_ilvl %d XLevel_wTabBefore %d XLevel_wTabAfter %d XLevel_font %s";

const char kTabFormat[] = "XTab_tabJust %d XTab_tabLead %d XTab_tabIndent %d XTab_decAlign %d";

const char kFieldFormat[] = "XField_dirty %d XField_locked %d XField_fldData %s";

// ti_maxLength and cb_checkBoxSize are character arrays in the record and are stored as text, not
// as numbers. dd_listEntryNum is only the count of the list entries; their texts go into separate
// FFDDLIST elements.
const char kffDataFormat[] =
    "XffData_calcOnExit %d XffData_ti_defaultText %s XffData_ti_format %s XffData_ti_maxLength %s "
    "XffData_ti_type %d XffData_cb_checked %d XffData_cb_defaultState %d XffData_cb_checkBoxSize %s "
    "XffData_cb_checkBoxSizeAuto %d XffData_dd_defaultIndex %d XffData_dd_listEntryNum %d "
    "XffData_dd_resultValue %d XffData_enabled %d XffData_entryMacro %s XffData_exitMacro %s "
    "XffData_name %s";

const char kLineNumberFormat[] =
    "XLineNumber_hasLineNumber %d XLineNumber_countBy %d XLineNumber_startAt %d "
    "XLineNumber_fromText %d XLineNumber_restartType %d";

const char kPageNumberFormat[] =
    "XPageNumber_hasPageNumber %d XPageNumber_format %d XPageNumber_hasChapterNumber %d "
    "XPageNumber_headingLevel %d XPageNumber_separator %d XPageNumber_restartType %d "
    "XPageNumber_startAt %d";

// Is not given the block and so enters no colours; SetOneRow does that once the cell is written.
void WriteRow(CStream* e, XRow& c)
{
    e->Write(nullptr, 0, kRowFormat, c.attributes, &c.tcW, c.gridSpan, c.hmerge, c.vmerge, &c.shd, c.noWrap,
             c.textFlow, c.tcFitText, c.vAlign);
    CStream borders(e, "TCBORDERS", 1);
    WriteBorders(&borders, c.tcBorders);
    CStream margins(e, "TCMAR", 1);
    WriteMargins(&margins, c.tcMar);
}

// Has no try of its own, so a failure leaves through it to SetOneRule, which catches it. It writes
// the record as a whole: bit 40 of the rule has already decided that it is wanted, and the
// changeBits inside the record are only stored, not tested.
void WriteRows(CStream* parent, XRows& r, XParamBlock* block)
{
    CStream e(parent, "ROWSARRAY", 1);
    e.Write(nullptr, 0, kRowsFormat, &r.changeBits, r.uniqueBits, r.styleTag, r.tblOverlap, r.tblRtl,
            r.bidiVisual, r.tblStyleRowBandSize, r.tblStyleColBandSize, &r.tblW, r.jc, &r.tblCellSpacing,
            &r.tblInd, &r.shd, r.tblLayout, r.tblLook, r.divId, r.gridBefore, r.gridAfter, &r.wBefore,
            &r.wAfter, r.cantSplit, &r.trHeight, r.tblHeader, r.rows);
    {
        CStream grid(&e, "TBLGRID", 1);
        grid.Write(nullptr, 0, "XTblGrid_numOfColumns %d", r.tblGrid.numOfColumns);
        // The count above is stored as it stands, while positions are written only as far as the
        // array goes. A record claiming kMaxGridColumns + 2 columns stores that number with
        // kMaxGridColumns positions, and ReadRows brings the count down to the same limit.
        short columns = Clamp(r.tblGrid.numOfColumns, kMaxGridColumns);
        for (short i = 0; i < columns; i++) {
            grid.Write(nullptr, 0, GridColumnFormat(i), r.tblGrid.columnRightPos[i]);
        }
    }
    {
        CStream p(&e, "TBLPPR", 1);
        XTblPlacement& t = r.tblpPr;
        p.Write(nullptr, 0, kPlacementFormat, t.floatingTable, t.leftFromText, t.rightFromText, t.topFromText,
                t.bottomFromText, t.vertAnchor, t.horzAnchor, t.tblpXSpec, t.tblpX, t.tblpYSpec, t.tblpY);
    }
    {
        CStream b(&e, "TBLBORDERS", 1);
        WriteBorders(&b, r.tblBorders);
        EnterBorders(block, r.tblBorders);
    }
    {
        CStream m(&e, "TBLCELLMAR", 1);
        WriteMargins(&m, r.tblCellMar);
    }
    // SetOneRow catches its own failures and returns a code, so the code goes through FailedErr
    // here; dropped, a cell that could not be written would pass unnoticed.
    FailedErr(CStory::SetOneRow(&e, "DEFROW", &r.defRow, block), __LINE__, kFileName);
    short cells = Clamp(r.rows, kMaxCells);
    for (short i = 0; i < cells; i++) {
        // Numbers start at 0 and are padded to three digits, so cell 7 becomes row007. Sixteen
        // bytes also hold the longest name a short can give, five digits after the prefix.
        // ReadRows builds the same names, and the two must stay alike.
        char name[16];
        std::snprintf(name, sizeof name, "row%03d", i);
        FailedErr(CStory::SetOneRow(&e, name, &r.cells[i], block), __LINE__, kFileName);
    }
}

// Expects ROWSARRAY to exist, which GetOneRule checks before calling. The grid, placement, borders
// and margins are optional: where one is absent, that part of r is left as it was.
void ReadRows(CStream* parent, XRows& r)
{
    CStream e(parent, "ROWSARRAY", 0);
    e.Read(nullptr, nullptr, kRowsFormat, &r.changeBits, &r.uniqueBits, &r.styleTag, &r.tblOverlap, &r.tblRtl,
           &r.bidiVisual, &r.tblStyleRowBandSize, &r.tblStyleColBandSize, &r.tblW, &r.jc, &r.tblCellSpacing,
           &r.tblInd, &r.shd, &r.tblLayout, &r.tblLook, &r.divId, &r.gridBefore, &r.gridAfter, &r.wBefore,
           &r.wAfter, &r.cantSplit, &r.trHeight, &r.tblHeader, &r.rows);
    // The stored count comes from the document and limits the loop over r.cells below, so it is
    // brought into range first. A stored -1 becomes 0 and no cell is read. The clamped value stays
    // in the record, so callers get a count that fits the array.
    r.rows = Clamp(r.rows, kMaxCells);
    if (HasChild(&e, "TBLGRID", __LINE__)) {
        CStream grid(&e, "TBLGRID", 0);
        grid.Read(nullptr, nullptr, "XTblGrid_numOfColumns %d", &r.tblGrid.numOfColumns);
        // Clamped in the record itself, before the loop uses it both to pick a format and to index
        // columnRightPos.
        r.tblGrid.numOfColumns = Clamp(r.tblGrid.numOfColumns, kMaxGridColumns);
        for (short i = 0; i < r.tblGrid.numOfColumns; i++) {
            grid.Read(nullptr, nullptr, GridColumnFormat(i), &r.tblGrid.columnRightPos[i]);
        }
    }
    if (HasChild(&e, "TBLPPR", __LINE__)) {
        CStream p(&e, "TBLPPR", 0);
        XTblPlacement& t = r.tblpPr;
        p.Read(nullptr, nullptr, kPlacementFormat, &t.floatingTable, &t.leftFromText, &t.rightFromText,
               &t.topFromText, &t.bottomFromText, &t.vertAnchor, &t.horzAnchor, &t.tblpXSpec, &t.tblpX,
               &t.tblpYSpec, &t.tblpY);
    }
    if (HasChild(&e, "TBLBORDERS", __LINE__)) {
        CStream b(&e, "TBLBORDERS", 0);
        ReadBorders(&b, r.tblBorders);
    }
    if (HasChild(&e, "TBLCELLMAR", __LINE__)) {
        CStream m(&e, "TBLCELLMAR", 0);
        ReadMargins(&m, r.tblCellMar);
    }
    // The return code is dropped on purpose of tolerance: a default cell that cannot be read does
    // not stop the cells after it.
    CStory::GetOneRow(&e, "DEFROW", &r.defRow);
    // Cells are found by name, not by their place among the children, so a gap costs only the one
    // cell: if row002 is absent, row003 still goes into cells[3].
    for (short i = 0; i < r.rows; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "row%03d", i);
        CStory::GetOneRow(&e, name, &r.cells[i]); // a missing cell is passed over
    }
}

} // namespace

// ---------------------------------------------------------------------------------
// Writers

// The bits are constants in range: tested inline.
#define FIELD(bit) if ((r->changeBits >> (63 - (bit))) & 1)

// Stores one form in e. FIELD counts from the top of changeBits: bit 0 is the highest, reached by
// a shift of 63, and bit 17 by a shift of 46. With only the top bit set, nothing but the style tag
// follows the three leading attributes. FIELD is a bare if, so it governs just the next statement,
// and a field that needs two steps has to have braces. On a failure the code is returned, and what
// was already written stays in the element.
short CStory::SetOneForm(CStream* e, XForm* r, XParamBlock* block)
{
    try {
        FailedNIL(e, __LINE__, kFileName);
        FailedNIL(r, __LINE__, kFileName);
        // These three are written whatever the bits say. A reader needs changeBits to tell which
        // of the other fields were stored. It is passed by address, as %v takes one, while %l
        // takes the number.
        e->Write(nullptr, 0, "XForm_changeBits %v XForm_uniqueBits %l XForm_position %l", &r->changeBits,
                 r->uniqueBits, r->position);
        FIELD(0) e->Write(nullptr, 0, "XForm_styleTag %l", r->styleTag);
        FIELD(1) e->Write(nullptr, 0, "XForm_txtCode %l", r->txtCode);
        FIELD(2) e->Write(nullptr, 0, "XForm_txtLangVal %d", r->txtLangVal);
        FIELD(3) e->Write(nullptr, 0, "XForm_txtLangEa %d", r->txtLangEa);
        FIELD(4) e->Write(nullptr, 0, "XForm_txtLangCs %d", r->txtLangCs);
        FIELD(5) e->Write(nullptr, 0, "XForm_txtHint %d", r->txtHint);
        FIELD(6) e->Write(nullptr, 0, "XForm_txtFontAscii %d", r->txtFontAscii);
        FIELD(7) e->Write(nullptr, 0, "XForm_txtFontHAnsi %d", r->txtFontHAnsi);
        FIELD(8) e->Write(nullptr, 0, "XForm_txtFontEa %d", r->txtFontEa);
        FIELD(9) e->Write(nullptr, 0, "XForm_txtFontCs %d", r->txtFontCs);
        FIELD(10) e->Write(nullptr, 0, "XForm_txtBidi %d", r->txtBidi);
        FIELD(11) e->Write(nullptr, 0, "XForm_txtSize %d", r->txtSize);
        FIELD(12) e->Write(nullptr, 0, "XForm_txtSizeCs %d", r->txtSizeCs);
        FIELD(13) e->Write(nullptr, 0, "XForm_txtFace %u", r->txtFace);
        FIELD(14) e->Write(nullptr, 0, "XForm_txtFaceCs %u", r->txtFaceCs);
        FIELD(15) e->Write(nullptr, 0, "XForm_txtRate %d", r->txtRate);
        FIELD(16) e->Write(nullptr, 0, "XForm_txtBase %d", r->txtBase);
        // A colour is written and then entered in the block's list; both steps hang on the same
        // bit, so the colour of a field that is not stored is not collected from here. Border,
        // shading and underline colour below follow the same pattern.
        FIELD(17) {
            e->Write(nullptr, 0, "XForm_txtFore %C", &r->txtFore);
            EnterColor(block, r->txtFore);
        }
        FIELD(18) {
            e->Write(nullptr, 0, "XForm_txtBack %C", &r->txtBack);
            EnterColor(block, r->txtBack);
        }
        FIELD(19) e->Write(nullptr, 0, "XForm_txtKern %d", r->txtKern);
        FIELD(20) e->Write(nullptr, 0, "XForm_txtFill %d", r->txtFill);
        FIELD(21) e->Write(nullptr, 0, "XForm_txtType %l", r->txtType);
        FIELD(22) e->Write(nullptr, 0, "XForm_txtData %l", r->txtData);
        FIELD(23) e->Write(nullptr, 0, "XForm_picRect %R", &r->picRect);
        // Bit 24 has no field in this writer, so the numbering goes from 23 to 25. The numbers are
        // positions in changeBits and must not be closed up.
        FIELD(25) e->Write(nullptr, 0, "XForm_borderType %d", r->borderType);
        FIELD(26) {
            e->Write(nullptr, 0, "XForm_border %B", &r->border);
            EnterColor(block, r->border);
        }
        FIELD(27) e->Write(nullptr, 0, "XForm_shadingType %d", r->shadingType);
        FIELD(28) {
            e->Write(nullptr, 0, "XForm_shading %S", &r->shading);
            EnterColor(block, r->shading);
        }
        FIELD(29) e->Write(nullptr, 0, "XForm_txtSpacing %d", r->txtSpacing);
        FIELD(30) e->Write(nullptr, 0, "XForm_underlineEffect %d", r->underlineEffect);
        FIELD(31) e->Write(nullptr, 0, "XForm_blinkingEffect %d", r->blinkingEffect);
        FIELD(32) {
            e->Write(nullptr, 0, "XForm_underlineColor %C", &r->underlineColor);
            EnterColor(block, r->underlineColor);
        }
        FIELD(33) e->Write(nullptr, 0, "XForm_noProof %d", r->noProof);
        FIELD(34) e->Write(nullptr, 0, "XForm_revision %V", &r->revision);
        FIELD(35) e->Write(nullptr, 0, "XForm_fieldType %d", r->fieldType);
        FIELD(36) {
            CStream c(e, "FIELD", 1);
            c.Write(nullptr, 0, kFieldFormat, r->field.dirty, r->field.locked, Str(r->field.fldData).c_str());
        }
        FIELD(37) {
            XffData& d = r->ffData;
            {
                CStream c(e, "FFDATA", 1);
                c.Write(nullptr, 0, kffDataFormat, d.calcOnExit, Str(d.ti_defaultText).c_str(),
                        Str(d.ti_format).c_str(), Str(d.ti_maxLength).c_str(), d.ti_type, d.cb_checked,
                        d.cb_defaultState, Str(d.cb_checkBoxSize).c_str(), d.cb_checkBoxSizeAuto,
                        d.dd_defaultIndex, d.dd_listEntryNum, d.dd_resultValue, d.enabled,
                        Str(d.entryMacro).c_str(), Str(d.exitMacro).c_str(), Str(d.name).c_str());
            }
            // List entries are stored only for field type 5, although the count in FFDATA is
            // stored for every type. They are children of e, beside FFDATA and not inside it, and
            // GetOneForm looks for them there.
            if (r->fieldType == 5) {
                short entries = Clamp(d.dd_listEntryNum, kMaxListEntries);
                for (short i = 0; i < entries; i++) {
                    char name[16];
                    std::snprintf(name, sizeof name, "FFDDLIST%03d", i);
                    CStream c(e, name, 1);
                    c.Write(nullptr, 0, "XffData_dd_listEntry %s", Str(d.dd_listEntry[i]).c_str());
                }
            }
        }
        FIELD(38) {
            // Making the handle makes the element, and its destructor leaves the element in the
            // document, so an empty CELLSTYLE remains as the only trace of this bit.
            CStream c(e, "CELLSTYLE", 1);
        }
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    }
    return 0;
}

// Works like SetOneForm, with bit numbers of its own: bit 4 means the left indent here and the Cs
// language there. The larger parts, from the frame to the table rows, each get a child element, so
// that their attributes stay apart from those of the rule.
short CStory::SetOneRule(CStream* e, XRule* r, XParamBlock* block)
{
    try {
        FailedNIL(e, __LINE__, kFileName);
        FailedNIL(r, __LINE__, kFileName);
        e->Write(nullptr, 0, "XRule_changeBits %v XRule_uniqueBits %l XRule_position %l", &r->changeBits,
                 r->uniqueBits, r->position);
        FIELD(0) e->Write(nullptr, 0, "XRule_styleTag %l", r->styleTag);
        FIELD(1) e->Write(nullptr, 0, "XRule_language %d", r->language);
        FIELD(2) e->Write(nullptr, 0, "XRule_direction %d", r->direction);
        FIELD(3) e->Write(nullptr, 0, "XRule_justification %d", r->justification);
        FIELD(4) e->Write(nullptr, 0, "XRule_indentLeft %l", r->indentLeft);
        FIELD(5) e->Write(nullptr, 0, "XRule_indentLeftCh %l", r->indentLeftCh);
        FIELD(6) e->Write(nullptr, 0, "XRule_indentFirst %l", r->indentFirst);
        FIELD(7) e->Write(nullptr, 0, "XRule_indentFirstCh %l", r->indentFirstCh);
        FIELD(8) e->Write(nullptr, 0, "XRule_indentRight %l", r->indentRight);
        FIELD(9) e->Write(nullptr, 0, "XRule_indentRightCh %l", r->indentRightCh);
        FIELD(10) e->Write(nullptr, 0, "XRule_indentHanging %l", r->indentHanging);
        FIELD(11) e->Write(nullptr, 0, "XRule_indentHangingCh %l", r->indentHangingCh);
        FIELD(12) e->Write(nullptr, 0, "XRule_leading %d", r->leading);
        FIELD(13) e->Write(nullptr, 0, "XRule_spaceBefore %d", r->spaceBefore);
        FIELD(14) e->Write(nullptr, 0, "XRule_spaceAfter %d", r->spaceAfter);
        FIELD(15) e->Write(nullptr, 0, "XRule_leadingUnit %d", r->leadingUnit);
        FIELD(16) e->Write(nullptr, 0, "XRule_spaceBeforeUnit %d", r->spaceBeforeUnit);
        FIELD(17) e->Write(nullptr, 0, "XRule_spaceAfterUnit %d", r->spaceAfterUnit);
        FIELD(18) e->Write(nullptr, 0, "XRule_contextualSpacing %d", r->contextualSpacing);
        FIELD(19) e->Write(nullptr, 0, "XRule_cellOfRow %d", r->cellOfRow);
        FIELD(20) e->Write(nullptr, 0, "XRule_lastCellOfRow %d", r->lastCellOfRow);
        FIELD(21) e->Write(nullptr, 0, "XRule_vertical %d", r->vertical);
        FIELD(22) e->Write(nullptr, 0, "XRule_backward %d", r->backward);
        FIELD(23) e->Write(nullptr, 0, "XRule_rotated %d", r->rotated);
        FIELD(24) e->Write(nullptr, 0, "XRule_borderType %d", r->borderType);
        FIELD(25) e->Write(nullptr, 0, "XRule_borderDistanceFromText %d", r->borderDistanceFromText);
        FIELD(26) e->Write(nullptr, 0, "XRule_outlineLevelOrSubdocument %d", r->outlineLevelOrSubdocument);
        FIELD(27) e->Write(nullptr, 0, "XRule_keepandPageBreak %d", r->keepandPageBreak);
        FIELD(28) e->Write(nullptr, 0, "XRule_forceNumbering %d", r->forceNumbering);
        FIELD(29) e->Write(nullptr, 0, "XRule_shadingType %d", r->shadingType);
        FIELD(30) {
            e->Write(nullptr, 0, "XRule_shading %S", &r->shading);
            EnterColor(block, r->shading);
        }
        FIELD(31) {
            e->Write(nullptr, 0, "XRule_borderTop %B", &r->borderTop);
            EnterColor(block, r->borderTop);
        }
        FIELD(32) {
            e->Write(nullptr, 0, "XRule_borderLeft %B", &r->borderLeft);
            EnterColor(block, r->borderLeft);
        }
        FIELD(33) {
            e->Write(nullptr, 0, "XRule_borderBottom %B", &r->borderBottom);
            EnterColor(block, r->borderBottom);
        }
        FIELD(34) {
            e->Write(nullptr, 0, "XRule_borderRight %B", &r->borderRight);
            EnterColor(block, r->borderRight);
        }
        FIELD(35) {
            e->Write(nullptr, 0, "XRule_borderBetween %B", &r->borderBetween);
            EnterColor(block, r->borderBetween);
        }
        FIELD(36) e->Write(nullptr, 0, "XRule_frameType %d", r->frameType);
        FIELD(37) {
            CStream c(e, "FRAME", 1);
            XFrame& f = r->frame;
            c.Write(nullptr, 0, kFrameFormat, f.width, f.height, f.horizPosFrameReference, f.horizPosDistance,
                    f.horizPosTypeWithinFrame, f.vertPosFrameReference, f.vertPosDistance,
                    f.vertPosTypeWithinFrame, f.txtWrapType, f.txtDistanceFromMainText,
                    f.txtHorizDistanceFromFrame, f.txtVertDistanceFromFrame, f.txtOverlay,
                    f.txtPositionVertical, f.dropcapLines, f.dropcapType, f.anchorLock);
        }
        FIELD(38) {
            CStream c(e, "LEVEL", 1);
            XLevel& l = r->level;
            // Text counts only if there is both a pointer and a positive length. A null listText
            // with a length of 4 gives 0 units, as does a real pointer with a length of -1; the
            // element then carries attributes alone and Write gets a null text.
            long units = l.listText && l.listTextLength > 0 ? l.listTextLength : 0;
            c.Write(units ? l.listText : nullptr, units, kLevelFormat, l.ls, l.ilvl, l.wTabBefore, l.wTabAfter,
                    Str(l.font).c_str());
        }
        FIELD(39) {
            CStream c(e, "TABSARRAY", 1);
            c.Write(nullptr, 0, "XTabs_tabs %d", r->tabs.tabs);
            // As with the grid columns, the count is stored unchanged and only the stops that fit
            // the array are written: tab000, tab001 and so on, as children of TABSARRAY.
            short stops = Clamp(r->tabs.tabs, kMaxTabs);
            for (short i = 0; i < stops; i++) {
                char name[16];
                std::snprintf(name, sizeof name, "tab%03d", i);
                CStream t(&c, name, 1);
                XTab& s = r->tabs.tab[i];
                t.Write(nullptr, 0, kTabFormat, s.tabJust, s.tabLead, s.tabIndent, s.decAlign);
            }
        }
        // Creates ROWSARRAY under e and passes block on, so the colours of the table borders and
        // of the cells reach the same list as those of the rule.
        FIELD(40) WriteRows(e, r->rows, block);
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    }
    return 0;
}

// The same scheme for a page. The columns, both kinds of notes, the line numbers and the page
// numbers go into child elements; the other fields are attributes of e.
short CStory::SetOnePage(CStream* e, XPage* r, XParamBlock* block)
{
    try {
        FailedNIL(e, __LINE__, kFileName);
        FailedNIL(r, __LINE__, kFileName);
        e->Write(nullptr, 0, "XPage_changeBits %v XPage_uniqueBits %l XPage_position %l", &r->changeBits,
                 r->uniqueBits, r->position);
        FIELD(0) e->Write(nullptr, 0, "XPage_styleTag %l", r->styleTag);
        FIELD(1) e->Write(nullptr, 0, "XPage_pageWidth %d", r->pageWidth);
        FIELD(2) e->Write(nullptr, 0, "XPage_pageHeight %d", r->pageHeight);
        FIELD(3) e->Write(nullptr, 0, "XPage_leftMargin %d", r->leftMargin);
        FIELD(4) e->Write(nullptr, 0, "XPage_topMargin %d", r->topMargin);
        FIELD(5) e->Write(nullptr, 0, "XPage_rightMargin %d", r->rightMargin);
        FIELD(6) e->Write(nullptr, 0, "XPage_bottomMargin %d", r->bottomMargin);
        FIELD(7) e->Write(nullptr, 0, "XPage_direction %d", r->direction);
        FIELD(8) e->Write(nullptr, 0, "XPage_orientation %d", r->orientation);
        FIELD(9) e->Write(nullptr, 0, "XPage_margination %d", r->margination);
        FIELD(10) e->Write(nullptr, 0, "XPage_columns %d", r->columns);
        FIELD(11) e->Write(nullptr, 0, "XPage_spaceBetweenColumns %d", r->spaceBetweenColumns);
        FIELD(12) e->Write(nullptr, 0, "XPage_lineBetweenColumns %d", r->lineBetweenColumns);
        FIELD(13) e->Write(nullptr, 0, "XPage_notEqualWidthColumns %d", r->notEqualWidthColumns);
        FIELD(14) {
            CStream c(e, "COLUMNS", 1);
            // Stores all twelve pairs, whatever XPage_columns says, so the reader can run over the
            // same fixed range and needs no count for it.
            for (int i = 0; i < 12; i++) {
                c.Write(nullptr, 0, PageColumnFormat(i), r->columnsDesc.columnWidth[i], r->columnsDesc.columnSpace[i]);
            }
        }
        FIELD(15) e->Write(nullptr, 0, "XPage_gutter %d", r->gutter);
        FIELD(16) e->Write(nullptr, 0, "XPage_rtlGutter %d", r->rtlGutter);
        FIELD(17) e->Write(nullptr, 0, "XPage_headers %d", r->headers);
        FIELD(18) e->Write(nullptr, 0, "XPage_headerEdge %d", r->headerEdge);
        FIELD(19) e->Write(nullptr, 0, "XPage_footerEdge %d", r->footerEdge);
        FIELD(20) e->Write(nullptr, 0, "XPage_textFlow %d", r->textFlow);
        FIELD(21) WriteNote(e, "FOOTNOTEFORMAT", r->footnote);
        FIELD(22) WriteNote(e, "ENDNOTEFORMAT", r->endnote);
        FIELD(23) {
            CStream c(e, "LINENUMBER", 1);
            XLineNumber& n = r->lineNumber;
            c.Write(nullptr, 0, kLineNumberFormat, n.hasLineNumber, n.countBy, n.startAt, n.fromText,
                    n.restartType);
        }
        FIELD(24) {
            CStream c(e, "PAGENUMBER", 1);
            XPageNumber& n = r->pageNumber;
            c.Write(nullptr, 0, kPageNumberFormat, n.hasPageNumber, n.format, n.hasChapterNumber,
                    n.headingLevel, n.separator, n.restartType, n.startAt);
        }
        FIELD(25) e->Write(nullptr, 0, "XPage_borderType %d", r->borderType);
        FIELD(26) {
            e->Write(nullptr, 0, "XPage_borderTop %B", &r->borderTop);
            EnterColor(block, r->borderTop);
        }
        FIELD(27) {
            e->Write(nullptr, 0, "XPage_borderLeft %B", &r->borderLeft);
            EnterColor(block, r->borderLeft);
        }
        FIELD(28) {
            e->Write(nullptr, 0, "XPage_borderBottom %B", &r->borderBottom);
            EnterColor(block, r->borderBottom);
        }
        FIELD(29) {
            e->Write(nullptr, 0, "XPage_borderRight %B", &r->borderRight);
            EnterColor(block, r->borderRight);
        }
        FIELD(30) e->Write(nullptr, 0, "XPage_borderArt %d", r->borderArt);
        FIELD(31) e->Write(nullptr, 0, "XPage_borderMarginMeasurement %d", r->borderMarginMeasurement);
        FIELD(32) e->Write(nullptr, 0, "XPage_borderOptions %d", r->borderOptions);
        FIELD(33) e->Write(nullptr, 0, "XPage_textVerticalAlignment %d", r->textVerticalAlignment);
        FIELD(34) e->Write(nullptr, 0, "XPage_mirrorMargins %d", r->mirrorMargins);
        FIELD(35) e->Write(nullptr, 0, "XPage_titlePage %d", r->titlePage);
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    }
    return 0;
}

// Writes one cell under the given name; WriteRows uses it for the default cell and for the
// numbered ones. A cell has no change bits, so the whole of it is stored. The handle is made
// inside the try, so a failure to create the element also comes back as a code.
short CStory::SetOneRow(CStream* parent, const char* name, XRow* cell, XParamBlock* block)
{
    try {
        FailedNIL(parent, __LINE__, kFileName);
        FailedNIL(cell, __LINE__, kFileName);
        CStream e(parent, name, 1);
        WriteRow(&e, *cell);
        // The tints of the six borders and the two shading colours are collected here, after the
        // cell has been written. A null block is allowed.
        EnterBorders(block, cell->tcBorders);
        EnterColor(block, cell->shd);
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    }
    return 0;
}

#undef FIELD

// ---------------------------------------------------------------------------------
// Readers

short CStory::GetOneForm(CStream* e, XForm* r)
{
    // The read is in two parts with different rules. A failure here, among the attributes or from
    // a null argument, makes the whole form fail with a code; a failure among the children further
    // down is hooked, and the form still counts as read.
    try {
        FailedNIL(e, __LINE__, kFileName);
        FailedNIL(r, __LINE__, kFileName);
        // Asks for every attribute in one call, though the writer stored only those whose bit was
        // set; changeBits, read with them, tells which these are. Names and addresses are paired
        // by position, so a new field has to be put in at the same place in both lists.
        e->Read(nullptr, nullptr,
                "XForm_changeBits %v XForm_uniqueBits %l XForm_position %l XForm_styleTag %l XForm_txtCode %l "
                "XForm_txtLangVal %d XForm_txtLangEa %d XForm_txtLangCs %d XForm_txtHint %d "
                "XForm_txtFontAscii %d XForm_txtFontHAnsi %d XForm_txtFontEa %d XForm_txtFontCs %d "
                "XForm_txtBidi %d XForm_txtSize %d XForm_txtSizeCs %d XForm_txtFace %u XForm_txtFaceCs %u "
                "XForm_txtRate %d XForm_txtBase %d XForm_txtFore %C XForm_txtBack %C XForm_txtKern %d "
                "XForm_txtFill %d XForm_txtType %l XForm_txtData %l XForm_picRect %R XForm_borderType %d "
                "XForm_border %B XForm_shadingType %d XForm_shading %S XForm_txtSpacing %d "
                "XForm_underlineEffect %d XForm_blinkingEffect %d XForm_underlineColor %C XForm_noProof %d "
                "XForm_revision %V XForm_fieldType %d",
                &r->changeBits, &r->uniqueBits, &r->position, &r->styleTag, &r->txtCode, &r->txtLangVal,
                &r->txtLangEa, &r->txtLangCs, &r->txtHint, &r->txtFontAscii, &r->txtFontHAnsi, &r->txtFontEa,
                &r->txtFontCs, &r->txtBidi, &r->txtSize, &r->txtSizeCs, &r->txtFace, &r->txtFaceCs, &r->txtRate,
                &r->txtBase, &r->txtFore, &r->txtBack, &r->txtKern, &r->txtFill, &r->txtType, &r->txtData,
                &r->picRect, &r->borderType, &r->border, &r->shadingType, &r->shading, &r->txtSpacing,
                &r->underlineEffect, &r->blinkingEffect, &r->underlineColor, &r->noProof, &r->revision,
                &r->fieldType);
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    }
    // Past this point e and r are known not to be null, and the attributes are in place.
    try {
        if (HasChild(e, "FIELD", __LINE__)) {
            CStream c(e, "FIELD", 0);
            c.Read(nullptr, nullptr, kFieldFormat, &r->field.dirty, &r->field.locked, r->field.fldData);
        }
        XffData& d = r->ffData;
        if (HasChild(e, "FFDATA", __LINE__)) {
            CStream c(e, "FFDATA", 0);
            c.Read(nullptr, nullptr, kffDataFormat, &d.calcOnExit, d.ti_defaultText,
                   d.ti_format, d.ti_maxLength, &d.ti_type,
                   &d.cb_checked, &d.cb_defaultState, d.cb_checkBoxSize,
                   &d.cb_checkBoxSizeAuto, &d.dd_defaultIndex, &d.dd_listEntryNum, &d.dd_resultValue,
                   &d.enabled, d.entryMacro, d.exitMacro, d.name);
        }
        // Stands outside the test for FFDATA, so the count is bounded even when that element is
        // absent. It is then whatever the caller's record held, which is why the record has to be
        // initialised before the call.
        d.dd_listEntryNum = Clamp(d.dd_listEntryNum, kMaxListEntries);
        for (short i = 0; i < d.dd_listEntryNum; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "FFDDLIST%03d", i);
            // The first missing entry ends the loop. This is the ordinary course for a form whose
            // field type is not 5: its count may be 3, but FFDDLIST000 does not exist, so nothing
            // is read and the count keeps its value.
            if (!HasChild(e, name, __LINE__)) break;
            CStream c(e, name, 0);
            c.Read(nullptr, nullptr, "XffData_dd_listEntry %s", d.dd_listEntry[i]);
        }
        // Called for its report alone; the answer is not used.
        HasChild(e, "CELLSTYLE", __LINE__); // the cell style is not stored
    } catch (CFail& f) {
        f.Hook();
    }
    return 0;
}

// Reads in the same two parts as GetOneForm: a failure among the attributes returns its code,
// while one among the children is hooked and 0 is returned. A child that fails also ends the
// reading of those after it, since they share one try: a failure in LEVEL leaves the tabs and the
// rows unread.
short CStory::GetOneRule(CStream* e, XRule* r)
{
    try {
        FailedNIL(e, __LINE__, kFileName);
        FailedNIL(r, __LINE__, kFileName);
        e->Read(nullptr, nullptr,
                "XRule_changeBits %v XRule_uniqueBits %l XRule_position %l XRule_styleTag %l XRule_language %d "
                "XRule_direction %d XRule_justification %d XRule_indentLeft %l XRule_indentLeftCh %l "
                "XRule_indentFirst %l XRule_indentFirstCh %l XRule_indentRight %l XRule_indentRightCh %l "
                "XRule_indentHanging %l XRule_indentHangingCh %l XRule_leading %d XRule_spaceBefore %d "
                "XRule_spaceAfter %d XRule_leadingUnit %d XRule_spaceBeforeUnit %d XRule_spaceAfterUnit %d "
                "XRule_contextualSpacing %d XRule_cellOfRow %d XRule_lastCellOfRow %d XRule_vertical %d "
                "XRule_backward %d XRule_rotated %d XRule_borderType %d XRule_borderDistanceFromText %d "
                "XRule_outlineLevelOrSubdocument %d XRule_keepandPageBreak %d XRule_forceNumbering %d "
                "XRule_shadingType %d XRule_shading %S XRule_borderTop %B XRule_borderLeft %B "
                "XRule_borderBottom %B XRule_borderRight %B XRule_borderBetween %B XRule_frameType %d",
                &r->changeBits, &r->uniqueBits, &r->position, &r->styleTag, &r->language, &r->direction,
                &r->justification, &r->indentLeft, &r->indentLeftCh, &r->indentFirst, &r->indentFirstCh,
                &r->indentRight, &r->indentRightCh, &r->indentHanging, &r->indentHangingCh, &r->leading,
                &r->spaceBefore, &r->spaceAfter, &r->leadingUnit, &r->spaceBeforeUnit, &r->spaceAfterUnit,
                &r->contextualSpacing, &r->cellOfRow, &r->lastCellOfRow, &r->vertical, &r->backward,
                &r->rotated, &r->borderType, &r->borderDistanceFromText, &r->outlineLevelOrSubdocument,
                &r->keepandPageBreak, &r->forceNumbering, &r->shadingType, &r->shading, &r->borderTop,
                &r->borderLeft, &r->borderBottom, &r->borderRight, &r->borderBetween, &r->frameType);
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    }
    try {
        if (HasChild(e, "FRAME", __LINE__)) {
            CStream c(e, "FRAME", 0);
            XFrame& f = r->frame;
            c.Read(nullptr, nullptr, kFrameFormat, &f.width, &f.height, &f.horizPosFrameReference,
                   &f.horizPosDistance, &f.horizPosTypeWithinFrame, &f.vertPosFrameReference, &f.vertPosDistance,
                   &f.vertPosTypeWithinFrame, &f.txtWrapType, &f.txtDistanceFromMainText,
                   &f.txtHorizDistanceFromFrame, &f.txtVertDistanceFromFrame, &f.txtOverlay,
                   &f.txtPositionVertical, &f.dropcapLines, &f.dropcapType, &f.anchorLock);
        }
        if (HasChild(e, "LEVEL", __LINE__)) {
            CStream c(e, "LEVEL", 0);
            XLevel& l = r->level;
            // Read sets these only if the element has text, and the null start value is what tells
            // the two cases apart. The block is then passed on to the record and not released
            // here. Without text, listText and listTextLength keep what the caller had in them.
            unsigned short* text = nullptr;
            long units = 0;
            c.Read(&text, &units, kLevelFormat, &l.ls, &l.ilvl, &l.wTabBefore, &l.wTabAfter, l.font);
            if (text) {
                l.listText = text;
                l.listTextLength = (int32_t)units;
            }
        }
        if (HasChild(e, "TABSARRAY", __LINE__)) {
            CStream c(e, "TABSARRAY", 0);
            c.Read(nullptr, nullptr, "XTabs_tabs %d", &r->tabs.tabs);
            // The count limits the loop and indexes the fixed tab array, so a stored value is
            // brought between 0 and kMaxTabs before either use.
            r->tabs.tabs = Clamp(r->tabs.tabs, kMaxTabs);
            for (short i = 0; i < r->tabs.tabs; i++) {
                char name[16];
                std::snprintf(name, sizeof name, "tab%03d", i);
                // Stops at the first missing stop, unlike the cells of a table, where reading goes
                // on past a gap. Stops are looked for under TABSARRAY, not under e.
                if (!HasChild(&c, name, __LINE__)) break;
                CStream t(&c, name, 0);
                XTab& s = r->tabs.tab[i];
                t.Read(nullptr, nullptr, kTabFormat, &s.tabJust, &s.tabLead, &s.tabIndent, &s.decAlign);
            }
        }
        // The test is needed here because ReadRows opens ROWSARRAY without asking whether it is
        // there.
        if (HasChild(e, "ROWSARRAY", __LINE__)) ReadRows(e, r->rows);
    } catch (CFail& f) {
        f.Hook();
    }
    return 0;
}

// Follows the two parts of GetOneForm. The change bits are read but not consulted: a child is read
// if it exists, whether or not its bit is set. The note elements are tested inside ReadNote, the
// others here.
short CStory::GetOnePage(CStream* e, XPage* r)
{
    try {
        FailedNIL(e, __LINE__, kFileName);
        FailedNIL(r, __LINE__, kFileName);
        e->Read(nullptr, nullptr,
                "XPage_changeBits %v XPage_uniqueBits %l XPage_position %l XPage_styleTag %l XPage_pageWidth %d "
                "XPage_pageHeight %d XPage_leftMargin %d XPage_topMargin %d XPage_rightMargin %d "
                "XPage_bottomMargin %d XPage_direction %d XPage_orientation %d XPage_margination %d "
                "XPage_columns %d XPage_spaceBetweenColumns %d XPage_lineBetweenColumns %d "
                "XPage_notEqualWidthColumns %d XPage_gutter %d XPage_rtlGutter %d XPage_headers %d "
                "XPage_headerEdge %d XPage_footerEdge %d XPage_textFlow %d XPage_borderType %d "
                "XPage_borderTop %B XPage_borderLeft %B XPage_borderBottom %B XPage_borderRight %B "
                "XPage_borderArt %d XPage_borderMarginMeasurement %d XPage_borderOptions %d "
                "XPage_textVerticalAlignment %d XPage_mirrorMargins %d XPage_titlePage %d",
                &r->changeBits, &r->uniqueBits, &r->position, &r->styleTag, &r->pageWidth, &r->pageHeight,
                &r->leftMargin, &r->topMargin, &r->rightMargin, &r->bottomMargin, &r->direction, &r->orientation,
                &r->margination, &r->columns, &r->spaceBetweenColumns, &r->lineBetweenColumns,
                &r->notEqualWidthColumns, &r->gutter, &r->rtlGutter, &r->headers, &r->headerEdge,
                &r->footerEdge, &r->textFlow, &r->borderType, &r->borderTop, &r->borderLeft, &r->borderBottom,
                &r->borderRight, &r->borderArt, &r->borderMarginMeasurement, &r->borderOptions,
                &r->textVerticalAlignment, &r->mirrorMargins, &r->titlePage);
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    }
    try {
        if (HasChild(e, "COLUMNS", __LINE__)) {
            CStream c(e, "COLUMNS", 0);
            // Takes the twelve pairs the writer always stores, independent of the column count
            // read above.
            for (int i = 0; i < 12; i++) {
                c.Read(nullptr, nullptr, PageColumnFormat(i), &r->columnsDesc.columnWidth[i], &r->columnsDesc.columnSpace[i]);
            }
        }
        ReadNote(e, "FOOTNOTEFORMAT", r->footnote, __LINE__);
        ReadNote(e, "ENDNOTEFORMAT", r->endnote, __LINE__);
        if (HasChild(e, "LINENUMBER", __LINE__)) {
            CStream c(e, "LINENUMBER", 0);
            XLineNumber& n = r->lineNumber;
            c.Read(nullptr, nullptr, kLineNumberFormat, &n.hasLineNumber, &n.countBy, &n.startAt, &n.fromText,
                   &n.restartType);
        }
        if (HasChild(e, "PAGENUMBER", __LINE__)) {
            CStream c(e, "PAGENUMBER", 0);
            XPageNumber& n = r->pageNumber;
            c.Read(nullptr, nullptr, kPageNumberFormat, &n.hasPageNumber, &n.format, &n.hasChapterNumber,
                   &n.headingLevel, &n.separator, &n.restartType, &n.startAt);
        }
    } catch (CFail& f) {
        f.Hook();
    }
    return 0;
}

// Unlike the other readers it has a single try, so a failure in the borders or margins also comes
// back as a code and not as 0. ReadRows ignores the code, so there a failing cell costs only
// itself; whatever was read before the failure stays in the record.
short CStory::GetOneRow(CStream* parent, const char* name, XRow* cell)
{
    try {
        FailedNIL(parent, __LINE__, kFileName);
        FailedNIL(cell, __LINE__, kFileName);
        // Opened without asking HasChild first: whether an absent cell matters is left to the
        // caller, who knows if the name stands for the default cell or for a numbered one.
        CStream e(parent, name, 0);
        XRow& c = *cell;
        e.Read(nullptr, nullptr, kRowFormat, &c.attributes, &c.tcW, &c.gridSpan, &c.hmerge, &c.vmerge, &c.shd,
               &c.noWrap, &c.textFlow, &c.tcFitText, &c.vAlign);
        // Borders and margins are each optional, and where an element is absent the cell keeps the
        // values it came with.
        if (HasChild(&e, "TCBORDERS", __LINE__)) {
            CStream b(&e, "TCBORDERS", 0);
            ReadBorders(&b, c.tcBorders);
        }
        if (HasChild(&e, "TCMAR", __LINE__)) {
            CStream m(&e, "TCMAR", 0);
            ReadMargins(&m, c.tcMar);
        }
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    }
    return 0;
}
