// Walking parsed XML trees: elements matched by namespace and a forgiving name comparison,
// attributes read in their several forms, and element identities.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

// Name of the attribute that carries an element's identity number.
extern char const* const kUniqueTagAttr;

// Capacity of the shared attribute buffer, terminator included.
enum { kPropBufferSize = 2048 };

// The namespaces the readers know. The code names each by the prefix its own writers use
// ("w", "r", "a", "v" ...); a document may bind any prefix to it, or none.
enum XNamespace : uint8_t {
    kNsUnknown = 0, kNsW, kNsR, kNsWp, kNsA, kNsPic, kNsV, kNsO, kNsW10, kNsM, kNsMc, kNsWps,
    kNsWpg, kNsWpc, kNsW14, kNsWp14, kNsAml, kNsWx, kNsDc, kNsCp, kNsDcTerms, kNsX, kNsC, kNsDgm,
    kNsCount
};

// The namespace of a URI (transitional and strict forms alike; Word 2003 XML's for "w").
XNamespace NamespaceOfURI(char const* uri);

// The namespace the code means by a prefix; kNsUnknown for one it has no URI for.
constexpr XNamespace NamespaceOfPrefix(char const* p)
{
    if (!p) return kNsUnknown;
    auto is = [p](char const* s) {
        int i = 0;
        for (; s[i]; i++)
            if (p[i] != s[i]) return false;
        return p[i] == 0;
    };
    switch (p[0]) {
    case 'w':
        return is("w") ? kNsW : is("wp") ? kNsWp : is("wps") ? kNsWps : is("wpg") ? kNsWpg : is("wpc") ? kNsWpc
             : is("w10") ? kNsW10 : is("w14") ? kNsW14 : is("wp14") ? kNsWp14 : is("wx") ? kNsWx : kNsUnknown;
    case 'r': return is("r") ? kNsR : kNsUnknown;
    case 'a': return is("a") ? kNsA : is("aml") ? kNsAml : kNsUnknown;
    case 'p': return is("pic") ? kNsPic : kNsUnknown;
    case 'v': return is("v") ? kNsV : kNsUnknown;
    case 'o': return is("o") ? kNsO : kNsUnknown;
    case 'm': return is("m") ? kNsM : is("mc") ? kNsMc : kNsUnknown;
    case 'd': return is("dc") ? kNsDc : is("dcterms") ? kNsDcTerms : is("dgm") ? kNsDgm : kNsUnknown;
    case 'c': return is("cp") ? kNsCp : is("c") ? kNsC : kNsUnknown;
    case 'x': return is("x") ? kNsX : kNsUnknown;
    default: return kNsUnknown;
    }
}

// The namespace of a parsed one, found once and kept in it: the readers ask for every
// element they test, and a document has a handful of declarations.
inline XNamespace NamespaceOf(xmlNs const* ns)
{
    if (!ns) return kNsUnknown;
    enum : uintptr_t { kKnown = 0x100 };
    uintptr_t kept = (uintptr_t)ns->_private;
    if ((kept & ~(uintptr_t)0xFF) == kKnown) return (XNamespace)(kept & 0xFF);
    XNamespace found = NamespaceOfURI((char const*)ns->href);
    if (!kept) const_cast<xmlNs*>(ns)->_private = (void*)(kKnown | (uintptr_t)found);
    return found;
}

// Whether an element's namespace is the one the code names by prefix. A prefix the code has
// no URI for is compared as written, with the forgiving comparison.
bool SamePrefix(xmlNs const* ns, char const* prefix);
[[gnu::always_inline]] inline bool InNamespace(xmlNs const* ns, char const* prefix)
{
    XNamespace wanted = NamespaceOfPrefix(prefix);
    if (wanted != kNsUnknown) return ns && NamespaceOf(ns) == wanted;
    return SamePrefix(ns, prefix);
}

// Element matching by namespace and local name; a null prefix matches any namespace, also none.
short VerifyNode(xmlNode* node, char const* prefix, char const* name);
short VerifyValNode(xmlNode* node, char const* prefix, char const* name);
xmlNode* FindChildren(xmlNode* first, char const* prefix, char const* name, short recursive);
// The variable part holds count pairs (stop prefix, stop name) of C strings. The counts of
// these variadic readers are int: va_start is undefined after a parameter that is promoted.
xmlNode* FindParent(xmlNode* node, char const* prefix, char const* name, int count, ...);
xmlNode* FindSibling(xmlNode* node, char const* prefix, char const* name, char const* childPrefix,
                     char const* childName);

// 1 for the words a boolean attribute means true by ("true", "t", "on", "1", "yes").
short IsTrueValue(char const* s);

// Attribute readers; found is 1 when the attribute is present, else 0.
short GetPropAsBool(xmlNode* node, char const* attr, short& found);
// The value lives in one shared buffer until the next call.
char* GetPropAsChar(xmlNode* node, char const* attr, short& found);
int32_t GetPropAsLong(xmlNode* node, char const* attr, short& found);
double GetPropAsDouble(xmlNode* node, char const* attr, short& found);
time_t GetPropAsDate(xmlNode* node, char const* attr, short& found);

// The same, trying count attribute names (C strings) in turn.
short GetPropAsBool(xmlNode* node, short& found, int count, ...);
char* GetPropAsChar(xmlNode* node, short& found, int count, ...);
int32_t GetPropAsLong(xmlNode* node, short& found, int count, ...);
double GetPropAsDouble(xmlNode* node, short& found, int count, ...);
time_t GetPropAsDate(xmlNode* node, short& found, int count, ...);

int32_t GetCharAsLong(char const* s, int32_t len, short hex);
// A new XAlloc block of 8-bit text that the caller frees with XFree; null when empty.
char* GetContentAsChar(xmlNode* node);
int32_t GetContentAsLong(xmlNode* node);
int32_t GetNodeUniqueTag(xmlNode* node);
short node2OnOrOff(xmlNode* node, uint32_t& flags, uint32_t mask);
short node2YesOrNo(xmlNode* node);

// Parses a part held in memory: no network, no entity substitution, no DTD loading and no
// lifted limits; short texts live in their nodes (fewer blocks to allocate and free). Errors of the parse are recorded instead of reaching the global hook while
// the library runs; a fatal one is handed to that hook afterwards and answers the silent
// code -9999. Answers 0 with a document the caller frees, or the failure's code.
short ParseXMLMemory(char const* data, unsigned long length, xmlDoc*& doc);

// The root element of an XML text: its namespace URI (empty when none) and local name.
// The text is read only up to the root's start tag, with no network and no entities or
// DTD loaded, and no error reaches the application's XML hook. Answers 0, the silent code
// when the text breaks before the root, or 12 when it holds no element. read fills up to
// size bytes and answers how many, 0 at the end or -1 on an error.
typedef int (*XRootReader)(void* context, char* buffer, int size);
int16_t ReadRootElement(XRootReader read, void* context, std::string& uri, std::string& name);
int16_t ReadRootElement(const char* data, uint32_t length, std::string& uri, std::string& name);
