#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BEngine.h"
#include "BStorage.h"
#include "BStory.h"
#include "BTable.h"
#include "BTranslator.h"

namespace {

// A table story (and a parent story) in a fresh document, written chunk by chunk.
class Tables : public ::testing::Test {
protected:
    void SetUp() override
    {
        fStorage.reset(new CStorage(nullptr, 1));
        fSheet.reset(new CStream(fStorage->Root(), "SHEET_0", 1));
        CBaseTask::BuildBlock(&fTask, &fBlock);
        fParent.reset(new CStory(&fBlock, fSheet.get(), nullptr, nullptr, kStoryMain, -1, 1));
        fTable.reset(new CStory(&fBlock, fParent.get(), CTable::PrepareTable, nullptr, 1, 1));
    }
    void TearDown() override
    {
        fTable.reset();
        fParent.reset();
        CBaseTask::DestroyBlock(&fBlock);
    }

    // One row: each cell's text and its cell end, then the row-closing cell end.
    void Row(const std::u16string& cells)
    {
        std::u16string text;
        for (char16_t c : cells) {
            uint16_t units[2] = {(uint16_t)c, kUnitCellEnd};
            Store(units, 2, false);
        }
        uint16_t close[1] = {kUnitCellEnd};
        Store(close, 1, true);
    }
    void Store(uint16_t* units, int32_t n, bool closing)
    {
        fBlock.rule.cellOfRow = 1;
        fBlock.rule.lastCellOfRow = closing ? 1 : 0;
        fTable->SetText(units, n, fBlock.form, fBlock.rule, fBlock.page, 0);
    }
    std::u16string Text(CStory* story)
    {
        uint16_t* text = nullptr;
        int32_t count = 0, fc = 0, rc = 0, pc = 0;
        XForm* f = nullptr;
        XRule* r = nullptr;
        XPage* p = nullptr;
        uint32_t type = 0, mark = 0;
        char name[128] = "";
        story->LoadStory(text, count, f, fc, r, rc, p, pc, type, mark, name, nullptr, 0);
        std::u16string s(text, text + count);
        XFree(text);
        XFree(f);
        XFree(r);
        XFree(p);
        return s;
    }

    CBaseTask fTask{nullptr};
    XParamBlock fBlock;
    std::unique_ptr<CStorage> fStorage;
    std::unique_ptr<CStream> fSheet;
    std::unique_ptr<CStory> fParent;
    std::unique_ptr<CStory> fTable;
};

} // namespace

TEST_F(Tables, RowsAreCountedWhenTheTableCloses)
{
    Row(u"abc");
    Row(u"def");
    EXPECT_EQ(fTable->CloseStory(&fBlock), 1);
    EXPECT_EQ(fTable->GetRows(), 2);

    // The walk of the first row: its start and three cell ends.
    CTable table(fTable.get());
    ASSERT_EQ(table.CalculateTable(), 2);
    int32_t position = 0, cells = 0;
    std::unique_ptr<XCell[]> cell(new XCell[kRowCells]);
    std::unique_ptr<XRows> rows(new XRows);
    table.GetNextRow(position, cells, cell.get(), *rows);
    EXPECT_EQ(cells, 4);
    EXPECT_EQ(position, 7); // past the row-closing unit
    EXPECT_EQ(cell[1].start, 2);
}

// Counting reads the paragraph runs alone; a walk after it still gets the distances to the
// next character and section runs (every cell end is a character run of its own).
TEST_F(Tables, AWalkAfterTheCountHasEveryRun)
{
    Row(u"ab");
    Row(u"cd");
    CTable table(fTable.get());
    ASSERT_EQ(table.CalculateTable(), 2);
    std::unique_ptr<XCell[]> cell(new XCell[kRowCells]);
    std::unique_ptr<XRows> rows(new XRows);
    for (int pass = 0; pass < 2; pass++) {
        int32_t position = 0, cells = 0;
        table.GetNextRow(position, cells, cell.get(), *rows);
        ASSERT_EQ(cells, 3) << pass;
        EXPECT_EQ(cell[0].toForm, 1) << pass;
        EXPECT_EQ(cell[1].toForm, 1) << pass;
        EXPECT_EQ(cell[0].toPage, 2147483647) << pass;
        table.GetNextRow(position, cells, cell.get(), *rows);
        EXPECT_EQ(cell[0].start, 5) << pass;
        EXPECT_EQ(cell[0].toForm, 1) << pass;
        EXPECT_EQ(cell[0].toPage, 2147483647 - 5) << pass;
    }
}

// The count reads only the fields that close a row; it must agree with the full walk of
// GetNextRow, whose records carry every field, on nested rows, empty rows, closing records
// that are inherited rather than stored again, and text after the last row.
TEST_F(Tables, CountAgreesWithTheWalkOfEveryRow)
{
    struct Piece {
        const char16_t* text; // units; '|' is a cell end
        int16_t level;        // cellOfRow of the paragraph record
        bool closing;         // lastCellOfRow
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        int32_t rows;
    };
    const std::vector<Case> cases = {
        {"plain", {{u"a|b|", 1, false}, {u"|", 1, true}, {u"c|d|", 1, false}, {u"|", 1, true}}, 2},
        {"nested row inside a cell",
         {{u"a|", 1, false}, {u"x|y|", 2, false}, {u"|", 2, true}, {u"b|", 1, false}, {u"|", 1, true}},
         1},
        {"closing record inherited by the next rows", {{u"a|", 1, false}, {u"|b||c||", 1, true}}, 3},
        {"text after the last row", {{u"a|", 1, false}, {u"|", 1, true}, {u"tail", 1, false}}, 2},
        {"no closing record", {{u"a|b|c|", 1, false}}, 1},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        for (const Piece& p : c.pieces) {
            std::vector<uint16_t> units;
            for (const char16_t* u = p.text; *u; u++)
                units.push_back(*u == u'|' ? (uint16_t)kUnitCellEnd : (uint16_t)*u);
            fBlock.rule.cellOfRow = p.level;
            fBlock.rule.lastCellOfRow = p.closing ? 1 : 0;
            fTable->SetText(units.data(), (int32_t)units.size(), fBlock.form, fBlock.rule, fBlock.page, 0);
        }
        CTable table(fTable.get());
        EXPECT_EQ(table.CalculateTable(), c.rows) << c.name;
        std::unique_ptr<XCell[]> cell(new XCell[kRowCells]);
        std::unique_ptr<XRows> rows(new XRows);
        int32_t position = 0, cells = 0, walked = 0;
        do {
            table.GetNextRow(position, cells, cell.get(), *rows);
            walked++;
        } while (position < table.fLength);
        EXPECT_EQ(walked, c.rows) << c.name;
    }
}

TEST_F(Tables, TableWithoutItsClosingUnitHasAnOpenLastRow)
{
    uint16_t units[4] = {'a', kUnitCellEnd, 'b', kUnitCellEnd};
    Store(units, 4, false);
    CTable table(fTable.get());
    EXPECT_EQ(table.CalculateTable(), 1);
    int32_t position = 0, cells = -1;
    std::unique_ptr<XCell[]> cell(new XCell[kRowCells]);
    std::unique_ptr<XRows> rows(new XRows);
    table.GetNextRow(position, cells, cell.get(), *rows);
    EXPECT_EQ(cells, 0);
}

TEST_F(Tables, FlattenedCellsBecomeParagraphs)
{
    Row(u"AB");
    BuildStory(fTable.get(), fParent.get(), 1);
    EXPECT_EQ(Text(fParent.get()), u"A\rB\r\r\r");
    // Without the cells argument the cell ends stay.
    std::unique_ptr<CStory> other(new CStory(&fBlock, fSheet.get(), nullptr, nullptr, kStoryHeader, 0, 1));
    BuildStory(fTable.get(), other.get(), 0);
    EXPECT_EQ(Text(other.get()), std::u16string(u"A\x10" u"B\x10\x10\r"));
}

TEST(TableText, NarrowedStretches)
{
    const unsigned short text[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    char out[16];
    EXPECT_STREQ(strUTF2C(out, text, 2, 3, 4000), "cde");
    EXPECT_STREQ(strUTF2C(out, text, 2, 3, 2), "cd");
    EXPECT_STREQ(strUTF2C(out, text, 2, 0, 4000), "");
}
