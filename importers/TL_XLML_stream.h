// Sheet parts read as they are inflated: a first reading that tells whether the sheet can
// be walked row by row, and the row reader that then hands out one row's elements at a time,
// so that memory holds a row and not the sheet.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

class CUnzipper;
class CRelationshipsTable;
class CSheetBytes;

// Off, every sheet is parsed whole and indexed (the results are the same; tests compare).
extern bool gReadSheetsByRow;
// Off, the first reading of a sheet always goes through the parser (tests compare).
extern bool gQuickSheetScan;
// Off, the row reader always parses with the library, never from the bytes (tests compare).
extern bool gRowsFromBytes;
// Sheets read row by row so far, and those of them whose rows were read from the bytes.
extern long gSheetsReadByRow;
extern long gSheetsReadFromBytes;

// Types of a cell, from its "t" attribute.
enum : int16_t {
    kCellBoolean = 0,
    kCellNumber = 1,
    kCellError = 2,
    kCellShared = 3,
    kCellString = 4,
    kCellInline = 5,
    kCellDate = 6,
    kCellUnknown = 7, // a type this reader does not know: the cell reads as empty
};

// The type of a cell from the value of its "t" (null when it has none or it is too long).
int16_t CellType(const char* t);

// A cell of a row: its column, what the cell code reads of it, and its element for the
// cells whose content needs the tree (inline strings); the others have none.
struct XStreamCell {
    int32_t col;
    xmlNode* node;
    int16_t type;       // the cell's kind from "t" (kCellNumber when absent), for cells without node
    bool hasStyle;      // "s" is there; style is its number
    bool hasValue;      // a "v" child
    bool valueChildren; // the first "v" has a child node
    bool valued;        // a "v" or an "is" child
    int32_t style;
    uint32_t textAt;    // the text of the first "v", in the row's text
    uint32_t textLength;
};

// A row as the row reader hands it out.
struct XStreamRow {
    int32_t number;
    bool customFormat; // "customFormat" is there
    bool hasStyle;     // "s" is there; style is its number
    int32_t style;
    std::vector<XStreamCell> cells;
    std::string text;  // the values of the cells, one after the other
};

// What the first reading of a sheet part found.
struct XSheetScan {
    bool known = false;      // the part was read to its end without an error
    bool worksheet = false;  // its root is "worksheet"
    bool hasData = false;    // its first "sheetData" has a child node
    bool streamable = false; // rows and cells in order, and nothing the row reader reads differently
    int32_t lastCol = 0;     // extent of the cells that hold a value
    int32_t lastRow = 0;
    // The rows can be read from the bytes: the quick reading found nothing in them that the
    // parser reads otherwise or refuses, and no cell that keeps its element. They run from
    // the first row's '<' to the '<' of the end tag of their parent, at rowDepth.
    bool plainRows = false;
    int32_t rowDepth = 0;
    uint64_t rowsFrom = 0;
    uint64_t rowsTo = 0;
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
    // The next row in document order (valid until the next call); false after the last row.
    // A part that reads differently from its scan raises 22.
    bool NextRow(const XStreamRow*& row);
    // The failure came from the part itself (it does not parse, or does not inflate).
    bool ParseFailed() const { return fParseFailed; }

    CSheetReader(const CSheetReader&) = delete;
    CSheetReader& operator=(const CSheetReader&) = delete;

    // Parser callbacks.
    void StartElement(const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI, int nbNamespaces,
                      const xmlChar** namespaces, int nbAttributes, int nbDefaulted, const xmlChar** attributes);
    void EndElement(const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI);
    // Text, comments and instructions: to the tree builder outside the rows and inside the
    // cells that keep their element, else read into the row or passed over.
    void Characters(const xmlChar* ch, int len, bool cdata);
    void Other(const xmlChar* a, const xmlChar* b, bool comment);

    // The same, from the bytes of the rows (localname and the attributes' names end in 0);
    // false once the rows do not read as the first reading found them.
    bool BytesStart(const char* localname, int nbAttributes, const xmlChar** attributes);
    bool BytesEnd();
    bool BytesText(const char* p, const char* end);

private:
    // What a name is, found once per name the parser hands out (it keeps one copy of each).
    enum : uint8_t { kNameOther, kNameRow, kNameCell, kNameValue, kNameInline };
    enum : uint8_t { kNameUnknown = 0xFF };
    uint8_t Kind(const xmlChar* localname);
    static uint8_t KindOfName(const xmlChar* name);
    void Start(uint8_t kind, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI, int nbNamespaces,
               const xmlChar** namespaces, int nbAttributes, int nbDefaulted, const xmlChar** attributes);
    bool Feed();
    bool FeedBytes(long n);
    bool Parse(const char* p, const char* end, bool terminate);
    void Fail();
    void StartRow(int nbAttributes, const xmlChar** attributes);
    void StartCell(int nbAttributes, const xmlChar** attributes);
    void EndRow();
    void ClearRows();
    void Release();
    bool InRows() const { return fRowDepth > 0 && !fRowsClosed; }

    std::unique_ptr<CPartSource> fSource;
    XSheetScan fScan;
    xmlParserCtxt* fParser;
    xmlSAXHandler fHandler;
    std::vector<char> fBuffer;
    std::vector<XStreamRow> fRows; // made over for each block, never shrunk
    size_t fRowCount;              // rows of fRows read from the current block
    size_t fNextRow;               // the next one to hand out
    bool fEnded;
    bool fFailed;
    bool fParseFailed;
    int fDepth;
    int fRowDepth;        // depth of the first row, 0 before it
    bool fRowsClosed;
    int32_t fPreviousRow; // number of the row element before, for rows without "r"
    int32_t fLastAccepted;
    // The row being read: its number (0 when passed over), and its cells.
    bool fInRow;
    bool fRowTaken;
    int32_t fPreviousCol;
    bool fFirstCellSeen;
    // The cell being read: 0 when none; kept when its element is built.
    int fCellDepth;
    bool fCellUsed;
    bool fCellBuilt;
    int fValueDepth;      // depth of the first "v" of the cell while it is open, else 0
    bool fValueSeen;
    struct XNameKind {
        const xmlChar* name;
        uint8_t kind;
    };
    XNameKind fKinds[16];
    size_t fKindCount;
    // Rows from the bytes: the parser reads what comes before and after them.
    bool fFromBytes;
    int fPhase;       // 0 before the rows, 1 in them, 2 after them
    uint64_t fAt;     // bytes of the part read so far
    std::unique_ptr<CSheetBytes> fBytes;
    std::string fDecoded;
};
