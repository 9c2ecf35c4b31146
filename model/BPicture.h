// One picture or drawn shape of the document model: its bytes, its RTF shape text,
// its type code, name and rectangles, and its stored form in the intermediate storage.
#pragma once
#include <cstdint>

#include "BBase.h"
#include "PQuickDraw.h"

class CStream;
class CFile;

class CPicture : public CBase {
public:
    // Every field 0 or null.
    CPicture();
    CPicture(Rect& rect, Rect& natural);
    explicit CPicture(Rect& rect);
    // Every field 0 or null, then Read(element); its result is not looked at.
    explicit CPicture(CStream* element);
    CPicture(short type, Rect& rect, unsigned long picSize, unsigned long rtfSize, void* picData, void* rtfData,
             short compressed);
    // A deep copy.
    explicit CPicture(CPicture* source);
    ~CPicture() override;

    virtual char* GetPictName() { return fName; }
    virtual short GetPictFlag() { return fFlag; }
    virtual short GetPictType() { return fType; }
    virtual Rect* GetPictRect() { return &fRect; }
    virtual Rect* GetPictOriginalRect() { return &fOriginalRect; }
    virtual Rect* GetPictCropRect() { return &fCropRect; }
    virtual unsigned long GetPictPicSize() { return fPicSize; }
    virtual unsigned long GetPictRTFSize() { return fRTFSize; }
    virtual void* GetPictPicData() { return fPicData; }
    virtual void* GetPictRTFData() { return fRTFData; }

    // Takes a copy of the bytes (compressed 1: inflated from zlib form), replacing any
    // bytes held, and the three rectangles.
    virtual void AddData(void* data, unsigned long size, Rect& rect, Rect& natural, Rect& crop, short compressed);
    // The stored form: six attributes, "PIC-DATA" and "RTF-DATA" children in Base64.
    virtual short Read(CStream* element);
    virtual short Write(CStream* element);
    virtual short Import(CFile* file);
    virtual short Export(CFile* file, short mode);

    // The record, set by the shape translation while it builds a picture.
    char* fName;        // owned
    int16_t fFlag;      // 1: the picture carries RTF shape text
    int16_t fType;      // picture type code
    Rect fRect;
    Rect fOriginalRect;
    Rect fCropRect;
    uint32_t fPicSize;
    uint32_t fRTFSize;
    void* fPicData;     // owned
    void* fRTFData;     // owned, followed by a zero byte when read back

private:
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;
    void Clear();
    void Release();
};

// One whole buffer through zlib; the number of bytes written, or -1.
long Inflate(void* in, void* out, long inLength, long outCapacity);
long Deflate(void* in, void* out, long inLength, long outCapacity);
