// Document settings, note settings, section properties and the shared border words.
#include "BString.h"
#include "TL_RTF_exp.h"
#include "TL_RTF_file.h"

namespace {

// Writes the document-wide settings, the layout of each section, the note formats and the border
// words that pages, paragraphs and tables share. RTF_WriteDocument puts out the head's settings
// and the paper size, then calls RTF_WriteNoteFormat for the document forms and RTF_BeginSection,
// which calls RTF_WriteNoteFormat again for the section forms. Borders go through RTF_DoBorder,
// which takes its line style from this table, or RTF_DoArtBorder for art; neither names a side, so
// the caller writes that word first. Styles run from 0 to 28, and any other number becomes a
// single line.
const char* BorderWord(int16_t type)
{
    static const char* const words[] = {
        "brdrs",        "brdrs",      "brdrth",       "brdrdb",       "brdrtriple",   "brdrdot",     "brdrdash",
        "brdrhair",     "brdrdashsm", "brdrdashd",    "brdrdashdd",   "brdrthtnsg",   "brdrtnthsg",  "brdrtnthtnsg",
        "brdrthtnmg",   "brdrtnthmg", "brdrtnthtnmg", "brdrthtnlg",   "brdrtnthlg",   "brdrtnthtnlg", "brdrwavy",
        "brdrwavydb",   "brdrdashsm", "brdrdashdotstr", "brdrdotstr", "brdremboss",   "brdrengrave", "brdroutset",
        "brdrinset",
    };
    return type >= 0 && type <= 28 ? words[type] : "brdrs";
}

} // namespace

void CRTFFile::RTF_WriteDocument(XPage* page, XHead* head)
{
    // Head and page are independent and either may be null; with both null only the line break at
    // the end is written.
    if (head) {
        if (head->defaultTabWidth != 0) WriteString("\\deftab%d", head->defaultTabWidth);
        if (head->pageStartNumber != 0) WriteString("\\pgnstart%d", head->pageStartNumber);
        if (head->mirrorMargins != 0) WriteString("\\margmirror");
        if (head->borderOptions & 0x01) WriteString("\\pgbrdrsnap");
        // These two bits work the other way round from 0x01: the word goes out when the bit is
        // clear. Options of 0 give \pgbrdrhead\pgbrdrfoot, and 0x0D gives only \pgbrdrsnap.
        if (!(head->borderOptions & 0x04)) WriteString("\\pgbrdrhead");
        if (!(head->borderOptions & 0x08)) WriteString("\\pgbrdrfoot");
        if (head->headers == 2) WriteString("\\facingp");
        // Check the test of each entry before changing one: many words are written when their
        // setting is 0, two when it is not 1, and others for one given value. A head full of zeros
        // therefore writes every word but \ApplyBrkRules and \jcompress.
        const struct {
            const char* word;
            bool on;
        } compat[] = {
            {"\\alntblind", head->alignTablesRowByRow == 0},
            {"\\newtblstyruls", head->useWord2002TableStyleRules != 1},
            {"\\formshade", head->doNotShadeFormData != 1},
            {"\\ApplyBrkRules", head->applyBreakingRules == 1},
            {"\\jexpand", head->characterSpacingControl == 0},
            {"\\jcompress", head->characterSpacingControl == 1},
            {"\\ftnlytwnine", head->footnoteLayoutLikeWW8 == 0},
            {"\\splytwnine", head->shapeLayoutLikeWW8 == 0},
            {"\\nospaceforul", head->spaceForUL == 0},
            {"\\noxlattoyen", head->backslashToYen == 0},
            {"\\noultrlspc", head->ulTrailSpace == 0},
            {"\\dntblnsbdb", head->balanceSBDB == 0},
            {"\\htmautsp", head->doNotUseHTMLParaAuSP == 0},
            {"\\lnbrkrule", head->useWord97LineBreakRules == 0},
            {"\\lyttblrtgr", head->layoutTableRowsApart == 0},
            {"\\useltbaln", head->forgetLastTabAlignment == 0},
            {"\\nolnhtadjtbl", head->adjustLineHeightInTable == 0},
            {"\\lytcalctblwd", head->allowSpaceOfSameStyleInTable == 0},
        };
        for (auto const& c : compat)
            if (c.on) WriteString("%s", c.word);
        // The extra byte leaves room for a terminator when the file type fills its whole field.
        char type[sizeof head->originalFileType + 1];
        Bstrcpy(type, head->originalFileType, (short)sizeof head->originalFileType);
        if (Bstrcmp(type, "TEXT", 1) == 0) WriteString("\\fromtext");
    }
    if (page) {
        if (page->rtlGutter > 0) WriteString("\\rtlgutter");
        WriteString("\\gutter%d\\viewkind1\\viewscale100", page->gutter);
        WriteString("\\paperw%d\\paperh%d\\margl%d\\margr%d\\margt%d\\margb%d\\widowctrl", page->pageWidth,
                    page->pageHeight, page->leftMargin, page->rightMargin, page->topMargin, page->bottomMargin);
        // The document forms of the note words must come before RTF_BeginSection, whose \sectd
        // starts the section properties.
        RTF_WriteNoteFormat(page, 1);
        // Break type 0 writes no break word for this first section.
        RTF_BeginSection(page, 0);
    }
    WriteString("\r\n");
}

void CRTFFile::RTF_WriteNoteFormat(XPage* page, short documentLevel)
{
    if (!page) return;
    const bool doc = documentLevel == 1;
    // A section's note words are the document's with an s in front: ftnnar becomes sftnnar, and
    // aftnnrlc becomes saftnnrlc.
    const char* s = doc ? "" : "s";
    XFootnote& fn = page->footnote;
    XFootnote& en = page->endnote;
    if (doc) {
        if (fn.hasNotes == 1 && en.hasNotes == 1) WriteString("\\fet2");
        else if (fn.hasNotes == 1) WriteString("\\fet1");
    }
    if (fn.hasNotes == 1) {
        if (doc) {
            if (fn.docPlacement == 0 || fn.docPlacement == 1) WriteString("\\endnotes");
            else if (fn.docPlacement == 2) WriteString("\\enddoc");
        }
        // Unknown formats count in Arabic numbers here, but endnotes below fall back to lower-case
        // Roman. The codes are the same for both: 5 and 6 Roman, 7 and 8 letters, 14 the Chicago
        // symbols.
        const char* numbering = "ftnnar";
        switch (fn.format) {
        case 5: numbering = "ftnnrlc"; break;
        case 6: numbering = "ftnnruc"; break;
        case 7: numbering = "ftnnalc"; break;
        case 8: numbering = "ftnnauc"; break;
        case 14: numbering = "ftnnchi"; break;
        default: break;
        }
        const char* restart = fn.restartType == 2 ? "ftnrestart" : fn.restartType == 3 ? "ftnrstpg" : "ftnrstcont";
        const char* position = fn.pagePlacement == 0 ? "ftntj" : fn.pagePlacement == 1 ? "ftnbj" : "endnotes";
        WriteString("\\%s%s\\%s%s\\%s%s", s, numbering, s, restart, s, position);
        // RTF starts at 1 by default, so only another start needs the word.
        if (fn.startAt != 1) WriteString("\\%sftnstart%d", s, fn.startAt);
    }
    if (en.hasNotes == 1) {
        // Endnote placement is written for the document only; the section call goes straight to
        // numbering.
        if (doc) {
            if (en.docPlacement == 0 || en.docPlacement == 2) WriteString("\\aenddoc");
            else if (en.docPlacement == 1) WriteString("\\aendnotes");
            if (en.pagePlacement == 0) WriteString("\\aftntj");
            else if (en.pagePlacement == 1) WriteString("\\aftnbj");
        }
        const char* numbering = "aftnnrlc";
        switch (en.format) {
        case 1: numbering = "aftnnar"; break;
        case 5: numbering = "aftnnrlc"; break;
        case 6: numbering = "aftnnruc"; break;
        case 7: numbering = "aftnnalc"; break;
        case 8: numbering = "aftnnauc"; break;
        case 14: numbering = "aftnnchi"; break;
        default: break;
        }
        // Endnotes have no restart on each page, so type 3, which gives ftnrstpg for footnotes,
        // continues the numbering here.
        const char* restart = en.restartType == 2 ? "aftnrestart" : "aftnrstcont";
        WriteString("\\%s%s\\%s%s", s, numbering, s, restart);
        if (en.startAt != 1) WriteString("\\%saftnstart%d", s, en.startAt);
    }
}

void CRTFFile::RTF_BeginSection(XPage* page, short breakType)
{
    if (!page) return;
    // This clears what the previous section set, so it must come before all other section words; a
    // later \sectd would wipe them.
    WriteString("\\sectd");
    switch (breakType) {
    // Types 1 and 2 both start a new page, 3 a new column, 4 continues on the same page, and 5 and
    // 6 go to the next odd or even page.
    case 1:
    case 2: WriteString("\\sbkpage"); break;
    case 3: WriteString("\\sbkcol"); break;
    case 4: WriteString("\\sbknone"); break;
    case 5: WriteString("\\sbkodd"); break;
    case 6: WriteString("\\sbkeven"); break;
    default: break;
    }
    WriteString("\\endnhere\\sectdefaultcl\\headery%d\\footery%d", page->headerEdge, page->footerEdge);
    if (page->direction == 1) WriteString("\\rtlsect");
    if (page->orientation == 1) WriteString("\\lndscpsxn");
    WriteString("\\guttersxn%d\\cols%d", page->gutter, page->columns);
    if (page->columns > 1) {
        // 720 twips is the RTF default column gap, so it is left out just like 0.
        if (page->spaceBetweenColumns != 0 && page->spaceBetweenColumns != 720)
            WriteString("\\colsx%d", page->spaceBetweenColumns);
        if (page->lineBetweenColumns != 0) WriteString("\\linebetcol");
        if (page->notEqualWidthColumns != 0) {
            // The cap keeps the index inside the first 12 entries of the width and space arrays. A
            // section with 15 columns still writes \cols15 but describes only 12 of them.
            int count = page->columns < 12 ? page->columns : 12;
            for (int i = 1; i <= count; i++) {
                int16_t width = page->columnsDesc.columnWidth[i - 1];
                if (width == 0) continue;
                // \colno counts from 1 and the arrays from 0, so column 2 reads entry 1. It
                // selects the column that \colw and \colsr apply to, so it must come first; a
                // width of 0 drops the column's space as well.
                WriteString("\\colno%d\\colw%d", i, width);
                if (int16_t space = page->columnsDesc.columnSpace[i - 1]) WriteString("\\colsr%d", space);
            }
        }
    }
    // The section repeats the paper size and margins in its own words because sections may differ
    // from the document's values.
    WriteString("\\stextflow%d\\pgwsxn%d\\pghsxn%d\\marglsxn%d\\margrsxn%d\\margtsxn%d\\margbsxn%d", page->textFlow,
                page->pageWidth, page->pageHeight, page->leftMargin, page->rightMargin, page->topMargin,
                page->bottomMargin);
    XLineNumber& ln = page->lineNumber;
    if (ln.hasLineNumber != 0) {
        WriteString("\\linemod%d\\linestarts%d", ln.countBy, ln.startAt);
        if (ln.fromText != 0) WriteString("\\linex%d", ln.fromText);
        if (ln.restartType == 1) WriteString("\\linecont");
        else if (ln.restartType == 2) WriteString("\\linerestart");
        else if (ln.restartType == 3) WriteString("\\lineppage");
    }
    XPageNumber& pn = page->pageNumber;
    if (pn.hasPageNumber != 0) {
        // The importer's number-format codes: 1 decimal, 5 lower and 6 upper roman,
        // 7 lower and 8 upper letters.
        switch (pn.format) {
        case 1: WriteString("\\pgndec"); break;
        case 5: WriteString("\\pgnlcrm"); break;
        case 6: WriteString("\\pgnucrm"); break;
        case 7: WriteString("\\pgnlcltr"); break;
        case 8: WriteString("\\pgnucltr"); break;
        default: break;
        }
    }
    if (pn.hasChapterNumber != 0) {
        WriteString("\\pgnhn%d", pn.headingLevel);
        // Separators 1 to 5 are hyphen, period, colon, em dash and en dash. Entry 0 is null and
        // the range test keeps it out.
        static const char* const separators[] = {nullptr, "\\pgnhnsh", "\\pgnhnsp", "\\pgnhnsc", "\\pgnhnsm", "\\pgnhnsn"};
        if (pn.separator >= 1 && pn.separator <= 5) WriteString("%s", separators[pn.separator]);
    }
    // Only a section that restarts its numbering (a start value was given) says so.
    if (pn.restartType == 2) WriteString("\\pgnrestart\\pgnstarts%d", pn.startAt);
    else WriteString("\\pgncont");
    RTF_WriteNoteFormat(page, 0);
    if (page->borderType != 0) {
        // The rows run top, left, bottom, right, but the bits run top, bottom, right, left, so
        // each bit must stay with its own side. The paragraph borders use the same bits.
        const struct {
            int16_t bit;
            const char* word;
            XBorder* border;
        } sides[] = {{0x01, "\\pgbrdrt", &page->borderTop},
                     {0x08, "\\pgbrdrl", &page->borderLeft},
                     {0x02, "\\pgbrdrb", &page->borderBottom},
                     {0x04, "\\pgbrdrr", &page->borderRight}};
        for (auto const& side : sides) {
            if (!(page->borderType & side.bit)) continue;
            WriteString("%s", side.word);
            // One art number serves all sides of the page and replaces their line styles.
            if (page->borderArt != 0) RTF_DoArtBorder(*side.border, page->borderArt);
            else RTF_DoBorder(*side.border);
        }
        // RTF packs these options into one number: 8 puts the border behind the text, and 32
        // measures it from the page edge. Options of 0x82 thus give \pgbrdropt40, and a sum of 0
        // is the default and is not written.
        int options = (page->borderOptions & 0x02 ? 8 : 0) + (page->borderOptions & 0x80 ? 32 : 0);
        if (options > 0) WriteString("\\pgbrdropt%d", options);
    }
    // 0 leaves the text at the top by default. The codes differ from those of table cells: here 1
    // is bottom and 2 is centre.
    switch (page->textVerticalAlignment) {
    case 1: WriteString("\\vertalb"); break;
    case 2: WriteString("\\vertalc"); break;
    case 3: WriteString("\\vertalj"); break;
    default: break;
    }
    if (page->mirrorMargins != 0) WriteString("\\margmirsxn");
    if (page->titlePage != 0) WriteString("\\titlepg");
    if (gRTFExporter) {
        uint32_t key = page->uniqueBits;
        // The answer is fetched once and passed to both calls, so headers and footers work from
        // the same value. Without an exporter the section gets neither.
        short multi = gRTFExporter->MultiHdrFtr(key);
        gRTFExporter->WriteHeaders(key, multi);
        gRTFExporter->WriteFooters(key, multi);
    }
    // These nine groups are the same for each section and set its default numbering levels.
    // \pntxtb is the text before a number and \pntxta the text after it, so level 1 reads "I.",
    // level 4 "a)" and level 5 "(1)". The \* lets a reader that doesn't know the group skip it.
    WriteString("{\\*\\pnseclvl1\\pnucrm\\pnstart1\\pnindent720\\pnhang{\\pntxta .}}");
    WriteString("{\\*\\pnseclvl2\\pnucltr\\pnstart1\\pnindent720\\pnhang{\\pntxta .}}");
    WriteString("{\\*\\pnseclvl3\\pndec\\pnstart1\\pnindent720\\pnhang{\\pntxta .}}");
    WriteString("{\\*\\pnseclvl4\\pnlcltr\\pnstart1\\pnindent720\\pnhang{\\pntxta )}}");
    WriteString("{\\*\\pnseclvl5\\pndec\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}");
    WriteString("{\\*\\pnseclvl6\\pnlcltr\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}");
    WriteString("{\\*\\pnseclvl7\\pnlcrm\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}");
    WriteString("{\\*\\pnseclvl8\\pnlcltr\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}");
    WriteString("{\\*\\pnseclvl9\\pnlcrm\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}");
}

void CRTFFile::RTF_EndSection() {}

void CRTFFile::RTF_DoBorder(XBorder& border)
{
    int16_t type = border.borderType;
    // Both values mean no border, and nothing at all is written. The test for -1 has to come
    // before the shadow test, because -1 has bit 0x40 set too.
    if (type == 0 || type == -1) return;
    // The shadow is a flag on top of the style and must be removed before the lookup: 0x43 writes
    // \brdrsh and then style 3, \brdrdb. Left in, the number would be out of range and come out as
    // a single line.
    if (type & 0x40) {
        WriteString("\\brdrsh");
        type = (int16_t)(type & ~0x40);
    }
    WriteString("\\%s", BorderWord(type));
    short index = RTF_FindColor(border.borderTint);
    // A colour that is not found is left out, so the reader's default applies.
    if (index != -1) WriteString("\\brdrcf%s", PrintColor(index));
    if (border.borderSize != 0) WriteString("\\brdrw%d", border.borderSize);
    if (border.borderSpace != 0) WriteString("\\brsp%d", border.borderSpace);
}

void CRTFFile::RTF_DoArtBorder(XBorder& border, short art)
{
    WriteString("\\brdrart%d", art);
    short index = RTF_FindColor(border.borderTint);
    if (index != -1) WriteString("\\brdrcf%s", PrintColor(index));
    // Art sizes are divided by 8, unlike those in RTF_DoBorder, and the fraction is dropped: 96
    // gives \brdrw12, and anything from 0 to 7 writes no width.
    if (border.borderSize / 8 != 0) WriteString("\\brdrw%d", border.borderSize / 8);
    if (border.borderSpace != 0) WriteString("\\brsp%d", border.borderSpace);
}
