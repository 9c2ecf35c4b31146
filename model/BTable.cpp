/*
 * Counts the rows of a table story, walks them one at a time into cell positions, and replays such
 * a story into its parent as ordinary text. PrepareTable runs the count on a short-lived CTable
 * and stores the result on the story. CalculateTable loads the text that GetNextRow reads and
 * marks the run lists as spent, so it has to run first. Both walks find the end of a row by the
 * same test and must be kept alike.
 */
#include "BTable.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "BAlloc.h"
#include "BEngine.h"
#include "BEngineExp.h"
#include "BFailure.h"
#include "BStory.h"

namespace {
const char kFileName[] = "BTable";
}

CTable::CTable(CStory* story)
    : fStory(story), fText(nullptr), fLength(0), fWalked(0)
{
}

CTable::~CTable()
{
    XFree(fText);
}

int16_t CTable::PrepareTable(XParamBlock*, CStory* story, CStory*, int32_t, void*)
{
    CTable* table = nullptr;
    try {
        table = new (std::nothrow) CTable(story);
        FailedNIL(table, __LINE__, kFileName);
        int32_t rows = table->CalculateTable();
        deleteIf(table);
        // Rows that cannot be counted leave the table to be flattened.
        if (rows < 1) return 0;
        story->SetRows(rows);
        return 1;
    } catch (CFail& f) {
        f.Hook();
        deleteIf(table);
        return 0;
    }
}

int32_t CTable::CalculateTable()
{
    bool opened = false;
    try {
        uint32_t type = 0, mark = 0;
        char name[128];
        name[0] = 0;
        XFree(fText);
        fLength = 0;
        // Rows are counted from the paragraph runs alone, and of those only from the fields
        // that end a row: the walk of GetNextRow without reading whole records. The run
        // lists are opened by the first walk that asks for them.
        fStory->OpenStory(fText, fLength, nullptr, nullptr, nullptr, type, mark, name, nullptr, 0);
        opened = true;
        CRunCursor<XRowMark> marks;
        fStory->OpenRowMarks(&marks);
        int32_t position = 0;
        int32_t rows = 0;
        XRowMark rule{};
        do {
            int32_t i = position;
            for (; i < fLength; i++) {
                if (fText[i] != kUnitCellEnd) continue;
                // The mark is read at i + 1 because a row closes with a second cell end right
                // after that of its last cell. With cell ends at 3, 7 and 8 and the mark at 8, the
                // row ends there and position becomes 9.
                marks.At(i + 1, rule);
                if (i + 1 < fLength && rule.lastCellOfRow && rule.cellOfRow <= 1) { // a nested row ends no row
                    i++; // past the row-closing cell end
                    break;
                }
            }
            position = i + 1;
            // Text left over after the last closed row counts as a row too, and so does an empty
            // story.
            rows++;
        } while (position < fLength);
        fWalked = INT32_MAX; // the next walk opens every list again
        return rows;
    } catch (CFail& f) {
        f.Hook();
        if (opened) fWalked = INT32_MAX;
        return 0;
    } catch (std::bad_alloc&) {
        if (opened) fWalked = INT32_MAX;
        return 0;
    }
}

void CTable::GetNextRow(int32_t& position, int32_t& cellCount, XCell* cells, XRows& rows)
{
    XForm form;
    XRule rule;
    XPage page;
    std::memset((void*)&form, 0, sizeof form);
    std::memset((void*)&rule, 0, sizeof rule);
    std::memset((void*)&page, 0, sizeof page);
    // The cursors only move forward, so a start before the last place looked up needs fresh ones.
    // The INT32_MAX left by CalculateTable forces this for the first row.
    if (position < fWalked) {
        fStory->OpenRuns(&fForms, &fRules, &fPages);
        fWalked = 0;
    }
    auto entry = [&](int32_t at, XCell& cell) {
        cell.start = at;
        cell.toForm = fForms.At(at, form);
        cell.toRule = fRules.At(at, rule);
        cell.toPage = fPages.At(at, page);
        fWalked = at;
    };

    cellCount = 1;
    entry(position, cells[0]);
    bool complete = false;
    int32_t i = position;
    for (; i < fLength; i++) {
        if (fText[i] != kUnitCellEnd) continue;
        XCell cell;
        entry(i + 1, cell);
        // Past 65 entries the lookup still runs, since the row-end test below needs the rule found
        // at each cell end.
        if (cellCount < kRowCells) cells[cellCount] = cell;
        cellCount++;
        if (i + 1 < fLength && rule.lastCellOfRow && rule.cellOfRow <= 1) { // a nested row ends no row
            std::memcpy((void*)&rows, (const void*)&rule.rows, sizeof rows);
            i++; // past the row-closing cell end
            complete = true;
            break;
        }
    }
    if (cellCount > kRowCells) cellCount = kRowCells;
    // An unclosed row gives no cells and leaves rows as the caller passed it; position still ends
    // beyond the text, so a loop on it stops.
    if (!complete) cellCount = 0;
    position = i + 1;
}

void BuildStory(CStory* table, CStory* parent, short cells)
{
    std::unique_ptr<XParamBlock> block(new XParamBlock);
    CBaseTask::BuildBlock(nullptr, block.get());
    block->textBuffer = TemporaryText;
    CExportEngine* engine = nullptr;
    try {
        CType source, output;
        engine = new CExportEngine(nullptr, nullptr, &source, &output, nullptr, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0,
                                   nullptr, nullptr, nullptr);
        if (cells == 1) engine->fCellEndMode = 2;
        engine->ExportStory(table, kSelTableStory, -1, nullptr, block.get(), parent, 0);
        AddChar(block.get(), engine, parent, kUnitParagraph);
        deleteIf(engine);
        ClearForm(block->form);
    } catch (CFail& f) {
        f.Hook();
        deleteIf(engine);
        ClearForm(block->form);
        // Unlike PrepareTable, the failure is passed on once engine and form are released; parent
        // may already hold part of the table.
        throw;
    }
}

// For a max of 0 or more, max + 1 bytes at out are enough: length 300 with max 255 writes 256. A
// unit such as 0x2019 keeps only 0x19.
char* strUTF2C(char* out, const unsigned short* text, long start, long length, long max)
{
    long n = length < max ? length : max;
    if (n < 1 || !text) {
        out[0] = 0;
        return out;
    }
    for (long i = 0; i < n; i++) out[i] = (char)(text[start + i] & 0xFF);
    out[n] = 0;
    return out;
}
