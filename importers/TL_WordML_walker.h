// The flat containers the WordprocessingML reader walks instead of the XML tree: the runs
// of each paragraph of a story with the section, row and cell they belong to, the roots of
// the sub-stories, the rows of the current table and the stack of a style's base chain.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <libxml/tree.h>

#include "BArray.h"
#include "BBase.h"
#include "TL_WordML_match.h"

class CWordMLImporter;
class TStyle;

// One branch of mc:AlternateContent is read, never both: the Fallback when there is one,
// else the first Choice. True for an element of a branch that is not read.
bool WordMLSkippedBranch(xmlNode* node);

// The same, deciding at once for an element whose name cannot be Choice or Fallback:
// asked of every node a walk reaches.
inline bool WordMLSkippedBranchFast(xmlNode* node)
{
    if (!node || node->type != XML_ELEMENT_NODE || !node->name) return false;
    switch (node->name[0]) {
    case 'C': case 'c': case 'F': case 'f': case '-': return WordMLSkippedBranch(node);
    default: return false;
    }
}

// Visits start (and, with siblings, its following siblings) and their descendants in
// document order without recursion; visit answers whether to go into the node's children.
// Only elements are gone into, and never a branch of mc:AlternateContent that is not read.
template <class Visit>
void WordMLWalk(xmlNode* start, bool siblings, Visit&& visit)
{
    xmlNode* top = start ? start->parent : nullptr;
    xmlNode* n = start;
    while (n) {
        bool descend = !WordMLSkippedBranchFast(n) && visit(n) && n->type == XML_ELEMENT_NODE;
        if (descend && n->children) {
            n = n->children;
            continue;
        }
        for (;;) {
            if (n == start && !siblings) return;
            if (n->next) {
                n = n->next;
                break;
            }
            n = n->parent;
            if (!n || n == top) return;
        }
    }
}

// The elements named name (w:tr of a table, w:tc of a row) among the children of parent, in
// document order, also those wrapped in content controls, custom XML, smart tags or any
// other element at any depth, as paragraphs are found; visit(node) sees each. Neither a
// match nor the properties (propsName) nor a paragraph, run or nested table is gone into.
template <class Visit>
void WordMLTableParts(xmlNode* parent, const char* name, const char* propsName, Visit&& visit)
{
    if (!parent || !parent->children) return;
    WordMLWalk(parent->children, true, [&](xmlNode* n) {
        if (n->type != XML_ELEMENT_NODE) return false;
        if (wordml::Is(n, "w", name)) {
            visit(n);
            return false;
        }
        return !(wordml::Is(n, "w", propsName) || wordml::Is(n, "w", "p") || wordml::Is(n, "w", "r") ||
                 wordml::Is(n, "w", "tbl") || wordml::Is(n, "w", "sdtPr") || wordml::Is(n, "w", "customXmlPr") ||
                 wordml::Is(n, "w", "smartTagPr"));
    });
}

// The runs of a story and the paragraphs that hold them, kept in two flat lists: a story
// of many paragraphs makes no object of its own for each paragraph and each run.
class TParagraphsArray : public CBase {
public:
    explicit TParagraphsArray(CWordMLImporter* reader);
    // The paragraphs of the story below root, the runs of each and the reader's
    // BuildPicturesTable(root->children), in one walk.
    void BuildStory(xmlNode* root);
    virtual void ClearParagraphsArray();
    // 1 with the element of the paragraph after the current one, or 0 with null.
    virtual int16_t PeekParagraphsArray(xmlNode*& next);
    // The next run with where it stands (1), the empty-paragraph answer (1, empty 1) for a
    // paragraph without runs, or 0 after the last; last is 1 for a paragraph's last run.
    virtual int16_t GetNextRun(int32_t& empty, int32_t& last, xmlNode*& section, xmlNode*& row,
                               xmlNode*& cell, xmlNode*& paragraph, xmlNode*& run);
    // The element of the run that follows, within the paragraph being read; null when
    // the paragraph has no further run.
    xmlNode* PeekNextRun() const;

    struct Run {
        xmlNode* section;
        xmlNode* row;
        xmlNode* cell;
        xmlNode* paragraph;
        xmlNode* element;
    };
    struct Paragraph {
        xmlNode* section;
        xmlNode* row;
        xmlNode* cell;
        xmlNode* element;
        int32_t firstRun; // index in fRuns
        int32_t runs;
        int32_t cursor; // the paragraph's runs delivered
    };

    CWordMLImporter* fReader;
    int16_t fFinished;
    int32_t fCursor;
    std::vector<Paragraph> fList;
    std::vector<Run> fRuns;

private:
    // The run element where it stands, sharing what it can with the paragraph that holds it.
    Run MakeRun(xmlNode* element, const Paragraph& owner) const;
    const Paragraph* Current() const;
};

// One story root: the element, the part it came from and what kind of story it is.
class TNode : public CBase {
public:
    TNode(xmlNode* root, xmlDoc* doc, char const* partName, char const* shapeId, unsigned long kind,
          unsigned long tag);
    ~TNode() override;

    xmlNode* fRoot;
    xmlDoc* fDoc; // owned
    char* fPartName;
    char* fShapeId;
    uint32_t fKind;
    uint32_t fTag;

    TNode(const TNode&) = delete;
    TNode& operator=(const TNode&) = delete;
};

class TNodesArray : public CArray {
public:
    TNodesArray();
    ~TNodesArray() override;
    virtual void BuildNodesArray(xmlNode* first, xmlDoc* doc, char const* partName,
                                 char const* shapeId, unsigned long kind, unsigned long tag,
                                 char const* name);
    virtual void BuildHdrFtrNodesArray(xmlNode* first, char const* partName, char const* name);
    virtual void BuildFtnEdnNodesArray(xmlNode* first, char const* partName, char const* name);
    virtual void BuildGraphicNodesArray(xmlNode* first);
    // Appends n when it is a shape holding a text box (VML, or DrawingML without a VML
    // fallback); what BuildGraphicNodesArray does for each node it reaches. partName: the
    // part whose relationships the story reads, null for the main part.
    void AddGraphicNode(xmlNode* n, char const* partName = nullptr);
    virtual TNode* GetFirstNode();
    virtual TNode* GetNextNode();

    TNode* NodeAt(int32_t index) const;
    void Append(TNode* node);
    // Moves the nodes of other to the end of this list, in their order.
    void TakeAll(TNodesArray& other);

    int32_t fCursor;

private:
    // The DrawingML part of AddGraphicNode, out of the way of the test every node gets.
    [[gnu::noinline]] void AddDrawnTextBox(xmlNode* n, char const* partName);
};

class TRow : public CBase {
public:
    explicit TRow(xmlNode* tr);
    virtual int16_t GetSize();
    // 0-based index of tc among the row's cells, -1 when it is not one of them.
    virtual int16_t FindCell(xmlNode* tc);

    xmlNode* fElement;
    int16_t fCells;
    std::unordered_map<xmlNode*, int16_t> fIndex; // cell element to its index
};

class TTable : public CArray {
public:
    TTable();
    ~TTable() override;
    void DeleteAll() override;
    virtual void Recalculate(xmlNode* tbl, TStyle* style);
    // The condition bits of the cell tc of the current table; 0 when it is not in it.
    virtual int16_t FindAttributes(xmlNode* tc);
    // The conditional formats of the table's style that the cell tc shows under the
    // table's look (w:tblLook bits): the whole table always; bands counted after a first
    // row or column that has its own format.
    int16_t FindConditions(xmlNode* tc, int16_t look);

    xmlNode* fTable;
    int16_t fRowBandSize;
    int16_t fColBandSize;

private:
    // Where a cell stands in its table. Each table is measured once, so that the walk
    // going in and out of a nested table does not measure the outer one again.
    struct Position {
        xmlNode* table;
        int32_t row;
        int32_t rows;
        int16_t cell;
        int16_t cells;
    };
    std::unordered_map<xmlNode*, Position> fPositions; // by cell element
    std::unordered_map<xmlNode*, bool> fMeasured;      // tables measured
};

enum { kStyleStackSlots = 120, kStyleStackLimit = 119 };

class TStyleStack : public CBase {
public:
    TStyleStack();
    // 1 when stored; 0 when the stack already holds 119 styles (the chain is cut there:
    // a document's content never ends the import silently).
    virtual int16_t Push(TStyle* style);
    virtual TStyle* Pop();
    // 1 when style is on the stack already (a cycle of base styles).
    int16_t Holds(TStyle* style) const;

    TStyle* fSlots[kStyleStackSlots];
    int16_t fCount;
};
