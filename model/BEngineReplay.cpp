// The replay of stored stories: each story read back and fed to the exporter chunk by
// chunk with the records in force, every marked unit turned into the chunk the exporter
// gets (the unit, another unit, a story or a line written in place, or nothing), and the
// unclaimed sub-stories appended after the main story.
#include <libxml/tree.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "BAlloc.h"
#include "BEngineExp.h"
#include "BEngineTask.h"
#include "BFailure.h"
#include "BPicture.h"
#include "BPreferences.h"
#include "BProgWindow.h"
#include "BStorage.h"
#include "BStory.h"
#include "BUnicode.h"

// BuildEncode writes each converted chunk here and points block->textBuffer at it, so the contents
// last only until the next conversion. DoNextChunk and BlankRun put the block's own buffer back
// afterwards.
uint16_t TemporaryText[32768];

namespace {

const char kFileName[] = "BEngineReplay";
#define REPLAY_FAIL(code) Failure((code), __LINE__, kFileName)

const RGBColor kColorRed = {0xDD6B, 0x08C2, 0x06A2};
// The largest 32-bit value, so that a record with no later run never shortens a chunk when
// DoNextChunk takes the smallest distance.
const int32_t kNoRun = 2147483647;
const int32_t kLargestChunk = 32767;
// Nested stories can hold marks that replay further stories. At this depth ExportStory turns a
// nested story away with 0, so stories that refer to each other cannot exhaust the stack.
const int16_t kDeepestReplay = 16;

// Does the stored story hold any text? A story that received none has no records either,
// and is an empty story, not a damaged one.
bool HasText(CStory* story)
{
    CStream* element = story ? story->Element() : nullptr;
    return element && HasStoredText(element->FindChild("TEXT"));
}

// The runs are ordered by position: the first run after position is found by bisection,
// so that replaying a story of many runs stays linear in its length.
template <class T>
int32_t RecordAt(T* runs, int32_t count, int32_t position, T& out)
{
    // The last run only marks where the one before it ends, so fewer than two runs govern nothing.
    // In that case, and at or past the last run, out is left untouched.
    if (!runs || count < 2) return kNoRun;
    // With runs at 0, 5 and 12 and position 7, the search ends at lo = 2: run 1 is copied out and
    // 12 - 7 = 5 units remain under it. Position 12 gives kNoRun.
    int32_t lo = 1, hi = count; // the answer lies in [lo, hi); hi means none
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (runs[mid].position > position)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo >= count) return kNoRun;
    // A bytewise copy overwrites whatever pointers out held without freeing them, so out must not
    // own a picture at this point.
    std::memcpy((void*)&out, (const void*)&runs[lo - 1], sizeof(T));
    return runs[lo].position - position;
}

// Holds the counter by reference and lowers it in the destructor, so the depth is right again
// after an early return or a throw as well.
struct DepthGuard {
    explicit DepthGuard(int16_t& depth) : fDepth(depth) { fDepth++; }
    ~DepthGuard() { fDepth--; }
    int16_t& fDepth;
};

} // namespace

int32_t GetForm(XForm* runs, int32_t count, int32_t position, XForm& out) { return RecordAt(runs, count, position, out); }

int32_t GetRule(XRule* runs, int32_t count, int32_t position, XRule& out) { return RecordAt(runs, count, position, out); }

int32_t GetPage(XPage* runs, int32_t count, int32_t position, XPage& out) { return RecordAt(runs, count, position, out); }

void cp2wide(uint16_t* out, int32_t* count, const unsigned char* line)
{
    // The line carries its length in byte 0, so out needs room for up to 255 units. Each byte is
    // widened unchanged and no terminator is added; a null line counts as empty.
    int32_t n = line ? line[0] : 0;
    for (int32_t i = 0; i < n; i++) out[i] = line[i + 1];
    if (count) *count = n;
}

int16_t CheckPart(XParamBlock* block, int16_t mask)
{
    // A kind switched off in the settings leaves an empty chunk behind, so the caller can return
    // at once and DoNextChunk sends nothing for the mark.
    if (gSettings.subStoryMask & (uint16_t)mask) return 1;
    block->textLength = 0;
    if (block->textBuffer) ((uint16_t*)block->textBuffer)[0] = 0;
    return 0;
}

void BuildEncode(XParamBlock* block)
{
    // One converter per encoding for the whole run of the program: opening one per chunk
    // would cost more than the conversion. The table lives as long as the program.
    struct Slot {
        int32_t encoding;
        CUnicode* converter;
    };
    static Slot slots[32];
    static int used = 0;
    try {
        // On success textLength changes its meaning from 16-bit units to bytes. If the converter
        // is not open or the conversion throws, buffer and length stay as they were and the caller
        // sends the text unconverted.
        int32_t encoding = Lang2UCode(GetLangOfForm(block->form));
        CUnicode* converter = nullptr;
        for (int i = 0; i < used; i++)
            if (slots[i].encoding == encoding) converter = slots[i].converter;
        std::unique_ptr<CUnicode> made;
        if (!converter) {
            // The local pointer owns the new converter until a slot takes it. Once all 32 slots
            // are filled, a further encoding still works, but its converter is made for this one
            // chunk and destroyed on return.
            made.reset(new CUnicode((unsigned long)encoding, 1));
            converter = made.get();
            if (used < (int)(sizeof slots / sizeof slots[0])) slots[used++] = Slot{encoding, made.release()};
        }
        if (!converter->IsOpen() || block->textLength <= 0) return;
        // fSkipped runs on over the converter's whole life, so the difference before and after is
        // what this chunk lost.
        const uint64_t skipped = converter->fSkipped;
        // One byte of the output is held back for the zero written after the text.
        unsigned long written = converter->Translate(block->textBuffer, (unsigned long)block->textLength * 2,
                                                     TemporaryText, sizeof TemporaryText - 1);
        gLostCharacters += (int64_t)(converter->fSkipped - skipped);
        ((unsigned char*)TemporaryText)[written] = 0;
        block->textLength = (int32_t)written;
        block->textBuffer = TemporaryText;
    } catch (CFail& f) {
        f.Hook();
    } catch (std::bad_alloc&) {
    }
}

void CExportEngine::Absorb(CFail& failure)
{
    // Called from the catch blocks around nested stories: an ordinary failure costs that story
    // alone and the replay goes on. A failed translator or a stopped run is thrown again, since
    // nothing more could usefully be sent.
    failure.Hook();
    if (fTranslatorFailed) throw failure;
    if (failure.fError == kFailSilent && RunStopped(fWindow)) throw failure;
}

void AddChar(XParamBlock* block, CExportEngine* engine, CStory* parent, uint16_t unit)
{
    // The unit is wrapped in a one-unit story and replayed as a nested one, so it takes the same
    // path as stored text. Working on a copy keeps the caller's records from being changed by that
    // replay.
    std::unique_ptr<XParamBlock> copy(new (std::nothrow) XParamBlock);
    if (!copy) {
        // The caller has given the picture up by calling, so it is released even when there is no
        // memory for the copy.
        if (unit == kUnitPicture) deleteIf(block->form.picData);
        return;
    }
    // The copy also shares the block's text buffer, so the nested replay overwrites the caller's
    // chunk text. The callers therefore finish with textLength 0 or fill the buffer again.
    std::memcpy((void*)copy.get(), (const void*)block, sizeof *block);
    // A picture unit takes the block's picture with it; any other unit shares none.
    if (unit == kUnitPicture)
        block->form.picData = nullptr;
    else
        copy->form.picData = nullptr;
    try {
        CStory temp;
        uint16_t text[1] = {unit};
        temp.SetText(text, 1, copy->form, copy->rule, copy->page, 0);
        engine->ExportStory(&temp, kSelTableStory, -1, nullptr, copy.get(), parent, 0);
    } catch (CFail& f) {
        deleteIf(copy->form.picData);
        engine->Absorb(f);
    } catch (std::bad_alloc&) {
    }
    deleteIf(copy->form.picData);
}

void AddLine(XParamBlock* block, CExportEngine* engine, CStory* parent, unsigned char* line)
{
    uint16_t units[256];
    int32_t count = 0;
    cp2wide(units, &count, line);
    if (count <= 0) return;
    std::unique_ptr<XParamBlock> copy(new (std::nothrow) XParamBlock);
    if (!copy) return;
    std::memcpy((void*)copy.get(), (const void*)block, sizeof *block);
    // The picture stays with the caller's block; two owners of one pointer would free it twice.
    // The line itself is set in default form, rule and page, not in those around the mark.
    copy->form.picData = nullptr;
    DefForm(copy->form);
    DefRule(copy->rule);
    DefPage(copy->page, 2);
    try {
        CStory temp;
        temp.SetText(units, count, copy->form, copy->rule, copy->page, 0);
        engine->ExportStory(&temp, kSelTableStory, -1, nullptr, copy.get(), parent, 0);
    } catch (CFail& f) {
        engine->Absorb(f);
    } catch (std::bad_alloc&) {
    }
}

void CExportEngine::Send(int16_t selector, XParamBlock* block)
{
    // Any call but a text call may leave other records in the block, so the count moves and
    // DoNextChunk stops trusting the rule and page it left there.
    if (selector != kSelText) fTouches++;
    // Without a registry the call counts as failed with code 2. The flag is set before the failure
    // is raised, because Absorb reads it to decide that this failure must not be swallowed.
    int16_t code = fRegistry ? fRegistry->CallTranslator(selector, block) : (int16_t)2;
    if (code) {
        fTranslatorFailed = true;
        REPLAY_FAIL(code);
    }
}

void CExportEngine::Line(int16_t stringId, XParamBlock* block, CStory* parent)
{
    unsigned char line[256];
    // A zeroed buffer has length byte 0, so if Bprint writes nothing, AddLine sees an empty line
    // and adds nothing.
    std::memset(line, 0, sizeof line);
    Bprint(line, stringId);
    AddLine(block, this, parent, line);
}

void CExportEngine::NumberedLine(int16_t stringId, int16_t number, XParamBlock* block, CStory* parent)
{
    unsigned char line[256];
    std::memset(line, 0, sizeof line);
    Bprint(line, stringId, (int)number);
    AddLine(block, this, parent, line);
}

int16_t CExportEngine::ExportStory(CStory* story, int16_t selector, int32_t index, CStream* sheet,
                                   XParamBlock* block, CStory* parent, int16_t deleteAfter)
{
    // A nested story sends neither an opening nor a closing call; its text simply joins the stream
    // of the story around it. The result is 1 after a replay and 0 when there was nothing to
    // replay or the exporter declined. Failures are thrown on after cleaning up.
    const bool nested = selector == kSelTableStory;
    int16_t storedKind;
    int16_t closing = 0;
    // Selectors 2 to 9 open sub-story kinds 1 to 8, and their closing calls are 13 to 20: selector
    // 4 gives kind 3 and closing call 15. The main story follows the same step of 11, from 10 to
    // 21.
    if (selector >= 2 && selector <= 9) {
        storedKind = (int16_t)(selector - 1);
        closing = (int16_t)(selector + 11);
        block->storyKind = storedKind;
    } else if (selector == 10) {
        storedKind = kStoryMain;
        closing = 21;
        block->storyKind = kStoryMain;
    } else if (nested) {
        storedKind = kStoryTable;
    } else {
        return 0;
    }
    const bool main = selector == 10;
    fTouches++; // the block's records become this story's
    fShownShare = -1; // opening the story may show its own progress
    if (nested && fDepth >= kDeepestReplay) {
        if (deleteAfter == 1) deleteIf(story);
        return 0;
    }
    DepthGuard depth(fDepth);

    // A story loaded here is deleted here whatever deleteAfter says; a story passed in is deleted
    // only when deleteAfter is 1.
    bool own = false;
    if (!story) {
        try {
            story = new CStory(nullptr, sheet, nullptr, nullptr, storedKind, index, 0);
            own = true;
        } catch (CFail& f) {
            f.Hook();
            return 0;
        } catch (std::bad_alloc&) {
            return 0;
        }
    }

    XReplay r;
    r.story = story;
    auto cleanUp = [&]() {
        // With a piece reader r.text points into r.window, which frees itself. Only text loaded
        // whole is a block of its own for XFree.
        if (!r.pieces) XFree(r.text);
        r.text = nullptr;
        if (deleteAfter == 1 || own) deleteIf(story);
    };

    try {
        // Tested before the opening call, so an empty story reaches the exporter with neither
        // opening nor closing.
        if (!HasText(story)) {
            cleanUp();
            return 0;
        }
        uint32_t type = (uint32_t)block->storyType;
        uint32_t mark = (uint32_t)block->storyMark;
        CTextPieces* pieces = nullptr;
        story->OpenStory(r.text, r.length, &r.forms, &r.rules, &r.pages, type, mark, block->storyName,
                         main ? fWindow : nullptr, fProgressCounter, &pieces);
        r.pieces.reset(pieces);
        // limit is the end of the text at hand. In pieces nothing is there until FillWindow has
        // run; otherwise the whole story is.
        r.limit = r.pieces ? 0 : r.length;
        block->storyType = (int32_t)type;
        block->storyMark = (int32_t)mark;
        if ((!r.text && !r.pieces) || r.length <= 0) {
            cleanUp();
            return 0;
        }
        if (main && !nested) fProgressTotal = r.length;
        block->storyRows = story->GetRows();
        if (!nested) {
            Send(selector, block);
            // The exporter answers in block->selector. Anything but yes skips the story, and no
            // closing call follows.
            if (block->selector != kReplyYes) {
                cleanUp();
                return 0;
            }
        }

        ClearForm(block->form);
        DefForm(block->form);
        DefRule(block->rule);
        DefPage(block->page, 2);

        // Multiplied in 64 bits, since length times 100 overflows 32 bits beyond some 21 million
        // units. The share is tested after whole paragraphs: 1000 units at 25 percent give 250, so
        // with paragraphs of 180 units the replay stops at 360.
        const int32_t end = (int32_t)((int64_t)r.length * gSettings.textShare / 100);
        int32_t position = 0;
        do {
            Poll();
            if (r.pieces) FillWindow(r, position);
            int32_t p = DoNextPar(r, position, block, parent);
            // No units are left in the text at hand, even if the counted length promised more;
            // going on would loop without moving.
            if (p < 1) break;
            // DoNextChunk returns at least 1 and at most what is left, so this ends exactly at the
            // paragraph's end.
            int32_t consumed = 0;
            while (consumed < p) consumed += DoNextChunk(r, p - consumed, position + consumed, block, parent);
            position += p;
            if (main && !nested && !(fDescribe && (fDescribe->flagsB & 0x40))) Report(position, fProgressTotal);
        } while (position < end && position < r.length);

        // Done before the closing call, while the exporter still has the main story open to
        // receive the text.
        if (main && !nested && fPlainReplay == 0) {
            AppendSubStories(block);
            Report(fProgressTotal, fProgressTotal);
        }
        if (!nested) Send(closing, block);
        cleanUp();
        return 1;
    } catch (...) {
        cleanUp();
        throw;
    }
}

void CExportEngine::AppendSubStories(XParamBlock* block)
{
    // The main story used these as its running numbers and indexes. They start over for marks
    // found inside the appended stories.
    std::memset(fCounters, 0, sizeof fCounters);
    for (int16_t kind = 1; kind <= 8; kind++) {
        const uint16_t bit = (uint16_t)(1u << (kind - 1));
        bool taken;
        // With notes at the end, footnotes and endnotes are taken whatever the exporter handles.
        // Otherwise a kind qualifies when the exporter does not place it itself and the
        // preferences ask for numbering.
        if (fNotesAtEnd == 1)
            taken = kind == kStoryFootnote || kind == kStoryEndnote;
        else
            taken = fDescribe && !(fDescribe->storyMask & bit) && gPreferences.SubStoryPolicy(kind) == kPolicyNumbered;
        if (!taken) continue;
        for (int32_t j = 0; j < 32767; j++) {
            CStory* stored = nullptr;
            try {
                stored = new CStory(nullptr, fSheet, nullptr, nullptr, kind, j, 0);
            } catch (CFail& f) {
                f.Hook();
                break; // the first index that is not stored ends the kind
            } catch (std::bad_alloc&) {
                break;
            }
            if (fNotesAtEnd == 1) {
                try {
                    CStory label;
                    char digits[24];
                    // The label counts from 1 although stories are stored from 0, so index 0 is
                    // shown as "1. ". It is replayed as a story of its own just before the note.
                    int n = std::snprintf(digits, sizeof digits, "%d. ", (int)(j + 1));
                    uint16_t units[24];
                    for (int i = 0; i < n; i++) units[i] = (uint8_t)digits[i];
                    XForm form;
                    DefForm(form);
                    form.txtFore = kColorRed;
                    XRule rule;
                    DefRule(rule);
                    rule.direction = block->rule.direction;
                    XPage page;
                    DefPage(page, 2);
                    label.SetText(units, n, form, rule, page, 0);
                    ClearForm(form);
                    ExportStory(&label, kSelTableStory, -1, nullptr, block, nullptr, 0);
                } catch (CFail& f) {
                    f.Hook();
                    deleteIf(stored);
                    throw;
                }
            }
            try {
                // The final 1 hands the story over to be deleted there, so it must not be touched
                // afterwards. A failure loses this one story and the next index is tried, unless
                // Absorb throws.
                ExportStory(stored, kSelTableStory, -1, nullptr, block, nullptr, 1);
            } catch (CFail& f) {
                Absorb(f);
            }
        }
    }
}

namespace {

bool EndsParagraph(uint16_t unit)
{
    // DoNextPar tests for the same units. The two lists must agree, or a paragraph's length would
    // depend on whether the window had measured it.
    return unit == 6 || unit == 7 || unit == 8 || unit == kUnitParagraph || unit == kUnitCellEnd;
}

} // namespace

void CExportEngine::FillWindow(XReplay& r, int32_t position)
{
    // Leaves the window holding a complete paragraph from position, or all that remains. The end
    // found is noted in parFrom and parEnd to spare DoNextPar a second scan, so the old note is
    // dropped first.
    r.parFrom = -1;
    // Already there: a paragraph end at or after position inside the window.
    for (int32_t i = std::max(position, r.base); i < r.limit; i++)
        if (EndsParagraph(r.window[(size_t)(i - r.base)])) {
            if (position >= r.base) {
                r.parFrom = position;
                r.parEnd = i + 1;
            }
            return;
        }
    // What was replayed goes once per piece read, so the window stays about a piece long.
    if (position > r.base) {
        // base is the story position of window[0]. With base 100 and position 130, 30 units are
        // dropped and base becomes 130; it moves by the units really dropped, even if position
        // lies past the window.
        size_t drop = std::min((size_t)(position - r.base), r.window.size());
        r.window.erase(r.window.begin(), r.window.begin() + (std::ptrdiff_t)drop);
        r.base += (int32_t)drop;
    }
    for (;;) {
        // What is already in the window holds no paragraph end, so only the units added by this
        // piece are searched.
        size_t from = r.window.size();
        bool more = r.pieces->Next(r.window);
        // Never past the length counted when the story was loaded.
        if ((int64_t)r.base + (int64_t)r.window.size() > r.length) r.window.resize((size_t)(r.length - r.base));
        r.limit = r.base + (int32_t)r.window.size();
        // Growing the window may have moved its storage, so the pointer is taken again after each
        // piece.
        r.text = r.window.data();
        // The last piece may lack a paragraph end; DoNextPar then scans up to limit and takes the
        // rest as one paragraph.
        if (!more) return;
        for (size_t i = from; i < r.window.size(); i++)
            if (EndsParagraph(r.window[i])) {
                if (position >= r.base) {
                    r.parFrom = position;
                    r.parEnd = r.base + (int32_t)i + 1;
                }
                return;
            }
    }
}

int32_t CExportEngine::DoNextPar(XReplay& r, int32_t position, XParamBlock*, CStory*)
{
    // The note counts only for this very position. Otherwise the scan below runs; its result
    // includes the ending unit, and is 0 when position is already at limit.
    if (r.parFrom == position && r.parFrom >= 0 && r.parEnd > position && r.parEnd <= r.limit)
        return r.parEnd - position;
    int32_t i = position;
    while (i < r.limit) {
        uint16_t unit = r.text[i++ - r.base];
        if (unit == 6 || unit == 7 || unit == 8 || unit == kUnitParagraph || unit == kUnitCellEnd) break;
    }
    return i - position;
}

int32_t CExportEngine::DoNextChunk(XReplay& r, int32_t left, int32_t position, XParamBlock* block, CStory* parent)
{
    // A chunk is the longest stretch under one form and one rule: with 40 units left, 12 to the
    // next form and 25 to the next rule, it is 12 long.
    const int32_t toForm = r.forms.At(position, block->form);
    // The block keeps the rule and page of the chunk before unless something changed them.
    const bool held = r.touches == fTouches;
    const int32_t toRule = r.rules.Follow(position, block->rule, held);
    // The distance to the next page record is not used, so a page change does not cut a chunk; it
    // shows from the next chunk on.
    r.pages.Follow(position, block->page, held);
    r.touches = fTouches;
    // The run lists hold no pictures: a chunk's picture is read for it alone.
    block->form.picData = nullptr;
    int32_t n = left;
    if (toForm < n) n = toForm;
    if (toRule < n) n = toRule;
    if (position + n > r.limit) n = r.limit - position;
    // At least one unit is consumed, or the loop in ExportStory would never end.
    if (n < 1) n = 1;

    // Conversion points the block at TemporaryText. The block's own buffer is put back on both
    // ways out, so the next chunk is again copied into the right place.
    void* own = block->textBuffer;
    try {
        if (block->form.txtType == 0) {
            // A run longer than the chunk buffer goes out in pieces, never cutting a pair.
            if (n > kLargestChunk) {
                n = kLargestChunk;
                // If the last unit is the first half of a surrogate pair, it waits for the next
                // chunk, which makes this one 32766 long.
                uint16_t last = r.text[position + n - 1 - r.base];
                if (last >= 0xD800 && last <= 0xDBFF) n--;
            }
            std::memcpy(block->textBuffer, r.text + (position - r.base), (size_t)n * 2);
            block->textLength = n;
        } else {
            // A mark may replay other stories through this same block, so its rule and page can no
            // longer be taken as those of this story.
            fTouches++;
            block->textLength = 0;
            int32_t width = 0, count = 0;
            if (ReadBlankRun(block->form.txtType, block->form.txtData, width, count)) {
                n = 1;
                BlankRun(width, count, block, parent);
            } else {
                MarkedUnit(r, block, parent);
            }
        }

        // A mark that wrote its replacement through a nested story leaves length 0, so nothing is
        // sent twice.
        if (block->textLength > 0) {
            // Text for a parent story stays in 16-bit units and goes no further here; only text
            // bound for the exporter is mirrored and converted.
            if (parent) {
                fTouches++;
                parent->ReadStory(block);
            } else if (fRegistry) {
                // For this language code each round or square bracket is swapped for its opposite.
                // It must precede the conversion, after which the buffer may no longer hold 16-bit
                // units, and it touches the chunk's copy, not the story.
                if (GetLangOfForm(block->form) == 1025) {
                    uint16_t* t = (uint16_t*)block->textBuffer;
                    for (int32_t i = 0; i < block->textLength; i++) switch (t[i]) {
                        case '(': t[i] = ')'; break;
                        case ')': t[i] = '('; break;
                        case '[': t[i] = ']'; break;
                        case ']': t[i] = '['; break;
                        default: break;
                        }
                }
                if (!(fDescribe && (fDescribe->flagsB & 0x20))) BuildEncode(block);
                Send(kSelText, block);
            }
        }
    } catch (...) {
        block->textBuffer = own;
        deleteIf(block->form.picData);
        throw;
    }
    block->textBuffer = own;
    deleteIf(block->form.picData);
    return n;
}

void CExportEngine::BlankRun(int32_t width, int32_t count, XParamBlock* block, CStory* parent)
{
    void* own = block->textBuffer;
    const int64_t total = BlankRunUnits(width, count);
    // Whole rows per piece where they fit, so a piece never ends inside a row needlessly.
    int32_t room = kLargestChunk;
    // For rows 100 wide, 32767 % 100 is 67, so a piece holds 32700 units. A row wider than the
    // limit has to be split anyway.
    if (width > 0 && width <= room) room -= room % width;
    for (int64_t done = 0; done < total;) {
        // The pass before may have left the block pointing at the converted text, so the buffer is
        // set back before each expansion.
        block->textBuffer = own;
        int32_t n = ExpandBlankRun(width, count, done, (uint16_t*)own, room);
        if (n < 1) break;
        done += n;
        block->textLength = n;
        if (parent) {
            parent->ReadStory(block);
        } else if (fRegistry) {
            if (!(fDescribe && (fDescribe->flagsB & 0x20))) BuildEncode(block);
            Send(kSelText, block);
        }
        Poll();
    }
    block->textBuffer = own;
    // The run has been sent already; length 0 keeps DoNextChunk from sending the last piece again.
    block->textLength = 0;
}

void CExportEngine::MarkedUnit(XReplay& r, XParamBlock* block, CStory* parent)
{
    // The upper 16 bits choose the case and the lower 16 carry a number: 0x000A0003 is code 10
    // with number 3, which replays table 3.
    const uint32_t type = (uint32_t)block->form.txtType;
    const uint16_t code = (uint16_t)(type >> 16);
    const int32_t number = (int32_t)(type & 0xFFFF);
    // Stays negative when there is nothing to send, as for an unknown code, a missing picture or
    // pictures switched off.
    int32_t emit = -1;
    CPicture* picture = nullptr;

    switch (code) {
    case 1:
        if ((gSettings.switches & kSettingsPictures) && r.story) {
            picture = r.story->GetPict(number);
            if (picture) {
                ExportGraphic(picture);
                emit = kUnitPicture;
            }
        }
        break;
    case 2: SubStoryRule(kStoryFootnote, code, block, parent); return;
    case 3: SubStoryRule(kStoryEndnote, code, block, parent); return;
    case 4: case 5: case 6: case 7: case 8: case 11: case 12: emit = code; break;
    case 10: TableRule(r, number, block, parent); block->textLength = 0; return;
    case 14: SubStoryRule(kStoryComment, code, block, parent); return;
    case 15: SubStoryRule(kStoryBookMark, code, block, parent); return;
    case 16:
        // TableRule sets this mode around a table. In mode 1 cells are parted by tabs and the
        // row's last cell ends a paragraph; in mode 2 each cell ends one. Otherwise the exporter
        // gets the cell end itself.
        if (fCellEndMode == 1)
            emit = block->rule.lastCellOfRow ? kUnitParagraph : kUnitTab;
        else if (fCellEndMode == 2)
            emit = kUnitParagraph;
        else
            emit = kUnitCellEnd;
        break;
    case 17: SubStoryRule(kStoryGraphic, code, block, parent); return;
    case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 29: emit = code; break;
    case 27: SubStoryRule(kStoryFootnote, code, block, parent); return;
    case 28: SubStoryRule(kStoryEndnote, code, block, parent); return;
    case 30: Line(10428, block, parent); block->textLength = 0; return;
    case 31: Line(10429, block, parent); block->textLength = 0; return;
    default: break;
    }
    if (emit < 0) {
        block->textLength = 0;
        return;
    }
    if (picture) {
        // The block owns its picture from here, and DoNextChunk frees it once the chunk has been
        // sent.
        deleteIf(block->form.picData);
        block->form.picData = picture;
    }
    ((uint16_t*)block->textBuffer)[0] = (uint16_t)emit;
    block->textLength = 1;
}

void CExportEngine::SubStoryRule(int16_t kind, uint16_t code, XParamBlock* block, CStory* parent)
{
    // One bit per kind, counted from 1, so kind 3 is bit 4. The settings are asked first, then the
    // exporter's own mask, and only then the preferences.
    const uint16_t bit = (uint16_t)(1u << (kind - 1));
    if (!CheckPart(block, (int16_t)bit)) return;
    block->textLength = 0;
    if (!fDescribe) return;
    if (fDescribe->storyMask & bit) {
        // The exporter places the story itself.
        ((uint16_t*)block->textBuffer)[0] = code;
        block->textLength = 1;
        return;
    }
    if (code == 15) return;

    int16_t policy = gPreferences.SubStoryPolicy(kind);
    const bool numbered = policy == kPolicyNumbered && gPreferences.NumberedLine(kind) == 1;
    // With notes at the end a graphic goes in place whatever the preference says, and the line
    // numbers 0 passed below suppress the lines around it.
    if (kind == kStoryGraphic && fNotesAtEnd == 1) policy = kPolicyInPlace;
    // The counter belongs to the kind, not the code, so codes 2 and 27 share one, as do 3 and 28.
    // It is raised before a numbered line, which makes the first number 1.
    int16_t& counter = fCounters[kind - 1];
    switch (code) {
    case 2:
    case 3:
        if (numbered) NumberedLine(10401, ++counter, block, parent);
        break;
    case 14:
        if (numbered) NumberedLine(10413, ++counter, block, parent);
        break;
    case 17:
        if (policy == kPolicyInPlace)
            InPlace(kind, fNotesAtEnd == 1 ? 0 : 10331, fNotesAtEnd == 1 ? 0 : 10332, block, parent);
        else if (numbered)
            NumberedLine(10416, ++counter, block, parent);
        break;
    case 27:
        if (policy == kPolicyInPlace)
            InPlace(kind, 10349, 10350, block, parent);
        else if (numbered)
            NumberedLine(10425, ++counter, block, parent);
        break;
    case 28:
        if (policy == kPolicyInPlace)
            InPlace(kind, 10351, 10352, block, parent);
        else if (numbered)
            NumberedLine(10426, ++counter, block, parent);
        break;
    default: break;
    }
    block->textLength = 0;
}

void CExportEngine::InPlace(int16_t kind, int16_t before, int16_t after, XParamBlock* block, CStory* parent)
{
    // Here the counter serves as the index, from 0, of the next stored story of this kind. It
    // moves on after a replay that did not throw.
    int16_t& counter = fCounters[kind - 1];
    CStory* story = nullptr;
    try {
        story = new CStory(nullptr, fSheet, nullptr, nullptr, kind, counter, 0);
    } catch (CFail& f) {
        Absorb(f);
        return;
    } catch (std::bad_alloc&) {
        return;
    }
    try {
        if (kind == kStoryGraphic) {
            CPicture* picture = story->GetPict(12345);
            if (picture) {
                ExportGraphic(picture);
                if (fNotesAtEnd == 1) {
                    // The picture stands in place of the labelled story.
                    deleteIf(block->form.picData);
                    block->form.picData = picture;
                    block->form.picRect = *picture->GetPictRect();
                    // AddChar takes the picture out of the block, so it is not freed here again.
                    AddChar(block, this, parent, kUnitPicture);
                    counter++;
                    deleteIf(story);
                    return;
                }
                deleteIf(picture);
            }
        }
        if (before) Line(before, block, parent);
        CStory* replayed = story;
        // ExportStory deletes the story from here on, even if it throws. Clearing the pointer
        // first keeps the handlers below from deleting it a second time.
        story = nullptr;
        ExportStory(replayed, kSelTableStory, -1, nullptr, block, parent, 1);
        counter++;
        if (after) Line(after, block, parent);
    } catch (CFail& f) {
        deleteIf(story);
        Absorb(f);
    } catch (std::bad_alloc&) {
        deleteIf(story);
    }
}

void CExportEngine::ReplayTable(int32_t index, XParamBlock* block, CStory* parent)
{
    // The null story makes ExportStory load the table by its index and delete it afterwards.
    ExportStory(nullptr, kSelTableStory, index, fSheet, block, parent, 1);
}

void CExportEngine::TableRule(XReplay& r, int32_t index, XParamBlock* block, CStory* parent)
{
    if (!(gSettings.switches & kSettingsTables) || !fDescribe) return;
    std::vector<CPicture*> pictures;
    // The list owns the pictures until one is handed to the block, so every way out must pass
    // through here.
    auto freePictures = [&]() {
        for (CPicture*& p : pictures) deleteIf(p);
        pictures.clear();
    };
    try {
        for (int32_t k = 0; r.story && k < 1000; k++) {
            // Pictures of table 3 are numbered 3000, 3001 and so on up to the first gap. The limit
            // of 1000 keeps the search from running into the pictures of table 4.
            CPicture* p = r.story->GetPict(index * 1000 + k);
            if (!p) break;
            ExportGraphic(p);
            pictures.push_back(p);
        }

        // Bits 2 to 4 of the flags: 0x0C gives mode 3, which means form 4 with a line before and
        // after the table. Modes 4 and 5 choose the same forms without lines, and a mode not
        // listed leaves it to the preferences.
        const int16_t mode = (fDescribe->flagsB >> 2) & 7;
        if (mode == 1) {
            freePictures();
            ReplayTable(index, block, parent);
            return;
        }
        int16_t form;
        bool labels = false;
        if (fNotesAtEnd == 1)
            form = 2;
        else if (mode == 2)
            form = 3, labels = true;
        else if (mode == 3)
            form = 4, labels = true;
        else if (mode == 4)
            form = 3;
        else if (mode == 5)
            form = 4;
        else
            form = gPreferences.tablePolicy;

        if (form == 2) {
            for (CPicture*& p : pictures) {
                deleteIf(block->form.picData);
                block->form.picData = p;
                block->form.picRect = *p->GetPictRect();
                // Cleared before AddChar runs, because the picture now belongs to the block and
                // freePictures would otherwise free it again after a failure.
                p = nullptr;
                AddChar(block, this, parent, kUnitPicture);
            }
        } else if (form == 3 || form == 4) {
            if (labels) Line(10317, block, parent);
            // Holds just for this table. It is set back on failure too, or cell ends replayed
            // later would still turn into tabs or paragraphs.
            fCellEndMode = form == 3 ? 1 : 2;
            try {
                if (form == 3)
                    ExportTable(r.story, block);
                else
                    ReplayTable(index, block, parent);
            } catch (...) {
                fCellEndMode = 0;
                throw;
            }
            fCellEndMode = 0;
            if (labels) Line(10318, block, parent);
        }
        freePictures();
    } catch (...) {
        freePictures();
        throw;
    }
}
