// Sheet parts read as they are inflated: a first reading that tells whether the sheet can
// be walked row by row, and the row reader that then hands out one row's elements at a time,
// so that memory holds a row and not the sheet.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

class CUnzipper;
class CRelationshipsTable;

// Off, every sheet is parsed whole and indexed (the results are the same; tests compare).
extern bool gReadSheetsByRow;
// Sheets read row by row so far.
extern long gSheetsReadByRow;

// A cell of a row: its column and its element.
struct XStreamCell {
    int32_t col;
    xmlNode* node;
};

// What the first reading of a sheet part found.
struct XSheetScan {
    bool known = false;      // the part was read to its end without an error
    bool worksheet = false;  // its root is "worksheet"
    bool hasData = false;    // its first "sheetData" has a child node
    bool streamable = false; // rows and cells in order, and nothing the row reader reads differently
    int32_t lastCol = 0;     // extent of the cells that hold a value
    int32_t lastRow = 0;
};

// The bytes of one part, block by block.
class CPartSource {
public:
    // From the zip when there is one (zip may be null), else the part read whole through table.
    CPartSource(CUnzipper* zip, CRelationshipsTable* table, const char* path);
    ~CPartSource();
    bool Opened() const { return fOpened; }
    // Bytes read into buffer, 0 at the end, -1 on an error (a damaged member or a bad checksum).
    long Read(char* buffer, long room);

    CPartSource(const CPartSource&) = delete;
    CPartSource& operator=(const CPartSource&) = delete;

private:
    CUnzipper* fZip;
    bool fOpened;
    bool fInMember;
    char* fData; // a part of an unpacked folder, read whole
    uint32_t fLength;
    uint32_t fAt;
};

// A cell reference r as a column and row, when it is written the way the position's
// reference would be (letter case and dashes aside, as Compare has it); false otherwise.
bool ReadCellRef(const char* ref, int32_t& col, int32_t& row);

// Reads the whole part once; scan.known is false when it could not be read through, and the
// caller then parses it as a tree.
void ScanSheetPart(CUnzipper* zip, CRelationshipsTable* table, const char* path, XSheetScan& scan);

class CSheetReader {
public:
    // Starts reading and reads on until the first row begins, so that what comes before the
    // rows (the columns) is in Root(). Raises 22 when the part cannot be read.
    CSheetReader(CUnzipper* zip, CRelationshipsTable* table, const char* path, const XSheetScan& scan);
    ~CSheetReader();

    // The root of what was read outside the rows.
    xmlNode* Root();
    // The next row in document order: its number, element and cells (valid until the next
    // call); false after the last row. A part that reads differently from its scan raises 22.
    bool NextRow(int32_t& number, xmlNode*& row, const std::vector<XStreamCell>*& cells);

    CSheetReader(const CSheetReader&) = delete;
    CSheetReader& operator=(const CSheetReader&) = delete;

    // Parser callbacks.
    void StartElement(const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI, int nbNamespaces,
                      const xmlChar** namespaces, int nbAttributes, int nbDefaulted, const xmlChar** attributes);
    void EndElement(const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI);
    bool Pruned() const;

private:
    struct XRow {
        int32_t number;
        xmlNode* node;
        std::vector<XStreamCell> cells;
    };
    bool Feed();
    void TakeRow(xmlNode* node);
    void Release();

    std::unique_ptr<CPartSource> fSource;
    XSheetScan fScan;
    xmlParserCtxt* fParser;
    xmlSAXHandler fHandler;
    std::vector<char> fBuffer;
    std::deque<XRow> fReady;
    XRow fCurrent;
    bool fHaveCurrent;
    bool fEnded;
    bool fFailed;
    int fDepth;
    int fRowDepth;        // depth of the first row, 0 before it
    xmlNode* fRowParent;  // the element that holds the rows, while it is open
    bool fRowsClosed;
    int32_t fPreviousRow; // number of the row element before, for rows without "r"
    int32_t fLastAccepted;
};
