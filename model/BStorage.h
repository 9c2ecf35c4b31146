// The intermediate storage: the whole document model as one XML document.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "BBase.h"

struct _xmlNode;
struct _xmlDoc;
typedef _xmlNode xmlNode;
typedef _xmlDoc xmlDoc;
class CFile;

struct RGBColor;
struct Rect;
struct Point;
struct XBorder;
struct XShade;
struct XWidth;
struct XHeight;
struct XRevisionMark;
struct tenor;

// One argument of a format, with its type: a number, a text with the room of its array, or
// the address of the record a code reads or writes.
struct SArg {
    enum Type : uint8_t {
        kNone, kNumber, kInt16, kInt32, kInt64, kText, kTextBlock, kPascal, kColor, kBorder, kShade, kWidth,
        kHeight, kPoint, kRect, kRevision, kTenor,
    };
    Type fType = kNone;
    size_t fRoom = 0;          // bytes of a text array; 0 when not known
    int64_t fNumber = 0;
    const void* fAddress = nullptr;

    static SArg Number(int64_t v) { SArg a; a.fType = kNumber; a.fNumber = v; return a; }
    static SArg Of(Type t, const void* p, size_t room = 0) { SArg a; a.fType = p ? t : kNone; a.fAddress = p; a.fRoom = room; return a; }
    static SArg Address(const int16_t* p) { return Of(kInt16, p); }
    static SArg Address(const uint16_t* p) { return Of(kInt16, p); }
    static SArg Address(const int32_t* p) { return Of(kInt32, p); }
    static SArg Address(const uint32_t* p) { return Of(kInt32, p); }
    static SArg Address(const int64_t* p) { return Of(kInt64, p); }
    static SArg Address(const uint64_t* p) { return Of(kInt64, p); }
    static SArg Address(const char* p) { return Of(kText, p); }
    static SArg Address(char* const* p) { return Of(kTextBlock, p); }
    static SArg Address(const unsigned char* p) { return Of(kPascal, p); }
    static SArg Address(const RGBColor* p) { return Of(kColor, p); }
    static SArg Address(const XBorder* p) { return Of(kBorder, p); }
    static SArg Address(const XShade* p) { return Of(kShade, p); }
    static SArg Address(const XWidth* p) { return Of(kWidth, p); }
    static SArg Address(const XHeight* p) { return Of(kHeight, p); }
    static SArg Address(const Point* p) { return Of(kPoint, p); }
    static SArg Address(const Rect* p) { return Of(kRect, p); }
    static SArg Address(const XRevisionMark* p) { return Of(kRevision, p); }
    static SArg Address(const tenor* p) { return Of(kTenor, p); }
};

template <class T>
SArg MakeArg(T&& value)
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_array_v<U>) {
        using E = std::remove_cv_t<std::remove_extent_t<U>>;
        static_assert(std::is_same_v<E, char> || std::is_same_v<E, unsigned char>,
                      "an array in a format is a text");
        return SArg::Of(std::is_same_v<E, char> ? SArg::kText : SArg::kPascal, value, std::extent_v<U>);
    } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
        return SArg::Number((int64_t)value);
    } else if constexpr (std::is_null_pointer_v<U>) {
        return SArg();
    } else {
        static_assert(std::is_pointer_v<U>, "a format argument is a number or an address");
        return SArg::Address(value);
    }
}

// A handle on one element of the document. Deleting a handle leaves its element in the
// document, except an element the handle made outside any document, which it frees.
//
// Formats are blank-separated pairs: an attribute name and a two-character code token
// ("%d", "%l", "%u", "%h", "%b", "%v", "%s", "%r", "%p", "%C", "%B", "%S", "%W", "%H",
// "%P", "%R", "%V", "%t"). Each pair takes one argument. Write takes numbers for d, l, u,
// h and b and addresses for the others; Read takes the target's address for every code.
// Arguments keep their types: a text read under "%s" goes into a character array and
// never past its end, and an argument of the wrong kind for its code is refused (22).
class CStream : public CBase {
public:
    // create 0 finds the child, 1 makes it. 2 makes a record of a run list: in a document
    // that is written to a file, the record goes straight into the list's stored markup
    // without becoming nodes (it is parsed back only if the list is read before the save);
    // its handle and the handles made under it can then only write.
    enum : short { kFind = 0, kCreate = 1, kRecord = 2 };
    CStream(CStream* parent, const char* name, short create);
    ~CStream() override;

    // Detaches the element from its parent; it stays allocated until its document is freed.
    virtual short Unlink();
    // The text content exactly as stored, in a new block (XFree), and its length.
    virtual short Read(unsigned char** out, long* outLen);
    template <class... A>
    short Read(unsigned short** text, long* count, const char* format, A&&... args)
    {
        const SArg list[sizeof...(A) + 1] = {MakeArg(std::forward<A>(args))..., SArg()};
        return ReadArgs(text, count, format, list, sizeof...(A));
    }
    // Appends bytes to the text content as they are.
    virtual short Write(const unsigned char* data, long len);
    template <class... A>
    short Write(const unsigned short* text, long count, const char* format, A&&... args)
    {
        const SArg list[sizeof...(A) + 1] = {MakeArg(std::forward<A>(args))..., SArg()};
        return WriteArgs(text, count, format, list, sizeof...(A));
    }
    // From first along its siblings, the first element named name, or null.
    virtual xmlNode* FindNode(xmlNode* first, const char* name);

    // The formatted reads and writes, over their arguments.
    virtual short ReadArgs(unsigned short** text, long* count, const char* format, const SArg* args, size_t n);
    virtual short WriteArgs(const unsigned short* text, long count, const char* format, const SArg* args, size_t n);

    // The first child element of that name, or null (no failure).
    xmlNode* FindChild(const char* name);
    // Turns records stored as markup back into child elements, before a read of the list.
    void Materialize();
    void Bind(xmlNode* node) { fNode = node; }
    xmlNode* Node() const { return fNode; }

private:
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;
    void BuildIndex();
    // The text of an element made of text nodes, decoded node by node; false for any other.
    bool ReadTextPieces(unsigned short** text, long* count);

    void MarkupAttribute(std::string_view name, const std::string& value);
    void FinishMarkup();
    struct Markup;
    struct MarkupPool {
        static constexpr size_t kRoom = 32;
        Markup* kept[kRoom];
        size_t count;
    };
    static MarkupPool& Pool();
    static Markup* TakeMarkup();
    static void GiveMarkup(Markup* m);

    xmlNode* fNode;
    xmlDoc* fOwnDoc;
    Markup* fMarkup;    // a record written as markup (see kRecord), else null    // the scratch document of a detached element made by this handle
    struct Index;
    Index* fIndex;      // child lookup by name, made once a handle searches many children
    long fWalked;       // children walked by linear searches so far
    xmlNode* fText;     // the text child this handle appends to, while it stays the last child
    size_t fTextLength;
    size_t fTextRoom;
};

// The text of an element made of text nodes (comments between them aside), decoded one
// node at a time, so that a long text is handed out in pieces instead of whole.
struct XSpool;

class CTextPieces {
public:
    explicit CTextPieces(xmlNode* element);
    // False when the element holds anything else; it is then read whole.
    bool Ok() const { return fOk; }
    // Units of the whole text (decoded once without being kept).
    int64_t Units();
    // Appends the units of the next node to out; false after the last.
    bool Next(std::vector<uint16_t>& out);

private:
    void Restart();
    // Next into out, or with out null only the units counted.
    bool Step(std::vector<uint16_t>* out, int64_t* counted);
    std::vector<xmlNode*> fPieces;
    size_t fNext = 0;
    XSpool* fSpool = nullptr; // text of the element kept outside the tree, read first
    uint64_t fSpoolAt = 0;
    static constexpr size_t kSpoolPiece = 1 << 20;
    std::string fEscaped; // an escape cut by a node's end
    std::string fBytes;   // a character cut by a node's end
    bool fOk = true;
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

// Frees a document, the elements unlinked from it and its spooled texts.
void FreeStorageDocument(xmlDoc* doc);
// Does the element hold any text, in the tree or spooled?
bool HasStoredText(xmlNode* element);
