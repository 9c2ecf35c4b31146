// Records of the model filled field by field with distinct values, so that a round trip
// that loses or swaps a field shows in a byte comparison.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "BCommon.h"

// Distinct values for every field, drawn from one counter.
struct Filler {
    // Each draw advances k, so a value depends on its place in the order of draws; two fresh
    // Fillers used alike give identical records.
    int k = 1;
    // k = 1 gives -463 and k = 14 gives 18, so both signs occur. As 37 is odd, the 16-bit values
    // repeat only after 65536 steps of k.
    int16_t S() { return (int16_t)(k++ * 37 - 500); }
    // Wraps instead of overflowing once the counter is large.
    int32_t L() { return (int32_t)((uint32_t)k++ * 100003u - 70000000u); }
    // The top bit is set, as in 0x800003D1 for k = 1, so a round trip that mishandles large
    // unsigned values shows.
    uint32_t U() { return 0x80000000u + (uint32_t)k++ * 977; }
    // Braced initializers are evaluated left to right, so using k++ three times is well defined:
    // from k = 1 the colour is 103, 206, 65532.
    RGBColor C() { return RGBColor{(uint16_t)(k++ * 101 + 2), (uint16_t)(k++ * 103), (uint16_t)(65535 - k++)}; }
    XBorder B() { return XBorder{S(), S(), C(), S()}; }
    XShade Sh() { return XShade{S(), C(), C()}; }
    // Records with padding are filled in place, member by member, so their padding stays as
    // zeroed; a copy of a temporary may carry any bytes there.
    void W(XWidth& w) { w.type = S(); w.value = L(); }
    void H(XHeight& h) { h.rule = S(); h.value = L(); }
    Rect R() { return Rect{S(), S(), S(), S()}; }
    // Text that needs escaping, filling the array to its last byte but one.
    template <size_t N>
    void T(char (&a)[N])
    {
        // The counter makes each text different, and \xC3\xA9 is one two-byte UTF-8 character.
        // With a one-digit k the pattern has 12 bytes and 0xC3 sits at offset 9, so an array of 11
        // would be cut inside that character without the last step below.
        std::string s = "f" + std::to_string(k++) + " &<>%\"'\xC3\xA9|";
        for (size_t i = 0; i + 1 < N; i++) a[i] = s[i % s.size()];
        a[N - 1] = 0;
        // Never cut a two-byte character in half at the end.
        if (N > 2 && (unsigned char)a[N - 2] == 0xC3) a[N - 2] = 'z';
    }
    XTblBorders Bs() { return XTblBorders{B(), B(), B(), B(), B(), B()}; }
    void Ms(XTblMargins& m) { W(m.top), W(m.left), W(m.bottom), W(m.right); }
    // Writes into r because its width members are padded; r must already be zeroed, as FillRule
    // does for the whole record.
    void Row(XRow& r)
    {
        r.attributes = S(), W(r.tcW), r.gridSpan = S(), r.hmerge = S(), r.vmerge = S();
        r.tcBorders = Bs(), r.shd = Sh(), r.noWrap = S(), Ms(r.tcMar);
        r.textFlow = S(), r.tcFitText = S(), r.vAlign = S();
    }
};

// Sets bits 0 to count - 1 and leaves the rest as they are, so the caller zeroes bits first; count
// must not exceed 64.
inline void AllBits(uint64_t& bits, int count)
{
    for (int n = 0; n < count; n++) BbitSet(&bits, n);
}

inline void FillForm(XForm& f, Filler& v)
{
    // Clears padding and any field not set below, since a byte comparison covers those bytes too.
    std::memset(&f, 0, sizeof f);
    AllBits(f.changeBits, kFormFieldCount);
    // Taken back because nothing below gives the record picture data.
    BbitClr(&f.changeBits, kFormPicData);
    f.uniqueBits = v.U(), f.position = v.L();
    f.styleTag = v.L(), f.txtCode = v.L(), f.txtLangVal = v.S(), f.txtLangEa = v.S(), f.txtLangCs = v.S();
    f.txtHint = v.S(), f.txtFontAscii = v.S(), f.txtFontHAnsi = v.S(), f.txtFontEa = v.S(), f.txtFontCs = v.S();
    f.txtBidi = v.S(), f.txtSize = v.S(), f.txtSizeCs = v.S(), f.txtFace = v.U(), f.txtFaceCs = v.U();
    f.txtRate = v.S(), f.txtBase = v.S(), f.txtFore = v.C(), f.txtBack = v.C(), f.txtKern = v.S();
    f.txtFill = v.S(), f.txtType = v.L(), f.txtData = v.L(), f.picRect = v.R(), f.borderType = v.S();
    f.border = v.B(), f.shadingType = v.S(), f.shading = v.Sh(), f.txtSpacing = v.S(), f.underlineEffect = v.S();
    f.blinkingEffect = v.S(), f.underlineColor = v.C(), f.noProof = v.S();
    f.revision = XRevisionMark{v.L(), v.S(), v.S(), v.L()};
    f.fieldType = 5;
    f.field.dirty = v.S(), f.field.locked = v.S();
    v.T(f.field.fldData);
    XffData& d = f.ffData;
    d.calcOnExit = v.S();
    v.T(d.ti_defaultText), v.T(d.ti_format);
    // Number text instead of filler; the bytes behind its terminator stay zero from the memset, so
    // they compare equal.
    std::strcpy(d.ti_maxLength, "123");
    // The entry count is fixed at 12, since a drawn value can be negative; the loop below fills
    // the whole array regardless of it.
    d.ti_type = v.S(), d.dd_defaultIndex = v.S(), d.dd_listEntryNum = 12;
    for (auto& e : d.dd_listEntry) v.T(e);
    d.dd_resultValue = v.S(), d.cb_checked = v.S(), d.cb_defaultState = v.S();
    std::strcpy(d.cb_checkBoxSize, "12pt");
    d.cb_checkBoxSizeAuto = v.S(), d.enabled = v.S();
    v.T(d.entryMacro), v.T(d.exitMacro), v.T(d.name);
}

// r.level.listText ends up pointing into listText, so the caller must keep that vector alive and
// unchanged for as long as r is used.
inline void FillRule(XRule& r, Filler& v, std::vector<uint16_t>& listText)
{
    std::memset(&r, 0, sizeof r);
    AllBits(r.changeBits, kRuleFieldCount);
    r.uniqueBits = v.U(), r.position = v.L();
    r.styleTag = v.L(), r.language = v.S(), r.direction = v.S(), r.justification = v.S();
    r.indentLeft = v.L(), r.indentLeftCh = v.L(), r.indentFirst = v.L(), r.indentFirstCh = v.L();
    r.indentRight = v.L(), r.indentRightCh = v.L(), r.indentHanging = v.L(), r.indentHangingCh = v.L();
    r.leading = v.S(), r.spaceBefore = v.S(), r.spaceAfter = v.S(), r.leadingUnit = v.S();
    r.spaceBeforeUnit = v.S(), r.spaceAfterUnit = v.S(), r.contextualSpacing = v.S(), r.cellOfRow = v.S();
    r.lastCellOfRow = v.S(), r.vertical = v.S(), r.backward = v.S(), r.rotated = v.S(), r.borderType = v.S();
    r.borderDistanceFromText = v.S(), r.outlineLevelOrSubdocument = v.S(), r.keepandPageBreak = v.S();
    r.forceNumbering = v.S(), r.shadingType = v.S(), r.shading = v.Sh();
    r.borderTop = v.B(), r.borderLeft = v.B(), r.borderBottom = v.B(), r.borderRight = v.B();
    r.borderBetween = v.B(), r.frameType = v.S();
    // Treats the frame as 17 adjacent int16_t values starting at width, so adding, removing or
    // retyping one of those members means changing this loop.
    int16_t* frame = &r.frame.width;
    for (int i = 0; i < 17; i++) frame[i] = v.S();
    r.level.ls = v.L(), r.level.ilvl = v.S(), r.level.wTabBefore = v.S(), r.level.wTabAfter = v.S();
    v.T(r.level.font);
    // Mixes plain characters with a carriage return, an accented letter and a Chinese character.
    // It is assigned before data() is taken, as the assignment may move the buffer, and has no
    // terminator, so the length of 5 must go with it.
    listText = {'1', '.', 0x00E9, 13, 0x4E2D};
    r.level.listText = listText.data();
    r.level.listTextLength = (int32_t)listText.size();
    // Counts of tabs, grid columns and cells are set to their maximum rather than drawn, and the
    // loops fill the arrays to the end, so a round trip that drops the last entry shows.
    r.tabs.tabs = kMaxTabs;
    for (auto& t : r.tabs.tab) t = XTab{v.S(), v.S(), v.S(), v.S()};
    XRows& w = r.rows;
    // Sixteen different hex digits, so swapped or lost halves of the 64 bits show, which a value
    // of all ones could hide.
    w.changeBits = 0x0123456789ABCDEFull, w.uniqueBits = v.U(), w.styleTag = v.L();
    w.tblGrid.numOfColumns = kMaxGridColumns;
    for (auto& c : w.tblGrid.columnRightPos) c = v.S();
    XTblPlacement& t = w.tblpPr;
    t.floatingTable = v.S(), t.leftFromText = v.L(), t.rightFromText = v.L(), t.topFromText = v.L();
    t.bottomFromText = v.L(), t.vertAnchor = v.S(), t.horzAnchor = v.S(), t.tblpXSpec = v.S(), t.tblpX = v.L();
    t.tblpYSpec = v.S(), t.tblpY = v.L();
    w.tblOverlap = v.S(), w.tblRtl = v.S(), w.bidiVisual = v.S(), w.tblStyleRowBandSize = v.S();
    w.tblStyleColBandSize = v.S(), v.W(w.tblW), w.jc = v.S(), v.W(w.tblCellSpacing), v.W(w.tblInd);
    w.tblBorders = v.Bs(), w.shd = v.Sh(), w.tblLayout = v.S(), v.Ms(w.tblCellMar), w.tblLook = v.S();
    w.divId = v.S(), w.gridBefore = v.S(), w.gridAfter = v.S(), v.W(w.wBefore), v.W(w.wAfter);
    w.cantSplit = v.S(), v.H(w.trHeight), w.tblHeader = v.S(), v.Row(w.defRow), w.rows = kMaxCells;
    for (auto& c : w.cells) v.Row(c);
}

inline void FillPage(XPage& p, Filler& v)
{
    std::memset(&p, 0, sizeof p);
    AllBits(p.changeBits, kPageFieldCount);
    p.uniqueBits = v.U(), p.position = v.L(), p.styleTag = v.L();
    // Relies on these 13 members being adjacent and all int16_t; a change among them must be
    // matched in the loop count.
    int16_t* first = &p.pageWidth;
    for (int i = 0; i < 13; i++) first[i] = v.S(); // pageWidth to notEqualWidthColumns
    // Width and space are drawn in turn, so no column has equal values and swapping the two arrays
    // shows.
    for (int i = 0; i < 12; i++) p.columnsDesc.columnWidth[i] = v.S(), p.columnsDesc.columnSpace[i] = v.S();
    p.gutter = v.S(), p.rtlGutter = v.S(), p.headers = v.S(), p.headerEdge = v.S(), p.footerEdge = v.S();
    p.textFlow = v.S();
    // Both note records run through the same code but get different draws, so a round trip that
    // mixes up footnotes and endnotes shows.
    for (XFootnote* n : {&p.footnote, &p.endnote}) {
        n->hasNotes = v.S(), n->format = v.S(), n->restartType = v.S(), n->startAt = v.S();
        n->docPlacement = v.S(), n->pagePlacement = v.S();
        v.T(n->separator), v.T(n->separatorContinuous);
    }
    p.lineNumber = XLineNumber{v.S(), v.S(), v.S(), v.S(), v.S()};
    p.pageNumber = XPageNumber{v.S(), v.S(), v.S(), v.S(), v.S(), v.S(), v.S()};
    p.borderType = v.S(), p.borderTop = v.B(), p.borderLeft = v.B(), p.borderBottom = v.B();
    p.borderRight = v.B(), p.borderArt = v.S(), p.borderMarginMeasurement = v.S(), p.borderOptions = v.S();
    p.textVerticalAlignment = v.S(), p.mirrorMargins = v.S(), p.titlePage = v.S();
}
