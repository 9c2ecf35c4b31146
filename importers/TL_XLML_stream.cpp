#include "TL_XLML_stream.h"

#include <cstring>
#include <new>

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <minizip/unzip.h>

#include "BAlloc.h"
#include "BFailure.h"
#include "BRelationship.h"
#include "BString.h"
#include "BUnzip.h"
#include "BXMLUtilities.h"
#include "TL_XLML_refs.h"

bool gReadSheetsByRow = true;
long gSheetsReadByRow = 0;

namespace {

// Bytes inflated and handed to the parser at a time; the rows one block makes are all that
// is held at once.
const long kBlockSize = 64 * 1024;

bool Named(const xmlChar* localname, const char* name)
{
    return localname && Compare((const char*)localname, name) == 0;
}

// The value of the first attribute called name, as the tree reader's GetPropAsChar finds
// it: null when absent; too long for its buffer counts as found without a value.
struct XAttr {
    bool found = false;
    bool plain = true; // nothing the parser may still have to decode or normalise
    const char* value = nullptr;
    char copy[kPropBufferSize];
};

void FindAttr(const xmlChar** attributes, int count, const char* name, XAttr& out)
{
    out.found = false;
    out.plain = true;
    out.value = nullptr;
    for (int i = 0; i < count; i++) {
        const xmlChar** a = attributes + 5 * i;
        if (!a[0] || std::strcmp((const char*)a[0], name) != 0) continue;
        out.found = true;
        size_t len = (size_t)(a[4] - a[3]);
        for (size_t k = 0; k < len; k++) {
            unsigned char b = a[3][k];
            if (b == '&' || b < 0x21 || b >= 0x80) out.plain = false;
        }
        if (len >= sizeof out.copy) return;
        std::memcpy(out.copy, a[3], len);
        out.copy[len] = 0;
        out.value = out.copy;
        return;
    }
}

// Saves the application's error hook while the parser runs, so that an error of a reading
// that may be retried as a tree never reaches the user twice.
struct XHookGuard {
    xmlStructuredErrorFunc hook;
    void* context;
    XHookGuard() : hook(xmlStructuredError), context(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(nullptr, [](void*, xmlError*) {});
    }
    ~XHookGuard() { xmlSetStructuredErrorFunc(context, hook); }
};

// ---------------------------------------------------------------------------
// The first reading: no nodes are built.

struct XScanState {
    XSheetScan* scan;
    bool bad = false;
    bool failed = false;
    int depth = 0;
    int dataDepth = 0; // depth of the open first sheetData
    bool dataDone = false;
    int rowDepth = 0;
    bool rowParentOpen = false;
    bool inRow = false;
    bool rowAccepted = false;
    int32_t rowNumber = 0;
    int32_t previousRow = 0;
    int32_t lastAcceptedRow = 0;
    bool firstCell = false;
    int32_t previousCol = 0;
    int32_t lastAcceptedCol = 0;
    int32_t rowValueCol = 0;
    bool cellOpen = false;
    int32_t cellCol = 0; // 0 when the cell is not used
    bool cellHasValue = false;
    XAttr attr;
};

void MarkData(XScanState* s)
{
    if (s->dataDepth > 0 && !s->dataDone && s->depth == s->dataDepth) s->scan->hasData = true;
}

void ScanStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
               int nbAttributes, int nbDefaulted, const xmlChar** attributes)
{
    auto* s = (XScanState*)((xmlParserCtxt*)ctx)->_private;
    if (nbDefaulted > 0) s->bad = true;
    MarkData(s);
    int d = ++s->depth;
    // The push parser does not stop at the depth the tree reading refuses; past it the
    // part is left to the tree reading, which fails it.
    if (d > (int)xmlParserMaxDepth) s->failed = true;
    if (d == 1) {
        s->scan->worksheet = Named(localname, "worksheet");
        return;
    }
    if (s->dataDepth == 0 && !s->dataDone && Named(localname, "sheetData")) s->dataDepth = d;
    // The column lookup reads the columns before the rows.
    if (s->rowDepth > 0 && Named(localname, "col")) s->bad = true;

    bool startsRow = false;
    if (s->rowDepth == 0 && Named(localname, "row")) {
        s->rowDepth = d;
        s->rowParentOpen = true;
        startsRow = true;
    } else if (s->rowParentOpen && d == s->rowDepth && Named(localname, "row")) {
        startsRow = true;
    }
    if (startsRow) {
        FindAttr(attributes, nbAttributes, "r", s->attr);
        if (!s->attr.plain) s->bad = true;
        int32_t r;
        if (!s->attr.found) r = s->previousRow < kMaxSheetRow ? s->previousRow + 1 : kMaxSheetRow + 1;
        else r = s->attr.value ? GetCharAsLong(s->attr.value, (int32_t)std::strlen(s->attr.value), 0) : 0;
        s->previousRow = r;
        s->inRow = true;
        s->rowNumber = r;
        s->rowAccepted = r >= 1 && r <= kMaxSheetRow;
        s->firstCell = false;
        s->previousCol = 0;
        s->lastAcceptedCol = 0;
        s->rowValueCol = 0;
        s->cellOpen = false;
        return;
    }
    if (!s->inRow || d <= s->rowDepth) return;

    if (Named(localname, "c") && (!s->firstCell || d == s->rowDepth + 1)) {
        // Cells are the first "c" of the row and its siblings.
        if (!s->firstCell && d != s->rowDepth + 1) s->bad = true;
        s->firstCell = true;
        if (!s->rowAccepted) return;
        FindAttr(attributes, nbAttributes, "r", s->attr);
        if (!s->attr.plain) s->bad = true;
        int32_t col = 0;
        bool usable = true;
        if (s->attr.value) {
            int32_t cellRow = 0;
            usable = ReadCellRef(s->attr.value, col, cellRow) && cellRow == s->rowNumber;
        } else {
            col = s->previousCol < kMaxSheetColumn ? s->previousCol + 1 : kMaxSheetColumn + 1;
        }
        s->previousCol = col;
        s->cellOpen = true;
        s->cellHasValue = false;
        s->cellCol = 0;
        if (!usable || col < 1 || col > kMaxSheetColumn) return;
        if (s->lastAcceptedCol > 0 && col <= s->lastAcceptedCol) s->bad = true;
        s->lastAcceptedCol = col;
        s->cellCol = col;
        return;
    }
    if (s->cellOpen && d == s->rowDepth + 2 && (Named(localname, "v") || Named(localname, "is")))
        s->cellHasValue = true;
}

void ScanEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto* s = (XScanState*)((xmlParserCtxt*)ctx)->_private;
    int d = s->depth--;
    if (s->inRow && s->cellOpen && d == s->rowDepth + 1) {
        if (s->cellCol > 0 && s->cellHasValue) s->rowValueCol = s->cellCol;
        s->cellOpen = false;
    } else if (s->inRow && d == s->rowDepth) {
        s->inRow = false;
        if (s->rowAccepted) {
            if (s->lastAcceptedRow > 0 && s->rowNumber <= s->lastAcceptedRow) s->bad = true;
            s->lastAcceptedRow = s->rowNumber;
            if (s->rowValueCol > 0) {
                if (s->rowNumber > s->scan->lastRow) s->scan->lastRow = s->rowNumber;
                if (s->rowValueCol > s->scan->lastCol) s->scan->lastCol = s->rowValueCol;
            }
        }
    } else if (s->rowParentOpen && d == s->rowDepth - 1) {
        s->rowParentOpen = false;
    }
    if (s->dataDepth > 0 && !s->dataDone && d == s->dataDepth) s->dataDone = true;
}

void ScanText(void* ctx, const xmlChar*, int)
{
    MarkData((XScanState*)((xmlParserCtxt*)ctx)->_private);
}

void ScanOther(void* ctx, const xmlChar*, const xmlChar*)
{
    auto* s = (XScanState*)((xmlParserCtxt*)ctx)->_private;
    MarkData(s);
    // Comments and instructions inside rows stay children of their elements in both readings.
}

void ScanComment(void* ctx, const xmlChar*)
{
    MarkData((XScanState*)((xmlParserCtxt*)ctx)->_private);
}

// A document type or an entity may add what the first reading does not see.
void ScanSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    ((XScanState*)((xmlParserCtxt*)ctx)->_private)->bad = true;
}

void ScanReference(void* ctx, const xmlChar*)
{
    ((XScanState*)((xmlParserCtxt*)ctx)->_private)->bad = true;
}

void ScanError(void* ctx, xmlError* error)
{
    auto* ctxt = (xmlParserCtxt*)ctx;
    if (!ctxt || !error || error->level < XML_ERR_ERROR) return;
    ((XScanState*)ctxt->_private)->failed = true;
}

} // namespace

bool ReadCellRef(const char* ref, int32_t& col, int32_t& row)
{
    char plain[24];
    size_t n = 0;
    for (const char* p = ref; *p; p++) {
        if (*p == '-') continue;
        if (n + 1 >= sizeof plain) return false;
        plain[n++] = *p;
    }
    plain[n] = 0;
    REF2colnrow(plain, col, row);
    if (col < 1 || row < 1) return false;
    char canonical[24];
    colnrow2REF(col, row, canonical);
    return Compare(ref, canonical) == 0;
}

// ---------------------------------------------------------------------------
// Sources

CPartSource::CPartSource(CUnzipper* zip, CRelationshipsTable* table, const char* path)
    : fZip(zip), fOpened(false), fInMember(false), fData(nullptr), fLength(0), fAt(0)
{
    char normal[kPartPathSize];
    if (!path || !NormalizePartPath(path, normal)) return;
    if (fZip) {
        if (!fZip->fZip || unzLocateFile(fZip->fZip, normal, 1) != UNZ_OK) return;
        if (unzOpenCurrentFile(fZip->fZip) != UNZ_OK) return;
        fInMember = true;
        fOpened = true;
        return;
    }
    if (table && table->fMode == kPackageFolder && table->LoadFile(normal, fData, fLength) == 0) fOpened = true;
}

CPartSource::~CPartSource()
{
    if (fInMember) unzCloseCurrentFile(fZip->fZip);
    XFree(fData);
}

long CPartSource::Read(char* buffer, long room)
{
    if (!fOpened) return -1;
    if (fInMember) {
        int n = unzReadCurrentFile(fZip->fZip, buffer, (unsigned)room);
        if (n < 0) return -1;
        if (n > 0) return n;
        // The end of the member: its checksum must hold.
        fInMember = false;
        return unzCloseCurrentFile(fZip->fZip) == UNZ_OK ? 0 : -1;
    }
    if (!fData) return 0;
    uint32_t n = fLength - fAt;
    if (n > (uint32_t)room) n = (uint32_t)room;
    std::memcpy(buffer, fData + fAt, n);
    fAt += n;
    return (long)n;
}

// ---------------------------------------------------------------------------
// The first reading

void ScanSheetPart(CUnzipper* zip, CRelationshipsTable* table, const char* path, XSheetScan& scan)
{
    scan = XSheetScan();
    try {
        CPartSource source(zip, table, path);
        if (!source.Opened()) return;

        xmlSAXHandler handler;
        std::memset(&handler, 0, sizeof handler);
        handler.initialized = XML_SAX2_MAGIC;
        handler.startElementNs = ScanStart;
        handler.endElementNs = ScanEnd;
        handler.characters = ScanText;
        handler.ignorableWhitespace = ScanText;
        handler.cdataBlock = ScanText;
        handler.comment = ScanComment;
        handler.processingInstruction = ScanOther;
        handler.internalSubset = ScanSubset;
        handler.externalSubset = ScanSubset;
        handler.reference = ScanReference;
        handler.serror = ScanError;

        XScanState state;
        state.scan = &scan;
        std::unique_ptr<char[]> buffer(new char[kBlockSize]);
        XHookGuard guard;
        xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
        if (!ctxt) return;
        ctxt->_private = &state;
        xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
        bool ok = true;
        for (;;) {
            long n = source.Read(buffer.get(), kBlockSize);
            if (n < 0) {
                ok = false;
                break;
            }
            if (xmlParseChunk(ctxt, buffer.get(), (int)n, n == 0) != 0 || state.failed) {
                ok = false;
                break;
            }
            if (n == 0) break;
        }
        if (ok && !ctxt->wellFormed) ok = false;
        // The parser keeps the entities of a document type in a document of its own.
        if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(ctxt);
        if (!ok || state.failed) {
            scan = XSheetScan();
            return;
        }
        scan.known = true;
        scan.streamable = !state.bad && scan.worksheet;
    } catch (CFail& f) {
        f.Hook();
        scan = XSheetScan();
    } catch (std::bad_alloc&) {
        scan = XSheetScan();
    }
}

// ---------------------------------------------------------------------------
// The row reader: the library's own tree builder, whose rows are taken out as they end.

namespace {

CSheetReader* ReaderOf(void* ctx) { return (CSheetReader*)((xmlParserCtxt*)ctx)->_private; }

void ReadStart(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI, int nbNamespaces,
               const xmlChar** namespaces, int nbAttributes, int nbDefaulted, const xmlChar** attributes)
{
    ReaderOf(ctx)->StartElement(localname, prefix, URI, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                                attributes);
}

void ReadEnd(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI)
{
    ReaderOf(ctx)->EndElement(localname, prefix, URI);
}

// Text, comments and instructions between the rows are not kept.
void ReadText(void* ctx, const xmlChar* ch, int len)
{
    if (!ReaderOf(ctx)->Pruned()) xmlSAX2Characters(ctx, ch, len);
}

void ReadCData(void* ctx, const xmlChar* ch, int len)
{
    if (!ReaderOf(ctx)->Pruned()) xmlSAX2CDataBlock(ctx, ch, len);
}

void ReadComment(void* ctx, const xmlChar* text)
{
    if (!ReaderOf(ctx)->Pruned()) xmlSAX2Comment(ctx, text);
}

void ReadInstruction(void* ctx, const xmlChar* target, const xmlChar* data)
{
    if (!ReaderOf(ctx)->Pruned()) xmlSAX2ProcessingInstruction(ctx, target, data);
}

struct XReadErrors {
    bool failed = false;
};

void ReadError(void* ctx, xmlError* error)
{
    auto* ctxt = (xmlParserCtxt*)ctx;
    if (!ctxt || !error || error->level < XML_ERR_ERROR) return;
    // Stopping the parser once the rows are read is no error.
    if (error->code == XML_ERR_USER_STOP) return;
    ctxt->wellFormed = 0;
}

} // namespace

CSheetReader::CSheetReader(CUnzipper* zip, CRelationshipsTable* table, const char* path, const XSheetScan& scan)
    : fScan(scan), fParser(nullptr), fHaveCurrent(false), fEnded(false), fFailed(false), fDepth(0), fRowDepth(0),
      fRowParent(nullptr), fRowsClosed(false), fPreviousRow(0), fLastAccepted(0)
{
    fCurrent.number = 0;
    fCurrent.node = nullptr;
    fSource.reset(new CPartSource(zip, table, path));
    if (!fSource->Opened()) FAILED_ERR(kFailNot);
    std::memset(&fHandler, 0, sizeof fHandler);
    xmlSAXVersion(&fHandler, 2);
    fHandler.startElementNs = ReadStart;
    fHandler.endElementNs = ReadEnd;
    fHandler.characters = ReadText;
    fHandler.ignorableWhitespace = ReadText;
    fHandler.cdataBlock = ReadCData;
    fHandler.comment = ReadComment;
    fHandler.processingInstruction = ReadInstruction;
    fHandler.serror = ReadError;
    fHandler.error = nullptr;
    fHandler.warning = nullptr;
    fBuffer.resize(kBlockSize);
    {
        XHookGuard guard;
        fParser = xmlCreatePushParserCtxt(&fHandler, nullptr, nullptr, 0, nullptr);
    }
    FAILED_NIL(fParser);
    fParser->_private = this;
    xmlCtxtUseOptions(fParser, XML_PARSE_NONET);
    // What comes before the first row, the columns among it, is read now.
    while (fRowDepth == 0 && !fEnded)
        if (!Feed()) break;
    if (fFailed || !fParser->myDoc || !xmlDocGetRootElement(fParser->myDoc)) {
        Release();
        FAILED_ERR(kFailNot);
    }
}

CSheetReader::~CSheetReader() { Release(); }

void CSheetReader::Release()
{
    if (fHaveCurrent && fCurrent.node) xmlFreeNode(fCurrent.node);
    fHaveCurrent = false;
    fCurrent.node = nullptr;
    for (XRow& row : fReady) xmlFreeNode(row.node);
    fReady.clear();
    if (fParser) {
        if (fParser->myDoc) xmlFreeDoc(fParser->myDoc);
        fParser->myDoc = nullptr;
        xmlFreeParserCtxt(fParser);
        fParser = nullptr;
    }
}

xmlNode* CSheetReader::Root() { return fParser && fParser->myDoc ? xmlDocGetRootElement(fParser->myDoc) : nullptr; }

bool CSheetReader::Pruned() const
{
    return fRowParent && !fRowsClosed && fParser && fParser->node == fRowParent;
}

void CSheetReader::StartElement(const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                                int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                                const xmlChar** attributes)
{
    xmlSAX2StartElementNs(fParser, localname, prefix, URI, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                          attributes);
    int d = ++fDepth;
    xmlNode* node = fParser->node;
    if (fRowDepth == 0 && d >= 2 && node && VerifyNode(node, nullptr, "row")) {
        fRowDepth = d;
        fRowParent = node->parent;
    }
}

void CSheetReader::EndElement(const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI)
{
    xmlNode* node = fParser->node;
    xmlSAX2EndElementNs(fParser, localname, prefix, URI);
    fDepth--;
    if (!node) return;
    if (fRowParent && !fRowsClosed && node->parent == fRowParent) {
        xmlUnlinkNode(node);
        if (VerifyNode(node, nullptr, "row")) TakeRow(node);
        else xmlFreeNode(node);
    } else if (node == fRowParent) {
        // The rest of the part was read by the scan; nothing after the rows is needed.
        fRowsClosed = true;
        xmlStopParser(fParser);
    }
}

void CSheetReader::TakeRow(xmlNode* node)
{
    // The same rules as the indexed walk: a row without "r" follows the one before, a cell
    // without "r" the cell before; what lies outside the sheet's limits is passed over.
    short found = 0;
    int32_t r = GetPropAsLong(node, "r", found);
    if (!found) r = fPreviousRow < kMaxSheetRow ? fPreviousRow + 1 : kMaxSheetRow + 1;
    fPreviousRow = r;
    if (r < 1 || r > kMaxSheetRow) {
        xmlFreeNode(node);
        return;
    }
    if (fLastAccepted > 0 && r <= fLastAccepted) fFailed = true;
    fLastAccepted = r;
    fReady.emplace_back();
    XRow& row = fReady.back();
    row.number = r;
    row.node = node;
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
            col = previousCol < kMaxSheetColumn ? previousCol + 1 : kMaxSheetColumn + 1;
        }
        previousCol = col;
        if (!usable || col < 1 || col > kMaxSheetColumn) continue;
        if (!row.cells.empty() && col <= row.cells.back().col) fFailed = true;
        bool valued = FindChildren(cell->children, nullptr, "v", 0) || FindChildren(cell->children, nullptr, "is", 0);
        if (valued && (col > fScan.lastCol || r > fScan.lastRow)) fFailed = true;
        row.cells.push_back({col, cell});
    }
}

bool CSheetReader::Feed()
{
    if (fEnded || !fParser) return false;
    long n = fSource->Read(fBuffer.data(), (long)fBuffer.size());
    if (n < 0) {
        fFailed = true;
        fEnded = true;
        return false;
    }
    int code;
    {
        XHookGuard guard;
        code = xmlParseChunk(fParser, fBuffer.data(), (int)n, n == 0);
    }
    if (fRowsClosed) {
        fEnded = true;
        return true;
    }
    if (code != 0 || !fParser->wellFormed) {
        fFailed = true;
        fEnded = true;
        return false;
    }
    if (n == 0) fEnded = true;
    return true;
}

bool CSheetReader::NextRow(int32_t& number, xmlNode*& row, const std::vector<XStreamCell>*& cells)
{
    if (fHaveCurrent) {
        xmlFreeNode(fCurrent.node);
        fCurrent.node = nullptr;
        fCurrent.cells.clear();
        fHaveCurrent = false;
    }
    while (fReady.empty() && !fEnded && !fFailed) Feed();
    // A part that reads otherwise than its scan said fails rather than give another sheet.
    if (fFailed) FAILED_ERR(kFailNot);
    if (fReady.empty()) return false;
    fCurrent.number = fReady.front().number;
    fCurrent.node = fReady.front().node;
    fCurrent.cells.swap(fReady.front().cells);
    fReady.pop_front();
    fHaveCurrent = true;
    number = fCurrent.number;
    row = fCurrent.node;
    cells = &fCurrent.cells;
    return true;
}
