// The document walker containers of the WordprocessingML reader.
#include "TL_WordML_walker.h"

#include <new>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BEngine.h"
#include "BFailure.h"
#include "BProgWindow.h"
#include "BTranslator.h"
#include "BShapeXML.h"
#include "BXMLUtilities.h"
#include "TL_WordML_imp.h"
#include "TL_WordML_styles.h"
#include "TL_WordML_match.h"

bool WordMLSkippedBranch(xmlNode* node)
{
    if (!node || node->type != XML_ELEMENT_NODE || !node->parent) return false;
    bool choice = wordml::Is(node, "mc", "Choice");
    bool fallback = wordml::Is(node, "mc", "Fallback");
    if (!choice && !fallback) return false;
    if (!wordml::Is(node->parent, "mc", "AlternateContent")) return false;
    if (fallback) {
        // Only the first Fallback is read.
        for (xmlNode* p = node->prev; p; p = p->prev)
            if (wordml::Is(p, "mc", "Fallback")) return true;
        return false;
    }
    if (wordml::Child(node->parent->children, "mc", "Fallback")) return true;
    for (xmlNode* p = node->prev; p; p = p->prev)
        if (wordml::Is(p, "mc", "Choice")) return true;
    return false;
}

namespace {

// The arrays grow by a fixed step; a story of many paragraphs or runs would copy them
// over and over. Before an append, the step becomes the size the array has.
void GrowGeometrically(CArray& array)
{
    if (array.fCount >= array.fAllocated && array.fCount > array.fGrowBy) array.fGrowBy = array.fCount;
}

// A run of an equation is read as a run: its text, with its own properties, where it stands.
bool IsRunElement(xmlNode* n)
{
    return wordml::Is(n, "w", "r") || wordml::Is(n, "m", "r") || wordml::Is(n, "aml", "annotation") ||
           wordml::Is(n, "w", "bookmarkStart") || wordml::Is(n, "w", "bookmarkEnd") ||
           wordml::Is(n, "w", "commentRangeStart") || wordml::Is(n, "w", "commentRangeEnd");
}

// The nearest ancestor w:tr or w:tc, not looking past a text box.
xmlNode* TableAncestor(xmlNode* n, char const* name)
{
    return wordml::Ancestor(n, "w", name, {{"v", "textbox"}, {"w", "txbxContent"}});
}

template <class T>
T* Owned(T* object)
{
    if (!object) FAILED_ERR(12);
    return object;
}

// Progress of the gathering of the main story, shared by the nested calls.
struct Progress {
    CProgWindow* window = nullptr;
    int32_t counter = 0;
    double last = 0;
} gProgress;

void Poll()
{
    if (gProgress.window && gProgress.window->DoIndetermined() == 1) FAILED_ERR(-9999);
}

} // namespace

// ---------------------------------------------------------------------------------

TParagraphsArray::TParagraphsArray(CWordMLImporter* reader) : fReader(reader), fFinished(0), fCursor(0) {}

TParagraphsArray::Run TParagraphsArray::MakeRun(xmlNode* element, const Paragraph& owner) const
{
    // Nothing between the run and its paragraph that starts a paragraph, a row, a cell or
    // a text box: the run has the paragraph's row, cell and section.
    bool shared = wordml::Is(owner.element, "w", "p");
    if (shared) {
        xmlNode* p = element ? element->parent : nullptr;
        for (; p && p != owner.element; p = p->parent)
            if (wordml::Is(p, "w", "p") || wordml::Is(p, "w", "tr") || wordml::Is(p, "w", "tc") ||
                wordml::Is(p, "v", "textbox") || wordml::Is(p, "w", "txbxContent")) {
                shared = false;
                break;
            }
        if (!p) shared = false;
    }
    if (shared) return Run{owner.section, owner.row, owner.cell, owner.element, element};
    Run run{nullptr, TableAncestor(element, "tr"), TableAncestor(element, "tc"),
            wordml::Ancestor(element, "w", "p"), element};
    run.section = fReader ? fReader->FindSection(run.paragraph) : nullptr;
    return run;
}

void TParagraphsArray::BuildStory(xmlNode* root)
{
    if (!root) return;
    gProgress = Progress();
    XParamBlock* block = fReader ? fReader->Block() : nullptr;
    if (block && block->storyKind == kStoryMain) gProgress.window = block->progress;
    Poll();
    // Three walks in one, each with the reach of its own: the paragraphs (from the root,
    // not into a paragraph), the runs of a paragraph (not into a run) and the pictures
    // (below the root, not into a picture). None goes into a branch that is not read.
    // The body's pictures may be known already: then the walk stays out of the runs.
    bool picturesKnown = fReader && fReader->fBodyPicturesKnown && root == fReader->fBody;
    enum : uint8_t { kParagraphs = 1, kRuns = 2, kPictures = 4 };
    std::vector<uint8_t> outer; // the flags of the levels above
    uint8_t here = kParagraphs;
    bool gathering = false; // the last paragraph's runs are being gathered
    xmlNode* n = root;
    try {
        while (n) {
            bool element = n->type == XML_ELEMENT_NODE;
            uint8_t below = 0;
            if (!WordMLSkippedBranchFast(n)) {
                if (here & kParagraphs) {
                    if (gProgress.window) {
                        double now = DoubleTime();
                        if (now - gProgress.last > 80) {
                            gProgress.window->SetHiddenString((int16_t)(10221 + gProgress.counter % 3),
                                                              gProgress.counter + 1);
                            gProgress.last = now;
                            gProgress.counter++;
                        }
                        Poll();
                    }
                    if (wordml::Is(n, "w", "p") || wordml::Is(n, "aml", "annotation")) {
                        fList.push_back(Paragraph{fReader ? fReader->FindSection(n) : nullptr,
                                                  TableAncestor(n, "tr"), TableAncestor(n, "tc"), n,
                                                  (int32_t)fRuns.size(), 0, 0});
                        gathering = true;
                        below |= kRuns;
                    } else if (element) {
                        below |= kParagraphs;
                    }
                }
                if ((here & kRuns) && gathering) {
                    if (IsRunElement(n)) {
                        Paragraph& current = fList.back();
                        fRuns.push_back(MakeRun(n, current));
                        current.runs++;
                    } else if (element) {
                        below |= kRuns;
                    }
                }
                if ((here & kPictures) && fReader) {
                    if (CWordMLImporter::IsPictureElement(n)) fReader->AddStoryPicture(n);
                    else if (element) below |= kPictures;
                }
                if (n == root && element && fReader && !picturesKnown) below |= kPictures;
            }
            if (element && below && n->children) {
                outer.push_back(here);
                here = below;
                n = n->children;
                continue;
            }
            for (;;) {
                if (outer.empty()) {
                    n = nullptr; // the root's siblings are not the story's
                    break;
                }
                if (n->next) {
                    n = n->next;
                    break;
                }
                n = n->parent;
                here = outer.back();
                outer.pop_back();
            }
        }
    } catch (std::bad_alloc&) {
        FAILED_ERR(12);
    }
    if (picturesKnown)
        for (xmlNode* picture : fReader->fBodyPictures) fReader->AddStoryPicture(picture);
    if (gProgress.window) gProgress.window->ResetHiddenString();
}

void TParagraphsArray::ClearParagraphsArray()
{
    fFinished = 0;
    fCursor = 0;
    // The room is kept for the next story.
    fList.clear();
    fRuns.clear();
}

const TParagraphsArray::Paragraph* TParagraphsArray::Current() const
{
    return fCursor >= 0 && (size_t)fCursor < fList.size() ? &fList[(size_t)fCursor] : nullptr;
}

int16_t TParagraphsArray::PeekParagraphsArray(xmlNode*& next)
{
    size_t index = (size_t)fCursor + (fFinished == 1 ? 0 : 1);
    next = fCursor >= 0 && index < fList.size() ? fList[index].element : nullptr;
    return next ? 1 : 0;
}

int16_t TParagraphsArray::GetNextRun(int32_t& empty, int32_t& last, xmlNode*& section, xmlNode*& row,
                                     xmlNode*& cell, xmlNode*& paragraph, xmlNode*& run)
{
    empty = 0;
    last = 0;
    section = row = cell = paragraph = run = nullptr;
    while (fCursor >= 0 && (size_t)fCursor < fList.size()) {
        Paragraph& p = fList[(size_t)fCursor];
        if (p.runs == 0) {
            section = p.section;
            row = p.row;
            cell = p.cell;
            paragraph = p.element;
            if (wordml::Is(p.element, "aml", "annotation") || wordml::Is(p.element, "w", "bookmarkStart") ||
                wordml::Is(p.element, "w", "bookmarkEnd")) {
                run = p.element;
            } else {
                empty = 1;
            }
            fFinished = 1;
            fCursor++;
            return 1;
        }
        if (p.cursor >= p.runs) {
            fFinished = 1;
            fCursor++;
            continue;
        }
        if (p.cursor == p.runs - 1) last = 1;
        const Run& r = fRuns[(size_t)(p.firstRun + p.cursor)];
        p.cursor++;
        section = r.section;
        row = r.row;
        cell = r.cell;
        paragraph = r.paragraph;
        run = r.element;
        fFinished = 0;
        return 1;
    }
    return 0;
}

xmlNode* TParagraphsArray::PeekNextRun() const
{
    if (fFinished == 1) return nullptr;
    const Paragraph* p = Current();
    if (!p || p->cursor < 0 || p->cursor >= p->runs) return nullptr;
    return fRuns[(size_t)(p->firstRun + p->cursor)].element;
}

// ---------------------------------------------------------------------------------

TNode::TNode(xmlNode* root, xmlDoc* doc, char const* partName, char const* shapeId, unsigned long kind,
             unsigned long tag)
    : fRoot(root), fDoc(nullptr), fPartName(nullptr), fShapeId(nullptr), fKind((uint32_t)kind),
      fTag((uint32_t)tag)
{
    if (partName) {
        fPartName = XStrDup(partName);
        if (!fPartName) FAILED_ERR(12);
    }
    if (shapeId) {
        fShapeId = XStrDup(shapeId);
        if (!fShapeId) {
            XFree(fPartName);
            FAILED_ERR(12);
        }
    }
    // Taken only once the copies are made, so that a refused root leaves the part to the caller.
    fDoc = doc;
}

TNode::~TNode()
{
    if (fDoc) xmlFreeDoc(fDoc);
    XFree(fPartName);
    XFree(fShapeId);
}

TNodesArray::TNodesArray() : CArray(0, sizeof(void*)), fCursor(0) {}

TNodesArray::~TNodesArray()
{
    for (int32_t i = 1; i <= fCount; i++) delete NodeAt(i);
    CArray::DeleteAll();
}

TNode* TNodesArray::NodeAt(int32_t index) const
{
    if (index < 1 || index > fCount) return nullptr;
    return *(TNode**)ComputeAddress(index);
}

void TNodesArray::TakeAll(TNodesArray& other)
{
    for (int32_t i = 1; i <= other.fCount; i++) {
        TNode* node = other.NodeAt(i);
        // Held by one list at a time: Append frees the node when it cannot take it.
        *(TNode**)other.ComputeAddress(i) = nullptr;
        if (node) Append(node);
    }
    other.CArray::DeleteAll();
}

void TNodesArray::Append(TNode* node)
{
    try {
        GrowGeometrically(*this);
        InsertElementsBefore(fCount + 1, &node, 1);
    } catch (...) {
        delete node;
        throw;
    }
}

void TNodesArray::BuildNodesArray(xmlNode* first, xmlDoc* doc, char const* partName, char const* shapeId,
                                  unsigned long kind, unsigned long tag, char const* name)
{
    // Only a match among first and its siblings owns the document.
    WordMLWalk(first, true, [&](xmlNode* n) {
        if (!wordml::Is(n, "w", name)) return true;
        xmlDoc* owned = (n->parent == (first ? first->parent : nullptr) && doc) ? doc : nullptr;
        if (owned) doc = nullptr; // one owner, even when two roots match at the top
        Append(Owned(new (std::nothrow) TNode(n, owned, partName, shapeId, kind, tag)));
        return false;
    });
}

void TNodesArray::BuildHdrFtrNodesArray(xmlNode* first, char const* partName, char const* name)
{
    WordMLWalk(first, true, [&](xmlNode* n) {
        if (!wordml::Is(n, "w", name)) return true;
        short found = 0;
        char const* type = GetPropAsChar(n, "type", found);
        unsigned long kind = 1; // a reference without a type is the default one
        if (type) {
            if (Compare(type, "first") == 0) kind = 0;
            else if (Compare(type, "odd") == 0) kind = 1;
            else if (Compare(type, "even") == 0) kind = 2;
            else return false;
        }
        xmlNode* sectPr = wordml::Ancestor(n, "w", "sectPr");
        if (!sectPr) return false;
        Append(Owned(new (std::nothrow) TNode(n, nullptr, partName, nullptr, kind,
                                               (unsigned long)(uint32_t)GetNodeUniqueTag(sectPr))));
        return false;
    });
}

void TNodesArray::BuildFtnEdnNodesArray(xmlNode* first, char const* partName, char const* name)
{
    WordMLWalk(first, true, [&](xmlNode* n) {
        if (!wordml::Is(n, "w", name)) return true;
        short found = 0;
        GetPropAsChar(n, "type", found);
        if (!found) Append(Owned(new (std::nothrow) TNode(n, nullptr, partName, nullptr, 0, 0)));
        return false;
    });
}

void TNodesArray::BuildGraphicNodesArray(xmlNode* first)
{
    WordMLWalk(first, true, [&](xmlNode* n) {
        AddGraphicNode(n);
        return true;
    });
}

void TNodesArray::AddGraphicNode(xmlNode* n, char const* partName)
{
    if (n->type != XML_ELEMENT_NODE) return;
    if (AcceptGraphic(n) && wordml::Child(n->children, "v", "textbox")) {
        Append(Owned(new (std::nothrow) TNode(n, nullptr, partName, VMLTextBoxName(n).c_str(), 0, 0)));
    } else if (wordml::Is(n, "wps", "wsp")) {
        AddDrawnTextBox(n, partName);
    }
}

void TNodesArray::AddDrawnTextBox(xmlNode* n, char const* partName)
{
    std::string name = DrawingTextBoxName(n);
    if (!name.empty()) Append(Owned(new (std::nothrow) TNode(n, nullptr, partName, name.c_str(), 0, 0)));
}

TNode* TNodesArray::GetFirstNode()
{
    fCursor = 0;
    return GetNextNode();
}

TNode* TNodesArray::GetNextNode()
{
    TNode* node = NodeAt(fCursor + 1);
    fCursor++;
    return node;
}

// ---------------------------------------------------------------------------------

TRow::TRow(xmlNode* tr) : fElement(tr), fCells(0)
{
    WordMLTableParts(tr, "tc", "trPr", [&](xmlNode* c) {
        if (fCells < INT16_MAX) fIndex.emplace(c, fCells++);
    });
}

int16_t TRow::GetSize() { return fCells; }

int16_t TRow::FindCell(xmlNode* tc)
{
    auto it = fIndex.find(tc);
    return it == fIndex.end() ? (int16_t)-1 : it->second;
}

TTable::TTable() : CArray(0, sizeof(void*)), fTable(nullptr), fRowBandSize(1), fColBandSize(1) {}

TTable::~TTable() { DeleteAll(); }

void TTable::DeleteAll()
{
    CArray::DeleteAll();
    fPositions.clear();
    fMeasured.clear();
    fTable = nullptr;
}

void TTable::Recalculate(xmlNode* tbl, TStyle* style)
{
    if (tbl == fTable) return;
    fTable = tbl;
    if (tbl && fMeasured.emplace(tbl, true).second) {
        // Rows wrapped in content controls or custom XML are the table's rows too.
        std::vector<xmlNode*> rows;
        WordMLTableParts(tbl, "tr", "tblPr", [&](xmlNode* tr) { rows.push_back(tr); });
        int32_t r = 0;
        for (xmlNode* tr : rows) {
            TRow row(tr);
            for (auto const& cell : row.fIndex)
                fPositions.emplace(cell.first, Position{tbl, r, (int32_t)rows.size(), cell.second, row.GetSize()});
            r++;
        }
    }
    // A table without a style has bands of one row and one column.
    fRowBandSize = style ? style->fRule.rows.tblStyleRowBandSize : (int16_t)1;
    fColBandSize = style ? style->fRule.rows.tblStyleColBandSize : (int16_t)1;
}

namespace {

// Odd band when (index + 1) / size is odd; a size of 0 or less counts as 1.
bool OddBand(int32_t index, int16_t size)
{
    if (size <= 0) size = 1;
    if (size == 1) return index % 2 == 0;
    return ((index + 1) / size) % 2 == 1;
}

} // namespace

int16_t TTable::FindAttributes(xmlNode* tc)
{
    auto it = fPositions.find(tc);
    if (it == fPositions.end() || it->second.table != fTable) return 0;
    int32_t r = it->second.row;
    int32_t n = it->second.rows;
    int32_t c = it->second.cell;
    int32_t m = it->second.cells;
    uint16_t bits = 0;
    if (r == 0) {
        bits |= 0x0001;
        if (c == 0) bits |= 0x0200;
        if (c == m - 1) bits |= 0x0100;
    }
    if (r == n - 1) {
        bits |= 0x0002;
        if (c == 0) bits |= 0x0800;
        if (c == m - 1) bits |= 0x0400;
    }
    if (c == 0) bits |= 0x0004;
    if (c == m - 1) bits |= 0x0008;
    bits |= OddBand(r, fRowBandSize) ? 0x0010 : 0x0020;
    bits |= OddBand(c, fColBandSize) ? 0x0040 : 0x0080;
    return (int16_t)bits;
}

int16_t TTable::FindConditions(xmlNode* tc, int16_t look)
{
    auto it = fPositions.find(tc);
    if (it == fPositions.end() || it->second.table != fTable) return 0;
    const Position& at = it->second;
    const bool firstRow = (look & kLookFirstRow) && at.row == 0;
    const bool lastRow = (look & kLookLastRow) && at.row == at.rows - 1;
    const bool firstCol = (look & kLookFirstCol) && at.cell == 0;
    const bool lastCol = (look & kLookLastCol) && at.cell == at.cells - 1;
    uint16_t bits = (uint16_t)kCondWholeTable;
    if (firstRow) bits |= kCondFirstRow;
    if (lastRow) bits |= kCondLastRow;
    if (firstCol) bits |= kCondFirstCol;
    if (lastCol) bits |= kCondLastCol;
    // A band of size n is n rows (or cells); the first row or column that has a format of
    // its own is not counted in the bands.
    auto band = [](int32_t index, int16_t size) { return (index / (size > 0 ? size : 1)) % 2 == 0; };
    if (!(look & kLookNoHBand) && !firstRow && !lastRow) {
        int32_t r = at.row - ((look & kLookFirstRow) ? 1 : 0);
        bits |= band(r, fRowBandSize) ? kCondBand1Horz : kCondBand2Horz;
    }
    if (!(look & kLookNoVBand) && !firstCol && !lastCol) {
        int32_t c = at.cell - ((look & kLookFirstCol) ? 1 : 0);
        bits |= band(c, fColBandSize) ? kCondBand1Vert : kCondBand2Vert;
    }
    if (at.row == 0 && (look & kLookFirstRow)) {
        if (at.cell == 0 && (look & kLookFirstCol)) bits |= kCondNwCell;
        if (at.cell == at.cells - 1 && (look & kLookLastCol)) bits |= kCondNeCell;
    }
    if (at.row == at.rows - 1 && (look & kLookLastRow)) {
        if (at.cell == 0 && (look & kLookFirstCol)) bits |= kCondSwCell;
        if (at.cell == at.cells - 1 && (look & kLookLastCol)) bits |= kCondSeCell;
    }
    return (int16_t)bits;
}

// ---------------------------------------------------------------------------------

TStyleStack::TStyleStack() : fSlots{}, fCount(0) {}

int16_t TStyleStack::Push(TStyle* style)
{
    if (fCount >= kStyleStackLimit) return 0;
    fSlots[fCount++] = style;
    return 1;
}

TStyle* TStyleStack::Pop() { return fCount > 0 ? fSlots[--fCount] : nullptr; }

int16_t TStyleStack::Holds(TStyle* style) const
{
    for (int16_t i = 0; i < fCount; i++)
        if (fSlots[i] == style) return 1;
    return 0;
}
