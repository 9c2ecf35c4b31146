// The RTF exporter: keeps headers, footers, notes, comments and text boxes as extruders until
// the body reaches their places, streams the main story into the file writer and assembles
// the finished document at the end of the sheet.
#pragma once
#include <cstdint>

#include "BArray.h"
#include "BExporter.h"
#include "TL_RTF_extruder.h"

class CRTFFile;

extern XDescribe TL_RTF_EXP;
CBaseTranslator* TL_RTF_EXP_NEW(XDescribe* describe);

// A header or footer story with the section it belongs to.
class CRTFHdrFtr : public CRTFExtruder {
public:
    CRTFHdrFtr(CRTFFile* file, XParamBlock* block);

    int32_t fKind;       // 0 first page, 1 right-hand or all pages, 2 left-hand pages
    uint32_t fSectionKey;
};

// A graphic story (the text of a text box), found by its name.
class CRTFGraphic : public CRTFExtruder {
public:
    CRTFGraphic(CRTFFile* file, XParamBlock* block);
    ~CRTFGraphic() override;

    char* fName; // owned
};

// Arrays of extruder pointers that own their elements.
class CRTFHdrFtrArray : public CArray {
public:
    CRTFHdrFtrArray();
    ~CRTFHdrFtrArray() override;

    CRTFHdrFtr* At(int32_t index) const;
};

class CRTFGraphicArray : public CArray {
public:
    CRTFGraphicArray();
    ~CRTFGraphicArray() override;

    CRTFGraphic* At(int32_t index) const;
    // The first graphic, in arrival order, of that name (byte-wise); null when none.
    CRTFGraphic* FindGraphic(const char* name);
};

class CRTFExporter : public CExporter {
public:
    explicit CRTFExporter(XDescribe* describe);
    ~CRTFExporter() override;

    void HandleInitSheet() override;
    void HandleOpenHeader() override;
    void HandleOpenFooter() override;
    void HandleOpenComment() override;
    void HandleOpenFootnote() override;
    void HandleOpenEndnote() override;
    void HandleOpenGraphic() override;
    void HandleOpenMain() override;
    void HandleWriteText() override;
    void HandleCloseHeader() override;
    void HandleCloseFooter() override;
    void HandleCloseComment() override;
    void HandleCloseFootnote() override;
    void HandleCloseEndnote() override;
    void HandleCloseGraphic() override;
    void HandleCloseMain() override;
    void HandleCloseSheet() override;

    // Called by the file writer while it writes the body.
    // 1 when the section of that key has distinct left and right headers or footers.
    virtual int16_t MultiHdrFtr(uint32_t key);
    virtual void WriteHeaders(uint32_t key, int16_t multi);
    virtual void WriteFooters(uint32_t key, int16_t multi);
    // Write the next kept story of that kind at the current place and release it.
    virtual void WriteComment();
    virtual void WriteFootnote();
    virtual void WriteEndnote();

    CRTFGraphicArray* fGraphics;
    CRTFHdrFtrArray* fHeaders;
    CRTFHdrFtrArray* fFooters;
    CRTFExtruder* fMain;
    CRTFExtruder* fCurrent; // not owned
    CRTFFile* fRTF;
    CArray* fFootnotes; // of CRTFExtruder*, owned with them
    CArray* fEndnotes;
    CArray* fComments;
    XPage fPage;
    int16_t fPageCopied;

    CRTFExporter(const CRTFExporter&) = delete;
    CRTFExporter& operator=(const CRTFExporter&) = delete;

private:
    void OpenHdrFtr(CRTFHdrFtrArray*& array);
    void OpenQueued(CArray*& queue);
    void WriteHdrFtr(CRTFHdrFtrArray* array, uint32_t key, int16_t multi, const char* const names[4]);
    void WriteQueued(CArray* queue);
};

// The RTF exporter of the export in progress; read by the file writer.
extern CRTFExporter* gRTFExporter;
