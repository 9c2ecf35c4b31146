// Story pictures and table-row holders of the WordprocessingML reader.
#include "TL_WordML_rows.h"

#include <cstring>

#include "BPicture.h"
#include "TL_WordML_imp.h"

TPicturesArray::TPicturesArray() : CArray(0, sizeof(void*)) {}
TPicturesArray::~TPicturesArray() {}
short TPicturesArray::AddPicture(CPicture*) { return 0; }
CPicture* TPicturesArray::GetPicture(const char*) { return nullptr; }

TTableRowsArray::TTableRowsArray(CWordMLImporter* reader)
    : CArray(0, sizeof(void*)), fReader(reader), fBuiltRow(nullptr)
{
    std::memset(&fRows, 0, sizeof(fRows));
}
TTableRowsArray::~TTableRowsArray() {}
void TTableRowsArray::AddTableRow(xmlNode*) {}
void TTableRowsArray::ClearTableRows() {}
void TTableRowsArray::BuildTableRows(XRule&, XForm&, xmlNode*) {}
void TTableRowsArray::CopyTableRows() {}
void TTableRowsArray::CheckPosition(xmlNode*, xmlNode*, short& cellEnds, short& lastCell)
{
    cellEnds = 0;
    lastCell = 0;
}
