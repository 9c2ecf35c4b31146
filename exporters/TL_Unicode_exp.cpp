/*
 * Writes the main story of a sheet as 16-bit units, high byte first, behind a byte order mark. The
 * mark goes in when the sheet starts, and has to come before the text, which is written from the
 * file's current position. Opening the main story creates an extruder, which filters each chunk
 * and queues the units in fixed-size buffers; closing it writes the queue out and frees the
 * extruder. Text that arrives while there is no extruder is skipped.
 */
#include "TL_Unicode_exp.h"

#include <climits>
#include <memory>
#include <new>

#include "BCommon.h"
#include "BFailure.h"
#include "BFile.h"

XDescribe TL_UNICODE_EXP = {
    "Unicode", "Unicode", 0, 23, 0x7F, 0xAC, 0x18, 0x0000, 1,
    {
        {0, BFourCC("TEXT"), BFourCC("ttxt"), "", "txt"},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
    },
    0, {}, {}, nullptr,
};

CBaseTranslator* TL_UNICODE_EXP_NEW(XDescribe* describe) { return new (std::nothrow) CUnicodeExporter(describe); }

namespace {

const char kSource[] = "TL_Unicode(exp)";

} // namespace

CUnicodeBuffer::CUnicodeBuffer()
    : fUsed(0), fCode(0xFFFF), fFont(0), fSize(0), fFace(0), fRate(100), fBase(0), fFore(kColorBlack),
      fBack(kColorWhite), fKern(0), fLang(1), fSwap(0), fUnits(), fData(0)
{
}

// ---------------------------------------------------------------------------

CUnicodeExtruder::CUnicodeExtruder(CFile* output, int32_t& count)
    : fCurrent(nullptr), fQueue(nullptr), fOutput(output), fMore(0), fCount(count)
{
    fQueue = new (std::nothrow) CArray(4, (int16_t)sizeof(CUnicodeBuffer*));
    if (!fQueue) Failure(kFailNil, __LINE__, kSource);
}

CUnicodeExtruder::~CUnicodeExtruder()
{
    if (fQueue) {
        // Elements are numbered from 1. The array holds plain pointers, so each buffer still
        // queued is deleted before the array goes.
        for (int32_t i = 1; i <= fQueue->GetSize(); i++) {
            CUnicodeBuffer* buffer = nullptr;
            fQueue->GetElementsAt(i, &buffer, 1);
            delete buffer;
        }
        delete fQueue;
    }
}

void CUnicodeExtruder::GetData(const uint16_t* units, int32_t count)
{
    fMore = 0;
    if (units && count > 0) ChkData(units, count);
}

void CUnicodeExtruder::PutData()
{
    uint8_t bytes[CUnicodeBuffer::kBufferUnits * 2];
    while (fQueue->GetSize() > 0) {
        CUnicodeBuffer* buffer = nullptr;
        fQueue->GetElementsAt(1, &buffer, 1);
        // The buffer leaves the queue before it is written, and hold then owns it. If the write
        // fails, hold frees this one and the destructor frees the rest, so none is freed twice.
        fQueue->DeleteElementsAt(1, 1);
        std::unique_ptr<CUnicodeBuffer> hold(buffer);
        // fCurrent may point to the buffer about to be freed; once it is null, the next Insert
        // queues a new one.
        fCurrent = nullptr;
        int16_t used = buffer->GetUsed();
        if (used <= 0) continue;
        if (!fOutput) Failure(kFnOpnErr, __LINE__, kSource);
        // Big-endian whatever the host's order.
        const uint16_t* units = buffer->GetBuff();
        // The unit 0x20AC goes out as the bytes 0x20, 0xAC.
        for (int16_t i = 0; i < used; i++) {
            bytes[2 * i] = (uint8_t)(units[i] >> 8);
            bytes[2 * i + 1] = (uint8_t)units[i];
        }
        short code = fOutput->Write(bytes, (unsigned long)used * 2, kAtMark, 0);
        if (code) Failure(code, __LINE__, kSource);
    }
    fCurrent = nullptr;
    fMore = 0;
}

void CUnicodeExtruder::ChkData(const uint16_t* units, int32_t count)
{
    for (int32_t i = 0; i < count; i++) {
        uint16_t u = units[i];
        // Units above 31 pass unchanged, as do 9 and 19; breaks become a return and other control
        // units are dropped. The units 65, 10, 7 therefore come out as 65, 13.
        if (u > 31 || u == 9 || u == 19)
            Insert(u);
        else if (u == 13 || (u >= 5 && u <= 8)) // paragraph end; line, column, page and section breaks
            Insert(13);
    }
}

void CUnicodeExtruder::Flush()
{
    CUnicodeBuffer* buffer = new (std::nothrow) CUnicodeBuffer;
    if (!buffer) Failure(kFailNil, __LINE__, kSource);
    try {
        fQueue->InsertElementsBefore(fQueue->GetSize() + 1, &buffer, 1);
    } catch (...) {
        // The queue did not take the buffer, so nothing else would free it. fCurrent is set only
        // after the insertion and never points to a buffer deleted here.
        delete buffer;
        throw;
    }
    fCurrent = buffer;
}

void CUnicodeExtruder::Insert(uint16_t unit)
{
    if (!fCurrent || fCurrent->GetUsed() >= CUnicodeBuffer::kBufferUnits) Flush();
    fCurrent->Insert(unit);
    // Counts units, not bytes, as they are queued, and stops at the largest value instead of
    // overflowing.
    if (fCount < INT32_MAX) fCount++;
}

int16_t CUnicodeExtruder::More() { return fMore; }

// ---------------------------------------------------------------------------

CUnicodeExporter::CUnicodeExporter(XDescribe* describe) : CExporter(describe), fExtruder(nullptr), fCount(0) {}

CUnicodeExporter::~CUnicodeExporter() { deleteIf(fExtruder); }

void CUnicodeExporter::HandleInitSheet()
{
    // U+FEFF with its high byte first, which tells a reader the byte order of the units that
    // follow.
    static const uint8_t mark[2] = {0xFE, 0xFF};
    if (!fFile) Failure(kFnOpnErr, __LINE__, kSource);
    short code = fFile->Write(mark, sizeof mark, kFromStart, 0);
    if (code) Failure(code, __LINE__, kSource);
    Reply();
}

void CUnicodeExporter::HandleOpenMain()
{
    // An extruder left from a story that never closed is dropped here with its queued text, and
    // the count starts again from 0.
    deleteIf(fExtruder);
    fCount = 0;
    fExtruder = new (std::nothrow) CUnicodeExtruder(fFile, fCount);
    if (!fExtruder) Failure(kFailNil, __LINE__, kSource);
    Reply();
}

void CUnicodeExporter::HandleWriteText()
{
    if (fExtruder) {
        if (fExtruder->More() == 1) fExtruder->PutData();
        // A null buffer or a negative length counts as an empty chunk, which GetData passes over.
        int32_t count = fBlock->textBuffer && fBlock->textLength > 0 ? fBlock->textLength : 0;
        fExtruder->GetData((const uint16_t*)fBlock->textBuffer, count);
    }
    Reply();
}

void CUnicodeExporter::HandleCloseMain()
{
    if (fExtruder) {
        // The local pointer takes over the extruder and the member is cleared before the write, so
        // a failure in PutData frees the extruder once and leaves no stale pointer for later
        // handlers.
        std::unique_ptr<CUnicodeExtruder> extruder(fExtruder);
        fExtruder = nullptr;
        extruder->PutData();
    }
    Reply();
}

void CUnicodeExporter::HandleCloseSheet()
{
    // The file closes after this; an extruder left by a failed story goes unwritten.
    deleteIf(fExtruder);
    Reply();
}
