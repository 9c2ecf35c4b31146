/*
 * Builds small workbook packages in memory, imports them and compares the delivered sheets, chunks
 * and error codes with what the XML should give. A test assembles a Package from the cell and row
 * helpers, edits single parts as text where it needs something unusual, and passes it to Run,
 * which writes it as a folder or a zip and imports it. Sheet1 adds the check for success and joins
 * the text of the first sheet. In that text a tab closes each cell and a carriage return the last
 * cell of a row, so the separators alone show which positions were walked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "BFailure.h"
#include "BFormat.h"
#include "BPreferences.h"
#include "TL_XLML_imp.h"
#include "WorkbookFixtures.h"

using fixtures::HFS;
using fixtures::TempDir;
using workbook::Package;
using workbook::U;

namespace {

// The test framework makes a new instance for each test, so fDir is not shared between tests,
// while the serial number in Run goes on counting.
class ImporterTest : public ::testing::Test {
protected:
    void SetUp() override { workbook::Setup(); }

    // The name is new for each call, so several imports in one test never meet each other's files.
    // Without zip the package is written as a folder of parts, which the importer accepts as well.
    workbook::Result Run(Package const& p, bool zip = false)
    {
        static int serial = 0;
        std::string name = "book" + std::to_string(++serial) + (zip ? ".xlsx" : "");
        if (zip) p.WriteZip(fDir / name);
        else p.WriteFolder(fDir, name);
        return workbook::Import(HFS(name), fDir.Folder());
    }

    // The first sheet's text with its separators, after a successful import.
    std::u16string Sheet1(Package const& p, bool zip = false)
    {
        workbook::Result r = Run(p, zip);
        EXPECT_EQ(r.code, 0) << "failed at selector " << r.failedAt;
        return r.sheets.empty() ? u"<none>" : r.sheets[0].Text();
    }

    TempDir fDir;
};

// The value goes into the XML unescaped, and attrs must begin with a space because it follows the
// closing quote of the reference.
std::string C(std::string const& ref, std::string const& value, std::string const& attrs = "")
{
    return "<c r=\"" + ref + "\"" + attrs + "><v>" + value + "</v></c>";
}
// The value of a shared string cell is the index of its string, counted from 0. A test may pass an
// index that has no string.
std::string S(std::string const& ref, int index) { return C(ref, std::to_string(index), " t=\"s\""); }
std::string Row(int r, std::string const& cells) { return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>"; }

// Comparing chunk by chunk also checks where the text is divided, which the joined text would
// hide.
std::vector<std::u16string> Texts(workbook::Sheet const& sheet)
{
    std::vector<std::u16string> out;
    for (auto const& c : sheet.chunks) out.push_back(c.text);
    return out;
}

} // namespace

TEST_F(ImporterTest, EachCellIsAChunkWithItsSeparator)
{
    Package p = Package::Sheets({Row(1, S("A1", 0) + S("B1", 1)) + Row(2, S("A2", 2) + S("B2", 3))},
                                "<dimension ref=\"A1:B2\"/>");
    p.Strings({"<t>a</t>", "<t>b</t>", "<t>c</t>", "<t>d</t>"});
    for (bool zip : {false, true}) {
        workbook::Result r = Run(p, zip);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.sheetCount, 1);
        ASSERT_EQ(r.sheets.size(), 1u);
        EXPECT_EQ(r.sheets[0].name, u"Sheet1");
        EXPECT_EQ(Texts(r.sheets[0]), (std::vector<std::u16string>{u"a\t", u"b\r", u"c\t", u"d\r"}));
        // Two rows by two columns, 16 for each position.
        EXPECT_EQ(r.sizeEstimate, 2 * 2 * 16);
        EXPECT_EQ(r.fonts, std::vector<std::string>{"Calibri"});
    }
}

TEST_F(ImporterTest, WalkStartsAtA1AndFillsEveryPosition)
{
    // Cells in C3:D4 only, and a row that has no element at all.
    Package p = Package::Sheets({Row(3, C("C3", "1") + C("D3", "2")) + Row(5, C("D5", "3"))},
                                "<dimension ref=\"C3:D5\"/>");
    // Cell by cell, a chunk per position; with runs, the empty rows and the empty cells
    // before a value come as one chunk each.
    for (bool runs : {false, true}) {
        // The switch is global, so it is set back to true straight after the import, before an
        // ASSERT could leave the test and pass the changed value on to later tests.
        gBlankRuns = runs;
        workbook::Result r = Run(p);
        gBlankRuns = true;
        ASSERT_EQ(r.code, 0);
        // The extent A1:D5 has 5 * 4 = 20 positions. With runs there are seven chunks: rows 1 and
        // 2 together, A3:B3, C3, D3, row 4, A5:C5 and D5.
        EXPECT_EQ(r.sheets[0].chunks.size(), runs ? 7u : 20u);
        EXPECT_EQ(r.sheets[0].Text(), u"\t\t\t\r\t\t\t\r\t\t1\t2\r\t\t\t\r\t\t\t3\r");
    }
}

TEST_F(ImporterTest, SparseSheetsComeAsAFewRunsOfEmptyCells)
{
    // Two values at the far corners: every position between them is walked, yet the
    // importer hands out a handful of chunks, which together stand for the whole extent.
    Package p = Package::Sheets({Row(1, C("A1", "1") + "<c r=\"C1\" s=\"0\"/>") +
                                 "<row r=\"7\" s=\"0\" customFormat=\"1\"><c r=\"B7\" s=\"0\"/></row>" +
                                 Row(1048576, C("XFC1048576", "2"))},
                                "<cols><col min=\"1\" max=\"16384\" style=\"0\"/></cols>");
    static int serial = 0;
    std::string name = "sparse" + std::to_string(++serial);
    p.WriteFolder(fDir, name);
    workbook::Result r = workbook::Import(HFS(name), fDir.Folder(), 1000, false);
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.sheets.size(), 1u);
    auto const& chunks = r.sheets[0].chunks;
    EXPECT_LE(chunks.size(), 12u);
    // Positions are counted by the tab or paragraph end that closes each.
    int64_t positions = 0, rowEnds = 0;
    for (auto const& c : chunks) {
        // A chunk with a run count stands for many empty positions and is measured, not read as
        // text. A width of 0 means empty cells within a row, which end no row; any other width
        // means whole rows of that width, each ending once.
        if (c.runCount > 0) {
            positions += BlankRunUnits(c.runWidth, c.runCount);
            rowEnds += c.runWidth > 0 ? c.runCount : 0;
            EXPECT_TRUE(c.runWidth == 0 || c.runWidth == 16383);
        } else {
            for (char16_t u : c.text) {
                positions += u == u'\t' || u == u'\r';
                rowEnds += u == u'\r';
            }
        }
    }
    // The product is 17178820608, beyond 32 bits, so one factor is widened before multiplying.
    EXPECT_EQ(positions, int64_t(16383) * 1048576);
    EXPECT_EQ(rowEnds, 1048576);
    EXPECT_EQ(chunks.front().text, u"1\t");
    EXPECT_EQ(chunks.back().text, u"2\r");
}

TEST_F(ImporterTest, WalkEndsAtTheLastCellWhateverTheDimension)
{
    // The last cell with a value is C2, so the walk covers two rows of three columns whatever the
    // dimension claims: too little, the whole sheet, nothing or junk.
    std::string cells = Row(1, C("A1", "1")) + Row(2, C("C2", "2"));
    std::u16string expected = u"1\t\t\r\t\t2\r";
    for (std::string dimension : {"", "<dimension ref=\"A1\"/>", "<dimension ref=\"A1:XFD1048576\"/>",
                                  "<dimension/>", "<dimension ref=\"junk\"/>"}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Sheet1(Package::Sheets({cells}, dimension)), expected) << dimension;
        // The full-sheet dimension names about 17 billion positions. The time limit catches a walk
        // that trusts it and visits them all.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << dimension;
    }
    // Cells that hold no value do not reach further: a sheet filled with formatted cells up
    // to its last row ends with its last value.
    std::string formatted = cells;
    // The first closing row tag belongs to row 1, so D1 lands there. The last row gets a cell with
    // only a style and one with a formula but no stored result; neither counts as a value.
    formatted.insert(formatted.find("</row>"), "<c r=\"D1\" s=\"0\"/>");
    formatted += Row(1048576, "<c r=\"A1048576\" s=\"0\"/><c r=\"XFD1048576\"><f>1</f></c>");
    EXPECT_EQ(Sheet1(Package::Sheets({formatted}, "<dimension ref=\"A1:XFD1048576\"/>")), expected);
    // A sheet whose data holds no cell has nothing to walk.
    EXPECT_EQ(Sheet1(Package::Sheets({"<row r=\"4\"/>"}, "<dimension ref=\"A1:C9\"/>")), u"");
    EXPECT_EQ(Sheet1(Package::Sheets({Row(2, "<c r=\"B2\" s=\"1\"/>")})), u"");
}

TEST_F(ImporterTest, SheetsWithoutDataAreNotDelivered)
{
    // The empty strings give sheets without any rows. They are left out of the count too, while
    // the remaining sheet keeps the name it has in the workbook.
    Package p = Package::Sheets({"", Row(1, C("A1", "7")), ""});
    workbook::Result r = Run(p);
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.sheetCount, 1);
    EXPECT_EQ(r.sheets[0].name, u"Sheet2");
    EXPECT_EQ(r.sheets[0].Text(), u"7\r");

    Package none = Package::Sheets({""});
    r = Run(none);
    // A workbook that delivers no sheet at all is still a successful import.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.sheetCount, 0);
}

TEST_F(ImporterTest, HiddenSheetsAndTheirOrder)
{
    Package p = Package::Sheets({Row(1, C("A1", "1")), Row(1, C("A1", "2"))});
    std::string& book = p.parts["xl/workbook.xml"];
    // The 13 replaced characters are the whole name attribute. The new name is UTF-8 and must come
    // back as a single U+00E9. Even a sheet marked veryHidden is delivered, in its place in the
    // workbook.
    book.replace(book.find("name=\"Sheet1\""), 13, "name=\"Caf\xC3\xA9\" state=\"veryHidden\"");
    workbook::Result r = Run(p);
    ASSERT_EQ(r.sheetCount, 2);
    EXPECT_EQ(r.sheets[0].name, u"Caf\u00E9");
    EXPECT_EQ(r.sheets[0].Text(), u"1\r");
    EXPECT_EQ(r.sheets[1].Text(), u"2\r");
}

TEST_F(ImporterTest, RichTextRunsAreChunksOfOneCell)
{
    Package p = Package::Sheets({Row(1, S("A1", 0) + C("B1", "x", " t=\"str\" s=\"1\""))});
    p.parts["xl/styles.xml"] = "<styleSheet><fonts><font><sz val=\"11\"/></font><font><i/><sz val=\"9\"/>"
                               "<color rgb=\"FF00FF00\"/></font></fonts><cellXfs><xf/><xf fontId=\"1\"/></cellXfs>"
                               "</styleSheet>";
    // The first match is cell A1, which thereby gets style 1 like B1, so both cells start from the
    // same italic font of size 9.
    p.parts["xl/worksheets/sheet1.xml"].replace(p.parts["xl/worksheets/sheet1.xml"].find("t=\"s\""), 5,
                                                "t=\"s\" s=\"1\"");
    p.Strings({"<r><rPr><b/><sz val=\"20\"/></rPr><t>one </t></r><r><t>two </t></r><r><rPr><i val=\"0\"/></rPr>"
               "<t>three</t></r>"});
    workbook::Result r = Run(p);
    ASSERT_EQ(r.code, 0);
    auto const& chunks = r.sheets[0].chunks;
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].text, u"one ");
    EXPECT_EQ(chunks[1].text, u"two ");
    EXPECT_EQ(chunks[2].text, u"three\t");
    // A run's properties are laid over the font of the cell: bold comes from the run, italic from
    // the cell. Sizes are in tenths of a point, so 20 becomes 200.
    EXPECT_EQ(chunks[0].face, (uint32_t)(kFaceBold | kFaceItalic));
    EXPECT_EQ(chunks[0].size, 200);
    // A run without properties shows the cell's font unchanged. The colour byte FF is widened to
    // 16 bits as FFFF.
    EXPECT_EQ(chunks[1].face, (uint32_t)kFaceItalic);
    EXPECT_EQ(chunks[1].size, 90);
    EXPECT_EQ(chunks[1].fore.green, 0xFFFF);
    // An explicit i with the value 0 switches off the italic that the cell would give.
    EXPECT_EQ(chunks[2].face, 0u);
    EXPECT_EQ(chunks[3].text, u"x\r");
    // The next cell of the same style has the style's font, not what a run made of it.
    EXPECT_EQ(chunks[3].face, (uint32_t)kFaceItalic);
    EXPECT_EQ(chunks[3].size, 90);
}

TEST_F(ImporterTest, SharedStringsReadTheSameEachTime)
{
    // A string met again gives the same text, escapes decoded, whatever the cell's style and
    // place in its row; rich text is read again each time.
    Package p = Package::Sheets({Row(1, S("A1", 0) + C("B1", "0", " t=\"s\" s=\"1\"") + S("C1", 1)) +
                                 Row(2, S("A2", 1) + S("B2", 0) + S("D2", 2))});
    p.parts["xl/styles.xml"] = "<styleSheet><fonts><font><sz val=\"11\"/></font><font><b/></font></fonts>"
                               "<cellXfs><xf/><xf fontId=\"1\"/></cellXfs></styleSheet>";
    p.Strings({"<t>a_x000D_b</t>", "<r><t>x</t></r><r><rPr><i/></rPr><t>y</t></r>", "<t>z</t>"});
    workbook::Result r = Run(p);
    ASSERT_EQ(r.code, 0);
    // The literals are split after \x05 because b and c are hexadecimal digits and would otherwise
    // be read as part of the escape.
    EXPECT_EQ(r.sheets[0].Text(), u"a\x05" u"b\ta\x05" u"b\txy\t\rxy\ta\x05" u"b\t\tz\r");
    auto const& chunks = r.sheets[0].chunks;
    ASSERT_GE(chunks.size(), 2u);
    // A1 and B1 share one string but not one style, so a string met again must not bring along the
    // face of its first cell.
    EXPECT_EQ(chunks[0].face, 0u);
    EXPECT_EQ(chunks[1].face, (uint32_t)kFaceBold);
}

TEST_F(ImporterTest, CellsOfEveryType)
{
    // H1 has an unknown type and comes out empty although it holds a value. J1 checks that the
    // binary noise at the end of a stored number is not shown.
    Package p = Package::Sheets({Row(1, C("A1", "1", " t=\"b\"") + C("B1", "0", " t=\"b\"") +
                                        C("C1", "#DIV/0!", " t=\"e\"") + C("D1", "str", " t=\"str\"") +
                                        "<c r=\"E1\" t=\"inlineStr\"><is><t>inline</t></is></c>" +
                                        C("F1", "2.5", " t=\"n\"") + C("G1", "3") + C("H1", "x", " t=\"zz\"") +
                                        S("I1", 0) + C("J1", "0.30000000000000004"))});
    p.Strings({"<t>shared</t>"});
    EXPECT_EQ(Sheet1(p), u"TRUE\tFALSE\t#DIV/0!\tstr\tinline\t2.5\t3\t\tshared\t0.3\r");
}

TEST_F(ImporterTest, CellsWithoutUsableValuesAreEmpty)
{
    // In order: an index past the strings, text types without a value, a formula without a result,
    // an empty value and a negative index. H1 has a valid index, but its string is a run without
    // text; its value still makes the row reach H, hence seven tabs.
    Package p = Package::Sheets({Row(1, S("A1", 5) + "<c r=\"B1\" t=\"str\"/>" + "<c r=\"C1\" t=\"inlineStr\"/>" +
                                        "<c r=\"D1\" t=\"s\"/>" + "<c r=\"E1\"><f>1+1</f></c>" +
                                        "<c r=\"F1\"><v></v></c>" + S("G1", -1) + S("H1", 0))});
    p.Strings({"<r><rPr/></r>"});
    EXPECT_EQ(Sheet1(p), u"\t\t\t\t\t\t\t\r");
}

TEST_F(ImporterTest, NumbersAndDatesThroughTheirFormats)
{
    Package p = Package::Sheets({Row(1, C("A1", "45000", " s=\"1\"") + C("B1", "1234.5", " s=\"2\"") +
                                        C("C1", "0.125", " s=\"3\"") + C("D1", "45000.75", " s=\"4\""))});
    // The given formats become styles 1 to 4, after a style 0 that the fixture supplies. Formats
    // 14 and 9 are built in, while 164 and 165 are defined by the numFmt elements.
    p.parts["xl/styles.xml"] = Package::Styles(
        "<xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"9\"/><xf numFmtId=\"165\"/>",
        "<numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/><numFmt numFmtId=\"165\" formatCode=\"yyyy\\-mm\\-dd hh:mm\"/>");
    // Serial 45000 is 2023-03-15 and the fraction .75 is 18:00. The value 0.125 is 12.5 percent,
    // which rounds up to 13%.
    EXPECT_EQ(Sheet1(p), u"3/15/23\t1,234.50\t13%\t2023-03-15 18:00\r");

    for (std::string flag : {"1", "true"}) {
        Package q = p;
        std::string& book = q.parts["xl/workbook.xml"];
        book.insert(book.find("<sheets>"), "<workbookPr date1904=\"" + flag + "\"/>");
        // In the 1904 system day 0 is 1904-01-01, so the same serials fall 1462 days later, on
        // 2027-03-16. Only the dates move.
        EXPECT_EQ(Sheet1(q), u"3/16/27\t1,234.50\t13%\t2027-03-16 18:00\r") << flag;
    }
    Package off = p;
    off.parts["xl/workbook.xml"].insert(off.parts["xl/workbook.xml"].find("<sheets>"),
                                        "<workbookPr date1904=\"false\"/>");
    EXPECT_EQ(Sheet1(off), u"3/15/23\t1,234.50\t13%\t2023-03-15 18:00\r");
    // The date system is kept in a static that the imports above had switched to 1904, so each
    // import has to set it anew or dates of the next workbook would be shifted.
    EXPECT_EQ(ExFormat::s1904DateSystem, 0);
}

// ISO date cells show their value through the cell's number format, in either date system.
TEST_F(ImporterTest, IsoDateCellsShowThroughTheirFormats)
{
    auto D = [](std::string const& ref, std::string const& v, std::string const& s) {
        return C(ref, v, " t=\"d\" s=\"" + s + "\"");
    };
    // E1 is no date and F1 names a day that 2023 does not have. Both keep their text as it stands
    // instead of moving to a nearby date.
    Package p = Package::Sheets({Row(1, D("A1", "2023-03-15", "1") + D("B1", "2023-03-15T18:30:05.25Z", "2") +
                                            D("C1", "1900-01-01", "1") + D("D1", "07:45:00", "2") +
                                            D("E1", "not a date", "1") + D("F1", "2023-02-29", "1"))});
    p.parts["xl/styles.xml"] = Package::Styles(
        "<xf numFmtId=\"165\"/><xf numFmtId=\"166\"/>",
        "<numFmt numFmtId=\"165\" formatCode=\"yyyy-mm-dd\"/><numFmt numFmtId=\"166\" formatCode=\"hh:mm:ss\"/>");
    EXPECT_EQ(Sheet1(p), u"2023-03-15\t18:30:05\t1900-01-01\t07:45:00\tnot a date\t2023-02-29\r");
    Package q = p;
    std::string& book = q.parts["xl/workbook.xml"];
    book.insert(book.find("<sheets>"), "<workbookPr date1904=\"1\"/>");
    // The serial is worked out in the workbook's own system, so the date shown is the same in
    // both.
    EXPECT_EQ(Sheet1(q).substr(0, 10), u"2023-03-15");

    double serial = 0;
    EXPECT_TRUE(IsoDateToSerial("2008-01-01", 10, false, serial));
    EXPECT_EQ(serial, 39448);
    EXPECT_TRUE(IsoDateToSerial("1900-03-01", 10, false, serial));
    // The 1900 system counts a 29 February 1900 that never existed, as serial 60, so 1 March is
    // 61.
    EXPECT_EQ(serial, 61);
    EXPECT_TRUE(IsoDateToSerial("1904-01-02", 10, true, serial));
    // In the 1904 system counting starts at 0 on 1904-01-01, so the day after it is 1.
    EXPECT_EQ(serial, 1);
    // Each text breaks one rule: nothing at all, month 13, hour 25, a minute of one digit, and a
    // character left over after a complete date.
    for (const char* bad : {"", "2008-13-01", "2008-01-01T25:00", "12:3", "2008-01-01x"})
        EXPECT_FALSE(IsoDateToSerial(bad, std::strlen(bad), false, serial)) << bad;
}

TEST_F(ImporterTest, UnrenderableFormatKeepsTheValue)
{
    Package p = Package::Sheets({Row(1, C("A1", "12.5", " s=\"1\""))});
    // A format with five sections is one more than a number format can have, so the number is
    // shown as if it had no format.
    p.parts["xl/styles.xml"] = Package::Styles("<xf numFmtId=\"164\"/>", "<numFmt numFmtId=\"164\" formatCode=\"0;0;0;0;0\"/>");
    EXPECT_EQ(Sheet1(p), u"12.5\r");
}

TEST_F(ImporterTest, ReferencesMatchWhateverTheirCase)
{
    // Only b2 is taken as the cell it means. C02 and $D$2 match no position, E3 does not belong to
    // row 2, and of the two cells named F2 the first counts. Row 2 therefore shows 1 in B and 5 in
    // F.
    Package p = Package::Sheets({Row(2, "<c r=\"b2\"><v>1</v></c><c r=\"C02\"><v>2</v></c><c r=\"$D$2\"><v>3</v></c>" +
                                        C("E3", "4") + C("F2", "5") + C("F2", "6"))});
    EXPECT_EQ(Sheet1(p), u"\t\t\t\t\t\r\t1\t\t\t\t5\r");
}

TEST_F(ImporterTest, CellsAndRowsWithoutReferencesFollowTheirNeighbours)
{
    // A row without a reference follows the row before it, and a cell without one stands to the
    // right of the cell before it: 4 comes after C2 and so lands in D2. In row 4 the count starts
    // again at A.
    Package p = Package::Sheets({"<row><c><v>1</v></c><c><v>2</v></c></row><row><c r=\"C2\"><v>3</v></c><c><v>4</v></c>"
                                 "</row><row r=\"4\"><c><v>5</v></c></row>"});
    EXPECT_EQ(Sheet1(p), u"1\t2\t\t\r\t\t3\t4\r\t\t\t\r5\t\t\t\r");
}

TEST_F(ImporterTest, RowsAndCellsOutOfOrder)
{
    // Cells and rows are placed by reference, not by their order in the file, and the first of two
    // equal references wins. The second row 2 is ignored as a whole, so its C2 does not even widen
    // the sheet.
    Package p = Package::Sheets({Row(2, C("B2", "22") + C("A2", "21") + C("A2", "0")) + Row(1, C("A1", "1")) +
                                Row(2, C("C2", "9"))});
    EXPECT_EQ(Sheet1(p), u"1\t\r21\t22\r");
}

TEST_F(ImporterTest, TextInsideACellStaysInsideIt)
{
    Package p = Package::Sheets({Row(1, S("A1", 0) + S("B1", 1) + S("C1", 2) + S("D1", 3))});
    // A tab or line end kept inside a cell would look like a separator, so a tab becomes a space
    // and a line end \x05; an escaped return followed by a line feed is one break. An escape is
    // decoded once: _x005F_ gives the underscore of a literal _x0041_. The bell character is
    // dropped, and _xZZ is no escape and stays.
    p.Strings({"<t>one_x000D_\ntwo</t>", "<t xml:space=\"preserve\">a\tb\nc\rd</t>", "<t>_x005F_x0041_ _x0041_ _xZZ</t>",
               "<t>bell_x0007_ tab_x0009_</t>"});
    EXPECT_EQ(Sheet1(p), u"one\x05two\ta b\x05" u"c\x05" u"d\t_x0041_ A _xZZ\tbell tab \r");
}

TEST_F(ImporterTest, LongTextIsCut)
{
    Package p = Package::Sheets({Row(1, "<c r=\"A1\" t=\"inlineStr\"><is><t>" + std::string(3000, 'x') + "</t></is></c>")});
    std::u16string text = Sheet1(p);
    // The text of the cell is cut to 2048 characters and the separator is added after that, so the
    // row still ends.
    EXPECT_EQ(text.size(), 2049u);
    EXPECT_EQ(text.back(), u'\r');
}

TEST_F(ImporterTest, WorkbookWithoutStyles)
{
    // A1 names style 3, which does not exist with or without the part. The value must come out
    // plain, also when the style sheet has fonts but no cellXfs.
    Package p = Package::Sheets({Row(1, C("A1", "1.5", " s=\"3\"") + S("B1", 0))});
    p.Strings({"<t>s</t>"});
    p.parts.erase("xl/styles.xml");
    EXPECT_EQ(Sheet1(p), u"1.5\ts\r");
    p.parts["xl/styles.xml"] = "<styleSheet><fonts><font/></fonts></styleSheet>";
    EXPECT_EQ(Sheet1(p), u"1.5\ts\r");
}

TEST_F(ImporterTest, ColumnsGiveTheirStyles)
{
    Package p = Package::Sheets({Row(1, C("A1", "0.5") + C("B1", "0.5") + C("C1", "0.5"))},
                                "<cols><col min=\"2\" max=\"9\" style=\"1\"/><col min=\"1\" max=\"3\" style=\"2\"/></cols>");
    p.parts["xl/styles.xml"] = Package::Styles("<xf numFmtId=\"9\"/><xf numFmtId=\"10\"/>");
    // The cells have no style of their own. Columns B and C are covered by both elements and take
    // the one listed first, style 1 with format 9; only A is left for style 2 with format 10.
    EXPECT_EQ(Sheet1(p), u"50.00%\t50%\t50%\r");

    // The second element has no min. Column A is settled by the first element, so the import fails
    // only on reaching B1, when the text of A1 has already been handed out.
    Package bad = Package::Sheets({Row(1, C("A1", "1") + C("B1", "2"))}, "<cols><col min=\"1\" max=\"1\"/><col max=\"3\"/></cols>");
    workbook::Result r = Run(bad);
    EXPECT_EQ(r.code, kFailNot);
    EXPECT_EQ(r.failedAt, 12);
    ASSERT_EQ(r.sheets.size(), 1u);
    EXPECT_EQ(r.sheets[0].Text(), u"1\t");
}

TEST_F(ImporterTest, DocumentProperties)
{
    Package p = Package::Sheets({Row(1, C("A1", "1"))});
    // The title comes back as a single byte for the accented letter, a creator of 300 characters
    // is cut to 127, and the title element without the dc namespace is passed over.
    p.parts["docProps/core.xml"] = "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                                   "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>T\xC3\xA9</dc:title>"
                                   "<dc:creator>" + std::string(300, 'w') + "</dc:creator><title>no</title>"
                                   "<dc:subject>S</dc:subject></cp:coreProperties>";
    p.parts["docProps/app.xml"] = "<Properties><Characters>100</Characters><CharactersWithSpaces>200"
                                  "</CharactersWithSpaces></Properties>";
    workbook::Result r = Run(p);
    ASSERT_EQ(r.code, 0);
    EXPECT_STREQ(r.head.originalTitle, "T\xE9");
    EXPECT_STREQ(r.head.originalSubject, "S");
    EXPECT_EQ(std::string(r.head.originalAuthor), std::string(127, 'w'));
    EXPECT_EQ(r.documentEstimate, 240);
}

TEST_F(ImporterTest, WorkbookFailures)
{
    Package p = Package::Sheets({Row(1, C("A1", "1"))});
    Package noSheets = p;
    // The root is right but there is nothing to import. That is reported differently from a wrong
    // root, which means that the file is no workbook.
    noSheets.parts["xl/workbook.xml"] = "<workbook/>";
    EXPECT_EQ(Run(noSheets).code, kFailNil);
    Package wrongRoot = p;
    wrongRoot.parts["xl/workbook.xml"] = "<worksheet/>";
    EXPECT_EQ(Run(wrongRoot).code, kFailRefused);
    Package noWorkbook = p;
    noWorkbook.parts.erase("xl/workbook.xml");
    EXPECT_NE(Run(noWorkbook).code, 0);
}

// Part names are compared as the package format compares them, and the workbook part is
// the one the package relationships name.
TEST_F(ImporterTest, PartsAreFoundWhateverTheirNamesCaseAndFolder)
{
    Package base = Package::Sheets({Row(1, S("A1", 0) + C("B1", "2", " s=\"1\""))});
    base.Strings({"<t>x</t>"});
    base.parts["xl/styles.xml"] = Package::Styles("<xf numFmtId=\"10\"/>");
    // Copies each part under the name that the given function makes of it and leaves the contents
    // alone, so any difference in the result comes from the names.
    auto renamed = [&](auto rename) {
        Package p;
        for (auto const& [part, data] : base.parts) p.parts[rename(part)] = data;
        return p;
    };
    // Backslashes and other letter cases in member names; a relationship that names
    // "sharedStrings.xml" for the part "SharedStrings.xml".
    Package backslashes = renamed([](std::string n) {
        for (char& c : n) if (c == '/') c = '\\';
        return n;
    });
    Package cases = renamed([](std::string n) {
        if (n == "xl/sharedStrings.xml") return std::string("xl/SharedStrings.xml");
        if (n == "xl/worksheets/sheet1.xml") return std::string("XL/Worksheets/Sheet1.XML");
        return n;
    });
    // The workbook part elsewhere, named only by "_rels/.rels".
    Package moved = renamed([](std::string n) { return "book/" + n.substr(3); });
    moved.parts["_rels/.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"/book/workbook.xml\"/></Relationships>";
    Package atRoot = renamed([](std::string n) { return n.substr(3); });
    atRoot.parts["_rels/.rels"] = moved.parts["_rels/.rels"];
    // Without the folder the target is relative, and for the relationships of the package that
    // means relative to its root.
    atRoot.parts["_rels/.rels"].replace(atRoot.parts["_rels/.rels"].find("/book/"), 6, "");
    // The strings and the style sheet under other names, which the workbook's relationships give.
    Package named = renamed([](std::string n) {
        if (n == "xl/sharedStrings.xml") return std::string("xl/text/words.xml");
        if (n == "xl/styles.xml") return std::string("xl/look.xml");
        return n;
    });
    std::string& rels = named.parts["xl/_rels/workbook.xml.rels"];
    // The first target is relative to the folder of the workbook part and so means
    // xl/text/words.xml. The second begins with a slash and is taken from the root of the package.
    rels.insert(rels.find("</Relationships>"),
                "<Relationship Id=\"rS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "sharedStrings\" Target=\"text/words.xml\"/><Relationship Id=\"rT\" Type=\"http://schemas."
                "openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"/xl/look.xml\"/>");
    for (Package const* p : {&backslashes, &cases, &moved, &atRoot, &named})
        EXPECT_EQ(Sheet1(*p, true), u"x\t200.00%\r");
    EXPECT_EQ(Sheet1(moved, false), u"x\t200.00%\r");
}

// A part that is there but cannot be read fails its workbook when its cells would vanish;
// the style sheet is left out and the values still convert.
TEST_F(ImporterTest, DamagedPartsFailTheWorkbook)
{
    Package good = Package::Sheets({Row(1, S("A1", 0))});
    good.Strings({"<t>x</t>"});
    // Two entities that refer to each other, so expanding either would never end; the parser has
    // to refuse the part.
    const std::string entityLoop =
        "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><w>&a;</w>";
    for (std::string part : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml"}) {
        std::string deep;
        for (int k = 0; k < 5000; k++) deep += "<a>";
        for (int k = 0; k < 5000; k++) deep += "</a>"; // well formed, but too deep
        // Three kinds of damage: XML that stops in the middle, the entity loop, and nesting that
        // is too deep.
        for (std::string const& bad : {std::string("<worksheet><sheetData><row>"), entityLoop, deep}) {
            Package p = good;
            p.parts[part] = bad;
            if (part == "xl/styles.xml") EXPECT_EQ(Sheet1(p, true), u"x\r") << bad;
            else EXPECT_NE(Run(p, true).code, 0) << part << ": " << bad;
        }
        // A member whose checksum fails.
        std::string path = fDir / ("crc" + std::to_string(part.size()) + ".xlsx");
        {
            // The archive has its own block so that the builder is gone before the import opens
            // the file. The damaged member states its true size, and only one bit of its checksum
            // is wrong.
            fixtures::ZipBuilder zip(path);
            for (auto const& [name, data] : good.parts)
                if (name == part) zip.AddLying(name, data, (uint32_t)data.size(), fixtures::ZipBuilder::Crc(data) ^ 1);
                else zip.Add(name, data);
        }
        // The import takes the bare file name and the folder separately, so the path is cut after
        // its last slash.
        std::string file = path.substr(path.rfind('/') + 1);
        // Compares two truth values: the import must succeed exactly when the damaged part is the
        // style sheet.
        EXPECT_EQ(workbook::Import(HFS(file), fDir.Folder()).code == 0, part == "xl/styles.xml") << part;
    }
    // Without the optional parts the workbook still converts.
    Package bare = Package::Sheets({Row(1, C("A1", "3"))});
    bare.parts.erase("xl/styles.xml");
    EXPECT_EQ(Sheet1(bare, true), u"3\r");
}

TEST_F(ImporterTest, CheckFileRecognisesWorkbooks)
{
    Package p = Package::Sheets({Row(1, C("A1", "1"))});
    p.WriteZip(fDir / "good.xlsx");
    p.WriteFolder(fDir, "unpacked");
    Package other = p;
    other.parts["xl/workbook.xml"] = "<worksheet/>";
    other.WriteZip(fDir / "other.xlsx");
    // The text begins with the two bytes that the importer's descriptor lists as signature, so
    // only opening the file can show that it is no archive.
    fDir.Write("text.xlsx", "PK but not a zip");
    // Only the root's start tag is read: a workbook part damaged further on is still a
    // workbook (the import says what is wrong), another root is refused whatever follows.
    Package damaged = p;
    damaged.parts["xl/workbook.xml"] = "<workbook><sheets><sheet name=\"a\"";
    damaged.WriteZip(fDir / "damaged.xlsx");
    Package document = p;
    document.parts["xl/workbook.xml"] = "<w:document xmlns:w=\"urn:w\"><w:body><w:p>";
    document.WriteZip(fDir / "document.xlsx");
    // Parts the reading fails on: too large to read, or a failing checksum before any
    // element. They are workbooks whose import says what is wrong.
    const std::string blank(1000, ' ');
    // The first archive claims 300 MB for a part of 1000 blanks; the second states the true size
    // but a checksum with one bit changed. Neither blank part has a root that could be judged.
    for (auto const& [file, size, crc] : {std::tuple<const char*, uint32_t, uint32_t>{"huge.xlsx", 300u << 20, 0},
                                          {"crc.xlsx", 1000, fixtures::ZipBuilder::Crc(blank) ^ 1}}) {
        fixtures::ZipBuilder zip(fDir / file);
        for (auto const& [name, data] : p.parts)
            if (name != "xl/workbook.xml") zip.Add(name, data);
        zip.AddLying("xl/workbook.xml", blank, size, crc);
    }

    CXLMLImporter importer(&TL_XLML_IMP);
    HFSUniStr255 folder = fDir.Folder();
    // Turns the exception by which CheckFile refuses a file into its error code; 0 means that the
    // file was accepted.
    auto check = [&](const char* name, short isFolder) -> int16_t {
        HFSUniStr255 n = HFS(name);
        try {
            importer.CheckFile(n, folder, isFolder);
            return 0;
        } catch (CFail& f) {
            return f.fError;
        }
    };
    EXPECT_EQ(check("good.xlsx", 0), 0);
    EXPECT_EQ(check("unpacked", 1), 0);
    EXPECT_EQ(check("other.xlsx", 0), kFailRefused);
    EXPECT_EQ(check("damaged.xlsx", 0), 0);
    EXPECT_EQ(check("document.xlsx", 0), kFailRefused);
    EXPECT_EQ(check("huge.xlsx", 0), 0);
    EXPECT_EQ(check("crc.xlsx", 0), 0);
    EXPECT_NE(check("text.xlsx", 0), 0);
    EXPECT_NE(check("missing.xlsx", 0), 0);
}

TEST_F(ImporterTest, DescriptorValues)
{
    EXPECT_STREQ(TL_XLML_IMP.name, "Excel2007");
    EXPECT_STREQ(TL_XLML_IMP.family, "Word");
    EXPECT_EQ(TL_XLML_IMP.kind, 5);
    EXPECT_EQ(TL_XLML_IMP.flagsA, 0x9F);
    EXPECT_EQ(TL_XLML_IMP.flagsB, 0x00);
    EXPECT_EQ(TL_XLML_IMP.flagsC, 0x78);
    EXPECT_EQ(TL_XLML_IMP.fileTypeCount, 1);
    EXPECT_EQ(TL_XLML_IMP.fileTypes[0].tests, (uint32_t)kTestAnyFile);
    EXPECT_EQ(TL_XLML_IMP.signatureCount, 1);
    EXPECT_EQ(TL_XLML_IMP.signatures[0].length, 2u);
    // All ordinary zip archives begin with PK, so the signature cannot tell a workbook from
    // another package; that is left to CheckFile. The length is given because the bytes need not
    // end in a zero.
    EXPECT_EQ(std::string((const char*)TL_XLML_IMP.signatures[0].bytes, 2), "PK");
    EXPECT_EQ(TL_XLML_IMP.prefs, &gPreferences.xlsx);
}

TEST_F(ImporterTest, HostileValuesStayInBounds)
{
    // Numbers too large for their type, negative indexes, an endless column name, a value that is
    // no number, and XFE, the column just after the last one allowed, XFD.
    Package p = Package::Sheets(
        {"<row r=\"99999999999\"><c r=\"A1\"><v>1</v></c></row>"
         "<row r=\"2\"><c r=\"ZZZZZZZZZZZZZZ2\"><v>2</v></c><c r=\"B2\" s=\"99999999999\"><v>3</v></c>"
         "<c r=\"C2\" s=\"-7\"><v>4</v></c><c r=\"D2\" t=\"s\"><v>99999999999999</v></c>"
         "<c r=\"E2\" t=\"s\"><v>-1</v></c><c r=\"F2\"><v>1e308</v></c><c r=\"G2\"><v>-1e-320</v></c>"
         "<c r=\"H2\"><v>nan</v></c><c r=\"I2\" s=\"1\"><v>1e300</v></c><c r=\"XFE2\"><v>9</v></c></row>"},
        "<cols><col min=\"-5\" max=\"2147483647\" style=\"1\"/></cols>");
    p.parts["xl/styles.xml"] = Package::Styles("<xf numFmtId=\"14\" fontId=\"99999\" fillId=\"-1\"/>", "",
                                                "<dxfs><dxf/></dxfs>");
    p.Strings({"<t>a</t>"});
    workbook::Result r = Run(p);
    EXPECT_EQ(r.code, 0);
    ASSERT_EQ(r.sheets.size(), 1u);
    std::u16string text = r.sheets[0].Text();
    // Two rows of nine columns, A to I, give 2 row ends and 2 * 8 = 16 tabs. The oversized row
    // number, the endless reference and XFE2 therefore do not widen the sheet.
    EXPECT_EQ(std::count(text.begin(), text.end(), u'\r'), 2);
    EXPECT_EQ(std::count(text.begin(), text.end(), u'\t'), 16);

    Package fonts = Package::Sheets({Row(1, C("A1", "1", " s=\"1\""))});
    fonts.parts["xl/styles.xml"] =
        "<styleSheet><fonts><font><sz val=\"99999999\"/><family val=\"99999\"/><name val=\"" + std::string(3000, 'n') +
        "\"/></font></fonts><fills><fill><gradientFill>" + [] {
            std::string stops;
            // Forty thousand stops in one gradient, far more than a real fill has; the import must
            // still finish without an error.
            for (int i = 0; i < 40000; i++) stops += "<stop position=\"0.5\"><color rgb=\"FF000000\"/></stop>";
            return stops;
        }() + "</gradientFill></fill></fills><cellXfs><xf/><xf fontId=\"0\" fillId=\"0\"/></cellXfs></styleSheet>";
    r = Run(fonts);
    EXPECT_EQ(r.code, 0);
    ASSERT_EQ(r.sheets.size(), 1u);
    // The size is held at the largest signed 16-bit value instead of wrapping round.
    EXPECT_EQ(r.sheets[0].chunks[0].size, 32767);
    ASSERT_EQ(r.fonts.size(), 1u);
    EXPECT_TRUE(r.fonts[0].empty()); // longer than an attribute value can be read
}
