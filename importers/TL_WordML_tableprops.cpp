// Table, row and cell properties of either dialect into the table-row record.
#include <string>

#include "BAlloc.h"
#include "BFailure.h"
#include "BString.h"
#include "BXMLUtilities.h"
#include "TL_WordML_imp.h"
#include "TL_WordML_styles.h"
#include "TL_WordML_vocab.h"
#include "TL_WordML_match.h"

// Turns the XML properties of a table, a row and a cell into one XRows record: each value goes
// into its field, and a numbered bit in changeBits says that the field was given. BuildTable comes
// first for a record, because outside tblPrEx it clears the bits that the other two methods may
// have set. Its returned style id and the conditions from BuildTableRow are of the kind
// BuildTableCell takes to choose style formats before it reads the cell's own properties. Style
// formats go in ahead of direct properties, so the direct ones win. The build stops here if the
// numbering of the fields shifts.
static_assert(kRowsHeader == 32 && kCellVAlign == 51, "field numbers of the table-row record");

namespace {

// Leaves out untouched when the attribute is missing or comes back null. Callers reuse one string
// for many attributes, so they must test the result before reading it, or they would see the value
// of an earlier attribute.
bool Attr(xmlNode* node, const char* name, std::string& out)
{
    short found = 0;
    char* v = GetPropAsChar(node, name, found);
    if (!found || !v) return false;
    out = v;
    return true;
}

// Like Attr, a missing attribute leaves out as it was, so the number may be used only after a true
// result.
bool Number(xmlNode* node, const char* name, long& out)
{
    short found = 0;
    long v = GetPropAsLong(node, name, found);
    if (found) out = v;
    return found != 0;
}

// Matters where long has 64 bits: 3000000000 becomes 2147483647, while a bare cast would wrap to
// -1294967296. Where long has 32 bits, neither limit can be passed.
int32_t Clamp32(long v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v; }

// The element alone makes the table floating, even with no attributes. Each attribute that is
// missing keeps what p already held, so a placement laid down earlier is changed only in the parts
// named here.
void ReadPlacement(xmlNode* n, XTblPlacement& p)
{
    p.floatingTable = 1;
    long v = 0;
    if (Number(n, "leftFromText", v)) p.leftFromText = Clamp32(v);
    if (Number(n, "rightFromText", v)) p.rightFromText = Clamp32(v);
    if (Number(n, "topFromText", v)) p.topFromText = Clamp32(v);
    if (Number(n, "bottomFromText", v)) p.bottomFromText = Clamp32(v);
    std::string text;
    if (Attr(n, "vertAnchor", text)) p.vertAnchor = char2verticalReference(text.c_str());
    // Two spellings of the attribute are accepted. The test stops at the first one found, so
    // horzAnchor wins if both are there, and text holds the value of the one that matched.
    if (Attr(n, "horzAnchor", text) || Attr(n, "horizAnchor", text))
        p.horzAnchor = char2horizontalReference(text.c_str());
    if (Attr(n, "tblpXSpec", text)) p.tblpXSpec = char2horizontalWithinFrame(text.c_str());
    if (Number(n, "tblpX", v)) p.tblpX = Clamp32(v);
    if (Attr(n, "tblpYSpec", text)) p.tblpYSpec = char2verticalWithinFrame(text.c_str());
    if (Number(n, "tblpY", v)) p.tblpY = Clamp32(v);
}

// Reads the named children of a border or margin group, each into its slot with its bit.
struct Side {
    const char* name;
    // Index counted from the group's top member, so it must follow the order in which the record
    // declares the sides.
    int slot;
    long bit;
};

// Merges: "continue" or no value continue, "restart" starts; another word leaves the field.
void ReadMerge(xmlNode* n, int16_t& field)
{
    // The field ends as 1 for a cell that continues a merge and 2 for one that starts it.
    std::string text;
    if (!Attr(n, "val", text)) field = 1;
    else if (Compare(text.c_str(), "continue") == 0) field = 1;
    else if (Compare(text.c_str(), "restart") == 0) field = 2;
}

} // namespace

// Returns a heap copy of the style id, or null if no tblStyle with a value was read; the caller
// owns it and must release it with XFree. Children are taken in document order, so a property
// after tblStyle lies over what the style gave.
char* CWordMLImporter::BuildTable(xmlNode* tblPr, XRule& rule, XForm& form, XRows& rows)
{
    // A table's properties start a row afresh but keep the grid read for it just before;
    // a row's exceptions only add their own fields to what the table gave.
    if (!wordml::Is(tblPr, "w", "tblPrEx")) {
        // Only the bits are cleared; old values stay in their fields. The grid bit has to be saved
        // first because the assignment wipes all 64 bits at once.
        bool grid = BbitTst(&rows.changeBits, kRowsGrid);
        rows.changeBits = 0;
        if (grid) BbitSet(&rows.changeBits, kRowsGrid);
    }
    if (!tblPr) return nullptr;
    char* styleId = nullptr;
    uint64_t* bits = &rows.changeBits;
    std::string text;
    long v = 0;
    for (xmlNode* n = tblPr->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (wordml::Is(n, "w", "tblStyle")) {
            if (!Attr(n, "val", text)) continue;
            // A second tblStyle replaces the id, so the earlier copy is released first. The
            // formats of the earlier style are not undone; the later style is applied over them.
            XFree(styleId);
            styleId = XStrDup(text.c_str());
            FAILED_NIL(styleId);
            // Until the return, styleId is a raw pointer with no owner, so an exception from the
            // style code would lose the copy unless it is freed here and the exception passed on.
            try {
                ApplyTableStyle(text.c_str(), rule, form, rows, 0);
            } catch (...) {
                XFree(styleId);
                throw;
            }
        } else if (wordml::Is(n, "w", "tblpPr")) {
            ReadPlacement(n, rows.tblpPr);
            // One bit stands for the whole placement, whichever attributes were present.
            BbitSet(bits, kRowsPlacement);
        } else if (wordml::Is(n, "w", "tblOverlap")) {
            if (Attr(n, "val", text) && Bstrcmp(text.c_str(), "never", 0) == 0) rows.tblOverlap = 1;
            BbitSet(bits, kRowsOverlap);
        } else if (wordml::Is(n, "w", "tblRtl")) {
            rows.tblRtl = node2YesOrNo(n);
            BbitSet(bits, kRowsRtl);
        } else if (wordml::Is(n, "w", "bidiVisual")) {
            rows.bidiVisual = node2YesOrNo(n);
            BbitSet(bits, kRowsBidiVisual);
        } else if (wordml::Is(n, "w", "tblStyleRowBandSize")) {
            if (Number(n, "val", v)) {
                rows.tblStyleRowBandSize = ClampShort(v);
                BbitSet(bits, kRowsRowBandSize);
            }
        } else if (wordml::Is(n, "w", "tblStyleColBandSize")) {
            if (Number(n, "val", v)) {
                rows.tblStyleColBandSize = ClampShort(v);
                BbitSet(bits, kRowsColBandSize);
            }
        } else if (wordml::Is(n, "w", "tblW")) {
            node2Width(n, &rows.tblW);
            BbitSet(bits, kRowsWidth);
        } else if (wordml::Is(n, "w", "jc")) {
            if (Attr(n, "val", text)) rows.jc = char2jcValue(text.c_str());
            BbitSet(bits, kRowsJc);
        } else if (wordml::Is(n, "w", "tblCellSpacing")) {
            node2Width(n, &rows.tblCellSpacing);
            BbitSet(bits, kRowsCellSpacing);
        } else if (wordml::Is(n, "w", "tblInd")) {
            node2Width(n, &rows.tblInd);
            BbitSet(bits, kRowsInd);
        } else if (wordml::Is(n, "w", "tblBorders")) {
            static const Side sides[] = {{"top", 0, kRowsBorderTop},         {"left", 1, kRowsBorderLeft},
                                         {"bottom", 2, kRowsBorderBottom},   {"right", 3, kRowsBorderRight},
                                         {"insideH", 4, kRowsBorderInsideH}, {"insideV", 5, kRowsBorderInsideV}};
            // The sides are addressed as an array that starts at top: slot 4, insideH, is the
            // fifth XBorder from there. Reordering the members of tblBorders without changing the
            // slots would put borders on the wrong sides.
            XBorder* borders = &rows.tblBorders.top;
            for (xmlNode* b = n->children; b; b = b->next)
                for (const Side& s : sides)
                    if (wordml::Is(b, "w", s.name)) {
                        node2Border(b, &borders[s.slot], nullptr);
                        // Each side has its own bit, so a group that names only top leaves the
                        // other sides and their bits as they were.
                        BbitSet(bits, s.bit);
                        break;
                    }
        } else if (wordml::Is(n, "w", "shd")) {
            // The two colours are required by the call but not used afterwards; only rows.shd is
            // kept.
            RGBColor fore, back;
            node2Shade(n, &rows.shd, fore, back);
            BbitSet(bits, kRowsShd);
        } else if (wordml::Is(n, "w", "tblLayout")) {
            if (Attr(n, "type", text)) {
                // Fixed is stored as 0 and autofit as 1; another word leaves the earlier value.
                if (Compare(text.c_str(), "fixed") == 0) rows.tblLayout = 0;
                else if (Compare(text.c_str(), "autofit") == 0) rows.tblLayout = 1;
            }
            BbitSet(bits, kRowsLayout);
        } else if (wordml::Is(n, "w", "tblCellMar")) {
            static const Side sides[] = {{"top", 0, kRowsMarginTop}, {"left", 1, kRowsMarginLeft},
                                         {"bottom", 2, kRowsMarginBottom}, {"right", 3, kRowsMarginRight}};
            XWidth* margins = &rows.tblCellMar.top;
            for (xmlNode* m = n->children; m; m = m->next)
                for (const Side& s : sides)
                    if (wordml::Is(m, "w", s.name)) {
                        node2Width(m, &margins[s.slot]);
                        BbitSet(bits, s.bit);
                        break;
                    }
        } else if (wordml::Is(n, "w", "tblLook")) {
            // Becomes true for either form of the element, so a tblLook with neither a number nor
            // a named bit does not count as given.
            bool read = false;
            if (Attr(n, "val", text)) {
                rows.tblLook = (int16_t)GetCharAsLong(text.c_str(), (int32_t)text.size(), 1);
                read = true;
            }
            // The later form names each bit; where it does, it holds over the number.
            static const struct {
                const char* name;
                int16_t bit;
            } looks[] = {{"firstRow", kLookFirstRow},       {"lastRow", kLookLastRow},
                         {"firstColumn", kLookFirstCol},    {"lastColumn", kLookLastCol},
                         {"noHBand", kLookNoHBand},         {"noVBand", kLookNoVBand}};
            for (const auto& look : looks) {
                short found = 0;
                short on = GetPropAsBool(n, look.name, found);
                // Missing is not the same as false: a name that is absent keeps the bit from the
                // number.
                if (!found) continue;
                // Only the named bit changes. If the number has the first-row and last-row bits
                // and firstRow is false, the last-row bit remains. With no number, the starting
                // point is the value already in the record.
                rows.tblLook = (int16_t)(on ? (rows.tblLook | look.bit) : (rows.tblLook & ~look.bit));
                read = true;
            }
            if (read) BbitSet(bits, kRowsLook);
        }
    }
    return styleId;
}

// Clears no change bits, so what BuildTable recorded still holds and the row's values are added to
// it.
void CWordMLImporter::BuildTableRow(xmlNode* trPr, short& rowConditions, XRows& rows)
{
    // Set before the null test, so a row without properties does not hand back the conditions of
    // the row before it.
    rowConditions = 0;
    if (!trPr) return;
    uint64_t* bits = &rows.changeBits;
    std::string text;
    long v = 0;
    for (xmlNode* n = trPr->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (wordml::Is(n, "w", "cnfStyle")) {
            rowConditions = Attr(n, "val", text) ? cnf2Attr(text.c_str()) : 0;
        } else if (wordml::Is(n, "w", "divId")) {
            if (Number(n, "val", v)) {
                rows.divId = ClampShort(v);
                BbitSet(bits, kRowsDivId);
            }
        } else if (wordml::Is(n, "w", "gridBefore")) {
            if (Number(n, "val", v)) {
                rows.gridBefore = ClampShort(v);
                BbitSet(bits, kRowsGridBefore);
            }
        } else if (wordml::Is(n, "w", "gridAfter")) {
            if (Number(n, "val", v)) {
                rows.gridAfter = ClampShort(v);
                BbitSet(bits, kRowsGridAfter);
            }
        } else if (wordml::Is(n, "w", "wBefore")) {
            node2Width(n, &rows.wBefore);
            BbitSet(bits, kRowsWBefore);
        } else if (wordml::Is(n, "w", "wAfter")) {
            node2Width(n, &rows.wAfter);
            BbitSet(bits, kRowsWAfter);
        } else if (wordml::Is(n, "w", "cantSplit")) {
            rows.cantSplit = node2YesOrNo(n);
            BbitSet(bits, kRowsCantSplit);
        } else if (wordml::Is(n, "w", "trHeight")) {
            node2Height(n, &rows.trHeight);
            BbitSet(bits, kRowsHeight);
        } else if (wordml::Is(n, "w", "tblHeader")) {
            rows.tblHeader = node2YesOrNo(n);
            BbitSet(bits, kRowsHeader);
        } else if (wordml::Is(n, "w", "tblCellSpacing")) {
            // This is the same field and bit the table uses, so the row's spacing replaces the
            // table's in this record.
            node2Width(n, &rows.tblCellSpacing);
            BbitSet(bits, kRowsCellSpacing);
        } else if (wordml::Is(n, "w", "jc")) {
            // Without a value, the justification and bit from the table stay as they are.
            if (Attr(n, "val", text)) {
                rows.jc = char2jcValue(text.c_str());
                BbitSet(bits, kRowsJc);
            }
        }
    }
}

// Index -1 fills the table's default cell and marks change bits; 0 to kMaxCells - 1 fills that
// cell, with styles laid down first. The result is the cell's own conditions, without the row's.
short CWordMLImporter::BuildTableCell(const char* styleId, short rowConditions, short cellAttributes,
                                      xmlNode* tcPr, XRows& rows, short index)
{
    bool defaultCell = index == -1;
    // Any other index returns 0 before the record is touched, which keeps the access to cells
    // within its bounds.
    if (!defaultCell && (index < 0 || index >= kMaxCells)) return 0;
    XRow& cell = defaultCell ? rows.defRow : rows.cells[index];
    std::string text;
    long v = 0;
    short cellConditions = 0;
    // The conditions are looked up ahead of the main loop because the styles must be in place
    // before direct properties are laid over them. The default cell gets no style formats here.
    if (!defaultCell && styleId) {
        xmlNode* cnf = tcPr ? wordml::Child(tcPr->children, "w", "cnfStyle") : nullptr;
        if (cnf && Attr(cnf, "val", text)) cellConditions = cnf2Attr(text.c_str());
        ApplyRowStyle(styleId, rows, index);
        // Row and cell conditions are joined, so row bits 1 and cell bits 4 select with 5. This
        // follows ApplyRowStyle so that the conditional formats lie over the general ones.
        ApplyRowSubStyles(styleId, (short)(rowConditions | cellConditions), rows, index);
    }
    // Comes after the styles, so they cannot replace it, and before the null test, so a cell
    // without properties gets it too.
    cell.attributes = cellAttributes;
    if (!tcPr) return cellConditions;
    uint64_t* bits = &rows.changeBits;
    // The record has one set of change bits, not one per cell, and the cell bits describe defRow.
    // An ordinary cell stores its values without marking them, or it would make the defaults look
    // given.
    auto mark = [&](long bit) {
        if (defaultCell) BbitSet(bits, bit);
    };
    for (xmlNode* n = tcPr->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (wordml::Is(n, "w", "tcW")) {
            node2Width(n, &cell.tcW);
            mark(kCellWidth);
        } else if (wordml::Is(n, "w", "gridSpan")) {
            if (Number(n, "val", v)) {
                cell.gridSpan = ClampShort(v);
                mark(kCellGridSpan);
            }
        } else if (wordml::Is(n, "w", "hmerge")) {
            ReadMerge(n, cell.hmerge);
            mark(kCellHMerge);
        } else if (wordml::Is(n, "w", "vmerge")) {
            ReadMerge(n, cell.vmerge);
            mark(kCellVMerge);
        } else if (wordml::Is(n, "w", "tcBorders")) {
            static const Side sides[] = {{"top", 0, kCellBorderTop},       {"left", 1, kCellBorderLeft},
                                         {"bottom", 2, kCellBorderBottom}, {"right", 3, kCellBorderRight},
                                         {"tl2br", 4, kCellBorderTl2br},   {"tr2bl", 5, kCellBorderTr2bl}};
            // As with the table's borders, the slots depend on member order, here with the two
            // diagonals after the four sides.
            XBorder* borders = &cell.tcBorders.top;
            for (xmlNode* b = n->children; b; b = b->next)
                for (const Side& s : sides)
                    if (wordml::Is(b, "w", s.name)) {
                        node2Border(b, &borders[s.slot], nullptr);
                        mark(s.bit);
                        break;
                    }
        } else if (wordml::Is(n, "w", "shd")) {
            RGBColor fore, back;
            node2Shade(n, &cell.shd, fore, back);
            mark(kCellShd);
        } else if (wordml::Is(n, "w", "noWrap")) {
            cell.noWrap = node2YesOrNo(n);
            mark(kCellNoWrap);
        } else if (wordml::Is(n, "w", "tcMar")) {
            static const Side sides[] = {{"top", 0, kCellMarginTop}, {"left", 1, kCellMarginLeft},
                                         {"bottom", 2, kCellMarginBottom}, {"right", 3, kCellMarginRight}};
            XWidth* margins = &cell.tcMar.top;
            for (xmlNode* m = n->children; m; m = m->next)
                for (const Side& s : sides)
                    if (wordml::Is(m, "w", s.name)) {
                        node2Width(m, &margins[s.slot]);
                        mark(s.bit);
                        break;
                    }
        } else if (wordml::Is(n, "w", "textDirection")) {
            // The test matters because text may still hold the cnfStyle value or that of an
            // earlier property.
            if (Attr(n, "val", text)) {
                cell.textFlow = char2textDirectionValue(text.c_str());
                mark(kCellTextFlow);
            }
        } else if (wordml::Is(n, "w", "tcFitText")) {
            cell.tcFitText = node2YesOrNo(n);
            mark(kCellFitText);
        } else if (wordml::Is(n, "w", "vAlign")) {
            if (Attr(n, "val", text)) {
                cell.vAlign = char2verticalJustificationValue(text.c_str());
                mark(kCellVAlign);
            }
        }
    }
    return cellConditions;
}
