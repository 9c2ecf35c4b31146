/*
 * Wraps libxml2 for code that reads Office XML: it finds nodes by prefix and name, reads
 * attributes and contents as typed values, gives nodes lasting tags, and parses documents or just
 * their root element. The attribute readers all go through GetPropAsChar, which answers with a
 * pointer into one buffer shared by the whole program, so a value must be used or copied before
 * the next attribute is read. Both parsing functions put their own handler into libxml2's global
 * error hook and restore the earlier one before they return.
 */
#include "BXMLUtilities.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include "BAlloc.h"
#include "BFailure.h"
#include "BRandom.h"
#include "BString.h"
#include "BUnicode.h"

char const* const kUniqueTagAttr = "AutoUniqueTag";

namespace {

// Every attribute value read by GetPropAsChar lands here, and the next read overwrites it. A value
// needs one byte more than its length.
char theBuff[kPropBufferSize];

// libxml2 strings are released on every path.
struct XmlString {
    xmlChar* p;
    explicit XmlString(xmlChar* s) : p(s) {}
    ~XmlString() { if (p) xmlFree(p); }
    // Copies are forbidden because two owners would free the same string.
    XmlString(const XmlString&) = delete;
    XmlString& operator=(const XmlString&) = delete;
    char const* c() const { return (char const*)p; }
};

// A word outside this list is false, and so is "y", which the VML reader of the same name accepts.
short IsTrueWord(char const* s)
{
    static char const* const words[] = {"true", "t", "on", "1", "yes"};
    for (char const* w : words)
        if (Compare(s, w) == 0) return 1;
    return 0;
}

locale_t CLocale()
{
    // Made once and kept for the life of the process. Numbers in XML use a decimal point, and
    // strtod_l with this locale reads "1.5" as such even where the user's locale has a decimal
    // comma.
    static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c;
}

} // namespace

short IsTrueValue(char const* s) { return IsTrueWord(s); }

XNamespace NamespaceOfURI(char const* uri)
{
    // The transitional and strict forms of a namespace give the same value, so callers need not
    // know which one a document uses. Matching is exact to the last character, trailing slash
    // included.
    static const struct {
        char const* uri;
        XNamespace ns;
    } kURIs[] = {
        {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", kNsW},
        {"http://purl.oclc.org/ooxml/wordprocessingml/main", kNsW},
        {"http://schemas.microsoft.com/office/word/2003/wordml", kNsW},
        {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", kNsR},
        {"http://purl.oclc.org/ooxml/officeDocument/relationships", kNsR},
        {"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing", kNsWp},
        {"http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing", kNsWp},
        {"http://schemas.openxmlformats.org/drawingml/2006/main", kNsA},
        {"http://purl.oclc.org/ooxml/drawingml/main", kNsA},
        {"http://schemas.openxmlformats.org/drawingml/2006/picture", kNsPic},
        {"http://purl.oclc.org/ooxml/drawingml/picture", kNsPic},
        {"urn:schemas-microsoft-com:vml", kNsV},
        {"urn:schemas-microsoft-com:office:office", kNsO},
        {"urn:schemas-microsoft-com:office:word", kNsW10},
        {"http://schemas.openxmlformats.org/officeDocument/2006/math", kNsM},
        {"http://purl.oclc.org/ooxml/officeDocument/math", kNsM},
        {"http://schemas.openxmlformats.org/markup-compatibility/2006", kNsMc},
        {"http://schemas.microsoft.com/office/word/2010/wordprocessingShape", kNsWps},
        {"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup", kNsWpg},
        {"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas", kNsWpc},
        {"http://schemas.microsoft.com/office/word/2010/wordml", kNsW14},
        {"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing", kNsWp14},
        {"http://schemas.microsoft.com/aml/2001/core", kNsAml},
        {"http://schemas.microsoft.com/office/word/2003/auxHint", kNsWx},
        {"http://purl.org/dc/elements/1.1/", kNsDc},
        {"http://schemas.openxmlformats.org/package/2006/metadata/core-properties", kNsCp},
        {"http://purl.org/dc/terms/", kNsDcTerms},
        {"urn:schemas-microsoft-com:office:excel", kNsX},
        {"http://schemas.openxmlformats.org/drawingml/2006/chart", kNsC},
        {"http://purl.oclc.org/ooxml/drawingml/chart", kNsC},
        {"http://schemas.openxmlformats.org/drawingml/2006/diagram", kNsDgm},
        {"http://purl.oclc.org/ooxml/drawingml/diagram", kNsDgm},
    };
    if (!uri) return kNsUnknown;
    for (const auto& u : kURIs)
        if (std::strcmp(uri, u.uri) == 0) return u.ns;
    return kNsUnknown;
}

bool SamePrefix(xmlNs const* ns, char const* prefix)
{
    // Compares the prefix as the document spells it, not the URI behind it. A default namespace
    // has no prefix and so answers 0.
    return ns && ns->prefix && Compare((char const*)ns->prefix, prefix) == 0;
}

short VerifyNode(xmlNode* node, char const* prefix, char const* name)
{
    // A null prefix accepts the name in any namespace; a null name matches nothing. Otherwise the
    // prefix stands for a namespace and is settled by InNamespace.
    if (!node || node->type != XML_ELEMENT_NODE || !node->name || !name) return 0;
    if (Compare((char const*)node->name, name) != 0) return 0;
    if (prefix && !InNamespace(node->ns, prefix)) return 0;
    return 1;
}

short VerifyValNode(xmlNode* node, char const* prefix, char const* name)
{
    if (!VerifyNode(node, prefix, name)) return 0;
    short found = 0;
    short value = GetPropAsBool(node, "val", found);
    // An element without "val" is on by its mere presence, as in <w:b/>; val="0" turns it off.
    return found ? value : 1;
}

xmlNode* FindChildren(xmlNode* first, char const* prefix, char const* name, short recursive)
{
    // Siblings are walked in a loop; only children recurse, so the depth is the tree's.
    for (xmlNode* n = first; n; n = n->next) {
        // The starting node itself is tested, then its later siblings. With recursive set to 1 a
        // node's descendants come before its next sibling, so the answer is the first match in
        // document order.
        if (VerifyNode(n, prefix, name)) return n;
        if (recursive == 1 && n->children) {
            xmlNode* found = FindChildren(n->children, prefix, name, 1);
            if (found) return found;
        }
    }
    return nullptr;
}

static xmlNode* FindParentV(xmlNode* node, char const* prefix, char const* name, short count, va_list args)
{
    if (!node) return nullptr;
    // The stop pairs are read once; a node's ancestors are then tested against them.
    enum { kMaxStops = 32 };
    // The arguments can be walked only once after va_start, but each ancestor has to be tested
    // against all the pairs, hence this copy. Pairs beyond kMaxStops are read and not kept.
    char const* stops[kMaxStops][2];
    short n = 0;
    for (short i = 0; i < count; i++) {
        char const* p = va_arg(args, char const*);
        char const* s = va_arg(args, char const*);
        if (n < kMaxStops) {
            stops[n][0] = p;
            stops[n][1] = s;
            n++;
        }
    }
    // The search starts at the parent, so the node itself never matches. On each ancestor the
    // stops are tested first: one that is both a stop and the wanted element ends the search with
    // null.
    for (xmlNode* p = node->parent; p; p = p->parent) {
        for (short i = 0; i < n; i++)
            if (VerifyNode(p, stops[i][0], stops[i][1])) return nullptr;
        if (VerifyNode(p, prefix, name)) return p;
    }
    return nullptr;
}

// count is an int because va_start may not follow a parameter of a type that is promoted, such as
// short. It counts pairs, so two strings must be passed for each.
xmlNode* FindParent(xmlNode* node, char const* prefix, char const* name, int count, ...)
{
    va_list args;
    va_start(args, count);
    xmlNode* found = FindParentV(node, prefix, name, count, args);
    va_end(args);
    return found;
}

xmlNode* FindSibling(xmlNode* node, char const* prefix, char const* name, char const* childPrefix,
                     char const* childName)
{
    // Goes up to the nearest matching ancestor and then looks only among that element's direct
    // children. The answer may therefore be the node itself or the branch that holds it.
    xmlNode* parent = FindParent(node, prefix, name, 0);
    if (!parent) return nullptr;
    return FindChildren(parent->children, childPrefix, childName, 0);
}

char* GetPropAsChar(xmlNode* node, char const* attr, short& found)
{
    // found and the returned pointer say different things: an attribute too long for the buffer
    // gives found 1 with null, a missing one gives found 0 with null.
    found = 0;
    if (!node || !attr || node->type != XML_ELEMENT_NODE) return nullptr;
    // The common case without a copy from the library: the attribute is there and its value
    // is one text node. Otherwise the library looks, defaults of a document type included.
    for (xmlAttr* prop = node->properties; prop; prop = prop->next) {
        // Only the local name is compared, so "val" finds w:val as well; of two attributes with
        // the same local name the first one wins.
        if (!xmlStrEqual(prop->name, (xmlChar const*)attr)) continue;
        xmlNode* only = prop->children;
        // An empty attribute has no child node, and one with an entity reference has several or
        // another kind. These leave the loop for xmlGetProp, which puts the value together.
        if (!only || only->next || (only->type != XML_TEXT_NODE && only->type != XML_CDATA_SECTION_NODE) ||
            !only->content)
            break;
        found = 1;
        size_t len = std::strlen((char const*)only->content);
        if (len >= sizeof theBuff) return nullptr;
        std::memcpy(theBuff, only->content, len + 1);
        return theBuff;
    }
    XmlString value(xmlGetProp(node, (xmlChar const*)attr));
    if (!value.p) return nullptr;
    found = 1;
    size_t len = std::strlen(value.c());
    if (len >= sizeof theBuff) return nullptr;
    std::memcpy(theBuff, value.c(), len + 1);
    return theBuff;
}

short GetPropAsBool(xmlNode* node, char const* attr, short& found)
{
    char* value = GetPropAsChar(node, attr, found);
    // Absent and false both give 0; only found tells them apart.
    return value ? IsTrueWord(value) : 0;
}

int32_t GetPropAsLong(xmlNode* node, char const* attr, short& found)
{
    char* value = GetPropAsChar(node, attr, found);
    if (!value) return 0;
    return GetCharAsLong(value, (int32_t)std::strlen(value), 0);
}

double GetPropAsDouble(xmlNode* node, char const* attr, short& found)
{
    char* value = GetPropAsChar(node, attr, found);
    if (!value) return 0.0;
    // Text that is no number gives 0.0 with found still 1.
    return strtod_l(value, nullptr, CLocale());
}

time_t GetPropAsDate(xmlNode* node, char const* attr, short& found)
{
    // A W3C date and time ("2008-03-01T12:30:00Z"), read as UTC; 0 when it is not one.
    char* value = GetPropAsChar(node, attr, found);
    if (!value) return 0;
    struct tm t;
    std::memset(&t, 0, sizeof t);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    int n = std::sscanf(value, "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s);
    // The first three fields are required and the rest stay 0 when absent: "2008-03-01" is
    // midnight, while "2008-03" fills only two fields and gives 0. Second 60 is let through for
    // leap seconds.
    if (n < 3 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60)
        return 0;
    // struct tm counts years from 1900 and months from 0, so 2008-03 becomes 108 and 2.
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return timegm(&t);
}

// The vararg forms try each name with the single-name form and stop at the first present.
#define TRY_NAMES(call, none)                      \
    va_list args;                                  \
    va_start(args, count);                         \
    found = 0;                                     \
    auto result = none;                            \
    for (short i = 0; i < count; i++) {            \
        char const* attr = va_arg(args, char const*); \
        result = call(node, attr, found);          \
        if (found) break;                          \
    }                                              \
    va_end(args);                                  \
    return result;

// count is an int for the sake of va_start and must equal the number of names that follow. A name
// that is present but too long still ends the search, with the empty result.
short GetPropAsBool(xmlNode* node, short& found, int count, ...) { TRY_NAMES(GetPropAsBool, (short)0) }
char* GetPropAsChar(xmlNode* node, short& found, int count, ...) { TRY_NAMES(GetPropAsChar, (char*)nullptr) }
int32_t GetPropAsLong(xmlNode* node, short& found, int count, ...) { TRY_NAMES(GetPropAsLong, (int32_t)0) }
double GetPropAsDouble(xmlNode* node, short& found, int count, ...) { TRY_NAMES(GetPropAsDouble, 0.0) }
time_t GetPropAsDate(xmlNode* node, short& found, int count, ...) { TRY_NAMES(GetPropAsDate, (time_t)0) }

#undef TRY_NAMES

int32_t GetCharAsLong(char const* s, int32_t len, short hex)
{
    if (!s) return 0;
    int32_t i = 0;
    bool negative = false;
    if (i < len && s[i] == '-') {
        negative = true;
        i++;
    }
    uint32_t base = hex == 1 ? 16 : 10;
    uint32_t value = 0; // wraps like the 32-bit arithmetic it stands for
    for (; i < len; i++) {
        int c = (unsigned char)s[i];
        // 55 is 'A' minus 10, so 'A' gives 10 and 'F' gives 15. In base 10 those are not below the
        // base and end the number.
        int digit = c <= '9' ? c - '0' : c - 55;
        if (digit < 0 || (uint32_t)digit >= base) break;
        value = value * base + (uint32_t)digit;
    }
    // Negating without a sign avoids signed overflow: "-2147483648" comes out as the smallest
    // 32-bit value. Without a minus, "4294967295" wraps to -1.
    if (negative) value = 0u - value;
    return (int32_t)value;
}

char* GetContentAsChar(xmlNode* node)
{
    // The text returned is allocated with XAlloc and belongs to the caller, who frees it with
    // XFree. No node, empty content and failed conversion all give null.
    if (!node) return nullptr;
    XmlString text(xmlNodeGetContent(node));
    if (!text.p) return nullptr;
    unsigned long inBytes = std::strlen(text.c());
    if (inBytes == 0) return nullptr;
    // One byte per code point at most, so the input's length bounds the output.
    char* out = (char*)XAlloc(inBytes + 1);
    if (!out) return nullptr;
    unsigned long outBytes = inBytes;
    long written = CUnicode::UTF8ToAscii(out, &outBytes, (void*)text.p, &inBytes);
    if (written <= 0) {
        XFree(out);
        return nullptr;
    }
    // The conversion does not have to end the text itself; the extra byte allocated above is for
    // this zero.
    out[written] = 0;
    return out;
}

int32_t GetContentAsLong(xmlNode* node)
{
    if (!node) return 0;
    XmlString text(xmlNodeGetContent(node));
    if (!text.p) return 0;
    // The UTF-8 needs no conversion here, since digits and the minus are the same bytes in ASCII.
    return GetCharAsLong(text.c(), (int32_t)std::strlen(text.c()), 0);
}

int32_t GetNodeUniqueTag(xmlNode* node)
{
    if (!node) return 0;
    // A drawn tag is kept in the node's application field rather than as an attribute:
    // one attribute per run, paragraph and section would cost allocations to make and free.
    // Drawn tags are never 0.
    if (node->_private) return (int32_t)(uintptr_t)node->_private;
    short found = 0;
    // Without a document type no attribute has a default: an element without the attribute
    // among its own has none.
    bool plain = node->type == XML_ELEMENT_NODE && node->doc && !node->doc->intSubset && !node->doc->extSubset;
    // True only when the element's own list has been searched in vain and no document type could
    // supply a default. Any other case asks the library through GetPropAsLong.
    bool absent = false;
    if (plain) {
        absent = true;
        for (xmlAttr* a = node->properties; a && absent; a = a->next)
            if (a->name && xmlStrEqual(a->name, (xmlChar const*)kUniqueTagAttr)) absent = false;
    }
    int32_t tag = 0;
    // The attribute written in the document gives the tag.
    if (!absent) {
        tag = GetPropAsLong(node, kUniqueTagAttr, found);
        if (found) return tag;
    }
    tag = (int32_t)RanLong(0x7fff, 0x7fffffff);
    // Stored so that later calls give the same tag. Going through uint32_t widens the number
    // without spreading a sign bit into the pointer. Other code must leave this node field alone,
    // or the tag changes.
    node->_private = (void*)(uintptr_t)(uint32_t)tag;
    return tag;
}

short node2YesOrNo(xmlNode* node)
{
    short found = 0;
    // Unlike VerifyValNode this does not check which element it is given. A null node has no "val"
    // either and answers 1, so a caller must test for a missing element itself.
    short value = GetPropAsBool(node, "val", found);
    return found ? value : 1;
}

short node2OnOrOff(xmlNode* node, uint32_t& flags, uint32_t mask)
{
    short on = node2YesOrNo(node);
    // The bit is cleared as well as set, so an explicit "off" overrides a flag already there:
    // flags 5 with mask 4 and val="0" become 1. The other bits stay.
    if (on) flags |= mask;
    else flags &= ~mask;
    return on;
}

namespace {

// The first fatal error of one parse, kept until the library has returned.
struct ParseErrors {
    // Holds something only while fatal is true.
    xmlError first;
    bool fatal;
};

void Record(ParseErrors* errors, xmlError* error)
{
    // Warnings and recoverable errors are ignored, and after the first fatal error the later ones,
    // often its consequences, are dropped too.
    if (!errors || !error || error->level < XML_ERR_FATAL || errors->fatal) return;
    // The error is copied because its strings belong to the library and do not outlast the parse.
    // If the copy fails for lack of memory, fatal stays false.
    if (xmlCopyError(error, &errors->first) == 0) errors->fatal = true;
}

// Errors the parser raises reach it with the context as their data...
void RecordFromParser(void* context, xmlError* error)
{
    auto* ctxt = (xmlParserCtxt*)context;
    Record(ctxt ? (ParseErrors*)ctxt->_private : nullptr, error);
}

// ...and any other the library raises meanwhile go through the global hook we put in.
void RecordFromLibrary(void* context, xmlError* error)
{
    Record((ParseErrors*)context, error);
}

} // namespace

short ParseXMLMemory(char const* data, unsigned long length, xmlDoc*& doc)
{
    doc = nullptr;
    // The library takes the length as an int, so a longer text cannot be passed on. On success the
    // caller owns doc and frees it with xmlFreeDoc; on failure doc is null.
    if (!data || length > (unsigned long)INT32_MAX) return kFailNot;
    xmlParserCtxt* ctxt = xmlNewParserCtxt();
    if (!ctxt) return kFailNil;
    ParseErrors errors;
    // The zeroing is needed: xmlCopyError frees the strings already in its target, which would
    // otherwise be stray pointers.
    std::memset(&errors, 0, sizeof errors);
    ctxt->sax->serror = RecordFromParser;
    ctxt->_private = &errors;
    xmlStructuredErrorFunc hook = xmlStructuredError;
    void* hookContext = xmlStructuredErrorContext;
    xmlSetStructuredErrorFunc(&errors, RecordFromLibrary);
    // XML_PARSE_NONET keeps the parser from fetching anything over the network. XML_PARSE_COMPACT
    // may store short texts inside the nodes, so text in the tree must not be edited in place.
    doc = xmlCtxtReadMemory(ctxt, data, (int)length, nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_COMPACT);
    xmlFreeParserCtxt(ctxt);
    // The application's hook is back before anything is reported, and the handler no longer points
    // at errors, which lives in this frame.
    xmlSetStructuredErrorFunc(hookContext, hook);
    if (!errors.fatal) return doc ? 0 : kFailNil;

    if (doc) xmlFreeDoc(doc);
    doc = nullptr;
    short code = kFailSilent;
    // Back in our own frames: the application's hook may complain or raise.
    if (hook) {
        // The hook may throw a CFail, which must not pass through the C frames of the library;
        // that is why it is called only now. Its error code then replaces kFailSilent.
        try {
            hook(hookContext, &errors.first);
        } catch (CFail& f) {
            f.Hook();
            code = f.fError;
        }
    }
    // Frees the strings xmlCopyError made, after the hook has seen them.
    xmlResetError(&errors.first);
    return code;
}

namespace {

void SwallowError(void*, xmlError*) {}

struct XMemoryReader {
    const char* data;
    uint32_t length;
    uint32_t at;
};

int ReadMemory(void* context, char* buffer, int size)
{
    auto* m = (XMemoryReader*)context;
    // at never passes length, so this cannot wrap. At the end it is 0, and a return of 0 tells
    // libxml2 that the input is finished.
    uint32_t n = m->length - m->at;
    if (n > (uint32_t)size) n = (uint32_t)size;
    std::memcpy(buffer, m->data + m->at, n);
    m->at += n;
    return (int)n;
}

} // namespace

int16_t ReadRootElement(XRootReader read, void* context, std::string& uri, std::string& name)
{
    uri.clear();
    name.clear();
    // No close callback is given, so the context stays the caller's to release. No encoding is
    // given either, which leaves its detection to the library.
    xmlTextReaderPtr reader = xmlReaderForIO(read, nullptr, context, nullptr, nullptr, XML_PARSE_NONET);
    if (!reader) return kFailNil;
    xmlTextReaderSetStructuredErrorHandler(reader, SwallowError, nullptr);
    // The global hook stays quiet as well: errors met while the reader starts reach it.
    xmlStructuredErrorFunc hook = xmlStructuredError;
    void* hookContext = xmlStructuredErrorContext;
    xmlSetStructuredErrorFunc(nullptr, SwallowError);
    // This answer stands if the input ends without an element; a reading error gives kFailSilent
    // instead.
    int16_t code = kFailNil;
    for (;;) {
        int step = xmlTextReaderRead(reader);
        if (step < 0) {
            code = kFailSilent;
            break;
        }
        if (step == 0) break;
        // The first element met is the root; comments, instructions and a document type before it
        // are passed over. Reading stops here, so errors further on go unnoticed.
        if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT) {
            const xmlChar* u = xmlTextReaderConstNamespaceUri(reader);
            const xmlChar* n = xmlTextReaderConstLocalName(reader);
            // The strings belong to the reader and are copied before it is freed. A root without a
            // namespace leaves uri empty.
            if (u) uri = (const char*)u;
            if (n) name = (const char*)n;
            code = 0;
            break;
        }
    }
    xmlFreeTextReader(reader);
    xmlSetStructuredErrorFunc(hookContext, hook);
    return code;
}

int16_t ReadRootElement(const char* data, uint32_t length, std::string& uri, std::string& name)
{
    // Null data counts as empty input. The state can live on the stack because the reader is freed
    // before the call returns.
    XMemoryReader m{data, data ? length : 0, 0};
    return ReadRootElement(ReadMemory, &m, uri, name);
}
