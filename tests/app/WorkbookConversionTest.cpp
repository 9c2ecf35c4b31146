// Workbooks converted to CSV on the whole road: the import engine, the intermediate
// document and the export engine, with the real importer and exporter.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CSVFixtures.h"
#include "EngineFixtures.h"
#include "TL_CSV_exp.h"
#include "TL_XLML_imp.h"
#include "Corpus.h"

namespace fs = std::filesystem;
using workbook::Package;

namespace {

// Each test writes made-up packages into the bench's input folder, runs Convert on their file
// names and reads the CSV back from that same folder. SetUp first puts the real importer and
// exporter into the bench's tables and builds both registries from them, so a test must not
// convert before it has run.
class WorkbookConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        workbook::Setup();
        std::strcpy(gPreferences.xlsx.exporterName, "CSV");
        // The tables are filled before the registries are built from them. CTranslator gets the
        // array without a count, so the all-null entry after the one translator marks where the
        // list ends.
        fBench.fImports[0] = {TL_XLML_IMP_NEW, nullptr, &TL_XLML_IMP};
        fBench.fImports[1] = {nullptr, nullptr, nullptr};
        fBench.fExports[0] = {TL_CSV_EXP_NEW, nullptr, &TL_CSV_EXP};
        fBench.fExports[1] = {nullptr, nullptr, nullptr};
        fBench.fImportRegistry.reset(new CTranslator(fBench.fImports));
        fBench.fExportRegistry.reset(new CTranslator(fBench.fExports));
        // This global borrows a registry that the bench owns. gtest builds a new fixture for every
        // test, so the pointer has to be set again each time.
        exportTranslators = fBench.fExportRegistry.get();
    }

    void Write(Package const& p, std::string const& name) const { p.WriteZip(fBench.In(name)); }

    EngineBench fBench;
};

// Builds one cell with its value exactly as given: nothing is escaped, and attrs must bring its
// own leading space. C("C1", "1.5") gives <c r="C1"><v>1.5</v></c>.
std::string C(std::string const& ref, std::string const& value, std::string const& attrs = "")
{
    return "<c r=\"" + ref + "\"" + attrs + "><v>" + value + "</v></c>";
}
// With t="s" the value is no longer a number but a zero-based index into the shared strings, so
// the order of the list given to p.Strings decides what the cell shows.
std::string S(std::string const& ref, int index) { return C(ref, std::to_string(index), " t=\"s\""); }
std::string Row(int r, std::string const& cells) { return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>"; }

} // namespace

TEST_F(WorkbookConversion, OneSheetBecomesOneFile)
{
    // Row 2 and cell C3 are left out on purpose. D3 makes the sheet four columns wide, so the CSV
    // must fill row 1 up to four fields and write row 2 as four empty ones.
    Package p = Package::Sheets({Row(1, S("A1", 0) + S("B1", 1) + C("C1", "1.5")) +
                                 Row(3, S("A3", 2) + S("B3", 3) + C("D3", "45000", " s=\"1\""))});
    // Format 14 is the built-in short date. D3 picks it with s="1", so the day number 45000 comes
    // out as 3/15/23 and not as digits.
    p.parts["xl/styles.xml"] = Package::Styles("<xf numFmtId=\"14\"/>");
    // Each string tries one conversion: quotes are doubled, _x000D_ becomes a carriage return
    // before the line feed, é becomes the single Mac Roman byte 8E while the Japanese characters
    // drop out and leave their space, and the tab turns into a space.
    p.Strings({"<t>say \"hi\"</t>", "<t>two_x000D_\nlines</t>", "<t>caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC</t>",
               "<t xml:space=\"preserve\">tab\there</t>"});
    Write(p, "Book.xlsx");
    ASSERT_EQ(fBench.Convert({"Book.xlsx"}), 0);
    EXPECT_EQ(CTestFolder::Read(fBench.In("Book.csv")),
              "\"say \"\"hi\"\"\",\"two\r\nlines\",\"1.5\",\"\"\r\n"
              "\"\",\"\",\"\",\"\"\r\n"
              "\"caf\x8E \",\"tab here\",\"\",\"3/15/23\"\r\n");
    ASSERT_EQ(fBench.fSheets.GetSize(), 1);
    EXPECT_EQ(fBench.fSheets.GetType(1)->fDocKind, 5);
    EXPECT_TRUE(fBench.fMessages.fShown.empty());
}

TEST_F(WorkbookConversion, SheetsBecomeAFolderOfFiles)
{
    // The middle sheet has no rows. It must get no file of its own, while the sheets around it
    // still come out under their names.
    Package p = Package::Sheets({Row(1, C("A1", "1")), "", Row(2, C("B2", "2"))});
    std::string& book = p.parts["xl/workbook.xml"];
    // Renames the third sheet inside the workbook part, which has to happen before Write packs it.
    // If "Sheet3" were not there, find would return npos and replace would throw.
    book.replace(book.find("Sheet3"), 6, "Last one");
    Write(p, "Two.xlsx");
    ASSERT_EQ(fBench.Convert({"Two.xlsx"}), 0);
    EXPECT_EQ(CTestFolder::Read(fBench.In("Two.csv/Sheet1.csv")), "\"1\"\r\n");
    // Only B2 has a value, yet the CSV starts at A1: an empty first record and an empty first
    // field hold the value in its place. Width is per sheet, as Sheet1 has one column and this one
    // two.
    EXPECT_EQ(CTestFolder::Read(fBench.In("Two.csv/Last one.csv")), "\"\",\"\"\r\n\"\",\"2\"\r\n");
    EXPECT_FALSE(CTestFolder::Exists(fBench.In("Two.csv/Sheet2.csv")));
}

TEST_F(WorkbookConversion, RefusedAndBrokenWorkbooksFailAlone)
{
    Package broken = Package::Sheets({Row(1, C("A1", "1"))});
    // A workbook part that lists no sheets leaves the importer nothing to deliver, although the
    // rest of the package is in order.
    broken.parts["xl/workbook.xml"] = "<workbook/>";
    Write(broken, "Broken.xlsx");
    Write(Package::Sheets({Row(1, C("A1", "7"))}), "Good.xlsx");
    // The broken book goes first, so the good one shows that the batch carries on after a failure.
    // Convert returns 0 even though one of its files gave no output.
    ASSERT_EQ(fBench.Convert({"Broken.xlsx", "Good.xlsx"}), 0);
    EXPECT_FALSE(CTestFolder::Exists(fBench.In("Broken.csv")));
    EXPECT_EQ(CTestFolder::Read(fBench.In("Good.csv")), "\"7\"\r\n");
}

// The comparison with other programs' CSV runs the translators directly; here the same
// workbooks go the whole road and must give the same bytes.
TEST_F(WorkbookConversion, WholeRoadGivesWhatTheTranslatorsGive)
{
    fs::path root = fs::path(MARLET_CORPUS) / "sheetjs-test_files";
    SKIP_WITHOUT_CORPUS("sheetjs-test_files");
    // Books missing from the corpus and sheets with cleaned names are passed over, so this count
    // keeps the test from passing with little or nothing compared: the final check wants at least
    // 11 sheets.
    int compared = 0;
    for (const char* name : {"AutoFilter.xlsx", "merge_cells.xlsx", "rich_text_stress.xlsx", "number_format.xlsm",
                             "formula_stress_test.xlsx", "sushi.xlsx", "text_and_numbers.xlsx", "large_strings.xlsx"}) {
        fs::path book = root / name;
        if (!fs::exists(book)) continue;
        fs::copy_file(book, fBench.In(name));
        // The direct import reads the same copy in the bench's folder that Convert reads next, so
        // a difference can only come from the road taken and not from the input.
        workbook::Result direct = workbook::Import(Uni(name), Uni(fBench.fHome.Path() + "in/"));
        ASSERT_EQ(direct.code, 0) << name;
        ASSERT_EQ(fBench.Convert({name}), 0) << name;
        std::string stem = fs::path(name).stem().string();
        for (auto const& sheet : direct.sheets) {
            std::string file = stem + ".csv";
            // Mirrors how the engine names its output: one sheet gives stem.csv, several give a
            // folder stem.csv with one file per sheet.
            if (direct.sheets.size() > 1) {
                std::string sheetName;
                // Every UTF-16 unit outside ASCII becomes an underscore, two for a surrogate pair.
                // This is only a guess at the file name; if no such file exists, the sheet is
                // skipped below.
                for (char16_t u : sheet.name) sheetName += (char)(u < 0x80 ? u : '_');
                file = stem + ".csv/" + sheetName + ".csv";
                if (!CTestFolder::Exists(fBench.In(file))) continue; // a name the engine had to clean
            }
            EXPECT_EQ(CTestFolder::Read(fBench.In(file)), csv::Export(sheet.chunks)) << name << " " << file;
            compared++;
        }
    }
    EXPECT_GT(compared, 10);
}

TEST_F(WorkbookConversion, SparseSheetsWriteEveryEmptyFieldAsCellByCell)
{
    // Values far apart, rows with and without elements, cells that only carry a format, and
    // a column range: the CSV is the same whether empty cells come as runs or one by one.
    Package p = Package::Sheets({Row(1, C("A1", "1") + "<c r=\"D1\" s=\"0\"/>" + S("KN1", 0)) +
                                 "<row r=\"4\" s=\"0\" customFormat=\"1\"><c r=\"B4\" s=\"0\"/></row>" +
                                 Row(5, C("KM5", "2") + C("KN5", "3")) + Row(2999, "<c r=\"C2999\" s=\"0\"/>") +
                                 Row(3000, C("B3000", "4"))},
                                "<cols><col min=\"2\" max=\"30\" style=\"0\"/></cols>");
    // The one shared string sits in KN1. K is 11 and N is 14, so KN is column 11 * 26 + 14 = 300,
    // the last one, and KM is 299.
    p.Strings({"<t>far \"away\"</t>"});
    Write(p, "Sparse.xlsx");
    std::string byRuns, byCells;
    for (bool runs : {true, false}) {
        // The switch is global. It goes back to true straight after Convert and before the ASSERT,
        // because a failed ASSERT leaves the test at once and would otherwise leave later tests
        // running with it off.
        gBlankRuns = runs;
        int16_t code = fBench.Convert({"Sparse.xlsx"});
        gBlankRuns = true;
        ASSERT_EQ(code, 0);
        (runs ? byRuns : byCells) = CTestFolder::Read(fBench.In("Sparse.csv"));
        // Without this the second pass would find the first pass's CSV in place, and the
        // comparison might read that one again.
        fs::remove(fBench.In("Sparse.csv"));
    }
    // EXPECT_TRUE with the two sizes is used in place of EXPECT_EQ, which would print both texts
    // on a failure. An empty record is 300 * 2 quotes + 299 commas + 2 line-end bytes = 901 bytes,
    // so 3000 of them come to about 2.7 MB.
    EXPECT_TRUE(byRuns == byCells) << byRuns.size() << " bytes against " << byCells.size();
    // 3000 records of 300 fields, the values where they were.
    auto record = [](std::map<int, std::string> const& values) {
        std::string line;
        for (int col = 1; col <= 300; col++) {
            auto it = values.find(col);
            line += (it == values.end() ? "\"\"" : it->second) + (col < 300 ? "," : "\r\n");
        }
        return line;
    };
    std::string expected;
    for (int row = 1; row <= 3000; row++) {
        std::map<int, std::string> values;
        // Rows that match none of these cases keep an empty map and become 300 empty fields. That
        // includes rows 4 and 2999, whose cells have a format but no value.
        if (row == 1) values = {{1, "\"1\""}, {300, "\"far \"\"away\"\"\""}};
        if (row == 5) values = {{299, "\"2\""}, {300, "\"3\""}};
        if (row == 3000) values = {{2, "\"4\""}};
        expected += record(values);
    }
    EXPECT_TRUE(byRuns == expected) << byRuns.size() << " bytes against " << expected.size();
}

TEST_F(WorkbookConversion, LongSheetsComeOutWholeThroughTheReplayWindow)
{
    // More stored text than one text node holds, with characters that take several escaped
    // bytes, so that the node ends fall inside them: the CSV still has every field whole.
    std::string word = "caf\xC3\xA9 ";
    // The word is 6 bytes in UTF-8, so the value is 480 bytes. All 10,000 cells point to this one
    // shared string, which keeps the package small while the sheet's text grows to 4.8 million
    // bytes.
    std::string value;
    for (int i = 0; i < 80; i++) value += word;
    std::string rows;
    for (int r = 1; r <= 1000; r++) {
        std::string cells;
        // The column letter is counted up from 'A', which works for these ten columns and would
        // stop working after Z.
        for (int c = 0; c < 10; c++) cells += "<c r=\"" + std::string(1, (char)('A' + c)) + std::to_string(r) + "\" t=\"s\"><v>0</v></c>";
        rows += Row(r, cells);
    }
    Package p = Package::Sheets({rows});
    p.Strings({"<t xml:space=\"preserve\">" + value + "</t>"});
    Write(p, "Long.xlsx");
    ASSERT_EQ(fBench.Convert({"Long.xlsx"}), 0);
    std::string field;
    // In the CSV each word is 5 bytes, as é is one byte there. A field is 400 bytes plus two
    // quotes, a record 10 * 402 + 9 commas + 2 = 4031 bytes, and the whole file 4,031,000.
    for (int i = 0; i < 80; i++) field += "caf\x8E ";
    std::string record;
    for (int c = 0; c < 10; c++) record += "\"" + field + "\"" + (c < 9 ? "," : "\r\n");
    std::string expected;
    for (int r = 0; r < 1000; r++) expected += record;
    std::string got = CTestFolder::Read(fBench.In("Long.csv"));
    EXPECT_TRUE(got == expected) << got.size() << " bytes against " << expected.size();
}

// What a conversion left out (a damaged part, characters CSV cannot hold) is said once each,
// on the message host's line and in the log, and the workbook still counts as converted.
TEST_F(WorkbookConversion, WhatWasLeftOutIsSaidAndLogged)
{
    Package p = Package::Sheets({Row(1, S("A1", 0))});
    // x and a space, then two Korean characters that the 8-bit text has no codes for. Both are
    // dropped and the space before them stays, which gives "x " in the CSV.
    p.Strings({"<t>x \xED\x95\x9C\xEA\xB8\x80</t>"});
    {
        // Written by hand instead of through Write because one part needs a false checksum. The
        // inner block ends the builder's life before Convert opens the file.
        fixtures::ZipBuilder zip(fBench.In("Left.xlsx"));
        // Only the styles part lies, and only in its checksum: the size is true and the CRC
        // differs in one bit. The sheet and its strings stay readable, so the book can still
        // convert.
        for (auto const& [name, data] : p.parts)
            if (name == "xl/styles.xml") zip.AddLying(name, data, (uint32_t)data.size(), fixtures::ZipBuilder::Crc(data) ^ 1);
            else zip.Add(name, data);
    }
    CFile log(fixtures::HFS("run.log"), fixtures::HFS(fBench.fHome.Path()), BFourCC("TEXT"), BFourCC("ttxt"), 1, 0,
              kPermReadWrite, kPermReadWrite);
    ASSERT_EQ(log.Create(1), 0);
    ASSERT_EQ(log.Open(), 0);
    ASSERT_EQ(fBench.Convert({"Left.xlsx"}, &log), 0);
    // The log is closed before it is read back from disk further down.
    log.Close();
    EXPECT_EQ(CTestFolder::Read(fBench.In("Left.csv")), "\"x \"\r\n");
    EXPECT_EQ(fBench.fSheets.GetSize(), 1);
    const std::u16string lines[] = {
        u"\"Left.xlsx\": xl/styles.xml is damaged (its checksum does not match); converted without its styles.",
        u"\"Left.xlsx\": 2 characters that the CSV exporter's 8-bit text cannot hold were left out; the Unicode text "
        u"exporter keeps them.",
    };
    // An ASSERT, since the loop below indexes both notices. Their order counts too: the damaged
    // part first, then the characters left out.
    ASSERT_EQ(fBench.fMessages.fNotices.size(), 2u);
    const std::string logged = CTestFolder::Read(fBench.fHome / "run.log");
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(fBench.fMessages.fNotices[i], lines[i]);
        std::string utf8;
        for (char16_t c : lines[i]) utf8 += (char)c; // the lines are ASCII
        EXPECT_NE(logged.find(utf8), std::string::npos) << logged;
    }
    // Both remarks belong in fNotices; nothing may reach fShown for a book that did convert.
    EXPECT_TRUE(fBench.fMessages.fShown.empty());
}
