/*
 * Exercises what sheets are built from: sheet entries with their states, relationships and tables,
 * the shared strings, and the queued cell entries with their text and number conversions. The
 * sheet and string tests write a package to a temporary folder and point the global
 * gRelationshipsTable at it, and the objects under test then find their parts through that table.
 * So Open has to come before those objects are made, and TearDown cleans the table between tests.
 */
#include <gtest/gtest.h>

#include "BFailure.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BXMLUtilities.h"
#include "TL_XLML_sheets.h"
#include "TL_XLML_styles.h"
#include "TL_XLML_tables.h"
#include "WorkbookFixtures.h"

using fixtures::HFS;
using fixtures::TempDir;

namespace {

class SheetsTest : public ::testing::Test {
protected:
    void SetUp() override { workbook::Setup(); }
    void TearDown() override { gRelationshipsTable->CleanRelationship(); }

    void Open(workbook::Package const& package)
    {
        package.WriteFolder(fDir, "book");
        HFSUniStr255 name = HFS("book"), folder = fDir.Folder();
        gRelationshipsTable->UpdateUnzipper(&name, &folder, "xl", 1);
    }

    TempDir fDir;
};

} // namespace

TEST_F(SheetsTest, SheetRecordsTheirStateAndOwnRelationships)
{
    workbook::Package p;
    // The target is relative to the sheet's own folder, so ../tables/table1.xml seen from
    // xl/worksheets leads to xl/tables/table1.xml.
    p.parts["xl/worksheets/_rels/sheet3.xml.rels"] =
        "<Relationships><Relationship Id=\"rId1\" Target=\"../tables/table1.xml\"/></Relationships>";
    p.parts["xl/tables/table1.xml"] = "<table ref=\"B2:D9\"/>";
    p.parts["xl/worksheets/sheet3.xml"] = "<worksheet><tableParts><tablePart r:id=\"rId1\" "
                                          "xmlns:r=\"r\"/></tableParts></worksheet>";
    Open(p);

    CSheetsArray sheets;
    sheets.AddSheet("rId3", "Third", "3", "veryHidden", "worksheets/sheet3.xml");
    sheets.AddSheet("rId4", "Fourth", nullptr, "HIDDEN", "/xl/worksheets/sheet4.xml");
    // A null name and id, an unknown state and a 300-character target still make an entry. It
    // counts as visible and gets no relationships object, while the fourth sheet, which merely
    // lacks a .rels part, gets an empty one.
    sheets.AddSheet("rId5", nullptr, nullptr, "other", std::string(300, 'x').c_str());
    ASSERT_EQ(sheets.GetSize(), 3);
    CSheet* third = sheets.GetSheet(0);
    EXPECT_STREQ(third->fName, "Third");
    EXPECT_STREQ(third->fSheetId, "3");
    EXPECT_EQ(third->fState, kSheetVeryHidden);
    ASSERT_NE(third->fRelationships, nullptr);
    short internal = 0;
    char* target = nullptr;
    EXPECT_EQ(third->fRelationships->FindRelation("rId1", internal, target), 1);
    EXPECT_EQ(sheets.GetSheet(1)->fState, kSheetHidden);
    EXPECT_EQ(sheets.GetSheet(1)->fRelationships->GetSize(), 0);
    EXPECT_EQ(sheets.GetSheet(2)->fState, kSheetVisible);
    EXPECT_EQ(sheets.GetSheet(2)->fRelationships, nullptr);
    EXPECT_EQ(sheets.GetSheet(3), nullptr);
    EXPECT_EQ(sheets.GetSheet(-1), nullptr);

    // Table parts and their ranges.
    xmlDoc* doc = nullptr;
    xmlNode* root = nullptr;
    ASSERT_EQ(gRelationshipsTable->LoadAsXML("xl/worksheets/sheet3.xml", doc, root), 0);
    third->LoadTables(root);
    // The tree is gone before the tables are inspected, so the ranges below must come from what
    // LoadTables stored. B2:D9 gives columns 2 to 4 and rows 2 to 9.
    xmlFreeDoc(doc);
    ASSERT_EQ(third->fTables->GetSize(), 1);
    CXLTable* table = third->fTables->At(0);
    EXPECT_EQ(table->fFirstCol, 2);
    EXPECT_EQ(table->fFirstRow, 2);
    EXPECT_EQ(table->fLastCol, 4);
    EXPECT_EQ(table->fLastRow, 9);
    XCellStyle style = kDefaultCellStyle;
    third->ApplyXLTable(3, 5, style);
    EXPECT_EQ(EqualCellStyles(style, kDefaultCellStyle), 1);
}

TEST_F(SheetsTest, SharedStringsAreTheSiElements)
{
    workbook::Package p;
    // The blanks between the elements are text nodes to the parser, and extLst stands before the
    // last si. Neither may take an index, so string 2 is the one that holds r.
    p.parts["xl/sharedStrings.xml"] = "<sst count=\"3\">\n  <si><t>a</t></si>\n  <si><t>b</t></si>\n"
                                      "  <extLst/>\n  <si><r><t>c</t></r></si>\n</sst>";
    Open(p);
    CStringsArray strings;
    ASSERT_EQ(strings.GetSize(), 3);
    EXPECT_TRUE(VerifyNode(strings.GetString(0), nullptr, "si"));
    EXPECT_TRUE(VerifyNode(strings.GetString(2)->children, nullptr, "r"));
    EXPECT_EQ(strings.GetString(3), nullptr);
    EXPECT_EQ(strings.GetString(-1), nullptr);

    // Another root gives no strings; a part that does not parse fails (its cells would be lost).
    for (std::string part : {std::string("<other><si/></other>"), std::string("<sst><si>")}) {
        TempDir again;
        again.Write("book/xl/sharedStrings.xml", part);
        HFSUniStr255 name = HFS("book"), folder = again.Folder();
        gRelationshipsTable->UpdateUnzipper(&name, &folder, "xl", 1);
        bool parses = part[1] == 'o';
        try {
            // The constructor does the reading, so a damaged part throws here and skips the two
            // checks below; the handler then accepts the failure for that part alone.
            CStringsArray none;
            EXPECT_TRUE(parses) << part;
            EXPECT_EQ(none.GetSize(), 0) << part;
        } catch (CFail& f) {
            EXPECT_FALSE(parses) << part;
            EXPECT_NE(f.fError, 0);
        }
    }
}

TEST_F(SheetsTest, QueueIsFirstInFirstOut)
{
    Open(workbook::Package());
    CQueuesArray queue;
    CQueue* first = new CQueue(nullptr, kCellNumber);
    CQueue* second = new CQueue(nullptr, kCellShared);
    queue.AddQueue(first);
    queue.AddQueue(second);
    // GetNextQueue hands the entry to the caller, so the unique_ptr frees it. The second entry
    // moves up to index 0 and is left to DeleteAll.
    std::unique_ptr<CQueue> taken(queue.GetNextQueue());
    EXPECT_EQ(taken.get(), first);
    EXPECT_EQ(queue.GetQueue(0), second);
    EXPECT_EQ(queue.GetSize(), 1);
    queue.DeleteAll();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.GetNextQueue(), nullptr);
}

TEST_F(SheetsTest, EntryTextsReadAsNumbers)
{
    // The integer reading behaves like strtol with base 0: a leading 0 means octal, so 010 is 8,
    // and 1e3 stops at the e and gives 1. The double reading takes the same texts as 10 and 1000.
    struct Case {
        const char* text;
        double asDouble;
        int32_t asLong;
    } cases[] = {
        {"1e3", 1000, 1}, {"010", 10, 8}, {"0x1F", 31, 31}, {"-2.5", -2.5, -2}, {"", 0, 0}, {"abc", 0, 0},
    };
    for (auto const& c : cases) {
        CQueue entry(nullptr, kCellNumber);
        entry.AppendUTF8(c.text, std::strlen(c.text));
        EXPECT_DOUBLE_EQ(entry.ConvertToDouble(), c.asDouble) << c.text;
        EXPECT_EQ(entry.ConvertToLong(), c.asLong) << c.text;
    }
}

TEST_F(SheetsTest, EntryNumbersReadBitForBitAsTheCLibraryReadsThem)
{
    // The usual forms take a quicker reading; it must round exactly as strtod does, and the
    // forms it leaves (signs, spaces, hex, words, ranges past a double) still read the same.
    const char* texts[] = {
        "0", "-0", "7", "45575.38", "0.1", "0.3", "123456789012345678901234567890", "2.2250738585072011e-308",
        "2.2250738585072014E-308", "4.9e-324", "1e-400", "1e400", "-1e400", "1.7976931348623157e308",
        "9007199254740993", "0.000000000000000000000000000000000000000000001", "3.14159265358979323846264338327950288",
        "1e+5", "1E-5", "+5", " 5", "5 ", "5.", ".5", "1e", "1e+", "0x10", "inf", "nan", "1.5.2", "--1", "1,5",
        "12345678901234567890123456789012345678901234567890123456789012345678901234567890.5",
        // About the bounds of the exact reading: 15 and 16 digits, 22 and 23 places, zeros in front.
        "999999999999999", "9999999999999999", "-999999999999999.", "99999999999999.9", "0.999999999999999",
        "0.9999999999999999", "123456789012.345", "1234567890123.4567", "0.0000000000000000000001",
        "0.00000000000000000000001", "0.0000000000000000000012345", "0000000000000000000012.5", "-0.0",
        "0.00", "4503599627370497", "1.000000000000001", "8.589973e9",
    };
    std::vector<std::string> all(std::begin(texts), std::end(texts));
    // Decimal texts of up to 18 digits, the point anywhere.
    std::mt19937_64 rng(1219);
    for (int n = 0; n < 20000; n++) {
        std::string t = rng() % 4 == 0 ? "-" : "";
        const int digits = 1 + (int)(rng() % 18);
        // A draw of 0 or of digits writes no point, so some texts stay whole numbers. Forms such
        // as .5 and 5. come from the list above.
        const int point = (int)(rng() % (digits + 1));
        for (int k = 0; k < digits; k++) {
            if (k == point && k > 0) t += '.';
            t += (char)('0' + rng() % 10);
        }
        all.push_back(t);
    }
    // strtod_l with the C locale keeps the expected value free of the process locale, which could
    // take a comma as the decimal point.
    locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    for (const std::string& text : all) {
        CQueue entry(nullptr, kCellNumber);
        entry.AppendUTF8(text.c_str(), text.size());
        double expected = strtod_l(text.c_str(), nullptr, c);
        double got = entry.ConvertToDouble();
        // Comparing the bytes tells -0 from 0 and lets a NaN match itself; == does neither.
        ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << text << ": " << got << " against " << expected;
    }
    freelocale(c);
}

TEST_F(SheetsTest, EntryTextIsBounded)
{
    CQueue entry(nullptr, kCellString);
    // 3000 letters pass the limit of one append, kCellTextUnits. A second append adds to the same
    // entry until kQueueTextUnits, where even one more byte is dropped.
    std::string text(3000, 'a');
    text += "\xC3\xA9";
    entry.AppendUTF8(text.c_str(), text.size());
    EXPECT_EQ(entry.fLength, kCellTextUnits);
    entry.AppendUTF8(text.c_str(), text.size());
    EXPECT_EQ(entry.fLength, kQueueTextUnits);
    entry.AppendUTF8("b", 1);
    EXPECT_EQ(entry.fLength, kQueueTextUnits);

    // The number text is taken from at most 255 bytes, never cut inside a character.
    CQueue accents(nullptr, kCellString);
    std::string e;
    for (int i = 0; i < 200; i++) e += "\xC3\xA9";
    accents.AppendUTF8(e.c_str(), e.size());
    // Room for 255 bytes and the terminator. The text is 200 characters of two bytes, so an odd
    // length would mean that the last one was split.
    char buffer[256];
    accents.ConvertToAscii(buffer);
    EXPECT_LE(std::strlen(buffer), 255u);
    EXPECT_EQ(std::strlen(buffer) % 2, 0u);

    // A malformed sequence ends the conversion.
    CQueue bad(nullptr, kCellString);
    // The literal is split after \xFF because c and d are hex digits and would be read as part of
    // the escape.
    bad.AppendUTF8("ab\xFF" "cd", 5);
    EXPECT_EQ(bad.fLength, 2);
}
