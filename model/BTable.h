// Table stories: a table of the document is stored as a story of its own whose rows are
// laid out and counted when it closes, or flattened back into its parent story as plain
// paragraphs when it cannot stay a table.
#pragma once
#include <cstdint>

#include "BBase.h"
#include "BCommon.h"
#include "BStory.h"

class CStory;
struct XParamBlock;

// One entry of a row walk: where the cell (or the row) starts, and the distances from
// there to the next character, paragraph and section run.
struct XCell {
    int32_t start;
    int32_t toForm;
    int32_t toRule;
    int32_t toPage;
};

enum { kRowCells = 65 }; // the row's start and up to 64 cell ends

class CTable : public CBase {
public:
    explicit CTable(CStory* story);
    ~CTable() override;

    // The build callback of a table story: counts its rows and stores the count on the
    // story. 1 when the rows were counted and stored, 0 otherwise (failures absorbed).
    static int16_t PrepareTable(XParamBlock* block, CStory* story, CStory* parent, int32_t index, void* data);

    // The number of rows (at least 1 once the story is loaded); 0 on failure.
    virtual int32_t CalculateTable();
    // Lays out the row that starts at position: cellCount entries (0 when the text ends
    // before the row is closed), rows the row's description; position moves past it.
    // Cells beyond the table's room are walked but not listed.
    virtual void GetNextRow(int32_t& position, int32_t& cellCount, XCell* cells, XRows& rows);

    CStory* fStory;
    uint16_t* fText;
    int32_t fLength;
    // The run lists, read forward; a walk that goes back starts them again.
    CRunCursor<XForm> fForms;
    CRunCursor<XRule> fRules;
    CRunCursor<XPage> fPages;
    int32_t fWalked;

    CTable(const CTable&) = delete;
    CTable& operator=(const CTable&) = delete;
};

// Replays the table story into parent as ordinary text; cells 1 turns every cell end
// into a paragraph end. A final paragraph end closes the flattened table.
void BuildStory(CStory* table, CStory* parent, short cells);

// Units start to start + n - 1 of text as their low bytes, n the smaller of length and
// max, followed by a 0 byte.
char* strUTF2C(char* out, const unsigned short* text, long start, long length, long max);
