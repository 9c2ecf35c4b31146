// Stand-in for the picture record's header until the model library provides it:
// the record's fields and the picture and shape operations built in office/.
#pragma once
#include <cstdint>
#include <string>

#include "BPictData.h"

#if __has_include("BPicture.h")
#include "BPicture.h"
#else
#include "BAlloc.h"
#include "BBase.h"

// libxml2's xmlNode is a typedef of this struct, so node pointers can be declared here without its
// headers, and the signatures still match those written with xmlNode.
struct _xmlNode;

// The order is top, left, bottom, right, so {10, 20, 110, 220} is 100 high and 200 wide. A side
// holds at most 32767, about 22.7 inches in twips, while XPict_Info has 32-bit sizes: a large size
// must be limited before it is stored here.
struct Rect {
    int16_t top, left, bottom, right;
};

// Owns the three buffers that its destructor frees. Nothing here gives a copy buffers of its own,
// so hand a record on by pointer or reference.
class CPicture : public CBase {
public:
    // The field defaults below are in place before this body runs, so BuildPicture starts from
    // zeros and nulls. A virtual call made during this constructor runs CPicture's own version,
    // even when the object is of a derived class.
    explicit CPicture(_xmlNode* element) { BuildPicture(element); }
    // Virtual, so deleting through a CPicture pointer also runs the derived destructor. What is
    // put into these fields must be memory that XFree can release and that nobody else frees.
    virtual ~CPicture()
    {
        XFree(fName);
        XFree(fPicData);
        XFree(fRTFData);
    }

    char* fName = nullptr;
    int16_t fFlag = 0;
    // The default 0 equals kPictUnknown, so a record with no detected picture already has a valid
    // type code.
    int16_t fType = 0;
    Rect fRect = {0, 0, 0, 0};
    Rect fOriginalRect = {0, 0, 0, 0};
    Rect fCropRect = {0, 0, 0, 0};
    // The data pointers below are untyped and carry no length, so a size has to change together
    // with its buffer.
    uint32_t fPicSize = 0;
    uint32_t fRTFSize = 0;
    void* fPicData = nullptr;
    void* fRTFData = nullptr;

    // The getters hand out the record's own memory, not copies: a caller must not free it or use
    // it after the record is gone. Writing through a returned Rect pointer changes the record.
    char* GetPictName() { return fName; }
    int16_t GetPictFlag() { return fFlag; }
    int16_t GetPictType() { return fType; }
    Rect* GetPictRect() { return &fRect; }
    Rect* GetPictOriginalRect() { return &fOriginalRect; }
    Rect* GetPictCropRect() { return &fCropRect; }
    uint32_t GetPictPicSize() { return fPicSize; }
    uint32_t GetPictRTFSize() { return fRTFSize; }
    void* GetPictPicData() { return fPicData; }
    void* GetPictRTFData() { return fRTFData; }

    virtual void AddHeaderInShape(_xmlNode* element, std::string& shape);
    virtual int16_t GetInLineStatus(_xmlNode* shape);
    virtual int16_t GetPictureInLineStatus(_xmlNode* element);
    virtual int16_t DR_GetPictureInLineStatus(_xmlNode* drawing);
    virtual int16_t VM_GetPictureInLineStatus(_xmlNode* element);
    virtual void BuildFreeFormVerticies(_xmlNode* polyline, std::string& shape, std::string& prop, int16_t depth);
    virtual void BuildLineCoordinate(_xmlNode* line, std::string& shape, std::string& prop, int16_t depth);
    virtual void TreatcNvGraphicFramePr(_xmlNode* node, std::string& prop);
    // Texts, rectangles, depth and count are references, so what a nested call adds or counts is
    // seen by its caller and by the next element.
    virtual int16_t DR_TreatGraphicNode(_xmlNode* graphic, std::string& shape, std::string& prop,
                                        std::string& textBox, Rect& pict, Rect& crop, int16_t& depth,
                                        int16_t& count, int16_t inlined);
    virtual void BuildElement(_xmlNode* element, std::string& shape, std::string& prop, std::string& textBox,
                              Rect& pict, Rect& crop, int16_t& depth, int16_t& count, int16_t inlined);
    virtual void DR_BuildElement(_xmlNode* drawing, std::string& shape, std::string& prop, std::string& textBox,
                                 Rect& pict, Rect& crop, int16_t& depth, int16_t& count, int16_t inlined);
    virtual void DR_BuildAnchorElement(_xmlNode* anchor, std::string& shape, std::string& prop,
                                       std::string& textBox, Rect& pict, Rect& crop, int16_t& depth,
                                       int16_t& count, int16_t inlined);
    virtual void VM_BuildElement(_xmlNode* element, std::string& shape, std::string& prop, std::string& textBox,
                                 Rect& pict, Rect& crop, int16_t& depth, int16_t& count, int16_t inlined);
    virtual void DoFill(_xmlNode* fill, std::string& prop, int16_t type);
    virtual void DoStroke(_xmlNode* stroke, std::string& prop);
    virtual void DoTextBox(_xmlNode* textbox, std::string& prop, std::string& textBox);
    virtual void DoShadow(_xmlNode* shadow, std::string& prop);
    virtual void DoTextPath(_xmlNode* textpath, std::string& prop);
    virtual void DoImageData(_xmlNode* imagedata, std::string& prop, Rect& crop, int16_t& count);
    // Depth is passed by value here and in the two shape builders below, so a change to it ends
    // with the call; a caller that needs the new depth must keep count itself.
    virtual void BuildGroup(_xmlNode* group, std::string& shape, std::string& prop, Rect& pict, Rect& crop,
                            int16_t depth);
    virtual int16_t BuildRegularShape(_xmlNode* element, std::string& shape, std::string& prop,
                                      std::string& textBox, int16_t type, Rect& pict, Rect& crop,
                                      int16_t& count, int16_t depth);
    virtual int16_t BuildSimpleShapeCommon(_xmlNode* element, std::string& shape, std::string& prop,
                                           std::string& textBox, int16_t type, Rect& pict, Rect& crop,
                                           int16_t& count, int16_t depth);
    virtual int16_t GetPictureTypeFromName(const char* name);
    // The readers take const bytes with a signed length, so they neither change nor take over the
    // data; their results go into info.
    virtual void GetPngInfo(const unsigned char* bytes, int32_t length, XPict_Info& info);
    virtual uint16_t GetWMFInfo(const unsigned char* bytes, int32_t length, XPict_Info& info);
    virtual void GetJpegInfo(const unsigned char* bytes, int32_t length, XPict_Info& info);
    virtual void SetPictInfoDefault(XPict_Info& info);
    virtual void GetPictureInfofromData(const void* bytes, int32_t length, XPict_Info& info);
    // Since bytes and length are references, a call can give the caller another buffer and size.
    // The name is a plain pointer, so text can only go into a buffer that the caller already has.
    virtual void BuildBinaryDataForPicture(_xmlNode* binData, char*& bytes, uint32_t& length, char* name,
                                           XPict_Info& info);
    virtual int16_t BuildPictureOnly(_xmlNode* element, char*& bytes, uint32_t& length, char* name,
                                     XPict_Info& info, int16_t index);
    virtual int16_t VM_BuildPictureOnly(_xmlNode* element, char*& bytes, uint32_t& length, char* name,
                                        XPict_Info& info, int16_t index);
    virtual int16_t DR_TreatBlip(_xmlNode* blip, char*& bytes, uint32_t& length, char* name, XPict_Info& info,
                                 int16_t index);
    virtual void DR_TreatChart(_xmlNode* graphicData, std::string& shape, std::string& prop, Rect& pict,
                               int16_t& depth, int16_t& count);
    virtual void DR_TreatChartPart(_xmlNode* graphicData, std::string& shape, std::string& prop, Rect& pict,
                                   int16_t& depth, int16_t& count);
    virtual void DR_TreatDiagram(_xmlNode* graphicData, std::string& shape, std::string& prop, Rect& pict,
                                 int16_t& depth, int16_t& count);
    virtual void DR_TreatPicture(_xmlNode* graphicData, std::string& shape, std::string& prop, Rect& pict,
                                 Rect& crop, int16_t& depth, int16_t& count);
    virtual int16_t DR_BuildPictureOnly(_xmlNode* drawing, char*& bytes, uint32_t& length, char* name,
                                        XPict_Info& info, int16_t index);
    // Called from the constructor, when the derived part of an object does not exist yet, so it
    // must not depend on that part.
    virtual int16_t BuildPicture(_xmlNode* element);

    // These are static and need no record, so a name can be found before a picture is built; name
    // may be a field or a local pointer.
    static int16_t SetPictureName(_xmlNode* element, char*& name);
    static int16_t VM_SetPictureName(_xmlNode* element, char*& name);
    static int16_t DR_SetPictureName(_xmlNode* drawing, char*& name);
    static int16_t CopyPictureName(_xmlNode* element, char*& name);
    static void MakeRTFBackground(_xmlNode* background, char*& text);
};
#endif
