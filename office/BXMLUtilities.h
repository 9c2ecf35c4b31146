// Walking parsed XML trees: elements matched by the prefix written in the document and a
// forgiving name comparison, attributes read in their several forms, and element identities.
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

// Element matching; a null prefix matches any namespace, also none.
short VerifyNode(xmlNode* node, char const* prefix, char const* name);
short VerifyValNode(xmlNode* node, char const* prefix, char const* name);
xmlNode* FindChildren(xmlNode* first, char const* prefix, char const* name, short recursive);
// The variable part holds count pairs (stop prefix, stop name) of C strings. The counts of
// these variadic readers are int: va_start is undefined after a parameter that is promoted.
xmlNode* FindParent(xmlNode* node, char const* prefix, char const* name, int count, ...);
xmlNode* FindSibling(xmlNode* node, char const* prefix, char const* name, char const* childPrefix,
                     char const* childName);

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

// The root element of an XML text as written: its prefix (empty when none) and local name.
// The text is read only up to the root's start tag, with no network and no entities or
// DTD loaded, and no error reaches the application's XML hook. Answers 0, the silent code
// when the text breaks before the root, or 12 when it holds no element. read fills up to
// size bytes and answers how many, 0 at the end or -1 on an error.
typedef int (*XRootReader)(void* context, char* buffer, int size);
int16_t ReadRootElement(XRootReader read, void* context, std::string& prefix, std::string& name);
int16_t ReadRootElement(const char* data, uint32_t length, std::string& prefix, std::string& name);
