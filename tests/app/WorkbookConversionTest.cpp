// Workbooks converted to CSV on the whole road: the import engine, the intermediate
// document and the export engine, with the real importer and exporter.
#include <gtest/gtest.h>

#include <filesystem>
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

class WorkbookConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        workbook::Setup();
        std::strcpy(gPreferences.xlsx.exporterName, "CSV");
        fBench.fImports[0] = {TL_XLML_IMP_NEW, nullptr, &TL_XLML_IMP};
        fBench.fImports[1] = {nullptr, nullptr, nullptr};
        fBench.fExports[0] = {TL_CSV_EXP_NEW, nullptr, &TL_CSV_EXP};
        fBench.fExports[1] = {nullptr, nullptr, nullptr};
        fBench.fImportRegistry.reset(new CTranslator(fBench.fImports));
        fBench.fExportRegistry.reset(new CTranslator(fBench.fExports));
        exportTranslators = fBench.fExportRegistry.get();
    }

    void Write(Package const& p, std::string const& name) const { p.WriteZip(fBench.In(name)); }

    EngineBench fBench;
};

std::string C(std::string const& ref, std::string const& value, std::string const& attrs = "")
{
    return "<c r=\"" + ref + "\"" + attrs + "><v>" + value + "</v></c>";
}
std::string S(std::string const& ref, int index) { return C(ref, std::to_string(index), " t=\"s\""); }
std::string Row(int r, std::string const& cells) { return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>"; }

} // namespace

TEST_F(WorkbookConversion, OneSheetBecomesOneFile)
{
    Package p = Package::Sheets({Row(1, S("A1", 0) + S("B1", 1) + C("C1", "1.5")) +
                                 Row(3, S("A3", 2) + S("B3", 3) + C("D3", "45000", " s=\"1\""))});
    p.parts["xl/styles.xml"] = Package::Styles("<xf numFmtId=\"14\"/>");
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
    Package p = Package::Sheets({Row(1, C("A1", "1")), "", Row(2, C("B2", "2"))});
    std::string& book = p.parts["xl/workbook.xml"];
    book.replace(book.find("Sheet3"), 6, "Last one");
    Write(p, "Two.xlsx");
    ASSERT_EQ(fBench.Convert({"Two.xlsx"}), 0);
    EXPECT_EQ(CTestFolder::Read(fBench.In("Two.csv/Sheet1.csv")), "\"1\"\r\n");
    EXPECT_EQ(CTestFolder::Read(fBench.In("Two.csv/Last one.csv")), "\"\",\"\"\r\n\"\",\"2\"\r\n");
    EXPECT_FALSE(CTestFolder::Exists(fBench.In("Two.csv/Sheet2.csv")));
}

TEST_F(WorkbookConversion, RefusedAndBrokenWorkbooksFailAlone)
{
    Package broken = Package::Sheets({Row(1, C("A1", "1"))});
    broken.parts["xl/workbook.xml"] = "<workbook/>";
    Write(broken, "Broken.xlsx");
    Write(Package::Sheets({Row(1, C("A1", "7"))}), "Good.xlsx");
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
    int compared = 0;
    for (const char* name : {"AutoFilter.xlsx", "merge_cells.xlsx", "rich_text_stress.xlsx", "number_format.xlsm",
                             "formula_stress_test.xlsx", "sushi.xlsx", "text_and_numbers.xlsx", "large_strings.xlsx"}) {
        fs::path book = root / name;
        if (!fs::exists(book)) continue;
        fs::copy_file(book, fBench.In(name));
        workbook::Result direct = workbook::Import(Uni(name), Uni(fBench.fHome.Path() + "in/"));
        ASSERT_EQ(direct.code, 0) << name;
        ASSERT_EQ(fBench.Convert({name}), 0) << name;
        std::string stem = fs::path(name).stem().string();
        for (auto const& sheet : direct.sheets) {
            std::string file = stem + ".csv";
            if (direct.sheets.size() > 1) {
                std::string sheetName;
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
