// Two holders of the WordprocessingML reader: the pictures of the story being read, by
// the element that shows each, and the description of the table row being read with the
// cells it lists.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <libxml/tree.h>

#include "BArray.h"
#include "BCommon.h"

class CPicture;
class CWordMLImporter;
class TStyle;

class TPicturesArray : public CArray {
public:
    TPicturesArray();
    ~TPicturesArray() override;
    // The picture made for the element that shows it: drawings may share an id and a name,
    // each shows the picture its own relationship names. 0 when one is held for element.
    short AddPicture(CPicture* picture, const xmlNode* element);
    CPicture* GetPicture(const xmlNode* element) const;

    CPicture* PictureAt(int32_t index) const;

private:
    std::unordered_map<const xmlNode*, CPicture*> fByElement;
};

class TTableRowsArray : public CArray {
public:
    explicit TTableRowsArray(CWordMLImporter* reader);
    ~TTableRowsArray() override;
    virtual void AddTableRow(xmlNode* cell);
    virtual void ClearTableRows();
    // from, when not null, is a record that rule was copied from unchanged (with form from
    // the same start): a row last read over the same one is not compared again.
    virtual void BuildTableRows(XRule& rule, XForm& form, xmlNode* row, const XRule* from = nullptr);
    // True when BuildTableRows(rule, form, row, from) would lay the records row gave
    // over rule and form without reading them.
    bool Reuses(const xmlNode* row, const XRule* from) const
    {
        return row && row == fBuiltRow && from && from == fBuiltFrom;
    }
    virtual void CopyTableRows();
    virtual void CheckPosition(xmlNode* cell, xmlNode* next, short& cellEnds, short& lastCell);

    // 1 for a cell of a table of the story, 2 for a cell of a table nested in such a cell,
    // and so on; 0 for no cell.
    static int16_t CellDepth(xmlNode* cell);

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
    const XRule* fBuiltFrom = nullptr; // what the records of fBuiltRow were copied from
    // Cells around the one that ended that end with it (a nested table at the end of its
    // cell), outermost first: their ends follow the inner row's end.
    std::vector<xmlNode*> fEnding;
    // Nothing was built or listed since the last clearing: clearing again changes nothing,
    // and every run outside a table asks for it.
    bool fCleared = false;
    // The table style of the row and the conditional formats each of its cells shows.
    TStyle* fStyle = nullptr;
    std::unordered_map<const xmlNode*, int16_t> fConditions;
    int16_t ConditionsOf(const xmlNode* cell) const
    {
        auto it = fConditions.find(cell);
        return it == fConditions.end() ? (int16_t)0 : it->second;
    }
};
