// The intermediate storage: the whole document model as one XML document.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "BBase.h"

struct _xmlNode;
struct _xmlDoc;
typedef _xmlNode xmlNode;
typedef _xmlDoc xmlDoc;
class CFile;

// A handle on one element of the document. Deleting a handle leaves its element in the
// document, except an element the handle made outside any document, which it frees.
//
// Formats are blank-separated pairs: an attribute name and a two-character code token
// ("%d", "%l", "%u", "%h", "%b", "%v", "%s", "%r", "%p", "%C", "%B", "%S", "%W", "%H",
// "%P", "%R", "%V", "%t"). Each pair takes one argument; in Read every code takes the
// target's address, and "%s" takes the character array followed by its size (a size_t),
// so that nothing is written past its end.
class CStream : public CBase {
public:
    CStream(CStream* parent, const char* name, short create);
    ~CStream() override;

    // Detaches the element from its parent; it stays allocated until its document is freed.
    virtual short Unlink();
    // The text content exactly as stored, in a new block (XFree), and its length.
    virtual short Read(unsigned char** out, long* outLen);
    virtual short Read(unsigned short** text, long* count, const char* format, ...);
    // Appends bytes to the text content as they are.
    virtual short Write(const unsigned char* data, long len);
    virtual short Write(const unsigned short* text, long count, const char* format, ...);
    // From first along its siblings, the first element named name, or null.
    virtual xmlNode* FindNode(xmlNode* first, const char* name);

    short VRead(unsigned short** text, long* count, const char* format, va_list args);
    short VWrite(const unsigned short* text, long count, const char* format, va_list args);

    // The first child element of that name, or null (no failure).
    xmlNode* FindChild(const char* name);
    void Bind(xmlNode* node) { fNode = node; }
    xmlNode* Node() const { return fNode; }

private:
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;
    void BuildIndex();

    xmlNode* fNode;
    xmlDoc* fOwnDoc;    // the scratch document of a detached element made by this handle
    struct Index;
    Index* fIndex;      // child lookup by name, made once a handle searches many children
    long fWalked;       // children walked by linear searches so far
};

// Owns the XML document. Mode 1 (or no file) makes a new document, written by Save;
// any other mode with a file reads and parses the file.
class CStorage : public CBase {
public:
    CStorage(CFile* file, short mode);
    ~CStorage() override;

    virtual CStream* Root();
    // Drops the document: Save writes nothing afterwards.
    virtual void Invalidate();
    // Writes the document into the file (write mode with a file only). A failure is raised
    // and leaves no file behind.
    virtual void Save();

    xmlDoc* Document() const { return fDoc; }

private:
    CStorage(const CStorage&) = delete;
    CStorage& operator=(const CStorage&) = delete;

    CFile* fFile;
    short fMode;
    xmlDoc* fDoc;
    xmlNode* fRootNode;
    CStream* fRoot;
};

// Frees a document and the elements unlinked from it.
void FreeStorageDocument(xmlDoc* doc);
