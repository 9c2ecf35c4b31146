#include "TL_XLML_imp.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "BAlloc.h"
#include "BFailure.h"
#include "BFile.h"
#include "BFormat.h"
#include "BPreferences.h"
#include "BRelationship.h"
#include "BStory.h"
#include "BString.h"
#include "BTheme.h"
#include "BUnicode.h"
#include "BXMLUtilities.h"
#include "TL_XLML_refs.h"
#include "TL_XLML_sheets.h"
#include "TL_XLML_stream.h"
#include "TL_XLML_styles.h"

XDescribe TL_XLML_IMP = {
    "Excel2007",
    "Word",
    0,
    5,
    0x9F,
    0x00,
    0x78,
    0,
    1,
    {{kTestAnyFile, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""}},
    1,
    {{2, 0, {'P', 'K'}}, {0, 0, {0}}},
    {0, 0, "", ""},
    &gPreferences.xlsx,
};

bool gBlankRuns = true;

CBaseTranslator* TL_XLML_IMP_NEW(XDescribe* describe) { return new (std::nothrow) CXLMLImporter(describe); }

namespace {

// Strings of the bundle: the two boolean words.
enum : int16_t { kStringFalse = 20100, kStringTrue = 20101 };

// A part of the package, parsed: freed with the holder unless taken.
struct XDocHolder {
    xmlDoc* doc = nullptr;
    xmlNode* root = nullptr;
    ~XDocHolder()
    {
        if (doc) xmlFreeDoc(doc);
    }
    xmlDoc* Take()
    {
        xmlDoc* d = doc;
        doc = nullptr;
        return d;
    }
};

struct XmlText {
    xmlChar* p;
    const xmlChar* own = nullptr; // the one text child's content, read in place
    explicit XmlText(xmlNode* node) : p(nullptr)
    {
        if (!node) return;
        xmlNode* only = node->children;
        if (node->type == XML_ELEMENT_NODE && only && !only->next && only->type == XML_TEXT_NODE && only->content)
            own = only->content;
        else
            p = xmlNodeGetContent(node);
    }
    ~XmlText()
    {
        if (p) xmlFree(p);
    }
    const char* c() const { return own ? (const char*)own : p ? (const char*)p : ""; }
    size_t size() const { return std::strlen(c()); }
    XmlText(const XmlText&) = delete;
    XmlText& operator=(const XmlText&) = delete;
};

char* NewTag(const char* text)
{
    char* copy = XStrDup(text);
    FAILED_NIL(copy);
    return copy;
}

int HexValue(uint16_t u)
{
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

// The escapes of spreadsheet text: "_xHHHH_" stands for the unit HHHH (so "_x000D_" is a
// carriage return and "_x005F_" an underscore).
void DecodeEscapes(uint16_t* text, int32_t& length)
{
    int32_t out = 0;
    for (int32_t i = 0; i < length;) {
        if (text[i] == '_' && i + 6 < length && text[i + 1] == 'x' && text[i + 6] == '_') {
            int a = HexValue(text[i + 2]), b = HexValue(text[i + 3]), c = HexValue(text[i + 4]),
                d = HexValue(text[i + 5]);
            if (a >= 0 && b >= 0 && c >= 0 && d >= 0) {
                text[out++] = (uint16_t)(a << 12 | b << 8 | c << 4 | d);
                i += 7;
                continue;
            }
        }
        text[out++] = text[i++];
    }
    length = out;
}

// A cell's text inside the story: the units below 32 are the story's own controls, so a
// line end inside a cell becomes a line break, a tab a space, and the other controls go.
int32_t CopyCellText(const uint16_t* text, int32_t length, uint16_t* out)
{
    // The units before the first control unit (most often all of them) go as they stand.
    int32_t plain = 0;
    while (plain < length && text[plain] >= 32) plain++;
    if (plain > 0) std::memcpy(out, text, (size_t)plain * sizeof(uint16_t));
    int32_t n = plain;
    for (int32_t i = plain; i < length; i++) {
        uint16_t u = text[i];
        if (u == 13) {
            out[n++] = 5;
            if (i + 1 < length && text[i + 1] == 10) i++;
        } else if (u == 10) {
            out[n++] = 5;
        } else if (u == 9) {
            out[n++] = ' ';
        } else if (u >= 32) {
            out[n++] = u;
        }
    }
    return n;
}

int32_t SaturatedProduct(int64_t a, int64_t b, int64_t c)
{
    int64_t v = a * b * c;
    return v > INT32_MAX ? INT32_MAX : (int32_t)v;
}

} // namespace

CXLMLImporter::CXLMLImporter(XDescribe* describe)
    : CImporter(describe), fStrings(nullptr), fSheets(nullptr), fQueue(nullptr), fStyleSheet(nullptr),
      fWorkbookRoot(nullptr), fWorkbookDoc(nullptr), fSheetRoot(nullptr), fSheetDoc(nullptr), fColumn(nullptr),
      fRow(nullptr), fCell(nullptr), fLatinLanguage(nullptr), fEastAsianLanguage(nullptr), fComplexLanguage(nullptr),
      fSheetCount(0), fFirstCol(0), fFirstRow(0), fLastCol(0), fLastRow(0), fCurrentCol(0), fCurrentRow(0),
      fLookedUpCol(0), fLookedUpRow(0), fBuiltCol(0), fBuiltRow(0), fRowIndex(-1), fCellCursor(0), fPositionCol(0),
      fCachedSheet(-1), fCachedDoc(nullptr), fStreamZip(nullptr), fHeldRow(0), fHeld(nullptr),
      fStreamRow(nullptr), fStreamCell(nullptr), fReaderDone(false), fLastStyle(nullptr), fLastFormat(nullptr),
      fRuleReady(false), fRuleBits(0)
{
    fBlankRuns = false;
    DefForm(fDefaultForm);
}

CXLMLImporter::~CXLMLImporter()
{
    ReleaseSheet();
    delete fStreamZip;
    for (CQueue* entry : fSpareEntries) delete entry;
    if (fCachedDoc) xmlFreeDoc(fCachedDoc);
    if (fWorkbookDoc) xmlFreeDoc(fWorkbookDoc);
    delete fStrings;
    delete fSheets;
    delete fQueue;
    delete fStyleSheet;
    XFree(fLatinLanguage);
    XFree(fEastAsianLanguage);
    XFree(fComplexLanguage);
}

// ---------------------------------------------------------------------------
// The workbook

void CXLMLImporter::HandleInitAll()
{
    CImporter::HandleInitAll();
    FAILED_NIL(gRelationshipsTable);
    FAILED_NIL(fFile);

    // A second document in the same importer starts afresh.
    ReleaseSheet();
    if (fCachedDoc) xmlFreeDoc(fCachedDoc);
    fCachedDoc = nullptr;
    fCachedSheet = -1;
    if (fWorkbookDoc) xmlFreeDoc(fWorkbookDoc);
    fWorkbookDoc = nullptr;
    fWorkbookRoot = nullptr;
    delete fStrings;
    fStrings = nullptr;
    fSharedAt.clear();
    fSharedTexts.clear();
    delete fSheets;
    fSheets = nullptr;
    delete fQueue;
    fQueue = nullptr;
    delete fStyleSheet;
    fStyleSheet = nullptr;
    fSheetCount = 0;
    fFormats.clear();
    fStyleFormats.clear();
    fLastStyle = nullptr;
    fLastFormat = nullptr;
    fScans.clear();
    delete fStreamZip;
    fStreamZip = nullptr;

    char mainPart[kPartPathSize];
    OpenWorkbookPackage(*gRelationshipsTable, *fFile->Name(), *fFile->Path(), fFile->IsDirectory(), mainPart);
    TellLeftOutParts();
    // Without its relationships the workbook's sheets cannot be found: damaged ones fail
    // it now, missing ones when a sheet is looked for.
    fRelsPart = gRelationshipsTable->fRelsPath;
    fRelsTrouble = gRelationshipsTable->Trouble(gRelationshipsTable->fRelsFailure);
    if (fRelsTrouble.code && fRelsTrouble.fault != kFaultMissing) FailPart(fRelsPart.c_str(), fRelsTrouble);
    {
        short code = gRelationshipsTable->LoadAsXML(mainPart, fWorkbookDoc, fWorkbookRoot);
        FailDamagedPart(code, mainPart, true);
        FAILED_ERR(code);
    }
    // Sheets are inflated through a reader of their own, which no other part read disturbs.
    if (gRelationshipsTable->fMode == kPackageZip) {
        try {
            fStreamZip = new CUnzipper(*fFile->Name(), *fFile->Path());
        } catch (CFail& f) {
            f.Hook();
            fStreamZip = nullptr;
        } catch (std::bad_alloc&) {
            fStreamZip = nullptr;
        }
    }
    if (!VerifyNode(fWorkbookRoot, nullptr, "workbook")) FAILED_ERR(kFailRefused);

    GetDocumentProperties();
    GetDefaultLanguages();
    Get1904Status();

    {
        XDocHolder theme;
        std::string part = PartOfWorkbook("theme", "theme/theme1.xml");
        gRelationshipsTable->TellLeftOut(gRelationshipsTable->LoadAsXML(part.c_str(), theme.doc, theme.root),
                                         part.c_str(), kLostTheme);
        if (fBlock->theme && theme.root)
            fBlock->theme->Load(theme.root, fLatinLanguage, fEastAsianLanguage, fComplexLanguage);
    }

    try {
        fStrings = new CStringsArray;
        fSheets = new CSheetsArray;
        fQueue = new CQueuesArray;
        fStyleSheet = new CStyleSheet;
    } catch (std::bad_alloc&) {
        FAILED_NIL(nullptr);
    }

    for (int32_t i = 0; i < fStyleSheet->GetFontsCount(); i++) {
        CFont* font = fStyleSheet->GetIndexedFont(i);
        XFont entry;
        std::memset(&entry, 0, sizeof entry);
        entry.fontFamily = font->fFamily;
        entry.fontCharset = font->fCharset;
        size_t n = Bcut8(font->fName.c_str(), font->fName.size(), sizeof entry.fontPCName - 1);
        std::memcpy(entry.fontPCName, font->fName.data(), n);
        entry.fontPCName[n] = 0;
        CBaseTask::AddFont(&entry, fBlock);
    }

    CountSheets();
    fBlock->sheetCount = fSheetCount;
    Reply();
}

void CXLMLImporter::GetDocumentProperties()
{
    CRelationshipsTable::XPackagePart properties[] = {{"extended-properties", "docProps/app.xml"},
                                                      {"core-properties", "docProps/core.xml"}};
    gRelationshipsTable->FindPackageParts(properties, 2);
    {
        XDocHolder app;
        const char* path = properties[0].path;
        if (gRelationshipsTable->TellLeftOut(gRelationshipsTable->LoadAsXML(path, app.doc, app.root), path,
                                             kLostProperties, properties[0].named) == 0 &&
            VerifyNode(app.root, nullptr, "Properties")) {
            for (xmlNode* child = app.root->children; child; child = child->next) {
                int64_t share = 0;
                if (VerifyNode(child, nullptr, "Characters")) share = 40;
                else if (VerifyNode(child, nullptr, "CharactersWithSpaces")) share = 20;
                else continue;
                int64_t n = GetContentAsLong(child);
                if (n == 0) continue;
                int64_t estimate = n + n * share / 100;
                fBlock->sizeEstimate = estimate > INT32_MAX ? INT32_MAX : estimate < INT32_MIN ? INT32_MIN : (int32_t)estimate;
            }
        }
    }
    XDocHolder core;
    const char* path = properties[1].path;
    if (gRelationshipsTable->TellLeftOut(gRelationshipsTable->LoadAsXML(path, core.doc, core.root), path,
                                         kLostProperties, properties[1].named) != 0 ||
        !VerifyNode(core.root, "cp", "coreProperties"))
        return;
    for (xmlNode* child = core.root->children; child; child = child->next) {
        char* field = nullptr;
        if (VerifyNode(child, "dc", "creator")) field = fBlock->head.originalAuthor;
        else if (VerifyNode(child, "dc", "title")) field = fBlock->head.originalTitle;
        else if (VerifyNode(child, "dc", "subject")) field = fBlock->head.originalSubject;
        else continue;
        char* text = GetContentAsChar(child);
        if (!text) continue;
        std::strncpy(field, text, 127);
        field[127] = 0;
        XFree(text);
    }
}

void CXLMLImporter::GetDefaultLanguages()
{
    if (!fLatinLanguage) fLatinLanguage = NewTag("en-US");
    if (!fEastAsianLanguage) fEastAsianLanguage = NewTag("jp-JA");
    if (!fComplexLanguage) fComplexLanguage = NewTag("he-IL");
}

void CXLMLImporter::Get1904Status()
{
    ExFormat::s1904DateSystem = 0;
    xmlNode* properties = FindChildren(fWorkbookRoot->children, nullptr, "workbookPr", 1);
    if (!properties) return;
    short found = 0;
    int32_t number = GetPropAsLong(properties, "date1904", found);
    if (!found) return;
    // Written as 1 or as the word "true".
    if (number == 1 || GetPropAsBool(properties, "date1904", found)) ExFormat::s1904DateSystem = 1;
}

void CXLMLImporter::CountSheets()
{
    xmlNode* sheets = FindChildren(fWorkbookRoot->children, nullptr, "sheets", 1);
    FAILED_NIL(sheets);
    for (xmlNode* child = sheets->children; child; child = child->next) {
        if (!VerifyNode(child, nullptr, "sheet")) continue;
        // The attribute buffer is shared: each value is copied at once.
        short found = 0;
        std::unique_ptr<char, void (*)(char*)> id(nullptr, [](char* p) { XFree(p); });
        std::unique_ptr<char, void (*)(char*)> name(nullptr, [](char* p) { XFree(p); });
        std::unique_ptr<char, void (*)(char*)> sheetId(nullptr, [](char* p) { XFree(p); });
        std::unique_ptr<char, void (*)(char*)> state(nullptr, [](char* p) { XFree(p); });
        if (char* v = GetPropAsChar(child, "id", found)) id.reset(NewTag(v));
        if (char* v = GetPropAsChar(child, "name", found)) name.reset(NewTag(v));
        if (char* v = GetPropAsChar(child, "sheetId", found)) sheetId.reset(NewTag(v));
        if (char* v = GetPropAsChar(child, "state", found)) state.reset(NewTag(v));
        if (!id) continue;

        short internal = 0;
        char* target = nullptr;
        XSheetScan scan;
        XDocHolder part;
        char path[kPartPathSize];
        const bool related = gRelationshipsTable->FindRelation(id.get(), internal, target);
        if (!related && fRelsTrouble.code) FailPart(fRelsPart.c_str(), fRelsTrouble);
        if (!related || !internal || !gRelationshipsTable->ResolveTarget(target, path)) {
            // A sheet the workbook names but cannot find, or that lies outside the package,
            // would vanish from it.
            XPartTrouble lost;
            lost.code = kFailDamaged;
            lost.fault = kFaultNoRelation;
            lost.detail = name ? name.get() : id.get();
            FailPart(fRelsPart.c_str(), lost);
        }
        ScanSheet(path, scan);
        if (scan.known) {
            // Read through without a tree: the same questions, answered by the scan.
            if (!scan.worksheet || !scan.hasData) continue;
        } else {
            // A sheet whose part is damaged fails the workbook rather than vanish from it.
            short code = gRelationshipsTable->LoadAsXML(path, part.doc, part.root);
            FailDamagedPart(code, path, true);
            if (code) continue;
            if (!VerifyNode(part.root, nullptr, "worksheet")) continue;
            xmlNode* data = FindChildren(part.root->children, nullptr, "sheetData", 1);
            if (!data || !data->children) continue;
        }
        fScans.push_back(scan);

        char targetCopy[kPartPathSize];
        std::snprintf(targetCopy, sizeof targetCopy, "%s", target ? target : "");
        fSheets->AddSheet(id.get(), name.get(), sheetId.get(), state.get(),
                          target && std::strlen(target) < sizeof targetCopy ? targetCopy : target);
        // The part of the last sheet stays parsed: a workbook of one sheet is then read once.
        if (part.doc) {
            if (fCachedDoc) xmlFreeDoc(fCachedDoc);
            fCachedDoc = part.Take();
            fCachedSheet = fSheetCount;
        }
        fSheetCount++;
    }
}

// ---------------------------------------------------------------------------
// One sheet

void CXLMLImporter::ScanSheet(const char* path, XSheetScan& scan)
{
    scan = XSheetScan();
    if (!gReadSheetsByRow || (!fStreamZip && gRelationshipsTable->fMode != kPackageFolder)) return;
    ScanSheetPart(fStreamZip, gRelationshipsTable, path, scan);
}

bool CXLMLImporter::OpenReader(CSheet* sheet)
{
    int32_t index = fBlock->sheetIndex;
    if (index < 0 || index >= (int32_t)fScans.size() || !fScans[index].streamable) return false;
    short internal = 0;
    char* target = nullptr;
    char path[kPartPathSize];
    if (!gRelationshipsTable->FindRelation(sheet->fId, internal, target) || !internal ||
        !gRelationshipsTable->ResolveTarget(target, path))
        FAILED_ERR(kFailNot);
    fReaderPath = path;
    try {
        fReader.reset(new CSheetReader(fStreamZip, gRelationshipsTable, path, fScans[index]));
    } catch (CFail&) {
        FailAsTree();
        throw;
    }
    fSheetRoot = fReader->Root();
    fHeldRow = 0;
    fHeld = fStreamRow = nullptr;
    fStreamCell = nullptr;
    fReaderDone = false;
    gSheetsReadByRow++;
    return true;
}

void CXLMLImporter::FailAsTree()
{
    // A part that turns out damaged while it is read row by row fails as the tree reading
    // fails it, with what is wrong with it.
    XDocHolder part;
    FailDamagedPart(gRelationshipsTable->LoadAsXML(fReaderPath.c_str(), part.doc, part.root), fReaderPath.c_str(), true);
}

void CXLMLImporter::ReleaseSheet()
{
    fReader.reset();
    fHeldRow = 0;
    fHeld = fStreamRow = nullptr;
    fStreamCell = nullptr;
    fReaderDone = false;
    if (fSheetDoc) xmlFreeDoc(fSheetDoc);
    fSheetDoc = nullptr;
    fSheetRoot = nullptr;
    fColumn = fRow = fCell = nullptr;
    fRows.clear();
    fCells.clear();
    fColumns.clear();
    fColumnFails.clear();
    fRowIndex = -1;
    fCellCursor = 0;
    if (fQueue) fQueue->DeleteAll();
}

void CXLMLImporter::HandleInitSheet()
{
    ReleaseSheet();
    FAILED_NIL(fSheets);
    CSheet* sheet = fSheets->GetSheet(fBlock->sheetIndex);
    FAILED_NIL(sheet);

    ReleaseSheet();
    const bool streamed = OpenReader(sheet);
    if (streamed) {
        // The scan is no longer needed for the tree.
    } else if (fCachedDoc && fCachedSheet == fBlock->sheetIndex) {
        fSheetDoc = fCachedDoc;
        fCachedDoc = nullptr;
        fCachedSheet = -1;
        fSheetRoot = xmlDocGetRootElement(fSheetDoc);
    } else {
        short internal = 0;
        char* target = nullptr;
        char path[kPartPathSize];
        if (!gRelationshipsTable->FindRelation(sheet->fId, internal, target) || !internal ||
            !gRelationshipsTable->ResolveTarget(target, path))
            FAILED_ERR(kFailNot);
        short code = gRelationshipsTable->LoadAsXML(path, fSheetDoc, fSheetRoot);
        FailDamagedPart(code, path, true);
        if (code) FAILED_ERR(kFailNot);
    }
    if (!fSheetRoot) FAILED_ERR(kFailNot);

    // The sheet's name, cut to 1024 units.
    uint16_t* chunk = static_cast<uint16_t*>(fBlock->textBuffer);
    fBlock->textLength = 0;
    if (chunk && sheet->fName) {
        unsigned long outBytes = 2048;
        unsigned long inBytes = (unsigned long)std::strlen(sheet->fName);
        CUnicode::UTF8ToUTF16(chunk, &outBytes, sheet->fName, &inBytes);
        fBlock->textLength = (int32_t)(outBytes / sizeof(uint16_t));
    }

    fColumn = fRow = fCell = nullptr;
    fFirstCol = fFirstRow = fLastCol = fLastRow = 0;
    fCurrentCol = fCurrentRow = fLookedUpCol = fLookedUpRow = fBuiltCol = fBuiltRow = 0;
    fPositionCol = 0;
    fRuleReady = false;

    // The walk covers A1 to the last row and the last column that hold a value, whatever
    // the sheet's dimension says: a missing, short or forged one changes nothing.
    if (streamed) {
        fLastCol = fScans[fBlock->sheetIndex].lastCol;
        fLastRow = fScans[fBlock->sheetIndex].lastRow;
    } else {
        IndexSheet();
    }
    IndexColumns();
    fBlankRuns = gBlankRuns && std::find(fColumnFails.begin(), fColumnFails.end(), 1) == fColumnFails.end();
    fFirstCol = 1;
    fFirstRow = 1;
    fCurrentCol = 1;
    fCurrentRow = 1;
    fBlock->sizeEstimate = SaturatedProduct(fLastCol, fLastRow, 16);
    Reply();
}

void CXLMLImporter::IndexSheet()
{
    fRows.clear();
    fCells.clear();
    fLastCol = fLastRow = 0;
    if (!fSheetRoot) return;

    bool rowsOrdered = true;
    int32_t previousRow = 0;
    xmlNode* first = FindChildren(fSheetRoot->children, nullptr, "row", 1);
    for (xmlNode* node = first; node; node = node->next) {
        if (!VerifyNode(node, nullptr, "row")) continue;
        short found = 0;
        int32_t r = GetPropAsLong(node, "r", found);
        // A row without its number follows the one before it.
        if (!found) r = previousRow < kMaxSheetRow ? previousRow + 1 : kMaxSheetRow + 1;
        previousRow = r;
        if (r < 1 || r > kMaxSheetRow) continue;

        XRowEntry entry = {r, node, (int32_t)fCells.size(), 0};
        bool cellsOrdered = true;
        int32_t previousCol = 0;
        xmlNode* firstCell = FindChildren(node->children, nullptr, "c", 1);
        for (xmlNode* cell = firstCell; cell; cell = cell->next) {
            if (!VerifyNode(cell, nullptr, "c")) continue;
            const char* ref = GetPropAsChar(cell, "r", found);
            int32_t col = 0;
            bool usable = true;
            if (ref) {
                int32_t cellRow = 0;
                usable = ReadCellRef(ref, col, cellRow) && cellRow == r;
            } else {
                // A cell without its reference follows the one before it.
                col = previousCol < kMaxSheetColumn ? previousCol + 1 : kMaxSheetColumn + 1;
            }
            previousCol = col;
            if (!usable || col < 1 || col > kMaxSheetColumn) continue;
            if (entry.count > 0 && col <= fCells.back().col) cellsOrdered = false;
            fCells.push_back({col, cell});
            entry.count++;
        }
        if (!cellsOrdered) {
            auto begin = fCells.begin() + entry.first;
            std::stable_sort(begin, fCells.end(), [](const XCellEntry& a, const XCellEntry& b) { return a.col < b.col; });
            // Of two cells at one position, the first in the document counts.
            auto end = std::unique(begin, fCells.end(), [](const XCellEntry& a, const XCellEntry& b) { return a.col == b.col; });
            fCells.erase(end, fCells.end());
            entry.count = (int32_t)(fCells.size() - entry.first);
        }
        if (!fRows.empty() && r <= fRows.back().row) rowsOrdered = false;
        fRows.push_back(entry);
    }
    if (!rowsOrdered) {
        std::stable_sort(fRows.begin(), fRows.end(), [](const XRowEntry& a, const XRowEntry& b) { return a.row < b.row; });
        auto end = std::unique(fRows.begin(), fRows.end(), [](const XRowEntry& a, const XRowEntry& b) { return a.row == b.row; });
        fRows.erase(end, fRows.end());
    }
    // The walk's extent: the cells that positions reach and that hold a value. Cells that
    // only carry a format (some writers fill whole sheets with them) add nothing but empty
    // fields at the ends of rows and of the sheet.
    for (const XRowEntry& row : fRows) {
        for (int32_t k = row.count - 1; k >= 0; k--) {
            xmlNode* cell = fCells[row.first + k].node;
            if (!FindChildren(cell->children, nullptr, "v", 0) && !FindChildren(cell->children, nullptr, "is", 0))
                continue;
            fLastRow = std::max(fLastRow, row.row);
            fLastCol = std::max(fLastCol, fCells[row.first + k].col);
            break;
        }
    }
}

void CXLMLImporter::IndexColumns()
{
    fColumns.assign((size_t)fLastCol + 1, nullptr);
    fColumnFails.assign((size_t)fLastCol + 1, 0);
    if (fLastCol < 1 || !fSheetRoot) return;

    // Each column takes the first "col" in document order whose range holds it; the columns
    // still free are skipped through so that wide ranges cost their width once.
    std::vector<int32_t> nextFree((size_t)fLastCol + 2);
    for (int32_t i = 0; i <= fLastCol + 1; i++) nextFree[i] = i;
    auto find = [&nextFree](int32_t i) {
        int32_t root = i;
        while (nextFree[root] != root) root = nextFree[root];
        while (nextFree[i] != root) {
            int32_t next = nextFree[i];
            nextFree[i] = root;
            i = next;
        }
        return root;
    };

    xmlNode* first = FindChildren(fSheetRoot->children, nullptr, "col", 1);
    for (xmlNode* node = first; node; node = node->next) {
        if (!VerifyNode(node, nullptr, "col")) continue;
        short hasMin = 0, hasMax = 0;
        int32_t min = GetPropAsLong(node, "min", hasMin);
        int32_t max = GetPropAsLong(node, "max", hasMax);
        if (!hasMin || !hasMax) {
            // The lookup of every column not found yet stops here.
            for (int32_t i = find(1); i <= fLastCol; i = find(i + 1)) {
                fColumnFails[i] = 1;
                nextFree[i] = i + 1;
            }
            break;
        }
        int32_t low = std::max(min, 1);
        int32_t high = std::min(max, fLastCol);
        if (low > high) continue;
        for (int32_t i = find(low); i <= high; i = find(i + 1)) {
            fColumns[i] = node;
            nextFree[i] = i + 1;
        }
    }
}

void CXLMLImporter::HandleInitMain() { Reply(); }

void CXLMLImporter::HandleCloseMain() { Reply(); }

void CXLMLImporter::HandleCloseSheet()
{
    ReleaseSheet();
    Reply();
}

void CXLMLImporter::HandleCloseAll()
{
    ReleaseSheet();
    if (fCachedDoc) xmlFreeDoc(fCachedDoc);
    fCachedDoc = nullptr;
    fCachedSheet = -1;
    if (fWorkbookDoc) xmlFreeDoc(fWorkbookDoc);
    fWorkbookDoc = nullptr;
    fWorkbookRoot = nullptr;
    Reply();
}

// Opens the package and reads the relationships of its workbook part, which the package
// relationships name (the usual "xl/workbook.xml" when they name none).
void OpenWorkbookPackage(CRelationshipsTable& table, HFSUniStr255& name, HFSUniStr255& folder, int16_t isFolder,
                         char* mainPart)
{
    table.OpenPackage(name, folder, isFolder, "xl", "xl/workbook.xml", mainPart);
}

void FailDamagedPart(short code, const char* part, bool required)
{
    if (code == 0) return;
    // A member not in the zip, or a file not in the unpacked folder.
    const bool missing = code == UNZ_END_OF_LIST_OF_FILE || code == -43;
    if (missing && !required) return;
    if (part && *part && gRelationshipsTable) {
        XPartTrouble trouble = gRelationshipsTable->Trouble(code);
        if (missing) trouble.fault = kFaultMissing;
        FailPart(part, trouble);
    }
    std::string reason = FailureDetail(); // what the XML parser met, if that was it
    if (reason.empty()) reason = PartFaultText(kFaultUnreadable, "");
    ClearFailureDetail();
    SetFailureDetail(reason.c_str());
    Failure(kFailDamaged, __LINE__, __FILE__);
}

void FailPart(const char* part, const XPartTrouble& trouble)
{
    std::string detail = std::string(part ? part : "") + ": " + PartFaultText(trouble.fault, trouble.detail);
    ClearFailureDetail();
    SetFailureDetail(detail.c_str());
    Failure(kFailDamaged, __LINE__, __FILE__);
}

bool IsoDateToSerial(const char* text, size_t length, bool system1904, double& serial)
{
    size_t i = 0;
    auto number = [&](int digits, long& out) {
        out = 0;
        for (int k = 0; k < digits; k++, i++) {
            if (i >= length || text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    auto take = [&](char c) {
        if (i < length && text[i] == c) {
            i++;
            return true;
        }
        return false;
    };
    while (i < length && text[i] == ' ') i++;
    double days = 0;
    long y = 0, m = 0, d = 0;
    size_t start = i;
    if (number(4, y) && take('-') && number(2, m) && take('-') && number(2, d)) {
        static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) return false;
        // Days from 1899-12-30 (civil calendar).
        long yy = y - (m <= 2);
        long era = (yy >= 0 ? yy : yy - 399) / 400;
        long yoe = yy - era * 400;
        long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        long fromEpoch = era * 146097 + doe - 719468; // from 1970-01-01
        days = (double)(fromEpoch + 25569);
        // The 1900 system holds a 29 February 1900: its dates before March count one more.
        if (!system1904 && days < 61 && days >= 1) days -= 1;
        if (system1904) days -= 1462;
        if (!(take('T') || take(' '))) {
            serial = days;
            while (i < length && (text[i] == 'Z' || text[i] == ' ')) i++;
            return i == length || text[i] == '+' || text[i] == '-';
        }
    } else {
        i = start;
    }
    long hh = 0, mm = 0, ss = 0;
    if (!number(2, hh) || !take(':') || !number(2, mm)) return false;
    double fraction = 0;
    if (take(':')) {
        if (!number(2, ss)) return false;
        if (take('.')) {
            double scale = 0.1;
            size_t before = i;
            for (; i < length && text[i] >= '0' && text[i] <= '9'; i++, scale /= 10) fraction += (text[i] - '0') * scale;
            if (i == before) return false;
        }
    }
    if (hh > 24 || mm > 59 || ss > 59) return false;
    // A zone, if any, is left out: the cell shows the time as written.
    if (i < length && !(text[i] == 'Z' || text[i] == '+' || text[i] == '-')) return false;
    serial = days + (hh * 3600.0 + mm * 60.0 + ss + fraction) / 86400.0;
    return true;
}

std::string PartOfWorkbook(const char* type, const char* name)
{
    return gRelationshipsTable ? gRelationshipsTable->PartOfType(type, name) : std::string("xl/") + name;
}

void CXLMLImporter::CheckFile(HFSUniStr255& name, HFSUniStr255& folder, int16_t isFolder)
{
    // A reader of its own: the shared one may hold the package being imported.
    std::unique_ptr<CRelationshipsTable> table(new CRelationshipsTable(nullptr));
    // The root's start tag decides: every package is probed by every importer, so the main
    // part (a whole document.xml for a Word package) is neither inflated whole nor parsed
    // here, nor its relationships read. A damaged workbook part still makes a workbook: the
    // import then says what is wrong. (The main part of a Word package is no workbook part,
    // however damaged.)
    std::string uri, local;
    if (!table->ProbeMainPart(name, folder, isFolder, "xl", "xl/workbook.xml", "spreadsheetml", uri, local)) return;
    if (Compare(local.c_str(), "workbook") != 0) FAILED_ERR(kFailRefused);
}

// ---------------------------------------------------------------------------
// The walk

int16_t CXLMLImporter::GetNextCell()
{
    fCell = nullptr;
    fStreamCell = nullptr;
    if (fCurrentCol > fLastCol) {
        fCurrentCol = fFirstCol;
        fCurrentRow++;
    }
    if (fCurrentRow > fLastRow || fCurrentCol > fLastCol) return 0;

    LoadCurrentCol();
    LoadCurrentRow();
    if (fStreamRow) {
        const std::vector<XStreamCell>& cells = fStreamRow->cells;
        while (fCellCursor < (int32_t)cells.size() && cells[fCellCursor].col < fCurrentCol) fCellCursor++;
        if (fCellCursor < (int32_t)cells.size() && cells[fCellCursor].col == fCurrentCol) {
            fStreamCell = &cells[fCellCursor];
            fCell = fStreamCell->node;
        }
        fStyleSheet->UpdateStyle(fColumn, fStreamRow, fStreamCell);
    } else {
        if (fRow && fRowIndex >= 0) {
            const XRowEntry& row = fRows[fRowIndex];
            while (fCellCursor < row.count && fCells[row.first + fCellCursor].col < fCurrentCol) fCellCursor++;
            if (fCellCursor < row.count && fCells[row.first + fCellCursor].col == fCurrentCol)
                fCell = fCells[row.first + fCellCursor].node;
        }
        fStyleSheet->UpdateStyle(fColumn, fRow, fCell);
    }
    fPositionCol = fCurrentCol;
    fCurrentCol++;
    return 1;
}

void CXLMLImporter::LoadCurrentCol()
{
    if (fCurrentCol == fLookedUpCol) return;
    fLookedUpCol = fCurrentCol;
    fColumn = nullptr;
    if (fCurrentCol < 1 || fCurrentCol >= (int32_t)fColumns.size()) return;
    if (fColumnFails[fCurrentCol]) FAILED_ERR(kFailNot);
    fColumn = fColumns[fCurrentCol];
}

void CXLMLImporter::LoadCurrentRow()
{
    if (fCurrentRow == fLookedUpRow) return;
    fLookedUpRow = fCurrentRow;
    fRow = nullptr;
    fStreamRow = nullptr;
    fCellCursor = 0;
    if (fReader) {
        // Rows come in order: the reader is asked for the next one once the walk has passed
        // the row it holds.
        while (!fReaderDone && fHeldRow < fCurrentRow) {
            const XStreamRow* row = nullptr;
            bool more = false;
            try {
                more = fReader->NextRow(row);
            } catch (CFail&) {
                if (fReader->ParseFailed()) FailAsTree();
                throw;
            }
            if (more) {
                fHeldRow = row->number;
                fHeld = row;
            } else {
                fReaderDone = true;
                fHeldRow = 0;
                fHeld = nullptr;
            }
        }
        if (fHeld && fHeldRow == fCurrentRow) fStreamRow = fHeld;
        return;
    }
    // Rows only go forward, so the search goes on from the previous row.
    int32_t i = fRowIndex < 0 ? 0 : fRowIndex;
    while (i < (int32_t)fRows.size() && fRows[i].row < fCurrentRow) i++;
    fRowIndex = i;
    if (i < (int32_t)fRows.size() && fRows[i].row == fCurrentRow) fRow = fRows[i].node;
}

void CXLMLImporter::BuildQueue()
{
    if (!fCell && !fStreamCell) {
        GetCellNull();
        return;
    }
    short found = 0;
    int16_t type = fCell ? CellType(GetPropAsChar(fCell, "t", found)) : fStreamCell->type;
    switch (type) {
    case kCellNumber:
    case kCellBoolean:
    case kCellError: GetCellData(type); break;
    case kCellShared:
    case kCellString:
    case kCellInline: GetCellText(type); break;
    case kCellDate: GetCellDate(); break;
    default: GetCellNull(); break;
    }
}

bool CXLMLImporter::CellValue(const char*& text, size_t& length, bool& hasChildren, xmlChar*& owned)
{
    text = "";
    length = 0;
    hasChildren = false;
    owned = nullptr;
    if (fCell) {
        xmlNode* value = FindChildren(fCell->children, nullptr, "v", 0);
        if (!value) return false;
        hasChildren = value->children != nullptr;
        xmlNode* only = value->children;
        // The one text child is read in place.
        if (only && !only->next && only->type == XML_TEXT_NODE && only->content) {
            text = (const char*)only->content;
        } else if ((owned = xmlNodeGetContent(value)) != nullptr) {
            text = (const char*)owned;
        }
        length = std::strlen(text);
        return true;
    }
    if (!fStreamCell || !fStreamCell->hasValue || !fStreamRow) return false;
    hasChildren = fStreamCell->valueChildren;
    text = fStreamRow->text.data() + fStreamCell->textAt;
    length = fStreamCell->textLength;
    return true;
}

namespace {

// A value's text that CellValue may have copied.
struct XOwned {
    xmlChar* p = nullptr;
    ~XOwned()
    {
        if (p) xmlFree(p);
    }
};

} // namespace

void CXLMLImporter::GetCellDate()
{
    // An ISO date goes on as its serial number, to show through the cell's number format;
    // a text that is no such date is shown as written.
    const char* text = nullptr;
    size_t length = 0;
    bool children = false;
    XOwned owned;
    if (!CellValue(text, length, children, owned.p)) {
        GetCellNull();
        return;
    }
    double serial = 0;
    bool date = IsoDateToSerial(text, length, ExFormat::s1904DateSystem != 0, serial);
    std::unique_ptr<CQueue> entry(NewEntry(date ? kCellNumber : kCellString));
    if (date) {
        char number[64];
        auto r = std::to_chars(number, number + sizeof number, serial);
        entry->AppendUTF8(number, (size_t)(r.ptr - number));
    } else {
        entry->AppendUTF8(text, length);
    }
    entry->fSeparator = GetLastStatus(1);
    fQueue->AddQueue(entry.release());
}

void CXLMLImporter::DestroyQueue()
{
    if (fQueue) fQueue->DeleteAll();
}

int16_t CXLMLImporter::GetLastStatus(int16_t last)
{
    if (last != 1) return 0;
    return fPositionCol >= fLastCol ? 13 : 9;
}

void CXLMLImporter::GetCellNull()
{
    std::unique_ptr<CQueue> entry(NewEntry(kCellString));
    entry->fSeparator = GetLastStatus(1);
    fQueue->AddQueue(entry.release());
}

void CXLMLImporter::GetCellData(int16_t type)
{
    const char* text = nullptr;
    size_t length = 0;
    bool children = false;
    XOwned owned;
    if (!CellValue(text, length, children, owned.p)) {
        GetCellNull();
        return;
    }
    std::unique_ptr<CQueue> entry(NewEntry(type));
    entry->AppendUTF8(text, length);
    entry->fSeparator = GetLastStatus(1);
    fQueue->AddQueue(entry.release());
}

void CXLMLImporter::GetCellText(int16_t type)
{
    xmlNode* string = nullptr;
    int32_t shared = -1;
    if (type == kCellShared || type == kCellString) {
        const char* text = nullptr;
        size_t length = 0;
        bool children = false;
        XOwned owned;
        bool present = CellValue(text, length, children, owned.p);
        if (!present || !children) {
            GetCellNull();
            return;
        }
        if (type == kCellString) {
            AddText(type, 1, nullptr, text, length);
            return;
        }
        shared = GetCharAsLong(text, (int32_t)length, 0);
        if (QueueSharedText(shared)) return;
        string = fStrings->GetString(shared);
        // A cell that refers to strings the workbook has lost would come out empty.
        if (!string && fStrings->fTrouble.code) FailPart(fStrings->fPart.c_str(), fStrings->fTrouble);
    } else if (fCell) {
        string = FindChildren(fCell->children, nullptr, "is", 0);
    }
    if (!string || !string->children) {
        GetCellNull();
        return;
    }
    xmlNode* text = type == kCellString ? string : FindChildren(string->children, nullptr, "t", 0);
    if (text) {
        ParseCellText(type, 1, nullptr, text);
        if (type == kCellShared) KeepSharedText(shared);
        return;
    }
    // Rich text: one entry per run, the last one carrying the cell's separator.
    xmlNode* lastRun = nullptr;
    for (xmlNode* child = string->children; child; child = child->next)
        if (VerifyNode(child, nullptr, "r")) lastRun = child;
    if (!lastRun) {
        GetCellNull();
        return;
    }
    for (xmlNode* child = string->children; child; child = child->next) {
        if (!VerifyNode(child, nullptr, "r")) continue;
        ParseCellText(type, child == lastRun ? 1 : 0, child, FindChildren(child->children, nullptr, "t", 0));
    }
}

bool CXLMLImporter::QueueSharedText(int32_t index)
{
    if (index < 0 || (size_t)index >= fSharedAt.size() || fSharedAt[(size_t)index] == kNotKept) return false;
    const uint16_t* kept = fSharedTexts.data() + fSharedAt[(size_t)index];
    const int32_t length = kept[0];
    std::unique_ptr<CQueue> entry(NewEntry(kCellShared));
    std::memcpy(entry->fText, kept + 1, (size_t)length * sizeof(uint16_t));
    entry->fLength = length;
    if (length < kQueueTextUnits) entry->fText[length] = 0;
    entry->fSeparator = GetLastStatus(1);
    fQueue->AddQueue(entry.release());
    return true;
}

void CXLMLImporter::KeepSharedText(int32_t index)
{
    // The text of a plain shared string, as the entry just queued holds it; rich text and
    // strings past the room are read again each time.
    if (index < 0 || !fStrings || index >= fStrings->GetSize() || (uint32_t)fStrings->GetSize() > kSharedKept ||
        fQueue->IsEmpty())
        return;
    CQueue* entry = fQueue->GetQueue(fQueue->GetSize() - 1);
    if (!entry || entry->fType != kCellShared || entry->fLength < 0 || entry->fLength > kCellTextUnits)
        return;
    if (fSharedTexts.size() + (size_t)entry->fLength + 1 > kSharedTextRoom) return;
    try {
        if (fSharedAt.empty()) fSharedAt.assign((size_t)fStrings->GetSize(), kNotKept);
        const size_t at = fSharedTexts.size();
        fSharedTexts.push_back((uint16_t)entry->fLength);
        fSharedTexts.insert(fSharedTexts.end(), entry->fText, entry->fText + entry->fLength);
        fSharedAt[(size_t)index] = (uint32_t)at;
    } catch (std::bad_alloc&) {
        // Not kept: the string is read again the next time.
    }
}

void CXLMLImporter::ParseCellText(int16_t type, int16_t last, xmlNode* run, xmlNode* text)
{
    // A run without its text element gives an empty piece rather than losing the workbook.
    XmlText content(text);
    AddText(type, last, run, text ? content.c() : nullptr, text ? content.size() : 0);
}

void CXLMLImporter::AddText(int16_t type, int16_t last, xmlNode* run, const char* text, size_t length)
{
    std::unique_ptr<CQueue> entry(NewEntry(type));
    if (run) {
        xmlNode* properties = FindChildren(run->children, nullptr, "rPr", 0);
        if (properties) {
            entry->fFresh = false;
            entry->GetQueueFont()->UpdateFont(properties);
        }
    }
    if (text) {
        entry->AppendUTF8(text, length);
        DecodeEscapes(entry->fText, entry->fLength);
    }
    entry->fSeparator = GetLastStatus(last);
    fQueue->AddQueue(entry.release());
}

// ---------------------------------------------------------------------------
// Chunks

namespace {

bool HoldsValue(xmlNode* cell)
{
    return FindChildren(cell->children, nullptr, "v", 0) || FindChildren(cell->children, nullptr, "is", 0);
}

} // namespace

bool CXLMLImporter::BlankRunChunk()
{
    if (!fBlankRuns || fLastCol < 1) return false;
    if (fCurrentCol > fLastCol) {
        fCurrentCol = fFirstCol;
        fCurrentRow++;
    }
    if (fCurrentRow > fLastRow) return false;
    LoadCurrentRow();

    // The first column at or after the position whose cell holds a value; a cell without
    // one reads as an empty position whatever its type.
    int32_t next = fLastCol + 1;
    if (fStreamRow) {
        const std::vector<XStreamCell>& cells = fStreamRow->cells;
        // A row with a cell at every position goes cell by cell.
        if ((int32_t)cells.size() >= fLastCol && cells[(size_t)fLastCol - 1].col == fLastCol) return false;
        while (fCellCursor < (int32_t)cells.size() && cells[fCellCursor].col < fCurrentCol) fCellCursor++;
        for (size_t k = (size_t)fCellCursor; k < cells.size(); k++)
            if (cells[k].valued) {
                next = cells[k].col;
                break;
            }
    } else if (fRow && fRowIndex >= 0) {
        const XRowEntry& row = fRows[fRowIndex];
        if (row.count >= fLastCol && fCells[row.first + fLastCol - 1].col == fLastCol) return false;
        while (fCellCursor < row.count && fCells[row.first + fCellCursor].col < fCurrentCol) fCellCursor++;
        for (int32_t k = fCellCursor; k < row.count; k++)
            if (HoldsValue(fCells[row.first + k].node)) {
                next = fCells[row.first + k].col;
                break;
            }
    }

    int32_t width = 0;
    int32_t count = 0;
    if (fCurrentCol == fFirstCol && next > fLastCol) {
        // Whole rows: up to the next row the sheet has, which may hold values.
        int32_t following = fCurrentRow + 1;
        if (!fRow && !fStreamRow) {
            following = fLastRow + 1;
            if (fReader) {
                if (!fReaderDone && fHeldRow > fCurrentRow) following = std::min(following, fHeldRow);
            } else if (fRowIndex >= 0 && fRowIndex < (int32_t)fRows.size()) {
                following = std::min(following, fRows[fRowIndex].row);
            }
        }
        width = fLastCol;
        count = following - fCurrentRow;
        if ((int64_t)width * count < 2) return false;
    } else {
        // Within the row; its last position ends the row on its own.
        count = std::min(next, fLastCol) - fCurrentCol;
        if (count < 2) return false;
    }

    LoadCurrentCol();
    if (fReader) fStyleSheet->UpdateStyle(fColumn, fStreamRow, nullptr);
    else fStyleSheet->UpdateStyle(fColumn, fRow, nullptr);
    std::unique_ptr<CQueue> entry(NewEntry(kCellString));
    BuildChunk(entry.get());
    Recycle(entry.release());
    uint16_t* chunk = static_cast<uint16_t*>(fBlock->textBuffer);
    chunk[0] = kUnitBlankRun;
    fBlock->textLength = 1;
    fBlock->form.txtType = BlankRunType(width);
    fBlock->form.txtData = count;

    if (width > 0) {
        fCurrentRow += count - 1;
        fCurrentCol = fLastCol + 1;
    } else {
        fCurrentCol += count;
    }
    fPositionCol = fCurrentCol - 1;
    return true;
}

void CXLMLImporter::HandleGetText()
{
    if (fQueue->IsEmpty() && BlankRunChunk()) {
        Reply();
        return;
    }
    if (fQueue->IsEmpty() && GetNextCell()) {
        if (fLookedUpCol > fBuiltCol) {
            fBuiltCol = fLookedUpCol;
            BuildCol();
        }
        if (fLookedUpRow > fBuiltRow) {
            fBuiltRow = fLookedUpRow;
            BuildRow();
        }
        BuildQueue();
    }
    if (fQueue->IsEmpty()) {
        fBlock->textLength = 0;
        Reply();
        return;
    }
    std::unique_ptr<CQueue> entry(fQueue->GetNextQueue());
    BuildChunk(entry.get());
    Recycle(entry.release());
    Reply();
}

CQueue* CXLMLImporter::NewEntry(int16_t type)
{
    // The spare entry that already holds the current style saves its copy; a few styles
    // get an entry each, and past that the oldest spare is made over.
    CStyle* current = fStyleSheet ? fStyleSheet->GetStyle() : nullptr;
    size_t pick = fSpareEntries.size();
    for (size_t i = 0; i < fSpareEntries.size() && current; i++)
        if (fSpareEntries[i]->fSource == current && fSpareEntries[i]->fFresh) {
            pick = i;
            break;
        }
    if (pick == fSpareEntries.size()) {
        if (fSpareEntries.size() < kSpareEntries) return new CQueue(fStyleSheet, type);
        pick = 0;
    }
    CQueue* entry = fSpareEntries[pick];
    fSpareEntries.erase(fSpareEntries.begin() + (std::ptrdiff_t)pick);
    try {
        entry->Reuse(fStyleSheet, type);
    } catch (...) {
        delete entry;
        throw;
    }
    return entry;
}

void CXLMLImporter::Recycle(CQueue* entry)
{
    // A rich-text cell may have made several; a few are enough to keep.
    if (fSpareEntries.size() < kSpareEntries) {
        try {
            fSpareEntries.push_back(entry);
            return;
        } catch (...) {
        }
    }
    delete entry;
}

ExFormat* CXLMLImporter::FormatOf(const std::u16string& text)
{
    auto it = fFormats.find(text);
    if (it != fFormats.end()) return it->second.get();
    ExFormatPrefix prefix = {0, (unsigned short)text.size()};
    std::unique_ptr<ExFormat> format(new ExFormat(&prefix, (unsigned short*)text.c_str()));
    ExFormat* made = format.get();
    fFormats.emplace(text, std::move(format));
    return made;
}

void CXLMLImporter::BuildChunk(CQueue* entry)
{
    std::memcpy(&fBlock->form, &fDefaultForm, sizeof fDefaultForm);
    if (!fRuleReady) {
        DefRule(fBlock->rule);
        fRuleBits = fBlock->rule.changeBits;
        fRuleReady = true;
    } else {
        fBlock->rule.changeBits = fRuleBits;
        fBlock->rule.position = 0;
        fBlock->ruleKept = 1; // nothing writes the paragraph or section record within a sheet
    }
    fBlock->form.cellStyle = entry->GetQueueCellStyle();
    // Every chunk's record is the default one with the cell's style, face, colour and size
    // (and a blank run's type and data) set below.
    fBlock->formKept = 1;

    // The displayed text of numbers and booleans; any failure keeps the value's own text.
    uint16_t* rendered = nullptr;
    try {
        int16_t type = entry->GetQueueType();
        if (type == kCellNumber && entry->fLength > 0) {
            ExFormat* format = nullptr;
            if (entry->fSource && entry->fSource == fLastStyle) {
                format = fLastFormat;
            } else if (entry->fSource) {
                auto it = fStyleFormats.find(entry->fSource);
                if (it != fStyleFormats.end()) format = it->second;
                else fStyleFormats.emplace(entry->fSource, format = FormatOf(entry->GetQueueNumFmt()->fFormat));
                fLastStyle = entry->fSource;
                fLastFormat = format;
            } else {
                format = FormatOf(entry->GetQueueNumFmt()->fFormat);
            }
            double value = entry->ConvertToDouble();
            unsigned char colour = 0;
            unsigned char use1904 = 1;
            SVFormatInfo info;
            std::memset(&info, 0, sizeof info);
            // The common codes render straight into the cell's text; the rest take the full path.
            uint16_t quick[256];
            int32_t q = format->FormatNumberQuick(value, colour, 10, info, use1904, quick);
            if (q >= 0) {
                q = std::min<int32_t>(q, kQueueTextUnits - 1);
                std::memcpy(entry->fText, quick, (size_t)q * sizeof(uint16_t));
                entry->fLength = q;
            } else {
                rendered = format->FormatNumber(value, colour, 10, info, use1904);
            }
        } else if (type == kCellBoolean) {
            const int which = entry->ConvertToLong() != 0 ? 1 : 0;
            uint16_t* word = fBoolWords[which];
            if (fBoolLengths[which] < 0) {
                Bstrget(word, sizeof fBoolWords[0] / sizeof word[0], which ? kStringTrue : kStringFalse);
                fBoolLengths[which] = Bxstrlen(word);
            }
            int32_t n = std::min<int32_t>(fBoolLengths[which], kQueueTextUnits - 1);
            std::memcpy(entry->fText, word, (size_t)n * sizeof(uint16_t));
            entry->fLength = n;
        }
    } catch (CFail& f) {
        f.Hook();
        XFree(rendered);
    } catch (std::bad_alloc&) {
        XFree(rendered);
    }
    if (rendered) {
        int32_t n = std::min<int32_t>(Bxstrlen(rendered), kQueueTextUnits - 1);
        std::memcpy(entry->fText, rendered, (size_t)n * sizeof(uint16_t));
        entry->fLength = n;
        XFree(rendered);
    }

    CFont* font = entry->GetQueueFont();
    fBlock->form.txtFace = font->NormalizedStyle();
    fBlock->form.txtFore = font->fColor;
    fBlock->form.txtSize = font->fSize;

    uint16_t* chunk = static_cast<uint16_t*>(fBlock->textBuffer);
    FAILED_NIL(chunk);
    int32_t n = CopyCellText(entry->fText, entry->fLength, chunk);
    if (entry->fSeparator) chunk[n++] = (uint16_t)entry->fSeparator;
    fBlock->textLength = n;
}
