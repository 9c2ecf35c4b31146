// The CSV exporter: a sheet's rows as records of quoted fields, each field a cell.
#pragma once
#include <cstdint>
#include <vector>

#include "BArray.h"
#include "BExporter.h"
#include "BUniTypes.h"

class CFile;
class CUnicode;

extern XDescribe TL_CSV_EXP;
CBaseTranslator* TL_CSV_EXP_NEW(XDescribe* describe);

// One run of output bytes with the attributes of the run.
class CBuffer : public CBase {
public:
    enum { kBufferSize = 256 };
    CBuffer();

    virtual int16_t GetUsed() { return fUsed; }
    virtual uint32_t GetCode() { return fCode; }
    virtual int16_t GetFont() { return fFont; }
    virtual int16_t GetSize() { return fSize; }
    virtual int32_t GetFace() { return fFace; }
    virtual int16_t GetRate() { return fRate; }
    virtual int16_t GetBase() { return fBase; }
    virtual RGBColor GetFore() { return fFore; }
    virtual RGBColor GetBack() { return fBack; }
    virtual int16_t GetKern() { return fKern; }
    virtual int16_t GetLang() { return fLang; }
    virtual int16_t GetSwap() { return fSwap; }
    virtual int32_t GetData() { return fData; }
    virtual unsigned char* GetBuff() { return fBytes; }
    // Appends the low byte; the caller starts a new buffer at kBufferSize bytes.
    virtual void Insert(int16_t byte) { fBytes[fUsed++] = (unsigned char)byte; }
    // Replaces the last byte.
    virtual void Change(int16_t byte)
    {
        if (fUsed > 0) fBytes[fUsed - 1] = (unsigned char)byte;
    }

    int16_t fUsed;
    uint32_t fCode;
    int16_t fFont;
    int16_t fSize;
    int32_t fFace;
    int16_t fRate;
    int16_t fBase;
    RGBColor fFore;
    RGBColor fBack;
    int16_t fKern;
    int16_t fLang;
    int16_t fSwap; // 1: the bytes are written in reverse order
    int32_t fData;
    unsigned char fBytes[kBufferSize];
};

// Quotes the bytes of a sheet's text into fields and records and writes them out.
class CCSVExtruder : public CBase {
public:
    explicit CCSVExtruder(CFile* output);
    ~CCSVExtruder() override;

    virtual void GetData(unsigned char* bytes, int32_t count);
    // Writes out the output block once it is full (without a file, the bytes are dropped).
    virtual void PutData();
    // Writes out the output block.
    void Drain();
    virtual void ChkData(unsigned char* bytes, int32_t count);
    // 1 while bytes wait for the file.
    virtual int16_t More();

    int16_t fInField;
    // The import engine ends every main story with one more paragraph end; arriving where a
    // record starts it would be an empty record of its own. Such records wait here until
    // more text follows, so the one at the very end is never written.
    int16_t fAtRecordStart;
    int32_t fPendingRecords;
    CFile* fOutput; // not owned
    // Bytes on their way to the file: one write per block instead of one per chunk.
    std::vector<unsigned char> fOut;
    enum { kOutBlock = 64 * 1024 };

    CCSVExtruder(const CCSVExtruder&) = delete;
    CCSVExtruder& operator=(const CCSVExtruder&) = delete;
};

class CCSVExporter : public CExporter {
public:
    explicit CCSVExporter(XDescribe* describe);
    ~CCSVExporter() override;

    void HandleOpenMain() override;
    void HandleWriteText() override;
    void HandleCloseMain() override;

    CCSVExtruder* fExtruder; // from the opening of the main story to its close
    CUnicode* fConverter;    // made at the first chunk, kept to the close of the story

    // Room of the 8-bit form of one chunk: a chunk holds at most 32767 units, each of which
    // gives at most one MacRoman byte.
    enum { tempBuffSize = 32768 };
    static unsigned char tempBuff[tempBuffSize];
};
