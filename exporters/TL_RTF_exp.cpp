/*
 * Collects the stories of a sheet and writes the RTF file when the sheet closes. An open message
 * makes a story object and points fCurrent at it, text messages feed fCurrent, and a close message
 * lets go of it. Headers, footers, graphics and notes stay in arrays until they are asked for,
 * while the main story is processed chunk by chunk. The stories work through the CRTFFile made at
 * the start of the sheet, so it must exist before the first of them and outlive them all.
 */
#include "TL_RTF_exp.h"

#include <cstring>
#include <new>

#include "BAlloc.h"
#include "BCommon.h"
#include "BFailure.h"
#include "BFile.h"
#include "TL_RTF_file.h"

XDescribe TL_RTF_EXP = {
    "RTF", "Word", 0, 24, 0xBF, 0x26, 0x10, 0x00FF, 1,
    {
        {0, BFourCC("RTF "), BFourCC("MSWD"), "", "rtf"},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
    },
    0, {}, {}, nullptr,
};

// The exporter made last; not an owner. The destructor clears it only when it still points to the
// object being deleted.
CRTFExporter* gRTFExporter = nullptr;

CBaseTranslator* TL_RTF_EXP_NEW(XDescribe* describe)
{
    CRTFExporter* exporter = new (std::nothrow) CRTFExporter(describe);
    if (exporter) gRTFExporter = exporter;
    return exporter;
}

namespace {

const char kSource[] = "TL_RTF(exp)";

// Reads a pointer from a 1-based array; a missing array or an index out of range gives null.
template <class T>
T* At(const CArray* array, int32_t index)
{
    T* element = nullptr;
    if (array && index >= 1 && index <= array->GetSize()) array->GetElementsAt(index, &element, 1);
    return element;
}

// Appends an extruder to an array that owns it; the extruder is deleted when that fails.
void Append(CArray* array, CRTFExtruder* extruder)
{
    try {
        array->InsertElementsBefore(array->GetSize() + 1, &extruder, 1);
    } catch (...) {
        delete extruder;
        throw;
    }
}

// Deletes the stories, then the array that holds the pointers. The caller's pointer is set to
// null, so a second call does nothing.
void DeleteQueue(CArray*& queue)
{
    if (!queue) return;
    for (int32_t i = 1; i <= queue->GetSize(); i++) delete At<CRTFExtruder>(queue, i);
    delete queue;
    queue = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------

CRTFHdrFtr::CRTFHdrFtr(CRTFFile* file, XParamBlock* block)
    : CRTFExtruder(file, block), fKind(block->storyType), fSectionKey((uint32_t)block->storyMark)
{
}

CRTFGraphic::CRTFGraphic(CRTFFile* file, XParamBlock* block) : CRTFExtruder(file, block), fName(nullptr)
{
    // One byte longer than the field, so that a name filling all of storyName still ends in a
    // zero.
    char name[sizeof block->storyName + 1];
    std::memcpy(name, block->storyName, sizeof block->storyName);
    name[sizeof block->storyName] = 0;
    fName = XStrDup(name);
    if (!fName) Failure(kFailNil, __LINE__, kSource);
}

CRTFGraphic::~CRTFGraphic() { XFree(fName); }

CRTFHdrFtrArray::CRTFHdrFtrArray() : CArray(4, (int16_t)sizeof(CRTFHdrFtr*)) {}

CRTFHdrFtrArray::~CRTFHdrFtrArray()
{
    // The base array holds plain pointers, so the stories themselves have to be deleted here.
    for (int32_t i = 1; i <= GetSize(); i++) delete At(i);
}

// The leading :: reaches the template above; a plain At would find this member instead.
CRTFHdrFtr* CRTFHdrFtrArray::At(int32_t index) const { return ::At<CRTFHdrFtr>(this, index); }

CRTFGraphicArray::CRTFGraphicArray() : CArray(4, (int16_t)sizeof(CRTFGraphic*)) {}

CRTFGraphicArray::~CRTFGraphicArray()
{
    for (int32_t i = 1; i <= GetSize(); i++) delete At(i);
}

CRTFGraphic* CRTFGraphicArray::At(int32_t index) const { return ::At<CRTFGraphic>(this, index); }

// The comparison is exact, case included, and the first of several graphics with the same name
// wins. Null means no match.
CRTFGraphic* CRTFGraphicArray::FindGraphic(const char* name)
{
    if (!name) return nullptr;
    for (int32_t i = 1; i <= GetSize(); i++) {
        CRTFGraphic* graphic = At(i);
        if (graphic && graphic->fName && std::strcmp(graphic->fName, name) == 0) return graphic;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

CRTFExporter::CRTFExporter(XDescribe* describe)
    : CExporter(describe), fGraphics(nullptr), fHeaders(nullptr), fFooters(nullptr), fMain(nullptr),
      fCurrent(nullptr), fRTF(nullptr), fFootnotes(nullptr), fEndnotes(nullptr), fComments(nullptr), fPageCopied(0)
{
    // A zeroed page lets ClearPage run even if no text ever arrives to fill it.
    std::memset((void*)&fPage, 0, sizeof fPage);
}

CRTFExporter::~CRTFExporter()
{
    // The kept stories close their groups through the file writer, so they go first.
    deleteIf(fGraphics);
    deleteIf(fHeaders);
    deleteIf(fFooters);
    deleteIf(fMain);
    DeleteQueue(fFootnotes);
    DeleteQueue(fEndnotes);
    DeleteQueue(fComments);
    fCurrent = nullptr;
    deleteIf(fRTF);
    ClearPage(fPage);
    if (gRTFExporter == this) gRTFExporter = nullptr;
}

void CRTFExporter::HandleInitSheet()
{
    // A second sheet starts over with a writer and stories of its own.
    deleteIf(fGraphics);
    deleteIf(fHeaders);
    deleteIf(fFooters);
    deleteIf(fMain);
    DeleteQueue(fFootnotes);
    DeleteQueue(fEndnotes);
    DeleteQueue(fComments);
    // It pointed into one of the stories just deleted.
    fCurrent = nullptr;
    deleteIf(fRTF);
    // Made before any story opens, because each story is given this writer when it is constructed.
    fRTF = new (std::nothrow) CRTFFile(fBlock, fFile);
    if (!fRTF) Failure(kFailNil, __LINE__, kSource);
    Reply();
}

void CRTFExporter::OpenHdrFtr(CRTFHdrFtrArray*& array)
{
    if (!array) {
        array = new (std::nothrow) CRTFHdrFtrArray;
        if (!array) Failure(kFailNil, __LINE__, kSource);
    }
    // Cleared first, so that after a failure below no text goes to the story before this one.
    fCurrent = nullptr;
    CRTFHdrFtr* story = new (std::nothrow) CRTFHdrFtr(fRTF, fBlock);
    if (!story) Failure(kFailNil, __LINE__, kSource);
    Append(array, story);
    // Set only once the array owns the story, so fCurrent never holds a story that Append has
    // deleted.
    fCurrent = story;
    // Makes the first text of this story copy the page again; fPage thus follows the last opened
    // story that received text.
    fPageCopied = 0;
    Reply();
}

void CRTFExporter::OpenQueued(CArray*& queue)
{
    if (!queue) {
        queue = new (std::nothrow) CArray(4, (int16_t)sizeof(CRTFExtruder*));
        if (!queue) Failure(kFailNil, __LINE__, kSource);
    }
    fCurrent = nullptr;
    CRTFExtruder* story = new (std::nothrow) CRTFExtruder(fRTF, fBlock);
    if (!story) Failure(kFailNil, __LINE__, kSource);
    Append(queue, story);
    fCurrent = story;
    fPageCopied = 0;
    Reply();
}

void CRTFExporter::HandleOpenHeader() { OpenHdrFtr(fHeaders); }
void CRTFExporter::HandleOpenFooter() { OpenHdrFtr(fFooters); }
void CRTFExporter::HandleOpenComment() { OpenQueued(fComments); }
void CRTFExporter::HandleOpenFootnote() { OpenQueued(fFootnotes); }
void CRTFExporter::HandleOpenEndnote() { OpenQueued(fEndnotes); }

// Graphics are kept for the rest of the sheet, and FindGraphic looks them up by name.
void CRTFExporter::HandleOpenGraphic()
{
    if (!fGraphics) {
        fGraphics = new (std::nothrow) CRTFGraphicArray;
        if (!fGraphics) Failure(kFailNil, __LINE__, kSource);
    }
    fCurrent = nullptr;
    CRTFGraphic* story = new (std::nothrow) CRTFGraphic(fRTF, fBlock);
    if (!story) Failure(kFailNil, __LINE__, kSource);
    Append(fGraphics, story);
    fCurrent = story;
    fPageCopied = 0;
    Reply();
}

void CRTFExporter::HandleOpenMain()
{
    fCurrent = nullptr;
    deleteIf(fMain);
    fMain = new (std::nothrow) CRTFExtruder(fRTF, fBlock);
    if (!fMain) Failure(kFailNil, __LINE__, kSource);
    fCurrent = fMain;
    fPageCopied = 0;
    Reply();
}

void CRTFExporter::HandleWriteText()
{
    if (!fPageCopied) {
        ClearPage(fPage);
        CopyPage(fPage, fBlock->page);
        // Set after the copy, so a copy that raised is tried again with the next chunk.
        fPageCopied = 1;
    }
    if (fCurrent) {
        // In the main story the text already held is put out before the next chunk is taken in, so
        // it does not pile up. Other stories only gather their text here and are put out when they
        // are written.
        if (fCurrent->More() && fBlock->storyKind == kStoryMain) fCurrent->PutData(1);
        fCurrent->GetData();
    }
    Reply();
}

void CRTFExporter::HandleCloseHeader()
{
    // Only the feeding ends: the story stays in its array until it is written or the sheet is
    // over. The other secondary stories close the same way.
    fCurrent = nullptr;
    Reply();
}
void CRTFExporter::HandleCloseFooter() { HandleCloseHeader(); }
void CRTFExporter::HandleCloseComment() { HandleCloseHeader(); }
void CRTFExporter::HandleCloseFootnote() { HandleCloseHeader(); }
void CRTFExporter::HandleCloseEndnote() { HandleCloseHeader(); }
void CRTFExporter::HandleCloseGraphic() { HandleCloseHeader(); }

void CRTFExporter::HandleCloseMain()
{
    if (fMain) {
        // The last chunk is still waiting, since HandleWriteText puts out a chunk only when
        // another one follows.
        fMain->PutData(1);
        // Fields and bookmarks the story left open end with it, so the groups balance.
        fMain->CloseOpenGroups();
        deleteIf(fMain);
    }
    fCurrent = nullptr;
    Reply();
}

void CRTFExporter::HandleCloseSheet()
{
    // The order is that of an RTF file: the tables come before the text that refers to them by
    // number, and the body comes last, just before the end. Without a file or a writer nothing is
    // written, but the message is still answered.
    if (fFile && fRTF) {
        fRTF->RTF_Begin();
        fRTF->RTF_WriteFontTable();
        fRTF->RTF_WriteColorTable();
        fRTF->RTF_WriteAuthorTable();
        fRTF->RTF_WriteStyleSheet();
        fRTF->RTF_WriteListTable();
        fRTF->RTF_WriteInfo(&fBlock->head);
        fRTF->RTF_WriteBackground();
        fRTF->RTF_WriteDocument(&fPage, &fBlock->head);
        fRTF->RTF_WriteNumbering();
        fRTF->RTF_WriteBody();
        fRTF->RTF_End();
    }
    Reply();
}

// ---------------------------------------------------------------------------

int16_t CRTFExporter::MultiHdrFtr(uint32_t key)
{
    for (CRTFHdrFtrArray* array : {fHeaders, fFooters}) {
        if (!array) continue;
        // Both flags start again for each array, so a right header with a left footer does not
        // count; one array must hold both kinds for the section.
        bool right = false, left = false;
        for (int32_t i = 1; i <= array->GetSize(); i++) {
            CRTFHdrFtr* story = array->At(i);
            if (!story || story->fSectionKey != key) continue;
            if (story->fKind == 1) right = true;
            if (story->fKind == 2) left = true;
            if (right && left) return 1;
        }
    }
    return 0;
}

void CRTFExporter::WriteHdrFtr(CRTFHdrFtrArray* array, uint32_t key, int16_t multi, const char* const names[4])
{
    if (!array || !fRTF) return;
    for (int32_t i = 1; i <= array->GetSize(); i++) {
        CRTFHdrFtr* story = array->At(i);
        if (!story || story->fSectionKey != key) continue;
        const char* destination = nullptr;
        // The four names stand for first, right, common and left pages. With multi at 1, kinds 1
        // and 2 become headerr and headerl; otherwise either becomes the common header. Stories of
        // other kinds are skipped.
        switch (story->fKind) {
        case 0: destination = names[0]; break;
        case 1: destination = multi == 1 ? names[1] : names[2]; break;
        case 2: destination = multi == 1 ? names[3] : names[2]; break;
        default: break;
        }
        if (!destination) continue;
        // The story may contain tables of its own, so the row count of the surrounding text is put
        // back after it.
        int32_t row = fRTF->fRowIndex;
        fRTF->WriteString("{\\%s ", destination);
        story->PutData(0);
        fRTF->WriteString("}");
        fRTF->fRowIndex = row;
    }
}

void CRTFExporter::WriteHeaders(uint32_t key, int16_t multi)
{
    static const char* const names[] = {"headerf", "headerr", "header", "headerl"};
    WriteHdrFtr(fHeaders, key, multi, names);
}

void CRTFExporter::WriteFooters(uint32_t key, int16_t multi)
{
    static const char* const names[] = {"footerf", "footerr", "footer", "footerl"};
    WriteHdrFtr(fFooters, key, multi, names);
}

void CRTFExporter::WriteQueued(CArray* queue)
{
    if (!queue || queue->IsEmpty() || !fRTF) return;
    // Notes leave in the order they arrived: the first call writes the first footnote, the next
    // call the second. An empty queue writes nothing.
    CRTFExtruder* story = At<CRTFExtruder>(queue, 1);
    // Off the queue before it is written, so this function alone owns the note and a failure
    // cannot leave a deleted pointer behind in the array.
    queue->DeleteElementsAt(1, 1);
    // The note sits inside the body at its anchor: the table row being written goes on after it.
    int32_t row = fRTF->fRowIndex;
    try {
        story->PutData(1);
        story->EndGroup();
    } catch (...) {
        delete story;
        throw;
    }
    delete story;
    fRTF->fRowIndex = row;
}

void CRTFExporter::WriteComment() { WriteQueued(fComments); }
void CRTFExporter::WriteFootnote() { WriteQueued(fFootnotes); }
void CRTFExporter::WriteEndnote() { WriteQueued(fEndnotes); }
