// Character properties of styles, list levels and list texts.
#pragma once
#include "TL_RTF_file.h"

// The character properties of a complete format: every field whose change bit is set.
class CFormWriter {
public:
    CFormWriter(CRTFFile*& file, XForm& form, short write);

    void WriteStyleTag();
    void WriteTxtLang();
    void WriteTxtFont();
    void WriteTxtBidi();
    void WriteTxtSize();
    void WriteTxtSizeCs();
    void WriteTxtFace();
    void WriteTxtFaceCs();
    void WriteTxtRate();
    void WriteTxtBase();
    void WriteTxtFore();
    void WriteTxtBack();
    void WriteTxtKern();
    void WriteTxtFill();
    void WriteTxtType();
    void WriteTxtData();
    void WritePicRect();
    void WritePicData();
    void WriteBorderType();
    void WriteShadingType();
    void WriteShading();
    void WriteBorder();
    void WriteTxtSpacing();
    void WriteUnderlineEffect();
    void WriteBlinkingEffect();
    void WriteUnderlineColor();
    void WriteNoProof();
    void WriteRevision();

private:
    CRTFFile*& fFile;
    XForm& fForm;
};
