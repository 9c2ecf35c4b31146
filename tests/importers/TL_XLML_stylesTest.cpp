/*
 * Feeds small style sheets through a temporary unpacked workbook and checks the number format,
 * font, fill, border and table style that come out. Load writes the part, registers the folder in
 * the global relationships table and builds a CStyleSheet; Choose then parses column, row and cell
 * elements and asks that sheet for the style. Load therefore has to run before Choose. Several
 * tests use the format list kXfs, wrapped by Sheet into a whole document whose own first format
 * takes index 0.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BFormat.h"
#include "BResources.h"
#include "BXMLUtilities.h"
#include "TL_XLML_styles.h"
#include "TL_XLML_tables.h"
#include "WorkbookFixtures.h"

using fixtures::HFS;
using fixtures::TempDir;

namespace {

std::u16string Text(const std::u16string& s) { return s; }

// A style sheet read from an unpacked workbook holding the given "xl/styles.xml" (none
// when the text is empty).
class StyleSheetTest : public ::testing::Test {
protected:
    void SetUp() override { workbook::Setup(); }
    // The table outlives the test, so the folder registered by Load has to be dropped before the
    // next one.
    void TearDown() override { gRelationshipsTable->CleanRelationship(); }

    std::unique_ptr<CStyleSheet> Load(std::string const& styles)
    {
        if (!styles.empty()) fDir.Write("book/xl/styles.xml", styles);
        else fDir.Write("book/xl/workbook.xml", "<workbook/>");
        HFSUniStr255 name = HFS("book"), folder = fDir.Folder();
        // The constructor below takes no arguments and finds the part through this table, so the
        // folder must be registered first.
        gRelationshipsTable->UpdateUnzipper(&name, &folder, "xl", 1);
        return std::make_unique<CStyleSheet>();
    }

    // The style chosen for a position whose column, row and cell elements are given.
    CStyle* Choose(CStyleSheet& sheet, std::string const& col, std::string const& row, std::string const& cell)
    {
        // A wrapper element gives the parser its single root, and an element passed as an empty
        // string leaves its pointer null below. Resetting fDoc frees the document of the previous
        // call, so nodes from that call are gone.
        fDoc.reset(xmlReadDoc((const xmlChar*)("<p>" + col + row + cell + "</p>").c_str(), nullptr, nullptr, 0));
        xmlNode* c = nullptr;
        xmlNode* r = nullptr;
        xmlNode* x = nullptr;
        for (xmlNode* n = xmlDocGetRootElement(fDoc.get())->children; n; n = n->next) {
            std::string tag = (const char*)n->name;
            if (tag == "col") c = n;
            else if (tag == "row") r = n;
            else if (tag == "c") x = n;
        }
        sheet.UpdateStyle(c, r, x);
        return sheet.GetStyle();
    }

    TempDir fDir;
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> fDoc{nullptr, xmlFreeDoc};
};

// The trailing numbers are the indexes used in s and style attributes; they start at 1 because
// Sheet puts its own format first. Entry 5 names base format 7, although Sheet writes just bases 0
// and 1.
const char kXfs[] = "<xf numFmtId=\"14\" fontId=\"1\" applyNumberFormat=\"1\"/>"          // 1
                    "<xf numFmtId=\"164\" applyNumberFormat=\"0\" xfId=\"1\"/>"           // 2
                    "<xf numFmtId=\"10\" applyNumberFormat=\"true\" applyFont=\"true\"/>" // 3
                    "<xf numFmtId=\"2\"/>"                                                // 4
                    "<xf numFmtId=\"9\" xfId=\"7\"/>";                                    // 5

// The 11 point font is index 0, so fonts passed in start at 1, which is the fontId of entry 1 in
// kXfs.
std::string Sheet(std::string const& xfs, std::string const& numFmts = "", std::string const& fonts = "")
{
    return "<styleSheet><numFmts>" + numFmts + "</numFmts><fonts><font><sz val=\"11\"/></font>" + fonts +
           "</fonts><cellStyleXfs><xf numFmtId=\"0\"/><xf numFmtId=\"4\" applyNumberFormat=\"1\"/></cellStyleXfs>"
           "<cellXfs><xf numFmtId=\"0\" xfId=\"0\"/>" + xfs + "</cellXfs></styleSheet>";
}

} // namespace

TEST_F(StyleSheetTest, WorkbookFormatsReplaceBuiltInOnesAndFollowThem)
{
    auto sheet = Load(Sheet(kXfs, "<numFmt numFmtId=\"14\" formatCode=\"yyyy-mm-dd\"/>"
                                  "<numFmt numFmtId=\"164\" formatCode=\"0.000\"/>"));
    EXPECT_EQ(Text(sheet->fNumFmts->GetNumFmt(14)->fFormat), u"yyyy-mm-dd");
    EXPECT_EQ(Text(sheet->fNumFmts->GetNumFmt(164)->fFormat), u"0.000");
    EXPECT_EQ(Text(sheet->fNumFmts->GetNumFmt(10)->fFormat), u"0.00%");
    // One more than the 50 built-in formats: 164 was added, while 14 was replaced in place and not
    // counted twice.
    EXPECT_EQ(sheet->fNumFmts->GetSize(), 51);
    EXPECT_EQ(Text(Choose(*sheet, "", "", "<c s=\"1\"/>")->GetStyleNumFmt()->fFormat), u"yyyy-mm-dd");
}

TEST_F(StyleSheetTest, ChoosesTheCellRowOrColumnFormat)
{
    auto sheet = Load(Sheet(kXfs));
    // The cell's s attribute wins, then a row with customFormat, then the column's style, and
    // index 0 is what remains. With column 3, a custom row 4 and s="1", the cell takes entry 1,
    // whose id 14 is the date format; without the s, the row gives entry 4, id 2, 0.00. Entry 5
    // still yields 0% from its own id 9.
    struct Case {
        const char* col;
        const char* row;
        const char* cell;
        const char16_t* format;
    } cases[] = {
        {"", "", "<c/>", u"General"},
        {"", "", "<c s=\"4\"/>", u"0.00"},
        // a row's format counts only when it is a custom one, whatever the flag's value
        {"", "<row s=\"4\"/>", "<c/>", u"General"},
        {"", "<row s=\"4\" customFormat=\"0\"/>", "<c/>", u"0.00"},
        {"<col style=\"3\"/>", "", "<c/>", u"0.00%"},
        {"<col style=\"3\"/>", "<row s=\"4\" customFormat=\"1\"/>", "<c s=\"1\"/>", u"m\\/d\\/yy"},
        {"<col style=\"3\"/>", "<row s=\"4\" customFormat=\"1\"/>", "<c/>", u"0.00"},
        // applyNumberFormat 0 in the cell format leaves the empty format, base or not
        {"", "", "<c s=\"2\"/>", u""},
        // a format index or a base that the lists lack gives the empty style
        {"", "", "<c s=\"99\"/>", u""},
        {"", "", "<c s=\"5\"/>", u"0%"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Text(Choose(*sheet, c.col, c.row, c.cell)->GetStyleNumFmt()->fFormat), c.format)
            << c.col << c.row << c.cell;
}

TEST_F(StyleSheetTest, FlagsWrittenAsWordsApply)
{
    auto sheet = Load(Sheet(kXfs, "", "<font><b/><sz val=\"14\"/></font>"));
    CStyle* style = Choose(*sheet, "", "", "<c s=\"3\"/>");
    EXPECT_EQ(style->fApplyNumberFormat, 1);
    EXPECT_EQ(Text(style->GetStyleNumFmt()->fFormat), u"0.00%");
    EXPECT_EQ(style->GetStyleFont()->fBold, 0); // fontId 0
    style = Choose(*sheet, "", "", "<c s=\"1\"/>");
    EXPECT_EQ(style->GetStyleFont()->fBold, 1);
    // Sizes are kept in tenths of a point, so 14 becomes 140.
    EXPECT_EQ(style->GetStyleFont()->fSize, 140);
}

TEST_F(StyleSheetTest, PrettyPrintedSheetResolvesTheSameEntries)
{
    std::string pretty = Sheet(kXfs);
    // Line breaks and indents put whitespace text nodes between the elements, which must not count
    // when an index is looked up. The five characters put in end with the opening bracket, so a
    // step of 4 lands on it and the search goes on from there.
    for (size_t at = 0; (at = pretty.find("><", at)) != std::string::npos; at += 4) pretty.replace(at, 2, ">\n  <");
    auto sheet = Load(pretty);
    EXPECT_EQ(Text(Choose(*sheet, "", "", "<c s=\"4\"/>")->GetStyleNumFmt()->fFormat), u"0.00");
    EXPECT_EQ(Text(Choose(*sheet, "", "", "<c s=\"1\"/>")->GetStyleNumFmt()->fFormat), u"m\\/d\\/yy");
}

TEST_F(StyleSheetTest, FontsReadTheirProperties)
{
    auto sheet = Load("<styleSheet><fonts>"
                      "<font><b/><i val=\"0\"/><strike val=\"true\"/><sz val=\"11.5\"/><color rgb=\"FFFF0000\"/>"
                      "<name val=\"Arial\"/><family val=\"2\"/><charset val=\"238\"/><vertAlign val=\"superscript\"/>"
                      "<u val=\"double\"/></font>"
                      "<font><u/><vertAlign val=\"sideways\"/><scheme val=\"minor\"/></font>"
                      "</fonts><cellXfs><xf/></cellXfs></styleSheet>");
    ASSERT_EQ(sheet->GetFontsCount(), 2);
    CFont* f = sheet->GetIndexedFont(0);
    EXPECT_EQ(f->fBold, 1);
    EXPECT_EQ(f->fItalic, 0);
    EXPECT_EQ(f->fStrike, 1);
    // The half point is lost: 11.5 is stored as 110, not 115.
    EXPECT_EQ(f->fSize, 110);
    EXPECT_EQ(f->fName, "Arial");
    EXPECT_EQ(f->fFamily, 2);
    EXPECT_EQ(f->fCharset, 238);
    // The colour text is alpha, red, green, blue, and each 8-bit part widens to 16 bits, so FF
    // becomes 0xFFFF.
    EXPECT_EQ(f->fColor.red, 0xFFFF);
    EXPECT_EQ(f->fColor.green, 0);
    // Bold, strike, superscript and double underline are folded into one mask; italic stays out
    // because its val is 0.
    EXPECT_EQ(f->NormalizedStyle(), (uint32_t)(kFaceBold | kFaceStrike | kFaceSuperscript | kFaceDoubleUnderline));
    CFont* g = sheet->GetIndexedFont(1);
    EXPECT_EQ(g->fSize, 100);
    EXPECT_EQ(g->fUnderline, kUnderlineNone); // "u" without a value leaves it
    // An unknown position such as sideways falls back to the baseline.
    EXPECT_EQ(g->fVertAlign, kVertBaseline);
    EXPECT_EQ(g->fScheme, kSchemeMinor);
    EXPECT_TRUE(g->fName.empty());
}

TEST_F(StyleSheetTest, FillsAndBorders)
{
    auto sheet = Load("<styleSheet><fills><fill><patternFill patternType=\"darkGrid\"><fgColor rgb=\"FF00FF00\"/>"
                      "</patternFill></fill><fill><gradientFill type=\"path\" degree=\"90\"><stop position=\"0\">"
                      "<color rgb=\"FF0000FF\"/></stop><stop position=\"1\"><color rgb=\"FFFFFFFF\"/></stop>"
                      "</gradientFill></fill></fills><borders><border diagonalUp=\"1\"><left style=\"thick\">"
                      "<color rgb=\"FF0000FF\"/></left><bottom style=\"bogus\"/></border></borders>"
                      "<cellXfs><xf fillId=\"1\" borderId=\"0\"/></cellXfs></styleSheet>");
    CFill* pattern = sheet->fFills->GetFill(0);
    EXPECT_EQ(pattern->fFill.pattern, 9);
    EXPECT_EQ(pattern->fFill.foreground.green, 0xFFFF);
    // A cell without s takes format 0, which here points at the second fill and the first border.
    CStyle* style = Choose(*sheet, "", "", "<c/>");
    const XCellFill& gradient = style->GetStyleFill()->fFill;
    EXPECT_EQ(gradient.kind, kFillPath);
    EXPECT_DOUBLE_EQ(gradient.degree, 90);
    ASSERT_EQ(gradient.stopCount, 2);
    EXPECT_DOUBLE_EQ(gradient.stops[1].position, 1);
    EXPECT_EQ(gradient.stops[0].color.blue, 0xFFFF);
    // the copy in the chosen style owns its own stops
    EXPECT_NE(gradient.stops, sheet->fFills->GetFill(1)->fFill.stops);
    CBorder* border = style->GetStyleBorder();
    EXPECT_EQ(border->fSides[kSideLeft].style, 5);
    EXPECT_EQ(border->fSides[kSideLeft].color.blue, 0xFFFF);
    // An unknown line style is read as 0 and does not fail the load.
    EXPECT_EQ(border->fSides[kSideBottom].style, 0);
    EXPECT_EQ(border->fDiagonalUp, 1);
}

TEST_F(StyleSheetTest, WithoutStyleSheetEveryCellGetsTheEmptyStyle)
{
    for (std::string styles : {std::string(), std::string("<notStyles/>"), std::string("<styleSheet/>")}) {
        std::unique_ptr<CStyleSheet> sheet;
        ASSERT_NO_THROW(sheet = Load(styles)) << styles;
        CStyle* style = Choose(*sheet, "<col style=\"2\"/>", "", "<c s=\"3\"/>");
        ASSERT_NE(style, nullptr);
        EXPECT_TRUE(style->GetStyleNumFmt()->fFormat.empty());
        EXPECT_EQ(sheet->fNumFmts->GetSize(), 50);
        fDir.Write("book/xl/styles.xml", "");
    }
}

TEST_F(StyleSheetTest, CopiesAreIndependent)
{
    auto sheet = Load(Sheet(kXfs, "", "<font><name val=\"Arial\"/></font>"));
    CStyle* style = Choose(*sheet, "", "", "<c s=\"1\"/>");
    std::unique_ptr<CStyle> copy(style->GetCopy());
    copy->GetStyleFont()->fBold = 1;
    // Reset clears the copied font; Arial surviving in the original shows that the two fonts are
    // separate objects.
    copy->GetStyleFont()->Reset();
    EXPECT_EQ(style->GetStyleFont()->fName, "Arial");
    EXPECT_EQ(Text(copy->GetStyleNumFmt()->fFormat), Text(style->GetStyleNumFmt()->fFormat));
    EXPECT_EQ(copy->fAlignment.vertical, 2);
}

TEST_F(StyleSheetTest, TableStylesOfTheBundleAndTheWorkbook)
{
    auto sheet = Load("<styleSheet><dxfs><dxf><font><b/></font></dxf><dxf><font><i/></font></dxf></dxfs>"
                      "<tableStyles><tableStyle name=\"Mine\" pivot=\"0\"><tableStyleElement type=\"headerRow\" "
                      "dxfId=\"1\"/><tableStyleElement type=\"lastRow\" dxfId=\"0\"/><tableStyleElement "
                      "type=\"wholeTable\" dxfId=\"5\"/></tableStyle></tableStyles><cellXfs><xf/></cellXfs>"
                      "</styleSheet>");
    CTableStylesArray* styles = sheet->fTableStyles;
    CTableStyle* bundled = styles->GetTableStyle("tablestylemedium2");
    ASSERT_NE(bundled, nullptr);
    EXPECT_EQ(bundled->fTable, 1);
    // Elements are found by a number for their type, and 2 is headerRow, as the workbook's own
    // style below shows.
    CTableStyleElement* header = bundled->fElements->GetTableStyleElement(2);
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(VerifyNode(header->fDxf, nullptr, "dxf"));
    ASSERT_NE(styles->GetTableStyle("PivotStyleDark28"), nullptr);
    EXPECT_EQ(styles->GetTableStyle("PivotStyleDark28")->fPivot, 1);

    CTableStyle* mine = styles->GetTableStyle("Mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(styles->At(styles->GetSize() - 1), mine);
    EXPECT_EQ(mine->fPivot, 0);
    // pivot is given as 0 and table is not given, so table keeps its default of 1.
    EXPECT_EQ(mine->fTable, 1);
    ASSERT_EQ(mine->fElements->GetSize(), 1); // "lastRow" is no type; index 5 names no format
    CTableStyleElement* element = mine->fElements->GetTableStyleElement(2);
    ASSERT_NE(element, nullptr);
    // FindDXF counts from 0, so dxfId 1 is the second dxf, the italic one.
    EXPECT_EQ(element->fDxf, mine->FindDXF(FindChildren(sheet->fRoot->children, nullptr, "dxfs", 1), 1));
    EXPECT_TRUE(VerifyNode(element->fDxf->children->children, nullptr, "i"));
}

TEST_F(StyleSheetTest, MissingDefinitionsFileIsNoFailure)
{
    TempDir empty;
    // setenv may invalidate the pointer getenv returned, so the text is copied first and the
    // pointer later just tells whether the variable was set.
    const char* before = getenv("MARLET_RESOURCES");
    std::string resources = before ? before : "";
    setenv("MARLET_RESOURCES", empty.Path().c_str(), 1);
    // The new folder takes effect with the reload, so a reload follows each change of the
    // variable.
    BReloadResources();
    std::unique_ptr<CStyleSheet> sheet;
    EXPECT_NO_THROW(sheet = Load(Sheet(kXfs)));
    // The variable is restored before the ASSERT below, which leaves the function on failure and
    // would pass the empty folder on to later tests.
    if (before) setenv("MARLET_RESOURCES", resources.c_str(), 1);
    else unsetenv("MARLET_RESOURCES");
    BReloadResources();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->fTableStyles->GetSize(), 0);
}
