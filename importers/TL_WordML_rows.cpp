// Story pictures and table-row holders of the WordprocessingML reader.
#include "TL_WordML_rows.h"

#include <cstring>

#include "BAlloc.h"
#include "BFailure.h"
#include "BPicture.h"
#include "BString.h"
#include "BXMLUtilities.h"
#include "TL_WordML_imp.h"
#include "TL_WordML_styles.h"
#include "TL_WordML_walker.h"

namespace {

// A child of the table that comes before its rows (w:tblPr, w:tblGrid), found without
// walking the rows: the search ends at a row or at an element that may wrap rows.
xmlNode* TableChild(xmlNode* tbl, const char* name)
{
    for (xmlNode* c = tbl ? tbl->children : nullptr; c; c = c->next) {
        if (VerifyNode(c, "w", "tr")) return nullptr;
        if (VerifyNode(c, "w", name)) return c;
        if (c->type == XML_ELEMENT_NODE && c->children && !VerifyNode(c, "w", "tblPr") &&
            !VerifyNode(c, "w", "tblGrid"))
            return nullptr;
    }
    return nullptr;
}

} // namespace

TPicturesArray::TPicturesArray() : CArray(0, sizeof(void*)) {}

TPicturesArray::~TPicturesArray()
{
    for (int32_t i = 1; i <= fCount; i++) delete PictureAt(i);
    CArray::DeleteAll();
}

CPicture* TPicturesArray::PictureAt(int32_t index) const
{
    if (index < 1 || index > fCount) return nullptr;
    return *(CPicture**)ComputeAddress(index);
}

short TPicturesArray::AddPicture(CPicture* picture, const xmlNode* element)
{
    if (!picture || !element || fByElement.count(element)) return 0;
    fByElement.emplace(element, picture);
    try {
        InsertElementsBefore(fCount + 1, &picture, 1);
    } catch (...) {
        fByElement.erase(element);
        throw;
    }
    return 1;
}

CPicture* TPicturesArray::GetPicture(const xmlNode* element) const
{
    auto it = fByElement.find(element);
    return it == fByElement.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------

TTableRowsArray::TTableRowsArray(CWordMLImporter* reader)
    : CArray(0, sizeof(void*)), fReader(reader), fLastCell(nullptr), fBuiltRow(nullptr), fRuleIn{},
      fFormIn{}, fRuleOut{}, fFormOut{}
{
    ClearTableRows();
}

TTableRowsArray::~TTableRowsArray() {}

void TTableRowsArray::AddTableRow(xmlNode* cell)
{
    fCleared = false;
    InsertElementsBefore(fCount + 1, &cell, 1);
}

void TTableRowsArray::ClearTableRows()
{
    std::memset(&fRows, 0, sizeof fRows);
    fRows.tblStyleRowBandSize = 1;
    fRows.tblStyleColBandSize = 1;
    fRows.shd = kDefaultShade;
    XTblBorders none = {kNoOverrideBorder, kNoOverrideBorder, kNoOverrideBorder,
                        kNoOverrideBorder, kNoOverrideBorder, kNoOverrideBorder};
    fRows.defRow.tcBorders = none;
    fRows.defRow.shd = kDefaultShade;
    for (XRow& cell : fRows.cells) {
        cell.tcBorders = none;
        cell.shd = kDefaultShade;
    }
    CArray::DeleteAll();
    fCleared = true;
    fLastCell = nullptr;
    fBuiltRow = nullptr;
    fStyle = nullptr;
    fConditions.clear();
}

void TTableRowsArray::BuildTableRows(XRule& rule, XForm& form, xmlNode* row, const XRule* from)
{
    if (!row) {
        if (!fCleared) ClearTableRows();
        return;
    }
    // Every run of a row starts from the same records, so a row is read once: the records
    // it gave are laid over again while its runs are delivered.
    if (row == fBuiltRow &&
        ((from && from == fBuiltFrom) ||
         (std::memcmp(&rule, &fRuleIn, sizeof rule) == 0 && std::memcmp(&form, &fFormIn, sizeof form) == 0))) {
        std::memcpy((void*)&rule, (const void*)&fRuleOut, sizeof rule);
        std::memcpy((void*)&form, (const void*)&fFormOut, sizeof form);
        return;
    }
    fBuiltFrom = from;
    std::memcpy((void*)&fRuleIn, (const void*)&rule, sizeof rule);
    std::memcpy((void*)&fFormIn, (const void*)&form, sizeof form);
    ClearTableRows();
    fCleared = false;
    char* styleId = nullptr;
    try {
        xmlNode* tbl = FindParent(row, "w", "tbl", 0);
        xmlNode* grid = TableChild(tbl, "tblGrid");
        if (grid) {
            // Kept within 16 bits at each step, so no sum of widths can overflow.
            int64_t edge = 0;
            int16_t count = 0;
            for (xmlNode* c = grid->children; c && count < kMaxGridColumns; c = c->next) {
                if (!VerifyNode(c, "w", "gridCol")) continue;
                short found = 0;
                int64_t w = GetPropAsLong(c, "w", found);
                if (!found) continue;
                edge += w;
                if (edge > INT16_MAX) edge = INT16_MAX;
                if (edge < INT16_MIN) edge = INT16_MIN;
                fRows.tblGrid.columnRightPos[count++] = (int16_t)edge;
            }
            fRows.tblGrid.numOfColumns = count;
            BbitSet(&fRows.changeBits, 1);
        }
        if (!tbl) FAILED_ERR(12);
        // A table without properties keeps its rows and cells: only its own formatting is missing.
        xmlNode* tblPr = TableChild(tbl, "tblPr");
        if (tblPr) styleId = fReader->BuildTable(tblPr, rule, form, fRows);
        TStyle* style = (styleId && fReader->fStyles) ? fReader->fStyles->GetStyle(styleId) : nullptr;
        if (fReader->fTableConditions) fReader->fTableConditions->Recalculate(tbl, style);
        fStyle = style;
        short rowConditions = 0;
        for (xmlNode* c = row->children; c; c = c->next) {
            if (VerifyNode(c, "w", "tblPrEx")) {
                char* other = fReader->BuildTable(c, rule, form, fRows);
                XFree(other);
            } else if (VerifyNode(c, "w", "trPr")) {
                fReader->BuildTableRow(c, rowConditions, fRows);
            }
        }
        // Cells wrapped in content controls or custom XML are the row's cells too: their
        // ends are delivered, so they are described and listed.
        WordMLTableParts(row, "tc", "trPr", [&](xmlNode* c) {
            TTable* table = fReader->fTableConditions;
            short cellAttributes = table ? table->FindAttributes(c) : (short)0;
            // The formats the cell shows follow from where it stands and what the
            // table's look turns on, with those its row and it name themselves.
            short conditions = 0;
            if (style && table) {
                conditions = (short)(table->FindConditions(c, fRows.tblLook) | rowConditions);
                fConditions[c] = conditions;
            }
            xmlNode* tcPr = FindChildren(c->children, "w", "tcPr", 0);
            // A cell without properties still takes its number, so that the cells
            // described match the cells whose ends are delivered; the record keeps
            // room for 65 cells, the ones beyond are listed but not described.
            if (fRows.rows < kMaxCells) {
                short index = fRows.rows;
                fRows.rows++;
                short own = fReader->BuildTableCell(styleId, conditions, cellAttributes, tcPr, fRows, index);
                if (style && own) fConditions[c] = (short)(conditions | own);
            }
            AddTableRow(c);
            fLastCell = c;
        });
    } catch (CFail&) {
        // The row keeps what was built before the failure.
    }
    XFree(styleId);
    fBuiltRow = row;
    std::memcpy((void*)&fRuleOut, (const void*)&rule, sizeof rule);
    std::memcpy((void*)&fFormOut, (const void*)&form, sizeof form);
}

void TTableRowsArray::CopyTableRows()
{
    XParamBlock* block = fReader->Block();
    if (block) std::memcpy((void*)&block->rule.rows, (const void*)&fRows, sizeof fRows);
}

namespace {

// The nearest enclosing w:tc of node, not looking past a text box.
xmlNode* EnclosingCell(xmlNode* node)
{
    for (xmlNode* n = node ? node->parent : nullptr; n; n = n->parent) {
        if (VerifyNode(n, "v", "textbox")) return nullptr;
        if (VerifyNode(n, "w", "tc")) return n;
    }
    return nullptr;
}

} // namespace

int16_t TTableRowsArray::CellDepth(xmlNode* cell)
{
    if (!cell) return 0;
    int16_t depth = 1;
    for (xmlNode* c = EnclosingCell(cell); c && depth < INT16_MAX; c = EnclosingCell(c)) depth++;
    return depth;
}

void TTableRowsArray::CheckPosition(xmlNode* cell, xmlNode* next, short& cellEnds, short& lastCell)
{
    cellEnds = 0;
    lastCell = 0;
    fEnding.clear();
    if (!cell) return;
    // The cells that end are those around the run up to the innermost cell that also holds
    // the next paragraph: a paragraph of a table nested in the cell leaves the cell open.
    xmlNode* mine = cell;
    xmlNode* theirs = next ? EnclosingCell(next) : nullptr;
    int16_t depth = CellDepth(mine), other = CellDepth(theirs);
    for (; other > depth; other--) theirs = EnclosingCell(theirs);
    std::vector<xmlNode*> ended;
    for (; depth > other; depth--) {
        ended.push_back(mine);
        mine = EnclosingCell(mine);
    }
    while (mine && mine != theirs) {
        ended.push_back(mine);
        mine = EnclosingCell(mine);
        theirs = EnclosingCell(theirs);
    }
    if (ended.empty()) return;
    cellEnds = 1;
    if (fLastCell == cell) lastCell = 1;
    // Outermost first, so that the innermost is taken from the back.
    fEnding.assign(ended.rbegin(), ended.rend() - 1);
    // An inner row whose cell ends with the cell around it ends there, whatever cells it
    // still lists, so that no nested row stays open.
    if (!fEnding.empty()) lastCell = 1;
}
