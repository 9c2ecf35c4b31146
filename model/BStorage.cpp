#include "BStorage.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <new>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "BAlloc.h"
#include "BEscape.h"
#include "BFailure.h"
#include "BFile.h"
#include "BString.h"
#include "BUnicode.h"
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

// Appends the bytes escaped under the storage's mask. The escaper works into a bounded
// buffer, so long texts go through it in pieces; escaping is byte by byte.
void EscapeAppend(std::string& out, const char* in, size_t len)
{
    const size_t kPiece = 3000; // three times this stays below the escaper's limit
    while (len > 0) {
        size_t n = len < kPiece ? len : kPiece;
        int32_t l = (int32_t)n;
        char* e = BescapeBin(const_cast<char*>(in), &l, kEscapeStorage);
        if (!e) STORAGE_FAIL(kFailNil);
        out.append(e, (size_t)l);
        in += n;
        len -= n;
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Percent escapes decoded in place; answers the new length (zero bytes may occur inside).
size_t UnescapeInPlace(char* s, size_t len)
{
    size_t r = 0, w = 0;
    while (r < len) {
        if (s[r] == '%') {
            if (r + 2 >= len) break; // an incomplete escape at the end gives no byte
            s[w++] = (char)(HexValue(s[r + 1]) * 16 + HexValue(s[r + 2]));
            r += 3;
        } else {
            s[w++] = s[r++];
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

// Number texts.
void AppendSigned(std::string& out, long long v)
{
    char b[72];
    Bstrnum(b, (unsigned long long)v, 10, '0', 0);
    out += b;
}

void AppendUnsigned(std::string& out, unsigned long long v, short base)
{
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
    for (int i = 0; i < max; i++) pieces[i] = 0;
    int n = 0;
    const char* p = text;
    while (*p && n < max) {
        while (*p && std::strchr(letters, *p)) p++;
        if (!*p) break;
        char piece[64];
        size_t k = 0;
        while (*p && !std::strchr(letters, *p)) {
            if (k < sizeof piece - 1) piece[k++] = *p;
            p++;
        }
        piece[k] = 0;
        pieces[n++] = ReadSigned(piece);
    }
    return n;
}

// The format language: blank-separated pairs of a name and a two-character code.
struct FormatReader {
    const char* p;
    std::string_view name;
    char code = 0;

    explicit FormatReader(const char* format) : p(format) {}

    static bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    std::string_view Token()
    {
        while (*p && Blank(*p)) p++;
        const char* s = p;
        while (*p && !Blank(*p)) p++;
        return std::string_view(s, (size_t)(p - s));
    }

    // The next pair, or false when the format ends or a code token is malformed.
    bool Next()
    {
        name = Token();
        if (name.empty()) return false;
        std::string_view c = Token();
        if (c.size() != 2) return false;
        code = c[1];
        return true;
    }
};

bool KnownCode(char c)
{
    return c && std::strchr("dluhbvsrpCBSWHPRVt", c) != nullptr;
}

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
    if (!xmlSetProp(node, (const xmlChar*)n, (const xmlChar*)value.c_str())) STORAGE_FAIL(kFailNil);
}

// Finds attributes by name; records are written in format order, so each search starts
// after the attribute found last.
struct AttributeFinder {
    xmlAttr* first;
    xmlAttr* cursor = nullptr;

    explicit AttributeFinder(xmlNode* node) : first(node ? node->properties : nullptr) {}

    static bool Named(xmlAttr* a, std::string_view name)
    {
        const char* n = (const char*)a->name;
        return n && std::strncmp(n, name.data(), name.size()) == 0 && n[name.size()] == 0;
    }

    xmlAttr* Find(std::string_view name)
    {
        xmlAttr* start = cursor ? cursor->next : first;
        for (xmlAttr* a = start; a; a = a->next)
            if (Named(a, name)) return cursor = a;
        for (xmlAttr* a = first; a && a != start; a = a->next)
            if (Named(a, name)) return cursor = a;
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
// CStream

struct CStream::Index {
    std::unordered_map<std::string_view, xmlNode*> byName;
    xmlNode* last = nullptr;
};

CStream::CStream(CStream* parent, const char* name, short create)
    : fNode(nullptr), fOwnDoc(nullptr), fIndex(nullptr), fWalked(0)
{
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
        xmlNode* holder = (xmlNode*)doc->_private;
        if (!holder) {
            holder = xmlNewDocNode(doc, nullptr, (const xmlChar*)"unlinked", nullptr);
            doc->_private = holder;
        }
        if (holder) xmlAddChild(holder, fNode);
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
    if (!content) return 0;
    size_t n = std::strlen((const char*)content);
    if (n == 0) {
        xmlFree(content);
        return 0;
    }
    unsigned char* block = (unsigned char*)XAlloc(n + 1);
    if (!block) {
        xmlFree(content);
        STORAGE_FAIL(kFailNil);
    }
    std::memcpy(block, content, n + 1);
    xmlFree(content);
    *out = block;
    if (outLen) *outLen = (long)n;
    return 0;
}

short CStream::Write(const unsigned char* data, long len)
{
    if (!fNode) STORAGE_FAIL(kFailNil);
    if (!data || len <= 0) return 0;
    if (len > INT_MAX) STORAGE_FAIL(kFailNil);
    // Appended text joins the last text child while that stays small; a new text node
    // is made otherwise, so that appending stays linear however long the text grows.
    xmlNode* last = fNode->last;
    if (last && last->type == XML_TEXT_NODE && last->content && last->name == xmlStringText &&
        len < 4096 && strnlen((const char*)last->content, 4096) + (size_t)len < 4096) {
        if (xmlTextConcat(last, (const xmlChar*)data, (int)len) != 0) STORAGE_FAIL(kFailNil);
        return 0;
    }
    xmlNode* text = xmlNewDocTextLen(fNode->doc, (const xmlChar*)data, (int)len);
    STORAGE_NIL(text);
    text->parent = fNode;
    text->prev = last;
    if (last) last->next = text;
    else fNode->children = text;
    fNode->last = text;
    return 0;
}

short CStream::Read(unsigned short** text, long* count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    try {
        VRead(text, count, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return 0;
}

short CStream::Write(const unsigned short* text, long count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    try {
        VWrite(text, count, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return 0;
}

short CStream::VWrite(const unsigned short* text, long count, const char* format, va_list args)
{
    if (!fNode) STORAGE_FAIL(kFailNil);
    if (text && count > 0) {
        std::string& utf8 = TextBuffer();
        Utf16ToUtf8(utf8, text, (size_t)count);
        std::string& esc = EscapeBuffer();
        esc.clear();
        EscapeAppend(esc, utf8.data(), utf8.size());
        Write((const unsigned char*)esc.data(), (long)esc.size());
    }
    if (!format) return 0;

    std::string& v = ValueBuffer();
    FormatReader f(format);
    while (f.Next()) {
        if (!KnownCode(f.code)) break;
        v.clear();
        switch (f.code) {
        case 'd':
        case 'l': AppendSigned(v, va_arg(args, int)); break;
        case 'u': AppendUnsigned(v, (unsigned long long)(long long)va_arg(args, int), 10); break;
        case 'h': AppendUnsigned(v, (unsigned long long)(long long)va_arg(args, int), 16); break;
        case 'b': AppendUnsigned(v, (unsigned long long)(long long)va_arg(args, int), 2); break;
        case 'v': {
            const uint64_t* p = va_arg(args, const uint64_t*);
            AppendUnsigned(v, p ? *p : 0, 10);
            break;
        }
        case 's':
        case 'r': {
            const char* s = va_arg(args, const char*);
            if (s) EscapeAppend(v, s, std::strlen(s));
            break;
        }
        case 'p': {
            const unsigned char* s = va_arg(args, const unsigned char*);
            if (s) EscapeAppend(v, (const char*)s + 1, s[0]);
            break;
        }
        case 'C': {
            const RGBColor* c = va_arg(args, const RGBColor*);
            RGBColor k = c ? *c : RGBColor{0, 0, 0};
            v += 'r'; AppendSigned(v, k.red);
            v += 'g'; AppendSigned(v, k.green);
            v += 'b'; AppendSigned(v, k.blue);
            break;
        }
        case 'B': {
            const XBorder* b = va_arg(args, const XBorder*);
            XBorder k = b ? *b : XBorder{};
            v += 's'; AppendSigned(v, k.borderSize);
            v += 't'; AppendSigned(v, k.borderType);
            v += 'r'; AppendSigned(v, k.borderTint.red);
            v += 'g'; AppendSigned(v, k.borderTint.green);
            v += 'b'; AppendSigned(v, k.borderTint.blue);
            v += 'p'; AppendSigned(v, k.borderSpace);
            break;
        }
        case 'S': {
            const XShade* s = va_arg(args, const XShade*);
            XShade k = s ? *s : XShade{};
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
            const XWidth* w = va_arg(args, const XWidth*);
            XWidth k = w ? *w : XWidth{};
            v += 't'; AppendSigned(v, k.type);
            v += 'w'; AppendSigned(v, k.value);
            break;
        }
        case 'H': {
            const XHeight* h = va_arg(args, const XHeight*);
            XHeight k = h ? *h : XHeight{};
            v += 'h'; AppendSigned(v, k.rule);
            v += 'v'; AppendSigned(v, k.value);
            break;
        }
        case 'P': {
            const Point* p = va_arg(args, const Point*);
            Point k = p ? *p : Point{};
            v += 'v'; AppendSigned(v, k.v);
            v += 'h'; AppendSigned(v, k.h);
            break;
        }
        case 'R': {
            const Rect* r = va_arg(args, const Rect*);
            Rect k = r ? *r : Rect{};
            v += 't'; AppendSigned(v, k.top);
            v += 'l'; AppendSigned(v, k.left);
            v += 'b'; AppendSigned(v, k.bottom);
            v += 'r'; AppendSigned(v, k.right);
            break;
        }
        case 'V': {
            const XRevisionMark* m = va_arg(args, const XRevisionMark*);
            XRevisionMark k = m ? *m : XRevisionMark{};
            v += 'i'; AppendSigned(v, k.id);
            v += 't'; AppendSigned(v, k.type);
            v += 'a'; AppendSigned(v, k.author);
            v += 'd'; AppendSigned(v, k.date);
            break;
        }
        case 't': {
            const tenor* t = va_arg(args, const tenor*);
            tenor k = t ? *t : tenor{};
            v += 'a'; AppendSigned(v, k.a);
            v += 'r'; AppendSigned(v, k.r);
            break;
        }
        }
        SetAttribute(fNode, f.name, v);
    }
    return 0;
}

short CStream::VRead(unsigned short** text, long* count, const char* format, va_list args)
{
    if (!fNode) STORAGE_FAIL(kFailNil);
    if (text) {
        xmlChar* content = xmlNodeGetContent(fNode);
        size_t n = content ? std::strlen((const char*)content) : 0;
        if (n > 0) {
            n = UnescapeInPlace((char*)content, n);
            uint16_t* block = (uint16_t*)XAlloc((n + 1) * 2);
            if (!block) {
                xmlFree(content);
                STORAGE_FAIL(kFailNil);
            }
            size_t units = Utf8ToUtf16(block, (const char*)content, n);
            block[units] = 0;
            *text = block;
            if (count) *count = (long)units;
        }
        if (content) xmlFree(content);
    }
    if (!format) return 0;

    std::string& v = ValueBuffer();
    AttributeFinder finder(fNode);
    FormatReader f(format);
    while (f.Next()) {
        if (!KnownCode(f.code)) break;
        void* target = va_arg(args, void*);
        size_t size = 0;
        if (f.code == 's') size = va_arg(args, size_t);
        xmlAttr* a = finder.Find(f.name);
        if (!a || !target) continue;
        AttributeValue(a, v);
        const char* s = v.c_str();
        long long piece[7];
        switch (f.code) {
        case 'd': *(int16_t*)target = (int16_t)ReadSigned(s); break;
        case 'l': *(int32_t*)target = (int32_t)ReadSigned(s); break;
        case 'u': *(uint32_t*)target = (uint32_t)ReadUnsigned(s, 10); break;
        case 'h': *(uint32_t*)target = (uint32_t)ReadUnsigned(s, 16); break;
        case 'b': *(uint32_t*)target = (uint32_t)ReadUnsigned(s, 2); break;
        case 'v': *(uint64_t*)target = (uint64_t)ReadUnsigned(s, 10); break;
        case 's': CopyBounded((char*)target, size, v); break;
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
            unsigned char* p = (unsigned char*)target;
            size_t n = v.size() > 254 ? 254 : v.size();
            p[0] = (unsigned char)n;
            std::memcpy(p + 1, v.data(), n);
            p[n + 1] = 0;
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
            SplitCompound(s, "tw", piece, 2);
            XWidth w{};
            w.type = (int16_t)piece[0];
            w.value = (int32_t)piece[1];
            *(XWidth*)target = w;
            break;
        }
        case 'H': {
            SplitCompound(s, "hv", piece, 2);
            XHeight h{};
            h.rule = (int16_t)piece[0];
            h.value = (int32_t)piece[1];
            *(XHeight*)target = h;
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
    xmlNode* holder = (xmlNode*)doc->_private;
    doc->_private = nullptr;
    if (holder) xmlFreeNode(holder);
    xmlFreeDoc(doc);
}

namespace {

// Parse errors of the storage end as code 12; they are not the user's business.
void QuietErrors(void*, xmlErrorPtr) {}

struct QuietParse {
    xmlStructuredErrorFunc oldFunc;
    void* oldContext;
    QuietParse() : oldFunc(xmlStructuredError), oldContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(nullptr, QuietErrors);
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
        char* buffer = (char*)xmlMalloc(length);
        STORAGE_NIL(buffer);
        short err = file->Read(buffer, length, 1, 0);
        if (err) {
            xmlFree(buffer);
            STORAGE_FAIL(err);
        }
        {
            QuietParse quiet;
            fDoc = xmlReadMemory(buffer, (int)length, nullptr, nullptr, XML_PARSE_NONET);
        }
        xmlFree(buffer);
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

void CStorage::Save()
{
    if (fMode != 1 || !fFile || !fDoc) return;
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(fDoc, &mem, &size, "UTF-8", 0);
    if (!mem) STORAGE_FAIL(kFailNil);
    short err = fFile->Create(1);
    if (!err) err = fFile->Open();
    if (!err) err = fFile->Write(mem, (unsigned long)size, 1, 0);
    short closeErr = fFile->Close();
    if (!err) err = closeErr;
    xmlFree(mem);
    if (err) {
        // Half a document is worse than none.
        fFile->Delete();
        STORAGE_FAIL(err);
    }
}
