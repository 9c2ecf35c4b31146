// Table styles (of the bundle's definitions file and of the workbook) and the table parts
// of a sheet with their cell ranges.
#pragma once
#include <cstdint>

#include <libxml/tree.h>

#include "BBase.h"
#include "BCommon.h"
#include "TL_XLML_arrays.h"

// The element types of a table style, 1 to 28; 0 for a missing or unknown type.
int16_t TableStyleElementType(const char* value);

class CTableStyleElement : public CBase {
public:
    CTableStyleElement(xmlNode* dxf, int16_t type) : fDxf(dxf), fType(type) {}

    xmlNode* fDxf; // in a document the style sheet holds
    int16_t fType;
};

class CTableStyleElementsArray : public TXLArray<CTableStyleElement> {
public:
    virtual void AddTableStyleElement(xmlNode* dxf, int16_t type);
    // The first element of that type, or null.
    virtual CTableStyleElement* GetTableStyleElement(int16_t type);
};

class CTableStyle : public CBase {
public:
    CTableStyle();
    ~CTableStyle() override;
    // The index-th (from 0) "dxf" child of dxfs, or null.
    virtual xmlNode* FindDXF(xmlNode* dxfs, int32_t index);
    // Name, pivot and table flags and the elements of a "tableStyle" element. With dxfs the
    // formats are named by index; without, each follows its element among its siblings.
    virtual void UpdateTableStyle(xmlNode* tableStyle, xmlNode* dxfs);

    CTableStyleElementsArray* fElements;
    char* fName; // owned
    int16_t fPivot;
    int16_t fTable;

    CTableStyle(const CTableStyle&) = delete;
    CTableStyle& operator=(const CTableStyle&) = delete;
};

class CTableStylesArray : public TXLArray<CTableStyle> {
public:
    virtual void AddTableStyle(CTableStyle* style) { Append(style); }
    // The first style of that name (compared with Compare), or null.
    virtual CTableStyle* GetTableStyle(const char* name);
};

class CXLTable : public CBase {
public:
    // Takes the document over; the range comes from the element's "ref".
    CXLTable(xmlDoc* doc, xmlNode* table);
    ~CXLTable() override;
    virtual void ApplyXLTable(XCellStyle&) {}

    xmlDoc* fDoc;
    xmlNode* fTable;
    int32_t fFirstCol;
    int32_t fFirstRow;
    int32_t fLastCol;
    int32_t fLastRow;

    CXLTable(const CXLTable&) = delete;
    CXLTable& operator=(const CXLTable&) = delete;
};

class CXLTableArray : public TXLArray<CXLTable> {
public:
    // Takes the document over, also when the table cannot be added.
    virtual void AddXLTable(xmlDoc* doc, xmlNode* table);
    // The first table whose range holds the cell applies itself to the style.
    virtual void ApplyXLTable(int32_t col, int32_t row, XCellStyle& style);
};
