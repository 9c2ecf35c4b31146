// Sheets read row by row give what the whole-part reading gives: on small workbooks made to
// push the row reader off its common path, and on every workbook of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BFailure.h"
#include "BUnzip.h"
#include "TL_XLML_stream.h"
#include "WorkbookFixtures.h"

namespace fs = std::filesystem;
using workbook::Package;

namespace {

// One workbook imported four ways. The counters say how many sheets went row by row in a run,
// since equal results alone would not show that the route under test was taken.
struct Both {
    workbook::Result streamed;
    workbook::Result indexed;
    workbook::Result parsedFirst; // streamed, the first reading always through the parser
    workbook::Result parsedRows;  // streamed, the rows always through the parser
    long sheetsByRow = 0;
    long parsedFirstByRow = 0;
    long parsedRowsByRow = 0;
    long fromBytes = 0; // sheets whose rows were read from the bytes
};

Both ImportBoth(HFSUniStr255 const& name, HFSUniStr255 const& folder)
{
    // The route is chosen through three global switches. gRowsFromBytes and gQuickSheetScan must
    // be on at entry, because the first run sets only gReadSheetsByRow; on return all three are
    // on, ready for the next call.
    Both b;
    // The counters run on from one import to the next, so each run's share is the difference from
    // a value taken just before it.
    long before = gSheetsReadByRow;
    long bytesBefore = gSheetsReadFromBytes;
    gReadSheetsByRow = true;
    b.streamed = workbook::Import(name, folder);
    b.sheetsByRow = gSheetsReadByRow - before;
    b.fromBytes = gSheetsReadFromBytes - bytesBefore;
    // With the byte reading of rows off, the parser delivers the rows, while the first reading
    // keeps its quick form.
    gRowsFromBytes = false;
    before = gSheetsReadByRow;
    b.parsedRows = workbook::Import(name, folder);
    b.parsedRowsByRow = gSheetsReadByRow - before;
    gRowsFromBytes = true;
    // Now the reverse: rows may come from the bytes again, but the first reading goes through the
    // parser.
    gQuickSheetScan = false;
    before = gSheetsReadByRow;
    b.parsedFirst = workbook::Import(name, folder);
    b.parsedFirstByRow = gSheetsReadByRow - before;
    gQuickSheetScan = true;
    gReadSheetsByRow = false;
    b.indexed = workbook::Import(name, folder);
    gReadSheetsByRow = true;
    return b;
}

// Equal results, or the first difference in words.
std::string Difference(workbook::Result const& a, workbook::Result const& b)
{
    // Code and place of failure come first. Two runs that fail alike go on to the comparison of
    // whatever sheets they hold.
    if (a.code != b.code || a.failedAt != b.failedAt)
        return "failure " + std::to_string(a.code) + "@" + std::to_string(a.failedAt) + " against " +
               std::to_string(b.code) + "@" + std::to_string(b.failedAt);
    // Equal counts are settled here, and equal chunk counts further down, so the same index is
    // valid on both sides in the loops.
    if (a.sheetCount != b.sheetCount || a.sheets.size() != b.sheets.size()) return "sheet counts differ";
    if (a.sizeEstimate != b.sizeEstimate) return "size estimates differ";
    for (size_t s = 0; s < a.sheets.size(); s++) {
        auto const& x = a.sheets[s];
        auto const& y = b.sheets[s];
        if (x.name != y.name) return "sheet names differ";
        if (x.chunks.size() != y.chunks.size())
            return "sheet " + std::to_string(s) + ": " + std::to_string(x.chunks.size()) + " chunks against " +
                   std::to_string(y.chunks.size());
        for (size_t i = 0; i < x.chunks.size(); i++) {
            auto const& p = x.chunks[i];
            auto const& q = y.chunks[i];
            if (p.text != q.text || p.face != q.face || p.size != q.size || p.fore.red != q.fore.red ||
                p.fore.green != q.fore.green || p.fore.blue != q.fore.blue)
                return "sheet " + std::to_string(s) + ", chunk " + std::to_string(i) + " differs";
        }
    }
    return "";
}

Both ZipBoth(Package const& p)
{
    // The folder object has to live until ImportBoth returns, as the imports open the file in it.
    // The folder name is passed with its closing slash.
    fixtures::TempDir dir;
    p.WriteZip(dir.Path() + "/book.xlsx");
    return ImportBoth(fixtures::HFS("book.xlsx"), fixtures::HFS(dir.Path() + "/"));
}

} // namespace

TEST(SheetReader, ReadsLikeTheIndexedWalk)
{
    const std::string cols = "<cols><col min=\"2\" max=\"3\" style=\"1\"/></cols>";
    // Rows and cells that climb are read row by row, even with gaps, missing references or row
    // numbers outside the sheet such as 0 and 1048577. Where the order breaks, as with row 2
    // before row 1, a repeated row or B1 before A1, the sheet goes to the indexed walk and the
    // counter stays at 0.
    struct Case {
        const char* what;
        std::string data;
        std::string before;
        bool byRow; // read row by row, or handed to the indexed walk
    } cases[] = {
        {"plain rows", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"
                       "<row r=\"3\"><c r=\"C3\" t=\"inlineStr\"><is><t>x</t></is></c></row>", cols, true},
        {"rows and cells without r", "<row><c><v>1</v></c><c><v>2</v></c></row><row><c/><c><v>4</v></c></row>", "", true},
        {"whitespace, comments and strangers between rows",
         "\n  <row r=\"1\"><c r=\"A1\"><v>1</v></c></row>\n <!-- x --><?pi y?><x:other xmlns:x=\"u\"/>"
         "<row r=\"2\"><c r=\"B2\"><v> 2 </v><!-- inside --></c></row>\n", cols, true},
        {"cells that only carry a format past the values",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"Z1\" s=\"1\"/></row><row r=\"9\"><c r=\"A9\" s=\"1\"/></row>", "", true},
        {"lower-case references and rows out of the sheet's limits",
         "<row r=\"0\"><c r=\"A0\"><v>0</v></c></row><row r=\"2\"><c r=\"b2\"><v>1</v></c></row>"
         "<row r=\"1048577\"><c><v>9</v></c></row>", "", true},
        {"rows out of order", "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "", false},
        {"a repeated row", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1\"><c r=\"B1\"><v>2</v></c></row>", "", false},
        {"cells out of order", "<row r=\"1\"><c r=\"B1\"><v>2</v></c><c r=\"A1\"><v>1</v></c></row>", "", false},
        {"a column after the rows", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><col min=\"1\" max=\"1\" style=\"1\"/></row>", "", false},
        {"a first cell below another element", "<row r=\"1\"><x><c r=\"A1\"><v>1</v></c></x><c r=\"B1\"><v>2</v></c></row>", "", false},
        {"a character reference in a reference", "<row r=\"1\"><c r=\"A&#49;\"><v>1</v></c></row>", "", true},
    };
    for (auto const& c : cases) {
        Package p = Package::Sheets({c.data}, c.before);
        p.parts["xl/styles.xml"] = Package::Styles("<xf numFmtId=\"10\" fontId=\"0\" applyNumberFormat=\"1\"/>");
        Both b = ZipBoth(p);
        EXPECT_EQ(b.streamed.code, 0) << c.what;
        EXPECT_EQ(Difference(b.streamed, b.indexed), "") << c.what;
        EXPECT_EQ(Difference(b.parsedFirst, b.indexed), "") << c.what;
        // Each package has one sheet, so the count is 1 or 0. The check after it asks that the
        // route be the same whoever did the first reading.
        EXPECT_EQ(b.sheetsByRow, c.byRow ? 1 : 0) << c.what;
        EXPECT_EQ(b.parsedFirstByRow, b.sheetsByRow) << c.what;
    }
}

TEST(SheetReader, DamagedPartsFailOrAreSkippedAsTheTreeReadingHasIt)
{
    // Nested elements past the depth limit.
    std::string nest;
    // The nest is balanced, so its depth alone sets it apart from a sheet that reads well.
    for (int k = 0; k < 300; k++) nest += "<a>";
    for (int k = 0; k < 300; k++) nest += "</a>";
    struct Case {
        const char* what;
        std::string part;
    } cases[] = {
        {"not well-formed after the rows", "<worksheet><sheetData><row r=\"1\"><c><v>1</v></c></row></sheetData><x></worksheet>"},
        {"cut inside a row", "<worksheet><sheetData><row r=\"1\"><c><v>1</v>"},
        {"another root", "<chartsheet><sheetData><row/></sheetData></chartsheet>"},
        {"no data", "<worksheet><sheetData></sheetData></worksheet>"},
        {"deeper than the tree reading goes",
         "<worksheet><sheetData><row r=\"1\"><c><v>1</v></c></row></sheetData>" + nest + "</worksheet>"},
        {"a document type", "<!DOCTYPE worksheet [<!ENTITY one \"1\">]><worksheet><sheetData><row><c><v>&one;</v></c></row></sheetData></worksheet>"},
    };
    for (auto const& c : cases) {
        Package p = Package::Sheets({""});
        p.parts["xl/worksheets/sheet1.xml"] = c.part;
        Both b = ZipBoth(p);
        // No particular code is expected: a part may fail or be passed over, and what counts is
        // that both readings agree. None of these parts may be taken row by row, not even the one
        // whose sheet data is merely empty.
        EXPECT_EQ(Difference(b.streamed, b.indexed), "") << c.what;
        EXPECT_EQ(b.sheetsByRow, 0) << c.what;
    }
}

TEST(SheetReader, UnpackedFoldersReadByRowToo)
{
    fixtures::TempDir dir;
    // The second sheet leaves out row and cell references, so positions come from counting.
    Package p = Package::Sheets({"<row r=\"2\"><c r=\"B2\"><v>5</v></c></row>", "<row><c t=\"b\"><v>1</v></c></row>"});
    p.WriteFolder(dir, "book");
    Both b = ImportBoth(fixtures::HFS("book"), fixtures::HFS(dir.Path() + "/"));
    EXPECT_EQ(b.streamed.code, 0);
    EXPECT_EQ(b.sheetsByRow, 2);
    EXPECT_EQ(Difference(b.streamed, b.indexed), "");
    // An ASSERT, as the next line indexes into the sheets. There B2 is the last cell, so the text
    // covers two columns and two rows: the empty row 1 gives a tab and a return, row 2 gives a
    // tab, the 5 and a return.
    ASSERT_EQ(b.streamed.sheets.size(), 2u);
    EXPECT_EQ(b.streamed.sheets[0].Text(), u"\t\r\t5\r");
}

TEST(SheetReader, EveryCorpusWorkbookReadsTheSameBothWays)
{
    std::vector<fs::path> books;
    for (const char* sub : {"calamine", "textract", "apache-tika", "sheetjs-test_files", "xlsx2csv"}) {
        fs::path root = fs::path(MARLET_CORPUS) / sub;
        // Folders absent from the corpus are passed over, and with no workbook at all the test is
        // skipped, so it does not fail where the corpus is not installed.
        if (!fs::exists(root)) continue;
        for (auto const& e : fs::recursive_directory_iterator(root))
            if (e.path().extension() == ".xlsx" || e.path().extension() == ".xlsm") books.push_back(e.path());
    }
    if (books.empty()) GTEST_SKIP() << "no workbooks under " << MARLET_CORPUS;
    std::sort(books.begin(), books.end());
    long byRow = 0, fromBytes = 0;
    for (auto const& book : books) {
        HFSUniStr255 name = fixtures::HFS(book.filename().string());
        HFSUniStr255 folder = fixtures::HFS(book.parent_path().string() + "/");
        // HFSUniStr255 holds at most 255 units, so a folder of that length may have been cut and
        // would name another place.
        if (folder.length >= 255) continue;
        Both b = ImportBoth(name, folder);
        byRow += b.sheetsByRow;
        // The indexed walk is the reference for both first readings, and the rows from the parser
        // check the rows from the bytes. The two counter checks make sure that a switch changes
        // how a sheet is read, not whether it goes row by row.
        EXPECT_EQ(Difference(b.streamed, b.indexed), "") << book;
        EXPECT_EQ(Difference(b.parsedFirst, b.indexed), "") << book;
        EXPECT_EQ(Difference(b.streamed, b.parsedRows), "") << book;
        EXPECT_EQ(b.parsedFirstByRow, b.sheetsByRow) << book;
        EXPECT_EQ(b.parsedRowsByRow, b.sheetsByRow) << book;
        fromBytes += b.fromBytes;
    }
    std::printf("%zu workbooks, %ld sheets read row by row, %ld from the bytes\n", books.size(), byRow, fromBytes);
    // Without these two the test would pass even if the row reader declined each sheet and left it
    // to the walk.
    EXPECT_GT(byRow, 0);
    EXPECT_GT(fromBytes, 0);
}

// The first reading from the bytes answers as the parser does wherever it answers, and leaves
// to the parser what it does not know.
TEST(SheetReader, QuickFirstReadingAnswersAsTheParser)
{
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const std::string rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\" t=\"str\"><v>a &amp; b &#x41;</v></c></row>"
                             "<row r=\"4\"><c r=\"B4\" s=\"1\"/></row>";
    struct Case {
        const char* what;
        std::string part;
        // True asks that the part come out as streamable. False makes no such demand: a comment,
        // for one, is valid XML that the parser may still accept for row reading, so those cases
        // are checked for agreement alone.
        bool quick; // read row by row
    } cases[] = {
        {"declaration, blanks and a mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<worksheet " + ns +
                                               ">\n <sheetData>\n" + rows + "\n</sheetData>\n</worksheet>\n", true},
        {"prefixes declared on the root", "<x:worksheet xmlns:x=\"u\" xmlns:a=\"w\"><x:sheetData><x:row r='2' a:dy='1'>"
                                          "<x:c r='B2'><x:v>2</x:v></x:c></x:row></x:sheetData></x:worksheet>", true},
        {"a prefix declared further in", "<worksheet " + ns + "><sheetData>" + rows + "</sheetData><ext xmlns:q=\"z\">"
                                         "<q:b/></ext></worksheet>", true},
        {"an undeclared prefix", "<worksheet " + ns + "><sheetData><row r=\"1\" p:dy=\"1\"><c><v>1</v></c></row>"
                                 "</sheetData></worksheet>", false},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet " + ns + "><sheetData>" + rows +
                             "</sheetData></worksheet>", false},
        {"a comment", "<worksheet " + ns + "><sheetData><!-- x -->" + rows + "</sheetData></worksheet>", false},
        {"an entity in a reference", "<worksheet " + ns + "><sheetData><row r=\"&#49;\"><c><v>1</v></c></row>"
                                     "</sheetData></worksheet>", false},
        {"unbalanced", "<worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheeet>", false},
        {"cut short", "<worksheet " + ns + "><sheetData>" + rows, false},
        {"a control character", "<worksheet " + ns + "><sheetData><row><c><v>1\x01</v></c></row></sheetData></worksheet>", false},
        {"two roots", "<worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet><worksheet/>", false},
        {"no data", "<worksheet " + ns + "><sheetData></sheetData></worksheet>", false},
    };
    for (auto const& c : cases) {
        fixtures::TempDir dir;
        Package p = Package::Sheets({""});
        p.parts["xl/worksheets/sheet1.xml"] = c.part;
        p.WriteZip(dir.Path() + "/book.xlsx");
        XSheetScan quick, parsed;
        {
            // Both scans read through one unzipper, with the switch off just for the second and
            // back on before ImportBoth, which counts on it. The block ends the unzipper's life
            // before the imports open the same file.
            HFSUniStr255 name = fixtures::HFS("book.xlsx"), folder = fixtures::HFS(dir.Path() + "/");
            CUnzipper zip(name, folder);
            ScanSheetPart(&zip, nullptr, "xl/worksheets/sheet1.xml", quick);
            gQuickSheetScan = false;
            ScanSheetPart(&zip, nullptr, "xl/worksheets/sheet1.xml", parsed);
            gQuickSheetScan = true;
        }
        // The answers are compared field by field because a quick scan that gives up has to end
        // with the parser's own findings, such as the same last column and row.
        EXPECT_EQ(quick.known, parsed.known) << c.what;
        EXPECT_EQ(quick.worksheet, parsed.worksheet) << c.what;
        EXPECT_EQ(quick.hasData, parsed.hasData) << c.what;
        EXPECT_EQ(quick.streamable, parsed.streamable) << c.what;
        EXPECT_EQ(quick.lastCol, parsed.lastCol) << c.what;
        EXPECT_EQ(quick.lastRow, parsed.lastRow) << c.what;
        Both b = ImportBoth(fixtures::HFS("book.xlsx"), fixtures::HFS(dir.Path() + "/"));
        EXPECT_EQ(Difference(b.streamed, b.indexed), "") << c.what;
        EXPECT_EQ(Difference(b.parsedFirst, b.indexed), "") << c.what;
        if (c.quick) {
            EXPECT_TRUE(quick.streamable) << c.what;
        }
    }
}

// A fault the bytes do not show, after the rows: the row reader reads on to the end and the
// workbook fails as damaged, as the tree reading has it.
TEST(SheetReader, DamageAfterTheRowsFailsTheWorkbook)
{
    Package p = Package::Sheets({""});
    // XML forbids the sequence ]]> in character data, so the part is damaged though its tags
    // balance and its rows are well formed.
    p.parts["xl/worksheets/sheet1.xml"] =
        "<worksheet><sheetData><row r=\"1\"><c><v>1</v></c></row></sheetData><x>]]></x></worksheet>";
    Both b = ZipBoth(p);
    // The code has to be nonzero as well, since the two equalities below would also hold if each
    // run succeeded.
    EXPECT_NE(b.indexed.code, 0);
    EXPECT_EQ(b.streamed.code, b.indexed.code);
    EXPECT_EQ(b.parsedFirst.code, b.indexed.code);
}

// Rows read from the bytes give what the parser's reading gives, on parts written in every
// way the bytes allow; what the bytes do not show as the parser reads it stays the parser's.
TEST(SheetReader, RowsFromTheBytesReadAsTheParserReadsThem)
{
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    // Wraps the rows in a worksheet that gives columns 1 and 2 a style, so column defaults are in
    // play as well; the second argument is put behind the sheet data.
    auto sheet = [&](std::string const& data, std::string const& after = "") {
        return "<worksheet " + ns + "><cols><col min=\"1\" max=\"2\" style=\"1\"/></cols><sheetData>" + data +
               "</sheetData>" + after + "</worksheet>";
    };
    // Rows past a block of the reader, references and tags across the block ends.
    std::string many;
    // A row with a four-digit number takes 107 bytes and the whole comes to about 315,000. Shorter
    // numbers give shorter rows, so block ends fall at changing places in the rows.
    for (int r = 1; r <= 3000; r++) {
        std::string n = std::to_string(r);
        many += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"str\"><v>a&amp;b&#x20AC;" + n + "</v></c><c r=\"B" + n +
                "\" s=\"1\"><v>" + n + ".5</v></c></row>";
    }
    // The parts marked true may look odd but can be read straight from the bytes: in the first, B1
    // holds a character reference for 0 and C1 spells 1.5 with two of them. Those marked false
    // include text the parser rewrites, such as a carriage return and line feed that become one
    // line feed or a tab in an attribute that becomes a blank, and parts it refuses, such as an
    // attribute given twice.
    struct Case {
        const char* what;
        std::string part;
        // Says whether the rows come from the bytes. False still allows a row by row reading, with
        // the parser supplying the rows.
        bool fromBytes;
    } cases[] = {
        {"references in values",
         sheet("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>1&amp;2 &#x41;&#66;&lt;&gt;&quot;&apos; &#x1F600;&#233;</v></c>"
               "<c r=\"B1\" t=\"s\"><v>&#48;</v></c><c r=\"C1\"><v>&#x31;&#x2E;5</v></c></row>"), true},
        {"prefixes", "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>"
                     "<x:row r='1'><x:c r='A1' t='str'><x:v>a</x:v></x:c><x:c r='B1'><x:v>2</x:v></x:c></x:row>"
                     "</x:sheetData></x:worksheet>", true},
        {"attributes in odd order, quotes and spacing",
         sheet("<row  s = '1'   r=\"1\" customFormat=\"1\"><c t='str' s=\"1\" r = \"B1\" ><v>x</v></c>"
               "<c\nr=\"C1\"\ts='1'><v >3</v ></c ></row >"), true},
        {"written out with blanks", sheet("\n  <row r=\"1\">\n    <c r=\"A1\"><v> 1 </v></c>\n  </row>\n  "
                                          "<row r=\"3\">\n    <c r=\"B3\" t=\"str\"><v>\n b\t</v></c>\n  </row>\n"), true},
        {"empty elements", sheet("<row r=\"1\"><c r=\"A1\"/><c r=\"B1\"><v/></c><c r=\"C1\" t=\"str\"><v></v></c>"
                                 "<c r=\"D1\"><v>4</v></c></row><row r=\"2\"/><row r=\"3\"><c r=\"A3\"><v>1</v></c></row>"), true},
        {"rows and cells without r", sheet("<row><c><v>1</v></c><c/><c><v>3</v></c></row><row><c><v>4</v></c></row>"), true},
        {"huge and odd numbers", sheet("<row r=\"2\" s=\"99999999999\"><c r=\"A2\"><v>1e400</v></c>"
                                       "<c r=\"B2\" s=\"-1\"><v>99999999999999999999999</v></c><c r=\"XFE2\"><v>1</v></c></row>"
                                       "<row r=\"99999999999999999999\"><c><v>2</v></c></row>"), true},
        {"elements and text beside the rows and cells",
         sheet("<row r=\"1\"><x a=\"1\">t</x><c r=\"A1\"><v>1</v><f>A2</f></c> y <c r=\"B1\"><is/><v>2<b>3</b>4</v></c></row>"
               "<other/>text<row r=\"2\"><c r=\"A2\"><v>5</v><v>6</v></c></row>"), true},
        {"what follows the rows", sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>",
                                        "<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>"), true},
        {"many rows", sheet(many), true},
        {"a section", sheet("<row r=\"1\"><c r=\"A1\" t=\"str\"><v><![CDATA[a<b]]></v></c></row>"), false},
        {"an inline string", sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c><c r=\"B1\"><v>2</v></c></row>"), false},
        {"a line end the parser rewrites", sheet("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>a\r\nb\rc</v></c></row>"), false},
        {"a value the parser rewrites", sheet("<row r=\"1\"><c r=\"A1\" foo=\"a\tb\"><v>1</v></c></row>"), false},
        {"a name beyond the plain ones", sheet("<row r=\"1\"><c r=\"A1\"><v\xC3\xA9>1</v\xC3\xA9><v>2</v></c></row>"), false},
        {"a declaration inside the rows", sheet("<row r=\"1\"><c r=\"A1\"><v>1</v><e xmlns=\"u\"/></c></row>"), false},
        {"a local name twice", "<worksheet " + ns + " xmlns:q=\"u\"><sheetData><row r=\"1\"><c q:r=\"C1\" r=\"A1\"><v>1</v></c>"
                               "</row></sheetData></worksheet>", false},
        {"a section end the parser refuses", sheet("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>a]]>b</v></c></row>"), false},
        // Tags just off the usual shape: a blank in a value, an attribute twice, a declaration.
        {"a blank in a value", sheet("<row r=\"1\"><c r=\"A1\" s=\"1 \"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"), false},
        {"an attribute twice", sheet("<row r=\"1\"><c r=\"A1\" s=\"1\" s=\"2\"><v>1</v></c></row>"), false},
        {"a declaration on a row", sheet("<row r=\"1\" xmlns=\"u\"><c r=\"A1\"><v>1</v></c></row>"), false},
        {"the usual tag's last forms", sheet("<row r=\"1\" spans=\"1:2\" x=\"\"><c r=\"A1\" s=\"1\"/><c r=\"B1\" t=\"n\" ><v>2</v></c>"
                                          "<c r=\"C1\" s='1'><v>3</v></c></row>"), true},
        {"no blank between attributes", sheet("<row r=\"1\"><c r=\"A1\"s=\"1\"><v>4</v></c></row>"), false},
    };
    for (auto const& c : cases) {
        Package p = Package::Sheets({""});
        p.parts["xl/worksheets/sheet1.xml"] = c.part;
        p.parts["xl/styles.xml"] = Package::Styles("<xf numFmtId=\"10\" fontId=\"0\" applyNumberFormat=\"1\"/>");
        Both b = ZipBoth(p);
        // Compared without a condition, damaged parts included, since the two runs differ only in
        // who reads the rows.
        EXPECT_EQ(Difference(b.streamed, b.parsedRows), "") << c.what;
        // A part the parser refuses past the rows fails later when read by row.
        if (b.indexed.code == 0) {
            EXPECT_EQ(Difference(b.streamed, b.indexed), "") << c.what;
        }
        EXPECT_EQ(b.streamed.code, b.indexed.code) << c.what;
        EXPECT_EQ(b.parsedRowsByRow, b.sheetsByRow) << c.what;
        // This catches a reader that takes a part it should leave to the parser even when the
        // result happens to agree, and one that gives up on a part it should read.
        EXPECT_EQ(b.fromBytes, c.fromBytes ? 1 : 0) << c.what;
    }
}

namespace {

// The rows a reader hands out, in words, or the failure it raised.
std::string ReadRows(CUnzipper& zip, XSheetScan const& scan)
{
    // Collects the rows as text so that two readings can be compared as strings, with the rows
    // given before a failure standing in front of its message.
    std::string out;
    try {
        // Built inside the try because opening may fail as well as reading.
        CSheetReader reader(&zip, nullptr, "xl/worksheets/sheet1.xml", scan);
        const XStreamRow* row = nullptr;
        while (reader.NextRow(row)) {
            out += "row " + std::to_string(row->number) + (row->hasStyle ? " s" + std::to_string(row->style) : "") + ":";
            // A cell is written as column/type/style, with = and its value when it has one. The
            // value is a slice of the row's shared text: for A2 in the test below, textAt and
            // textLength pick out a&b.
            for (const XStreamCell& c : row->cells)
                out += " " + std::to_string(c.col) + "/" + std::to_string(c.type) + "/" + std::to_string(c.style) +
                       (c.valued ? "=" + row->text.substr(c.textAt, c.textLength) : "");
            out += "\n";
        }
    } catch (CFail& f) {
        // out.empty() is taken before the append, so the suffix says whether rows had already been
        // given.
        out += "failed " + std::to_string(f.fError) + (out.empty() ? "" : " after rows");
    }
    return out;
}

} // namespace

// A part that reads otherwise than its first reading found (it changed in between) fails
// the reader, or gives the rows the parser gives; it never gives other rows.
TEST(SheetReader, PartsThatChangeAfterTheFirstReadingFailOrReadAsTheParserReadsThem)
{
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    // The part that the first reading sees: values in A1 and A2, so the extent is one column and
    // two rows.
    const std::string first = "<worksheet " + ns + "><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                              "<row r=\"2\"><c r=\"A2\" t=\"str\"><v>a&amp;b</v></c></row></sheetData></worksheet>";
    // The second case changes the values but keeps the length, as the numeric reference for the
    // ampersand has five characters just like the named one, and so it reads through. Others move
    // the rows, add content the byte reading does not take, cut the part, or put a value in column
    // B beyond the extent. For these a failure is not demanded, since giving the parser's rows is
    // also accepted.
    struct Case {
        const char* what;
        std::string part;
        bool reads; // the rows from the bytes are read through
    } cases[] = {
        {"the same part", first, true},
        {"another value of the same length", "<worksheet " + ns + "><sheetData><row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"
                                             "<row r=\"2\"><c r=\"A2\" t=\"str\"><v>x&#38;y</v></c></row></sheetData></worksheet>", true},
        {"the rows further on", "<worksheet " + ns + "><dimension ref=\"A1\"/><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>"
                                "</row></sheetData></worksheet>", false},
        {"the rows nearer", "<worksheet " + ns + "><sheetData><row r=\"1\"><c><v>1</v></c></row></sheetData></worksheet>", false},
        {"a comment in the rows", "<worksheet " + ns + "><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                  "<row r=\"2\"><c r=\"A2\" t=\"str\"><!--ab--></c></row></sheetData></worksheet>", false},
        {"an inline string", "<worksheet " + ns + "><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                             "<row r=\"2\"><c t=\"inlineStr\"><is><t>ab</t></is></c></row></sheetData></worksheet>", false},
        {"an entity", "<worksheet " + ns + "><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                      "<row r=\"2\"><c r=\"A2\" t=\"str\"><v>a&bee;</v></c></row></sheetData></worksheet>", false},
        {"cut in the rows", "<worksheet " + ns + "><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                            "<row r=\"2\"><c r=\"A2\" t=\"str\"><v>a&amp;b</v></c></row></sheetDat", false},
        {"a value past the extent", "<worksheet " + ns + "><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                    "<row r=\"2\"><c r=\"B2\" t=\"str\"><v>a&amp;b</v></c></row></sheetData></worksheet>", false},
    };
    fixtures::TempDir dir;
    // Filled once from the first package and then used with each changed one, which reproduces a
    // part that changes between the two readings.
    XSheetScan scan;
    {
        Package p = Package::Sheets({""});
        p.parts["xl/worksheets/sheet1.xml"] = first;
        p.WriteZip(dir.Path() + "/first.xlsx");
        HFSUniStr255 name = fixtures::HFS("first.xlsx"), folder = fixtures::HFS(dir.Path() + "/");
        CUnzipper zip(name, folder);
        ScanSheetPart(&zip, nullptr, "xl/worksheets/sheet1.xml", scan);
    }
    // The cases below are about reading rows from the bytes, so the test stops here unless the
    // scan allows it.
    ASSERT_TRUE(scan.streamable);
    ASSERT_TRUE(scan.plainRows);
    for (auto const& c : cases) {
        Package p = Package::Sheets({""});
        p.parts["xl/worksheets/sheet1.xml"] = c.part;
        // Each case writes over the same file, so the unzipper is made anew in each pass, after
        // the write.
        p.WriteZip(dir.Path() + "/second.xlsx");
        HFSUniStr255 name = fixtures::HFS("second.xlsx"), folder = fixtures::HFS(dir.Path() + "/");
        CUnzipper zip(name, folder);
        // The same unzipper and scan serve both readings, so gRowsFromBytes is the one setting
        // that differs between them.
        std::string bytes = ReadRows(zip, scan);
        gRowsFromBytes = false;
        std::string parsed = ReadRows(zip, scan);
        gRowsFromBytes = true;
        if (c.reads) {
            EXPECT_EQ(bytes, parsed) << c.what;
            // Equal texts could both be failures, so the word must be absent as well.
            EXPECT_EQ(bytes.find("failed"), std::string::npos) << c.what << "\n" << bytes;
        } else if (bytes != parsed) {
            // Failed, after no rows but the parser's.
            size_t at = bytes.find("failed 22");
            ASSERT_NE(at, std::string::npos) << c.what << "\n" << bytes;
            EXPECT_EQ(parsed.compare(0, at, bytes, 0, at), 0) << c.what << "\n" << bytes << "\nagainst\n" << parsed;
        }
    }
}
