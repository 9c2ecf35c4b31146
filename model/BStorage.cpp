#include "BStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <initializer_list>
#include <memory>
#include <new>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "BAlloc.h"
#include "BEscape.h"
#include "BFailure.h"
#include "BFile.h"
#include "BString.h"
#include "BUnicode.h"
#include "PFolders.h"
#include "PQuickDraw.h"
#include "BCommon.h"

namespace {

const char kFileName[] = "BStorage";
#define STORAGE_FAIL(code) Failure((code), __LINE__, kFileName)
#define STORAGE_NIL(p) FailedNIL((p), __LINE__, kFileName)

// Working buffers shared by every call; they keep their capacity between calls.
std::string& TextBuffer() { static std::string b; return b; }
std::string& EscapeBuffer() { static std::string b; return b; }
std::string& ValueBuffer() { static std::string b; return b; }

// The bytes the storage's mask keeps as they are, taken from the escaper itself.
struct KeptBytes {
    bool kept[256];
    KeptBytes()
    {
        for (int c = 0; c < 256; c++) {
            char b = (char)c;
            int32_t l = 1;
            kept[c] = BescapeBin(&b, &l, kEscapeStorage) == &b;
        }
    }
};

const KeptBytes& Kept()
{
    static const KeptBytes k;
    return k;
}

// Appends the bytes escaped under the storage's mask, as the escaper does them, without
// going through its bounded buffer.
void EscapeStorage(std::string& out, const char* in, size_t len)
{
    static const char hex[] = "0123456789ABCDEF";
    const bool* kept = Kept().kept;
    size_t from = 0;
    for (size_t i = 0; i < len; i++) {
        const unsigned char c = (unsigned char)in[i];
        if (kept[c]) continue;
        out.append(in + from, i - from);
        const char e[3] = {'%', hex[c >> 4], hex[c & 15]};
        out.append(e, 3);
        from = i + 1;
    }
    out.append(in + from, len - from);
}

// Percent escapes decoded in place; answers the new length (zero bytes may occur inside).
size_t UnescapeInPlace(char* s, size_t len)
{
    // The bytes between escapes move as blocks: a text is mostly plain runs.
    const char* first = (const char*)std::memchr(s, '%', len);
    size_t r = first ? (size_t)(first - s) : len, w = r;
    while (r < len) {
        if (s[r] == '%') {
            if (r + 2 >= len) break; // an incomplete escape at the end gives no byte
            s[w++] = (char)(HexValue(s[r + 1]) * 16 + HexValue(s[r + 2]));
            r += 3;
        } else {
            const char* next = (const char*)std::memchr(s + r, '%', len - r);
            const size_t stop = next ? (size_t)(next - s) : len;
            std::memmove(s + w, s + r, stop - r);
            w += stop - r;
            r = stop;
        }
    }
    s[w] = 0;
    return w;
}

// UTF-16 units to UTF-8. A high surrogate without its low half is written in the
// three-byte form that lone low surrogates already take, so that it reads back unchanged.
void Utf16ToUtf8(std::string& out, const uint16_t* in, size_t count)
{
    out.clear();
    while (count > 0) {
        size_t piece = count < 16384 ? count : 16384;
        size_t start = out.size();
        out.resize(start + piece * 3 + 16);
        unsigned long outBytes = (unsigned long)(piece * 3 + 16);
        unsigned long inBytes = (unsigned long)(piece * 2);
        long r = CUnicode::UTF16ToUTF8(&out[start], &outBytes, (void*)in, &inBytes);
        size_t usedUnits = inBytes / 2;
        size_t written = r >= 0 ? (size_t)r : outBytes;
        out.resize(start + written);
        if (r == -2 || (r >= 0 && usedUnits == 0)) {
            // The unit at the stop cannot start a sequence of its own: take it alone.
            uint16_t u = in[usedUnits];
            out.push_back((char)(0xE0 | (u >> 12)));
            out.push_back((char)(0x80 | ((u >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (u & 0x3F)));
            usedUnits++;
        }
        in += usedUnits;
        count -= usedUnits;
    }
}

// UTF-8 to UTF-16 units into out (room for len units); bytes that cannot start a
// sequence are passed over. Answers the number of units.
size_t Utf8ToUtf16(uint16_t* out, const char* in, size_t len)
{
    size_t units = 0;
    while (len > 0) {
        unsigned long outBytes = (unsigned long)((len + 1) * 2);
        unsigned long inBytes = (unsigned long)len;
        long r = CUnicode::UTF8ToUTF16(out + units, &outBytes, (void*)in, &inBytes);
        size_t written = r >= 0 ? (size_t)r : outBytes;
        units += written / 2;
        size_t used = inBytes;
        if (used == 0 || r == -2) used++; // skip the byte that stopped the conversion
        if (used > len) used = len;
        in += used;
        len -= used;
    }
    return units;
}

// The units Utf8ToUtf16 makes of the bytes, counted without making them: a sequence that
// does not decode is passed over a byte at a time, as the converter stops at it.
size_t Utf16Units(const char* bytes, size_t len)
{
    const unsigned char* in = (const unsigned char*)bytes;
    size_t units = 0;
    for (size_t i = 0; i < len;) {
        const unsigned char b = in[i];
        if (b < 0x80) {
            units++;
            i++;
            continue;
        }
        size_t need;
        uint32_t cp, min;
        if (b < 0xC2) {
            i++;
            continue;
        } else if (b < 0xE0) {
            need = 1, cp = b & 0x1F, min = 0x80;
        } else if (b < 0xF0) {
            need = 2, cp = b & 0x0F, min = 0x800;
        } else if (b < 0xF5) {
            need = 3, cp = b & 0x07, min = 0x10000;
        } else {
            i++;
            continue;
        }
        bool ok = true;
        for (size_t k = 1; k <= need && ok; k++) {
            if (i + k >= len || (in[i + k] & 0xC0) != 0x80) ok = false;
            else cp = cp << 6 | (in[i + k] & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF) {
            i++;
            continue;
        }
        units += cp > 0xFFFF ? 2 : 1;
        i += need + 1;
    }
    return units;
}

// Number texts.
void AppendDecimal(std::string& out, unsigned long long v, bool negative)
{
    char b[24];
    char* end = b + sizeof b;
    char* p = end;
    do {
        *--p = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative) *--p = '-';
    out.append(p, (size_t)(end - p));
}

// The texts Bstrnum gives, decimal ones made here: records write thousands of them.
void AppendSigned(std::string& out, long long v)
{
    AppendDecimal(out, v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v, v < 0);
}

void AppendUnsigned(std::string& out, unsigned long long v, short base)
{
    if (base == 10) return AppendDecimal(out, v, false);
    char b[72];
    Bstrnum(b, v, base, '0', 1);
    out += b;
}

long long ReadSigned(const char* text, short base = 10)
{
    short sign = 1;
    unsigned long long v = Bnumstr(text, base, '0', sign);
    return sign < 0 ? -(long long)v : (long long)v;
}

unsigned long long ReadUnsigned(const char* text, short base)
{
    short sign = 1;
    return Bnumstr(text, base, '0', sign);
}

// The pieces of a compound value: the text split at every letter of the template.
// Answers how many pieces were found (at most max); missing ones are 0.
int SplitCompound(const char* text, const char* letters, long long* pieces, int max)
{
    bool split[256] = {};
    for (const char* l = letters; *l; l++) split[(unsigned char)*l] = true;
    for (int i = 0; i < max; i++) pieces[i] = 0;
    int n = 0;
    const char* p = text;
    while (*p && n < max) {
        while (*p && split[(unsigned char)*p]) p++;
        if (!*p) break;
        char piece[64];
        size_t k = 0;
        while (*p && !split[(unsigned char)*p]) {
            if (k < sizeof piece - 1) piece[k++] = *p;
            p++;
        }
        piece[k] = 0;
        pieces[n++] = ReadSigned(piece);
    }
    return n;
}

bool KnownCode(char c)
{
    switch (c) {
    case 'd': case 'l': case 'u': case 'h': case 'b': case 'v': case 's': case 'r': case 'p':
    case 'C': case 'B': case 'S': case 'W': case 'H': case 'P': case 'R': case 'V': case 't':
        return true;
    default:
        return false;
    }
}

// One of 64 bits for an attribute name, so that a read can tell most absent names without
// comparing them with every attribute of the element.
uint64_t NameBit(const char* p, size_t n)
{
    unsigned h = (unsigned)n * 7u;
    if (n > 0) h += (unsigned char)p[n - 1] * 3u;
    if (n > 1) h += (unsigned char)p[n - 2];
    return 1ull << (h & 63);
}

// The argument a read under the code takes (besides none).
SArg::Type ReadType(char code)
{
    switch (code) {
    case 'd': return SArg::kInt16;
    case 'l': case 'u': case 'h': case 'b': return SArg::kInt32;
    case 'v': return SArg::kInt64;
    case 's': return SArg::kText;
    case 'r': return SArg::kTextBlock;
    case 'p': return SArg::kPascal;
    case 'C': return SArg::kColor;
    case 'B': return SArg::kBorder;
    case 'S': return SArg::kShade;
    case 'W': return SArg::kWidth;
    case 'H': return SArg::kHeight;
    case 'P': return SArg::kPoint;
    case 'R': return SArg::kRect;
    case 'V': return SArg::kRevision;
    case 't': return SArg::kTenor;
    default: return SArg::kNone;
    }
}

// The format language: blank-separated pairs of a name and a two-character code. A parse
// ends at a name without a code token, a code token that is not two characters long, or
// a code the language does not know.
struct Format {
    struct Pair {
        std::string_view name;
        char code;
        SArg::Type read; // the argument Read takes for the code
        uint64_t bit;    // NameBit of the name
    };
    std::string text;
    std::vector<Pair> pairs;

    void Parse(const char* format)
    {
        text.assign(format);
        pairs.clear();
        const char* p = text.c_str();
        auto token = [&p]() {
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
            const char* s = p;
            while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') p++;
            return std::string_view(s, (size_t)(p - s));
        };
        for (;;) {
            std::string_view name = token();
            if (name.empty()) break;
            std::string_view code = token();
            if (code.size() != 2 || !KnownCode(code[1])) break;
            pairs.push_back(Pair{name, code[1], ReadType(code[1]), NameBit(name.data(), name.size())});
        }
    }
};

// Records are read and written with the same few formats over and over: their parses are
// kept, found by the format's address and checked against its text.
const Format& ParsedFormat(const char* format)
{
    static Format cache[512];
    Format& slot = cache[(size_t)(((uint64_t)(uintptr_t)format * 0x9E3779B97F4A7C15ull) >> 55)];
    if (slot.text.empty() || std::strcmp(slot.text.c_str(), format) != 0) slot.Parse(format);
    return slot;
}

// A text node whose content is a block of its own, one that can be grown in place.
bool OwnTextBlock(xmlNode* text)
{
    return text->content && text->content != (xmlChar*)&text->properties &&
           !(text->doc && text->doc->dict && xmlDictOwns(text->doc->dict, text->content) == 1);
}

struct XDocExtra;
XDocExtra* Extra(xmlDoc* doc, bool make);
const xmlChar* DictionaryName(xmlDoc* doc, const char* name, size_t length);

// Short attribute values live inside their text node, where the parser's compact mode puts
// them too (libxml2 frees such a node without freeing its content).
const size_t kInlineRoom = 2 * sizeof(void*);

bool InlineText(const xmlNode* text)
{
    return text->content == (const xmlChar*)&text->properties;
}

// A value shorter than kInlineRoom and its terminator into the room of an inline text, in
// two overlapping word copies instead of a copy of variable length.
void CopyInline(xmlChar* to, const std::string& value)
{
    const size_t n = value.size() + 1; // 1 to kInlineRoom
    const char* from = value.c_str();
    if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (size_t i = 0; i < n; i++) to[i] = (xmlChar)from[i];
    }
}

// What xmlNewProp makes, at less cost: the name comes from the document's dictionary (made
// here when the document has none), a short value stays in its text node, and the list is
// not walked again to find its end. Null when the attribute is not one of the plain kind
// this covers (the caller falls back on xmlNewProp then).
xmlAttr* NewAttribute(xmlNode* node, xmlAttr* last, const char* name, size_t length, const std::string& value)
{
    // The structures are filled field by field as the 2.9 series lays them out; any other
    // series takes xmlNewProp.
#if LIBXML_VERSION < 20900 || LIBXML_VERSION >= 21000
    (void)node, (void)last, (void)name, (void)length, (void)value;
    return nullptr;
#endif
    xmlDoc* doc = node->doc;
    // Documents with a declaration of ids, and texts that are not ASCII, need what
    // xmlNewProp checks.
    if (!doc || doc->type != XML_DOCUMENT_NODE || doc->intSubset || doc->extSubset || length > INT_MAX ||
        value.size() > INT_MAX)
        return nullptr;
    for (unsigned char c : value)
        if (c >= 0x80) return nullptr;
    const xmlChar* dictName = DictionaryName(doc, name, length);
    if (!dictName) return nullptr;
    // The structures are cleared field by field: a memset of their size is a slow string
    // instruction here, for thousands of attributes.
    xmlNode* text = (xmlNode*)xmlMalloc(sizeof(xmlNode));
    if (!text) return nullptr;
    text->_private = nullptr;
    text->type = XML_TEXT_NODE;
    text->name = xmlStringText;
    text->children = text->last = text->parent = text->next = text->prev = nullptr;
    text->doc = doc;
    text->ns = nullptr;
    text->properties = nullptr;
    text->nsDef = nullptr;
    text->psvi = nullptr;
    text->line = 0;
    text->extra = 0;
    if (value.size() < kInlineRoom) {
        text->content = (xmlChar*)&text->properties;
        CopyInline(text->content, value);
    } else {
        text->content = xmlStrndup((const xmlChar*)value.data(), (int)value.size());
        if (!text->content) {
            xmlFree(text);
            return nullptr;
        }
    }
    xmlAttr* a = (xmlAttr*)xmlMalloc(sizeof(xmlAttr));
    if (!a) {
        xmlFreeNode(text);
        return nullptr;
    }
    a->_private = nullptr;
    a->type = XML_ATTRIBUTE_NODE;
    a->name = dictName;
    a->children = a->last = text;
    a->parent = node;
    a->next = a->prev = nullptr;
    a->doc = doc;
    a->ns = nullptr;
    a->atype = (xmlAttributeType)0;
    a->psvi = nullptr;
    text->parent = (xmlNode*)a;
    if (last) {
        last->next = a;
        a->prev = last;
    } else {
        node->properties = a;
    }
    return a;
}

// What xmlSetProp does for a name without a prefix, but a value written again (a list's
// record count, for one) goes into the text it replaces instead of a new node.
void SetAttribute(xmlNode* node, std::string_view name, const std::string& value)
{
    char buf[256];
    std::string big;
    const char* n;
    if (name.size() < sizeof buf) {
        std::memcpy(buf, name.data(), name.size());
        buf[name.size()] = 0;
        n = buf;
    } else {
        big.assign(name);
        n = big.c_str();
    }
    if (node->type == XML_ELEMENT_NODE && name.find(':') == std::string_view::npos &&
        value.find('\0') == std::string::npos) {
        // Attributes made here carry a hash of their name, so that looking for a name
        // among many of them compares names only where the hashes agree.
        // Eight bytes at a time: names are long and share their starts.
        uint64_t h = 14695981039346656037ull ^ name.size();
        size_t i = 0;
        for (; i + 8 <= name.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, name.data() + i, 8);
            h = (h ^ w) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        }
        if (i < name.size()) {
            uint64_t w = 0;
            std::memcpy(&w, name.data() + i, name.size() - i);
            h = (h ^ w) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        }
        const uintptr_t hash = (uintptr_t)h | 1;
        xmlAttr* a = node->properties;
        xmlAttr* last = nullptr;
        for (; a; last = a, a = a->next) {
            if (a->ns || !a->name || (a->_private && (uintptr_t)a->_private != hash)) continue;
            const xmlChar* x = a->name;
            const char* y = n;
            while (*x && *x == (xmlChar)*y) x++, y++;
            if (*x != (xmlChar)*y) continue;
            xmlNode* t = a->children;
            if (a->atype == XML_ATTRIBUTE_ID || !t || t->next || t->type != XML_TEXT_NODE) break;
            if (InlineText(t)) {
                if (value.size() < kInlineRoom) {
                    CopyInline(t->content, value);
                    return;
                }
                xmlChar* own = xmlStrndup((const xmlChar*)value.data(), (int)value.size());
                if (!own) STORAGE_FAIL(kFailNil);
                t->properties = nullptr;
                t->nsDef = nullptr;
                t->content = own;
                return;
            }
            if (!OwnTextBlock(t)) break;
            const size_t have = std::strlen((const char*)t->content);
            if (have < value.size()) {
                xmlChar* grown = (xmlChar*)xmlRealloc(t->content, value.size() + 1);
                if (!grown) STORAGE_FAIL(kFailNil);
                t->content = grown;
            }
            std::memcpy(t->content, value.c_str(), value.size() + 1);
            return;
        }
        // Not there: what xmlSetProp makes then, without its second search.
        if (!a) {
            a = NewAttribute(node, last, name.data(), name.size(), value);
            if (!a) a = xmlNewProp(node, (const xmlChar*)n, (const xmlChar*)value.c_str());
            if (!a) STORAGE_FAIL(kFailNil);
            a->_private = (void*)hash;
            return;
        }
    }
    if (!xmlSetProp(node, (const xmlChar*)n, (const xmlChar*)value.c_str())) STORAGE_FAIL(kFailNil);
}

// Finds attributes by name. Records are written in the order their formats name the
// fields, so each search first tries the attribute after the one found last; and once every
// attribute of the element has been found, the names still asked for are simply absent.
struct AttributeFinder {
    struct Entry {
        xmlAttr* attr;
        size_t length;
        bool found;
    };
    Entry small[48];
    std::vector<Entry> large;
    Entry* entries = small;
    size_t count = 0;
    size_t unfound = 0;
    size_t cursor = 0; // the entry after the one found last
    uint64_t present = 0; // NameBit of every attribute

    explicit AttributeFinder(xmlNode* node)
    {
        const size_t room = sizeof small / sizeof small[0];
        for (xmlAttr* a = node ? node->properties : nullptr; a; a = a->next) {
            const Entry e{a, a->name ? std::strlen((const char*)a->name) : 0, false};
            present |= NameBit((const char*)a->name, e.length);
            if (count < room) {
                small[count] = e;
            } else {
                if (count == room) large.assign(small, small + room);
                large.push_back(e);
            }
            count++;
        }
        if (count > room) entries = large.data();
        unfound = count;
    }

    bool Named(const Entry& e, std::string_view name) const
    {
        return e.length == name.size() && std::memcmp(e.attr->name, name.data(), name.size()) == 0;
    }

    xmlAttr* Take(size_t i)
    {
        if (!entries[i].found) {
            entries[i].found = true;
            unfound--;
        }
        cursor = i + 1;
        return entries[i].attr;
    }

    xmlAttr* Find(std::string_view name, uint64_t bit)
    {
        if (unfound == 0 || !(present & bit)) return nullptr;
        if (cursor < count && Named(entries[cursor], name)) return Take(cursor);
        for (size_t i = 0; i < count; i++)
            if (Named(entries[i], name)) return Take(i);
        return nullptr;
    }
};

// The attribute's value, unescaped, in the value buffer; answers its length.
size_t AttributeValue(xmlAttr* a, std::string& out)
{
    out.clear();
    xmlNode* c = a->children;
    if (c && !c->next && c->type == XML_TEXT_NODE && c->content) {
        out.assign((const char*)c->content);
    } else if (c) {
        xmlChar* v = xmlNodeListGetString(a->doc, c, 1);
        if (v) {
            out.assign((const char*)v);
            xmlFree(v);
        }
    }
    size_t n = UnescapeInPlace(out.data(), out.size());
    out.resize(n);
    return n;
}

void CopyBounded(char* dst, size_t size, const std::string& value)
{
    if (!dst || size == 0) return;
    size_t n = value.size();
    if (n > size - 1) n = size - 1;
    std::memcpy(dst, value.data(), n);
    dst[n] = 0;
}

} // namespace

// ---------------------------------------------------------------------------------
// Spooled texts

// A story's text past kSpillAt bytes leaves the tree for an unnamed temporary file, both
// while a document is written and while one is read, so that the memory a document holds
// does not grow with its text. The element's text is then the file's bytes (stored bytes,
// already unescaped from XML) followed by its text children.
namespace {

const short kSpoolFull = -34; // the disk is full
const short kSpoolIO = -36;

} // namespace

int OpenSpoolFile();

struct XSpool {
    int fd = -1;            // made when the bytes first outgrow the buffer
    uint64_t size = 0;      // bytes in the file and in the buffer
    uint64_t flushed = 0;   // bytes in the file
    std::string buffer;
    bool markup = false;    // records of a run list as markup, else an element's text

    ~XSpool()
    {
        if (fd >= 0) close(fd);
    }

    void Flush()
    {
        if (fd < 0) fd = OpenSpoolFile();
        if (fd < 0) STORAGE_FAIL(kSpoolIO);
        size_t at = 0;
        while (at < buffer.size()) {
            ssize_t n = pwrite(fd, buffer.data() + at, buffer.size() - at, (off_t)(flushed + at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) STORAGE_FAIL(kSpoolFull);
            at += (size_t)n;
        }
        flushed += buffer.size();
        buffer.clear();
    }

    void Append(const char* data, size_t len)
    {
        buffer.append(data, len);
        size += len;
        if (buffer.size() >= kSpoolBuffer) Flush();
    }

    void Clear()
    {
        size = flushed = 0;
        buffer.clear();
    }

    // Up to n bytes from at; answers how many.
    size_t ReadAt(uint64_t at, char* out, size_t n)
    {
        if (at >= size) return 0;
        if (n > size - at) n = (size_t)(size - at);
        if (flushed == 0) {
            std::memcpy(out, buffer.data() + at, n);
            return n;
        }
        if (!buffer.empty()) Flush();
        size_t got = 0;
        while (got < n) {
            ssize_t r = pread(fd, out + got, n - got, (off_t)(at + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) STORAGE_FAIL(kSpoolIO);
            got += (size_t)r;
        }
        return got;
    }

    static constexpr size_t kSpoolBuffer = 1 << 20;
};

namespace {

// What a document keeps beside its tree: the elements unlinked from it and its spools.
// Attribute names looked up in a document's dictionary, by the address of the name given
// (the parsed formats'): a hit is taken only when its text is the name's.
struct XNameCache {
    struct Entry {
        const char* key = nullptr;
        size_t length = 0;
        const xmlChar* name = nullptr;
    };
    const xmlDict* dict = nullptr;
    Entry entries[512];
};

struct XDocExtra {
    std::unique_ptr<XNameCache> names;
    xmlNode* holder = nullptr;
    std::vector<std::unique_ptr<XSpool>> spools;
    bool bufferRecords = false; // records go into their lists as markup (see kRecord)
    bool failed = false;        // a record could not be kept: the document must not be saved
};

// Markup escapes of text content and, with the quote and the white space a parser would
// fold, of attribute values.
void EscapeMarkup(std::string& out, const char* s, size_t n, bool value)
{
    // Bytes that may need a reference: 1 in text and values, 2 in values only.
    static const struct Marks {
        unsigned char of[256] = {};
        Marks()
        {
            for (unsigned char c : std::string_view("<>&\r")) of[c] = 3;
            for (unsigned char c : std::string_view("\"\n\t")) of[c] = 2;
        }
    } marks;
    const unsigned char need = value ? 2 : 1;
    size_t from = 0;
    for (size_t i = 0; i < n; i++) {
        if (!(marks.of[(unsigned char)s[i]] & need)) continue;
        const char* ref;
        switch (s[i]) {
        case '<': ref = "&lt;"; break;
        case '>': ref = "&gt;"; break;
        case '&': ref = "&amp;"; break;
        case '\r': ref = "&#13;"; break;
        case '"': if (!value) continue; ref = "&quot;"; break;
        case '\n': if (!value) continue; ref = "&#10;"; break;
        case '\t': if (!value) continue; ref = "&#9;"; break;
        default: continue;
        }
        out.append(s + from, i - from);
        out.append(ref);
        from = i + 1;
    }
    out.append(s + from, n - from);
}

void EscapeText(std::string& out, const char* s, size_t n) { EscapeMarkup(out, s, n, false); }
void EscapeValue(std::string& out, const char* s, size_t n) { EscapeMarkup(out, s, n, true); }

XDocExtra* Extra(xmlDoc* doc, bool make)
{
    if (!doc) return nullptr;
    if (!doc->_private && make) doc->_private = new XDocExtra;
    return (XDocExtra*)doc->_private;
}

const xmlChar* DictionaryName(xmlDoc* doc, const char* name, size_t length)
{
    if (!doc->dict) {
        doc->dict = xmlDictCreate();
        if (!doc->dict) return nullptr;
    }
    XDocExtra* extra = Extra(doc, true);
    if (!extra->names || extra->names->dict != doc->dict) {
        extra->names.reset(new XNameCache);
        extra->names->dict = doc->dict;
    }
    XNameCache::Entry& e =
        extra->names->entries[(size_t)(((uint64_t)(uintptr_t)name * 0x9E3779B97F4A7C15ull) >> 55)];
    if (e.key == name && e.length == length && std::memcmp(e.name, name, length) == 0) return e.name;
    const xmlChar* found = xmlDictLookup(doc->dict, (const xmlChar*)name, (int)length);
    if (found) e = XNameCache::Entry{name, length, found};
    return found;
}

} // namespace

int OpenSpoolFile()
{
    std::string folder;
    if (platform::PrivateTempFolder(folder) != 0 || folder.empty()) folder = "/tmp/";
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Without unnamed files: a name made exclusively and removed at once.
    std::string name = folder + "spool-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

namespace {

const size_t kSpillAt = 1 << 20;

XSpool* SpoolOf(const xmlNode* element)
{
    return element && element->type == XML_ELEMENT_NODE ? (XSpool*)element->_private : nullptr;
}

bool SpillsText(const xmlNode* element)
{
    return element && element->type == XML_ELEMENT_NODE && element->name &&
           std::strcmp((const char*)element->name, "TEXT") == 0;
}

// Moves the element's text into a new spool; its text children go, its comments too.
XSpool* Spill(xmlNode* element)
{
    if (XSpool* s = SpoolOf(element)) return s;
    XDocExtra* extra = Extra(element->doc, true);
    std::unique_ptr<XSpool> spool(new XSpool);
    for (xmlNode* c = element->children; c;) {
        xmlNode* next = c->next;
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE || c->type == XML_COMMENT_NODE) {
            if (c->type != XML_COMMENT_NODE && c->content)
                spool->Append((const char*)c->content, std::strlen((const char*)c->content));
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
        c = next;
    }
    extra->spools.push_back(std::move(spool));
    element->_private = extra->spools.back().get();
    return extra->spools.back().get();
}

bool BuffersRecords(const xmlNode* list)
{
    XDocExtra* extra = list ? Extra(list->doc, false) : nullptr;
    return extra && extra->bufferRecords && list->type == XML_ELEMENT_NODE &&
           (!list->_private || ((XSpool*)list->_private)->markup);
}

XSpool* RecordSpool(xmlNode* list)
{
    if (XSpool* s = SpoolOf(list)) return s;
    XDocExtra* extra = Extra(list->doc, true);
    extra->spools.emplace_back(new XSpool);
    XSpool* s = extra->spools.back().get();
    s->markup = true;
    list->_private = s;
    return s;
}

// Parse errors of a list's own markup are noted, not shown.
void QuietFragmentError(void* context, xmlErrorPtr error)
{
    if (error && error->level >= XML_ERR_ERROR) *(bool*)context = true;
}

void MaterializeRecords(xmlNode* list)
{
    XSpool* spool = SpoolOf(list);
    if (!spool || !spool->markup || spool->size == 0) return;
    if (spool->size > (uint64_t)INT_MAX) STORAGE_FAIL(kFailNil);
    std::string data((size_t)spool->size, '\0');
    spool->ReadAt(0, data.data(), data.size());
    xmlNode* nodes = nullptr;
    bool noted = false;
    xmlStructuredErrorFunc oldFunc = xmlStructuredError;
    void* oldContext = xmlStructuredErrorContext;
    xmlSetStructuredErrorFunc(&noted, QuietFragmentError);
    xmlParserErrors code = xmlParseInNodeContext(list, data.data(), (int)data.size(), XML_PARSE_NONET, &nodes);
    xmlSetStructuredErrorFunc(oldContext, oldFunc);
    if (code != XML_ERR_OK) {
        xmlFreeNodeList(nodes);
        STORAGE_FAIL(kFailNil);
    }
    spool->Clear();
    for (xmlNode* n = nodes; n;) {
        xmlNode* next = n->next;
        n->next = n->prev = nullptr;
        n->parent = nullptr;
        xmlAddChild(list, n);
        n = next;
    }
}

} // namespace

bool HasStoredText(xmlNode* element)
{
    if (!element) return false;
    if (XSpool* s = SpoolOf(element); s && s->size > 0) return true;
    for (xmlNode* c = element->children; c; c = c->next)
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content && c->content[0])
            return true;
    return false;
}

// ---------------------------------------------------------------------------------
// CStream

struct CStream::Index {
    std::unordered_map<std::string_view, xmlNode*> byName;
    xmlNode* last = nullptr;
};

// A record element being written as markup: its attributes, then its parts (texts and the
// elements made under it, in the order they were made), closed when its handle goes.
struct CStream::Markup {
    CStream* parent = nullptr; // the record element this one goes into, or null
    size_t slot = 0;           // its part there
    xmlNode* list = nullptr;   // the run list that takes a record, for the outermost one
    std::string name;
    std::string attrs;
    struct Name {
        size_t at, length, end; // the name's bytes in attrs, and where its value ends
    };
    std::vector<Name> names;
    // Parts in use are the first partCount: the strings after them keep their room for the
    // next records that take this markup from the pool.
    std::vector<std::string> parts;
    size_t partCount = 0;
    bool textLast = false;
    uint64_t present = 0; // NameBit of every name written, so that a new name is not searched

    std::string& NewPart()
    {
        if (partCount < parts.size()) parts[partCount].clear();
        else parts.emplace_back();
        return parts[partCount++];
    }
    bool PartsEmpty() const
    {
        for (size_t i = 0; i < partCount; i++)
            if (!parts[i].empty()) return false;
        return true;
    }

    xmlDoc* Doc() const
    {
        const Markup* m = this;
        while (m->parent) m = m->parent->fMarkup;
        return m->list ? m->list->doc : nullptr;
    }
};

// Records come and go by the thousand: their markup buffers are kept for the next ones.
// The pool is a plain array that no exit tears down, so that records finished late still
// find it and the buffers it keeps stay reachable.
CStream::MarkupPool& CStream::Pool()
{
    static MarkupPool pool;
    return pool;
}

CStream::Markup* CStream::TakeMarkup()
{
    MarkupPool& pool = Pool();
    if (pool.count == 0) return new Markup;
    return pool.kept[--pool.count];
}

void CStream::GiveMarkup(Markup* m)
{
    MarkupPool& pool = Pool();
    if (pool.count >= MarkupPool::kRoom || m->attrs.capacity() > 65536) {
        delete m;
        return;
    }
    m->parent = nullptr;
    m->slot = 0;
    m->list = nullptr;
    m->name.clear();
    m->attrs.clear();
    m->names.clear();
    m->partCount = 0;
    size_t room = 0;
    for (const std::string& p : m->parts) room += p.capacity();
    if (m->parts.size() > 256 || room > 65536) m->parts.clear();
    m->textLast = false;
    m->present = 0;
    pool.kept[pool.count++] = m;
}

void CStream::MarkupAttribute(std::string_view name, const std::string& value)
{
    Markup& m = *fMarkup;
    const uint64_t bit = NameBit(name.data(), name.size());
    for (size_t i = (m.present & bit) ? 0 : m.names.size(); i < m.names.size(); i++) {
        Markup::Name& n = m.names[i];
        if (n.length != name.size() || std::memcmp(m.attrs.data() + n.at, name.data(), name.size()) != 0) continue;
        // Written again: the old pair goes.
        const size_t from = n.at - 1, cut = n.end - from;
        m.attrs.erase(from, cut);
        m.names.erase(m.names.begin() + (std::ptrdiff_t)i);
        for (size_t k = i; k < m.names.size(); k++) {
            m.names[k].at -= cut;
            m.names[k].end -= cut;
        }
        break;
    }
    const size_t at = m.attrs.size() + 1;
    // Numbers and escaped texts, the values records hold, have nothing to escape: the pair
    // then goes in as one piece.
    static const struct Escaped {
        bool any[256] = {};
        Escaped() { for (unsigned char c : std::string_view("<>&\r\"\n\t")) any[c] = true; }
    } escaped;
    bool plain = true;
    for (unsigned char c : value) plain = plain && !escaped.any[c];
    if (plain) {
        const size_t old = m.attrs.size();
        m.attrs.resize(old + name.size() + value.size() + 4);
        char* p = m.attrs.data() + old;
        *p++ = ' ';
        std::memcpy(p, name.data(), name.size());
        p += name.size();
        *p++ = '=';
        *p++ = '"';
        std::memcpy(p, value.data(), value.size());
        p[value.size()] = '"';
    } else {
        m.attrs.reserve(m.attrs.size() + name.size() + value.size() + 4);
        m.attrs += ' ';
        m.attrs.append(name.data(), name.size());
        m.attrs += "=\"";
        EscapeValue(m.attrs, value.data(), value.size());
        m.attrs += '"';
    }
    m.names.push_back(Markup::Name{at, name.size(), m.attrs.size()});
    m.present |= bit;
}

void CStream::FinishMarkup()
{
    Markup& m = *fMarkup;
    try {
        if (!m.parent) {
            // The outermost record goes into its list's spool as it is put together.
            XSpool* spool = RecordSpool(m.list);
            const bool empty = m.PartsEmpty();
            spool->Append("<", 1);
            spool->Append(m.name.data(), m.name.size());
            spool->Append(m.attrs.data(), m.attrs.size());
            if (empty) {
                spool->Append("/>", 2);
            } else {
                spool->Append(">", 1);
                for (size_t i = 0; i < m.partCount; i++) spool->Append(m.parts[i].data(), m.parts[i].size());
                spool->Append("</", 2);
                spool->Append(m.name.data(), m.name.size());
                spool->Append(">", 1);
            }
            return;
        }
        // An inner record goes straight into its part of the record it is in, a string that
        // keeps its room from earlier records.
        std::string& piece = m.parent->fMarkup->parts[m.slot];
        piece.clear();
        piece += '<';
        piece += m.name;
        piece += m.attrs;
        if (m.PartsEmpty()) {
            piece += "/>";
        } else {
            piece += '>';
            for (size_t i = 0; i < m.partCount; i++) piece += m.parts[i];
            piece += "</";
            piece += m.name;
            piece += '>';
        }
    } catch (...) {
        // Destructors do not fail: the document remembers it cannot be saved whole.
        if (XDocExtra* extra = Extra(m.Doc(), false)) extra->failed = true;
        else if (xmlDoc* doc = m.Doc()) {
            try {
                Extra(doc, true)->failed = true;
            } catch (...) {
            }
        }
    }
}

void CStream::Materialize()
{
    MaterializeRecords(fNode);
}

CStream::CStream(CStream* parent, const char* name, short create)
    : fNode(nullptr), fOwnDoc(nullptr), fMarkup(nullptr), fIndex(nullptr), fWalked(0), fText(nullptr),
      fTextLength(0), fTextRoom(0)
{
    if (parent && name && create &&
        (parent->fMarkup || (create == kRecord && !parent->fOwnDoc && BuffersRecords(parent->fNode)))) {
        std::unique_ptr<Markup> m(TakeMarkup());
        m->name = name;
        if (parent->fMarkup) {
            Markup& up = *parent->fMarkup;
            m->parent = parent;
            m->slot = up.partCount;
            up.NewPart();
            up.textLast = false;
        } else {
            m->list = parent->fNode;
        }
        fMarkup = m.release();
        return;
    }
    if (parent) {
        if (!parent->fNode || !name) STORAGE_FAIL(kFailNil);
        if (create) {
            fNode = xmlNewChild(parent->fNode, nullptr, (const xmlChar*)name, nullptr);
            STORAGE_NIL(fNode);
        } else {
            fNode = parent->FindChild(name);
            STORAGE_NIL(fNode);
        }
    } else if (create == 1 && name) {
        // An element outside the stored document lives in a scratch document of its own.
        fOwnDoc = xmlNewDoc((const xmlChar*)"1.0");
        STORAGE_NIL(fOwnDoc);
        fNode = xmlNewDocNode(fOwnDoc, nullptr, (const xmlChar*)name, nullptr);
        if (!fNode) {
            FreeStorageDocument(fOwnDoc);
            fOwnDoc = nullptr;
            STORAGE_FAIL(kFailNil);
        }
        xmlDocSetRootElement(fOwnDoc, fNode);
    }
}

CStream::~CStream()
{
    if (fMarkup) {
        FinishMarkup();
        GiveMarkup(fMarkup);
    }
    delete fIndex;
    if (fOwnDoc) FreeStorageDocument(fOwnDoc);
}

short CStream::Unlink()
{
    if (!fNode || !fNode->parent) return 0;
    xmlDoc* doc = fNode->doc;
    xmlUnlinkNode(fNode);
    if (doc) {
        // Handles may still point into the element: keep it until the document goes.
        XDocExtra* extra = Extra(doc, true);
        if (!extra->holder) extra->holder = xmlNewDocNode(doc, nullptr, (const xmlChar*)"unlinked", nullptr);
        if (extra->holder) xmlAddChild(extra->holder, fNode);
    }
    return 0;
}

xmlNode* CStream::FindNode(xmlNode* first, const char* name)
{
    for (xmlNode* n = first; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, (const xmlChar*)name)) return n;
    return nullptr;
}

void CStream::BuildIndex()
{
    if (!fIndex) fIndex = new Index;
    fIndex->byName.clear();
    for (xmlNode* n = fNode->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && n->name)
            fIndex->byName.emplace(std::string_view((const char*)n->name), n);
    fIndex->last = fNode->last;
}

xmlNode* CStream::FindChild(const char* name)
{
    if (!fNode || !name) return nullptr;
    MaterializeRecords(fNode);
    if (fIndex) {
        auto it = fIndex->byName.find(std::string_view(name));
        if (it != fIndex->byName.end() && it->second->parent == fNode) return it->second;
        // A stale entry, or children added since the index was made.
        if (it != fIndex->byName.end() || fNode->last != fIndex->last) {
            BuildIndex();
            it = fIndex->byName.find(std::string_view(name));
            if (it != fIndex->byName.end() && it->second->parent == fNode) return it->second;
        }
        return nullptr;
    }
    long walked = 0;
    xmlNode* found = nullptr;
    for (xmlNode* n = fNode->children; n; n = n->next) {
        walked++;
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, (const xmlChar*)name)) {
            found = n;
            break;
        }
    }
    // A handle that keeps searching many children switches to an index, so that loading
    // numbered records one after the other stays linear.
    fWalked += walked;
    if (fWalked > 256) BuildIndex();
    return found;
}

short CStream::Read(unsigned char** out, long* outLen)
{
    if (!out || !fNode) return 0;
    xmlChar* content = xmlNodeGetContent(fNode);
    XSpool* spool = SpoolOf(fNode);
    const size_t spooled = spool ? (size_t)spool->size : 0;
    if (!content && !spooled) return 0;
    size_t tail = content ? std::strlen((const char*)content) : 0;
    size_t n = spooled + tail;
    if (n == 0) {
        xmlFree(content);
        return 0;
    }
    unsigned char* block = (unsigned char*)XAlloc(n + 1);
    if (!block) {
        xmlFree(content);
        STORAGE_FAIL(kFailNil);
    }
    try {
        if (spooled) spool->ReadAt(0, (char*)block, spooled);
    } catch (...) {
        XFree(block);
        xmlFree(content);
        throw;
    }
    if (tail) std::memcpy(block + spooled, content, tail);
    block[n] = 0;
    xmlFree(content);
    *out = block;
    if (outLen) *outLen = (long)n;
    return 0;
}

namespace {

// The library cuts a text node longer than ten million bytes when it parses one, so long
// texts are stored as several nodes, each after an empty comment, which reading skips.
const size_t kTextNodeLimit = 8000000;

} // namespace

short CStream::Write(const unsigned char* data, long len)
{
    if (fMarkup) {
        if (!data || len <= 0) return 0;
        Markup& m = *fMarkup;
        if (!m.textLast) {
            m.NewPart();
            m.textLast = true;
        }
        EscapeText(m.parts[m.partCount - 1], (const char*)data, (size_t)len);
        return 0;
    }
    if (!fNode) STORAGE_FAIL(kFailNil);
    if (!data || len <= 0) return 0;
    if ((unsigned long)len >= kTextNodeLimit * 64) STORAGE_FAIL(kFailNil);
    if (XSpool* spool = SpoolOf(fNode)) {
        spool->Append((const char*)data, (size_t)len);
        return 0;
    }
    xmlNode* last = fNode->last;
    if (!(fText && last == fText && fText->parent == fNode)) {
        // Take over the text that ends the element, measured once.
        fText = nullptr;
        if (last && last->type == XML_TEXT_NODE && last->name == xmlStringText && OwnTextBlock(last)) {
            fText = last;
            fTextLength = std::strlen((const char*)last->content);
            fTextRoom = fTextLength + 1;
        }
    }
    if (SpillsText(fNode) && (fText ? fTextLength : 0) + (size_t)len > kSpillAt) {
        fText = nullptr;
        Spill(fNode)->Append((const char*)data, (size_t)len);
        return 0;
    }
    while (len > 0) {
        if (fText && fTextLength < kTextNodeLimit) {
            // A handle keeps appending to its text node, growing the content geometrically,
            // so that a story's many chunks cost linear time.
            size_t piece = std::min((size_t)len, kTextNodeLimit - fTextLength);
            size_t need = fTextLength + piece + 1;
            if (need > fTextRoom) {
                size_t room = std::max(need, std::min(fTextRoom * 2, kTextNodeLimit + 1));
                xmlChar* grown = (xmlChar*)xmlRealloc(fText->content, room);
                STORAGE_NIL(grown);
                fText->content = grown;
                fTextRoom = room;
            }
            std::memcpy(fText->content + fTextLength, data, piece);
            fTextLength += piece;
            fText->content[fTextLength] = 0;
            data += piece;
            len -= (long)piece;
            continue;
        }
        // A new text node, linked by hand: adding it as a child would merge it into the
        // text before it. A comment parts it from that text in the file.
        if (fNode->last && fNode->last->type == XML_TEXT_NODE) {
            xmlNode* mark = xmlNewDocComment(fNode->doc, (const xmlChar*)"");
            STORAGE_NIL(mark);
            xmlAddChild(fNode, mark);
        }
        size_t piece = std::min((size_t)len, kTextNodeLimit);
        xmlNode* text = xmlNewDocTextLen(fNode->doc, (const xmlChar*)data, (int)piece);
        STORAGE_NIL(text);
        xmlNode* before = fNode->last;
        text->parent = fNode;
        text->doc = fNode->doc;
        text->prev = before;
        if (before) before->next = text;
        else fNode->children = text;
        fNode->last = text;
        fText = OwnTextBlock(text) ? text : nullptr;
        fTextLength = piece;
        fTextRoom = piece + 1;
        data += piece;
        len -= (long)piece;
    }
    return 0;
}

namespace {

// The argument of a pair: the next one of the list, refused when it is not of the kind the
// code takes (a mistake of the caller that would otherwise write through a wrong pointer).
struct ArgReader {
    const SArg* args;
    size_t n;
    size_t next = 0;

    const SArg& Take(std::initializer_list<SArg::Type> kinds, bool allowNone)
    {
        static const SArg none;
        const SArg& a = next < n ? args[next] : none;
        next++;
        if (a.fType == SArg::kNone && allowNone) return a;
        for (SArg::Type k : kinds)
            if (a.fType == k) return a;
        Failure(kFailNot, __LINE__, kFileName);
    }
};

template <class T>
const T& Record(const SArg& a)
{
    static const T zero{};
    return a.fAddress ? *(const T*)a.fAddress : zero;
}

uint64_t Widened32(int64_t v)
{
    return (uint64_t)(int64_t)(int32_t)v;
}

// The text of a value under its code, appended to v. Each code has its width, whatever the
// width of the value passed.
void AppendValue(std::string& v, const Format::Pair& f, ArgReader& in)
{
    switch (f.code) {
    case 'd': AppendSigned(v, (int16_t)in.Take({SArg::kNumber}, false).fNumber); break;
    case 'l': AppendSigned(v, (int32_t)in.Take({SArg::kNumber}, false).fNumber); break;
    case 'u': AppendUnsigned(v, Widened32(in.Take({SArg::kNumber}, false).fNumber), 10); break;
    case 'h': AppendUnsigned(v, Widened32(in.Take({SArg::kNumber}, false).fNumber), 16); break;
    case 'b': AppendUnsigned(v, Widened32(in.Take({SArg::kNumber}, false).fNumber), 2); break;
    case 'v': {
        const SArg& a = in.Take({SArg::kInt64, SArg::kNumber}, true);
        AppendUnsigned(v, a.fType == SArg::kNumber ? (uint64_t)a.fNumber : Record<uint64_t>(a), 10);
        break;
    }
    case 's':
    case 'r': {
        const SArg& a = in.Take({SArg::kText}, true);
        if (a.fAddress) {
            const char* t = (const char*)a.fAddress;
            EscapeStorage(v, t, a.fRoom ? strnlen(t, a.fRoom) : std::strlen(t));
        }
        break;
    }
    case 'p': {
        const SArg& a = in.Take({SArg::kPascal}, true);
        if (a.fAddress) {
            const unsigned char* t = (const unsigned char*)a.fAddress;
            size_t len = t[0];
            if (a.fRoom && len > a.fRoom - 1) len = a.fRoom - 1;
            EscapeStorage(v, (const char*)t + 1, len);
        }
        break;
    }
    case 'C': {
        const RGBColor& k = Record<RGBColor>(in.Take({SArg::kColor}, true));
        v += 'r'; AppendSigned(v, k.red);
        v += 'g'; AppendSigned(v, k.green);
        v += 'b'; AppendSigned(v, k.blue);
        break;
    }
    case 'B': {
        const XBorder& k = Record<XBorder>(in.Take({SArg::kBorder}, true));
        v += 's'; AppendSigned(v, k.borderSize);
        v += 't'; AppendSigned(v, k.borderType);
        v += 'r'; AppendSigned(v, k.borderTint.red);
        v += 'g'; AppendSigned(v, k.borderTint.green);
        v += 'b'; AppendSigned(v, k.borderTint.blue);
        v += 'p'; AppendSigned(v, k.borderSpace);
        break;
    }
    case 'S': {
        const XShade& k = Record<XShade>(in.Take({SArg::kShade}, true));
        v += 't'; AppendSigned(v, k.patternType);
        v += 'r'; AppendSigned(v, k.patternTint.red);
        v += 'g'; AppendSigned(v, k.patternTint.green);
        v += 'b'; AppendSigned(v, k.patternTint.blue);
        v += 's'; AppendSigned(v, k.patternFill.red);
        v += 'h'; AppendSigned(v, k.patternFill.green);
        v += 'c'; AppendSigned(v, k.patternFill.blue);
        break;
    }
    case 'W': {
        const XWidth& k = Record<XWidth>(in.Take({SArg::kWidth}, true));
        v += 't'; AppendSigned(v, k.type);
        v += 'w'; AppendSigned(v, k.value);
        break;
    }
    case 'H': {
        const XHeight& k = Record<XHeight>(in.Take({SArg::kHeight}, true));
        v += 'h'; AppendSigned(v, k.rule);
        v += 'v'; AppendSigned(v, k.value);
        break;
    }
    case 'P': {
        const Point& k = Record<Point>(in.Take({SArg::kPoint}, true));
        v += 'v'; AppendSigned(v, k.v);
        v += 'h'; AppendSigned(v, k.h);
        break;
    }
    case 'R': {
        const Rect& k = Record<Rect>(in.Take({SArg::kRect}, true));
        v += 't'; AppendSigned(v, k.top);
        v += 'l'; AppendSigned(v, k.left);
        v += 'b'; AppendSigned(v, k.bottom);
        v += 'r'; AppendSigned(v, k.right);
        break;
    }
    case 'V': {
        const XRevisionMark& k = Record<XRevisionMark>(in.Take({SArg::kRevision}, true));
        v += 'i'; AppendSigned(v, k.id);
        v += 't'; AppendSigned(v, k.type);
        v += 'a'; AppendSigned(v, k.author);
        v += 'd'; AppendSigned(v, k.date);
        break;
    }
    case 't': {
        const tenor& k = Record<tenor>(in.Take({SArg::kTenor}, true));
        v += 'a'; AppendSigned(v, k.a);
        v += 'r'; AppendSigned(v, k.r);
        break;
    }
    }
}

} // namespace

short CStream::WriteArgs(const unsigned short* text, long count, const char* format, const SArg* args, size_t n)
{
    if (!fNode && !fMarkup) STORAGE_FAIL(kFailNil);
    if (text && count > 0) {
        // Units below 0x80 are their own UTF-8 bytes: a text of them alone is escaped
        // straight from the units, into a buffer that keeps its room between calls.
        static std::unique_ptr<char[]> ascii;
        static size_t asciiRoom = 0;
        const size_t need = (size_t)count * 3;
        if (need > asciiRoom) {
            const size_t room = std::max(need, asciiRoom * 2);
            ascii.reset(new char[room]);
            asciiRoom = room;
        }
        const uint8_t* bytes = (const uint8_t*)text;
        const bool* kept = Kept().kept;
        static const char hex[] = "0123456789ABCDEF";
        char* out = ascii.get();
        size_t i = 0;
        for (; i < (size_t)count; i++) {
            const uint16_t u = (uint16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
            if (u >= 0x80) break;
            if (kept[u]) {
                *out++ = (char)u;
            } else {
                *out++ = '%';
                *out++ = hex[u >> 4];
                *out++ = hex[u & 15];
            }
        }
        if (i == (size_t)count) {
            Write((const unsigned char*)ascii.get(), (long)(out - ascii.get()));
        } else {
            std::string& utf8 = TextBuffer();
            Utf16ToUtf8(utf8, text, (size_t)count);
            std::string& esc = EscapeBuffer();
            esc.clear();
            EscapeStorage(esc, utf8.data(), utf8.size());
            Write((const unsigned char*)esc.data(), (long)esc.size());
        }
    }
    if (!format) return 0;

    std::string& value = ValueBuffer();
    ArgReader in{args, n};
    for (const Format::Pair& f : ParsedFormat(format).pairs) {
        // A number or a compound of numbers under a name not yet written to a record's
        // markup is formatted straight into the markup: such values have nothing to escape.
        const bool direct = fMarkup && !(fMarkup->present & f.bit) && f.code != 's' && f.code != 'r' &&
                            f.code != 'p';
        std::string& v = direct ? fMarkup->attrs : value;
        const size_t before = v.size();
        if (direct) {
            v.resize(before + f.name.size() + 3);
            char* p = v.data() + before;
            *p++ = ' ';
            std::memcpy(p, f.name.data(), f.name.size());
            p[f.name.size()] = '=';
            p[f.name.size() + 1] = '"';
        } else {
            v.clear();
        }
        try {
            AppendValue(v, f, in);
        } catch (...) {
            if (direct) v.resize(before);
            throw;
        }
        if (direct) {
            v += '"';
            fMarkup->names.push_back(Markup::Name{before + 1, f.name.size(), v.size()});
            fMarkup->present |= f.bit;
        } else if (fMarkup) {
            MarkupAttribute(f.name, v);
        } else {
            SetAttribute(fNode, f.name, v);
        }
    }
    return 0;
}

namespace {

// Of bytes, the longest start that ends on a whole UTF-8 sequence.
size_t WholeSequences(const char* bytes, size_t size)
{
    for (size_t back = 1; back <= 3 && back <= size; back++) {
        unsigned char b = (unsigned char)bytes[size - back];
        if ((b & 0xC0) == 0x80) continue;
        size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return need > back ? size - back : size;
    }
    return size;
}

} // namespace

CTextPieces::CTextPieces(xmlNode* element)
{
    fSpool = SpoolOf(element);
    for (xmlNode* c = element ? element->children : nullptr; c; c = c->next) {
        if (c->type == XML_COMMENT_NODE) continue;
        if (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE) {
            fOk = false;
            fPieces.clear();
            return;
        }
        if (c->content && c->content[0]) fPieces.push_back(c);
    }
}

void CTextPieces::Restart()
{
    fSpoolAt = 0;
    fNext = 0;
    fEscaped.clear();
    fBytes.clear();
}

int64_t CTextPieces::Units()
{
    Restart();
    int64_t units = 0;
    while (Step(nullptr, &units)) {
    }
    Restart();
    return units;
}

bool CTextPieces::Next(std::vector<uint16_t>& out)
{
    return Step(&out, nullptr);
}

bool CTextPieces::Step(std::vector<uint16_t>* out, int64_t* counted)
{
    if (!fOk) return false;
    bool last;
    const char* src;
    size_t srcLength;
    if (fSpool && fSpoolAt < fSpool->size) {
        // The spooled text first, a piece at a time.
        const size_t piece = (size_t)std::min<uint64_t>(fSpool->size - fSpoolAt, kSpoolPiece);
        const size_t at = fEscaped.size();
        fEscaped.resize(at + piece);
        fEscaped.resize(at + fSpool->ReadAt(fSpoolAt, fEscaped.data() + at, piece));
        fSpoolAt += piece;
        last = fSpoolAt >= fSpool->size && fPieces.empty();
        src = fEscaped.data();
        srcLength = fEscaped.size();
    } else {
        if (fNext >= fPieces.size()) return false;
        last = fNext + 1 == fPieces.size();
        const char* content = (const char*)fPieces[fNext++]->content;
        if (fEscaped.empty()) {
            // Decoded from the node itself, without a copy.
            src = content;
            srcLength = std::strlen(content);
        } else {
            fEscaped.append(content);
            src = fEscaped.data();
            srcLength = fEscaped.size();
        }
    }
    size_t usable = srcLength;
    if (!last) {
        if (usable >= 1 && src[usable - 1] == '%') usable -= 1;
        else if (usable >= 2 && src[usable - 2] == '%') usable -= 2;
    }
    if (!out && fBytes.empty() && littleEndian) {
        // Counting plain ASCII needs no bytes kept: a unit a byte.
        size_t n = 0;
        unsigned char seen = 0;
        for (size_t r = 0; r < usable; n++) {
            if (src[r] == '%') {
                if (r + 2 >= usable) break;
                seen |= (unsigned char)(HexValue(src[r + 1]) * 16 + HexValue(src[r + 2]));
                r += 3;
            } else {
                seen |= (unsigned char)src[r++];
            }
        }
        if (seen < 0x80) {
            *counted += (int64_t)n;
            if (src == fEscaped.data()) fEscaped.erase(0, usable);
            else fEscaped.assign(src + usable, srcLength - usable);
            return true;
        }
    }
    // The escapes decoded in one pass; an incomplete one at the end gives no byte.
    const size_t base = fBytes.size();
    fBytes.resize(base + usable);
    char* const start = fBytes.data() + base;
    char* w = start;
    unsigned char seen = 0;
    for (size_t r = 0; r < usable;) {
        char c = src[r];
        if (c == '%') {
            if (r + 2 >= usable) break;
            c = (char)(HexValue(src[r + 1]) * 16 + HexValue(src[r + 2]));
            r += 3;
        } else {
            r++;
        }
        *w++ = c;
        seen |= (unsigned char)c;
    }
    const size_t n = (size_t)(w - start);
    fBytes.resize(base + n);
    if (src == fEscaped.data()) fEscaped.erase(0, usable);
    else fEscaped.assign(src + usable, srcLength - usable);
    if (base == 0 && seen < 0x80 && littleEndian) {
        // Plain ASCII: a unit a byte, and no character can be cut.
        if (out) {
            const size_t at = out->size();
            out->resize(at + n);
            uint16_t* u = out->data() + at;
            for (size_t i = 0; i < n; i++) u[i] = (unsigned char)fBytes[i];
        } else {
            *counted += (int64_t)n;
        }
        fBytes.clear();
        return true;
    }
    size_t whole = last ? fBytes.size() : WholeSequences(fBytes.data(), fBytes.size());
    if (out) {
        size_t at = out->size();
        out->resize(at + whole + 1);
        size_t units = Utf8ToUtf16(out->data() + at, fBytes.data(), whole);
        out->resize(at + units);
    } else {
        *counted += (int64_t)Utf16Units(fBytes.data(), whole);
    }
    fBytes.erase(0, whole);
    return true;
}

bool CStream::ReadTextPieces(unsigned short** text, long* count)
{
    // Each node is decoded in turn, so that the whole text is never held a second time as
    // bytes beside its units.
    CTextPieces pieces(fNode);
    if (!pieces.Ok()) return false;
    uint16_t* block = nullptr;
    try {
        const size_t total = (size_t)pieces.Units();
        if (total == 0) return true;
        block = (uint16_t*)XAlloc((total + 1) * 2);
        if (!block) STORAGE_FAIL(kFailNil);
        size_t at = 0;
        std::vector<uint16_t> piece;
        while (pieces.Next(piece)) {
            size_t n = std::min(piece.size(), total - at);
            std::memcpy(block + at, piece.data(), n * 2);
            at += n;
            piece.clear();
        }
        block[at] = 0;
        *text = block;
        if (count) *count = (long)at;
    } catch (std::bad_alloc&) {
        XFree(block);
        STORAGE_FAIL(kFailNil);
    }
    return true;
}

short CStream::ReadArgs(unsigned short** text, long* count, const char* format, const SArg* args, size_t n)
{
    if (!fNode) STORAGE_FAIL(kFailNil);
    if (text && ReadTextPieces(text, count)) {
        // Read piece by piece.
    } else if (text) {
        xmlChar* content = xmlNodeGetContent(fNode);
        size_t length = content ? std::strlen((const char*)content) : 0;
        if (length > 0) {
            length = UnescapeInPlace((char*)content, length);
            uint16_t* block = (uint16_t*)XAlloc((length + 1) * 2);
            if (!block) {
                xmlFree(content);
                STORAGE_FAIL(kFailNil);
            }
            size_t units = Utf8ToUtf16(block, (const char*)content, length);
            block[units] = 0;
            *text = block;
            if (count) *count = (long)units;
        }
        if (content) xmlFree(content);
    }
    if (!format) return 0;

    std::string& v = ValueBuffer();
    AttributeFinder finder(fNode);
    const std::vector<Format::Pair>& pairs = ParsedFormat(format).pairs;
    static const SArg none;
    // The first pair whose argument is refused; the pairs before it are still read.
    size_t refused = pairs.size();
    for (size_t i = 0; i < pairs.size() && refused == pairs.size(); i++) {
        const SArg& a = i < n ? args[i] : none;
        if (a.fType != SArg::kNone && a.fType != pairs[i].read) refused = i;
        else if (a.fAddress && pairs[i].code == 's' && a.fRoom == 0) refused = i; // no room known
        else if (a.fAddress && pairs[i].code == 'p' && a.fRoom < 2) refused = i;
    }
    for (size_t i = 0; i < pairs.size(); i++) {
        if (i == refused) Failure(kFailNot, __LINE__, kFileName);
        // Every attribute found: no later pair can read anything.
        if (finder.unfound == 0) {
            if (refused < pairs.size()) Failure(kFailNot, __LINE__, kFileName);
            break;
        }
        const Format::Pair& f = pairs[i];
        const SArg* a = i < n ? &args[i] : &none;
        xmlAttr* attr = finder.Find(f.name, f.bit);
        if (!attr || !a->fAddress) continue;
        void* target = const_cast<void*>(a->fAddress);
        const char* s;
        xmlNode* c = attr->children;
        if (f.code != 's' && f.code != 'r' && f.code != 'p' && c && !c->next && c->type == XML_TEXT_NODE &&
            c->content && !std::strchr((const char*)c->content, '%')) {
            s = (const char*)c->content; // nothing to unescape: numbers are read in place
        } else {
            AttributeValue(attr, v);
            s = v.c_str();
        }
        long long piece[7];
        switch (f.code) {
        case 'd': *(int16_t*)target = (int16_t)ReadSigned(s); break;
        case 'l': *(int32_t*)target = (int32_t)ReadSigned(s); break;
        case 'u': *(uint32_t*)target = (uint32_t)ReadUnsigned(s, 10); break;
        case 'h': *(uint32_t*)target = (uint32_t)ReadUnsigned(s, 16); break;
        case 'b': *(uint32_t*)target = (uint32_t)ReadUnsigned(s, 2); break;
        case 'v': *(uint64_t*)target = (uint64_t)ReadUnsigned(s, 10); break;
        case 's': CopyBounded((char*)target, a->fRoom, v); break;
        case 'r': {
            char** p = (char**)target;
            size_t need = v.size() + 1;
            if (!*p) {
                *p = (char*)XAlloc(need);
                STORAGE_NIL(*p);
            } else {
                long have = low_getsize(*p);
                if (have >= 0 && (size_t)have < need) {
                    // Too small a block is grown rather than written past its end.
                    *p = (char*)XRealloc(*p, need);
                    STORAGE_NIL(*p);
                }
            }
            std::memcpy(*p, v.data(), v.size());
            (*p)[v.size()] = 0;
            break;
        }
        case 'p': {
            // A length byte, the text and a zero byte after it, inside the array.
            unsigned char* p = (unsigned char*)target;
            size_t most = a->fRoom - 2 < 255 ? a->fRoom - 2 : 255;
            size_t len = v.size() > most ? most : v.size();
            p[0] = (unsigned char)len;
            std::memcpy(p + 1, v.data(), len);
            p[len + 1] = 0;
            break;
        }
        case 'C':
            SplitCompound(s, "rgb", piece, 3);
            *(RGBColor*)target = RGBColor{(uint16_t)piece[0], (uint16_t)piece[1], (uint16_t)piece[2]};
            break;
        case 'B':
            SplitCompound(s, "strgbp", piece, 6);
            *(XBorder*)target = XBorder{(int16_t)piece[0], (int16_t)piece[1],
                                        {(uint16_t)piece[2], (uint16_t)piece[3], (uint16_t)piece[4]},
                                        (int16_t)piece[5]};
            break;
        case 'S':
            SplitCompound(s, "trgbshc", piece, 7);
            *(XShade*)target = XShade{(int16_t)piece[0],
                                      {(uint16_t)piece[1], (uint16_t)piece[2], (uint16_t)piece[3]},
                                      {(uint16_t)piece[4], (uint16_t)piece[5], (uint16_t)piece[6]}};
            break;
        case 'W': {
            // Member by member: the padding of the target stays as its owner cleared it.
            SplitCompound(s, "tw", piece, 2);
            XWidth* w = (XWidth*)target;
            w->type = (int16_t)piece[0];
            w->value = (int32_t)piece[1];
            break;
        }
        case 'H': {
            SplitCompound(s, "hv", piece, 2);
            XHeight* h = (XHeight*)target;
            h->rule = (int16_t)piece[0];
            h->value = (int32_t)piece[1];
            break;
        }
        case 'P':
            SplitCompound(s, "vh", piece, 2);
            *(Point*)target = Point{(int16_t)piece[0], (int16_t)piece[1]};
            break;
        case 'R':
            SplitCompound(s, "tlbr", piece, 4);
            *(Rect*)target = Rect{(int16_t)piece[0], (int16_t)piece[1], (int16_t)piece[2], (int16_t)piece[3]};
            break;
        case 'V':
            SplitCompound(s, "itad", piece, 4);
            *(XRevisionMark*)target =
                XRevisionMark{(int32_t)piece[0], (int16_t)piece[1], (int16_t)piece[2], (int32_t)piece[3]};
            break;
        case 't':
            SplitCompound(s, "ar", piece, 2);
            *(tenor*)target = tenor{(int32_t)piece[0], (int32_t)piece[1]};
            break;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------
// CStorage

void FreeStorageDocument(xmlDoc* doc)
{
    if (!doc) return;
    XDocExtra* extra = (XDocExtra*)doc->_private;
    doc->_private = nullptr;
    if (extra && extra->holder) xmlFreeNode(extra->holder);
    xmlFreeDoc(doc);
    delete extra;
}

namespace {

// Parse errors of the storage end as code 12; they are not the user's business.
// Parse errors are noted, not shown: the library recovers from some of them (it cuts a
// text longer than its limit, for one), and a document it had to mend is not the one stored.
void QuietErrors(void* context, xmlErrorPtr error)
{
    if (error && error->level >= XML_ERR_ERROR) *(bool*)context = true;
}

void QuietMessage(void*, const char*, ...) {}

// While a document is parsed, a story text that grows past kSpillAt goes on into a spool
// instead of a text node.
struct XLoadState {
    xmlNode* element = nullptr; // the element whose text is being counted
    size_t length = 0;
};

void SpoolingCharacters(void* ctx, const xmlChar* ch, int len)
{
    auto* context = (xmlParserCtxt*)ctx;
    xmlNode* element = context->node;
    if (len > 0 && SpillsText(element)) {
        if (XSpool* spool = SpoolOf(element)) {
            spool->Append((const char*)ch, (size_t)len);
            return;
        }
        auto* state = (XLoadState*)context->_private;
        if (state->element != element) {
            state->element = element;
            state->length = 0;
        }
        state->length += (size_t)len;
        if (state->length > kSpillAt) {
            try {
                Spill(element)->Append((const char*)ch, (size_t)len);
            } catch (CFail& f) {
                f.Hook();
                xmlStopParser(context);
            }
            // The text node the parser was extending is gone: nothing is appended in place.
            context->nodelen = 0;
            context->nodemem = 0;
            return;
        }
    }
    xmlSAX2Characters(ctx, ch, len);
}

struct QuietParse {
    xmlStructuredErrorFunc oldFunc;
    void* oldContext;
    bool failed = false;
    QuietParse() : oldFunc(xmlStructuredError), oldContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(&failed, QuietErrors);
    }
    ~QuietParse() { xmlSetStructuredErrorFunc(oldContext, oldFunc); }
};

} // namespace

CStorage::CStorage(CFile* file, short mode)
    : fFile(file), fMode(mode), fDoc(nullptr), fRootNode(nullptr), fRoot(nullptr)
{
    if (file && mode != 1) {
        FailedErr(file->Open(), __LINE__, kFileName);
        unsigned long length = 0;
        FailedErr(file->GetEOF(length), __LINE__, kFileName);
        if (length == 0 || length > (unsigned long)INT_MAX) STORAGE_FAIL(kFailNil);
        // The file is parsed block by block as it is read, never held whole beside its tree.
        const unsigned long kBlock = 256 * 1024;
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBlock]);
        STORAGE_NIL(buffer.get());
        bool failed = false;
        short err = 0;
        XLoadState loadState;
        {
            QuietParse quiet;
            xmlParserCtxt* context = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
            if (context) {
                context->sax->error = QuietMessage;
                context->sax->warning = QuietMessage;
                context->sax->characters = SpoolingCharacters;
                context->_private = &loadState;
                // Short values (most attribute values are) are kept inside their nodes.
                xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_COMPACT);
                for (unsigned long at = 0; at < length && !err && !failed;) {
                    unsigned long n = std::min(kBlock, length - at);
                    err = file->Read(buffer.get(), n, kFromStart, (long)at);
                    if (err) break;
                    at += n;
                    if (xmlParseChunk(context, buffer.get(), (int)n, at >= length) != 0) failed = true;
                }
                fDoc = context->myDoc;
                context->myDoc = nullptr;
                // An error the parser stopped at without calling it fatal still leaves a
                // document that is not the one stored.
                failed = failed || err || quiet.failed || context->errNo != XML_ERR_OK || !context->wellFormed;
                xmlFreeParserCtxt(context);
            } else {
                failed = true;
            }
        }
        if (err) {
            if (fDoc) FreeStorageDocument(fDoc);
            fDoc = nullptr;
            STORAGE_FAIL(err);
        }
        if (fDoc && failed) {
            FreeStorageDocument(fDoc);
            fDoc = nullptr;
        }
        if (!fDoc) STORAGE_FAIL(kFailNil);
        fRootNode = xmlDocGetRootElement(fDoc);
        if (!fRootNode) {
            FreeStorageDocument(fDoc);
            fDoc = nullptr;
            STORAGE_FAIL(kFailNil);
        }
    } else {
        fDoc = xmlNewDoc((const xmlChar*)"1.0");
        STORAGE_NIL(fDoc);
        fRootNode = xmlNewDocNode(fDoc, nullptr, (const xmlChar*)"Root_Storage", nullptr);
        if (!fRootNode) {
            FreeStorageDocument(fDoc);
            fDoc = nullptr;
            STORAGE_FAIL(kFailNil);
        }
        xmlDocSetRootElement(fDoc, fRootNode);
        // A document written to a file keeps its run lists as markup until it is saved.
        if (file) {
            XDocExtra* extra = new (std::nothrow) XDocExtra;
            if (!extra) {
                FreeStorageDocument(fDoc);
                fDoc = nullptr;
                STORAGE_FAIL(kFailNil);
            }
            extra->bufferRecords = true;
            fDoc->_private = extra;
        }
    }
    fRoot = new (std::nothrow) CStream(nullptr, nullptr, 0);
    if (!fRoot) {
        FreeStorageDocument(fDoc);
        fDoc = nullptr;
        STORAGE_FAIL(kFailNil);
    }
    fRoot->Bind(fRootNode);
}

CStorage::~CStorage()
{
    deleteIf(fRoot);
    FreeStorageDocument(fDoc);
    fDoc = nullptr;
}

CStream* CStorage::Root()
{
    return fRoot;
}

void CStorage::Invalidate()
{
    fMode = 0;
}

namespace {

// The document goes to the file a block at a time as it is written out, spooled texts
// included, never as one copy of the whole text in memory.
class XWriter {
public:
    explicit XWriter(CFile* file) : fFile(file) { fOut.reserve(kBlock + 4096); }

    void Put(const char* s, size_t n)
    {
        fOut.append(s, n);
        if (fOut.size() >= kBlock) Flush();
    }
    void Put(const char* s) { Put(s, std::strlen(s)); }

    // Text content and attribute values, escaped.
    void Text(const char* s, size_t n)
    {
        EscapeText(fOut, s, n);
        if (fOut.size() >= kBlock) Flush();
    }
    void Value(const char* s, size_t n)
    {
        EscapeValue(fOut, s, n);
        if (fOut.size() >= kBlock) Flush();
    }

    void Flush()
    {
        if (fOut.empty() || fErr) {
            fOut.clear();
            return;
        }
        fErr = fFile->Write(fOut.data(), (unsigned long)fOut.size(), fFirst ? kFromStart : kAtMark, 0);
        fFirst = false;
        fOut.clear();
    }

    short Error() const { return fErr; }

private:
    static const size_t kBlock = 256 * 1024;
    CFile* fFile;
    std::string fOut;
    short fErr = 0;
    bool fFirst = true;
};

void WriteStartTag(XWriter& w, xmlNode* n)
{
    w.Put("<");
    w.Put((const char*)n->name);
    for (xmlAttr* a = n->properties; a; a = a->next) {
        w.Put(" ");
        w.Put((const char*)a->name);
        w.Put("=\"");
        xmlNode* c = a->children;
        if (c && !c->next && c->type == XML_TEXT_NODE) {
            if (c->content) w.Value((const char*)c->content, std::strlen((const char*)c->content));
        } else if (c) {
            xmlChar* v = xmlNodeListGetString(a->doc, c, 1);
            if (v) w.Value((const char*)v, std::strlen((const char*)v));
            xmlFree(v);
        }
        w.Put("\"");
    }
}

// A spooled text, in text nodes the parser takes whole (see kTextNodeLimit).
void WriteSpool(XWriter& w, XSpool* spool)
{
    std::string piece;
    for (uint64_t at = 0; at < spool->size && !w.Error();) {
        size_t n = (size_t)std::min<uint64_t>(spool->size - at, kTextNodeLimit);
        piece.resize(n);
        spool->ReadAt(at, piece.data(), n);
        if (at > 0) w.Put("<!---->");
        w.Text(piece.data(), n);
        at += n;
    }
}

// A list's records stored as markup, as they are.
void WriteMarkup(XWriter& w, xmlNode* element)
{
    XSpool* spool = SpoolOf(element);
    if (!spool || !spool->markup) return;
    std::string piece;
    for (uint64_t at = 0; at < spool->size && !w.Error();) {
        size_t n = (size_t)std::min<uint64_t>(spool->size - at, XSpool::kSpoolBuffer);
        piece.resize(n);
        spool->ReadAt(at, piece.data(), n);
        w.Put(piece.data(), n);
        at += n;
    }
}

// Element by element in document order, without recursion.
void WriteDocumentTree(XWriter& w, xmlDoc* doc)
{
    w.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    xmlNode* root = xmlDocGetRootElement(doc);
    xmlNode* n = root;
    while (n && !w.Error()) {
        if (n->type == XML_ELEMENT_NODE) {
            WriteStartTag(w, n);
            XSpool* spool = SpoolOf(n);
            if (!n->children && !(spool && spool->size)) {
                w.Put("/>");
            } else {
                w.Put(">");
                if (spool && !spool->markup) WriteSpool(w, spool);
                if (n->children) {
                    n = n->children;
                    continue;
                }
                WriteMarkup(w, n);
                w.Put("</");
                w.Put((const char*)n->name);
                w.Put(">");
            }
        } else if (n->type == XML_TEXT_NODE && n->content) {
            w.Text((const char*)n->content, std::strlen((const char*)n->content));
        } else if (n->type == XML_CDATA_SECTION_NODE && n->content) {
            w.Put("<![CDATA[");
            w.Put((const char*)n->content);
            w.Put("]]>");
        } else if (n->type == XML_COMMENT_NODE) {
            w.Put("<!--");
            if (n->content) w.Put((const char*)n->content);
            w.Put("-->");
        }
        while (n != root && !n->next) {
            n = n->parent;
            WriteMarkup(w, n);
            w.Put("</");
            w.Put((const char*)n->name);
            w.Put(">");
        }
        if (n == root) break;
        n = n->next;
    }
    w.Put("\n");
    w.Flush();
}

} // namespace

void CStorage::Save()
{
    if (fMode != 1 || !fFile || !fDoc) return;
    if (XDocExtra* extra = Extra(fDoc, false); extra && extra->failed) STORAGE_FAIL(kFailNil);
    short err = fFile->Create(1);
    if (!err) err = fFile->Open();
    if (!err) {
        try {
            XWriter writer(fFile);
            WriteDocumentTree(writer, fDoc);
            err = writer.Error();
        } catch (CFail& f) {
            f.Hook();
            err = f.fError ? f.fError : (short)kFailNil;
        } catch (std::bad_alloc&) {
            err = kFailNil;
        }
    }
    short closeErr = fFile->Close();
    if (!err) err = closeErr;
    if (err) {
        // Half a document is worse than none.
        fFile->Delete();
        STORAGE_FAIL(err);
    }
}
