// Two holders of the WordprocessingML reader: the pictures of the story being read, by
// name, and the description of the table row being read with the cells it lists.
#pragma once
#include <cstdint>

#include <libxml/tree.h>

#include "BArray.h"
#include "BCommon.h"

class CPicture;
class CWordMLImporter;

class TPicturesArray : public CArray {
public:
    TPicturesArray();
    ~TPicturesArray() override;
    // 1 when taken; 0 when a picture of that name is held (the caller keeps the picture).
    virtual short AddPicture(CPicture* picture);
    virtual CPicture* GetPicture(const char* name);

    CPicture* PictureAt(int32_t index) const;
};

class TTableRowsArray : public CArray {
public:
    explicit TTableRowsArray(CWordMLImporter* reader);
    ~TTableRowsArray() override;
    virtual void AddTableRow(xmlNode* cell);
    virtual void ClearTableRows();
    virtual void BuildTableRows(XRule& rule, XForm& form, xmlNode* row);
    virtual void CopyTableRows();
    virtual void CheckPosition(xmlNode* cell, xmlNode* next, short& cellEnds, short& lastCell);

    CWordMLImporter* fReader;
    XRows fRows;
    xmlNode* fLastCell; // the last cell listed, found without a search
    // The row the record describes with the records it was read over and what it made of
    // them, so that each row is read once.
    xmlNode* fBuiltRow;
    XRule fRuleIn;
    XForm fFormIn;
    XRule fRuleOut;
    XForm fFormOut;
};
