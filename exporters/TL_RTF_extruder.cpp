#include "TL_RTF_extruder.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "BAlloc.h"
#include "BEngine.h"
#include "BFailure.h"
#include "TL_RTF_file.h"

namespace {

const char kSource[] = "TL_RTF(exp)";

enum : uint16_t {
    kUnitPageBreak = 7,
    kUnitSectionBreak = 8,
    kUnitParagraphEnd = 13,
    kUnitCellEnd = 16,
    kUnitFieldBegin = 24,
};

enum : int16_t {
    kSelComment = 5,
    kSelFootnote = 7,
    kSelEndnote = 8,
    kSelMain = 10,
};

enum : int32_t { kDataBookmarkStart = 80, kDataBookmarkEnd = 81 };

inline bool IsRightToLeftLanguage(short language) { return language == 1025 || language == 1037; }

inline uint16_t Unmirror(uint16_t u)
{
    switch (u) {
    case '(': return ')';
    case ')': return '(';
    case '<': return '>';
    case '>': return '<';
    case '[': return ']';
    case ']': return '[';
    case '{': return '}';
    case '}': return '{';
    default: return u;
    }
}

inline bool IsBoundary(uint16_t u)
{
    return u == kUnitPageBreak || u == kUnitSectionBreak || u == kUnitParagraphEnd || u == kUnitCellEnd;
}

CRTFBuffer* BufferAt(CArray* list, int32_t index)
{
    CRTFBuffer* buffer = nullptr;
    list->GetElementsAt(index, &buffer, 1);
    return buffer;
}

} // namespace

// ---------------------------------------------------------------------------

CRTFBuffer::CRTFBuffer(int16_t swap, XForm& form, XSharedRule* rule)
    : fRule(nullptr), fUsed(0), fSwap(swap), fDirection(-1), fUnits()
{
    std::memset((void*)&fForm, 0, sizeof fForm);
    Reset(swap, form, rule);
}

void CRTFBuffer::Reset(int16_t swap, XForm& form, XSharedRule* rule)
{
    ClearForm(fForm);
    fUsed = 0;
    fSwap = swap;
    fDirection = -1;
    CopyForm(fForm, form);
    if (rule != fRule) {
        Release(fRule);
        fRule = rule;
        if (fRule) fRule->users++;
    }
}

namespace {

// The units of the rule's list number text that a shared copy keeps.
int32_t ListTextUnits(const XRule& rule)
{
    int32_t units = rule.level.listText ? rule.level.listTextLength : 0;
    return units < 0 || units > 4096 ? 0 : units;
}

// Fills shared with rule and a copy of its list number text, or answers false and leaves
// shared as it was when the text's room cannot be had.
bool FillShared(XSharedRule& shared, XRule& rule)
{
    int32_t units = ListTextUnits(rule);
    uint16_t* text = nullptr;
    if (units > 0) {
        text = (uint16_t*)XAlloc((unsigned long)units * sizeof(uint16_t));
        if (!text) return false;
        std::memcpy(text, rule.level.listText, (size_t)units * sizeof(uint16_t));
    }
    uint16_t* old = shared.rule.level.listText;
    CopyRule(shared.rule, rule);
    // The list number text belongs to the stored story, which may be gone when a kept story
    // is written: the runs keep a copy of their own.
    shared.rule.level.listText = text;
    shared.rule.level.listTextLength = units;
    XFree(old);
    return true;
}

} // namespace

XSharedRule* CRTFBuffer::Share(XRule& rule)
{
    XSharedRule* shared = new (std::nothrow) XSharedRule;
    if (!shared) Failure(kFailNil, __LINE__, kSource);
    shared->users = 1;
    shared->rule.level.listText = nullptr;
    if (!FillShared(*shared, rule)) {
        delete shared;
        Failure(kFailNil, __LINE__, kSource);
    }
    return shared;
}

void CRTFBuffer::Refill(XSharedRule*& shared, XRule& rule)
{
    if (shared && shared->users == 1) {
        if (FillShared(*shared, rule)) return;
        Release(shared);
        Failure(kFailNil, __LINE__, kSource);
    }
    Release(shared);
    shared = Share(rule);
}

void CRTFBuffer::Release(XSharedRule*& rule)
{
    if (rule && --rule->users <= 0) {
        XFree(rule->rule.level.listText);
        ClearRule(rule->rule);
        delete rule;
    }
    rule = nullptr;
}

CRTFBuffer::~CRTFBuffer()
{
    ClearForm(fForm);
    Release(fRule);
}

namespace {

// The same rule as the one the runs share: the same record apart from where its list number
// text is kept, and the same list number text.
bool SameRule(const XSharedRule& shared, const XRule& next)
{
    const XRule& kept = shared.rule;
    constexpr size_t textFrom = offsetof(XRule, level.listTextLength);
    constexpr size_t textTo = offsetof(XRule, level.listText) + sizeof(uint16_t*);
    static_assert(textTo - textFrom == sizeof(int32_t) + sizeof(uint16_t*), "the list text fields are not packed");
    const char* a = (const char*)&kept;
    const char* b = (const char*)&next;
    if (std::memcmp(a, b, textFrom) != 0) return false;
    if (std::memcmp(a + textTo, b + textTo, sizeof(XRule) - textTo) != 0) return false;
    int32_t units = ListTextUnits(next);
    if (units != kept.level.listTextLength) return false;
    return units == 0 || std::memcmp(kept.level.listText, next.level.listText, (size_t)units * sizeof(uint16_t)) == 0;
}

} // namespace

// ---------------------------------------------------------------------------

CRTFExtruder::CRTFExtruder(CRTFFile* file, XParamBlock* block)
    : fBlock(block), fCurrent(nullptr), fStack(nullptr), fFile(file), fBuffers(nullptr), fShared(nullptr), fParaPending(0),
      fGroupOpen(0), fFieldDepth(0), fResultDepth(0), fKeepOpen(0), fUnused(0), fSelector(block ? block->selector : 0),
      fTableRow(0), fSectionPending(0), fBreakType(0), fDirection(kNoEmbedding), fPrevSwap(0), fCurrSwap(0), fStackLost(0),
      fWriting(0), fBookmarkCount(0), fBookmarkLost(0), fBookmarks(nullptr), fSpareCount(0), fSpare()
{
    std::memset((void*)&fForm, 0, sizeof fForm);
    std::memset((void*)&fPage, 0, sizeof fPage);
    fBuffers = new (std::nothrow) CArray(4, (int16_t)sizeof(CRTFBuffer*));
    if (!fBuffers) Failure(kFailNil, __LINE__, kSource);
    fStack = new (std::nothrow) CRTFStack;
    if (!fStack) {
        deleteIf(fBuffers);
        Failure(kFailNil, __LINE__, kSource);
    }
}

CRTFExtruder::~CRTFExtruder()
{
    // A destructor must not throw: a write error here has already failed the sheet or will.
    try {
        EndGroup();
    } catch (...) {
    }
    if (fBuffers) {
        for (int32_t i = 1; i <= fBuffers->GetSize(); i++) delete BufferAt(fBuffers, i);
        deleteIf(fBuffers);
    }
    deleteIf(fStack);
    while (fSpareCount > 0) delete fSpare[--fSpareCount];
    CRTFBuffer::Release(fShared);
    ClearForm(fForm);
    ClearPage(fPage);
    delete[] fBookmarks;
}

void CRTFExtruder::EndGroup()
{
    if (fGroupOpen != 1) return;
    fGroupOpen = 0;
    if (fFile) fFile->RTF_EndGroup();
}

// ---------------------------------------------------------------------------
// Collecting

void CRTFExtruder::GetData()
{
    fParaPending = 0;
    ClearForm(fForm);
    CopyForm(fForm, fBlock->form);
    // Most chunks keep the rule of the one before: the runs go on sharing it. A rule no run
    // holds yet is filled again in place.
    if (!fShared || !SameRule(*fShared, fBlock->rule)) CRTFBuffer::Refill(fShared, fBlock->rule);
    if (fSectionPending) {
        ClearPage(fPage);
        CopyPage(fPage, fBlock->page);
    }
    fTableRow = fShared->rule.cellOfRow >= 1 ? 1 : 0;
    if (fShared->rule.lastCellOfRow == 1) fParaPending = 1;
    ChkData();
}

int16_t CRTFExtruder::FollowMark(uint16_t unit)
{
    switch (unit) {
    case 0x202A: // left-to-right embedding
    case 0x202D: // left-to-right override
    case 0x202B: // right-to-left embedding
    case 0x202E: // right-to-left override
        // Past the stack's room the embeddings are only counted, so their pops still match.
        if (!fStack->Push(fDirection)) fStackLost++;
        fDirection = (unit == 0x202B || unit == 0x202E) ? 1 : 0;
        return 1;
    case 0x202C: // pop directional formatting
        if (fStackLost > 0)
            fStackLost--;
        else if (fStack->fCount > 0)
            fDirection = fStack->Pop();
        else
            fDirection = kNoEmbedding;
        return 1;
    default:
        return 0;
    }
}

void CRTFExtruder::ChkData()
{
    int32_t count = fBlock->textLength;
    const uint16_t* units = (const uint16_t*)fBlock->textBuffer;
    if (!units || count <= 0) return;
    if (count > kChunkBufferSize / 2) count = kChunkBufferSize / 2;

    short language = GetLangOfForm(fForm);
    bool rtlLanguage = IsRightToLeftLanguage(language);
    bool first = true;
    bool afterBoundary = false;
    int16_t runDirection = fCurrent ? fCurrent->fDirection : (int16_t)kNoEmbedding;
    // Only a new run fills the list of runs.
    bool empty = fBuffers->IsEmpty();
    for (int32_t i = 0; i < count; i++) {
        uint16_t u = units[i];
        if (u == 0 || u == 30 || u == 31) continue;
        int16_t direction = kNoEmbedding;
        if (rtlLanguage) {
            if (FollowMark(u)) continue;
            direction = fDirection;
        }
        // Right-to-left text stays in its logical order, as RTF readers expect it: nothing is
        // reversed or mirrored. The importer mirrors the brackets of Hebrew runs for readers
        // that show stored order; they are turned back here.
        fCurrSwap = 0;
        bool boundary = IsBoundary(u);
        if (boundary && !fTableRow) fParaPending = 1;
        if (rtlLanguage) {
            if (language == 1037) u = Unmirror(u);
            if (u == 0xFB2A || u == 0xFB2B) u = 0x05E9;
            else if (u == 0xFB35 || u == 0xFB4B) u = 0x05D5;
        }
        if (first || boundary || afterBoundary || empty || fCurrSwap != fPrevSwap || direction != runDirection) {
            runDirection = direction;
            Flush(fCurrSwap);
            fCurrent->fDirection = direction;
            empty = false;
        }
        first = false;
        afterBoundary = boundary;
        // As Insert(u), without a call per unit.
        if (fCurrent->fUsed < CRTFBuffer::kBufferSize)
            fCurrent->fUnits[fCurrent->fUsed++] = u;
        else
            Insert(u);
        if (rtlLanguage || boundary) continue;
        // Up to the next boundary the units of a left-to-right chunk only fill the current
        // run: they go on it as they are while it has room.
        CRTFBuffer* run = fCurrent;
        int16_t used = run->fUsed;
        int32_t next = i + 1;
        for (; next < count && used < CRTFBuffer::kBufferSize; next++) {
            uint16_t v = units[next];
            // Every dropped unit and every boundary is below 32.
            if (v < 32) {
                if (v == 0 || v == 30 || v == 31) continue;
                if (IsBoundary(v)) break;
            }
            run->fUnits[used++] = v;
        }
        run->fUsed = used;
        i = next - 1;
    }
}

void CRTFExtruder::Flush(int16_t swap)
{
    if (!fShared) {
        // Runs started before any chunk came have the empty rule.
        XRule empty;
        std::memset((void*)&empty, 0, sizeof empty);
        fShared = CRTFBuffer::Share(empty);
    }
    CRTFBuffer* buffer = nullptr;
    if (fSpareCount > 0) {
        buffer = fSpare[--fSpareCount];
        try {
            buffer->Reset(swap, fForm, fShared);
        } catch (...) {
            delete buffer;
            throw;
        }
    } else {
        buffer = new (std::nothrow) CRTFBuffer(swap, fForm, fShared);
        if (!buffer) Failure(kFailNil, __LINE__, kSource);
    }
    try {
        // The room doubles: a long table row or a kept story grows in constant time per run.
        if (fBuffers->GetSize() >= fBuffers->fAllocated) fBuffers->SetArraySize(fBuffers->GetSize() * 2 + 24);
        fBuffers->InsertElementsBefore(fBuffers->GetSize() + 1, &buffer, 1);
    } catch (...) {
        delete buffer;
        throw;
    }
    fCurrent = buffer;
    fPrevSwap = swap;
}

void CRTFExtruder::Insert(uint16_t unit)
{
    if (!fCurrent || fCurrent->GetUsed() >= CRTFBuffer::kBufferSize) {
        int16_t direction = fCurrent ? fCurrent->fDirection : (int16_t)kNoEmbedding;
        Flush(fCurrent ? fCurrent->GetSwap() : 0);
        fCurrent->fDirection = direction;
    }
    fCurrent->Insert(unit);
}

void CRTFExtruder::Insert(uint16_t* units, int32_t count)
{
    if (!units || count <= 0) return;
    if (!fCurrent || fCurrent->GetUsed() + count >= CRTFBuffer::kBufferSize) Flush(fCurrent ? fCurrent->GetSwap() : 0);
    for (int32_t i = 0; i < count; i++) Insert(units[i]);
}

// ---------------------------------------------------------------------------
// Writing

void CRTFExtruder::Write(CRTFBuffer* buffer)
{
    if (!buffer || buffer->GetUsed() <= 0) return;
    fFile->WriteString(buffer->GetBuff(), buffer->GetUsed(), (unsigned long)(uint32_t)buffer->GetForm().txtCode);
}

void CRTFExtruder::StartBookmark(CRTFBuffer* buffer)
{
    if (fBookmarkCount >= kMaxBookmarks) {
        fBookmarkLost++;
        return;
    }
    if (!fBookmarks) {
        fBookmarks = new (std::nothrow) XBookmark[kMaxBookmarks];
        if (!fBookmarks) Failure(kFailNil, __LINE__, kSource);
    }
    XBookmark& mark = fBookmarks[fBookmarkCount++];
    int16_t length = buffer->GetUsed();
    if (length > 256) length = 256;
    std::memcpy(mark.name, buffer->GetBuff(), (size_t)length * sizeof(uint16_t));
    mark.name[length] = 0;
    mark.length = length;
    fFile->RTF_WriteBookmark(mark.name, mark.length, (short)kDataBookmarkStart);
}

void CRTFExtruder::EndBookmark()
{
    if (fBookmarkLost > 0) {
        fBookmarkLost--;
        return;
    }
    if (fBookmarkCount <= 0) return;
    XBookmark& mark = fBookmarks[--fBookmarkCount];
    fFile->RTF_WriteBookmark(mark.name, mark.length, (short)kDataBookmarkEnd);
}

void CRTFExtruder::CloseOpenGroups()
{
    // Each open field holds its begin run's group, the field group and its instruction or
    // result group.
    for (; fFieldDepth > 0; fFieldDepth--) fFile->WriteString("}}}");
    fResultDepth = 0;
    fKeepOpen = 0;
    fUnused = 0;
    while (fBookmarkCount > 0) EndBookmark();
    fBookmarkLost = 0;
}

void CRTFExtruder::WriteNestedRowEnd(XForm& form, XRule& rule)
{
    // The row is described with its place in its own table: its first row takes the table's
    // top border. Its last row is not known here, so no row of it counts as the last.
    size_t level = (size_t)rule.cellOfRow - 2;
    if (fNestedRows.size() <= level) fNestedRows.resize(level + 1, 0);
    struct Restore {
        CRTFFile* file;
        int32_t row, rows;
        ~Restore() { file->fRowIndex = row, file->fBlock->storyRows = rows; }
    } restore{fFile, fFile->fRowIndex, fFile->fBlock->storyRows};
    fFile->fRowIndex = fNestedRows[level];
    fFile->fBlock->storyRows = 0;
    fFile->RTF_SpecialChar(kUnitCellEnd, form, rule, fFieldDepth, fResultDepth, fKeepOpen, fUnused);
    if (fNestedRows[level] < INT32_MAX) fNestedRows[level]++;
}

void CRTFExtruder::PutData(int16_t discard)
{
    fParaPending = 1;
    bool subStory = fSelector != kSelMain;
    bool note = fSelector == kSelFootnote || fSelector == kSelEndnote;
    if (subStory) {
        // A kept story may be written more than once: each writing starts afresh.
        fFieldDepth = fResultDepth = fKeepOpen = fUnused = 0;
        fBookmarkCount = fBookmarkLost = 0;
    }
    fWriting = 1;
    try {
        int32_t n = fBuffers->GetSize();
        for (int32_t i = 1; i <= n; i++) {
            CRTFBuffer* buffer = BufferAt(fBuffers, i);
            fCurrent = buffer;
            XForm& form = buffer->GetForm();
            XRule& rule = buffer->GetRule();
            bool last = i == n;

            if (subStory && fGroupOpen == 0) {
                fGroupOpen = fFile->RTF_BeginGroup(fSelector);
                fParaPending = 1;
            }
            if (fSectionPending) {
                fFile->RTF_BeginSection(&fPage, fBreakType);
                fSectionPending = 0;
                fBreakType = 0;
            }
            int16_t depth = rule.cellOfRow;
            if (depth >= 1) {
                // A nested table's row is defined at its end, in its own group.
                if (depth == 1) fFile->RTF_DoTable(rule.rows, rule.lastCellOfRow);
                fTableRow = 0;
            } else {
                fFile->fRowIndex = 0;
            }
            // Nested tables deeper than this paragraph have ended: the next one there starts
            // at its first row.
            size_t open = depth >= 2 ? (size_t)depth - 1 : 0;
            if (fNestedRows.size() > open) fNestedRows.resize(open);
            if (fParaPending) {
                fFile->RTF_BeginParagraph(rule, 0);
                if (depth >= 2) fFile->WriteString("\\itap%d ", (int)depth);
                fParaPending = 0;
            }
            fFile->RTF_BeginRun(form, 0);
            // Embedding marks of right-to-left text become the direction of their runs.
            bool rtlLanguage = IsRightToLeftLanguage(GetLangOfForm(form));
            if (rtlLanguage && buffer->fDirection == 0) fFile->WriteString("\\ltrch ");

            uint16_t* units = buffer->GetBuff();
            int16_t used = buffer->GetUsed();
            if (form.txtData == kDataBookmarkStart) {
                StartBookmark(buffer);
            } else if (form.txtData == kDataBookmarkEnd) {
                EndBookmark();
            } else if (used == 1) {
                uint16_t u = units[0];
                bool write = true;
                if (IsBoundary(u)) {
                    fParaPending = 1;
                    if (u == kUnitSectionBreak) {
                        if (fSelector == kSelMain) {
                            fSectionPending = 1;
                            fBreakType = (int16_t)form.txtData;
                        } else {
                            // A section cannot begin inside a header, note or comment: the
                            // break ends the paragraph there.
                            u = kUnitParagraphEnd;
                        }
                    }
                    // A note's closing paragraph end is left out, as the note's group ends it.
                    if (note && last && u == kUnitParagraphEnd) write = false;
                }
                if (write && u == kUnitCellEnd && depth >= 2 && rule.lastCellOfRow == 1) {
                    WriteNestedRowEnd(form, rule);
                } else if (write) {
                    short r = fFile->RTF_SpecialChar(u, form, rule, fFieldDepth, fResultDepth, fKeepOpen, fUnused);
                    if (r == 1) Write(buffer);
                }
            } else if (form.txtData == kUnitFieldBegin && used > 1) {
                fFile->RTF_WriteSimpleField(form, units, used);
            } else {
                Write(buffer);
            }

            if (last && !fParaPending && !note) {
                fFile->RTF_SpecialChar(kUnitParagraphEnd, form, rule, fFieldDepth, fResultDepth, fKeepOpen, fUnused);
                fParaPending = 1;
            }
            fFile->RTF_EndRun(fFieldDepth, fKeepOpen);
            if (fParaPending) fFile->RTF_EndParagraph();
            if (fSectionPending) fFile->RTF_EndSection();
        }
        if (subStory) CloseOpenGroups();
    } catch (...) {
        fWriting = 0;
        throw;
    }
    fWriting = 0;
    if (discard == 1) {
        for (int32_t i = 1; i <= fBuffers->GetSize(); i++) {
            CRTFBuffer* buffer = BufferAt(fBuffers, i);
            if (fSpareCount < kSpareBuffers) {
                ClearForm(buffer->fForm); // a picture is not kept longer than its run
                // Nor its rule: the extruder then fills its rule in place for the next paragraph.
                CRTFBuffer::Release(buffer->fRule);
                fSpare[fSpareCount++] = buffer;
            } else {
                delete buffer;
            }
        }
        fBuffers->DeleteAll();
        fCurrent = nullptr;
    }
    fParaPending = 0;
}
