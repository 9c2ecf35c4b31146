// Paragraph properties of a complete rule, with a table style's row definition.
#include "TL_RTF_rules.h"

namespace {

// Turns the changed properties of one paragraph rule into RTF control words. The constructor
// drives the work: it walks the rule's change bits from low to high and calls the member at the
// same table index for each set bit, so bit number, table position and output order are tied
// together. The members read the shared rule and write to the shared file, handing borders,
// shades, frames and tabs to the file's own methods. The last member writes a table style's row,
// which carries a second set of change bits with its own numbering.
bool Set(const uint64_t& bits, long bit) { return BbitTst(&bits, bit) != 0; }

} // namespace

CRuleWriter::CRuleWriter(CRTFFile*& file, XRule& rule, short write) : fFile(file), fRule(rule)
{
    // Any write value but 1 only binds the references and puts nothing out. A null file must stop
    // here too, because the members use fFile without checking it.
    if (write != 1 || !fFile) return;
    // An entry's position is its change bit: WriteStyleTag is bit 0, WriteDirection bit 2, the
    // null entry bit 18 and WriteRowsArray bit 40. Adding or removing an entry in the middle
    // shifts every later property to a wrong bit, which is why the unused place is held by a null.
    void (CRuleWriter::*const writers[])() = {
        &CRuleWriter::WriteStyleTag,        &CRuleWriter::WriteLanguage,
        &CRuleWriter::WriteDirection,       &CRuleWriter::WriteJustification,
        &CRuleWriter::WriteIndentLeft,      &CRuleWriter::WriteIndentLeftCh,
        &CRuleWriter::WriteIndentFirst,     &CRuleWriter::WriteIndentFirstCh,
        &CRuleWriter::WriteIndentRight,     &CRuleWriter::WriteIndentRightCh,
        &CRuleWriter::WriteIndentHanging,   &CRuleWriter::WriteIndentHangingCh,
        &CRuleWriter::WriteLeading,         &CRuleWriter::WriteSpaceBefore,
        &CRuleWriter::WriteSpaceAfter,      &CRuleWriter::WriteLeadingUnit,
        &CRuleWriter::WriteSpaceBeforeUnit, &CRuleWriter::WriteSpaceAfterUnit,
        nullptr, // contextual spacing has no word here
        &CRuleWriter::WriteCellOfRow,       &CRuleWriter::WriteLastCellOfRow,
        &CRuleWriter::WriteVertical,        &CRuleWriter::WriteBackward,
        &CRuleWriter::WriteRotated,         &CRuleWriter::WriteBorderType,
        &CRuleWriter::WriteBorderDistanceFromText, &CRuleWriter::WriteOutlineLevelOrSubdocument,
        &CRuleWriter::WriteKeepandPageBreak, &CRuleWriter::WriteForceNumbering,
        &CRuleWriter::WriteShadingType,     &CRuleWriter::WriteShading,
        &CRuleWriter::WriteBorderTop,       &CRuleWriter::WriteBorderLeft,
        &CRuleWriter::WriteBorderBottom,    &CRuleWriter::WriteBorderRight,
        &CRuleWriter::WriteBorderBetween,   &CRuleWriter::WriteFrameType,
        &CRuleWriter::WriteFrame,           &CRuleWriter::WriteLevel,
        &CRuleWriter::WriteTabsArray,       &CRuleWriter::WriteRowsArray,
    };
    // A table of the wrong length fails the build instead of letting the loop run past its end.
    // Two swapped entries would still compile.
    static_assert(sizeof writers / sizeof writers[0] == kRuleFieldCount);
    for (long bit = 0; bit < kRuleFieldCount; bit++)
        if (writers[bit] && Set(rule.changeBits, bit)) (this->*writers[bit])();
}

void CRuleWriter::WriteStyleTag() {}
void CRuleWriter::WriteLanguage() {}

// A changed direction writes a word for either value, so left-to-right can override a
// right-to-left setting.
void CRuleWriter::WriteDirection() { fFile->WriteString("\\%s", fRule.direction == 1 ? "rtlpar" : "ltrpar"); }

void CRuleWriter::WriteJustification()
{
    static const char* const words[] = {"ql", "qc", "qr", "qj"};
    int16_t j = fRule.justification;
    // Values 0 to 3 pick left, centre, right and justified. Anything else falls back to left
    // rather than indexing outside the array: 2 gives \qr, 7 gives \ql.
    fFile->WriteString("\\%s", j >= 0 && j <= 3 ? words[j] : "ql");
}

void CRuleWriter::WriteIndentLeft() { fFile->WriteString("\\li%d", (int)fRule.indentLeft); }
void CRuleWriter::WriteIndentLeftCh() { fFile->WriteString("\\culi%d", (int)fRule.indentLeftCh); }
void CRuleWriter::WriteIndentFirst() { fFile->WriteString("\\fi%d", (int)fRule.indentFirst); }
void CRuleWriter::WriteIndentFirstCh() { fFile->WriteString("\\cufi%d", (int)fRule.indentFirstCh); }
void CRuleWriter::WriteIndentRight() { fFile->WriteString("\\ri%d", (int)fRule.indentRight); }
void CRuleWriter::WriteIndentRightCh() { fFile->WriteString("\\curi%d", (int)fRule.indentRightCh); }
// RTF expresses a hanging indent as a negative first-line indent, so 360 becomes \fi-360. Its bit
// comes after that of WriteIndentFirst, so when both are set this \fi is the later one and wins.
// The value is widened before the minus sign so that the lowest 32-bit number can't overflow.
void CRuleWriter::WriteIndentHanging() { fFile->WriteString("\\fi%lld", -(long long)fRule.indentHanging); }
void CRuleWriter::WriteIndentHangingCh() { fFile->WriteString("\\cufi%lld", -(long long)fRule.indentHangingCh); }

void CRuleWriter::WriteLeading()
{
    // RTF reads a negative \sl as an exact height and a positive one as a minimum, while \slmult1
    // makes it a multiple of single spacing. Unit 1 with 240 gives \sl-240\slmult0, unit -1 with
    // 360 gives \sl360\slmult1 (one and a half lines), and other units give a minimum height.
    fFile->WriteString("\\sl%d\\slmult%d", fRule.leadingUnit == 1 ? -fRule.leading : fRule.leading,
                       fRule.leadingUnit == -1 ? 1 : 0);
}

void CRuleWriter::WriteSpaceBefore() { fFile->WriteString("\\sb%d", fRule.spaceBefore); }
void CRuleWriter::WriteSpaceAfter() { fFile->WriteString("\\sa%d", fRule.spaceAfter); }
void CRuleWriter::WriteLeadingUnit() {}
void CRuleWriter::WriteSpaceBeforeUnit() {}
void CRuleWriter::WriteSpaceAfterUnit() {}

void CRuleWriter::WriteCellOfRow()
{
    if (fRule.cellOfRow >= 1) fFile->WriteString("\\intbl");
}

void CRuleWriter::WriteLastCellOfRow() {}
void CRuleWriter::WriteVertical() {}
void CRuleWriter::WriteBackward() {}
void CRuleWriter::WriteRotated() {}

void CRuleWriter::WriteBorderType()
{
    // The same field also holds the side bits that the border members test: 0x01 top, 0x02 bottom,
    // 0x04 right, 0x08 left and 0x40 between.
    if (fRule.borderType & 0x10) fFile->WriteString("\\box");
}

void CRuleWriter::WriteBorderDistanceFromText() {}

void CRuleWriter::WriteOutlineLevelOrSubdocument()
{
    // One number carries two properties. 1 to 255 is the outline level plus one, so 1 gives
    // \outlinelevel0. From 256 on it marks a subdocument, and what exceeds 256 is again the level
    // plus one: 259 gives \subdocument0\outlinelevel2, and 256 gives no level.
    const int v = fRule.outlineLevelOrSubdocument;
    if (v <= 0) return;
    if (v <= 255) {
        fFile->WriteString("\\outlinelevel%d", v - 1);
        return;
    }
    fFile->WriteString("\\subdocument%d", 0);
    if (v - 256 > 0) fFile->WriteString("\\outlinelevel%d", v - 257);
}

void CRuleWriter::WriteKeepandPageBreak()
{
    const int16_t keep = fRule.keepandPageBreak;
    if (keep & 0x01) fFile->WriteString("\\keep");
    if (keep & 0x02) fFile->WriteString("\\keepn");
    if (keep & 0x04) fFile->WriteString("\\pagebb");
    // Unlike the other bits, this one writes a word when clear as well, because leaving the word
    // out would not switch off widow control set elsewhere. A value of 0x09 gives \keep\widctlpar,
    // and 0 gives just \nowidctlpar.
    fFile->WriteString(keep & 0x08 ? "\\widctlpar" : "\\nowidctlpar");
    if (keep & 0x10) fFile->WriteString("\\noline");
    // The sense is reversed: a set bit turns automatic hyphenation off for the paragraph.
    if (keep & 0x20) fFile->WriteString("\\hyphpar0");
}

void CRuleWriter::WriteForceNumbering() {}
void CRuleWriter::WriteShadingType() {}

void CRuleWriter::WriteShading()
{
    if (fRule.shadingType != 0) fFile->RTF_DoShade(fRule.shading);
}

void CRuleWriter::WriteBorderTop()
{
    // The change bit alone is not enough; the side must also be present in borderType. The side
    // word has to come before RTF_DoBorder, since the style, colour and width words apply to the
    // side named last.
    if (!(fRule.borderType & 0x01)) return;
    fFile->WriteString("\\brdrt");
    fFile->RTF_DoBorder(fRule.borderTop);
}

void CRuleWriter::WriteBorderLeft()
{
    // Left is 0x08 and right is 0x04, so the bits do not follow the order in which the sides are
    // written.
    if (!(fRule.borderType & 0x08)) return;
    fFile->WriteString("\\brdrl");
    fFile->RTF_DoBorder(fRule.borderLeft);
}

void CRuleWriter::WriteBorderBottom()
{
    if (!(fRule.borderType & 0x02)) return;
    fFile->WriteString("\\brdrb");
    fFile->RTF_DoBorder(fRule.borderBottom);
}

void CRuleWriter::WriteBorderRight()
{
    if (!(fRule.borderType & 0x04)) return;
    fFile->WriteString("\\brdrr");
    fFile->RTF_DoBorder(fRule.borderRight);
}

void CRuleWriter::WriteBorderBetween()
{
    if (!(fRule.borderType & 0x40)) return;
    fFile->WriteString("\\brdrbtw");
    fFile->RTF_DoBorder(fRule.borderBetween);
}

void CRuleWriter::WriteFrameType() {}

void CRuleWriter::WriteFrame()
{
    if (fRule.frameType != 0) fFile->RTF_DoFrame(fRule.frame);
}

void CRuleWriter::WriteLevel()
{
    // List number 0 means no list, and \ilvl has no meaning without \ls, so both are left out
    // together.
    if (fRule.level.ls != 0) fFile->WriteString("\\ls%d\\ilvl%d", (int)fRule.level.ls, fRule.level.ilvl);
}

void CRuleWriter::WriteTabsArray() { fFile->WriteTabs(fRule.tabs); }

void CRuleWriter::WriteRowsArray()
{
    XRows& rows = fRule.rows;
    // These bits number the row's own fields and have nothing to do with the positions in the
    // constructor's table.
    const uint64_t& bits = rows.changeBits;
    CRTFFile* file = fFile;
    // This resets the row definition to its defaults, so it must come before every other row word.
    file->WriteString("\\tsrowd");
    XTblPlacement& place = rows.tblpPr;
    // Position, text distances and the overlap word go out only for a floating table; an ordinary
    // one skips the whole block even if its placement changed.
    if (Set(bits, 2) && place.floatingTable == 1) {
        // Entry 0 is null in these four tables, and the range tests below start at 1 so that a
        // null never reaches the %s.
        static const char* const vert[] = {nullptr, "\\tpvmrg", "\\tpvpg", "\\tpvpara"};
        static const char* const horz[] = {nullptr, "\\tphmrg", "\\tphpg", "\\tphcol"};
        static const char* const ySpec[] = {nullptr, "\\tposyil", "\\tposyt", "\\tposyin", "\\tposyb", "\\tposyc", "\\tposyout"};
        static const char* const xSpec[] = {nullptr, "\\tposxc", "\\tposxi", "\\tposxo", "\\tposxr", "\\tposxl"};
        if (place.vertAnchor >= 1 && place.vertAnchor <= 3) file->WriteString("%s", vert[place.vertAnchor]);
        if (place.horzAnchor >= 1 && place.horzAnchor <= 3) file->WriteString("%s", horz[place.horzAnchor]);
        if (place.tblpYSpec >= 1 && place.tblpYSpec <= 6) file->WriteString("%s", ySpec[place.tblpYSpec]);
        // A negative offset has a control word of its own that takes the size without the sign:
        // -120 gives \tposnegy120. Zero writes nothing.
        if (place.tblpY > 0) file->WriteString("\\tposy%d", (int)place.tblpY);
        else if (place.tblpY < 0) file->WriteString("\\tposnegy%lld", -(long long)place.tblpY);
        if (place.tblpXSpec >= 1 && place.tblpXSpec <= 5) file->WriteString("%s", xSpec[place.tblpXSpec]);
        if (place.tblpX > 0) file->WriteString("\\tposx%d", (int)place.tblpX);
        else if (place.tblpX < 0) file->WriteString("\\tposnegx%lld", -(long long)place.tblpX);
        if (place.leftFromText != 0) file->WriteString("\\tdfrmtxtLeft%d", (int)place.leftFromText);
        if (place.rightFromText != 0) file->WriteString("\\tdfrmtxtRight%d", (int)place.rightFromText);
        if (place.topFromText != 0) file->WriteString("\\tdfrmtxtTop%d", (int)place.topFromText);
        if (place.bottomFromText != 0) file->WriteString("\\tdfrmtxtBottom%d", (int)place.bottomFromText);
        if (rows.tblOverlap == 1) file->WriteString("\\tabsnoovrlp1");
    }
    if (Set(bits, 5)) file->WriteString(rows.bidiVisual == 1 ? "\\rtlrow" : "\\ltrrow");
    if (Set(bits, 6)) file->WriteString("\\tscbandsh%d", rows.tblStyleRowBandSize);
    if (Set(bits, 7)) file->WriteString("\\tscbandsv%d", rows.tblStyleColBandSize);
    if (Set(bits, 8)) file->WriteString("\\trftsWidth%d\\trwWidth%d", rows.tblW.type, (int)rows.tblW.value);
    if (Set(bits, 9)) file->WriteString(rows.jc == 1 ? "\\trqc" : rows.jc == 2 ? "\\trqr" : "\\trql");
    if (Set(bits, 11)) file->WriteString("\\tblindtype%d\\tblind%d", rows.tblInd.type, (int)rows.tblInd.value);
    XTblBorders& tb = rows.tblBorders;
    const struct {
        const char* word;
        XBorder* border;
    } tableSides[] = {{"\\trbrdrt", &tb.top},   {"\\trbrdrl", &tb.left},    {"\\trbrdrb", &tb.bottom},
                      {"\\trbrdrr", &tb.right}, {"\\trbrdrh", &tb.insideH}, {"\\trbrdrv", &tb.insideV}};
    // Bits 12 to 17 follow the order of tableSides, so k = 4 tests bit 16 and writes \trbrdrh. A
    // side without a border type is skipped together with its word.
    for (int k = 0; k < 6; k++) {
        if (!Set(bits, 12 + k) || tableSides[k].border->borderType == 0) continue;
        file->WriteString("%s", tableSides[k].word);
        file->RTF_DoBorder(*tableSides[k].border);
    }
    // An autofit layout only: a fixed layout keeps its widths.
    if (Set(bits, 19) && rows.tblLayout == 1) file->WriteString("\\trautofit1");
    // A change to any of the four cell margins triggers this, but the words are worked out from
    // left and right alone. \trgaph is half the space between cells, hence the average: margins of
    // 100 and 120 give 110. \trleft then moves the row edge out by that gap, so a table indent of
    // 0 gives \trleft-110.
    if (Set(bits, 20) || Set(bits, 21) || Set(bits, 22) || Set(bits, 23)) {
        const int16_t gap = (int16_t)(((int64_t)rows.tblCellMar.left.value + rows.tblCellMar.right.value) / 2);
        file->WriteString("\\trgaph%d\\trleft%lld", gap, (long long)rows.tblInd.value - gap);
    }
    if (Set(bits, 30) && rows.cantSplit == 1) file->WriteString("\\trkeep");
    if (Set(bits, 31)) {
        // The sign of \trrh carries the rule: negative is exact, positive is a minimum and 0 is
        // automatic. A height of 400 gives -400 under rule 1, 400 under rule 2 and 0 under any
        // other.
        int32_t h = rows.trHeight.rule == 1 ? -rows.trHeight.value : rows.trHeight.rule == 2 ? rows.trHeight.value : 0;
        file->WriteString("\\trrh%d", (int16_t)h);
    }
    if (Set(bits, 32) && rows.tblHeader == 1) file->WriteString("\\trhdr");
    // From here on the words describe the style's default cell, though its change bits still come
    // from the row.
    XRow& cell = rows.defRow;
    if (Set(bits, 33)) file->WriteString("\\clftsWidth%d\\clwWidth%d", cell.tcW.type, (int)cell.tcW.value);
    if (Set(bits, 35)) {
        // 2 marks the first cell of a merge and 1 a cell that continues it; the vertical merge
        // below uses the same codes.
        if (cell.hmerge == 2) file->WriteString("\\clmgf");
        else if (cell.hmerge == 1) file->WriteString("\\clmrg");
    }
    if (Set(bits, 36)) {
        if (cell.vmerge == 2) file->WriteString("\\clvmgf");
        else if (cell.vmerge == 1) file->WriteString("\\clvmrg");
    }
    XTblBorders& cb = cell.tcBorders;
    // In a cell, the insideH and insideV slots are written as the two diagonal lines, not as inner
    // borders. The order must match bits 37 to 42.
    const struct {
        const char* word;
        XBorder* border;
    } cellSides[] = {{"\\clbrdrt", &cb.top},   {"\\clbrdrl", &cb.left},   {"\\clbrdrb", &cb.bottom},
                     {"\\clbrdrr", &cb.right}, {"\\cldglu", &cb.insideH}, {"\\cldgll", &cb.insideV}};
    for (int k = 0; k < 6; k++) {
        if (!Set(bits, 37 + k) || cellSides[k].border->borderType == 0) continue;
        file->WriteString("%s", cellSides[k].word);
        file->RTF_DoBorder(*cellSides[k].border);
    }
    if (Set(bits, 43)) file->RTF_DoCellShade(cell.shd);
    if (Set(bits, 44) && cell.noWrap == 1) file->WriteString("\\clNoWrap");
    if (Set(bits, 49)) {
        static const char* const flows[] = {"\\cltxlrtb", "\\cltxtbrl", "\\cltxbtlr", "\\cltxlrtbv", "\\cltxtbrlv"};
        if (cell.textFlow >= 0 && cell.textFlow <= 4) file->WriteString("%s", flows[cell.textFlow]);
    }
    if (Set(bits, 50) && cell.tcFitText == 1) file->WriteString("\\clFitText");
    if (Set(bits, 51)) {
        // The codes skip a number: 0 is top, 1 centre and 3 bottom, while 2 writes nothing.
        if (cell.vAlign == 0) file->WriteString("\\clvertalt");
        else if (cell.vAlign == 1) file->WriteString("\\clvertalc");
        else if (cell.vAlign == 3) file->WriteString("\\clvertalb");
    }
}
