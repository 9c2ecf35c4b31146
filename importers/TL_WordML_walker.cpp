// The document walker containers of the WordprocessingML reader.
#include "TL_WordML_walker.h"

#include "BAlloc.h"
#include "BFailure.h"
#include "TL_WordML_imp.h"

TRun::TRun(CWordMLImporter*, xmlNode* element)
    : fSection(nullptr), fRow(nullptr), fCell(nullptr), fParagraph(nullptr), fElement(element)
{
}

TRunsArray::TRunsArray(CWordMLImporter* reader) : CArray(0, sizeof(void*)), fReader(reader), fCursor(0) {}
TRunsArray::~TRunsArray() { ClearRunsArray(); }
void TRunsArray::BuildRunsArray(xmlNode*) {}
void TRunsArray::ClearRunsArray() {}
TRun* TRunsArray::GetNextRun(int32_t&, int32_t&) { return nullptr; }

TParagraph::TParagraph(CWordMLImporter*, xmlNode* element)
    : fRuns(nullptr), fSection(nullptr), fRow(nullptr), fCell(nullptr), fElement(element)
{
}
TParagraph::~TParagraph() { deleteIf(fRuns); }
TRun* TParagraph::GetNextRun(int32_t&, int32_t&) { return nullptr; }

TParagraphsArray::TParagraphsArray(CWordMLImporter* reader)
    : CArray(0, sizeof(void*)), fReader(reader), fFinished(0), fCursor(0)
{
}
TParagraphsArray::~TParagraphsArray() { ClearParagraphsArray(); }
void TParagraphsArray::BuildParagraphsArray(xmlNode*, short) {}
void TParagraphsArray::ClearParagraphsArray() {}
void TParagraphsArray::DumpParagraphsArray() {}
int16_t TParagraphsArray::PeekParagraphsArray(xmlNode*& next)
{
    next = nullptr;
    return 0;
}
int16_t TParagraphsArray::GetNextRun(int32_t&, int32_t&, xmlNode*&, xmlNode*&, xmlNode*&, xmlNode*&,
                                     xmlNode*&)
{
    return 0;
}

TNode::TNode(xmlNode* root, xmlDoc* doc, char const*, char const*, unsigned long kind, unsigned long tag)
    : fRoot(root), fDoc(doc), fPartName(nullptr), fShapeId(nullptr), fKind((uint32_t)kind),
      fTag((uint32_t)tag)
{
}
TNode::~TNode()
{
    if (fDoc) xmlFreeDoc(fDoc);
    XFree(fPartName);
    XFree(fShapeId);
}

TNodesArray::TNodesArray() : CArray(0, sizeof(void*)), fCursor(0) {}
TNodesArray::~TNodesArray() {}
void TNodesArray::BuildNodesArray(xmlNode*, xmlDoc*, char const*, char const*, unsigned long,
                                  unsigned long, char const*)
{
}
void TNodesArray::BuildHdrFtrNodesArray(xmlNode*, char const*, char const*) {}
void TNodesArray::BuildFtnEdnNodesArray(xmlNode*, char const*, char const*) {}
void TNodesArray::BuildGraphicNodesArray(xmlNode*) {}
TNode* TNodesArray::GetFirstNode() { return nullptr; }
TNode* TNodesArray::GetNextNode() { return nullptr; }

TRow::TRow(xmlNode* tr) : fElement(tr), fCells(0) {}
int16_t TRow::GetSize() { return fCells; }
int16_t TRow::FindCell(xmlNode*) { return -1; }

TTable::TTable() : CArray(0, sizeof(void*)), fTable(nullptr), fRowBandSize(1), fColBandSize(1) {}
TTable::~TTable() { DeleteAll(); }
void TTable::DeleteAll() { CArray::DeleteAll(); }
void TTable::Recalculate(xmlNode*, TStyle*) {}
int16_t TTable::FindAttributes(xmlNode*) { return 0; }

TStyleStack::TStyleStack() : fSlots{}, fCount(0) {}
void TStyleStack::Push(TStyle*) {}
TStyle* TStyleStack::Pop() { return nullptr; }
int16_t TStyleStack::Holds(TStyle*) const { return 0; }
