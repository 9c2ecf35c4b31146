/*
 * Keeps table styles and the tables of a sheet, both read from libxml nodes. A style walks the
 * children of its node and keeps a type and a format node for each usable element; the format is
 * found by index in a shared list or next to the element itself. These nodes are not owned, so
 * their document must outlive the style. A table owns its document and takes its cell range from
 * the table node; the table list then hands a cell's style to the first table that covers the
 * cell.
 */
#include "TL_XLML_tables.h"

#include <new>

#include "BAlloc.h"
#include "BFailure.h"
#include "BString.h"
#include "BXMLUtilities.h"
#include "TL_XLML_refs.h"

namespace {

// The position gives the type number, counted from 1: "wholeTable" is 1 and "pageFieldValues" is
// 28. Inserting or moving a name renumbers those after it.
const char* const kElementTypes[] = {
    "wholeTable",           "headerRow",              "totalRow",
    "firstColumn",          "lastColumn",             "firstRowStripe",
    "secondRowStripe",      "firstColumnStripe",      "secondColumnStripe",
    "firstHeaderCell",      "lastHeaderCell",         "firstTotalCell",
    "lastTotalCell",        "firstSubtotalColumn",    "secondSubtotalColumn",
    "thirdSubtotalColumn",  "firstSubtotalRow",       "secondSubtotalRow",
    "thirdSubtotalRow",     "blankRow",               "firstColumnSubheading",
    "secondColumnSubheading", "thirdColumnSubheading", "firstRowSubheading",
    "secondRowSubheading",  "thirdRowSubheading",     "pageFieldLabels",
    "pageFieldValues",
};

} // namespace

int16_t TableStyleElementType(const char* value)
{
    if (!value) return 0;
    for (int16_t i = 0; i < (int16_t)(sizeof kElementTypes / sizeof kElementTypes[0]); i++)
        if (Compare(value, kElementTypes[i]) == 0) return (int16_t)(i + 1);
    return 0;
}

void CTableStyleElementsArray::AddTableStyleElement(xmlNode* dxf, int16_t type)
{
    CTableStyleElement* element = new (std::nothrow) CTableStyleElement(dxf, type);
    FAILED_NIL(element);
    Append(element);
}

CTableStyleElement* CTableStyleElementsArray::GetTableStyleElement(int16_t type)
{
    for (int32_t i = 0; i < GetSize(); i++)
        if (At(i)->fType == type) return At(i);
    return nullptr;
}

CTableStyle::CTableStyle() : fElements(nullptr), fName(nullptr), fPivot(1), fTable(1)
{
    fElements = new (std::nothrow) CTableStyleElementsArray;
    FAILED_NIL(fElements);
}

CTableStyle::~CTableStyle()
{
    delete fElements;
    XFree(fName);
}

xmlNode* CTableStyle::FindDXF(xmlNode* dxfs, int32_t index)
{
    if (!dxfs || index < 0) return nullptr;
    int32_t n = 0;
    for (xmlNode* child = dxfs->children; child; child = child->next) {
        if (!VerifyNode(child, nullptr, "dxf")) continue;
        // Only dxf children raise n, so blank text between them does not shift the index. For
        // index 1 the first dxf compares 0 with 1, and the second matches.
        if (n++ == index) return child;
    }
    return nullptr;
}

void CTableStyle::UpdateTableStyle(xmlNode* tableStyle, xmlNode* dxfs)
{
    short found = 0;
    char* value = GetPropAsChar(tableStyle, "name", found);
    if (value) {
        XFree(fName);
        fName = XStrDup(value);
        FAILED_NIL(fName);
    }
    int32_t number = GetPropAsLong(tableStyle, "pivot", found);
    // An absent attribute leaves the flag as it was, which is 1 after construction.
    if (found) fPivot = (int16_t)number;
    number = GetPropAsLong(tableStyle, "table", found);
    if (found) fTable = (int16_t)number;

    for (xmlNode* child = tableStyle->children; child; child = child->next) {
        if (!VerifyNode(child, nullptr, "tableStyleElement")) continue;
        int16_t type = TableStyleElementType(GetPropAsChar(child, "type", found));
        xmlNode* format = nullptr;
        if (dxfs) {
            int32_t index = GetPropAsLong(child, "dxfId", found);
            if (found) format = FindDXF(dxfs, index);
        } else {
            format = FindChildren(child, nullptr, "dxf", 0);
        }
        // An element of unknown type or without a format node is dropped here without a failure.
        if (type != 0 && format) fElements->AddTableStyleElement(format, type);
    }
}

CTableStyle* CTableStylesArray::GetTableStyle(const char* name)
{
    if (!name) return nullptr;
    for (int32_t i = 0; i < GetSize(); i++) {
        CTableStyle* style = At(i);
        // A style that was not given a name has a null fName and is passed over.
        if (style->fName && Compare(style->fName, name) == 0) return style;
    }
    return nullptr;
}

CXLTable::CXLTable(xmlDoc* doc, xmlNode* table)
    : fDoc(doc), fTable(table), fFirstCol(0), fFirstRow(0), fLastCol(0), fLastRow(0)
{
    short found = 0;
    char* ref = GetPropAsChar(table, "ref", found);
    if (ref) REF2range(ref, fFirstCol, fFirstRow, fLastCol, fLastRow);
}

CXLTable::~CXLTable()
{
    // fTable points into this document and must not be used once it is freed.
    if (fDoc) xmlFreeDoc(fDoc);
}

void CXLTableArray::AddXLTable(xmlDoc* doc, xmlNode* table)
{
    CXLTable* object = new (std::nothrow) CXLTable(doc, table);
    if (!object) {
        // No CXLTable exists that could free the document, so it is released before the failure is
        // raised.
        xmlFreeDoc(doc);
        FAILED_NIL(nullptr);
    }
    Append(object);
}

void CXLTableArray::ApplyXLTable(int32_t col, int32_t row, XCellStyle& style)
{
    for (int32_t i = 0; i < GetSize(); i++) {
        CXLTable* table = At(i);
        if (In(col, table->fFirstCol, table->fLastCol) && In(row, table->fFirstRow, table->fLastRow)) {
            table->ApplyXLTable(style);
            return;
        }
    }
}
