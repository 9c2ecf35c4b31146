// The styles of a WordprocessingML document while it is read: one holder per style with its
// records, identity and conditional sub-styles, and the table that finds them by id.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "BArray.h"
#include "BBase.h"
#include "BCommon.h"

#include <libxml/tree.h>

class CWordMLImporter;
class TStyleList;

// Condition bits of the conditional sub-styles of a table style.
enum : int16_t {
    kCondFirstRow = 0x0001, kCondLastRow = 0x0002, kCondFirstCol = 0x0004, kCondLastCol = 0x0008,
    kCondBand1Horz = 0x0010, kCondBand2Horz = 0x0020, kCondBand1Vert = 0x0040,
    kCondBand2Vert = 0x0080, kCondNeCell = 0x0100, kCondNwCell = 0x0200, kCondSeCell = 0x0400,
    kCondSwCell = 0x0800, kCondWholeTable = 0x1000,
};

// Style types.
enum : int16_t { kStyleParagraph = 2, kStyleCharacter = 3, kStyleTable = 4, kStyleNumbering = 5 };

// Flag bits of a style.
enum : int32_t {
    kStyleAutoRedefine = 0x01, kStyleHidden = 0x02, kStyleSemiHidden = 0x04, kStyleLocked = 0x08,
    kStylePersonal = 0x10, kStylePersonalCompose = 0x20, kStylePersonalReply = 0x40,
    kStyleQFormat = 0x80, kStyleUnhideWhenUsed = 0x100,
};

// Bits of a table's w:tblLook: which conditional formats of its style it shows.
enum : int16_t {
    kLookFirstRow = 0x0020, kLookLastRow = 0x0040, kLookFirstCol = 0x0080, kLookLastCol = 0x0100,
    kLookNoHBand = 0x0200, kLookNoVBand = 0x0400,
};

// A table style may have a conditional format for each of the thirteen conditions.
enum { kMaxStyleConditions = 13, kMaxStyleChain = 119 };

// Field numbers of the table-row record (change bits): table and row fields, then the
// fields of one cell as a style's default cell marks them, then the cells.
enum {
    kRowsStyleTag = 0, kRowsGrid, kRowsPlacement, kRowsOverlap, kRowsRtl, kRowsBidiVisual,
    kRowsRowBandSize, kRowsColBandSize, kRowsWidth, kRowsJc, kRowsCellSpacing, kRowsInd,
    kRowsBorderTop, kRowsBorderLeft, kRowsBorderBottom, kRowsBorderRight, kRowsBorderInsideH,
    kRowsBorderInsideV, kRowsShd, kRowsLayout, kRowsMarginTop, kRowsMarginLeft, kRowsMarginBottom,
    kRowsMarginRight, kRowsLook, kRowsDivId, kRowsGridBefore, kRowsGridAfter, kRowsWBefore,
    kRowsWAfter, kRowsCantSplit, kRowsHeight, kRowsHeader,
    kCellWidth = 33, kCellGridSpan, kCellHMerge, kCellVMerge, kCellBorderTop, kCellBorderLeft,
    kCellBorderBottom, kCellBorderRight, kCellBorderTl2br, kCellBorderTr2bl, kCellShd, kCellNoWrap,
    kCellMarginTop, kCellMarginLeft, kCellMarginBottom, kCellMarginRight, kCellTextFlow,
    kCellFitText, kCellVAlign,
    kRowsCellCount = 52, kRowsCells = 53,
};

class TStyle : public CBase {
public:
    // An empty style; the reader lays the document defaults under the roots of the chains.
    TStyle(CWordMLImporter* reader, short condition);
    ~TStyle() override;

    TStyleList* fSubStyles;
    int16_t fCondition;
    int16_t fType;
    int16_t fDefault;
    XForm fForm;
    XRule fRule;
    XPage fPage;
    char* fStyleId;
    char* fName;
    char* fBasedOn;
    char* fNext;
    char* fLink;
    int32_t fIndex;
    int32_t fPriority;
    int32_t fFlags;
    // The face bits of fForm the style names, on or off: laid over a run, it changes those
    // and keeps the others (a style that underlines keeps the bold of the paragraph's).
    uint32_t fFaceMask = 0;
    uint32_t fFaceCsMask = 0;
    // The change bits of fForm and fRule the style sets itself, before the document
    // defaults were laid under it: a cell whose table style holds over the defaults takes
    // only these.
    uint64_t fOwnFormBits = ~(uint64_t)0;
    uint64_t fOwnRuleBits = ~(uint64_t)0;

    TStyle(const TStyle&) = delete;
    TStyle& operator=(const TStyle&) = delete;
};

class TStyleList : public CArray {
public:
    TStyleList();
    ~TStyleList() override;
    // Takes the sub-style while fewer than thirteen are held; otherwise leaves it to the caller.
    virtual void AddStyle(TStyle* style);
    virtual TStyle* GetStyleByIndx(long i);
    virtual TStyle* GetStyleByAttr(short condition);
};

// The styles by id. A style of the styles part is kept as its element and read only when
// something asks for its records (GetStyle), and handed to the engine only once something
// refers to its index (GetStyleIndx): a document built on a large template uses a few of
// its thousands of styles. Indexes are positions in the part, used or not.
class TStylesArray : public CArray {
public:
    TStylesArray();
    ~TStylesArray() override;
    // 1 when taken; 0 when a style with that id is held (the caller keeps the style).
    virtual short AddStyle(TStyle* style);
    // A w:style element, read when it is first asked for; 0 when it has no id or one held.
    short AddStyleElement(xmlNode* element);
    // The styles of a styles part in its bytes (a block the table takes, XFree), indexed in
    // one pass without a tree: each style is parsed on its own when it is first asked for.
    // docDefaults receives the document defaults' elements. false, the block freed and the
    // table as it was, when the part is not one this pass can index (not UTF-8, a document
    // type, a section or an instruction, a name beyond ASCII, not well-formed): the caller
    // parses it whole.
    bool IndexPart(char* data, uint32_t length, std::vector<xmlNode*>& docDefaults);
    virtual TStyle* GetStyle(const char* id);
    virtual const char* GetDefStyle(short type);
    // The index of a style (from 1), which marks it used; -1 when none has that id.
    virtual long GetStyleIndx(const char* id);
    bool HasStyle(const char* id);
    // The style at an index, read if need be; null when it cannot be.
    TStyle* StyleAt(long index);
    // Marks the style at an index used, as GetStyleIndx does; whether it was.
    void Use(long index);
    bool IsUsed(long index) const;

    TStyle* fDocDefaults; // the "docDefaults" pseudo-style, never an element
    // Reads the elements and hands used styles on; none while the part is being indexed.
    CWordMLImporter* fReader = nullptr;

private:
    struct Entry {
        std::string id;
        xmlNode* element = nullptr; // null for a style added whole, or not parsed yet
        uint32_t from = 0, length = 0; // its bytes in the indexed part
        int16_t type = 0;
        int16_t isDefault = 0;
        bool reading = false;
        bool used = false;
    };
    long Find(const char* id);
    short Take(Entry&& entry, TStyle* style);
    static void SetKind(Entry& entry, const char* type, const char* isDefault);
    // An element of the indexed part, parsed in the root's start tag; null when it does not.
    xmlNode* Parse(uint32_t from, uint32_t length);
    struct Indexer;

    int fNesting = 0;              // styles being read inside one another's reading
    char* fPart = nullptr;         // the indexed part's bytes, owned
    std::string fRootTag;          // its root's start tag as written, and the root's name
    std::string fRootName;
    std::vector<xmlDoc*> fParsed;  // the styles parsed from it, owned

    // Ids in the order the system compares them (case and diacritical marks ignored).
    struct IdLess {
        bool operator()(const char* a, const char* b) const;
    };
    std::deque<Entry> fEntries; // by index - 1; a deque keeps the ids where they are
    // The styles by id, so that a long styles part is read in n log n.
    std::map<const char*, long, IdLess> fById;
    // Answers of Find by the id as written; styles are looked up for every chunk.
    std::unordered_map<std::string, long> fFound;
    // The default style of each type, found once; cleared when a style is added.
    std::unordered_map<short, const char*> fDefaults;
};

// Replaces an owned string with a copy of value (null clears it).
void SetStyleString(char*& field, const char* value);
