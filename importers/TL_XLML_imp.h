// The Excel 2007 workbook importer: every sheet becomes one main story whose paragraphs
// are the sheet's rows, each cell's displayed text followed by a tab, the last one of a row
// by a carriage return.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <libxml/tree.h>

#include "BImporter.h"
#include "BRelationship.h"
#include "TL_XLML_stream.h"

class CStringsArray;
class CSheetsArray;
class CSheet;
class CQueuesArray;
class CStyleSheet;
class CQueue;
class ExFormat;
class CUnzipper;

class CXLMLImporter : public CImporter {
public:
    explicit CXLMLImporter(XDescribe* describe);
    ~CXLMLImporter() override;

    void HandleInitAll() override;
    void HandleInitSheet() override;
    void HandleInitMain() override;
    void HandleGetText() override;
    void HandleCloseMain() override;
    void HandleCloseSheet() override;
    void HandleCloseAll() override;
    void CheckFile(HFSUniStr255& name, HFSUniStr255& folder, int16_t isFolder) override;

    virtual void GetDocumentProperties();
    virtual void GetDefaultLanguages();
    virtual void Get1904Status();
    virtual void CountSheets();
    virtual void BuildCol() {}
    virtual void BuildRow() {}
    virtual void BuildQueue();
    virtual void DestroyQueue();
    virtual int16_t GetLastStatus(int16_t last);
    virtual void GetCellNull();
    virtual void GetCellDate();
    virtual void GetCellData(int16_t type);
    virtual void GetCellText(int16_t type);
    // 1 with the next position of the walk, 0 after the last one.
    virtual int16_t GetNextCell();
    virtual void LoadCurrentCol();
    virtual void LoadCurrentRow();
    virtual void ParseCellText(int16_t type, int16_t last, xmlNode* run, xmlNode* text);

    CStringsArray* fStrings;
    CSheetsArray* fSheets;
    CQueuesArray* fQueue;
    CStyleSheet* fStyleSheet;
    xmlNode* fWorkbookRoot;
    xmlDoc* fWorkbookDoc;
    xmlNode* fSheetRoot;
    xmlDoc* fSheetDoc;
    xmlNode* fColumn;
    xmlNode* fRow;
    xmlNode* fCell;
    char* fLatinLanguage;
    char* fEastAsianLanguage;
    char* fComplexLanguage;
    int32_t fSheetCount;
    int32_t fFirstCol;
    int32_t fFirstRow;
    int32_t fLastCol;
    int32_t fLastRow;
    int32_t fCurrentCol;
    int32_t fCurrentRow;
    int32_t fLookedUpCol;
    int32_t fLookedUpRow;
    int32_t fBuiltCol;
    int32_t fBuiltRow;

    CXLMLImporter(const CXLMLImporter&) = delete;
    CXLMLImporter& operator=(const CXLMLImporter&) = delete;

private:
    // The sheet's rows and cells, read once when the sheet starts, so that each position
    // is found without scanning the sheet again.
    struct XRowEntry {
        int32_t row;
        xmlNode* node;
        int32_t first; // its cells in fCells, ordered by column
        int32_t count;
    };
    struct XCellEntry {
        int32_t col;
        xmlNode* node;
    };
    void IndexSheet();
    void IndexColumns();
    void ReleaseSheet();
    void BuildChunk(CQueue* entry);
    // At an empty position followed by more, hands out the positions up to the next value
    // (or whole empty rows) as one chunk; false when the walk goes on cell by cell.
    bool BlankRunChunk();
    bool fBlankRuns; // false when a column lookup fails, so that the walk meets the failure
    // A queue entry, made over from one handed out before when there is one.
    CQueue* NewEntry(int16_t type);
    void Recycle(CQueue* entry);
    // The number-format object of a format text, made once per text.
    ExFormat* FormatOf(const std::u16string& text);

    std::vector<XRowEntry> fRows;
    std::vector<XCellEntry> fCells;
    std::vector<xmlNode*> fColumns;   // by column number; null where no "col" covers it
    std::vector<uint8_t> fColumnFails; // 1 where the lookup meets a "col" without its range
    int32_t fRowIndex;    // entry of fRows of the current row, -1 when none
    int32_t fCellCursor;  // next cell of the current row to compare
    int32_t fPositionCol; // column of the position being queued
    int32_t fCachedSheet; // sheet whose part fCachedDoc holds, -1 when none
    xmlDoc* fCachedDoc;   // the last sheet part that CountSheets parsed
    std::vector<CQueue*> fSpareEntries;
    enum { kSpareEntries = 8 };

    // Sheets whose rows and cells come in order are read row by row as the part inflates;
    // the others are parsed whole and indexed.
    void ScanSheet(const char* path, XSheetScan& scan);
    bool OpenReader(CSheet* sheet);
    void FailAsTree();
    CUnzipper* fStreamZip;                    // a reader of its own on the zip, null for folders
    std::string fReaderPath;                  // the part the reader reads
    std::vector<XSheetScan> fScans;           // by sheet index
    std::unique_ptr<CSheetReader> fReader;    // the current sheet's, when it is read row by row
    int32_t fHeldRow;                         // number of the row the reader handed out, 0 when none
    const XStreamRow* fHeld;                  // that row
    const XStreamRow* fStreamRow;             // the current position's row when the reader holds it
    const XStreamCell* fStreamCell;           // and its cell there, null when none
    bool fReaderDone;
    // The first "v" of the current cell, from the reader's row or from the cell's element.
    bool CellValue(const char*& text, size_t& length, bool& hasChildren, xmlChar*& owned);
    void AddText(int16_t type, int16_t last, xmlNode* run, const char* text, size_t length);
    std::unordered_map<std::u16string, std::unique_ptr<ExFormat>> fFormats;
    // The format object of each resolved style met, so that a number finds it at once.
    std::unordered_map<const void*, ExFormat*> fStyleFormats;
    const void* fLastStyle;
    ExFormat* fLastFormat;
    // The paragraph record is set in full once per sheet; the story clears only its change
    // bits and position after each chunk, and those are put back.
    bool fRuleReady;
    uint64_t fRuleBits;
    // The shown words of false and true, read once; a length below 0 when not yet read.
    uint16_t fBoolWords[2][64];
    int32_t fBoolLengths[2] = {-1, -1};
    // The default character record, copied into each chunk's rather than made again.
    XForm fDefaultForm;
    // The texts of the plain shared strings met so far, as their cells' entries hold them:
    // by string, where its length and units start in fSharedTexts.
    bool QueueSharedText(int32_t index);
    void KeepSharedText(int32_t index);
    enum : uint32_t { kNotKept = 0xFFFFFFFFu, kSharedTextRoom = 8u << 20, kSharedKept = 1u << 20 };
    std::vector<uint32_t> fSharedAt;
    // The workbook's relationships part, and what was wrong with it when it did not load.
    std::string fRelsPart;
    XPartTrouble fRelsTrouble;
    std::vector<uint16_t> fSharedTexts;
};

// Off, every empty position is a chunk of its own (the text is the same; tests compare).
extern bool gBlankRuns;

// The import table's entry function and descriptor of the workbook importer.
CBaseTranslator* TL_XLML_IMP_NEW(XDescribe* describe);
extern XDescribe TL_XLML_IMP;

class CRelationshipsTable;

// Opens a workbook package in the table and reads the relationships of its workbook part,
// found through the package relationships; the part's path goes into mainPart
// (kPartPathSize bytes).
void OpenWorkbookPackage(CRelationshipsTable& table, HFSUniStr255& name, HFSUniStr255& folder, int16_t isFolder,
                         char* mainPart);
// The path of a part of the open workbook part: the target of its relationship of that type
// ("styles" and the like), else its usual name beside the workbook part ("styles.xml").
std::string PartOfWorkbook(const char* type, const char* name);
// Fails the document with kFailDamaged when a part is there but cannot be read (its XML
// does not parse, its checksum fails, it is too big), with the part and the reason (as the
// shared package reader recorded the load that answered code) as the failure's detail; a
// missing part (code 0 or "no such member") raises nothing unless required, so that the
// reader goes on without it. A null part: the reason is what the XML parser met.
void FailDamagedPart(short code, const char* part, bool required = false);
// Fails the document with kFailDamaged: part and what is wrong with it as the detail.
[[noreturn]] void FailPart(const char* part, const XPartTrouble& trouble);
// The serial number of an ISO 8601 date or time text ("2024-03-01", "2024-03-01T13:45:30.5",
// "13:45:30", a zone suffix ignored) in the 1900 or the 1904 system, as the value of a
// "t=d" cell; false when the text is not such a date.
bool IsoDateToSerial(const char* text, size_t length, bool system1904, double& serial);
