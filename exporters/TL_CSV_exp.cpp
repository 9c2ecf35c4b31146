/*
 * Turns the main story of a sheet into quoted CSV records. The open handler makes an extruder over
 * the sheet's file, each text message is converted from 16-bit units into the shared tempBuff and
 * passed to the extruder, and the close handler writes out what is left. The extruder quotes byte
 * by byte and keeps its field and record state between chunks, so a cell or row may be split
 * anywhere. Text that arrives while no main story is open is answered but not written.
 */
#include "TL_CSV_exp.h"

#include <cstring>
#include <new>

#include "BCommon.h"
#include "BEngineExp.h"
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

// One buffer serves all CSV exporters, so its bytes hold only until the next chunk is converted;
// the extruder copies them out at once.
unsigned char CCSVExporter::tempBuff[CCSVExporter::tempBuffSize];

namespace {

const char kSource[] = "TL_CSV(exp)";

// MacRoman, the CSV's 8-bit text.
enum : unsigned long { kCSVEncoding = 0 };

// MacRoman keeps the 7-bit units as they are: a chunk of only those is copied without the
// converter. Answers the bytes written to tempBuff, 0 when the chunk needs the converter.
unsigned long Ascii(const uint16_t* units, int32_t count, bool open)
{
    if (!open) return 0;
    // The OR of all units has a bit at 0x80 or above exactly when some unit has one: 0x41 and 0x42
    // give 0x43 and are copied, 0x41 and 0xE9 give 0xE9 and go to the converter.
    uint16_t any = 0;
    for (int32_t i = 0; i < count; i++) any |= units[i];
    if (any >= 0x80) return 0;
    int32_t n = count < CCSVExporter::tempBuffSize ? count : CCSVExporter::tempBuffSize;
    for (int32_t i = 0; i < n; i++) CCSVExporter::tempBuff[i] = (unsigned char)units[i];
    return (unsigned long)n;
}

} // namespace

// ---------------------------------------------------------------------------

CBuffer::CBuffer()
    : fUsed(0), fCode(0xFFFF), fFont(0), fSize(0), fFace(0), fRate(100), fBase(0), fFore(kColorBlack),
      fBack(kColorWhite), fKern(0), fLang(1), fSwap(0), fData(0)
{
}

// ---------------------------------------------------------------------------

CCSVExtruder::CCSVExtruder(CFile* output) : fInField(0), fAtRecordStart(1), fPendingRecords(0), fOutput(output) {}

CCSVExtruder::~CCSVExtruder() = default;

void CCSVExtruder::GetData(unsigned char* bytes, int32_t count) { ChkData(bytes, count); }

void CCSVExtruder::PutData()
{
    // Drain leaves the bytes in place when there is no file, so they are dropped here; otherwise
    // fOut would grow with the whole story.
    if (!fOutput) fOut.clear();
    if (fOut.size() >= kOutBlock) Drain();
}

void CCSVExtruder::Drain()
{
    if (fOut.empty() || !fOutput) return;
    short code = fOutput->Write(fOut.data(), (unsigned long)fOut.size(), kAtMark, 0);
    // Emptied before the result is checked, so a failed block is not written a second time by a
    // later call.
    fOut.clear();
    if (code) Failure(code, __LINE__, kSource);
}

void CCSVExtruder::ChkData(unsigned char* bytes, int32_t count)
{
    if (!bytes || count <= 0) return;
    // The length before this chunk, to which the output is cut back if memory runs out.
    const size_t start = fOut.size();
    try {
        // One byte gives at most four: the field's opening quote, its closing one and a line end.
        fOut.resize(start + (size_t)count * 4);
        unsigned char* o = fOut.data() + start;
        for (int32_t i = 0; i < count; i++) {
            unsigned char b = bytes[i];
            // A row end where a record would start is only counted. For a, 13, 13, b the first 13
            // ends the record of a, the second waits, and b then brings out the empty record
            // before its own.
            if (b == 13 && !fInField && fAtRecordStart) {
                fPendingRecords++;
                continue;
            }
            if (fPendingRecords > 0) {
                // The waiting records may come from earlier chunks, so the room reserved above
                // does not cover them. Growing the vector can move its storage, so the write
                // position is kept as an offset and the pointer is made again afterwards.
                size_t at = (size_t)(o - fOut.data());
                fOut.resize(at + (size_t)fPendingRecords * 4 + (size_t)(count - i) * 4);
                o = fOut.data() + at;
                for (; fPendingRecords > 0; fPendingRecords--) {
                    *o++ = '"';
                    *o++ = '"';
                    *o++ = 13;
                    *o++ = 10;
                }
            }
            // Cleared before the byte is handled, so a row end right after a tab still closes a
            // last empty cell: a, 9, 13 gives "a","" and a line end.
            fAtRecordStart = 0;
            // Every byte, even one dropped below, opens a field.
            if (!fInField) {
                *o++ = '"';
                fInField = 1;
            }
            if (b >= 32 && b != '"') {
                // The bytes that stand for themselves go as one run.
                int32_t j = i + 1;
                while (j < count && bytes[j] >= 32 && bytes[j] != '"') j++;
                std::memcpy(o, bytes + i, (size_t)(j - i));
                o += j - i;
                // Stops on the last byte of the run, as the loop's own increment then moves to the
                // byte after it.
                i = j - 1;
                continue;
            }
            switch (b) {
            case 9: // end of a cell
                *o++ = '"';
                *o++ = ',';
                // The next byte opens the following field, so x, 9, y, 13 becomes "x","y" and a
                // line end.
                fInField = 0;
                break;
            case 13: // end of a row
                *o++ = '"';
                *o++ = 13;
                *o++ = 10;
                fInField = 0;
                fAtRecordStart = 1;
                break;
            case 5:
            case 6:
            case 7:
            case 8: // line, column, page and section breaks stay inside the field
                *o++ = 13;
                *o++ = 10;
                break;
            // A quote inside a quoted field is doubled, or a reader would take it for the end of
            // the field.
            case '"':
                *o++ = '"';
                *o++ = '"';
                break;
            case 26: // optional hyphen
                *o++ = '/';
                break;
            default:
                // Of the control bytes without a case of their own only 19 is kept; the others add
                // nothing beyond the field they may have opened.
                if (b == 19 || b >= 32) *o++ = b;
                break;
            }
        }
        // Cuts off the reserved room that was not used.
        fOut.resize((size_t)(o - fOut.data()));
    } catch (std::bad_alloc&) {
        fOut.resize(start);
        Failure(kFailNil, __LINE__, kSource);
    }
}

int16_t CCSVExtruder::More() { return fOut.empty() ? 0 : 1; }

// ---------------------------------------------------------------------------

CCSVExporter::CCSVExporter(XDescribe* describe) : CExporter(describe), fExtruder(nullptr), fConverter(nullptr) {}

CCSVExporter::~CCSVExporter()
{
    // Matters when the story was never closed. Bytes still waiting in the extruder are dropped,
    // since its destructor does not drain.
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
                produced = Ascii(static_cast<const uint16_t*>(fBlock->textBuffer), units, fConverter->IsOpen());
                if (produced == 0) {
                    // fSkipped keeps counting over the converter's life, so only the difference
                    // belongs to this chunk: 5 before and 7 after adds 2.
                    const uint64_t skipped = fConverter->fSkipped;
                    produced = fConverter->Translate(fBlock->textBuffer, (unsigned long)units * sizeof(uint16_t),
                                                     tempBuff, tempBuffSize);
                    // Told after the document, with the exporter that keeps them.
                    gLostCharacters += (int64_t)(fConverter->fSkipped - skipped);
                }
            } catch (CFail& f) {
                f.Hook();
                produced = 0;
                gLostCharacters += units; // the whole chunk is left out
                // The export goes on after a failed chunk, and the next chunk with text makes a
                // new converter.
                delete fConverter;
                fConverter = nullptr;
            } catch (std::bad_alloc&) {
                produced = 0;
                gLostCharacters += units;
                delete fConverter;
                fConverter = nullptr;
            }
        }
        // With nothing produced the count is 0 and the extruder returns at once, so old bytes in
        // tempBuff are not written again.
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
        // The member is cleared before the writes that can raise, so the extruder has one owner
        // and the destructor cannot delete it again.
        CCSVExtruder* extruder = fExtruder;
        fExtruder = nullptr;
        try {
            extruder->PutData();
            // PutData writes only a full block of 64 KB; this writes the shorter rest.
            extruder->Drain();
        } catch (...) {
            delete extruder;
            throw;
        }
        delete extruder;
    }
    Reply();
}
