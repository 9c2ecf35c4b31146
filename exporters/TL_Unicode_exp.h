// The Unicode-text exporter: the main story of each sheet as UTF-16 big-endian text after
// its byte-order mark, with carriage returns for paragraph ends and breaks.
#pragma once
#include <cstdint>

#include "BArray.h"
#include "BExporter.h"
#include "BUniTypes.h"

class CFile;

extern XDescribe TL_UNICODE_EXP;
CBaseTranslator* TL_UNICODE_EXP_NEW(XDescribe* describe);

// One run of output units: the 16-bit twin of the plain-text buffer.
class CUnicodeBuffer : public CBase {
public:
    enum { kBufferUnits = 256 };
    CUnicodeBuffer();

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
    virtual uint32_t GetData() { return fData; }
    virtual uint16_t* GetBuff() { return fUnits; }
    // Appends a unit; a full buffer takes no more.
    virtual void Insert(uint16_t unit)
    {
        if (fUsed < kBufferUnits) fUnits[fUsed++] = unit;
    }
    // Overwrites the last unit appended.
    virtual void Change(uint16_t unit)
    {
        if (fUsed > 0) fUnits[fUsed - 1] = unit;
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
    int16_t fSwap;
    uint16_t fUnits[kBufferUnits];
    uint32_t fData;
};

// Filters the units of a main story and keeps them in buffers until the story closes.
class CUnicodeExtruder : public CBase {
public:
    CUnicodeExtruder(CFile* output, int32_t& count);
    ~CUnicodeExtruder() override;

    virtual void GetData(const uint16_t* units, int32_t count);
    // Writes out and releases every queued buffer, each unit big-endian.
    virtual void PutData();
    virtual void ChkData(const uint16_t* units, int32_t count);
    virtual void Flush();
    virtual void Insert(uint16_t unit);
    virtual int16_t More();

    CUnicodeBuffer* fCurrent; // the last buffer of the queue, or null
    CArray* fQueue;           // of CUnicodeBuffer*, owned with the buffers
    CFile* fOutput;           // not owned
    int16_t fMore;            // never set: the text is written when the story closes
    int32_t& fCount;          // the exporter's count of units given to the buffers

    CUnicodeExtruder(const CUnicodeExtruder&) = delete;
    CUnicodeExtruder& operator=(const CUnicodeExtruder&) = delete;
};

class CUnicodeExporter : public CExporter {
public:
    explicit CUnicodeExporter(XDescribe* describe);
    ~CUnicodeExporter() override;

    void HandleInitSheet() override;
    void HandleOpenMain() override;
    void HandleWriteText() override;
    void HandleCloseMain() override;
    void HandleCloseSheet() override;

    CUnicodeExtruder* fExtruder; // from the opening of the main story to its close
    int32_t fCount;
};
