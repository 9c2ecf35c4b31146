/*
 * Cuts incoming text into runs and stores a character, paragraph or section record only where its
 * settings differ from the last one stored. ReadStory converts a chunk and hands it to SetText,
 * which compares the records and passes changed ones through SetForm, SetRule or SetPage to
 * StoreRecord; fCount, the units taken so far, gives each its position. A stored record marks only
 * its changed fields, so reading has to start at record 0 and lay each record over a copy of the
 * one before. LoadStory does that into whole arrays, OpenStory through CRunCursor, which holds two
 * records at a time.
 */
#include "BStory.h"

#include <libxml/tree.h>

#include <cstdio>
#include <climits>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <new>

#include "BAlloc.h"
#include "BEngine.h"
#include "BFailure.h"
#include "BLanguage.h"
#include "BPicture.h"
#include "BRandom.h"
#include "BStorage.h"
#include "BString.h"
#include "BTranslator.h"
#include "BUnicode.h"

#if __has_include("BProgWindow.h")
#include "BProgWindow.h"
// ShowProgress calls into the window only where its header is present; without it the method
// compiles to the null test alone.
#define MARLET_HAS_PROGRESS 1
#endif

// Indexed by story kind, so the order has to follow the kind numbers. The names go into the
// document as element names: changing one would keep stories already stored under it from being
// found.
const char* const StreamName[11] = {
    "nullStory",    "headerStory",   "footerStory",   "fieldStory",   "commentStory", "bookMarkStory",
    "footnoteStory", "endnoteStory", "graphicStory", "mainStory",    "tableStory",
};

namespace {

const char kFileName[] = "BStory";
// A macro and not a function, so that __LINE__ is the line of the failing check.
#define STORY_FAIL(code) Failure((code), __LINE__, kFileName)

// Tells StoreRecord what its untyped record pointer is; the kind passed has to match the record's
// type.
enum { kKindForm, kKindRule, kKindPage };
const double kSwapInterval = 80; // ticks between two progress texts

// The story work buffer: an 8-bit chunk converted to UTF-16. A whole chunk of 32767
// bytes fits, whatever the encoding.
uint16_t sWork[0xFFFE / 2];

// Mac encodings of 8-bit chunks and their converters, made together the first time any
// chunk needs one and kept.
const uint32_t kEncoders[] = {0, 1, 2, 3, 4, 5, 7, 29};
// Static and so null at first: entry 0 tells whether the set has been made.
CUnicode* sEncoders[sizeof kEncoders / sizeof kEncoders[0]];

// Answers null for an encoding that is not in kEncoders; the converters stay owned by this table,
// so callers must not delete them.
CUnicode* Encoder(uint32_t encoding)
{
    int row = -1;
    for (size_t i = 0; i < sizeof kEncoders / sizeof kEncoders[0]; i++)
        if (kEncoders[i] == encoding) row = (int)i;
    if (row < 0) return nullptr;
    if (!sEncoders[0])
        for (size_t i = 0; i < sizeof kEncoders / sizeof kEncoders[0]; i++)
            sEncoders[i] = new CUnicode(kEncoders[i], 0);
    return sEncoders[row];
}

// The script hint for a text encoding, or -1 to keep the current one.
int16_t HintOfEncoding(int32_t encoding)
{
    // The hints are the cases of FontOfHint: 1, 3 and 4 pick a slot of their own and 2 goes to its
    // default, the HAnsi slot.
    if (encoding >= 1056 && encoding <= 1059) return 4;
    if (encoding == 1280) return 1;
    if ((encoding >= 1281 && encoding <= 1284) || encoding == 1287) return 2;
    if (encoding == 1285 || encoding == 1286) return 3;
    return -1;
}

int16_t* FontOfHint(XForm& form, int16_t hint)
{
    switch (hint) {
    case 1: return &form.txtFontAscii;
    case 3: return &form.txtFontCs;
    case 4: return &form.txtFontEa;
    default: return &form.txtFontHAnsi;
    }
}

inline int32_t EncodingOf(uint16_t unit, int16_t language)
{
    // Without a language table every unit gets 1280, which HintOfEncoding turns into hint 1, so
    // text then stays in the Ascii font slot.
    if (gLanguage) return (int32_t)gLanguage->EncodingOf(unit, language);
    return 1280; // what tables without an entry for the unit answer
}

// "name %l", the format of a list's record count.
void NameWithCode(char* out, size_t room, const char* name)
{
    // Cut to the room as snprintf would.
    size_t w = 0;
    // The test w + 1 < room keeps a place for the closing zero. "Formz" comes out as "Formz %l".
    for (const char* p = name; *p && w + 1 < room; p++) out[w++] = *p;
    for (const char* p = " %l"; *p && w + 1 < room; p++) out[w++] = *p;
    out[w] = 0;
}

// What snprintf makes of a record name format "<letters>%03d", without its work.
void NumberedName(char* out, size_t room, const char* format, int32_t number)
{
    const char* mark = std::strchr(format, '%');
    const size_t n = mark ? (size_t)(mark - format) : 0;
    // The fast way needs a known format, a number that is not negative, and room for the prefix,
    // up to ten digits and the closing zero. Everything else is left to snprintf, which cuts to
    // the room by itself.
    if (!mark || std::strcmp(mark, "%03d") != 0 || number < 0 || n + 12 > room) {
        std::snprintf(out, room, format, (int)number);
        return;
    }
    char digits[12];
    size_t d = 0;
    uint32_t v = (uint32_t)number;
    // Digits come out lowest first and are padded to three, then copied backwards: 7 gives '7',
    // '0', '0' and so "Form007", while 1234 gives "Form1234". The do loop makes sure that 0 yields
    // a digit too.
    do {
        digits[d++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (d < 3) digits[d++] = '0';
    std::memcpy(out, format, n);
    for (size_t k = 0; k < d; k++) out[n + k] = digits[d - 1 - k];
    out[n + d] = 0;
}

// Counts the element children of a stream's element.
int32_t ElementChildren(CStream* stream)
{
    // Records may have been added to the list as markup (see StoreRecord), so it is materialized
    // before its nodes are walked.
    stream->Materialize();
    int32_t n = 0;
    for (xmlNode* c = stream->Node() ? stream->Node()->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) n++;
    return n;
}

// A record array of n + 1 records, the last one the sentinel.
template <class T>
T* LoadRecords(CStory* story, int32_t n, CProgWindow* progress, bool showProgress,
               void (CStory::*get)(T&, int32_t, int16_t))
{
    // The caller gets n from StoredRecords, so it is at least 1 and no larger than the number of
    // elements really in the list.
    T* records = (T*)XAlloc((unsigned long)(n + 1) * sizeof(T));
    FailedNIL(records, __LINE__, kFileName);
    try {
        for (int32_t i = 0; i < n; i++) {
            // The element of record i brings only what changed, so the record starts as a copy of
            // its predecessor. Record 0 has none and is zeroed by the getter instead, through its
            // first argument.
            if (i > 0) std::memcpy((void*)&records[i], (void*)&records[i - 1], sizeof(T));
            (story->*get)(records[i], i, i == 0 ? 1 : 0);
            if (showProgress) story->ShowProgress(progress);
        }
    } catch (...) {
        // ShowProgress can end the load with a failure in the middle of the loop; the block is not
        // yet known to the caller, so it is released here.
        XFree(records);
        throw;
    }
    // The sentinel lets a reader take the end of the last run from the next record, as for the
    // others, without testing for the end of the array.
    std::memset((void*)&records[n], 0, sizeof(T));
    records[n].changeBits = 0;
    records[n].position = 2147483647;
    return records;
}

} // namespace

CStory::CStory(XParamBlock* block, CStream* parent, XStoryCallback callback, void* data, int16_t kind, int32_t index,
               int16_t mode)
{
    // BuildStory is virtual, but during construction the call reaches this class's own version
    // even when a derived class overrides it.
    BuildStory(block, parent, callback, data, nullptr, kind, index, mode);
}

CStory::CStory(XParamBlock* block, CStory* parentStory, XStoryCallback callback, void* data, int32_t index,
               int16_t mode)
{
    // Takes the parent story's parent element, not the story itself, so the new element becomes a
    // sibling of the parent story's.
    BuildStory(block, parentStory ? parentStory->fParent : nullptr, callback, data, parentStory, kStoryTable, index,
               mode);
}

// Mode 1 creates the element, and with no block no story attributes are written to it.
CStory::CStory() { BuildStory(nullptr, nullptr, nullptr, nullptr, nullptr, kStoryNull, 0, 1); }

CStory::~CStory()
{
    DeleteStreams();
    // Loaded paragraph records point at these texts without owning them, so their list texts must
    // not be used once the story is gone.
    for (uint16_t*& text : fLoadedTexts) XFree(text);
}

void CStory::DeleteStreams()
{
    deleteIf(fText);
    deleteIf(fForm);
    deleteIf(fRule);
    deleteIf(fPage);
    deleteIf(fStory); // last: a scratch element frees its children with it
}

// Sets every field before the first stream is opened, then opens or creates the story element and
// its four lists. Mode 1 creates; other modes expect the element to be there and fail when it is
// not.
void CStory::BuildStory(XParamBlock* block, CStream* parent, XStoryCallback callback, void* data,
                        CStory* parentStory, int16_t kind, int32_t index, int16_t mode)
{
    fBlock = block;
    fCallback = callback;
    fParent = parent;
    // Null first, because a failure half way hands all five pointers to DeleteStreams, whichever
    // of them were made.
    fStory = fText = fForm = fRule = fPage = nullptr;
    fParentStory = parentStory;
    fLastTime = 0;
    std::memset((void*)&fLastForm, 0, sizeof fLastForm);
    std::memset((void*)&fLastRule, 0, sizeof fLastRule);
    std::memset((void*)&fLastPage, 0, sizeof fLastPage);
    // With these set the first comparison answers changed before it looks at the zeroed last
    // records, so even a first record that is all zero gets stored.
    fFirstForm = fFirstRule = fFirstPage = 1;
    fData = data;
    fCount = 0;
    fIndex = index;
    fPictures = 0;
    fProgress = 0;
    fSerial = -1;
    // -1 means not yet known: StoreRecord then reads the count stored in the list, so that adding
    // to an existing story continues its numbering.
    fFormCount = fRuleCount = fPageCount = -1;
    fFormCursor = fRuleCursor = fPageCursor = Cursor();
    // A table story is laid out, or flattened, from its records before the save.
    fBuffered = kind != kStoryTable;

    char name[64];
    // A kind outside the table becomes the null story rather than an index past the end of
    // StreamName.
    const char* kindName = StreamName[(kind >= 0 && kind <= kStoryTable) ? (int)kind : (int)kStoryNull];
    // An index of -1 stands for a story without a number: kind 9 gives "mainStory", and with index
    // 3 "mainStory0003".
    if (index == -1)
        std::snprintf(name, sizeof name, "%s", kindName);
    else
        std::snprintf(name, sizeof name, "%s%04d", kindName, (int)index);

    short create = mode == 1 ? 1 : 0;
    try {
        fStory = new CStream(parent, name, create);
        if (!fStory->Node()) STORY_FAIL(kFailNil);
        fText = new CStream(fStory, "TEXT", create);
        fForm = new CStream(fStory, "FORM", create);
        fRule = new CStream(fStory, "RULE", create);
        fPage = new CStream(fStory, "PAGE", create);
        if (create && block)
            fStory->Write(nullptr, 0, "StoryType %l StoryMark %l StoryName %s", block->storyType, block->storyMark,
                          block->storyName);
    } catch (CFail&) {
        // The constructors call this method, and an object whose constructor throws never has its
        // destructor run, so the streams have to be deleted here.
        DeleteStreams();
        throw;
    } catch (std::bad_alloc&) {
        DeleteStreams();
        STORY_FAIL(kFailNil);
    }
}

int16_t CStory::CloseStory(XParamBlock* block)
{
    // A story without a callback answers 1; otherwise the callback's own answer is passed on. The
    // parent story it receives is null unless the story was built as a table story.
    if (!fCallback) return 1;
    return fCallback(block, this, fParentStory, fIndex, fData);
}

void CStory::DeleteStory()
{
    // Only the element is taken out; the stream objects stay until the destructor deletes them.
    if (fStory) fStory->Unlink();
}

// Does nothing here. SetText calls it at the end of each chunk with that chunk's three records, so
// an override sees them after they have been compared and stored.
void CStory::CleanStory(XForm*, int32_t, XRule*, int32_t, XPage*, int32_t) {}

void CStory::ApndStory(CStory*) {}

void CStory::ReadStory(XParamBlock* block)
{
    uint16_t* text = (uint16_t*)block->textBuffer;
    int32_t count = block->textLength;
    // textLength counts units in a UTF-16 chunk, which is used in place, but bytes in the
    // encodings that go through a converter.
    if (block->textEncoding != kChunkUTF16) {
        CUnicode* encoder = Encoder(block->textEncoding);
        if (encoder) {
            uint32_t bytes = count > 0 ? (uint32_t)count : 0;
            // sWork is shared by all stories, so the converted text lasts only until the next
            // conversion. Translate takes and answers sizes in bytes, hence the halving below.
            uint32_t written = bytes ? encoder->Translate(block->textBuffer, bytes, sWork, sizeof sWork) : 0;
            text = sWork;
            count = (int32_t)(written / 2);
        }
    }
    SetText(text, count, block->form, block->rule, block->page, 0);
}

// Gives each unit its type, encoding, script hint and font, and starts a new character run where
// these differ from the last stored record. Paragraph and section records are compared at the
// first unit and at blank runs only. The caller's records are changed on the way: change bits and
// positions are reset, the form keeps the values of the last unit handled, and a picture it
// carried is consumed.
void CStory::SetText(uint16_t* text, int32_t count, XForm& form, XRule& rule, XPage& page, int16_t tableIndex)
{
    if (fSerial < 0) fSerial = RanLong(100, 299);
    // A blank run is one only when the importer's record says so.
    const int32_t given = form.txtType;
    int32_t runWidth = 0, runCount = 0;
    // Has to be read before the loop, which overwrites txtType for every unit.
    const bool blankRun = ReadBlankRun(given, form.txtData, runWidth, runCount);
    // Kept only when the last call did compare the records.
    fRuleKept = fRuleKept && fRuleCompared;
    fFormKept = fFormKept && fRuleCompared;
    // Each unit is stored or compared with the change bits and position of none of the records.
    auto clearChanges = [&] {
        form.changeBits = 0;
        form.position = 0;
        rule.changeBits = 0;
        rule.position = 0;
        page.changeBits = 0;
        page.position = 0;
    };
    for (int32_t i = 0; i < count; i++) {
        uint16_t unit = text[i];
        // The test for type 0 sends the unit after a picture, table or marked unit the long way
        // round, where its type falls back to 0 and a new run begins. In "abc" and a paragraph
        // end, starting at position 100, 'a' is compared at 100, 'b' and 'c' are only counted, and
        // the paragraph end is compared at 103.
        if (i > 0 && unit >= 32 && form.txtType == 0) {
            // A run of units that keep the encoding of the unit before them moves no field
            // (its script hint is the one that encoding already set): it is only counted.
            clearChanges();
            const int16_t language = GetLangOfForm(form);
            const int32_t code = form.txtCode;
            int32_t j = i;
            while (j < count && text[j] >= 32 && EncodingOf(text[j], language) == code) j++;
            fCount += j - i;
            // The rest of the chunk was one run. Otherwise unit j broke it, and is handled in this
            // same pass by the steps below.
            if (j == count) break;
            i = j;
            unit = text[i];
        }
        // SetForm, SetRule and SetPage leave their position in the caller's record. Without the
        // reset an otherwise equal record would differ from the last one in its position, and the
        // change bits would add up.
        clearChanges();
        // After each unit the fields UnitChanged looks at equal the last stored record's
        // (they were either stored or found equal), so a unit that moves none of them
        // needs no comparison.
        const int32_t lastType = form.txtType, lastCode = form.txtCode;
        const int16_t lastHint = form.txtHint;
        const CPicture* lastPicture = form.picData;
        form.txtType = 0;
        if (unit < 32) {
            if (unit == kUnitPicture && form.picData) {
                SetPict(form.picData, -1);
                // Unit code above, picture number below: the third picture is stored as
                // Picture000003 and gets 0x10003. SetPict has raised fPictures just before, so the
                // two agree.
                form.txtType = (int32_t)(0x10000u | ((uint32_t)fPictures & 0xFFFF));
                // The story element holds the picture now; the record owned it.
                deleteIf(form.picData);
            } else if (unit == kUnitTable) {
                // Table index 2 gives 0xA0002.
                form.txtType = (int32_t)(0xA0000u | ((uint32_t)tableIndex & 0xFFFF));
            } else if (unit == kUnitBlankRun && blankRun) {
                // Keeps the importer's type, with the width in its low half: 5 cells wide is
                // 0x120005. The whole run is one unit of text, so it moves fCount by 1 whatever
                // its count.
                form.txtType = given;
            } else if (IsMarkedUnit(unit)) {
                // Unit 12 with serial 150 becomes 0xC0096. The next unit 12 gets 151, so the two
                // differ in type and each starts a run.
                form.txtType = (int32_t)(((uint32_t)unit << 16) | ((uint32_t)fSerial & 0xFFFF));
                fSerial++;
            }
        }

        form.txtCode = EncodingOf(unit, GetLangOfForm(form));
        int16_t hint = HintOfEncoding(form.txtCode);
        // The slot of the new hint takes over the font the form has under its old hint, so the
        // font is read before the hint is set. A hint of -1 leaves both alone.
        if (hint >= 0 && hint != form.txtHint) {
            *FontOfHint(form, hint) = GetFontOfForm(form);
            form.txtHint = hint;
        }

        // Within one call only the fields set above can move, and the rule and the page
        // not at all: after the first unit the comparison is limited to them.
        if (i == 0 || (unit == kUnitBlankRun && blankRun)) {
            // A blank run comes here wherever it stands in the chunk: its count is in txtData,
            // which UnitChanged does not compare.
            if (FormChanged(form)) SetForm(form);
            fFormKept = false; // vouched for the first unit only
            // Kept records are the ones compared last: comparing their 12 KB for every
            // cell of a sheet would find nothing.
            const bool kept = fRuleKept && i == 0;
            if (!kept && RuleChanged(rule)) SetRule(rule);
            fRuleCompared = true;
            if (!kept && PageChanged(page)) SetPage(page);
        } else if ((form.txtType != lastType || form.txtCode != lastCode || form.txtHint != lastHint ||
                    form.picData != lastPicture) &&
                   UnitChanged(form)) {
            SetForm(form);
        }
        fCount++;
    }
    // KeepRule and KeepForm vouch for a single call, so the marks are dropped even when the chunk
    // was empty.
    fRuleKept = false;
    fFormKept = false;
    // An empty chunk compared nothing, so there is no last comparison that a KeepRule or KeepForm
    // after it could refer to.
    if (count <= 0) fRuleCompared = false;
    // The text goes in as one chunk after its records, with special units such as the blank run
    // still in place; replay expands or resolves them from the records.
    if (count > 0) fText->Write(text, count, nullptr);
    CleanStory(&form, 1, &rule, 1, &page, 1);
}

// Raises the list's stored count and adds an element numbered with the old count, so names start
// at 0: the first character record sets Formz to 1 and is called Form000.
void CStory::StoreRecord(CStream* list, const char* countName, const char* itemFormat, int32_t& count, int kind,
                         void* record)
{
    try {
        char format[32];
        NameWithCode(format, sizeof format, countName);
        if (count < 0) {
            // Zero beforehand, so that a new list without the attribute starts at record 0.
            count = 0;
            list->Read(nullptr, nullptr, format, &count);
        }
        int32_t n = count;
        list->Write(nullptr, 0, format, n + 1);
        count = n + 1;
        char name[32];
        NumberedName(name, sizeof name, itemFormat, n);
        // Records of a story the import never reads back go into the list as markup.
        CStream element(list, name, fBuffered ? CStream::kRecord : CStream::kCreate);
        int16_t code = 0;
        switch (kind) {
        case kKindForm: code = SetOneForm(&element, (XForm*)record, fBlock); break;
        case kKindRule: code = SetOneRule(&element, (XRule*)record, fBlock); break;
        default: code = SetOnePage(&element, (XPage*)record, fBlock); break;
        }
        // The serialisers answer a code instead of throwing; this turns it into a failure for the
        // handlers below.
        FailedErr(code, __LINE__, kFileName);
    } catch (CFail& f) {
        f.Hook();
    } catch (std::bad_alloc&) {
    }
}

void CStory::SetForm(XForm& form)
{
    // fCount is raised only after a unit has been compared, so here it is still the index of the
    // unit that starts the run. The very first record gets 0.
    form.position = fCount;
    StoreRecord(fForm, "Formz", "Form%03d", fFormCount, kKindForm, &form);
    std::memcpy((void*)&fLastForm, (void*)&form, sizeof form);
    fLastForm.position = 0; // a copy for comparison only: it never releases the picture
    fFirstForm = 0;
}

void CStory::SetRule(XRule& rule)
{
    rule.position = fCount;
    StoreRecord(fRule, "Rulez", "Rule%03d", fRuleCount, kKindRule, &rule);
    // A copy of the bytes: the list text it points at is still the caller's record's own.
    std::memcpy((void*)&fLastRule, (void*)&rule, sizeof rule);
    fLastRule.position = 0;
    fFirstRule = 0;
}

void CStory::SetPage(XPage& page)
{
    page.position = fCount;
    StoreRecord(fPage, "Pagez", "Page%03d", fPageCount, kKindPage, &page);
    std::memcpy((void*)&fLastPage, (void*)&page, sizeof page);
    fLastPage.position = 0;
    fFirstPage = 0;
}

void CStory::SetPict(CPicture* picture, int32_t number)
{
    // -1 asks for the next free number, the first being 1. A number given by the caller leaves
    // fPictures as it is.
    if (number == -1) number = ++fPictures;
    try {
        FailedNIL(picture, __LINE__, kFileName);
        char name[32];
        std::snprintf(name, sizeof name, "Picture%06d", (int)number);
        CStream element(fStory, name, 1);
        FailedErr(picture->Write(&element), __LINE__, kFileName);
    } catch (CFail& f) {
        f.Hook();
    } catch (std::bad_alloc&) {
    }
}

void CStory::SetRows(int32_t rows)
{
    try {
        fStory->Write(nullptr, 0, "StoryRows %l", rows);
    } catch (CFail& f) {
        f.Hook();
    }
}

namespace {

// Whole records compared first: equal records (the common case of a long run) cost one
// comparison. The change bits are left out, positions are 0 on both sides. Only a fast
// path: records that differ in padding alone go on to the field-by-field checks.
template <class T>
bool SameRecord(const T& a, const T& b)
{
    // Leaves out the first eight bytes, which is right only while the 64-bit change bits are the
    // first member of each record type.
    const size_t skip = sizeof(uint64_t);
    return std::memcmp((const char*)&a + skip, (const char*)&b + skip, sizeof(T) - skip) == 0;
}

// Types without padding are settled by their bytes alone. For the others differing bytes prove
// nothing, as padding may hold anything, so their own comparison decides.
template <class T>
bool Differ(const T& a, const T& b)
{
    if constexpr (std::has_unique_object_representations_v<T>) {
        return std::memcmp(&a, &b, sizeof(T)) != 0;
    } else {
        // The records hold no floating point: equal bytes are equal fields, and only
        // records whose bytes differ (if only in padding) go field by field.
        if (std::memcmp((const void*)&a, (const void*)&b, sizeof(T)) == 0) return false;
        return !(a == b);
    }
}

} // namespace

// Works on the names r and changed of the function around it. It only ever sets bits, so
// changeBits has to be 0 on entry; SetText sees to that.
#define CHANGED(bit, differs)                  \
    do {                                       \
        if (differs) {                         \
            BbitSet(&r.changeBits, (bit));     \
            changed = 1;                       \
        }                                      \
    } while (0)

int16_t CStory::FormChanged(XForm& r)
{
    if (fFirstForm) {
        // All bits set make the first record complete. Loading relies on it: record 0 is laid over
        // zeros, and later records only over what came before.
        r.changeBits = ~(uint64_t)0;
        return 1;
    }
    const XForm& l = fLastForm;
    if (fFormKept) {
        // The caller's record is the one compared last but for a cell's fields, and the
        // unit's fields SetText sets: the rest of its 1.4 KB would compare equal.
        int16_t changed = 0;
        CHANGED(kFormTxtCode, r.txtCode != l.txtCode);
        CHANGED(kFormTxtHint, r.txtHint != l.txtHint);
        CHANGED(kFormTxtFontAscii, r.txtFontAscii != l.txtFontAscii);
        CHANGED(kFormTxtFontHAnsi, r.txtFontHAnsi != l.txtFontHAnsi);
        CHANGED(kFormTxtFontEa, r.txtFontEa != l.txtFontEa);
        CHANGED(kFormTxtFontCs, r.txtFontCs != l.txtFontCs);
        CHANGED(kFormTxtSize, r.txtSize != l.txtSize);
        CHANGED(kFormTxtFace, r.txtFace != l.txtFace);
        CHANGED(kFormTxtFore, !EqualColors(r.txtFore, l.txtFore));
        CHANGED(kFormTxtType, r.txtType != l.txtType);
        CHANGED(kFormTxtData, r.txtData != l.txtData);
        CHANGED(kFormPicData, r.picData != l.picData);
        CHANGED(kFormCellStyle, !EqualCellStyles(r.cellStyle, l.cellStyle));
        return changed;
    }
    if (SameRecord(r, l)) return 0;
    // Differing unique bits have no change bit of their own: the record is stored as a new run
    // even when no field below differs.
    int16_t changed = r.uniqueBits != l.uniqueBits ? 1 : 0;
    CHANGED(kFormStyleTag, r.styleTag != l.styleTag);
    CHANGED(kFormTxtCode, r.txtCode != l.txtCode);
    CHANGED(kFormTxtLangVal, r.txtLangVal != l.txtLangVal);
    CHANGED(kFormTxtLangEa, r.txtLangEa != l.txtLangEa);
    CHANGED(kFormTxtLangCs, r.txtLangCs != l.txtLangCs);
    CHANGED(kFormTxtHint, r.txtHint != l.txtHint);
    CHANGED(kFormTxtFontAscii, r.txtFontAscii != l.txtFontAscii);
    CHANGED(kFormTxtFontHAnsi, r.txtFontHAnsi != l.txtFontHAnsi);
    CHANGED(kFormTxtFontEa, r.txtFontEa != l.txtFontEa);
    CHANGED(kFormTxtFontCs, r.txtFontCs != l.txtFontCs);
    CHANGED(kFormTxtBidi, r.txtBidi != l.txtBidi);
    CHANGED(kFormTxtSize, r.txtSize != l.txtSize);
    CHANGED(kFormTxtSizeCs, r.txtSizeCs != l.txtSizeCs);
    CHANGED(kFormTxtFace, r.txtFace != l.txtFace);
    CHANGED(kFormTxtFaceCs, r.txtFaceCs != l.txtFaceCs);
    CHANGED(kFormTxtRate, r.txtRate != l.txtRate);
    CHANGED(kFormTxtBase, r.txtBase != l.txtBase);
    CHANGED(kFormTxtFore, !EqualColors(r.txtFore, l.txtFore));
    CHANGED(kFormTxtBack, !EqualColors(r.txtBack, l.txtBack));
    CHANGED(kFormTxtKern, r.txtKern != l.txtKern);
    CHANGED(kFormTxtFill, r.txtFill != l.txtFill);
    CHANGED(kFormTxtType, r.txtType != l.txtType);
    CHANGED(kFormTxtData, r.txtData != l.txtData);
    CHANGED(kFormPicRect, !EqualRects(r.picRect, l.picRect));
    // Compares the pointers, not the pictures they point at.
    CHANGED(kFormPicData, r.picData != l.picData);
    CHANGED(kFormBorderType, r.borderType != l.borderType);
    CHANGED(kFormBorder, !EqualBorders(r.border, l.border));
    CHANGED(kFormShadingType, r.shadingType != l.shadingType);
    CHANGED(kFormShading, !EqualShades(r.shading, l.shading));
    CHANGED(kFormTxtSpacing, r.txtSpacing != l.txtSpacing);
    CHANGED(kFormUnderlineEffect, r.underlineEffect != l.underlineEffect);
    CHANGED(kFormBlinkingEffect, r.blinkingEffect != l.blinkingEffect);
    CHANGED(kFormUnderlineColor, !EqualColors(r.underlineColor, l.underlineColor));
    CHANGED(kFormNoProof, r.noProof != l.noProof);
    CHANGED(kFormRevision, !EqualRevisions(r.revision, l.revision));
    CHANGED(kFormFieldType, r.fieldType != l.fieldType);
    CHANGED(kFormField, !EqualFields(r.field, l.field));
    CHANGED(kFormFfData, !EqualffData(r.ffData, l.ffData));
    CHANGED(kFormCellStyle, !EqualCellStyles(r.cellStyle, l.cellStyle));
    return changed;
}

int16_t CStory::RuleChanged(XRule& r)
{
    if (fFirstRule) {
        // As for the character record, the first one is marked as changed in every field so that
        // loading has a full base.
        r.changeBits = ~(uint64_t)0;
        return 1;
    }
    const XRule& l = fLastRule;
    if (SameRecord(r, l)) return 0;
    int16_t changed = r.uniqueBits != l.uniqueBits ? 1 : 0;
    CHANGED(kRuleStyleTag, r.styleTag != l.styleTag);
    CHANGED(kRuleLanguage, r.language != l.language);
    CHANGED(kRuleDirection, r.direction != l.direction);
    CHANGED(kRuleJustification, r.justification != l.justification);
    CHANGED(kRuleIndentLeft, r.indentLeft != l.indentLeft);
    CHANGED(kRuleIndentLeftCh, r.indentLeftCh != l.indentLeftCh);
    CHANGED(kRuleIndentFirst, r.indentFirst != l.indentFirst);
    CHANGED(kRuleIndentFirstCh, r.indentFirstCh != l.indentFirstCh);
    CHANGED(kRuleIndentRight, r.indentRight != l.indentRight);
    CHANGED(kRuleIndentRightCh, r.indentRightCh != l.indentRightCh);
    CHANGED(kRuleIndentHanging, r.indentHanging != l.indentHanging);
    CHANGED(kRuleIndentHangingCh, r.indentHangingCh != l.indentHangingCh);
    CHANGED(kRuleLeading, r.leading != l.leading);
    CHANGED(kRuleSpaceBefore, r.spaceBefore != l.spaceBefore);
    CHANGED(kRuleSpaceAfter, r.spaceAfter != l.spaceAfter);
    CHANGED(kRuleLeadingUnit, r.leadingUnit != l.leadingUnit);
    CHANGED(kRuleSpaceBeforeUnit, r.spaceBeforeUnit != l.spaceBeforeUnit);
    CHANGED(kRuleSpaceAfterUnit, r.spaceAfterUnit != l.spaceAfterUnit);
    CHANGED(kRuleContextualSpacing, r.contextualSpacing != l.contextualSpacing);
    // These two fields are what GetRowMark reads back, so a change that went unmarked here would
    // upset the counting of rows as well.
    CHANGED(kRuleCellOfRow, r.cellOfRow != l.cellOfRow);
    CHANGED(kRuleLastCellOfRow, r.lastCellOfRow != l.lastCellOfRow);
    CHANGED(kRuleVertical, r.vertical != l.vertical);
    CHANGED(kRuleBackward, r.backward != l.backward);
    CHANGED(kRuleRotated, r.rotated != l.rotated);
    CHANGED(kRuleBorderType, r.borderType != l.borderType);
    CHANGED(kRuleBorderDistanceFromText, r.borderDistanceFromText != l.borderDistanceFromText);
    CHANGED(kRuleOutlineLevel, r.outlineLevelOrSubdocument != l.outlineLevelOrSubdocument);
    CHANGED(kRuleKeepandPageBreak, r.keepandPageBreak != l.keepandPageBreak);
    CHANGED(kRuleForceNumbering, r.forceNumbering != l.forceNumbering);
    CHANGED(kRuleShadingType, r.shadingType != l.shadingType);
    CHANGED(kRuleShading, !EqualShades(r.shading, l.shading));
    CHANGED(kRuleBorderTop, !EqualBorders(r.borderTop, l.borderTop));
    CHANGED(kRuleBorderLeft, !EqualBorders(r.borderLeft, l.borderLeft));
    CHANGED(kRuleBorderBottom, !EqualBorders(r.borderBottom, l.borderBottom));
    CHANGED(kRuleBorderRight, !EqualBorders(r.borderRight, l.borderRight));
    CHANGED(kRuleBorderBetween, !EqualBorders(r.borderBetween, l.borderBetween));
    CHANGED(kRuleFrameType, r.frameType != l.frameType);
    CHANGED(kRuleFrame, !EqualFrames(r.frame, l.frame));
    CHANGED(kRuleLevel, !EqualLevels(r.level, l.level));
    // One bit stands for the whole of the tabs, and one for the whole of the rows: a difference in
    // a single entry marks the entire field.
    CHANGED(kRuleTabs, Differ(r.tabs, l.tabs));
    CHANGED(kRuleRows, Differ(r.rows, l.rows));
    return changed;
}

int16_t CStory::PageChanged(XPage& r)
{
    if (fFirstPage) {
        // The full first section record, for the same reason as in the other two comparisons.
        r.changeBits = ~(uint64_t)0;
        return 1;
    }
    const XPage& l = fLastPage;
    if (SameRecord(r, l)) return 0;
    int16_t changed = r.uniqueBits != l.uniqueBits ? 1 : 0;
    CHANGED(kPageStyleTag, r.styleTag != l.styleTag);
    CHANGED(kPagePageWidth, r.pageWidth != l.pageWidth);
    CHANGED(kPagePageHeight, r.pageHeight != l.pageHeight);
    CHANGED(kPageLeftMargin, r.leftMargin != l.leftMargin);
    CHANGED(kPageTopMargin, r.topMargin != l.topMargin);
    CHANGED(kPageRightMargin, r.rightMargin != l.rightMargin);
    CHANGED(kPageBottomMargin, r.bottomMargin != l.bottomMargin);
    CHANGED(kPageDirection, r.direction != l.direction);
    CHANGED(kPageOrientation, r.orientation != l.orientation);
    CHANGED(kPageMargination, r.margination != l.margination);
    CHANGED(kPageColumns, r.columns != l.columns);
    CHANGED(kPageSpaceBetweenColumns, r.spaceBetweenColumns != l.spaceBetweenColumns);
    CHANGED(kPageLineBetweenColumns, r.lineBetweenColumns != l.lineBetweenColumns);
    CHANGED(kPageNotEqualWidthColumns, r.notEqualWidthColumns != l.notEqualWidthColumns);
    CHANGED(kPageColumnsDesc, !EqualColumns(r.columnsDesc, l.columnsDesc));
    CHANGED(kPageGutter, r.gutter != l.gutter);
    CHANGED(kPageRtlGutter, r.rtlGutter != l.rtlGutter);
    CHANGED(kPageHeaders, r.headers != l.headers);
    CHANGED(kPageHeaderEdge, r.headerEdge != l.headerEdge);
    CHANGED(kPageFooterEdge, r.footerEdge != l.footerEdge);
    CHANGED(kPageTextFlow, r.textFlow != l.textFlow);
    // Compared as whole structures, as they have no Equal function of their own like the borders
    // and columns.
    CHANGED(kPageFootnote, Differ(r.footnote, l.footnote));
    CHANGED(kPageEndnote, Differ(r.endnote, l.endnote));
    CHANGED(kPageLineNumber, Differ(r.lineNumber, l.lineNumber));
    CHANGED(kPagePageNumber, Differ(r.pageNumber, l.pageNumber));
    CHANGED(kPageBorderType, r.borderType != l.borderType);
    CHANGED(kPageBorderTop, !EqualBorders(r.borderTop, l.borderTop));
    CHANGED(kPageBorderLeft, !EqualBorders(r.borderLeft, l.borderLeft));
    CHANGED(kPageBorderBottom, !EqualBorders(r.borderBottom, l.borderBottom));
    CHANGED(kPageBorderRight, !EqualBorders(r.borderRight, l.borderRight));
    CHANGED(kPageBorderArt, r.borderArt != l.borderArt);
    CHANGED(kPageBorderMarginMeasurement, r.borderMarginMeasurement != l.borderMarginMeasurement);
    CHANGED(kPageBorderOptions, r.borderOptions != l.borderOptions);
    CHANGED(kPageTextVerticalAlignment, r.textVerticalAlignment != l.textVerticalAlignment);
    CHANGED(kPageMirrorMargins, r.mirrorMargins != l.mirrorMargins);
    CHANGED(kPageTitlePage, r.titlePage != l.titlePage);
    return changed;
}

// The fields that SetText sets unit by unit, against the last stored record.
int16_t CStory::UnitChanged(XForm& r)
{
    // fFirstForm needs no test: SetText comes here only after the chunk's first unit has gone
    // through FormChanged, so a last record exists.
    const XForm& l = fLastForm;
    int16_t changed = 0;
    // This list has to cover every field the loop of SetText sets. One left out would go unnoticed
    // after the first unit, and its change would never be stored.
    CHANGED(kFormTxtCode, r.txtCode != l.txtCode);
    CHANGED(kFormTxtHint, r.txtHint != l.txtHint);
    CHANGED(kFormTxtFontAscii, r.txtFontAscii != l.txtFontAscii);
    CHANGED(kFormTxtFontHAnsi, r.txtFontHAnsi != l.txtFontHAnsi);
    CHANGED(kFormTxtFontEa, r.txtFontEa != l.txtFontEa);
    CHANGED(kFormTxtFontCs, r.txtFontCs != l.txtFontCs);
    CHANGED(kFormTxtType, r.txtType != l.txtType);
    CHANGED(kFormPicData, r.picData != l.picData);
    return changed;
}

#undef CHANGED

namespace {

// The name of record i: itemFormat is a prefix and "%03d". Formatted by hand, as a replay
// looks up one record per run.
void RecordName(char (&name)[32], const char* itemFormat, int32_t i)
{
    const char* mark = std::strchr(itemFormat, '%');
    const size_t prefix = mark ? (size_t)(mark - itemFormat) : 0;
    // A prefix of 16, ten digits and the closing zero take 27 of the 32 bytes, so the code below
    // needs no further checks.
    if (!mark || std::strcmp(mark, "%03d") != 0 || i < 0 || prefix > 16) {
        std::snprintf(name, sizeof name, itemFormat, (int)i);
        return;
    }
    char digits[12];
    size_t k = 0;
    // Runs until the number is used up and at least three digits are out: 0 gives "000", 42 gives
    // "042".
    for (uint32_t v = (uint32_t)i; v || k < 3; v /= 10) digits[k++] = (char)('0' + v % 10);
    std::memcpy(name, itemFormat, prefix);
    for (size_t d = 0; d < k; d++) name[prefix + d] = digits[k - 1 - d];
    name[prefix + k] = 0;
}

} // namespace

// Finds the element of record i, starting just behind the one found last when that was i - 1.
// Reading in order thus passes over the list once; any other order starts again at the first child
// and still finds the record.
xmlNode* CStory::FindRecord(CStream* list, const char* itemFormat, int32_t i, Cursor& cursor)
{
    char name[32];
    RecordName(name, itemFormat, i);
    list->Materialize();
    xmlNode* start = nullptr;
    // The node has to be tested too: a fresh cursor has index -1, which looks like the record
    // before 0.
    if (cursor.node && cursor.index == i - 1)
        start = cursor.node->next;
    else if (list->Node())
        start = list->Node()->children;
    xmlNode* node = start ? list->FindNode(start, name) : nullptr;
    // A failed search leaves the cursor where it was, so the next lookup can still go on from the
    // last record found.
    if (node) {
        cursor.node = node;
        cursor.index = i;
    }
    return node;
}

void CStory::GetForm(XForm& form, int32_t i, int16_t first)
{
    // Without first, the caller must pass a record that holds the values of record i - 1, as the
    // element fills in only what it stores.
    if (first) std::memset((void*)&form, 0, sizeof form);
    try {
        xmlNode* node = FindRecord(fForm, "Form%03d", i, fFormCursor);
        if (!node) STORY_FAIL(kFailNil);
        // A stream made without parent or name, then bound to the node already found, so that the
        // serialiser can read it without another search by name.
        CStream element(nullptr, nullptr, 0);
        element.Bind(node);
        FailedErr(GetOneForm(&element, &form), __LINE__, kFileName);
    } catch (CFail& f) {
        f.Hook();
    }
    // Stored records carry no picture, only its number in txtType, to be fetched with GetPict.
    // Null also keeps copies of a record from seeming to own one.
    form.picData = nullptr;
}

void CStory::GetRule(XRule& rule, int32_t i, int16_t first)
{
    if (first) std::memset((void*)&rule, 0, sizeof rule);
    try {
        xmlNode* node = FindRecord(fRule, "Rule%03d", i, fRuleCursor);
        if (!node) STORY_FAIL(kFailNil);
        CStream element(nullptr, nullptr, 0);
        element.Bind(node);
        // A record that stores no list text keeps the pointer copied from its predecessor, which
        // is already in fLoadedTexts. Only a pointer that has changed is added; otherwise the
        // destructor would free the same text twice.
        uint16_t* before = rule.level.listText;
        short code = GetOneRule(&element, &rule);
        if (rule.level.listText && rule.level.listText != before) {
            try {
                fLoadedTexts.push_back(rule.level.listText);
            } catch (std::bad_alloc&) {
                // The text could not be listed for release, so it is freed at once and the record
                // gets back the pointer it came with.
                XFree(rule.level.listText);
                rule.level.listText = before;
                STORY_FAIL(kFailNil);
            }
        }
        // Checked only now, so that a text read before the failure is already listed and will be
        // released.
        FailedErr(code, __LINE__, kFileName);
    } catch (CFail& f) {
        f.Hook();
    }
}

void CStory::GetPage(XPage& page, int32_t i, int16_t first)
{
    if (first) std::memset((void*)&page, 0, sizeof page);
    try {
        xmlNode* node = FindRecord(fPage, "Page%03d", i, fPageCursor);
        if (!node) STORY_FAIL(kFailNil);
        CStream element(nullptr, nullptr, 0);
        element.Bind(node);
        FailedErr(GetOnePage(&element, &page), __LINE__, kFileName);
    } catch (CFail& f) {
        f.Hook();
    }
}

// Answers a new picture that the caller has to delete, or null when the story has no element of
// that number.
CPicture* CStory::GetPict(int32_t number)
{
    CPicture* picture = nullptr;
    try {
        char name[32];
        std::snprintf(name, sizeof name, "Picture%06d", (int)number);
        xmlNode* node = fStory->FindChild(name);
        if (!node) STORY_FAIL(kFailNil);
        CStream element(nullptr, nullptr, 0);
        element.Bind(node);
        picture = new CPicture(&element);
    } catch (CFail& f) {
        f.Hook();
        deleteIf(picture);
    } catch (std::bad_alloc&) {
        deleteIf(picture);
    }
    return picture;
}

int32_t CStory::GetRows()
{
    // Stays 0 for a story on which SetRows was never called.
    int32_t rows = 0;
    try {
        fStory->Read(nullptr, nullptr, "StoryRows %l", &rows);
    } catch (CFail& f) {
        f.Hook();
        rows = 0;
    }
    return rows;
}

void CStory::ShowProgress(CProgWindow* progress)
{
    if (!progress) return;
#ifdef MARLET_HAS_PROGRESS
    double now = DoubleTime();
    // Only the text is held back by the interval; the call to DoIndetermined below is made every
    // time.
    if (now - fLastTime > kSwapInterval) {
        progress->SetHiddenString(10226, fProgress);
        fLastTime = now;
        fProgress++;
    }
    // A nonzero answer ends the load by a failure, which is why LoadRecords and LoadStory release
    // their blocks in catch clauses.
    if (progress->DoIndetermined()) STORY_FAIL(kFailSilent);
#endif
}

int32_t CStory::StoredRecords(CStream* list, const char* countName)
{
    int32_t n = 0;
    char format[32];
    // The doubled percent sign leaves "Formz %l" as the format for Read.
    std::snprintf(format, sizeof format, "%s %%l", countName);
    list->Read(nullptr, nullptr, format, &n);
    // Never more records than the list has elements: the count comes from a file.
    int32_t present = ElementChildren(list);
    // A stored count of 9 over 4 elements gives 4; a count that is too low is taken as it is.
    if (n > present) n = present;
    // An empty list is a failure, as without a first record there is nothing to lay the others
    // over.
    if (n <= 0) STORY_FAIL(kFailNot);
    return n;
}

void CStory::LoadText(uint16_t*& text, int32_t& textCount, uint32_t& storyType, uint32_t& storyMark,
                      char* storyName, CProgWindow* progress, int32_t progressBase,
                      std::unique_ptr<CTextPieces>* pieces)
{
    fProgress = progressBase + 1;
    ShowProgress(progress);

    // The locals start with the caller's values, so an attribute that is not stored leaves them as
    // they were.
    int32_t type = (int32_t)storyType, mark = (int32_t)storyMark;
    // sizeof does not evaluate its operand, so the null pointer is never followed. The size is
    // that of the block's name field, and the caller's storyName has to have room for as much.
    char name[sizeof(((XParamBlock*)nullptr)->storyName)];
    std::memset(name, 0, sizeof name);
    if (storyName) Bstrcpy(name, storyName, (short)sizeof name);
    fStory->Read(nullptr, nullptr, "StoryType %l StoryMark %l StoryName %s", &type, &mark, name, sizeof name);

    unsigned short* units = nullptr;
    long count = 0;
    if (pieces) {
        std::unique_ptr<CTextPieces>& reader = *pieces;
        reader.reset(new CTextPieces(fText->Node()));
        // A reader that is not Ok, or has more units than an int32_t can count, is dropped, and
        // the text is then read whole below.
        int64_t n = reader->Ok() ? reader->Units() : -1;
        if (n >= 0 && n <= INT32_MAX) count = (long)n;
        else reader.reset();
    }
    if (!pieces || !*pieces) fText->Read(&units, &count, nullptr);
    // Set after the last read, so a failure above leaves the caller's values untouched.
    storyType = (uint32_t)type;
    storyMark = (uint32_t)mark;
    if (storyName) std::strcpy(storyName, name);
    text = (uint16_t*)units;
    textCount = (int32_t)count;
}

void CStory::LoadStory(uint16_t*& text, int32_t& textCount, XForm*& forms, int32_t& formCount, XRule*& rules,
                       int32_t& ruleCount, XPage*& pages, int32_t& pageCount, uint32_t& storyType,
                       uint32_t& storyMark, char* storyName, CProgWindow* progress, int32_t progressBase,
                       CTextPieces** pieces)
{
    // Everything is loaded into locals and handed over only when nothing can fail any more, so a
    // failure leaves the caller's arguments as they were and nothing for it to free.
    std::unique_ptr<CTextPieces> reader;
    uint16_t* units = nullptr;
    int32_t count = 0;
    uint32_t type = storyType, mark = storyMark;
    char name[sizeof(((XParamBlock*)nullptr)->storyName)];
    std::memset(name, 0, sizeof name);
    if (storyName) Bstrcpy(name, storyName, (short)sizeof name);
    LoadText(units, count, type, mark, name, progress, progressBase, pieces ? &reader : nullptr);

    XForm* f = nullptr;
    XRule* r = nullptr;
    XPage* p = nullptr;
    int32_t fc = 0, rc = 0, pc = 0;
    try {
        fc = StoredRecords(fForm, "Formz");
        f = LoadRecords<XForm>(this, fc, progress, true, &CStory::GetForm);
        rc = StoredRecords(fRule, "Rulez");
        r = LoadRecords<XRule>(this, rc, progress, true, &CStory::GetRule);
        pc = StoredRecords(fPage, "Pagez");
        p = LoadRecords<XPage>(this, pc, progress, false, &CStory::GetPage);
    } catch (...) {
        XFree(f);
        XFree(r);
        XFree(p);
        XFree(units);
        throw;
    }
    storyType = type;
    storyMark = mark;
    if (storyName) std::strcpy(storyName, name);
    // When there is neither a text block nor a reader with units, text and textCount are not set,
    // so the caller has to give them a value beforehand.
    if (units) {
        text = units;
        textCount = count;
    } else if (reader && count > 0) {
        textCount = count;
        *pieces = reader.release();
    }
    forms = f;
    formCount = fc + 1;
    rules = r;
    ruleCount = rc + 1;
    pages = p;
    pageCount = pc + 1;
}

// Gets the text as LoadStory does but opens cursors in place of the arrays. They keep a pointer to
// this story and read from it as they move, so it has to outlive them.
void CStory::OpenStory(uint16_t*& text, int32_t& textCount, CRunCursor<XForm>* forms, CRunCursor<XRule>* rules,
                       CRunCursor<XPage>* pages, uint32_t& storyType, uint32_t& storyMark, char* storyName,
                       CProgWindow* progress, int32_t progressBase, CTextPieces** pieces)
{
    std::unique_ptr<CTextPieces> reader;
    uint16_t* units = nullptr;
    int32_t count = 0;
    uint32_t type = storyType, mark = storyMark;
    char name[sizeof(((XParamBlock*)nullptr)->storyName)];
    std::memset(name, 0, sizeof name);
    if (storyName) Bstrcpy(name, storyName, (short)sizeof name);
    LoadText(units, count, type, mark, name, progress, progressBase, pieces ? &reader : nullptr);
    try {
        OpenRuns(forms, rules, pages);
    } catch (...) {
        // An empty run list fails only after the text has been read, and the block would be lost
        // without this.
        XFree(units);
        throw;
    }
    storyType = type;
    storyMark = mark;
    if (storyName) std::strcpy(storyName, name);
    if (units) {
        text = units;
        textCount = count;
    } else if (reader && count > 0) {
        textCount = count;
        *pieces = reader.release();
    }
}

void CStory::OpenRuns(CRunCursor<XForm>* forms, CRunCursor<XRule>* rules, CRunCursor<XPage>* pages)
{
    // Every list is checked, as loading them whole would, before any is used.
    const int32_t fc = StoredRecords(fForm, "Formz");
    const int32_t rc = StoredRecords(fRule, "Rulez");
    const int32_t pc = StoredRecords(fPage, "Pagez");
    if (forms) forms->Open(this, fc, &CStory::GetForm);
    if (rules) rules->Open(this, rc, &CStory::GetRule);
    if (pages) pages->Open(this, pc, &CStory::GetPage);
}

void CStory::OpenRowMarks(CRunCursor<XRowMark>* marks)
{
    // The counts of this list and the page list are not needed, only the check: a story that
    // OpenRuns refuses for an empty list is refused here as well.
    StoredRecords(fForm, "Formz");
    const int32_t rc = StoredRecords(fRule, "Rulez");
    StoredRecords(fPage, "Pagez");
    if (marks) marks->Open(this, rc, &CStory::GetRowMark);
}

void CStory::GetRowMark(XRowMark& mark, int32_t i, int16_t first)
{
    if (first) std::memset((void*)&mark, 0, sizeof mark);
    try {
        xmlNode* node = FindRecord(fRule, "Rule%03d", i, fRuleCursor);
        if (!node) STORY_FAIL(kFailNil);
        CStream element(nullptr, nullptr, 0);
        element.Bind(node);
        // Reads three attributes instead of a whole paragraph record. One that is not stored keeps
        // the value copied from the record before.
        element.Read(nullptr, nullptr, "XRule_position %l XRule_cellOfRow %d XRule_lastCellOfRow %d", &mark.position,
                     &mark.cellOfRow, &mark.lastCellOfRow);
    } catch (CFail& f) {
        f.Hook();
    }
}

template <class T>
void CRunCursor<T>::Open(CStory* story, int32_t count, Getter get)
{
    fStory = story;
    fGet = get;
    // Stays 0 until both records have been read, so a cursor whose opening failed or found no
    // records counts as closed.
    fCount = 0;
    fGiven = nullptr;
    fGivenNext = -1;
    if (count < 1) return;
    // The pair of records is kept when the cursor is opened again.
    if (!fRecords) fRecords.reset(new T[2]);
    fNow = &fRecords[0];
    fLater = &fRecords[1];
    (story->*get)(*fNow, 0, 1);
    fNext = 1;
    if (count > 1) {
        // The second record needs the first one's values underneath, as in LoadRecords.
        std::memcpy((void*)fLater, (const void*)fNow, sizeof(T));
        (story->*get)(*fLater, 1, 0);
    }
    fCount = count;
}

template <class T>
int32_t CRunCursor<T>::At(int32_t position, T& out)
{
    // Never held, so the record is copied into out on every call.
    return Follow(position, out, false);
}

// Moves forward until the next record starts behind position. With records at 0, 5 and 9, position
// 6 makes the one at 5 current and answers 3, the distance to 9. Passed records are overwritten,
// so a smaller position later would still get the current one.
template <class T>
int32_t CRunCursor<T>::Follow(int32_t position, T& out, bool held)
{
    // A closed cursor leaves out untouched and answers the largest distance, as if one run had no
    // end.
    if (fCount < 1) return 2147483647;
    while (fNext < fCount && fLater->position <= position) {
        // Only the pointers change places; the old current record becomes the room for the next.
        // After the last record that room holds stale data, so fLater is looked at only while
        // fNext < fCount.
        std::swap(fNow, fLater);
        if (++fNext < fCount) {
            std::memcpy((void*)fLater, (const void*)fNow, sizeof(T));
            (fStory->*fGet)(*fLater, fNext, 0);
        }
    }
    // A paragraph record is 11 KB and most chunks keep the one before.
    if (!held || fGiven != &out || fGivenNext != fNext) {
        std::memcpy((void*)&out, (const void*)fNow, sizeof(T));
        fGiven = &out;
        fGivenNext = fNext;
    }
    // After the last record the distance runs to 2147483647, the position of the sentinel in the
    // loaded arrays.
    return (fNext < fCount ? fLater->position : 2147483647) - position;
}

// The member bodies are in this source file only, so each record type a cursor is used with
// elsewhere needs its line here, or the program will not link.
template class CRunCursor<XForm>;
template class CRunCursor<XRule>;
template class CRunCursor<XPage>;
template class CRunCursor<XRowMark>;
