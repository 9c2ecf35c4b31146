/*
 * Checks the control words for single paragraphs, runs, table rows, borders, shades, sections and
 * notes, and finally a story fed in chunks through CRTFExtruder. Most tests take a default record,
 * change a few fields, call one write function inside Written and compare the words with their
 * order. Colours, lists and styles must be in the writer's block before the call, since the output
 * refers to them by number and depends on what the styles set. Some state stays in the writer
 * between calls, such as the row index and the paragraph style, so tests that call it repeatedly
 * depend on the order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "RTFFixtures.h"
#include "TL_RTF_extruder.h"

namespace {

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Default paragraph with the keep flags and the line spacing cleared, so that without a style
// sheet it writes nothing beyond \pard\nowidctlpar\ltrpar\ql. Tests can then add one property and
// see just its words.
XRule PlainRule()
{
    XRule rule;
    DefRule(rule);
    rule.keepandPageBreak = 0;
    rule.leading = 0;
    return rule;
}

// A row of two cells, each 2880 twips (2 inches) wide. Grid positions are right edges counted from
// the row's start, hence 2880 and 5760, while cell widths stand on their own. In a width pair the
// first value is the unit, 3 for twips. The field named rows holds the number of cells.
XRows TwoCells()
{
    XRows row;
    std::memset((void*)&row, 0, sizeof row);
    row.styleTag = -1;
    row.tblGrid.numOfColumns = 2;
    row.tblGrid.columnRightPos[0] = 2880;
    row.tblGrid.columnRightPos[1] = 5760;
    row.tblCellMar.left = {3, 108};
    row.tblCellMar.right = {3, 108};
    row.rows = 2;
    for (int i = 0; i < 2; i++) row.cells[i].tcW = {3, 2880};
    return row;
}

} // namespace

TEST(RTFParagraph, PropertiesInOrder)
{
    // Several cases show one field overruling or changing another. A hanging indent of 360 wins
    // over a first-line indent of 100 and gives \fi-360. Spacing unit -1 writes 276 as a multiple,
    // while unit 1 writes 240 as -240, RTF's form for exact spacing. Style 3 and outline level 2
    // are written one lower, as \s2 and \outlinelevel1.
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*set)(XRule&);
        std::string rtf;
    } cases[] = {
        {"plain", [](XRule&) {}, "\\pard\\nowidctlpar\\ltrpar\\ql "},
        {"hanging indent", [](XRule& r) { r.indentLeft = 720, r.indentFirst = 100, r.indentHanging = 360; },
         "\\pard\\nowidctlpar\\ltrpar\\ql\\li720\\fi-360 "},
        {"auto spacing", [](XRule& r) { r.leading = 276, r.leadingUnit = -1; },
         "\\pard\\nowidctlpar\\ltrpar\\ql\\sl276\\slmult1 "},
        {"exact spacing", [](XRule& r) { r.leading = 240, r.leadingUnit = 1; },
         "\\pard\\nowidctlpar\\ltrpar\\ql\\sl-240\\slmult0 "},
        {"cell, style, keep, outline, right aligned",
         [](XRule& r) { r.cellOfRow = 1, r.styleTag = 3, r.keepandPageBreak = 0x0B, r.outlineLevelOrSubdocument = 2,
                        r.direction = 1, r.justification = 2; },
         "\\pard\\intbl\\s2\\keep\\keepn\\widctlpar\\outlinelevel1\\rtlpar\\qr "},
        {"borders by sides", [](XRule& r) { r.borderType = 0x19, r.borderTop.borderType = 1, r.borderLeft.borderType = 3; },
         "\\pard\\brdrt\\brdrs\\brdrl\\brdrdb\\box\\nowidctlpar\\ltrpar\\ql "},
        {"tab stops", [](XRule& r) {
             r.tabs.tabs = 2;
             // Kind 5 is a bar tab, which puts its position in \tb and has no \tx; kind 2 is right
             // aligned and keeps \tx. The leader character is written before the position in both.
             r.tabs.tab[0] = {5, '.', 100, 0};
             r.tabs.tab[1] = {2, '-', 200, 0};
         }, "\\pard\\nowidctlpar\\ltrpar\\ql\\tldot\\tb100\\tqr\\tlhyph\\tx200 "},
    };
    for (auto const& c : cases) {
        RTFWriter w;
        XRule rule = PlainRule();
        c.set(rule);
        EXPECT_EQ(w.Written([&](CRTFFile& f) { f.RTF_BeginParagraph(rule, 0); }), c.rtf) << c.what;
    }
}

TEST(RTFParagraph, TabStopsStopAt65)
{
    RTFWriter w;
    XRule rule = PlainRule();
    // The count claims more stops than the loop below fills in, so the writer must limit it and
    // not trust it.
    rule.tabs.tabs = 70;
    for (int i = 0; i < kMaxTabs; i++) rule.tabs.tab[i] = {0, 0, (int16_t)(100 * (i + 1)), 0};
    std::string out = w.Written([&](CRTFFile& f) { f.RTF_BeginParagraph(rule, 0); });
    size_t tabs = 0;
    // Stops with neither alignment nor leader consist of \tx alone, so counting that word counts
    // the stops.
    for (size_t at = out.find("\\tx"); at != std::string::npos; at = out.find("\\tx", at + 1)) tabs++;
    EXPECT_EQ(tabs, 65u);
}

namespace {

// One list (ls 1) whose first level sets a tab at 720.
void OneList(RTFWriter& w)
{
    w.block->listDefCount = 1;
    w.block->listDefs = (XListDef*)XAlloc(sizeof(XListDef));
    std::memset((void*)w.block->listDefs, 0, sizeof(XListDef));
    // This id links the records: the override names definition 5 through listIlst, and a paragraph
    // names the override through its ls value, 1.
    w.block->listDefs[0].listDefId = 5;
    XListLevel& level = w.block->listDefs[0].listLevel[0];
    DefForm(level.levelForm);
    DefRule(level.levelRule);
    // Clears whatever the defaults marked, so the tab stops are the one thing this level sets.
    level.levelRule.changeBits = 0;
    BbitSet(&level.levelRule.changeBits, kRuleTabs);
    level.levelRule.tabs.tabs = 1;
    level.levelRule.tabs.tab[0] = {0, 0, 720, 0};
    w.block->listOvrCount = 1;
    w.block->listOvrs = (XListOvr*)XAlloc(sizeof(XListOvr));
    std::memset((void*)w.block->listOvrs, 0, sizeof(XListOvr));
    w.block->listOvrs[0].listIlst = 5;
    w.block->listOvrs[0].listIlfo = 1;
}

} // namespace

TEST(RTFParagraph, ListTextKeepsNumberApartFromControlWords)
{
    RTFWriter w;
    OneList(w);
    XRule rule = PlainRule();
    // Has no terminator, so the rule needs the length as well. The rule only points at the array,
    // which must live until the paragraph is written.
    uint16_t number[] = {'1', '.'};
    rule.level.ls = 1;
    rule.level.listText = number;
    rule.level.listTextLength = 2;
    std::string out = w.Written([&](CRTFFile& f) { f.RTF_BeginParagraph(rule, 0); });
    // The space after \tx720 ends the control word. Without it the number would run into the
    // position and a reader would see a tab at 7201. The 720 comes from the list level, as the
    // rule has no tabs of its own.
    EXPECT_EQ(out, "{\\listtext\\pard\\plain \\tx720 1.\\tab}\\pard\\nowidctlpar\\ltrpar\\ql\\ls1\\ilvl0 ");
}

TEST(RTFRun, PropertiesInOrder)
{
    // Sizes are in tenths of a point and \fs counts half points, so 100 gives \fs20. At 120 the
    // value is 24, RTF's own default, and the word is left out. Black is left out too, while red
    // is the second colour in the table and gives \cf2.
    struct Case {
        const char* what;
        void (*set)(XForm&);
        std::string rtf;
    } cases[] = {
        {"plain 12 points", [](XForm& f) { f.txtSize = 120; }, "{\\ltrch\\lang1033\\f0\\accnone "},
        {"10 points", [](XForm&) {}, "{\\ltrch\\lang1033\\f0\\fs20\\accnone "},
        {"red", [](XForm& f) { f.txtSize = 120, f.txtFore = Color(65535, 0, 0); }, "{\\ltrch\\lang1033\\f0\\accnone\\cf2 "},
        {"black and no proofing", [](XForm& f) { f.txtSize = 120, f.noProof = 1; },
         "{\\ltrch\\lang1033\\noproof\\f0\\accnone "},
        {"hebrew, faces, scale, lowered", [](XForm& f) {
             // Language 1037 is Hebrew, which turns \ltrch into \rtlch. The rate of 800 is in
             // tenths of a percent and gives 80, and a negative base becomes \dn with the sign
             // dropped.
             f.txtSize = 120, f.txtLangVal = 1037, f.txtHint = 2, f.txtFace = 0x803, f.txtRate = 800, f.txtBase = -6;
         }, "{\\rtlch\\lang1037\\f0\\cchs177\\charscalex80\\dn6\\accnone\\b\\i\\strike "},
        {"annotation", [](XForm& f) { f.txtSize = 120, f.revision = {1, 5, 1, 99}; },
         "\\chatn {\\*\\annotation{\\*\\atndate 99}\\ltrch\\lang1033\\f0\\accnone "},
    };
    for (auto const& c : cases) {
        RTFWriter w;
        // Added first so that red gets number 2, which the expected text relies on.
        w.block->colors->AddColor(Color(0, 0, 0));
        w.block->colors->AddColor(Color(65535, 0, 0));
        XForm form;
        DefForm(form);
        c.set(form);
        EXPECT_EQ(w.Written([&](CRTFFile& f) { f.RTF_BeginRun(form, 0); }), c.rtf) << c.what;
    }
}

namespace {

// A style of the sheet: its own records with the change bits of what it sets.
XStyle* AddStyle(RTFWriter& w, int16_t type, int32_t index, int32_t base, void (*set)(XStyle&))
{
    XStyle* s = (XStyle*)XAlloc(sizeof(XStyle));
    std::memset((void*)s, 0, sizeof *s);
    DefForm(s->styleForm);
    DefRule(s->styleRule);
    // The defaults may mark values as set. Clearing both masks leaves the style with only what the
    // callback marks, so a callback must set the bit along with the value.
    s->styleForm.changeBits = s->styleRule.changeBits = 0;
    s->styleType = type;
    s->styleIndx = index;
    s->styleBase = base;
    s->styleNext = s->styleLink = -1;
    std::strcpy(s->styleName, "s");
    // The callback may be null for a style that sets nothing.
    if (set) set(*s);
    w.block->styles->AddStyle(s);
    return s;
}

// Normal at 11 points; a bold paragraph style on it, red and underlined; a bold italic
// superscript character style; a paragraph style on the bold one at 14 points.
void FourStyles(RTFWriter& w)
{
    AddStyle(w, 2, 1, -1, [](XStyle& s) {
        s.styleForm.txtSize = 110;
        BbitSet(&s.styleForm.changeBits, kFormTxtSize);
        // The paragraph values here are what the paragraph test further down compares against,
        // directly and through two bases.
        s.styleRule.spaceAfter = 200;
        s.styleRule.indentLeft = 720;
        s.styleRule.leading = 276;
        s.styleRule.leadingUnit = -1;
        for (long bit : {kRuleSpaceAfter, kRuleIndentLeft, kRuleLeading}) BbitSet(&s.styleRule.changeBits, bit);
    });
    AddStyle(w, 2, 2, 1, [](XStyle& s) {
        s.styleForm.txtFace = kFaceBold | kFaceUnderline;
        s.styleForm.txtFore = Color(65535, 0, 0);
        for (long bit : {kFormTxtFace, kFormTxtFore}) BbitSet(&s.styleForm.changeBits, bit);
    });
    AddStyle(w, 3, 3, -1, [](XStyle& s) {
        s.styleForm.txtFace = kFaceBold | kFaceItalic | kFaceSuperscript;
        BbitSet(&s.styleForm.changeBits, kFormTxtFace);
    });
    // Based on style 2, which is based on style 1, so its bold and underline are found one step
    // down and its paragraph spacing two steps down.
    AddStyle(w, 2, 4, 2, [](XStyle& s) {
        s.styleForm.txtSize = 140;
        BbitSet(&s.styleForm.changeBits, kFormTxtSize);
    });
}

} // namespace

// Readers take what a run leaves unsaid from RTF's defaults or from the paragraph's style
// and the run's character style (with their bases): a run states every value where either
// would be wrong, the off form of a face included.
TEST(RTFRun, StatesWhatDiffersFromItsStyles)
{
    struct Case {
        const char* what;
        // The index of the paragraph's style, or -1 for none. Even with -1 the size is written
        // once the block has styles: 110 gives \fs22 and 120 gives \fs24, although the latter is
        // RTF's default. An off form such as \b0 appears where a style turns the face on and the
        // run does not have it. Subscript needs no \nosupersub, because \sub itself replaces the
        // superscript.
        int32_t paraStyle;
        void (*set)(XForm&);
        std::string rtf;
    } cases[] = {
        {"12 points under an 11 point style", -1, [](XForm& f) { f.txtSize = 120; }, "{\\ltrch\\lang1033\\f0\\fs24\\accnone "},
        {"the style's own size", -1, [](XForm& f) { f.txtSize = 110; }, "{\\ltrch\\lang1033\\f0\\fs22\\accnone "},
        {"not bold, not underlined, automatic colour under a style that sets them", 2,
         [](XForm& f) { f.txtSize = 110, f.txtFore = kAutoColor; }, "{\\ltrch\\lang1033\\f0\\fs22\\b0\\accnone\\ulnone\\cf0 "},
        {"black under a red style", 2, [](XForm& f) { f.txtSize = 110, f.txtFace = kFaceBold | kFaceUnderline; },
         "{\\ltrch\\lang1033\\f0\\fs22\\accnone\\b\\ul\\cf1 "},
        {"as the style has it", 2,
         [](XForm& f) { f.txtSize = 110, f.txtFace = kFaceBold | kFaceUnderline, f.txtFore = Color(65535, 0, 0); },
         "{\\ltrch\\lang1033\\f0\\fs22\\accnone\\b\\ul\\cf2 "},
        {"bases of bases", 4, [](XForm& f) { f.txtSize = 140, f.txtFore = Color(65535, 0, 0); },
         "{\\ltrch\\lang1033\\f0\\fs28\\b0\\accnone\\ulnone\\cf2 "},
        {"a character style's faces turned off", -1,
         [](XForm& f) { f.styleTag = 3, f.txtSize = 110, f.txtFace = kFaceItalic; },
         "{\\ltrch\\cs2\\lang1033\\f0\\fs22\\b0\\nosupersub\\accnone\\i "},
        {"subscript for superscript", -1, [](XForm& f) { f.styleTag = 3, f.txtSize = 110, f.txtFace = 0x103; },
         "{\\ltrch\\cs2\\lang1033\\f0\\fs22\\accnone\\b\\i\\sub "},
    };
    for (auto const& c : cases) {
        RTFWriter w;
        w.block->colors->AddColor(Color(0, 0, 0));
        w.block->colors->AddColor(Color(65535, 0, 0));
        FourStyles(w);
        XForm form;
        DefForm(form);
        c.set(form);
        EXPECT_EQ(w.Written([&](CRTFFile& f) {
            // No paragraph is begun here, so the test sets the style that the run is compared
            // with.
            f.fParaStyle = c.paraStyle;
            f.RTF_BeginRun(form, 0);
        }), c.rtf) << c.what;
    }
    // Without a style sheet RTF's own defaults are the reference.
    RTFWriter w;
    XForm form;
    DefForm(form);
    form.txtSize = 120;
    EXPECT_EQ(w.Written([&](CRTFFile& f) { f.RTF_BeginRun(form, 0); }), "{\\ltrch\\lang1033\\f0\\accnone ");
}

TEST(RTFParagraph, StatesWhatDiffersFromItsStyle)
{
    RTFWriter w;
    FourStyles(w);
    XRule rule = PlainRule();
    // The zeros are spelled out here, unlike in the same rule without a sheet, because the first
    // style sets 720, 200 and 276 and a reader could apply those.
    EXPECT_EQ(w.Written([&](CRTFFile& f) { f.RTF_BeginParagraph(rule, 0); }),
              "\\pard\\nowidctlpar\\ltrpar\\ql\\li0\\sa0\\sl0\\slmult0 ");
    // Style 4 sets only a text size itself; the indent and spacing given next equal those it gets
    // from style 1 by way of style 2, and they are still written.
    rule.styleTag = 4;
    rule.indentLeft = 720, rule.spaceAfter = 200, rule.leading = 276, rule.leadingUnit = -1;
    EXPECT_EQ(w.Written([&](CRTFFile& f) { f.RTF_BeginParagraph(rule, 0); }),
              "\\pard\\s3\\nowidctlpar\\ltrpar\\ql\\li720\\sa200\\sl276\\slmult1 ");
    // A zero that differs from the inherited 200 must appear as \sa0, or the reader would keep the
    // 200.
    rule.spaceAfter = 0;
    EXPECT_EQ(w.Written([&](CRTFFile& f) { f.RTF_BeginParagraph(rule, 0); }),
              "\\pard\\s3\\nowidctlpar\\ltrpar\\ql\\li720\\sa0\\sl276\\slmult1 ");
}

TEST(RTFRun, EndKeepsAFieldGroupOpenOnce)
{
    RTFWriter w;
    // Passed by reference: the first end with the flag set writes nothing and clears it, so the
    // next end closes the group.
    short keep = 1;
    EXPECT_EQ(w.Written([&](CRTFFile& f) { f.RTF_EndRun(1, keep); }), "");
    EXPECT_EQ(keep, 0);
    EXPECT_EQ(w.Written([&](CRTFFile& f) { f.RTF_EndRun(1, keep); }), "}");
    keep = 1;
    // With 0 as the first argument the flag does not hold the group open.
    EXPECT_EQ(w.Written([&](CRTFFile& f) { f.RTF_EndRun(0, keep); }), "}");
}

TEST(RTFTable, RowDefinition)
{
    RTFWriter w;
    // The writer counts the rows it defines and compares with this total, so the second call below
    // is the last row and gets \lastrow.
    w.block->storyRows = 2;
    XRows row = TwoCells();
    std::string first = w.Written([&](CRTFFile& f) { f.RTF_DoTable(row, 1); });
    // Each \cellx is an absolute right edge, so two widths of 2880 end at 2880 and 5760. The left
    // padding of 108 also appears as \trgaph108 and moves the row's start to \trleft-108, which
    // keeps the text in line with the margin.
    EXPECT_EQ(first, "\\trowd\\trftsWidth0\\trwWidth0\\ltrrow\\trql\\tblindtype0\\tblind0\\trrh0\\trgaph108\\trleft-108"
                     "\\trpaddl108\\trpaddfl3\\trpaddr108\\trpaddfr3"
                     "\\cltxlrtb\\clvertalt\\clftsWidth3\\clwWidth2880\\cellx2880"
                     "\\cltxlrtb\\clvertalt\\clftsWidth3\\clwWidth2880\\cellx5760 ");
    EXPECT_EQ(w.rtf->fRowIndex, 1);
    std::string second = w.Written([&](CRTFFile& f) { f.RTF_DoTable(row, 0); });
    EXPECT_EQ(second.rfind("\\trowd\\lastrow\\trftsWidth", 0), 0u);
}

TEST(RTFTable, CellBordersTakeTheTableBorders)
{
    RTFWriter w;
    // With three rows the second call is a middle row, where the inside border applies.
    w.block->storyRows = 3;
    XRows row = TwoCells();
    row.tblBorders.top.borderType = 1;
    row.tblBorders.insideH.borderType = 3;
    // A type of -1 means the cell has no border of its own and takes the table's: the single top
    // line in the first row, the double inside line in later rows.
    row.cells[0].tcBorders.top.borderType = -1;
    std::string first = w.Written([&](CRTFFile& f) { f.RTF_DoTable(row, 1); });
    std::string later = w.Written([&](CRTFFile& f) { f.RTF_DoTable(row, 1); });
    EXPECT_TRUE(Has(first, "\\trbrdrt\\brdrs\\trbrdrh\\brdrdb\\trpaddl108\\trpaddfl3\\trpaddr108\\trpaddfr3\\clbrdrt\\brdrs\\cltxlrtb")) << first;
    EXPECT_TRUE(Has(later, "\\trpaddfr3\\clbrdrt\\brdrdb\\cltxlrtb")) << later;
}

TEST(RTFTable, CellEdgesWithoutAGridStayInOrder)
{
    // Where the grid has no column left for a cell, its edge is the previous edge plus its own
    // width. With one grid column and three cells, the first ends at 2880 from the grid, then 2880
    // + 2880 = 5760 and 5760 + 2880 = 8640.
    struct Case {
        int16_t gridColumns;
        int16_t cells;
        std::string edges;
    } cases[] = {
        {0, 2, "\\cellx2880\\cellx5760 "},
        {1, 3, "\\cellx2880\\cellx5760\\cellx8640 "},
    };
    for (auto const& c : cases) {
        RTFWriter w;
        XRows row = TwoCells();
        row.tblGrid.numOfColumns = c.gridColumns;
        row.rows = c.cells;
        // Gives the third cell a width as well, since TwoCells fills only two.
        for (int i = 0; i < c.cells; i++) row.cells[i].tcW = {3, 2880};
        std::string out = w.Written([&](CRTFFile& f) { f.RTF_DoTable(row, 0); });
        std::string edges;
        // Cuts out each \cellx with its number, up to the next backslash or space. The final space
        // is not part of the piece and is added back in the comparison.
        for (size_t at = out.find("\\cellx"); at != std::string::npos; at = out.find("\\cellx", at + 1))
            edges += out.substr(at, out.find_first_of("\\ ", at + 1) - at);
        EXPECT_EQ(edges + " ", c.edges) << out;
    }
}

// A row that skips grid columns before or after its cells keeps each cell under its own
// columns; the room before is stated, the room after is an empty cell.
TEST(RTFTable, SkippedGridColumnsKeepCellsUnderTheirColumns)
{
    // The grid has three columns of 1440, ending at 1440, 2880 and 4320. One skipped column puts
    // the first cell's edge at 2880, even when a width before of 1400 is stated. A given width
    // after of 500 does count: 2880 + 500 = 3380. Skipping 9 columns is cut to the whole grid, so
    // the cell ends at 4320 + 1440 = 5760.
    struct Case {
        const char* what;
        int16_t before, after;
        // A pair of zeros means that no width is given, and the width is then taken from the
        // skipped grid columns.
        XWidth wBefore, wAfter;
        int16_t cells;
        std::string skipped, edges;
    } cases[] = {
        {"one column before", 1, 0, {0, 0}, {0, 0}, 2, "\\trwWidthB1440\\trftsWidthB3", "\\cellx2880\\cellx4320"},
        {"width before as given", 1, 0, {3, 1400}, {0, 0}, 2, "\\trwWidthB1400\\trftsWidthB3", "\\cellx2880\\cellx4320"},
        {"two columns after", 0, 2, {0, 0}, {0, 0}, 1, "", "\\cellx1440\\cellx4320"},
        {"width after as given", 0, 1, {0, 0}, {3, 500}, 2, "", "\\cellx1440\\cellx2880\\cellx3380"},
        {"both", 1, 1, {0, 0}, {0, 0}, 1, "\\trwWidthB1440\\trftsWidthB3", "\\cellx2880\\cellx4320"},
        {"more than the grid", 9, 0, {0, 0}, {0, 0}, 1, "\\trwWidthB4320\\trftsWidthB3", "\\cellx5760"},
    };
    for (auto const& c : cases) {
        RTFWriter w;
        XRows row = TwoCells();
        row.tblGrid.numOfColumns = 3;
        for (int i = 0; i < 3; i++) row.tblGrid.columnRightPos[i] = (int16_t)(1440 * (i + 1));
        row.gridBefore = c.before;
        row.gridAfter = c.after;
        row.wBefore = c.wBefore;
        row.wAfter = c.wAfter;
        row.rows = c.cells;
        for (int i = 0; i < c.cells; i++) row.cells[i].tcW = {3, 1440};
        std::string out = w.Written([&](CRTFFile& f) { f.RTF_DoTable(row, 0); });
        // Looks for the words on both sides as well, so an empty expectation proves that nothing
        // is stated between them.
        EXPECT_TRUE(Has(out, "\\trwWidth0" + c.skipped + "\\ltrrow")) << c.what << ": " << out;
        std::string edges;
        for (size_t at = out.find("\\cellx"); at != std::string::npos; at = out.find("\\cellx", at + 1))
            edges += out.substr(at, out.find_first_of("\\ ", at + 1) - at);
        EXPECT_EQ(edges, c.edges) << c.what;
    }
}

TEST(RTFTable, AutofitOnlyForAnAutofitLayout)
{
    RTFWriter w;
    XRows row = TwoCells();
    // The row is zeroed, so its layout is 0 here and only the value 1 below asks for autofit.
    EXPECT_FALSE(Has(w.Written([&](CRTFFile& f) { f.RTF_DoTable(row, 0); }), "\\trautofit1"));
    row.tblLayout = 1;
    EXPECT_TRUE(Has(w.Written([&](CRTFFile& f) { f.RTF_DoTable(row, 0); }), "\\trautofit1"));
}

TEST(RTFShading, ThreeVocabularies)
{
    RTFWriter w;
    w.block->colors->AddColor(Color(65535, 65535, 65535));
    w.block->colors->AddColor(Color(65535, 0, 0));
    // The same shade goes through the paragraph and the cell function, which differ only in their
    // words. Red is the second colour, hence the 2 in each.
    XShade shade = {25, Color(65535, 0, 0), Color(65535, 0, 0)};
    // Neither the automatic colour nor white produces a word here, though white is in the colour
    // table; only the pattern is written.
    XShade pattern = {3, kAutoColor, Color(65535, 65535, 65535)};
    EXPECT_EQ(w.Written([&](CRTFFile& f) {
        f.RTF_DoShade(shade);
        f.RTF_DoCharacterShade(pattern);
        f.RTF_DoCellShade(shade);
    }), "\\cbpat2\\cfpat2\\shading50\\chbgdkvert\\clcbpat2\\clcfpat2\\clshdng50");
}

TEST(RTFGroup, DestinationsOfSubStories)
{
    RTFWriter w;
    // Tells for each call whether a group was opened, so that the caller knows if it has one to
    // close.
    short opened[3];
    std::string out = w.Written([&](CRTFFile& f) {
        opened[0] = f.RTF_BeginGroup(5);
        opened[1] = f.RTF_BeginGroup(8);
        opened[2] = f.RTF_BeginGroup(1);
        // Closes only the footnote group; the annotation group stays open, which is why the
        // expected text does not balance.
        f.RTF_EndGroup();
    });
    EXPECT_EQ(out, "\\chatn{\\*\\annotation {\\footnote\\ftnalt }\r\n");
    // Gives each result its own binary digit: 1 + 2 + 0 = 3 means the first two calls opened a
    // group and the third did not.
    EXPECT_EQ(opened[0] + opened[1] * 2 + opened[2] * 4, 3);
}

TEST(RTFSection, SettingsAndBorders)
{
    struct Case {
        const char* what;
        void (*set)(XPage&);
        // Each case looks for words that must be there and, in the next field, for words that
        // would contradict them. An art border replaces the line style, and its width of 24 is
        // written as 3, an eighth, while a plain border's 4 stays 4. Border type 0x43 combines the
        // shadow flag 0x40 with line type 3, giving \brdrsh\brdrdb.
        const char* present;
        const char* absent;
    } cases[] = {
        {"two equal columns", [](XPage& p) { p.columns = 2, p.spaceBetweenColumns = 720; }, "\\guttersxn0\\cols2\\stextflow",
         "\\colsx"},
        {"art border", [](XPage& p) { p.borderType = 1, p.borderArt = 12, p.borderTop = {24, 1, kAutoColor, 0}; },
         "\\pgbrdrt\\brdrart12\\brdrw3{", "\\brdrs"},
        {"plain border", [](XPage& p) { p.borderType = 1, p.borderTop = {4, 0x43, kAutoColor, 2}; },
         "\\pgbrdrt\\brdrsh\\brdrdb\\brdrw4\\brsp2", "\\brdrart"},
        {"lower roman restarting", [](XPage& p) { p.pageNumber = {1, 5, 0, 0, 0, 2, 3}; },
         "\\pgnlcrm\\pgnrestart\\pgnstarts3", "\\pgncont"},
        {"upper letters continuing", [](XPage& p) { p.pageNumber = {1, 8, 0, 0, 0, 1, 0}; }, "\\pgnucltr\\pgncont",
         "\\pgnrestart"},
        {"no numbering asked", [](XPage& p) { p.pageNumber = {}; }, "\\pgncont", "\\pgnrestart"},
        {"footnotes without notes", [](XPage& p) { p.footnote.hasNotes = 0, p.endnote.hasNotes = 1; },
         "\\saftnnar\\saftnrstcont", "\\sftn"},
    };
    for (auto const& c : cases) {
        RTFWriter w;
        XPage page;
        DefPage(page, 2);
        c.set(page);
        std::string out = w.Written([&](CRTFFile& f) { f.RTF_BeginSection(&page, 4); });
        // This section is begun with a break word, \sbknone, directly after \sectd, unlike the
        // first section of a whole document.
        EXPECT_EQ(out.rfind("\\sectd\\sbknone\\endnhere\\sectdefaultcl", 0), 0u) << c.what;
        EXPECT_TRUE(Has(out, c.present)) << c.what << ": " << out;
        EXPECT_FALSE(Has(out, c.absent)) << c.what << ": " << out;
        EXPECT_TRUE(Has(out, "{\\*\\pnseclvl1\\pnucrm\\pnstart1\\pnindent720\\pnhang{\\pntxta .}}")) << c.what;
        EXPECT_TRUE(BalancedRTF(out)) << c.what;
    }
}

TEST(RTFSection, BorderTypesOutsideTheTableAreSingle)
{
    RTFWriter w;
    // Only the first of these writes anything: 35 falls back to a single line, while 0 (no border)
    // and -1 (inherit) stay silent even with a width. Its own width of 0 adds no word.
    XBorder high = {0, 35, kAutoColor, 0}, none = {5, 0, kAutoColor, 0}, inherit = {5, -1, kAutoColor, 0};
    EXPECT_EQ(w.Written([&](CRTFFile& f) {
        f.RTF_DoBorder(high);
        f.RTF_DoBorder(none);
        f.RTF_DoBorder(inherit);
    }), "\\brdrs");
}

TEST(RTFDocument, NotesAtDocumentLevel)
{
    RTFWriter w;
    XPage page;
    DefPage(page, 2);
    page.footnote.hasNotes = 1;
    page.footnote.startAt = 3;
    page.endnote.hasNotes = 1;
    // With both kinds of note present \fet2 is written, and the start number appears only for the
    // footnotes, where it was set.
    std::string out = w.Written([&](CRTFFile& f) { f.RTF_WriteNoteFormat(&page, 1); });
    EXPECT_EQ(out, "\\fet2\\endnotes\\ftnnar\\ftnrstcont\\ftnbj\\ftnstart3\\aenddoc\\aftnbj\\aftnnar\\aftnrstcont");
}

// The runs of a paragraph share its rule; a paragraph whose rule differs, if only in the
// list number text the story rewrote in place, gets its own.
TEST(RTFParagraph, EachParagraphWritesItsOwnRule)
{
    RTFWriter w;
    OneList(w);
    // kChunkBufferSize is in bytes, so half as many 16-bit units fit. The block only points at
    // this buffer, and each chunk below must fit in it.
    std::vector<uint16_t> text(kChunkBufferSize / 2);
    w.block->textBuffer = text.data();
    w.block->selector = 10;
    uint16_t number[] = {'1', '.'};
    std::string out = w.Written([&](CRTFFile& f) {
        CRTFExtruder story(&f, w.block.get());
        // Feeds one chunk: the previous one, if there is one, is written out before GetData takes
        // the new one. By then the shared buffer already holds the new text, so the story must not
        // read a pending chunk from it.
        auto chunk = [&](const std::u16string& units) {
            std::copy(units.begin(), units.end(), text.begin());
            w.block->textLength = (int32_t)units.size();
            if (story.More()) story.PutData(1);
            story.GetData();
        };
        w.block->rule = PlainRule();
        w.block->rule.level.ls = 1;
        w.block->rule.level.listText = number;
        w.block->rule.level.listTextLength = 2;
        chunk(u"one ");
        chunk(u"first\r");
        // Changes the list text in place: pointer and length in the rule stay the same, so
        // comparing those alone would take this for the same paragraph.
        number[0] = '2';
        chunk(u"two\r");
        // Here the number stays as it was and only the indent differs, which must also start a new
        // paragraph rule.
        w.block->rule.indentLeft = 360;
        chunk(u"three ");
        chunk(u"more\r");
        // The last chunk is still pending, as no further one comes to push it out.
        story.PutData(1);
    });
    const char* const paragraphs[] = {" 1.\\tab}\\pard", "one ", "first", " 2.\\tab}\\pard", "two",
                                      " 2.\\tab}\\pard", "\\li360", "three ", "more"};
    size_t at = 0;
    for (const char* p : paragraphs) {
        // Each search starts where the previous marker was found, so the markers must appear in
        // this order; other words may stand between them.
        size_t hit = out.find(p, at);
        ASSERT_NE(hit, std::string::npos) << p << " after " << at << " in " << out;
        at = hit;
    }
    // The old number must not come back once the first paragraph's text is out.
    EXPECT_EQ(out.find(" 1.", out.find("first")), std::string::npos) << out;
}
