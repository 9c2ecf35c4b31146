#include "TL_CSV_exp.h"

#include <cstring>
#include <new>

#include "BCommon.h"
#include "BFailure.h"
#include "BFile.h"
#include "BString.h"
#include "BUnicode.h"

XDescribe TL_CSV_EXP = {
    "CSV", "CSV", 0, 0, 0xDF, 0x30, 0x08, 0x0000, 1,
    {
        {0, BFourCC("TEXT"), BFourCC("XCEL"), "", "csv"},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
    },
    0, {}, {}, nullptr,
};

CBaseTranslator* TL_CSV_EXP_NEW(XDescribe* describe) { return new (std::nothrow) CCSVExporter(describe); }

unsigned char CCSVExporter::tempBuff[CCSVExporter::tempBuffSize];

namespace {

const char kSource[] = "TL_CSV(exp)";

// MacRoman, the CSV's 8-bit text.
enum : unsigned long { kCSVEncoding = 0 };

} // namespace

// ---------------------------------------------------------------------------

CBuffer::CBuffer()
    : fUsed(0), fCode(0xFFFF), fFont(0), fSize(0), fFace(0), fRate(100), fBase(0), fFore(kColorBlack),
      fBack(kColorWhite), fKern(0), fLang(1), fSwap(0), fData(0)
{
}

// ---------------------------------------------------------------------------

CCSVExtruder::CCSVExtruder(CFile* output)
    : fInField(0), fAtRecordStart(1), fPendingRecords(0), fCurrent(nullptr), fQueue(nullptr), fOutput(output)
{
    fQueue = new (std::nothrow) CArray(4, (int16_t)sizeof(CBuffer*));
    if (!fQueue) Failure(kFailNil, __LINE__, kSource);
}

CCSVExtruder::~CCSVExtruder()
{
    if (fQueue) {
        for (int32_t i = 1; i <= fQueue->GetSize(); i++) {
            CBuffer* buffer = nullptr;
            fQueue->GetElementsAt(i, &buffer, 1);
            delete buffer;
        }
        delete fQueue;
    }
}

void CCSVExtruder::GetData(unsigned char* bytes, int32_t count) { ChkData(bytes, count); }

void CCSVExtruder::PutData()
{
    while (fQueue->GetSize() > 0) {
        CBuffer* buffer = nullptr;
        fQueue->GetElementsAt(1, &buffer, 1);
        fQueue->DeleteElementsAt(1, 1);
        fCurrent = buffer;
        short code = 0;
        if (buffer->GetSwap()) Bswap(buffer->GetBuff(), buffer->GetUsed());
        try {
            if (buffer->GetUsed() > 0 && fOutput) fOut.insert(fOut.end(), buffer->GetBuff(), buffer->GetBuff() + buffer->GetUsed());
        } catch (std::bad_alloc&) {
            code = kFailNil;
        }
        delete buffer;
        fCurrent = nullptr;
        if (code) Failure(code, __LINE__, kSource);
    }
    fCurrent = nullptr;
    if (fOut.size() >= kOutBlock) Drain();
}

void CCSVExtruder::Drain()
{
    if (fOut.empty() || !fOutput) return;
    short code = fOutput->Write(fOut.data(), (unsigned long)fOut.size(), kAtMark, 0);
    fOut.clear();
    if (code) Failure(code, __LINE__, kSource);
}

void CCSVExtruder::ChkData(unsigned char* bytes, int32_t count)
{
    if (count == 0) {
        Flush();
        return;
    }
    for (int32_t i = 0; i < count; i++) {
        unsigned char b = bytes[i];
        if (b == 13 && !fInField && fAtRecordStart) {
            fPendingRecords++;
            continue;
        }
        for (; fPendingRecords > 0; fPendingRecords--) {
            Insert('"');
            Insert('"');
            Insert(13);
            Insert(10);
        }
        fAtRecordStart = 0;
        // Every byte, even one dropped below, opens a field.
        if (!fInField) {
            Insert('"');
            fInField = 1;
        }
        switch (b) {
        case 9: // end of a cell
            Insert('"');
            fInField = 0;
            Insert(',');
            break;
        case 13: // end of a row
            Insert('"');
            fInField = 0;
            Insert(13);
            Insert(10);
            fAtRecordStart = 1;
            break;
        case 5:
        case 6:
        case 7:
        case 8: // line, column, page and section breaks stay inside the field
            Insert(13);
            Insert(10);
            break;
        case '"':
            Insert('"');
            Insert('"');
            break;
        case 26: // optional hyphen
            Insert('/');
            break;
        default:
            if (b == 19 || b >= 32) Insert(b);
            break;
        }
    }
}

void CCSVExtruder::Flush()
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

void CCSVExtruder::Insert(int16_t byte)
{
    if (!fCurrent || fCurrent->GetUsed() >= CBuffer::kBufferSize) Flush();
    fCurrent->Insert(byte);
}

int16_t CCSVExtruder::More() { return fQueue->GetSize() > 0 ? 1 : 0; }

// ---------------------------------------------------------------------------

CCSVExporter::CCSVExporter(XDescribe* describe) : CExporter(describe), fExtruder(nullptr), fConverter(nullptr) {}

CCSVExporter::~CCSVExporter()
{
    delete fExtruder;
    delete fConverter;
}

void CCSVExporter::HandleOpenMain()
{
    delete fExtruder;
    fExtruder = nullptr;
    fExtruder = new (std::nothrow) CCSVExtruder(fFile);
    if (!fExtruder) Failure(kFailNil, __LINE__, kSource);
    Reply();
}

void CCSVExporter::HandleWriteText()
{
    if (fExtruder) {
        // A character that MacRoman lacks loses only itself: the converter skips it.
        unsigned long produced = 0;
        int32_t units = fBlock->textLength > 0 ? fBlock->textLength : 0;
        if (units > 0 && fBlock->textBuffer) {
            try {
                if (!fConverter) fConverter = new CUnicode(kCSVEncoding, 1);
                produced = fConverter->Translate(fBlock->textBuffer, (unsigned long)units * sizeof(uint16_t), tempBuff,
                                               tempBuffSize);
            } catch (CFail& f) {
                f.Hook();
                produced = 0;
                delete fConverter;
                fConverter = nullptr;
            } catch (std::bad_alloc&) {
                produced = 0;
                delete fConverter;
                fConverter = nullptr;
            }
        }
        fExtruder->GetData(tempBuff, (int32_t)produced);
        fExtruder->PutData();
    }
    Reply();
}

void CCSVExporter::HandleCloseMain()
{
    if (fExtruder) {
        delete fConverter;
        fConverter = nullptr;
        CCSVExtruder* extruder = fExtruder;
        fExtruder = nullptr;
        try {
            extruder->PutData();
            extruder->Drain();
        } catch (...) {
            delete extruder;
            throw;
        }
        delete extruder;
    }
    Reply();
}
