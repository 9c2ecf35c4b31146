/*
 * Feeds small WordprocessingML fragments to a TestReader and checks the run, paragraph, section,
 * table, row and cell records it fills. Most tests are tables of cases: a loop parses the case's
 * XML, prepares a record with known inherited values, calls one Build function and hands the
 * record to the case's check. Each record carries a changeBits mask saying which fields were set,
 * so the checks cover both the value and its bit. How a Build call treats bits already in the mask
 * differs by element: runs and paragraphs keep them, sections start over, and table properties
 * keep the grid bit. Both the camelCase spellings and the hyphenated Word 2003 ones are exercised.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "BXMLUtilities.h"
#include "TL_WordML_lists.h"
#include "TL_WordML_rows.h"
#include "TL_WordML_styles.h"
#include "WordMLFixtures.h"

using wordml::Bit;
using wordml::Fragment;
using wordml::TestReader;

namespace {

// Compares 16-bit channels exactly. Take the expected constants literally rather than deriving
// them from 8-bit values: FF0000 gives 0xFFFF in red and dark blue gives 0x8080, but light gray is
// expected as 0xC000, not 0xC0C0.
bool SameColor(const RGBColor& c, uint16_t r, uint16_t g, uint16_t b)
{
    return c.red == r && c.green == g && c.blue == b;
}

// The mask InheritedForm puts in its record. The two must change together, because the
// empty-element case compares the whole mask for equality and not just one bit.
uint64_t InheritedBits()
{
    uint64_t bits = 0;
    BbitSet(&bits, kFormTxtFace);
    return bits;
}

// GoogleTest builds a new fixture for each test, so fonts and list definitions read in one test
// are not seen by another. Within a test, all cases share the one reader, and whatever it has
// loaded stays in place from case to case.
class PropsTest : public ::testing::Test {
protected:
    // The styles table is built before any property is read, here from a null node, so the results
    // come from the fragments and the prepared records and not from style definitions.
    void SetUp() override { fReader.BuildStylesTable(nullptr); }

    // A run record as a paragraph hands it on: defaults, then bold inherited with its bit.
    XForm InheritedForm()
    {
        XForm f;
        DefForm(f);
        // Has to follow DefForm, so that whatever mask the defaults leave behind is gone and the
        // face bit set below is the sole one.
        f.changeBits = 0;
        // Superscript and underline are on so that the "baseline" and "none" cases have something
        // to turn off. Starting from a plain face, those cases would pass even if the reader
        // ignored the element.
        f.txtFace = kFaceBold | kFaceSuperscript | kFaceUnderline;
        // An unlikely colour that shows whether a highlight was written. Its bit is left clear, so
        // a case can also tell whether the reader marked the field.
        f.txtBack = {1, 2, 3};
        BbitSet(&f.changeBits, kFormTxtFace);
        return f;
    }

    TestReader fReader;
};

// The XML is the inside of a w:rPr; the loop adds the wrapper. The check sees the record after the
// read, with the inherited values still in whatever fields the XML did not touch.
struct RunCase {
    const char* xml;
    std::function<void(const XForm&)> check;
};

TEST_F(PropsTest, RunProperties)
{
    const RunCase cases[] = {
        // An empty element keeps what the run inherits, bits included.
        {"", [](const XForm& f) { EXPECT_EQ(f.changeBits, InheritedBits()); }},
        {"<w:b/>", [](const XForm& f) { EXPECT_TRUE(f.txtFace & kFaceBold); }},
        {"<w:b w:val=\"off\"/>", [](const XForm& f) { EXPECT_FALSE(f.txtFace & kFaceBold); }},
        {"<w:b w:val=\"0\"/>", [](const XForm& f) { EXPECT_FALSE(f.txtFace & kFaceBold); }},
        {"<w:b w:val=\"false\"/><w:i w:val=\"on\"/>",
         [](const XForm& f) {
             // Bold is on beforehand, so an explicit false has to clear it. The italic element
             // beside it shows that each flag is applied separately and clearing one leaves the
             // next free to be set.
             EXPECT_FALSE(f.txtFace & kFaceBold);
             EXPECT_TRUE(f.txtFace & kFaceItalic);
         }},
        {"<w:sz w:val=\"21\"/><w:szCs w:val=\"30\"/><w:w w:val=\"150\"/>",
         [](const XForm& f) {
             // Sizes are stored at five times the attribute value and the rate at ten times: 21
             // becomes 105, 30 becomes 150 and 150 becomes 1500.
             EXPECT_EQ(f.txtSize, 105);
             EXPECT_EQ(f.txtSizeCs, 150);
             EXPECT_EQ(f.txtRate, 1500);
             EXPECT_TRUE(Bit(f.changeBits, kFormTxtSize) && Bit(f.changeBits, kFormTxtSizeCs) &&
                         Bit(f.changeBits, kFormTxtRate));
         }},
        {"<w:sz-cs w:val=\"8\"/><w:sz w:val=\"99999\"/><w:w w:val=\"-99999\"/>",
         [](const XForm& f) {
             // The hyphenated name fills the same field as szCs, 8 times 5 being 40. The other two
             // values exceed 16 bits and are held at the limits instead of wrapping: 99999 ends at
             // 32767 and -99999 at -32768.
             EXPECT_EQ(f.txtSizeCs, 40);
             EXPECT_EQ(f.txtSize, 32767);
             EXPECT_EQ(f.txtRate, -32768);
         }},
        {"<w:highlight w:val=\"none\"/>", [](const XForm& f) { EXPECT_TRUE(SameColor(f.txtBack, 0xFFFF, 0xFFFF, 0xFFFF)); }},
        {"<w:highlight w:val=\"dark-blue\"/>", [](const XForm& f) { EXPECT_TRUE(SameColor(f.txtBack, 0, 0, 0x8080)); }},
        {"<w:highlight w:val=\"darkBlue\"/>", [](const XForm& f) { EXPECT_TRUE(SameColor(f.txtBack, 0, 0, 0x8080)); }},
        {"<w:highlight w:val=\"purple\"/>",
         [](const XForm& f) {
             // A highlight name the reader does not know leaves the inherited colour alone but
             // still marks the field as set.
             EXPECT_TRUE(SameColor(f.txtBack, 1, 2, 3));
             EXPECT_TRUE(Bit(f.changeBits, kFormTxtBack));
         }},
        {"<w:u w:val=\"dash\" w:color=\"FF0000\"/>",
         [](const XForm& f) {
             // The colour attribute of an underline belongs to the underline. The last check
             // guards against it also marking the text colour, which has a field and bit of its
             // own.
             EXPECT_EQ(f.underlineEffect, 3);
             EXPECT_TRUE(SameColor(f.underlineColor, 0xFFFF, 0, 0));
             EXPECT_TRUE(Bit(f.changeBits, kFormUnderlineEffect) && Bit(f.changeBits, kFormUnderlineColor));
             EXPECT_FALSE(Bit(f.changeBits, kFormTxtFore));
         }},
        {"<w:u w:val=\"dash-long-heavy\"/>", [](const XForm& f) { EXPECT_EQ(f.underlineEffect, 12); }},
        {"<w:u w:val=\"wavyDbl\"/>", [](const XForm& f) { EXPECT_EQ(f.underlineEffect, 15); }},
        {"<w:u w:val=\"none\"/>",
         [](const XForm& f) {
             // Turning the underline off is itself a change: the flag is cleared while the face
             // bit stays set, so the mask still says that this run decides its own face.
             EXPECT_FALSE(f.txtFace & kFaceUnderline);
             EXPECT_TRUE(Bit(f.changeBits, kFormTxtFace));
         }},
        {"<w:u w:val=\"words\"/>", [](const XForm& f) { EXPECT_TRUE(f.txtFace & kFaceWordUnderline); }},
        {"<w:vertAlign w:val=\"baseline\"/>", [](const XForm& f) { EXPECT_FALSE(f.txtFace & kFaceSuperscript); }},
        {"<w:vertAlign w:val=\"subscript\"/>", [](const XForm& f) { EXPECT_TRUE(f.txtFace & kFaceSubscript); }},
        {"<w:b-cs/>",
         [](const XForm& f) {
             // The b-cs element goes to txtFaceCs with its own bit, apart from the txtFace flags
             // that a plain w:b changes.
             EXPECT_TRUE(f.txtFaceCs & kFaceBold);
             EXPECT_TRUE(Bit(f.changeBits, kFormTxtFaceCs));
         }},
        {"<w:iCs/>", [](const XForm& f) { EXPECT_TRUE(f.txtFaceCs & kFaceItalic); }},
        {"<w:caps/><w:vanish/><w:imprint w:val=\"1\"/>",
         [](const XForm& f) { EXPECT_EQ(f.txtFace & (kFaceAllCaps | kFaceHidden | kFaceEngrave),
                                        kFaceAllCaps | kFaceHidden | kFaceEngrave); }},
        {"<w:color w:val=\"00FF00\"/><w:spacing w:val=\"-20\"/><w:kern w:val=\"16\"/><w:position w:val=\"6\"/>",
         [](const XForm& f) {
             // Unlike the font size, these three numbers are stored unscaled, sign included: -20,
             // 16 and 6 come out as they went in.
             EXPECT_TRUE(SameColor(f.txtFore, 0, 0xFFFF, 0));
             EXPECT_EQ(f.txtSpacing, -20);
             EXPECT_EQ(f.txtKern, 16);
             EXPECT_EQ(f.txtBase, 6);
         }},
        {"<w:effect w:val=\"antsRed\"/><w:em w:val=\"underDot\"/><w:noProof/><w:cs/>",
         [](const XForm& f) {
             EXPECT_EQ(f.blinkingEffect, 5);
             EXPECT_EQ(f.txtFill, 4);
             EXPECT_EQ(f.noProof, 1);
             EXPECT_EQ(f.txtBidi, 1);
         }},
        {"<w:bdr w:val=\"single\" w:sz=\"8\"/><w:shd w:val=\"pct-20\" w:fill=\"FF0000\"/>",
         [](const XForm& f) {
             // A border size of 8 is stored as 20, a factor of 2.5, which the paragraph border
             // case below repeats with 4 becoming 10. The border and the shading each set two
             // bits, one for the description and one for its type field.
             EXPECT_EQ(f.borderType, 16);
             EXPECT_EQ(f.border.borderSize, 20);
             EXPECT_EQ(f.shadingType, 1);
             EXPECT_EQ(f.shading.patternType, 220);
             EXPECT_TRUE(Bit(f.changeBits, kFormBorder) && Bit(f.changeBits, kFormBorderType) &&
                         Bit(f.changeBits, kFormShading) && Bit(f.changeBits, kFormShadingType));
         }},
    };
    for (const RunCase& c : cases) {
        Fragment rPr(std::string("<w:rPr>") + c.xml + "</w:rPr>");
        // A new record for each case, because BuildRun changes it in place and a flag left by one
        // case would alter the next.
        XForm form = InheritedForm();
        fReader.BuildRun(rPr.Root(), form, nullptr, 1);
        // The trace is attached to failures reported while it is in scope, so it has to come
        // before the check. Without it a failing lambda would not say which XML it was given.
        SCOPED_TRACE(c.xml);
        c.check(form);
    }
}

TEST_F(PropsTest, RunFontsTakeTheThemeFirst)
{
    // The ascii slot is given both a plain name and a theme name, and the theme one must win
    // whatever the attribute order. The other slots have a plain name alone and take that.
    Fragment rPr("<w:rPr><w:rFonts w:ascii=\"Arial\" w:asciiTheme=\"minorHAnsi\" w:h-ansi=\"Courier\" "
                 "w:fareast=\"MS Mincho\" w:cs=\"Tahoma\" w:hint=\"eastAsia\"/></w:rPr>");
    XForm form;
    DefForm(form);
    form.changeBits = 0;
    fReader.BuildRun(rPr.Root(), form, nullptr, 1);
    // Fonts are compared by id, so these checks rely on the reader giving the same id for the same
    // name when asked again.
    EXPECT_EQ(form.txtFontAscii, fReader.FontId("minorHAnsi"));
    EXPECT_EQ(form.txtFontHAnsi, fReader.FontId("Courier"));
    EXPECT_EQ(form.txtFontEa, fReader.FontId("MS Mincho"));
    EXPECT_EQ(form.txtFontCs, fReader.FontId("Tahoma"));
    EXPECT_EQ(form.txtHint, 4);
    for (long bit : {kFormTxtHint, kFormTxtFontAscii, kFormTxtFontHAnsi, kFormTxtFontEa, kFormTxtFontCs})
        EXPECT_TRUE(Bit(form.changeBits, bit)) << bit;

    // The record from the first read is used again on purpose. It holds Courier and hint 4, so
    // finding Times and hint 2 afterwards proves that wx:font replaces earlier values.
    Fragment old("<w:rPr><wx:font wx:val=\"Times\"/></w:rPr>");
    fReader.BuildRun(old.Root(), form, nullptr, 1);
    EXPECT_EQ(form.txtFontHAnsi, fReader.FontId("Times"));
    EXPECT_EQ(form.txtHint, 2);
}

// As with runs, the XML is the inside of the element, here a w:pPr. The checks also depend on the
// inherited border, outline level and tab stop that the loop sets up.
struct ParaCase {
    const char* xml;
    std::function<void(const XRule&)> check;
};

TEST_F(PropsTest, ParagraphProperties)
{
    const ParaCase cases[] = {
        {"<w:spacing w:before=\"120\" w:beforeLines=\"50\" w:after=\"60\"/>",
         [](const XRule& r) {
             // When both forms are given, the count in lines wins over the plain distance: 50 is
             // stored with unit -1 and the 120 is dropped. The space after has the plain form
             // alone and keeps unit 0.
             EXPECT_EQ(r.spaceBefore, 50);
             EXPECT_EQ(r.spaceBeforeUnit, -1);
             EXPECT_EQ(r.spaceAfter, 60);
             EXPECT_EQ(r.spaceAfterUnit, 0);
         }},
        {"<w:spacing w:line-rule=\"auto\"/>",
         [](const XRule& r) {
             // A rule without a line value still counts: the leading becomes 0 with unit -1, and
             // the unit is marked.
             EXPECT_EQ(r.leading, 0);
             EXPECT_EQ(r.leadingUnit, -1);
             EXPECT_TRUE(Bit(r.changeBits, kRuleLeadingUnit));
         }},
        {"<w:spacing w:line=\"360\" w:lineRule=\"exact\"/>",
         [](const XRule& r) {
             EXPECT_EQ(r.leading, 360);
             EXPECT_EQ(r.leadingUnit, 1);
         }},
        {"<w:spacing w:line=\"276\" w:lineRule=\"auto\"/>", [](const XRule& r) { EXPECT_EQ(r.leading, 276); }},
        {"<w:ind w:left=\"720\" w:first-line=\"360\" w:hangingChars=\"100\"/>",
         [](const XRule& r) {
             // The hanging amount in characters has a field of its own and does not displace the
             // first-line indent. Marks follow the attributes that are present, so the absent
             // right indent stays unmarked.
             EXPECT_EQ(r.indentLeft, 720);
             EXPECT_EQ(r.indentFirst, 360);
             EXPECT_EQ(r.indentHangingCh, 100);
             EXPECT_TRUE(Bit(r.changeBits, kRuleIndentFirst) && !Bit(r.changeBits, kRuleIndentRight));
         }},
        // A false flag is no flag: keep-with-next stays off.
        {"<w:keepNext w:val=\"0\"/>", [](const XRule& r) { EXPECT_EQ(r.keepandPageBreak & 2, 0); }},
        {"<w:keepNext/><w:pageBreakBefore w:val=\"on\"/>",
         [](const XRule& r) { EXPECT_EQ(r.keepandPageBreak & 6, 6); }},
        {"<w:widowControl w:val=\"0\"/>",
         [](const XRule& r) {
             // Switching the control off clears bit 8 of the shared flag word but still marks the
             // word as set, so "off" can be told from "not mentioned".
             EXPECT_EQ(r.keepandPageBreak & 8, 0);
             EXPECT_TRUE(Bit(r.changeBits, kRuleKeepandPageBreak));
         }},
        {"<w:widowControl w:val=\"1\"/>", [](const XRule& r) { EXPECT_EQ(r.keepandPageBreak & 8, 8); }},
        // The inherited bottom border (see the setup below) is not counted twice.
        {"<w:pBdr><w:bottom w:val=\"single\" w:sz=\"4\"/></w:pBdr>",
         [](const XRule& r) {
             // The sides are a bit mask in which 2 is the bottom. The rule already has that bit,
             // so adding instead of combining would give 4.
             EXPECT_EQ(r.borderType, 2);
             EXPECT_EQ(r.borderBottom.borderSize, 10);
         }},
        {"<w:pBdr><w:top w:val=\"double\"/><w:left w:val=\"single\"/></w:pBdr>",
         [](const XRule& r) {
             // Top is 1 and left is 8, joined to the inherited bottom 2, giving 11. Naming some
             // sides does not remove the others.
             EXPECT_EQ(r.borderType, 2 | 1 | 8);
             EXPECT_TRUE(Bit(r.changeBits, kRuleBorderType) && Bit(r.changeBits, kRuleBorderTop));
         }},
        {"<w:jc w:val=\"both\"/><w:bidi/><w:contextualSpacing/>",
         [](const XRule& r) {
             EXPECT_EQ(r.justification, 3);
             EXPECT_EQ(r.direction, 1);
             EXPECT_EQ(r.contextualSpacing, 1);
         }},
        // The level replaces the inherited one instead of adding to it.
        {"<w:outlineLvl w:val=\"1\"/>",
         [](const XRule& r) {
             // The attribute value 1 is stored as 2, and the inherited 4 must be gone. Combining
             // the two would leave 6.
             EXPECT_EQ(r.outlineLevelOrSubdocument, 2);
             EXPECT_TRUE(Bit(r.changeBits, kRuleOutlineLevel));
         }},
        {"<w:shd w:val=\"clear\" w:fill=\"00FF00\"/><w:framePr w:w=\"100\" w:dropCap=\"drop\" w:lines=\"2\"/>",
         [](const XRule& r) {
             EXPECT_EQ(r.shadingType, 1);
             EXPECT_EQ(r.shading.patternType, 1);
             EXPECT_EQ(r.frameType, 1);
             EXPECT_EQ(r.frame.dropcapLines, 2);
         }},
        // Tab stops: appended to the inherited stop at 1440, cleared by position, duplicates kept.
        {"<w:tabs><w:tab w:val=\"center\" w:pos=\"2880\"/><w:tab w:val=\"right\" w:leader=\"dot\" w:pos=\"2880\"/>"
         "<w:tab w:val=\"left\"/></w:tabs>",
         [](const XRule& r) {
             // One inherited stop plus two new ones. The two at 2880 are both kept, and the last
             // element has no position and is dropped, so the count is 3 and not 4. The assertion
             // stops the check before it indexes stops that are not there.
             ASSERT_EQ(r.tabs.tabs, 3);
             EXPECT_EQ(r.tabs.tab[1].tabJust, 1);
             EXPECT_EQ(r.tabs.tab[2].tabIndent, 2880);
             // The leader is stored as a character code; 46 is the ASCII full stop.
             EXPECT_EQ(r.tabs.tab[2].tabLead, 46);
         }},
        {"<w:tabs><w:tab w:val=\"clear\" w:pos=\"1440\"/><w:tab w:val=\"decimal\" w:pos=\"100\"/></w:tabs>",
         [](const XRule& r) {
             // Clearing removes the inherited stop from the array, so the new one moves into index
             // 0 and the count stays 1.
             ASSERT_EQ(r.tabs.tabs, 1);
             EXPECT_EQ(r.tabs.tab[0].tabJust, 4);
             EXPECT_EQ(r.tabs.tab[0].tabIndent, 100);
         }},
        {"<w:tabs><w:tab w:val=\"clear\" w:pos=\"999\"/></w:tabs>",
         [](const XRule& r) {
             // Clearing a position that holds no stop removes nothing, but the tab list is still
             // marked as changed.
             EXPECT_EQ(r.tabs.tabs, 1);
             EXPECT_TRUE(Bit(r.changeBits, kRuleTabs));
         }},
    };
    for (const ParaCase& c : cases) {
        Fragment pPr(std::string("<w:pPr>") + c.xml + "</w:pPr>");
        XPage page;
        XRule rule;
        XForm form;
        DefPage(page, 2);
        DefRule(rule);
        DefForm(form);
        // The inherited state the cases above count on: a bottom border, an outline level of 4 and
        // a single stop at 1440. The mask stays as DefRule leaves it, and the last check in the
        // loop needs the keep bit from there, since a case such as the plain spacing ones has
        // nothing that would set it.
        rule.borderType = 2;
        rule.outlineLevelOrSubdocument = 4;
        rule.tabs.tabs = 1;
        rule.tabs.tab[0] = {0, 0, 1440, 0};
        fReader.BuildParagraph(pPr.Root(), page, rule, form, nullptr, 1);
        SCOPED_TRACE(c.xml);
        c.check(rule);
        // Inherited bits stay.
        EXPECT_TRUE(Bit(rule.changeBits, kRuleKeepandPageBreak));
    }
}

// The array holds kMaxTabs stops, and the earliest ones win. Stops are placed at 100, 200 and so
// on, so the last slot must hold number 65 at 6500; a later stop there would mean the overflow had
// overwritten it.
TEST_F(PropsTest, SeventyTabStopsKeepSixtyFive)
{
    std::string xml = "<w:pPr><w:tabs>";
    for (int i = 1; i <= 70; i++) xml += "<w:tab w:val=\"left\" w:pos=\"" + std::to_string(i * 100) + "\"/>";
    xml += "</w:tabs></w:pPr>";
    Fragment pPr(xml);
    XPage page;
    XRule rule;
    XForm form;
    DefPage(page, 2);
    DefRule(rule);
    DefForm(form);
    fReader.BuildParagraph(pPr.Root(), page, rule, form, nullptr, 1);
    EXPECT_EQ(rule.tabs.tabs, kMaxTabs);
    EXPECT_EQ(rule.tabs.tab[kMaxTabs - 1].tabIndent, 6500);
}

TEST_F(PropsTest, PositionalTabIsAPositionFromTheMargin)
{
    // An element no row knows starts the search; the w:ptab sits in the paragraph's run.
    Fragment p("<w:p><w:pPr><w:ind w:right=\"400\"/><w:rsid/></w:pPr>"
               "<w:r><w:ptab w:relativeTo=\"indent\" w:alignment=\"right\" w:leader=\"dot\"/></w:r></w:p>");
    XPage page;
    XRule rule;
    XForm form;
    DefPage(page, 2);
    DefRule(rule);
    DefForm(form);
    // Leaves 12000 - 1000 - 2000 = 9000 between the margins, the width from which the expected
    // stop is worked out.
    page.pageWidth = 12000;
    page.leftMargin = 1000;
    page.rightMargin = 2000;
    // The paragraph properties are passed as a node inside the whole w:p, because the reader has
    // to reach the run beside them. The first child is taken as the w:pPr, so the fragment must
    // have no text or other element in front of it.
    fReader.BuildParagraph(p.Root()->children, page, rule, form, nullptr, 1);
    ASSERT_EQ(rule.tabs.tabs, 1);
    EXPECT_EQ(rule.tabs.tab[0].tabJust, 2);
    EXPECT_EQ(rule.tabs.tab[0].tabLead, 46);
    // The right indent of 400, read from the same properties, comes off the 9000 between the
    // margins, giving 8600.
    EXPECT_EQ(rule.tabs.tab[0].tabIndent, 9000 - 400);

    // Known elements alone never search.
    Fragment plain("<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:ptab w:relativeTo=\"margin\" "
                   "w:alignment=\"center\"/></w:r></w:p>");
    // Removes the stop found by the first read; otherwise the count below would be 1 even with no
    // search.
    DefRule(rule);
    fReader.BuildParagraph(plain.Root()->children, page, rule, form, nullptr, 1);
    EXPECT_EQ(rule.tabs.tabs, 0);
}

TEST_F(PropsTest, ListMembershipTakesTheLevelIndents)
{
    // The indents are reached in three steps: number 7 points to abstract definition 4, whose
    // level 1 holds left 1440 and hanging 360.
    Fragment numbering("<w:numbering>"
                       "<w:abstractNum w:abstractNumId=\"4\"><w:lvl w:ilvl=\"1\"><w:pPr><w:ind w:left=\"1440\" "
                       "w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum>"
                       "<w:num w:numId=\"7\"><w:abstractNumId w:val=\"4\"/></w:num></w:numbering>");
    // The definitions must be loaded before any paragraph is read, because the list lookup takes
    // place inside BuildParagraph.
    fReader.BuildListDefsTable(numbering.Root());
    const struct {
        const char* xml;
        int16_t ilvl;
        int32_t left;
    } cases[] = {
        // The level's indents, then what the paragraph says after its list membership.
        {"<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"7\"/></w:numPr>", 1, 1440},
        {"<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"7\"/></w:numPr><w:ind w:left=\"100\"/>", 1, 100},
        // A list that names no definition keeps the values and gets no indents.
        {"<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"99\"/></w:numPr>", 1, 0},
        // Level 9 names no level.
        {"<w:numPr><w:ilvl w:val=\"9\"/><w:numId w:val=\"7\"/></w:numPr>", 0, 0},
    };
    for (const auto& c : cases) {
        Fragment pPr(std::string("<w:pPr>") + c.xml + "</w:pPr>");
        XPage page;
        XRule rule;
        XForm form;
        DefPage(page, 2);
        DefRule(rule);
        DefForm(form);
        fReader.BuildParagraph(pPr.Root(), page, rule, form, nullptr, 1);
        SCOPED_TRACE(c.xml);
        // A level number with no level behind it, 9 here, ends as 0. An unknown list id does not
        // have that effect: level 1 is kept and just the indents are missing. The level bit is set
        // in both cases.
        EXPECT_EQ(rule.level.ilvl, c.ilvl);
        EXPECT_EQ(rule.indentLeft, c.left);
        EXPECT_TRUE(Bit(rule.changeBits, kRuleLevel));
    }

    // Word 2003 list membership with the number text as displayed.
    Fragment old("<w:pPr><w:listPr><w:ilvl w:val=\"1\"/><w:ilfo w:val=\"7\"/>"
                 "<wx:t wx:val=\"2.\" wx:wTabBefore=\"10\"/><wx:font wx:val=\"Symbol\"/></w:listPr></w:pPr>");
    XPage page;
    XRule rule;
    XForm form;
    DefPage(page, 2);
    DefRule(rule);
    DefForm(form);
    fReader.BuildParagraph(old.Root(), page, rule, form, nullptr, 1);
    // The older w:ilfo value lands in the same record as the newer list id.
    EXPECT_EQ(rule.level.ls, 7);
    ASSERT_EQ(rule.level.listTextLength, 2);
    EXPECT_EQ(rule.level.listText[0], u'2');
    EXPECT_EQ(rule.level.wTabBefore, 10);
    EXPECT_STREQ(rule.level.font, "Symbol");
    // Proves that the older spelling also finds the loaded definitions: the paragraph has no
    // indent of its own, so the 360 can come from level 1 of list 7 alone.
    EXPECT_EQ(rule.indentHanging, 360);
}

// The XML is the inside of a w:sectPr. The page handed to the check began with every bit set, so a
// clear bit means that the reader cleared it.
struct SectCase {
    const char* xml;
    std::function<void(const XPage&)> check;
};

TEST_F(PropsTest, SectionProperties)
{
    const SectCase cases[] = {
        {"<w:pgSz w:w=\"12240\" w:h=\"15840\"/>",
         [](const XPage& p) {
             EXPECT_EQ(p.pageWidth, 12240);
             EXPECT_EQ(p.pageHeight, 15840);
             EXPECT_TRUE(Bit(p.changeBits, kPagePageWidth) && Bit(p.changeBits, kPagePageHeight));
             EXPECT_FALSE(Bit(p.changeBits, kPageOrientation));
         }},
        {"<w:pgSz w:w=\"99999\" w:h=\"12240\" w:orient=\"landscape\"/><w:pgMar w:top=\"-40000\" w:left=\"1800\" "
         "w:gutter=\"10\" w:header=\"720\"/>",
         [](const XPage& p) {
             // Page measures are kept within 16 bits, so 99999 becomes 32767 and a top margin of
             // -40000 becomes -32768.
             EXPECT_EQ(p.pageWidth, 32767);
             EXPECT_EQ(p.orientation, 1);
             EXPECT_EQ(p.topMargin, -32768);
             EXPECT_EQ(p.leftMargin, 1800);
             EXPECT_EQ(p.gutter, 10);
             EXPECT_EQ(p.headerEdge, 720);
             EXPECT_FALSE(Bit(p.changeBits, kPageRightMargin));
         }},
        {"<w:lnNumType w:countBy=\"5\" w:start=\"0\" w:restart=\"newSection\" w:distance=\"360\"/>",
         [](const XPage& p) {
             // The element's presence turns line numbering on. A start of 0 is stored as 1, while
             // the interval and distance are taken as given.
             EXPECT_EQ(p.lineNumber.hasLineNumber, 1);
             EXPECT_EQ(p.lineNumber.countBy, 5);
             EXPECT_EQ(p.lineNumber.startAt, 1);
             EXPECT_EQ(p.lineNumber.restartType, 2);
             EXPECT_EQ(p.lineNumber.fromText, 360);
             EXPECT_TRUE(Bit(p.changeBits, kPageLineNumber));
         }},
        {"<w:lnNumType w:count-by=\"2\" w:restart=\"new-page\"/>",
         [](const XPage& p) {
             EXPECT_EQ(p.lineNumber.countBy, 2);
             EXPECT_EQ(p.lineNumber.restartType, 3);
         }},
        {"<w:pgNumType w:fmt=\"upperRoman\"/>",
         [](const XPage& p) {
             // Without a start value the numbering gets restart type 1; the next case gives a
             // start of 3 and gets type 2. The restart type is therefore derived, not read from an
             // attribute.
             EXPECT_EQ(p.pageNumber.format, 6);
             EXPECT_EQ(p.pageNumber.restartType, 1);
         }},
        {"<w:pgNumType w:start=\"3\" w:chapStyle=\"1\" w:chapSep=\"emDash\"/>",
         [](const XPage& p) {
             EXPECT_EQ(p.pageNumber.startAt, 3);
             EXPECT_EQ(p.pageNumber.restartType, 2);
             EXPECT_EQ(p.pageNumber.headingLevel, 1);
             EXPECT_EQ(p.pageNumber.separator, 4);
         }},
        {"<w:cols w:num=\"2\" w:space=\"720\" w:sep=\"1\"/>",
         [](const XPage& p) {
             // With no w:col children and no equalWidth attribute, both column description bits
             // must be cleared, even though they were set beforehand.
             EXPECT_EQ(p.columns, 2);
             EXPECT_EQ(p.spaceBetweenColumns, 720);
             EXPECT_EQ(p.lineBetweenColumns, 1);
             EXPECT_FALSE(Bit(p.changeBits, kPageNotEqualWidthColumns));
             EXPECT_FALSE(Bit(p.changeBits, kPageColumnsDesc));
         }},
        {"<w:titlePg/><w:vAlign w:val=\"bottom\"/><w:textFlow w:val=\"tbRl\"/><w:bidi/><w:rtlGutter/>",
         [](const XPage& p) {
             EXPECT_EQ(p.titlePage, 1);
             EXPECT_EQ(p.textVerticalAlignment, 1);
             EXPECT_EQ(p.textFlow, 1);
             EXPECT_EQ(p.direction, 1);
             EXPECT_EQ(p.rtlGutter, 1);
         }},
        {"<w:titlePg w:val=\"0\"/>",
         [](const XPage& p) {
             EXPECT_EQ(p.titlePage, 0);
             EXPECT_TRUE(Bit(p.changeBits, kPageTitlePage));
         }},
        {"<w:pgBorders w:offsetFrom=\"page\" w:zOrder=\"back\"><w:right w:val=\"single\" w:sz=\"4\"/>"
         "<w:top w:val=\"apples\" w:sz=\"12\"/></w:pgBorders>",
         [](const XPage& p) {
             // "apples" is a picture border, and its size is scaled by 20, so 12 becomes 240,
             // where a line border uses 2.5. The mask 1 | 4 holds top and right whatever order the
             // children come in.
             EXPECT_EQ(p.borderArt, 1);
             EXPECT_EQ(p.borderTop.borderSize, 240);
             EXPECT_EQ(p.borderType, 1 | 4);
             // Measuring from the page contributes 0x80, as the Word 2003 test shows by itself,
             // and the back order adds 0x02.
             EXPECT_EQ(p.borderOptions, 0x82);
             for (long bit : {kPageBorderTop, kPageBorderRight, kPageBorderArt, kPageBorderType, kPageBorderOptions})
                 EXPECT_TRUE(Bit(p.changeBits, bit)) << bit;
         }},
        {"<w:footnotePr><w:numFmt w:val=\"lowerRoman\"/></w:footnotePr>"
         "<w:endnotePr><w:pos w:val=\"sectEnd\"/><w:numStart w:val=\"4\"/><w:numRestart w:val=\"eachSect\"/></w:endnotePr>",
         [](const XPage& p) {
             // A footnote element that gives just a number format still turns the notes on. The
             // endnote position goes to docPlacement, whereas a footnote's goes to pagePlacement.
             EXPECT_EQ(p.footnote.hasNotes, 1);
             EXPECT_EQ(p.footnote.format, 5);
             EXPECT_EQ(p.endnote.docPlacement, 1);
             EXPECT_EQ(p.endnote.startAt, 4);
             EXPECT_EQ(p.endnote.restartType, 2);
             EXPECT_TRUE(Bit(p.changeBits, kPageFootnote) && Bit(p.changeBits, kPageEndnote));
         }},
    };
    for (const SectCase& c : cases) {
        Fragment sectPr(std::string("<w:sectPr>") + c.xml + "</w:sectPr>");
        XPage page;
        DefPage(page, 2);
        // Starting with all bits set shows that BuildSection discards the old mask. With an empty
        // mask the EXPECT_FALSE checks would pass whether it did or not.
        page.changeBits = ~0ull;
        fReader.BuildSection(sectPr.Root(), page, nullptr, 1);
        SCOPED_TRACE(c.xml);
        c.check(page);
    }
}

// Fourteen columns are offered and the twelfth slot must still hold the twelfth: width 1200 and
// space 12. The w:num of 3 does not limit how many are read, and equalWidth is stored inverted, 0
// giving notEqualWidthColumns 1.
TEST_F(PropsTest, UnequalColumnsKeepTwelve)
{
    std::string xml = "<w:sectPr><w:cols w:num=\"3\" w:equalWidth=\"0\">";
    for (int i = 1; i <= 14; i++)
        xml += "<w:col w:w=\"" + std::to_string(i * 100) + "\" w:space=\"" + std::to_string(i) + "\"/>";
    xml += "</w:cols></w:sectPr>";
    Fragment sectPr(xml);
    XPage page;
    DefPage(page, 2);
    fReader.BuildSection(sectPr.Root(), page, nullptr, 1);
    EXPECT_EQ(page.notEqualWidthColumns, 1);
    EXPECT_EQ(page.columnsDesc.columnWidth[11], 1200);
    EXPECT_EQ(page.columnsDesc.columnSpace[11], 12);
    EXPECT_TRUE(Bit(page.changeBits, kPageColumnsDesc));
}

// Here the XML is the complete element, not its inside, because the loop looks at the root's name
// to choose which reader function to call.
struct TableCase {
    const char* xml;
    std::function<void(const XRows&)> check;
};

TEST_F(PropsTest, TableProperties)
{
    const TableCase cases[] = {
        {"<w:tblPr><w:tblLook w:val=\"04A0\"/><w:tblOverlap w:val=\"never\"/><w:jc/></w:tblPr>",
         [](const XRows& r) {
             // The look value is read as hexadecimal. A w:jc without a value still marks its
             // field.
             EXPECT_EQ(r.tblLook, 0x04A0);
             EXPECT_EQ(r.tblOverlap, 1);
             EXPECT_TRUE(Bit(r.changeBits, kRowsJc) && Bit(r.changeBits, kRowsOverlap));
             // The grid read for the row before its table properties keeps its bit.
             EXPECT_TRUE(Bit(r.changeBits, kRowsGrid));
             // The height bit was set before the call and must be gone: table properties start the
             // mask over, except for the grid.
             EXPECT_FALSE(Bit(r.changeBits, kRowsHeight));
         }},
        {"<w:tblPr><w:tblOverlap w:val=\"overlap\"/><w:tblW w:w=\"5000\" w:type=\"pct\"/>"
         "<w:tblLayout w:type=\"fixed\"/></w:tblPr>",
         [](const XRows& r) {
             EXPECT_EQ(r.tblOverlap, 0);
             EXPECT_TRUE(Bit(r.changeBits, kRowsOverlap));
             EXPECT_EQ(r.tblW.type, 2);
             EXPECT_EQ(r.tblW.value, 5000);
             EXPECT_TRUE(Bit(r.changeBits, kRowsLayout));
         }},
        {"<w:tblPr><w:tblpPr w:leftFromText=\"180\" w:vertAnchor=\"page\" w:horzAnchor=\"margin\" "
         "w:tblpXSpec=\"center\" w:tblpY=\"-20\"/><w:tblBorders><w:insideV w:val=\"dotted\"/></w:tblBorders>"
         "<w:tblCellMar><w:left w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr>",
         [](const XRows& r) {
             // Having a w:tblpPr at all makes the table a floating one; no attribute says so.
             EXPECT_EQ(r.tblpPr.floatingTable, 1);
             EXPECT_EQ(r.tblpPr.leftFromText, 180);
             EXPECT_EQ(r.tblpPr.vertAnchor, 2);
             EXPECT_EQ(r.tblpPr.horzAnchor, 1);
             EXPECT_EQ(r.tblpPr.tblpXSpec, 1);
             EXPECT_EQ(r.tblpPr.tblpY, -20);
             EXPECT_EQ(r.tblBorders.insideV.borderType, 5);
             EXPECT_EQ(r.tblCellMar.left.value, 108);
             EXPECT_TRUE(Bit(r.changeBits, kRowsBorderInsideV) && Bit(r.changeBits, kRowsMarginLeft));
         }},
        // A row's exceptions add their fields and leave what the table set.
        {"<w:tblPrEx><w:jc w:val=\"center\"/></w:tblPrEx>",
         [](const XRows& r) {
             // The height bit survives here, unlike in the tblPr cases, because a row's exceptions
             // are laid over what the table has already set.
             EXPECT_EQ(r.jc, 1);
             EXPECT_TRUE(Bit(r.changeBits, kRowsHeight) && Bit(r.changeBits, kRowsJc));
         }},
        {"<w:trPr><w:cantSplit/><w:trHeight w:val=\"400\" w:hRule=\"exact\"/><w:tblHeader w:val=\"false\"/>"
         "<w:gridBefore w:val=\"1\"/><w:wAfter w:w=\"20\" w:type=\"dxa\"/><w:jc/></w:trPr>",
         [](const XRows& r) {
             EXPECT_EQ(r.cantSplit, 1);
             EXPECT_EQ(r.trHeight.rule, 1);
             EXPECT_EQ(r.trHeight.value, 400);
             EXPECT_EQ(r.tblHeader, 0);
             EXPECT_EQ(r.gridBefore, 1);
             EXPECT_EQ(r.wAfter.value, 20);
             EXPECT_TRUE(Bit(r.changeBits, kRowsCantSplit) && Bit(r.changeBits, kRowsHeader));
             // A w:jc inside row properties does not mark the table's alignment, though the same
             // empty element does inside w:tblPr.
             EXPECT_FALSE(Bit(r.changeBits, kRowsJc));
         }},
    };
    for (const TableCase& c : cases) {
        Fragment el(c.xml);
        XRule rule;
        XForm form;
        DefRule(rule);
        DefForm(form);
        // A reference into the rule, so BuildTable receives the same record twice, once within the
        // rule and once directly. A copy here would not test that arrangement.
        XRows& rows = rule.rows;
        rows.changeBits = 0;
        // Two seeded bits tell the behaviours apart: the grid bit must survive table properties,
        // while the height bit goes with w:tblPr and stays with w:tblPrEx.
        BbitSet(&rows.changeBits, kRowsGrid);
        BbitSet(&rows.changeBits, kRowsHeight);
        SCOPED_TRACE(c.xml);
        if (VerifyNode(el.Root(), "w", "trPr")) {
            // Starts at a value other than 0, so the check proves that the reader wrote the
            // conditions when the row names none.
            short conditions = -1;
            fReader.BuildTableRow(el.Root(), conditions, rows);
            EXPECT_EQ(conditions, 0);
        } else {
            char* id = fReader.BuildTable(el.Root(), rule, form, rows);
            EXPECT_EQ(id, nullptr);
        }
        c.check(rows);
    }

    Fragment cnf("<w:trPr><w:cnfStyle w:val=\"100000000001\"/></w:trPr>");
    XRows rows = {};
    short conditions = 0;
    fReader.BuildTableRow(cnf.Root(), conditions, rows);
    // The string is not read as one plain binary number, which would give 0x0801. Its two set
    // digits are mapped to bits 0x0400 and 0x0001.
    EXPECT_EQ(conditions, 0x0401);
}

TEST_F(PropsTest, CellPropertiesMarkOnlyTheDefaultCell)
{
    Fragment tcPr("<w:tcPr><w:vAlign w:val=\"center\"/><w:hmerge/><w:vmerge w:val=\"restart\"/>"
                  "<w:gridSpan w:val=\"2\"/><w:tcW w:w=\"1440\" w:type=\"dxa\"/>"
                  "<w:tcBorders><w:insideH w:val=\"single\"/><w:tl2br w:val=\"double\"/></w:tcBorders>"
                  "<w:textDirection w:val=\"btLr\"/><w:noWrap/></w:tcPr>");
    XRows rows = {};
    // Marks the top border as not overridden. The fragment has no top border, so the -1 must still
    // be there after the read.
    rows.cells[2].tcBorders.top = kNoOverrideBorder;
    // An index from 0 up writes to that cell and leaves the row's mask at 0, because the mask
    // describes the default cell. The condition value 0x0005 is passed through to the cell's
    // attributes.
    fReader.BuildTableCell(nullptr, 0, 0x0005, tcPr.Root(), rows, 2);
    const XRow& cell = rows.cells[2];
    EXPECT_EQ(rows.changeBits, 0u);
    EXPECT_EQ(cell.attributes, 0x0005);
    EXPECT_EQ(cell.vAlign, 1);
    // An empty hmerge counts as set and gives 1, while the "restart" value of vmerge gives 2.
    EXPECT_EQ(cell.hmerge, 1);
    EXPECT_EQ(cell.vmerge, 2);
    EXPECT_EQ(cell.gridSpan, 2);
    EXPECT_EQ(cell.tcW.value, 1440);
    EXPECT_EQ(cell.textFlow, 2);
    EXPECT_EQ(cell.noWrap, 1);
    // insideH is no border of a cell; the diagonal goes to the fifth slot.
    EXPECT_EQ(cell.tcBorders.top.borderType, -1);
    EXPECT_EQ(cell.tcBorders.insideH.borderType, 3);

    // Index -1 selects the default cell, defRow. The same properties now set bits in the row's
    // mask, which tells a style what it defines.
    XRows style = {};
    fReader.BuildTableCell(nullptr, 0, 0, tcPr.Root(), style, -1);
    EXPECT_EQ(style.defRow.vAlign, 1);
    for (long bit : {kCellVAlign, kCellHMerge, kCellVMerge, kCellGridSpan, kCellWidth, kCellBorderTl2br,
                     kCellTextFlow, kCellNoWrap})
        EXPECT_TRUE(Bit(style.changeBits, bit)) << bit;
    EXPECT_FALSE(Bit(style.changeBits, kCellBorderTop));

    // An index outside the row's cells writes nothing.
    fReader.BuildTableCell(nullptr, 0, 0, tcPr.Root(), rows, kMaxCells);
    // Of the negative indexes, -1 alone has a meaning here, so -2 is out of range just as
    // kMaxCells is.
    fReader.BuildTableCell(nullptr, 0, 0, tcPr.Root(), rows, -2);
}

// A row described from its table: the grid's right edges, the table's and the row's fields.
TEST_F(PropsTest, RowOfATableKeepsItsGrid)
{
    // Builds a table with one row and one cell. Explicit widths come first in the grid, followed
    // by the given number of columns 1000 wide.
    auto rowOf = [](int columns, const char* widths) {
        std::string grid;
        if (widths) grid = widths;
        for (int i = 0; i < columns; i++) grid += "<w:gridCol w:w=\"1000\"/>";
        return "<w:tbl><w:tblPr><w:jc w:val=\"center\"/></w:tblPr><w:tblGrid>" + grid +
               "</w:tblGrid><w:tr><w:tblPrEx><w:tblInd w:w=\"50\" w:type=\"dxa\"/></w:tblPrEx>"
               "<w:tc><w:tcPr><w:tcW w:w=\"200\"/></w:tcPr></w:tc></w:tr></w:tbl>";
    };
    // The third column has no width and is left out, so the right edges are 200, 500 and 600 and
    // the count is 3.
    Fragment small(rowOf(0, "<w:gridCol w:w=\"200\"/><w:gridCol w:w=\"300\"/><w:gridCol/><w:gridCol w:w=\"100\"/>"));
    Fragment wide(rowOf(70, nullptr));
    Fragment huge(rowOf(40, nullptr));
    // The array limits the count to 64, and edges stop at 32767: 70 columns would reach 70000 and
    // 40 would reach 40000. The cases hold pointers, so the fragments must outlive the loop.
    const struct {
        const Fragment* table;
        int16_t count;
        int16_t last;
    } cases[] = {{&small, 3, 600}, {&wide, 64, 32767}, {&huge, 40, 32767}};
    for (const auto& c : cases) {
        TTableRowsArray rows(&fReader);
        xmlNode* tr = FindChildren(c.table->Root()->children, "w", "tr", 0);
        XRule rule;
        XForm form;
        DefRule(rule);
        DefForm(form);
        // Just the w:tr is passed in; the grid and the table properties have to be found from its
        // place in the tree. That is why the row is looked up inside a complete table.
        rows.BuildTableRows(rule, form, tr);
        const XRows& r = rows.fRows;
        EXPECT_EQ(r.tblGrid.numOfColumns, c.count);
        EXPECT_EQ(r.tblGrid.columnRightPos[c.count - 1], c.last);
        // The table's properties and the row's exceptions leave the grid and each other marked.
        EXPECT_TRUE(Bit(r.changeBits, kRowsGrid) && Bit(r.changeBits, kRowsJc) && Bit(r.changeBits, kRowsInd));
        EXPECT_EQ(r.rows, 1);
        EXPECT_EQ(r.cells[0].tcW.value, 200);
    }
    // A new array for the first table, to check the running sum itself: 200, then 200 + 300 = 500.
    TTableRowsArray rows(&fReader);
    xmlNode* tr = FindChildren(small.Root()->children, "w", "tr", 0);
    XRule rule;
    XForm form;
    DefRule(rule);
    DefForm(form);
    rows.BuildTableRows(rule, form, tr);
    EXPECT_EQ(rows.fRows.tblGrid.columnRightPos[0], 200);
    EXPECT_EQ(rows.fRows.tblGrid.columnRightPos[1], 500);
}

// Both dialects spell the same elements and values their own way.
TEST_F(PropsTest, Word2003SpellingsMatch)
{
    Fragment rPr("<w:rPr><w:u w:val=\"dash-dot-dot-heavy\"/><w:highlight w:val=\"light-gray\"/></w:rPr>");
    XForm form;
    DefForm(form);
    fReader.BuildRun(rPr.Root(), form, nullptr, 1);
    EXPECT_EQ(form.underlineEffect, 8);
    EXPECT_TRUE(SameColor(form.txtBack, 0xC000, 0xC000, 0xC000));

    Fragment sectPr("<w:sectPr><w:footnotePr><w:pos w:val=\"beneath-text\"/><w:num-restart w:val=\"each-page\"/>"
                    "</w:footnotePr><w:pgBorders w:offset-from=\"page\"/></w:sectPr>");
    XPage page;
    DefPage(page, 2);
    fReader.BuildSection(sectPr.Root(), page, nullptr, 1);
    // "beneath-text" is stored as 0, so the restart type of 3 is the stronger sign that the
    // hyphenated children were recognised.
    EXPECT_EQ(page.footnote.pagePlacement, 0);
    EXPECT_EQ(page.footnote.restartType, 3);
    // With no order given, the page offset alone yields 0x80.
    EXPECT_EQ(page.borderOptions, 0x80);
}

} // namespace
