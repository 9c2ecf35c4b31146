// The holders of the workbook importer: the sheets to deliver, the shared strings, and the
// queue of text chunks waiting to be handed out.
#pragma once
#include <cstdint>

#include <libxml/tree.h>

#include "BBase.h"
#include "BCommon.h"
#include "BRelationship.h"
#include "TL_XLML_arrays.h"

class CRelationshipsTable;
class CXLTableArray;
class CStyleSheet;
class CStyle;
class CNumFmt;
class CFont;
class CFill;
class CBorder;

// Visibility of a sheet.
enum : int16_t { kSheetVisible = 0, kSheetHidden = 1, kSheetVeryHidden = 2 };

class CSheet : public CBase {
public:
    // Copies the strings; the sheet's own relationships are read from the part named after
    // the last component of target. Each argument may be null.
    CSheet(const char* id, const char* name, const char* sheetId, const char* state, const char* target);
    ~CSheet() override;

    // Reads the table parts that the children of worksheet name.
    virtual void LoadTables(xmlNode* worksheet);
    virtual void ApplyXLTable(int32_t col, int32_t row, XCellStyle& style);

    char* fId;
    char* fName;
    char* fSheetId;
    int16_t fState;
    CRelationshipsTable* fRelationships; // owned; null when they could not be read
    CXLTableArray* fTables;

    CSheet(const CSheet&) = delete;
    CSheet& operator=(const CSheet&) = delete;

private:
    void Release();
};

class CSheetsArray : public TXLArray<CSheet> {
public:
    virtual void AddSheet(const char* id, const char* name, const char* sheetId, const char* state,
                          const char* target);
    virtual CSheet* GetSheet(int32_t index) { return At(index); }
};

// The "si" elements of "xl/sharedStrings.xml", in document order.
class CStringsArray : public CArray {
public:
    CStringsArray();
    ~CStringsArray() override;
    virtual xmlNode* GetString(int32_t index);

    xmlDoc* fDoc;
    xmlNode* fRoot;
    // The strings part, and what was wrong with it when it could not be had (missing, or
    // not a table of strings): cells that refer to it fail the workbook.
    std::string fPart;
    XPartTrouble fTrouble;
};

// Room of a queue entry's text, in units; one conversion fills at most half of it.
enum { kQueueTextUnits = 4096, kCellTextUnits = 2048 };

class CQueue : public CBase {
public:
    // Takes a copy of the style sheet's current style.
    CQueue(CStyleSheet* sheet, int16_t type);
    ~CQueue() override;
    // Makes the entry over as new, keeping what it allocated (and its style, when it is a
    // fresh copy of the style sheet's current one: resolved styles never change).
    void Reuse(CStyleSheet* sheet, int16_t type);

    virtual XCellStyle& GetQueueCellStyle() { return fCellStyle; }
    virtual CNumFmt* GetQueueNumFmt();
    virtual CFont* GetQueueFont();
    virtual CFill* GetQueueFill();
    virtual CBorder* GetQueueBorder();
    virtual int16_t GetQueueType() { return fType; }
    // The text as UTF-8, at most 255 bytes and a 0, into buffer (256 bytes).
    virtual char* ConvertToAscii(char* buffer);
    // strtol with base 0, in the C locale.
    virtual int32_t ConvertToLong();
    // strtod, in the C locale.
    virtual double ConvertToDouble();
    virtual short PrepareText() { return 0; }

    // Appends UTF-8 text, at most kCellTextUnits units per call and never beyond the
    // room; a malformed sequence ends the conversion.
    void AppendUTF8(const char* utf8, size_t length);

    XCellStyle fCellStyle;
    CStyle* fStyle; // owned
    CStyle* fSource; // the style sheet's style it was copied from, null when none
    bool fFresh;     // fStyle holds fSource as copied: nothing has changed it since
    int16_t fType;
    int16_t fSeparator; // 0, 9 (tab) or 13 (carriage return)
    uint16_t fText[kQueueTextUnits];
    int32_t fLength;

    CQueue(const CQueue&) = delete;
    CQueue& operator=(const CQueue&) = delete;
};

class CQueuesArray : public TXLArray<CQueue> {
public:
    virtual void AddQueue(CQueue* entry) { Append(entry); }
    virtual CQueue* GetQueue(int32_t index) { return At(index); }
    // Takes the first entry out; the caller deletes it.
    virtual CQueue* GetNextQueue() { return TakeFirst(); }
};
