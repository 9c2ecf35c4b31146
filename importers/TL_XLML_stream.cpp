#include "TL_XLML_stream.h"

#include <cstring>
#include <string>
#include <vector>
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
#include "TL_XML_bytes.h"

bool gReadSheetsByRow = true;
bool gQuickSheetScan = true;
bool gRowsFromBytes = true;
long gSheetsReadByRow = 0;
long gSheetsReadFromBytes = 0;

namespace {

// Bytes inflated and handed to the parser at a time; the rows one block makes are all that
// is held at once.
const long kBlockSize = 64 * 1024;

bool Named(const xmlChar* localname, const char* name)
{
    if (!localname) return false;
    // A lower-case first letter that differs decides without the forgiving comparison.
    unsigned char first = localname[0];
    if (first >= 'a' && first <= 'z' && first != (unsigned char)name[0]) return false;
    return CompareInline((const char*)localname, name) == 0;
}

// The value of the first attribute called name, as the tree reader's GetPropAsChar finds
// it: null when absent; too long for its buffer counts as found without a value.
struct XAttr {
    bool found = false;
    bool plain = true; // nothing the parser may still have to decode or normalise
    const char* value = nullptr;
    char copy[kPropBufferSize];
};

void FindAttr(const xmlChar** attributes, int count, const char* name, XAttr& out, bool checkPlain = true)
{
    out.found = false;
    out.plain = true;
    out.value = nullptr;
    for (int i = 0; i < count; i++) {
        const xmlChar** a = attributes + 5 * i;
        if (!a[0] || a[0][0] != (xmlChar)name[0] || std::strcmp((const char*)a[0], name) != 0) continue;
        out.found = true;
        size_t len = (size_t)(a[4] - a[3]);
        for (size_t k = 0; checkPlain && k < len; k++) {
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

// The first attribute of each of a few names, in one pass over the attributes; each as
// FindAttr finds it.
void FindAttrs(const xmlChar** attributes, int count, const char* const* names, int n, XAttr* out,
               bool checkPlain = true)
{
    for (int k = 0; k < n; k++) {
        out[k].found = false;
        out[k].plain = true;
        out[k].value = nullptr;
    }
    int left = n;
    for (int i = 0; i < count && left > 0; i++) {
        const xmlChar** a = attributes + 5 * i;
        if (!a[0]) continue;
        for (int k = 0; k < n; k++) {
            XAttr& o = out[k];
            if (o.found || a[0][0] != (xmlChar)names[k][0]) continue;
            if (names[k][1] == 0 ? a[0][1] != 0 : std::strcmp((const char*)a[0], names[k]) != 0) continue;
            o.found = true;
            left--;
            size_t len = (size_t)(a[4] - a[3]);
            for (size_t j = 0; checkPlain && j < len; j++) {
                unsigned char b = a[3][j];
                if (b == '&' || b < 0x21 || b >= 0x80) o.plain = false;
            }
            if (len < sizeof o.copy) {
                std::memcpy(o.copy, a[3], len);
                o.copy[len] = 0;
                o.value = o.copy;
            }
            break;
        }
    }
}

const char* const kCellAttrs[] = {"r", "t", "s"};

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
    bool inlineCells = false; // a cell of a row taken says it holds an inline string
    XAttr attr;
    XAttr cellAttrs[3]; // r, t and s of a cell
};

void MarkData(XScanState* s)
{
    if (s->dataDepth > 0 && !s->dataDone && s->depth == s->dataDepth) s->scan->hasData = true;
}

// The row reader takes these attributes as the parser hands them; a value the tree would
// read otherwise is left to the tree.
void CheckPlain(XScanState* s, const xmlChar** attributes, int count, const char* name, bool checkPlain)
{
    FindAttr(attributes, count, name, s->attr, checkPlain);
    if (!s->attr.plain) s->bad = true;
}

// A name the bytes found to be exactly "c", "v" or "row" needs no forgiving comparison.
enum : uint8_t { kHintNone, kHintCell, kHintValue, kHintRow, kHintOther };

bool NamedAs(uint8_t hint, const xmlChar* localname, const char* name, uint8_t nameHint)
{
    return hint != kHintNone ? hint == nameHint : Named(localname, name);
}

void OnStart(XScanState* s, const xmlChar* localname, int nbNamespaces, int nbAttributes, int nbDefaulted,
             const xmlChar** attributes, uint8_t hint = kHintNone, bool plainValues = false)
{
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
    if (s->rowDepth > 0 && NamedAs(hint, localname, "col", kHintOther)) s->bad = true;

    bool startsRow = false;
    if (s->rowDepth == 0 && NamedAs(hint, localname, "row", kHintRow)) {
        s->rowDepth = d;
        s->rowParentOpen = true;
        startsRow = true;
    } else if (s->rowParentOpen && d == s->rowDepth && NamedAs(hint, localname, "row", kHintRow)) {
        startsRow = true;
    }
    if (startsRow) {
        // The row's element is not built: declarations on it would not reach its cells.
        if (nbNamespaces > 0) s->bad = true;
        CheckPlain(s, attributes, nbAttributes, "s", !plainValues);
        FindAttr(attributes, nbAttributes, "r", s->attr, !plainValues);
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

    if (NamedAs(hint, localname, "c", kHintCell) && (!s->firstCell || d == s->rowDepth + 1)) {
        // Cells are the first "c" of the row and its siblings.
        if (!s->firstCell && d != s->rowDepth + 1) s->bad = true;
        s->firstCell = true;
        if (!s->rowAccepted) return;
        XAttr* attrs = s->cellAttrs;
        FindAttrs(attributes, nbAttributes, kCellAttrs, 3, attrs, !plainValues);
        if (!attrs[0].plain || !attrs[1].plain || !attrs[2].plain) s->bad = true;
        if (attrs[1].value && !s->inlineCells) {
            if (CellType(attrs[1].value) == kCellInline) s->inlineCells = true;
        }
        int32_t col = 0;
        bool usable = true;
        if (attrs[0].value) {
            int32_t cellRow = 0;
            usable = ReadCellRef(attrs[0].value, col, cellRow) && cellRow == s->rowNumber;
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
    if (s->cellOpen && d == s->rowDepth + 2 &&
        (NamedAs(hint, localname, "v", kHintValue) || NamedAs(hint, localname, "is", kHintOther)))
        s->cellHasValue = true;
}

void OnEnd(XScanState* s)
{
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

void ScanStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int nbNamespaces,
               const xmlChar**, int nbAttributes, int nbDefaulted, const xmlChar** attributes)
{
    OnStart((XScanState*)((xmlParserCtxt*)ctx)->_private, localname, nbNamespaces, nbAttributes, nbDefaulted,
            attributes);
}

void ScanEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    OnEnd((XScanState*)((xmlParserCtxt*)ctx)->_private);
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
    // The usual form (capitals, then a row without leading zeros) is its own canonical one.
    {
        const char* p = ref;
        int32_t c = 0, r = 0;
        int letters = 0, digits = 0;
        while (*p >= 'A' && *p <= 'Z' && letters < 3) c = c * 26 + (*p++ - 'A' + 1), letters++;
        if (letters > 0 && *p >= '1' && *p <= '9') {
            while (*p >= '0' && *p <= '9' && digits < 7) r = r * 10 + (*p++ - '0'), digits++;
            if (*p == 0) {
                col = c;
                row = r;
                return true;
            }
        }
    }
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
// The quick first reading: the same questions answered from the bytes, for parts written
// the plain way (UTF-8, no document type, comments, sections or instructions, no entity in
// an attribute, every prefix declared). Whatever it does not know, it leaves to the parser.
// The same tokenizer then reads the rows of a part it found plain for the row reader.

namespace {

using namespace xmlbytes;

// Bytes of the usual tag: the letters of its names, and those that end a value read on the
// quick path (its quote, or a byte the general reading must look at; blanks among them).
struct XQuickBytes {
    uint8_t letter[256];
    uint8_t valueStop[256];
    XQuickBytes()
    {
        for (int b = 0; b < 256; b++) {
            letter[b] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
            valueStop[b] = b == '"' || b == '&' || b == '<' || b < 0x21 || b >= 0x80;
        }
    }
};
const XQuickBytes kQuickBytes;

} // namespace

class CSheetBytes {
public:
    explicit CSheetBytes(XSheetScan& scan) { fState.scan = &scan; }
    // Reading the rows for the row reader, from the first row's '<' on.
    explicit CSheetBytes(CSheetReader* reader) : fReader(reader)
    {
        fState.scan = &fReaderScan;
        fSeenAnything = fSeenRoot = true;
    }
    // True when the part was read through and well-formed as far as this reading checks.
    bool Run(CPartSource& source);
    // The next bytes, found at offset at of the part; last when no more follow.
    bool Push(const char* data, const char* end, uint64_t at, bool last);
    bool Bad() const { return fState.bad; }
    // Every element opened has been closed and nothing waits.
    bool Balanced() const { return fOpen == 0 && fPending.empty(); }
    void Rows(XSheetScan& scan) const
    {
        scan.plainRows = fRowsPlain && !fState.inlineCells && fRowsTo > fRowsFrom;
        scan.rowDepth = fState.rowDepth;
        scan.rowsFrom = fRowsFrom;
        scan.rowsTo = fRowsTo;
    }

private:
    // Where the data stopped inside an unfinished piece, null when the reading gives up.
    const char* Process(const char* p, const char* end, bool last);
    bool Text(const char* p, const char* end);
    // Past the tag at p, null when the reading gives up; wait is set when it runs past end.
    const char* Tag(const char* p, const char* end, bool& wait);
    const char* EndTag(const char* p, const char* end, bool& wait);
    bool Declaration(const char* p, const char* gt);
    bool Declared(const char* prefix, size_t length) const;
    bool InRows() const { return fReader || (fState.rowDepth > 0 && fState.rowParentOpen); }

    XScanState fState;
    XSheetScan fReaderScan;
    CSheetReader* fReader = nullptr;
    bool fSeenRoot = false;
    bool fRootClosed = false;
    bool fSeenAnything = false;
    bool fRowsPlain = true;
    uint64_t fRowsFrom = 0;
    uint64_t fRowsTo = 0;
    const char* fData = nullptr; // the bytes being processed start at offset fBase
    uint64_t fBase = 0;
    std::string fPending;
    uint64_t fPendingAt = 0;
    // The open elements: their qualified names one after the other in fNames, and the
    // declarations in force before each one's own.
    struct XOpen {
        uint32_t at;
        uint32_t length;
        uint32_t prefixMark;
    };
    static const size_t kMaxOpen = 320; // past the parser's depth the first reading fails anyway
    XOpen fOpenNames[kMaxOpen];
    size_t fOpen = 0;
    char fNames[16384];
    size_t fNamesLength = 0;
    std::vector<std::string> fPrefixes;
    std::vector<const xmlChar*> fAttrs;
    char fLocal[1024];               // the names of the element being read, each with its 0
    size_t fLocalLength = 0;
};

bool CSheetBytes::Declared(const char* prefix, size_t length) const
{
    // The rows' prefixes were found declared by the first reading.
    if (fReader) return true;
    if (length == 3 && std::memcmp(prefix, "xml", 3) == 0) return true;
    for (const std::string& known : fPrefixes)
        if (known.size() == length && std::memcmp(known.data(), prefix, length) == 0) return true;
    return false;
}

bool CSheetBytes::Text(const char* p, const char* end)
{
    if (p == end) return true;
    if (!fReader) {
        if (fState.depth == 0) {
            // Outside the root only blanks.
            for (const char* q = p; q < end; q++)
                if (!IsSpace(*q)) return false;
            return true;
        }
        MarkData(&fState);
    }
    bool plain = true;
    bool references = false;
    bool odd = false; // a return or "]]>": the parser hands out or refuses what the bytes do not show
    for (const char* q = p; q < end; q++) {
        unsigned char b = (unsigned char)*q;
        if (!kTextBytes.special[b]) continue;
        if (b == '&') references = true;
        else if (b == '>') odd = odd || (q - p >= 2 && q[-1] == ']' && q[-2] == ']');
        else {
            plain = false;
            odd = odd || b == '\r';
        }
    }
    if (!plain && !PlainBytes(p, end)) return false;
    if (odd && InRows()) {
        if (fReader) return false;
        fRowsPlain = false;
    }
    if (references) {
        // References: the predefined ones and characters only.
        for (const char* q = (const char*)std::memchr(p, '&', (size_t)(end - p)); q;
             q = (const char*)std::memchr(q + 1, '&', (size_t)(end - q - 1))) {
            uint32_t cp;
            if (!ReadReference(q, end, cp)) return false;
        }
    }
    return !fReader || fReader->BytesText(p, end);
}

bool CSheetBytes::Declaration(const char* p, const char* gt)
{
    // Only the declaration at the very start; an encoding other than UTF-8 is the parser's.
    if (fSeenAnything || gt - p < 6 || std::memcmp(p, "<?xml", 5) != 0 || !IsSpace(p[5]) || gt[-1] != '?')
        return false;
    std::string text(p, gt);
    size_t at = text.find("encoding");
    if (at == std::string::npos) return true;
    size_t q = text.find_first_of("\"'", at);
    if (q == std::string::npos) return false;
    size_t close = text.find(text[q], q + 1);
    if (close == std::string::npos) return false;
    return Compare(text.substr(q + 1, close - q - 1).c_str(), "UTF8") == 0;
}

// Where the end of the tag at p is, past quoted values; null when there is none before end.
static const char* TagEnd(const char* p, const char* end)
{
    char quote = 0;
    for (const char* q = p + 1; q < end; q++) {
        char c = *q;
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '>') {
            return q;
        } else if (c == '"' || c == '\'') {
            quote = c;
        }
    }
    return nullptr;
}

// The end tag at p, which must close the open element; as Tag.
const char* CSheetBytes::EndTag(const char* p, const char* end, bool& wait)
{
    wait = false;
    fSeenAnything = true;
    if (fOpen == 0) return nullptr;
    const XOpen& open = fOpenNames[fOpen - 1];
    const char* name = p + 2;
    const char* q = name;
    // The name of the open element, then blanks and '>'.
    const size_t n = open.length;
    for (size_t k = 0; k < n; k++, q++) {
        if (q == end) {
            wait = true;
            return nullptr;
        }
        if (*q != fNames[open.at + k]) return nullptr;
    }
    while (q < end && IsSpace(*q)) q++;
    if (q == end) {
        wait = true;
        return nullptr;
    }
    if (*q != '>') return nullptr;
    fNamesLength = open.at;
    if (fPrefixes.size() != open.prefixMark) fPrefixes.resize(open.prefixMark);
    fOpen--;
    if (fReader) return fReader->BytesEnd() ? q + 1 : nullptr;
    // The end of the rows' parent ends the rows.
    if (fState.rowParentOpen && fState.depth == fState.rowDepth - 1 && fRowsTo == 0)
        fRowsTo = fBase + (uint64_t)(p - fData);
    OnEnd(&fState);
    if (fOpen == 0) fRootClosed = true;
    return fState.failed ? nullptr : q + 1;
}

const char* CSheetBytes::Tag(const char* p, const char* end, bool& wait)
{
    wait = false;
    if (end - p < 2) {
        wait = true;
        return nullptr;
    }
    if (p[1] == '!') return nullptr;
    if (p[1] == '?') {
        const char* gt = TagEnd(p, end);
        if (!gt) {
            wait = true;
            return nullptr;
        }
        if (fReader || (const char*)std::memchr(p + 1, '<', (size_t)(gt - p - 1)) || !Declaration(p, gt)) return nullptr;
        return gt + 1;
    }
    fSeenAnything = true;
    const uint8_t* cls = kNameClass.of;
    if (fRootClosed) return nullptr;
    fSeenRoot = true;

    // A name: up to a blank, '/' or '>'; bytes that never belong to one end the reading.
    struct XName {
        const char* name;
        const char* nameEnd;
        const char* colon;
        bool strict;
    };
    auto readName = [&](const char*& q, XName& out, bool attribute) {
        out.name = q;
        out.colon = nullptr;
        bool strict = true;
        for (; q < end; q++) {
            uint8_t k = cls[(unsigned char)*q];
            if (k == kNamePlain) continue;
            if (k == kNameEnd) break;
            if (k == kNameNever) {
                if (attribute && *q == '=') break;
                return false;
            }
            if (*q == ':') {
                if (out.colon) return false;
                out.colon = q;
            } else {
                strict = false;
            }
        }
        out.nameEnd = q;
        // Plain for the rows: each part starts with a letter or '_', and it is not too long.
        auto starts = [](char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_'; };
        out.strict = strict && q > out.name && q - out.name <= 256 && starts(*out.name) &&
                     (!out.colon || (out.colon + 1 < q && starts(out.colon[1])));
        return true;
    };
    const uint32_t mark = (uint32_t)fPrefixes.size();
    auto giveUp = [&](bool waiting) -> const char* {
        if (fPrefixes.size() != mark) fPrefixes.resize(mark);
        wait = waiting;
        return nullptr;
    };

    struct XRaw {
        XName name;
        const char* value;
        const char* valueEnd;
    };
    XRaw raws[64];
    int count = 0;
    int namespaces = 0;
    bool strict = true; // the parser hands out the values as they stand
    bool prefixed = false;
    bool plainNames = true;
    bool empty = false;
    bool plainValues = false; // every value of bytes '!' to '~' without '&'
    const char* gt = nullptr;
    XName element;

    // The usual tag: names of letters, one space before each attribute, double quotes and
    // values of plain bytes. It reads as the general loop below would; anything else is left
    // to that loop, which reads the tag again from its start.
    auto quick = [&]() -> bool {
        const uint8_t* letters = kQuickBytes.letter;
        const char* s = p + 1;
        element.name = s;
        while (s < end && letters[(unsigned char)*s]) s++;
        if (s == element.name || s == end || s - element.name > 256) return false;
        element.nameEnd = s;
        element.colon = nullptr;
        element.strict = true;
        for (;;) {
            const char c = *s;
            if (c == '>') {
                gt = s;
                return true;
            }
            if (c == '/') {
                if (s + 1 == end || s[1] != '>') return false;
                empty = true;
                gt = s + 1;
                return true;
            }
            if (c != ' ' || count == 8) return false;
            XRaw& a = raws[count];
            a.name.name = ++s;
            while (s < end && letters[(unsigned char)*s]) s++;
            const size_t length = (size_t)(s - a.name.name);
            if (length == 0 || length > 256 || end - s < 2 || s[0] != '=' || s[1] != '"') return false;
            if (length == 5 && std::memcmp(a.name.name, "xmlns", 5) == 0) return false;
            a.name.nameEnd = s;
            a.name.colon = nullptr;
            a.name.strict = true;
            s += 2;
            a.value = s;
            while (s < end && !kQuickBytes.valueStop[(unsigned char)*s]) s++;
            if (s == end || *s != '"' || s + 1 == end) return false;
            a.valueEnd = s++;
            for (int k = 0; k < count; k++) {
                const char* o = raws[k].name.name;
                if ((size_t)(raws[k].name.nameEnd - o) == length && *o == *a.name.name &&
                    std::memcmp(o, a.name.name, length) == 0)
                    return false;
            }
            count++;
        }
    };
    if (quick()) {
        plainValues = true;
    } else {
        count = 0;
        empty = false;
        gt = nullptr;
        const char* q = p + 1;
        if (!readName(q, element, false)) return giveUp(false);
        if (q == end) return giveUp(true);
        if (element.nameEnd == element.name) return nullptr;
        unsigned char first = (unsigned char)*element.name;
        if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_' || first >= 0x80))
            return nullptr;

        // The attributes: names and values, the declarations taken in first.
        for (;;) {
            const char* blank = q;
            while (q < end && IsSpace(*q)) q++;
            if (q == end) return giveUp(true);
            if (*q == '>') {
                gt = q;
                break;
            }
            if (*q == '/') {
                if (q + 1 == end) return giveUp(true);
                if (q[1] != '>') return giveUp(false);
                empty = true;
                gt = q + 1;
                break;
            }
            if (count == 64 || q == blank) return giveUp(false);
            XRaw& a = raws[count];
            if (!readName(q, a.name, true)) return giveUp(false);
            if (a.name.nameEnd == a.name.name) return giveUp(false);
            while (q < end && IsSpace(*q)) q++;
            if (q == end) return giveUp(true);
            if (*q != '=') return giveUp(false);
            q++;
            while (q < end && IsSpace(*q)) q++;
            if (q == end) return giveUp(true);
            if (*q != '"' && *q != '\'') return giveUp(false);
            // Values are read as they stand: no reference to decode, nothing the parser refuses.
            const char quote = *q;
            const char* v = q + 1;
            const char* odd = nullptr; // the first control or UTF-8 byte
            for (; v < end && *v != quote; v++) {
                unsigned char b = (unsigned char)*v;
                if (!kValueBytes.special[b]) continue;
                if (b == '&' || b == '<') return giveUp(false);
                if (!odd) odd = v;
            }
            if (v == end) return giveUp(true);
            a.value = q + 1;
            a.valueEnd = v;
            if (odd) {
                if (!PlainBytes(odd, v)) return giveUp(false);
                for (const char* w = odd; w < v; w++)
                    if ((unsigned char)*w < 0x20) strict = false;
            }
            q = v + 1;
            if (q == end) return giveUp(true);
            if (!IsSpace(*q) && *q != '>' && *q != '/') return giveUp(false);
            const size_t length = (size_t)(a.name.nameEnd - a.name.name);
            for (int k = 0; k < count; k++) {
                const char* o = raws[k].name.name;
                if ((size_t)(raws[k].name.nameEnd - o) != length || *o != *a.name.name) continue;
                if (std::memcmp(o, a.name.name, length) == 0) return giveUp(false);
            }
            if (length == 5 && std::memcmp(a.name.name, "xmlns", 5) == 0) {
                namespaces++;
                continue;
            }
            if (length > 6 && std::memcmp(a.name.name, "xmlns:", 6) == 0) {
                if (a.value == a.valueEnd) return giveUp(false);
                fPrefixes.emplace_back(a.name.name + 6, a.name.nameEnd);
                namespaces++;
                continue;
            }
            if (a.name.colon) prefixed = true;
            plainNames = plainNames && a.name.strict;
            count++;
        }
    }

    // Names without their prefixes, which must be declared.
    fLocalLength = 0;
    auto local = [&](const XName& n, size_t& at) {
        const char* b = n.name;
        if (n.colon) {
            if (n.colon == b || n.colon + 1 == n.nameEnd || !Declared(b, (size_t)(n.colon - b))) return false;
            b = n.colon + 1;
        }
        size_t len = (size_t)(n.nameEnd - b);
        if (fLocalLength + len + 1 > sizeof fLocal) return false;
        at = fLocalLength;
        char* to = fLocal + at;
        for (size_t k = 0; k < len; k++) to[k] = b[k];
        to[len] = 0;
        fLocalLength += len + 1;
        return true;
    };
    size_t nameAt = 0;
    size_t attrAt[64];
    if (!local(element, nameAt)) return giveUp(false);
    for (int k = 0; k < count; k++)
        if (!local(raws[k].name, attrAt[k])) return giveUp(false);
    if (fAttrs.size() < (size_t)count * 5) fAttrs.resize((size_t)count * 5);
    for (int k = 0; k < count; k++) {
        fAttrs[(size_t)k * 5] = (const xmlChar*)fLocal + attrAt[k];
        fAttrs[(size_t)k * 5 + 3] = (const xmlChar*)raws[k].value;
        fAttrs[(size_t)k * 5 + 4] = (const xmlChar*)raws[k].valueEnd;
    }
    const char* localName = fLocal + nameAt;
    uint8_t hint = kHintNone;
    if (localName[0] == 'c' && localName[1] == 0) hint = kHintCell;
    else if (localName[0] == 'v' && localName[1] == 0) hint = kHintValue;
    else if (localName[0] == 'r' && localName[1] == 'o' && localName[2] == 'w' && localName[3] == 0) hint = kHintRow;
    // Inside the rows, what the parser might read otherwise than the bytes stand: declarations,
    // names beyond the plain ones, a local name twice, values it normalises.
    auto plainForRows = [&] {
        if (namespaces > 0 || !strict || !plainNames || !element.strict) return false;
        for (int k = 1; prefixed && k < count; k++)
            for (int j = 0; j < k; j++)
                if (std::strcmp((const char*)fAttrs[(size_t)j * 5], (const char*)fAttrs[(size_t)k * 5]) == 0) return false;
        return true;
    };
    auto push = [&] {
        const size_t n = (size_t)(element.nameEnd - element.name);
        if (fOpen == kMaxOpen || fNamesLength + n > sizeof fNames) return false;
        fOpenNames[fOpen++] = {(uint32_t)fNamesLength, (uint32_t)n, mark};
        for (size_t k = 0; k < n; k++) fNames[fNamesLength + k] = element.name[k];
        fNamesLength += n;
        return true;
    };
    if (fReader) {
        if (!plainForRows() || fOpen >= (size_t)xmlParserMaxDepth) return nullptr;
        if (!fReader->BytesStart(localName, count, fAttrs.data())) return nullptr;
        if (empty) return fReader->BytesEnd() ? gt + 1 : nullptr;
        return push() ? gt + 1 : nullptr;
    }
    const bool rowsBefore = fState.rowDepth > 0;
    OnStart(&fState, (const xmlChar*)localName, namespaces, count, 0, fAttrs.data(), hint, plainValues);
    if (fState.failed) return nullptr;
    if (!rowsBefore && fState.rowDepth > 0) fRowsFrom = fBase + (uint64_t)(p - fData);
    if (fRowsPlain && InRows() && !plainForRows()) fRowsPlain = false;
    if (empty) {
        if (fPrefixes.size() != mark) fPrefixes.resize(mark);
        OnEnd(&fState);
        if (fOpen == 0) fRootClosed = true;
        return gt + 1;
    }
    return push() ? gt + 1 : nullptr;
}

const char* CSheetBytes::Process(const char* p, const char* end, bool last)
{
    while (p < end) {
        if (*p != '<') {
            const char* lt = (const char*)std::memchr(p, '<', (size_t)(end - p));
            // A text that runs to the end of the data waits for the rest, references and all.
            if (!lt && !last) return p;
            const char* stop = lt ? lt : end;
            if (!Text(p, stop)) return nullptr;
            p = stop;
            continue;
        }
        bool wait = false;
        const char* next = end - p >= 2 && p[1] == '/' ? EndTag(p, end, wait) : Tag(p, end, wait);
        if (!next) return wait && !last ? p : nullptr;
        p = next;
    }
    return p;
}

bool CSheetBytes::Push(const char* data, const char* end, uint64_t at, bool last)
{
    if (!fPending.empty() || last) {
        if (fPending.empty()) fPendingAt = at;
        fPending.append(data, end);
        data = fPending.data();
        end = data + fPending.size();
        at = fPendingAt;
    }
    fData = data;
    fBase = at;
    const char* stop = Process(data, end, last);
    if (!stop) return false;
    if (last) {
        fPending.clear();
        return true;
    }
    // What is left waits for the next block; a piece that long is not a plain part.
    std::string rest(stop, end);
    if (rest.size() > (size_t)kBlockSize * 16) return false;
    fPendingAt = at + (uint64_t)(stop - data);
    fPending.swap(rest);
    return true;
}

bool CSheetBytes::Run(CPartSource& source)
{
    std::unique_ptr<char[]> buffer(new char[kBlockSize]);
    bool first = true;
    uint64_t at = 0;
    for (;;) {
        long n = source.Read(buffer.get(), kBlockSize);
        if (n < 0) return false;
        const bool last = n == 0;
        const char* data = buffer.get();
        const char* end = data + n;
        if (first && n >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) data += 3;
        first = false;
        if (!Push(data, end, at + (uint64_t)(data - buffer.get()), last)) return false;
        at += (uint64_t)n;
        if (last) break;
    }
    return fSeenRoot && fRootClosed && fOpen == 0 && !fState.failed;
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
    // The quick reading answers for a sheet that is read row by row; any other answer is
    // the parser's to give.
    if (gQuickSheetScan) {
        try {
            CPartSource source(zip, table, path);
            if (!source.Opened()) return;
            CSheetBytes quick(scan);
            if (quick.Run(source) && scan.worksheet && scan.hasData && !quick.Bad()) {
                scan.known = true;
                scan.streamable = true;
                quick.Rows(scan);
                return;
            }
        } catch (CFail& f) {
            f.Hook();
        } catch (std::bad_alloc&) {
        }
        scan = XSheetScan();
    }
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
// The row reader: what comes before the rows is built as a tree by the library's own
// builder; the rows are read straight into a few reused rows, and only the cells whose
// content needs the tree (inline strings) have their element built.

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

void ReadText(void* ctx, const xmlChar* ch, int len) { ReaderOf(ctx)->Characters(ch, len, false); }
void ReadCData(void* ctx, const xmlChar* ch, int len) { ReaderOf(ctx)->Characters(ch, len, true); }
void ReadComment(void* ctx, const xmlChar* text) { ReaderOf(ctx)->Other(text, nullptr, true); }
void ReadInstruction(void* ctx, const xmlChar* target, const xmlChar* data)
{
    ReaderOf(ctx)->Other(target, data, false);
}

void ReadError(void* ctx, xmlError* error)
{
    auto* ctxt = (xmlParserCtxt*)ctx;
    if (!ctxt || !error || error->level < XML_ERR_ERROR) return;
    // Stopping the parser once the rows are read is no error.
    if (error->code == XML_ERR_USER_STOP) return;
    ctxt->wellFormed = 0;
}

// The number of an attribute as GetPropAsLong reads it: found without a value (too long
// for the shared buffer) reads 0.
int32_t AttrNumber(const XAttr& a)
{
    return a.value ? GetCharAsLong(a.value, (int32_t)std::strlen(a.value), 0) : 0;
}

} // namespace

int16_t CellType(const char* t)
{
    if (!t) return kCellNumber;
    // The usual spellings need no forgiving comparison.
    if (t[0] != 0 && t[1] == 0) {
        switch (t[0]) {
        case 'n': return kCellNumber;
        case 'b': return kCellBoolean;
        case 'e': return kCellError;
        case 's': return kCellShared;
        case 'd': return kCellDate;
        default: break;
        }
    }
    if (std::strcmp(t, "str") == 0) return kCellString;
    if (Compare(t, "n") == 0) return kCellNumber;
    if (Compare(t, "b") == 0) return kCellBoolean;
    if (Compare(t, "e") == 0) return kCellError;
    if (Compare(t, "s") == 0) return kCellShared;
    if (Compare(t, "str") == 0) return kCellString;
    if (Compare(t, "inlineStr") == 0) return kCellInline;
    if (Compare(t, "d") == 0) return kCellDate;
    return kCellUnknown;
}

CSheetReader::CSheetReader(CUnzipper* zip, CRelationshipsTable* table, const char* path, const XSheetScan& scan)
    : fScan(scan), fParser(nullptr), fRowCount(0), fNextRow(0), fEnded(false), fFailed(false), fParseFailed(false), fDepth(0),
      fRowDepth(0), fRowsClosed(false), fPreviousRow(0), fLastAccepted(0), fInRow(false), fRowTaken(false),
      fPreviousCol(0), fFirstCellSeen(false), fCellDepth(0), fCellUsed(false), fCellBuilt(false), fValueDepth(0),
      fValueSeen(false), fKindCount(0), fFromBytes(false), fPhase(0), fAt(0)
{
    fFromBytes = gRowsFromBytes && scan.plainRows && scan.rowDepth >= 2 && scan.rowsTo > scan.rowsFrom;
    std::memset(fKinds, 0, sizeof fKinds);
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

void CSheetReader::ClearRows()
{
    for (size_t i = 0; i < fRowCount; i++) {
        for (XStreamCell& cell : fRows[i].cells)
            if (cell.node) xmlFreeNode(cell.node);
        fRows[i].cells.clear();
    }
    if (fInRow && fRowTaken && fRowCount > 0) std::swap(fRows[0], fRows[fRowCount]);
    fRowCount = fNextRow = 0;
}

void CSheetReader::Release()
{
    // A row being read may hold built cells beyond the rows read.
    if (fInRow && fRowTaken && fRowCount < fRows.size()) fRowCount++;
    fInRow = fRowTaken = false;
    ClearRows();
    fBytes.reset();
    if (fParser) {
        // A cell element still open belongs to the tree.
        if (fParser->myDoc) xmlFreeDoc(fParser->myDoc);
        fParser->myDoc = nullptr;
        xmlFreeParserCtxt(fParser);
        fParser = nullptr;
    }
}

xmlNode* CSheetReader::Root() { return fParser && fParser->myDoc ? xmlDocGetRootElement(fParser->myDoc) : nullptr; }

uint8_t CSheetReader::Kind(const xmlChar* localname)
{
    // The parser hands out one copy of each name: the names met first keep what each one
    // is, the most frequent ones (row, c, v) among them.
    const size_t slots = sizeof fKinds / sizeof fKinds[0];
    for (size_t i = 0; i < fKindCount; i++)
        if (fKinds[i].name == localname) return fKinds[i].kind;
    const uint8_t kind = KindOfName(localname);
    if (fKindCount < slots) fKinds[fKindCount++] = {localname, kind};
    return kind;
}

void CSheetReader::StartRow(int nbAttributes, const xmlChar** attributes)
{
    // The same rules as the indexed walk: a row without "r" follows the one before; what
    // lies outside the sheet's limits is passed over.
    XAttr attr;
    FindAttr(attributes, nbAttributes, "r", attr);
    int32_t r;
    if (!attr.found) r = fPreviousRow < kMaxSheetRow ? fPreviousRow + 1 : kMaxSheetRow + 1;
    else r = AttrNumber(attr);
    fPreviousRow = r;
    fInRow = true;
    fPreviousCol = 0;
    fFirstCellSeen = false;
    fRowTaken = r >= 1 && r <= kMaxSheetRow;
    if (!fRowTaken) return;
    if (fLastAccepted > 0 && r <= fLastAccepted) fFailed = true;
    fLastAccepted = r;
    if (fRowCount == fRows.size()) fRows.emplace_back();
    XStreamRow& row = fRows[fRowCount];
    row.number = r;
    row.cells.clear();
    row.text.clear();
    FindAttr(attributes, nbAttributes, "customFormat", attr);
    row.customFormat = attr.found;
    FindAttr(attributes, nbAttributes, "s", attr);
    row.hasStyle = attr.found;
    row.style = attr.found ? AttrNumber(attr) : 0;
}

void CSheetReader::StartCell(int nbAttributes, const xmlChar** attributes)
{
    // A cell without "r" follows the cell before; one outside the limits is passed over.
    XStreamRow& row = fRows[fRowCount];
    XAttr attrs[3];
    FindAttrs(attributes, nbAttributes, kCellAttrs, 3, attrs, false);
    int32_t col = 0;
    bool usable = true;
    if (attrs[0].value) {
        int32_t cellRow = 0;
        usable = ReadCellRef(attrs[0].value, col, cellRow) && cellRow == row.number;
    } else {
        col = fPreviousCol < kMaxSheetColumn ? fPreviousCol + 1 : kMaxSheetColumn + 1;
    }
    fPreviousCol = col;
    if (!usable || col < 1 || col > kMaxSheetColumn) return;
    if (!row.cells.empty() && col <= row.cells.back().col) fFailed = true;
    XStreamCell cell;
    std::memset(&cell, 0, sizeof cell);
    cell.col = col;
    cell.type = CellType(attrs[1].value);
    cell.hasStyle = attrs[2].found;
    cell.style = attrs[2].found ? AttrNumber(attrs[2]) : 0;
    cell.textAt = (uint32_t)row.text.size();
    row.cells.push_back(cell);
    fCellUsed = true;
    fCellBuilt = cell.type == kCellInline;
}

void CSheetReader::StartElement(const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                                int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                                const xmlChar** attributes)
{
    Start(kNameUnknown, localname, prefix, URI, nbNamespaces, namespaces, nbAttributes, nbDefaulted, attributes);
}

void CSheetReader::Start(uint8_t kind, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                         int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                         const xmlChar** attributes)
{
    // The parser's names are looked up when needed; the bytes' come with their kind.
    auto K = [&] { return kind != kNameUnknown ? kind : Kind(localname); };
    int d = ++fDepth;
    if (fRowDepth == 0 && d >= 2 && K() == kNameRow) fRowDepth = d;
    if (!InRows()) {
        xmlSAX2StartElementNs(fParser, localname, prefix, URI, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                              attributes);
        return;
    }
    if (fCellDepth > 0) {
        if (fCellBuilt)
            xmlSAX2StartElementNs(fParser, localname, prefix, URI, nbNamespaces, namespaces, nbAttributes,
                                  nbDefaulted, attributes);
        if (!fCellUsed) return;
        XStreamCell& cell = fRows[fRowCount].cells.back();
        if (d == fCellDepth + 1) {
            uint8_t k = K();
            if (k == kNameValue || k == kNameInline) cell.valued = true;
            if (k == kNameValue && !fValueSeen) {
                fValueSeen = true;
                fValueDepth = d;
                cell.hasValue = true;
            }
        } else if (fValueDepth > 0 && d == fValueDepth + 1) {
            cell.valueChildren = true;
        }
        return;
    }
    if (d == fRowDepth) {
        // Elements beside the rows are passed over.
        if (K() == kNameRow) StartRow(nbAttributes, attributes);
        return;
    }
    if (!fInRow || !fRowTaken) return;
    // Cells are the row's "c" children (the scan has made sure the first one is a child).
    if (d == fRowDepth + 1 && K() == kNameCell) {
        fFirstCellSeen = true;
        fCellDepth = d;
        fCellUsed = false;
        fCellBuilt = false;
        fValueDepth = 0;
        fValueSeen = false;
        StartCell(nbAttributes, attributes);
        if (fCellBuilt && kind != kNameUnknown) {
            // The first reading found no such cell: the part has changed.
            fCellBuilt = false;
            Fail();
        }
        if (fCellBuilt)
            xmlSAX2StartElementNs(fParser, localname, prefix, URI, nbNamespaces, namespaces, nbAttributes,
                                  nbDefaulted, attributes);
    }
}

void CSheetReader::EndElement(const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI)
{
    int d = fDepth--;
    if (!InRows()) {
        xmlSAX2EndElementNs(fParser, localname, prefix, URI);
        return;
    }
    if (fCellDepth > 0) {
        if (fCellBuilt) {
            xmlNode* node = fParser->node;
            xmlSAX2EndElementNs(fParser, localname, prefix, URI);
            if (d == fCellDepth && node) {
                xmlUnlinkNode(node);
                fRows[fRowCount].cells.back().node = node;
            }
        }
        if (d == fValueDepth) fValueDepth = 0;
        if (d == fCellDepth) fCellDepth = 0;
        return;
    }
    if (d == fRowDepth) {
        if (fInRow) EndRow();
        return;
    }
    if (d == fRowDepth - 1) {
        // The element that holds the rows; the rest is read to its end, so that a part
        // the tree reading refuses is refused here too.
        xmlSAX2EndElementNs(fParser, localname, prefix, URI);
        fRowsClosed = true;
    }
}

void CSheetReader::EndRow()
{
    fInRow = false;
    if (!fRowTaken) return;
    fRowTaken = false;
    XStreamRow& row = fRows[fRowCount];
    for (const XStreamCell& cell : row.cells)
        if (cell.valued && (cell.col > fScan.lastCol || row.number > fScan.lastRow)) fFailed = true;
    fRowCount++;
}

void CSheetReader::Characters(const xmlChar* ch, int len, bool cdata)
{
    if (!InRows()) {
        if (cdata) xmlSAX2CDataBlock(fParser, ch, len);
        else xmlSAX2Characters(fParser, ch, len);
        return;
    }
    if (fCellDepth == 0 || !fCellUsed) return;
    if (fCellBuilt) {
        if (cdata) xmlSAX2CDataBlock(fParser, ch, len);
        else xmlSAX2Characters(fParser, ch, len);
    }
    if (fValueDepth == 0 || len <= 0) return;
    // The value's text is all the text below it, as its content reads in the tree.
    XStreamRow& row = fRows[fRowCount];
    XStreamCell& cell = row.cells.back();
    if (fDepth == fValueDepth) cell.valueChildren = true;
    row.text.append((const char*)ch, (size_t)len);
    cell.textLength += (uint32_t)len;
}

void CSheetReader::Other(const xmlChar* a, const xmlChar* b, bool comment)
{
    bool build = !InRows() || (fCellDepth > 0 && fCellUsed && fCellBuilt);
    if (build) {
        if (comment) xmlSAX2Comment(fParser, a);
        else xmlSAX2ProcessingInstruction(fParser, a, b);
    }
    if (InRows() && fCellDepth > 0 && fCellUsed && fValueDepth > 0 && fDepth == fValueDepth)
        fRows[fRowCount].cells.back().valueChildren = true;
}

void CSheetReader::Fail()
{
    fFailed = fParseFailed = true;
    fEnded = true;
}

bool CSheetReader::Parse(const char* p, const char* end, bool terminate)
{
    int code;
    {
        XHookGuard guard;
        code = xmlParseChunk(fParser, p, (int)(end - p), terminate);
    }
    if (code != 0 || !fParser->wellFormed) {
        Fail();
        return false;
    }
    return true;
}

uint8_t CSheetReader::KindOfName(const xmlChar* name)
{
    // The usual spellings need no forgiving comparison.
    if (name[0] == 'c' && name[1] == 0) return kNameCell;
    if (name[0] == 'v' && name[1] == 0) return kNameValue;
    if (name[0] == 'r' && name[1] == 'o' && name[2] == 'w' && name[3] == 0) return kNameRow;
    if (Named(name, "row")) return kNameRow;
    if (Named(name, "c")) return kNameCell;
    if (Named(name, "v")) return kNameValue;
    if (Named(name, "is")) return kNameInline;
    return kNameOther;
}

bool CSheetReader::BytesStart(const char* localname, int nbAttributes, const xmlChar** attributes)
{
    const uint8_t kind = KindOfName((const xmlChar*)localname);
    // The rows begin with the first row, and nothing in them goes to the tree.
    if (fRowDepth == 0 && (kind != kNameRow || fDepth + 1 != fScan.rowDepth)) {
        Fail();
        return false;
    }
    Start(kind, nullptr, nullptr, nullptr, 0, nullptr, nbAttributes, 0, attributes);
    // Rows that read otherwise than the first reading found fail the reader as the parser's
    // would; only a fault in the bytes stops the reading.
    return !fParseFailed;
}

bool CSheetReader::BytesEnd()
{
    if (!InRows() || fDepth < fRowDepth || (fCellDepth > 0 && fCellBuilt)) {
        Fail();
        return false;
    }
    EndElement(nullptr, nullptr, nullptr);
    return true;
}

bool CSheetReader::BytesText(const char* p, const char* end)
{
    if (fCellDepth == 0 || !fCellUsed || fValueDepth == 0) return true;
    const char* amp = (const char*)std::memchr(p, '&', (size_t)(end - p));
    if (!amp) {
        Characters((const xmlChar*)p, (int)(end - p), false);
        return true;
    }
    // The parser hands out the characters the references stand for.
    fDecoded.assign(p, amp);
    while (amp) {
        uint32_t cp = 0;
        const char* after = ReadReference(amp, end, cp);
        if (!after) {
            Fail();
            return false;
        }
        char utf[4];
        int n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (n == 1) utf[0] = (char)cp;
        else {
            for (int k = n - 1; k > 0; k--, cp >>= 6) utf[k] = (char)(0x80 | (cp & 0x3F));
            utf[0] = (char)((0xF00u >> n) | cp);
        }
        fDecoded.append(utf, (size_t)n);
        amp = (const char*)std::memchr(after, '&', (size_t)(end - after));
        fDecoded.append(after, amp ? amp : end);
    }
    Characters((const xmlChar*)fDecoded.data(), (int)fDecoded.size(), false);
    return true;
}

bool CSheetReader::FeedBytes(long n)
{
    // The parser reads the part without its rows: up to the first row's '<', then from just
    // past the '<' of the end tag of the rows' parent, so that it sees that end tag.
    char* const buffer = fBuffer.data();
    const char* p = buffer;
    const char* const end = buffer + n;
    const uint64_t at = fAt;
    fAt += (uint64_t)n;
    if (fPhase == 0) {
        if (n == 0 || at + (uint64_t)n <= fScan.rowsFrom) {
            if (!Parse(p, end, n == 0)) return false;
            // The rows the first reading found are not there.
            if (n == 0) Fail();
            return n > 0;
        }
        const char* lt = p + (fScan.rowsFrom - at);
        if (*lt != '<') {
            Fail();
            return false;
        }
        if (!Parse(p, lt + 1, false)) return false;
        p = lt;
        if (fRowDepth != 0 || fDepth != fScan.rowDepth - 1 || !fParser->input ||
            fParser->input->end - fParser->input->cur != 1) {
            // The parser has not read all that comes before the rows: it reads on from here.
            fFromBytes = false;
            if (!Parse(lt + 1, end, false)) return false;
            return true;
        }
        fPhase = 1;
        fBytes.reset(new CSheetBytes(this));
        gSheetsReadFromBytes++;
    }
    if (fPhase == 1) {
        if (n == 0) {
            Fail();
            return false;
        }
        const uint64_t pAt = at + (uint64_t)(p - buffer);
        const bool closes = fScan.rowsTo < at + (uint64_t)n;
        const char* stop = closes ? buffer + (fScan.rowsTo - at) : end;
        if (!fBytes->Push(p, stop, pAt, closes)) {
            Fail();
            return false;
        }
        if (!closes) return true;
        if (*stop != '<' || !fBytes->Balanced() || fDepth != fScan.rowDepth - 1 || fInRow) {
            Fail();
            return false;
        }
        fBytes.reset();
        fPhase = 2;
        p = stop + 1;
    }
    if (!Parse(p, end, n == 0)) return false;
    if (n == 0) fEnded = true;
    return true;
}

bool CSheetReader::Feed()
{
    if (fEnded || !fParser) return false;
    long n = fSource->Read(fBuffer.data(), (long)fBuffer.size());
    if (n < 0) {
        fFailed = fParseFailed = true;
        fEnded = true;
        return false;
    }
    if (fFromBytes) return FeedBytes(n);
    int code;
    {
        XHookGuard guard;
        code = xmlParseChunk(fParser, fBuffer.data(), (int)n, n == 0);
    }
    if (code != 0 || !fParser->wellFormed) {
        fFailed = fParseFailed = true;
        fEnded = true;
        return false;
    }
    if (n == 0) fEnded = true;
    return true;
}

bool CSheetReader::NextRow(const XStreamRow*& row)
{
    if (fNextRow >= fRowCount) {
        // Every row read so far has been handed out: their room serves the next block. A
        // row still open at the end of the last block moves to the front.
        ClearRows();
        while (fRowCount == 0 && !fEnded && !fFailed) Feed();
    }
    // A part that reads otherwise than its scan said fails rather than give another sheet.
    if (fFailed) FAILED_ERR(kFailNot);
    if (fNextRow >= fRowCount) return false;
    row = &fRows[fNextRow++];
    return true;
}
