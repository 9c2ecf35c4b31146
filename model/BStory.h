// Stories: one continuous text of the document with its runs of character, paragraph and
// section records and its pictures, stored into the intermediate document chunk by chunk
// and loaded back whole.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "BBase.h"
#include "BCommon.h"

struct XParamBlock;
struct _xmlNode;
class CStream;
class CTextPieces;
class CPicture;
class CProgWindow;
class CStory;

// Called when a table story ends (its rows are laid out there).
typedef int16_t (*XStoryCallback)(XParamBlock* block, CStory* story, CStory* parent, int32_t index, void* data);

// Element names of the story kinds 0 to 10.
extern const char* const StreamName[11];

// In-band units of story text.
enum : uint16_t {
    kUnitPicture = 1,
    kUnitTab = 9,
    kUnitTable = 10,
    kUnitParagraph = 13,
    kUnitCellEnd = 16,
    // A run of empty cells, stored as one unit: its record's txtType is
    // kUnitBlankRun << 16 | width and its txtData the count. Width 0: count cells that each
    // end with a tab; width w: count rows of w cells, w - 1 tabs and a paragraph end each.
    // Replay hands the run out as those units, so sparse sheets stay small in between.
    kUnitBlankRun = 18,
};

// Bounds of a blank run, so that no stored record can ask for more than a sheet holds.
enum : int32_t { kBlankRunWidest = 16384, kBlankRunLongest = 1048576 };

// The txtType of a run of count cells (width 0) or of count rows width cells wide.
inline int32_t BlankRunType(int32_t width) { return (int32_t)((uint32_t)kUnitBlankRun << 16 | ((uint32_t)width & 0xFFFF)); }

// The width and count of a blank run's record, false when the record is no blank run or out
// of bounds.
inline bool ReadBlankRun(int32_t txtType, int32_t txtData, int32_t& width, int32_t& count)
{
    if ((uint32_t)txtType >> 16 != kUnitBlankRun) return false;
    width = (int32_t)((uint32_t)txtType & 0xFFFF);
    count = txtData;
    if (width > kBlankRunWidest || count < 1) return false;
    return count <= (width == 0 ? kBlankRunWidest : kBlankRunLongest);
}

// Fills out with units [from, from + room) of the run's expansion; answers how many.
inline int32_t ExpandBlankRun(int32_t width, int32_t count, int64_t from, uint16_t* out, int32_t room)
{
    const int64_t total = width == 0 ? (int64_t)count : (int64_t)count * width;
    int32_t n = 0;
    int32_t col = width != 0 ? (int32_t)(from % width) : -1;
    for (int64_t i = from; i < total && n < room; i++) {
        if (col < 0) {
            out[n++] = kUnitTab;
            continue;
        }
        out[n++] = col == width - 1 ? kUnitParagraph : kUnitTab;
        if (++col == width) col = 0;
    }
    return n;
}

// Units in the expansion of a run.
inline int64_t BlankRunUnits(int32_t width, int32_t count) { return width == 0 ? (int64_t)count : (int64_t)count * width; }

// Units stored as runs of their own, marked in txtType (code << 16 | serial).
inline bool IsMarkedUnit(uint16_t unit)
{
    return (unit >= 2 && unit <= 8) || unit == 11 || unit == 12 || (unit >= 14 && unit <= 17) ||
           (unit >= 20 && unit <= 31);
}

// One of a story's run lists read forward, a record at a time, for a replay whose positions
// never go back: what the record arrays of LoadStory give, without holding them. At answers
// as GetForm, GetRule and GetPage of the export engine do over the arrays.
template <class T>
class CRunCursor {
public:
    typedef void (CStory::*Getter)(T& record, int32_t i, int16_t first);
    CRunCursor() = default;
    CRunCursor(const CRunCursor&) = delete;
    CRunCursor& operator=(const CRunCursor&) = delete;

    // count records of story, read with get.
    void Open(CStory* story, int32_t count, Getter get);
    // The record in force at position; answers the distance to the next record's start.
    int32_t At(int32_t position, T& out);
    // At for a caller that knows whether out still holds what the last call gave it (held):
    // the record is then copied only when the cursor has moved on to another one.
    int32_t Follow(int32_t position, T& out, bool held);
    bool IsOpen() const { return fCount > 0; }

private:
    CStory* fStory = nullptr;
    Getter fGet = nullptr;
    int32_t fCount = 0;
    int32_t fNext = 0; // index of the record in fLater; fCount when there is none
    std::unique_ptr<T[]> fRecords; // the record in force and the next one
    T* fNow = nullptr;
    T* fLater = nullptr;
    const T* fGiven = nullptr; // where the last call copied the record in force
    int32_t fGivenNext = -1;   // fNext at that copy
};

// What counting a table's rows reads of a paragraph record: where it starts and the two
// fields that tell whether a cell end closes a row.
struct XRowMark {
    int32_t position;
    int16_t cellOfRow;
    int16_t lastCellOfRow;
};

class CStory : public CBase {
public:
    CStory(XParamBlock* block, CStream* parent, XStoryCallback callback, void* data, int16_t kind, int32_t index,
           int16_t mode);
    // A table story, placed beside parentStory in the same sheet element.
    CStory(XParamBlock* block, CStory* parentStory, XStoryCallback callback, void* data, int32_t index, int16_t mode);
    // A scratch story whose element belongs to no document.
    CStory();
    ~CStory() override;

    virtual void BuildStory(XParamBlock* block, CStream* parent, XStoryCallback callback, void* data,
                            CStory* parentStory, int16_t kind, int32_t index, int16_t mode);
    virtual int16_t CloseStory(XParamBlock* block);
    virtual void DeleteStory();
    // The text block and the record arrays are new blocks (XFree) for the caller; each
    // record count includes the closing sentinel (change bits 0, position 2147483647).
    // With pieces, a text that can be read a node at a time comes as a new reader there
    // (text stays null, textCount is its length), for the caller to delete.
    virtual void LoadStory(uint16_t*& text, int32_t& textCount, XForm*& forms, int32_t& formCount, XRule*& rules,
                           int32_t& ruleCount, XPage*& pages, int32_t& pageCount, uint32_t& storyType,
                           uint32_t& storyMark, char* storyName, CProgWindow* progress, int32_t progressBase,
                           CTextPieces** pieces = nullptr);
    // LoadStory without the record arrays: the three cursors read the run lists as the
    // replay goes (pass null for a list not wanted).
    virtual void OpenStory(uint16_t*& text, int32_t& textCount, CRunCursor<XForm>* forms, CRunCursor<XRule>* rules,
                           CRunCursor<XPage>* pages, uint32_t& storyType, uint32_t& storyMark, char* storyName,
                           CProgWindow* progress, int32_t progressBase, CTextPieces** pieces = nullptr);
    // Opens the cursors (null for a list not wanted) at the start of their lists, after
    // checking that every list holds a record.
    virtual void OpenRuns(CRunCursor<XForm>* forms, CRunCursor<XRule>* rules, CRunCursor<XPage>* pages);
    // OpenRuns for a walk that only counts rows: the paragraph list read as row marks.
    void OpenRowMarks(CRunCursor<XRowMark>* marks);
    // GetRule for that walk: the row marks of record i, read as GetRule reads them.
    void GetRowMark(XRowMark& mark, int32_t i, int16_t first);
    virtual void CleanStory(XForm* forms, int32_t formCount, XRule* rules, int32_t ruleCount, XPage* pages,
                            int32_t pageCount);
    virtual void ApndStory(CStory* story);
    virtual void ReadStory(XParamBlock* block);
    virtual void SetText(uint16_t* text, int32_t count, XForm& form, XRule& rule, XPage& page, int16_t tableIndex);
    // The next SetText gets the paragraph and section records this story compared last,
    // untouched.
    void KeepRule() { fRuleKept = true; }
    // The same for the character record, but for a cell's fields (see XParamBlock::formKept).
    void KeepForm() { fFormKept = true; }
    virtual void SetForm(XForm& form);
    virtual void SetRule(XRule& rule);
    virtual void SetPage(XPage& page);
    virtual void SetPict(CPicture* picture, int32_t number);
    virtual void SetRows(int32_t rows);
    virtual int16_t FormChanged(XForm& form);
    virtual int16_t RuleChanged(XRule& rule);
    virtual int16_t PageChanged(XPage& page);
    virtual void GetForm(XForm& form, int32_t i, int16_t first);
    virtual void GetRule(XRule& rule, int32_t i, int16_t first);
    virtual void GetPage(XPage& page, int32_t i, int16_t first);
    virtual CPicture* GetPict(int32_t number);
    virtual int32_t GetRows();
    virtual void ShowProgress(CProgWindow* progress);

    // Record serialisers. Each writes the record into a new, empty element: its three
    // header attributes, then the fields whose change bit is set, in bit order. With a
    // block, every colour written goes into the block's colour table. Answers 0 or the
    // failure's code.
    static short SetOneForm(CStream* element, XForm* form, XParamBlock* block);
    static short SetOneRule(CStream* element, XRule* rule, XParamBlock* block);
    static short SetOnePage(CStream* element, XPage* page, XParamBlock* block);
    // Appends the child name to parent and writes the cell into it.
    static short SetOneRow(CStream* parent, const char* name, XRow* cell, XParamBlock* block);

    // Each reads the element on top of what the record holds: an attribute or child that
    // is not stored leaves its fields as they were.
    static short GetOneForm(CStream* element, XForm* form);
    static short GetOneRule(CStream* element, XRule* rule);
    static short GetOnePage(CStream* element, XPage* page);
    static short GetOneRow(CStream* parent, const char* name, XRow* cell);

    CStream* Element() const { return fStory; }
    int32_t Index() const { return fIndex; }
    int32_t Count() const { return fCount; }

protected:
    // Where the next lookup of a numbered record element starts, so that loading a
    // story walks each record list once.
    struct Cursor {
        _xmlNode* node = nullptr;
        int32_t index = -1;
    };

    // Records in a list: its count, never more than its elements; fails when there is none.
    int32_t StoredRecords(CStream* list, const char* countName);
    void LoadText(uint16_t*& text, int32_t& textCount, uint32_t& storyType, uint32_t& storyMark, char* storyName,
                  CProgWindow* progress, int32_t progressBase, std::unique_ptr<CTextPieces>* pieces);
    void StoreRecord(CStream* list, const char* countName, const char* itemFormat, int32_t& count, int kind,
                     void* record);
    _xmlNode* FindRecord(CStream* list, const char* itemFormat, int32_t i, Cursor& cursor);
    void DeleteStreams();
    int16_t UnitChanged(XForm& form);

    XParamBlock* fBlock;
    XStoryCallback fCallback;
    CStream* fParent;
    CStream* fStory;
    CStream* fText;
    CStream* fForm;
    CStream* fRule;
    CStream* fPage;
    CStory* fParentStory;
    double fLastTime;
    XForm fLastForm;
    XRule fLastRule;
    XPage fLastPage;
    int16_t fFirstForm;
    int16_t fFirstRule;
    bool fRuleKept = false;
    bool fFormKept = false;
    bool fRuleCompared = false; // the last SetText compared or stored its paragraph record
    int16_t fFirstPage;
    void* fData;
    int32_t fCount;
    int32_t fIndex;
    int32_t fPictures;
    int32_t fProgress;

    // Serials of marked units; drawn once, then continued across calls so that two units
    // of one code in consecutive chunks never share a run.
    int32_t fSerial;
    int32_t fFormCount;
    int32_t fRuleCount;
    int32_t fPageCount;
    Cursor fFormCursor;
    Cursor fRuleCursor;
    Cursor fPageCursor;
    bool fBuffered;
    // List texts of the rules loaded from the document: the records only point at them,
    // so the story releases them when it goes.
    std::vector<uint16_t*> fLoadedTexts;
};
