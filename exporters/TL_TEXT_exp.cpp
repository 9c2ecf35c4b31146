/*
 * Writes a document's main text as plain bytes and its character styles as a resource of the same
 * file. Opening the main text makes an extruder; each text message hands it a piece, whose style
 * is recorded if it changed and whose bytes are translated and queued. The queue goes to the file
 * between pieces, once a paragraph has ended, and at the close, where the styles follow. Exporter
 * and extruder share one byte counter, so a style starts at its offset in the written text. An
 * extruder dropped without the close loses what is queued.
 */
#include "TL_TEXT_exp.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "BAlloc.h"
#include "BEngine.h"
#include "BFailure.h"
#include "BFile.h"
#include "BTheme.h"

XDescribe TL_TEXT_EXP = {
    "Text", "Text", 0, 8, 0xFF, 0x8C, 0x18, 0x0000, 1,
    {
        {0, BFourCC("TEXT"), BFourCC("ttxt"), "", "txt"},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
    },
    0, {}, {}, nullptr,
};

const uint32_t kStylResourceType = BFourCC("styl");

CBaseTranslator* TL_TEXT_EXP_NEW(XDescribe* describe) { return new (std::nothrow) CTEXTExporter(describe); }

namespace {

const char kSource[] = "TL_TEXT(exp)";

// The resource leaves the process big-endian on every host.
void Put16(uint8_t* at, uint16_t v)
{
    at[0] = (uint8_t)(v >> 8);
    at[1] = (uint8_t)v;
}

void Put32(uint8_t* at, uint32_t v)
{
    at[0] = (uint8_t)(v >> 24);
    at[1] = (uint8_t)(v >> 16);
    at[2] = (uint8_t)(v >> 8);
    at[3] = (uint8_t)v;
}

// Folds A to Z only; other bytes, accented letters among them, must be equal. Both names have to
// end together, so "Times" doesn't match "Times New Roman".
bool SameName(const char* a, const char* b)
{
    for (;; a++, b++) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return false;
        if (!x) return true;
    }
}

// The name of the run's font: a font of the document's table, or the theme's font for a
// theme code; null when the run names none.
const char* FontName(int16_t id, XParamBlock* block)
{
    if (!block) return nullptr;
    if (id >= -99 && id <= -92) return block->theme ? block->theme->GetThemeFont(id) : nullptr;
    if (id == 0 || !block->fonts) return nullptr;
    XFont* f = block->fonts->GetFont(id);
    if (!f) return nullptr;
    // The names are tried in this order, and one counts only if it is not empty and has its
    // terminator; a name that fills its array would otherwise be read past its end.
    for (const char* name : {f->fontPCName, f->fontMacName, f->fontAltName})
        if (*name && std::memchr(name, 0, sizeof f->fontPCName)) return name;
    return nullptr;
}

// Sizes the file system may refuse an attribute for: full, or too long for one value.
bool SizeRefused(int16_t code) { return code == kDskFulErr || code == kIoErr || code == kMemFullErr; }

std::string PathOf(CFile* file)
{
    std::string path;
    if (!file || file->ItemPath(path) != 0) return "the text file";
    return path;
}

} // namespace

// Matches whole names without regard to case: "times new roman" gives 20, and a null, empty or
// unlisted name gives 1, so a caller may pass what FontName answers unchecked.
int16_t FontFamilyNumber(const char* name)
{
    // The platform's fixed family numbers, and the three common faces that share the
    // metrics of one of them.
    static const struct {
        const char* name;
        int16_t number;
    } families[] = {
        {"Chicago", 0}, {"New York", 2}, {"Geneva", 3}, {"Monaco", 4},
        {"Venice", 5}, {"London", 6}, {"Athens", 7}, {"San Francisco", 8},
        {"Toronto", 9}, {"Cairo", 11}, {"Los Angeles", 12}, {"Times", 20},
        {"Helvetica", 21}, {"Courier", 22}, {"Symbol", 23}, {"Mobile", 24},
        {"Times New Roman", 20}, {"Arial", 21}, {"Courier New", 22},
    };
    // 0 would be the interface font; a text whose font the reader cannot know by number
    // reads best in its application font.
    enum { kApplicationFont = 1 };
    if (!name || !*name) return kApplicationFont;
    for (const auto& f : families)
        if (SameName(name, f.name)) return f.number;
    return kApplicationFont;
}

// ---------------------------------------------------------------------------

CTEXTFormat::CTEXTFormat() : fImage(nullptr), fCapacity(0), fCount(0), fWritten(0)
{
    std::memset(&fLast, 0, sizeof fLast);
}

CTEXTFormat::~CTEXTFormat() { XFree(fImage); }

// Keeps the document's own units, so DiffFormat compares values before rounding: sizes 121 and 125
// make two runs though both end up as 12 points. Only the low byte of txtFace is kept.
void CTEXTFormat::FillFormat(qzb_Format* record, XRule* rule, XForm* form, XParamBlock* block)
{
    std::memset(record, 0, sizeof *record);
    record->leading = rule->leading;
    record->leadingUnit = rule->leadingUnit;
    record->font = FontFamilyNumber(FontName(GetFontOfForm(*form), block));
    record->face = (int16_t)(form->txtFace & 0xFF);
    record->size = form->txtSize;
    record->color = form->txtFore;
}

void CTEXTFormat::ConvertFormat(textEdit_Format* element, qzb_Format* record, int32_t start)
{
    std::memset(element, 0, sizeof *element);
    element->start = start;
    int16_t height = 16;
    switch (record->leadingUnit) {
    case 1: // exact, in twips: 20 to the point
        // A leading of 280 gives a height of 14; less than 20, or a negative one, gives 1.
        height = (int16_t)(record->leading / 20);
        if (height < 1) height = 1;
        break;
    case -1: // auto, in 240ths of a line
        // Auto leading knows two heights only: 480 to 719 gives 32, anything else 16, one and a
        // half lines (360) too.
        height = record->leading / 240 == 2 ? 32 : 16;
        break;
    default: break;
    }
    element->height = height;
    element->size = (int16_t)(record->size / 10);
    // A font's ascent is about its size in points.
    element->ascent = element->size > 0 ? element->size : 12;
    element->font = record->font;
    element->face = (uint8_t)record->face;
    element->color = record->color;
}

int16_t CTEXTFormat::DiffFormat(qzb_Format* record)
{
    const qzb_Format& a = *record;
    const qzb_Format& b = fLast;
    bool same = a.leading == b.leading && a.leadingUnit == b.leadingUnit && a.font == b.font && a.face == b.face &&
                a.size == b.size && a.color.red == b.color.red && a.color.green == b.color.green &&
                a.color.blue == b.color.blue;
    return same ? 0 : 1;
}

int16_t CTEXTFormat::AddFormat(qzb_Format* record, int32_t start)
{
    try {
        // The count is a signed 16-bit field: past its end the rest of the text keeps the
        // last element's style.
        if (fCount >= kStylMaxElements) {
            fLast = *record;
            return 0;
        }
        // fImage is the resource itself, ready to be written: a big-endian 16-bit count, then the
        // elements one after another. It is made with the first run.
        if (!fImage) {
            fImage = (uint8_t*)XAlloc(2 + kStylElementSize * kStylGrowth);
            FailedNIL(fImage, __LINE__, kSource);
            fCapacity = 2 + kStylElementSize * kStylGrowth;
            Put16(fImage, 0);
        }
        if (fCount * kStylElementSize + 2 >= fCapacity) {
            // A new block, so that a failure keeps the runs already collected.
            int32_t capacity = fCapacity + kStylElementSize * kStylGrowth;
            uint8_t* grown = (uint8_t*)XAlloc((unsigned long)capacity);
            FailedNIL(grown, __LINE__, kSource);
            std::memcpy(grown, fImage, (size_t)(2 + fCount * kStylElementSize));
            XFree(fImage);
            fImage = grown;
            fCapacity = capacity;
        }
        textEdit_Format e;
        ConvertFormat(&e, record, start);
        uint8_t* at = fImage + 2 + fCount * kStylElementSize;
        Put32(at, (uint32_t)e.start);
        Put16(at + 4, (uint16_t)e.height);
        Put16(at + 6, (uint16_t)e.ascent);
        Put16(at + 8, (uint16_t)e.font);
        at[10] = e.face;
        at[11] = 0;
        Put16(at + 12, (uint16_t)e.size);
        Put16(at + 14, e.color.red);
        Put16(at + 16, e.color.green);
        Put16(at + 18, e.color.blue);
        // The count and the last style move on only after the element is complete. If memory runs
        // out before, the old ones stand, and the next piece of the same style tries again.
        fCount++;
        fLast = *record;
        Put16(fImage, (uint16_t)fCount);
        return 0;
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    }
}

int16_t CTEXTFormat::WriteFormat(CFile* file, uint32_t resourceType, int16_t resourceId)
{
    fWritten = 0;
    if (!fImage || fCount == 0) return 0;
    if (!file) return kFnOpnErr;
    // Writes the first n runs by putting n in the header for the call, then puts the true count
    // back, so fImage is whole again after a refusal too.
    auto write = [&](int32_t n) {
        Put16(fImage, (uint16_t)n);
        int16_t code = file->Write(fImage, (unsigned long)(2 + n * kStylElementSize), resourceType, resourceId, nullptr);
        Put16(fImage, (uint16_t)fCount);
        return code;
    };
    int16_t code = write(fCount);
    if (code == 0) {
        fWritten = fCount;
        return 0;
    }
    if (!SizeRefused(code)) return code;
    // The largest leading part the file system takes; a size refused once is refused again.
    int32_t good = 0, bad = fCount;
    // good is a count known to fit and bad one known to be refused, and they close in until they
    // are neighbours. With 100 runs and room for 60, the tries are 50, 75, 62, 56, 59, 60 and 61,
    // and good ends at 60.
    while (bad - good > 1) {
        int32_t mid = good + (bad - good) / 2;
        if (write(mid) == 0)
            good = mid;
        else
            bad = mid;
    }
    if (good == 0) return code;
    // The last try may have been a refused one, so the best count is written again to be what the
    // file holds.
    if (write(good) != 0) return code;
    fWritten = good;
    return 0;
}

// ---------------------------------------------------------------------------

CTEXTExtruder::CTEXTExtruder(CFile* output, int32_t& count)
    : fFormat(nullptr), fCurrent(nullptr), fQueue(nullptr), fOutput(output), fMore(0), fCount(count)
{
    fCount = 0;
    // A constructor that throws gets no destructor call, so the format is held here until the last
    // step that can fail is past.
    std::unique_ptr<CTEXTFormat> format(new (std::nothrow) CTEXTFormat);
    if (!format) Failure(kFailNil, __LINE__, kSource);
    fQueue = new (std::nothrow) CArray(4, (int16_t)sizeof(CBuffer*));
    if (!fQueue) Failure(kFailNil, __LINE__, kSource);
    fFormat = format.release();
}

CTEXTExtruder::~CTEXTExtruder()
{
    // Nothing is written here: the file may already be closed.
    if (fQueue) {
        for (int32_t i = 1; i <= fQueue->GetSize(); i++) {
            CBuffer* buffer = nullptr;
            fQueue->GetElementsAt(i, &buffer, 1);
            delete buffer;
        }
        delete fQueue;
    }
    delete fFormat;
}

// The style is recorded before the text is counted: if 10 bytes came before, the run starts at 10.
// A piece without text still records its style.
void CTEXTExtruder::GetData(unsigned char* text, int32_t count, XForm* form, XRule* rule, XParamBlock* block)
{
    fMore = 0;
    qzb_Format record;
    fFormat->FillFormat(&record, rule, form, block);
    if (fFormat->DiffFormat(&record)) fFormat->AddFormat(&record, fCount);
    if (text && count > 0) ChkData(text, count);
}

void CTEXTExtruder::PutData()
{
    while (fQueue->GetSize() > 0) {
        CBuffer* buffer = nullptr;
        fQueue->GetElementsAt(1, &buffer, 1);
        // Taken off the queue before the write, so a failure frees the buffer once, through hold,
        // and the destructor does not meet it again.
        fQueue->DeleteElementsAt(1, 1);
        std::unique_ptr<CBuffer> hold(buffer);
        fCurrent = nullptr;
        if (buffer->GetUsed() > 0) {
            if (!fOutput) Failure(kFnOpnErr, __LINE__, kSource);
            short code = fOutput->Write(buffer->GetBuff(), (unsigned long)buffer->GetUsed(), kAtMark, 0);
            if (code) Failure(code, __LINE__, kSource);
        }
    }
    fCurrent = nullptr;
    fMore = 0;
}

// A control byte for which Special answers 0 is dropped: 65, 9, 2, 13 leave 65, 9, 13. Only byte
// 13 sets fMore; the breaks that become 13 do not.
void CTEXTExtruder::ChkData(unsigned char* text, int32_t count)
{
    for (int32_t i = 0; i < count; i++) {
        int16_t b = text[i];
        switch (CharType(b)) {
        case kClassReturn:
            fMore = 1;
            Insert(b);
            break;
        case kClassControl:
            if (int16_t s = Special(b)) Insert(s);
            break;
        default: Insert(b); break;
        }
    }
}

int16_t CTEXTExtruder::Special(int16_t byte)
{
    switch (byte) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 13: return 13; // line, column, page and section breaks end the line
    case 9: return 9;
    case 26: return '/'; // optional hyphen
    default: return 0;
    }
}

int16_t CTEXTExtruder::CharType(int16_t byte)
{
    static const struct Table {
        uint8_t t[256];
        constexpr Table() : t()
        {
            for (int i = 0; i < 256; i++) t[i] = i < 0x20 ? kClassControl : i < 0xA0 ? kClassText : kClassUpper;
            t[0x0D] = kClassReturn;
        }
    } table;
    return table.t[(uint8_t)byte];
}

// Writes nothing: it appends an empty buffer to the queue, whose places count from 1, and makes it
// the one Insert fills. The full ones wait for PutData.
void CTEXTExtruder::Flush()
{
    CBuffer* buffer = new (std::nothrow) CBuffer;
    if (!buffer) Failure(kFailNil, __LINE__, kSource);
    try {
        fQueue->InsertElementsBefore(fQueue->GetSize() + 1, &buffer, 1);
    } catch (...) {
        delete buffer;
        throw;
    }
    fCurrent = buffer;
}

void CTEXTExtruder::Insert(int16_t byte)
{
    if (!fCurrent || fCurrent->GetUsed() >= CBuffer::kBufferSize) Flush();
    fCurrent->Insert(byte);
    // Counts what is queued, not what came in, so dropped bytes don't shift the style starts. At
    // the top of int32_t it stays put instead of wrapping.
    if (fCount < INT32_MAX) fCount++;
}

int16_t CTEXTExtruder::More() { return fMore; }

void CTEXTExtruder::Finish()
{
    PutData();
    int32_t runs = fFormat->Count();
    int16_t code = fFormat->WriteFormat(fOutput, kStylResourceType, kStylResourceId);
    // The text stands without its styles, but the loss is said.
    if (code != 0)
        std::fprintf(stderr, "marlet: %s keeps no character styles: the file system refused them (error %d)\n",
                     PathOf(fOutput).c_str(), (int)code);
    else if (fFormat->Written() < runs)
        std::fprintf(stderr, "marlet: %s keeps the styles of its first %d runs of %d: the file system holds no more\n",
                     PathOf(fOutput).c_str(), (int)fFormat->Written(), (int)runs);
}

// ---------------------------------------------------------------------------

CTEXTExporter::CTEXTExporter(XDescribe* describe)
    : CExporter(describe), fCurrent(nullptr), fMain(nullptr), fCount(0)
{
}

CTEXTExporter::~CTEXTExporter() { DropExtruder(); }

void CTEXTExporter::DropExtruder()
{
    delete fMain;
    fMain = nullptr;
    fCurrent = nullptr;
}

void CTEXTExporter::HandleOpenMain()
{
    DropExtruder();
    fMain = new (std::nothrow) CTEXTExtruder(fFile, fCount);
    if (!fMain) Failure(kFailNil, __LINE__, kSource);
    fCurrent = fMain;
    Reply();
}

void CTEXTExporter::HandleWriteText()
{
    if (fCurrent) {
        // The test looks at the piece before: its paragraph end lets the queue go now. While a
        // footnote story is being written, the text stays queued for later.
        if (fCurrent->More() == 1 && fBlock->storyKind != kStoryFootnote) fCurrent->PutData();
        int32_t count = fBlock->textBuffer && fBlock->textLength > 0 ? fBlock->textLength : 0;
        fCurrent->GetData((unsigned char*)fBlock->textBuffer, count, &fBlock->form, &fBlock->rule, fBlock);
    }
    Reply();
}

void CTEXTExporter::HandleCloseMain()
{
    if (fMain) {
        // Taken over before Finish, so the extruder is freed even if a write fails, and the
        // exporter no longer points at it.
        std::unique_ptr<CTEXTExtruder> main(fMain);
        fMain = nullptr;
        fCurrent = nullptr;
        main->Finish();
    }
    fCurrent = nullptr;
    Reply();
}

void CTEXTExporter::HandleCloseSheet()
{
    // An extruder is left here only if the main text was not closed; its queued text is thrown
    // away, not written.
    DropExtruder();
    CExporter::HandleCloseSheet();
}
