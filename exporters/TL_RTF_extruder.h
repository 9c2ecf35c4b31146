// The RTF extruder: collects the chunks of one story as runs and writes them, when the
// exporter asks, as RTF paragraphs, rows, sections and sub-story groups through CRTFFile.
#pragma once
#include <cstdint>
#include <vector>

#include "BArray.h"
#include "BBase.h"
#include "BCommon.h"

class CRTFFile;

// A rule shared by the runs cut while it held: a rule is large, and a paragraph has many
// runs. It keeps its own copy of the list number text; the last run to go frees it.
struct XSharedRule {
    XRule rule;
    int32_t users;
};

// One run of at most kBufferSize UTF-16 units with the format and rule that hold for it.
class CRTFBuffer : public CBase {
public:
    enum { kBufferSize = 256 };
    CRTFBuffer(int16_t swap, XForm& form, XSharedRule* rule);
    ~CRTFBuffer() override;

    // Empties the run and gives it a new swap flag, form and rule, as a new one would have.
    void Reset(int16_t swap, XForm& form, XSharedRule* rule);

    // A copy of rule with a list number text of its own, held once; failures raise.
    static XSharedRule* Share(XRule& rule);
    // Makes shared hold rule: in place when shared has no other holder, else a new copy.
    // On failure shared is null and the failure raises.
    static void Refill(XSharedRule*& shared, XRule& rule);
    // Gives up one hold; the last frees the rule. rule is null afterwards.
    static void Release(XSharedRule*& rule);

    virtual int16_t GetUsed() { return fUsed; }
    virtual XForm& GetForm() { return fForm; }
    virtual XRule& GetRule() { return fRule->rule; }
    virtual int16_t GetSwap() { return fSwap; }
    virtual CPicture* GetData() { return fForm.picData; }
    virtual uint16_t* GetBuff() { return fUnits; }
    // Appends a unit; the caller starts a new buffer at kBufferSize units.
    virtual void Insert(uint16_t unit)
    {
        if (fUsed < kBufferSize) fUnits[fUsed++] = unit;
    }
    // Replaces the last unit.
    virtual void Change(uint16_t unit)
    {
        if (fUsed > 0) fUnits[fUsed - 1] = unit;
    }

    XForm fForm;
    XSharedRule* fRule; // one hold
    int16_t fUsed;
    int16_t fSwap;
    // The direction of the embedding the run sits in (as CRTFExtruder::fDirection).
    int16_t fDirection;
    uint16_t fUnits[kBufferSize];

    CRTFBuffer(const CRTFBuffer&) = delete;
    CRTFBuffer& operator=(const CRTFBuffer&) = delete;
};

// The directions of the open bidirectional embeddings.
class CRTFStack : public CBase {
public:
    enum { kStackSize = 2048 };
    CRTFStack() : fCount(0), fStack() {}

    // Answers 0 when the stack is full and the direction was not kept.
    virtual int16_t Push(int16_t direction)
    {
        if (fCount >= kStackSize) return 0;
        fStack[fCount++] = direction;
        return 1;
    }
    // The top direction, or 0 (left to right) when the stack is empty.
    virtual int16_t Pop() { return fCount > 0 ? fStack[--fCount] : 0; }

    int16_t fCount;
    int16_t fStack[kStackSize];
};

class CRTFExtruder : public CBase {
public:
    enum { kNoEmbedding = -1 };
    CRTFExtruder(CRTFFile* file, XParamBlock* block);
    ~CRTFExtruder() override;

    // Takes the block's current chunk with its format and rule.
    virtual void GetData();
    // Writes every collected run; discard 1 releases them afterwards.
    virtual void PutData(int16_t discard);
    // Splits the chunk into runs.
    virtual void ChkData();
    // Starts a new run with the current format and rule.
    virtual void Flush(int16_t swap);
    virtual void Insert(uint16_t unit);
    virtual void Insert(uint16_t* units, int32_t count);
    // Writes one run as text.
    virtual void Write(CRTFBuffer* buffer);
    // 1 when a finished paragraph or row waits to be written.
    virtual int16_t More() { return fParaPending; }

    // Closes the destination group of a comment or note once it has been written.
    void EndGroup();
    // Ends the fields and bookmarks still open where the written story ends.
    void CloseOpenGroups();
    // The end of a nested table's row, with the row described in its own table.
    void WriteNestedRowEnd(XForm& form, XRule& rule);

    XParamBlock* fBlock;   // not owned
    CRTFBuffer* fCurrent;  // the run being filled or written; owned through fBuffers
    CRTFStack* fStack;     // owned
    CRTFFile* fFile;       // not owned
    CArray* fBuffers;      // of CRTFBuffer*, in text order; owns them
    XForm fForm;
    // The current chunk's rule, as the runs hold it; null before the first chunk.
    XSharedRule* fShared;
    XPage fPage;
    int16_t fParaPending;
    int16_t fGroupOpen;
    // The field writer's counters; the fourth counts field begins past the depth it keeps.
    int16_t fFieldDepth;
    int16_t fResultDepth;
    int16_t fKeepOpen;
    int16_t fUnused;
    int16_t fSelector;     // the open message that created the extruder
    int16_t fTableRow;
    // Rows written so far of the nested table open at each depth from 2, outermost first.
    std::vector<int32_t> fNestedRows;
    int16_t fSectionPending;
    int16_t fBreakType;
    // 0 left to right, 1 right to left, kNoEmbedding outside every embedding (the run's
    // language decides).
    int16_t fDirection;
    int16_t fPrevSwap;
    int16_t fCurrSwap;
    int16_t fStackLost;    // embeddings opened while the direction stack was full
    int16_t fWriting;      // 1 inside PutData: a text box naming its own story is not followed
    // Open bookmarks, innermost last: each end closes the innermost one with its own name.
    struct XBookmark {
        int16_t length;
        uint16_t name[257];
    };
    enum { kMaxBookmarks = 64 };
    int16_t fBookmarkCount;
    int16_t fBookmarkLost; // starts beyond kMaxBookmarks, whose ends are dropped too
    XBookmark* fBookmarks; // owned; kMaxBookmarks entries, made at the first start
    // Written runs kept for reuse: a run is large, and the main story makes and drops
    // runs paragraph by paragraph.
    enum { kSpareBuffers = 32 };
    int16_t fSpareCount;
    CRTFBuffer* fSpare[kSpareBuffers]; // owned

    CRTFExtruder(const CRTFExtruder&) = delete;
    CRTFExtruder& operator=(const CRTFExtruder&) = delete;

protected:
    void StartBookmark(CRTFBuffer* buffer);
    void EndBookmark();
    // The direction of the unit's run once the embedding marks are followed; 1 when the unit
    // is a mark and is consumed.
    int16_t FollowMark(uint16_t unit);
};
