// A picture record built from a picture or drawing element of a WordprocessingML story:
// its bytes fetched and detected, and its RTF shape text translated from VML or DrawingML.
#pragma once
#include <cstdint>
#include <string>

#include <libxml/tree.h>

#include "BPictData.h"
#include "BPicture.h"

// The builders share three growing texts: the shape text (the RTF group being built),
// the property text of the shape being built and its text-box tokens; the picture and
// crop rectangles in twips; the group depth; and the count of picture references, where
// kPictureOnly (99) asks for picture bytes without shape text.
class CPictureBuilder : public CPicture {
public:
    // Every field 0 or null, then BuildPicture(element); never raises.
    explicit CPictureBuilder(xmlNode* element);

    // These repeat CPicture's virtual signatures without the override keyword. If a parameter
    // changes on one side only, the compiler makes a separate function and calls through CPicture
    // no longer arrive here, so change both together.
    virtual void AddHeaderInShape(xmlNode* element, std::string& shape);
    virtual int16_t GetInLineStatus(xmlNode* shape);
    virtual int16_t GetPictureInLineStatus(xmlNode* element);
    virtual int16_t DR_GetPictureInLineStatus(xmlNode* drawing);
    virtual int16_t VM_GetPictureInLineStatus(xmlNode* element);
    virtual void BuildFreeFormVerticies(xmlNode* polyline, std::string& shape, std::string& prop, int16_t depth);
    virtual void BuildLineCoordinate(xmlNode* line, std::string& shape, std::string& prop, int16_t depth);
    virtual void TreatcNvGraphicFramePr(xmlNode* node, std::string& prop);
    virtual int16_t DR_TreatGraphicNode(xmlNode* graphic, std::string& shape, std::string& prop,
                                        std::string& textBox, Rect& pict, Rect& crop, int16_t& depth,
                                        int16_t& count, int16_t inlined);
    virtual void BuildElement(xmlNode* element, std::string& shape, std::string& prop, std::string& textBox,
                              Rect& pict, Rect& crop, int16_t& depth, int16_t& count, int16_t inlined);
    virtual void DR_BuildElement(xmlNode* drawing, std::string& shape, std::string& prop, std::string& textBox,
                                 Rect& pict, Rect& crop, int16_t& depth, int16_t& count, int16_t inlined);
    virtual void DR_BuildAnchorElement(xmlNode* anchor, std::string& shape, std::string& prop,
                                       std::string& textBox, Rect& pict, Rect& crop, int16_t& depth,
                                       int16_t& count, int16_t inlined);
    virtual void VM_BuildElement(xmlNode* element, std::string& shape, std::string& prop, std::string& textBox,
                                 Rect& pict, Rect& crop, int16_t& depth, int16_t& count, int16_t inlined);
    virtual void DoFill(xmlNode* fill, std::string& prop, int16_t type);
    virtual void DoStroke(xmlNode* stroke, std::string& prop);
    virtual void DoTextBox(xmlNode* textbox, std::string& prop, std::string& textBox);
    virtual void DoShadow(xmlNode* shadow, std::string& prop);
    virtual void DoTextPath(xmlNode* textpath, std::string& prop);
    virtual void DoImageData(xmlNode* imagedata, std::string& prop, Rect& crop, int16_t& count);
    // Takes no text-box text and no count, unlike BuildRegularShape and BuildSimpleShapeCommon, so
    // it cannot report either to its caller.
    virtual void BuildGroup(xmlNode* group, std::string& shape, std::string& prop, Rect& pict, Rect& crop,
                            int16_t depth);
    virtual int16_t BuildRegularShape(xmlNode* element, std::string& shape, std::string& prop,
                                      std::string& textBox, int16_t type, Rect& pict, Rect& crop,
                                      int16_t& count, int16_t depth);
    virtual int16_t BuildSimpleShapeCommon(xmlNode* element, std::string& shape, std::string& prop,
                                           std::string& textBox, int16_t type, Rect& pict, Rect& crop,
                                           int16_t& count, int16_t depth);
    // Judges by the name alone, while GetPictureInfofromData judges by the bytes alone; neither
    // consults the other, so they can disagree about one picture.
    virtual int16_t GetPictureTypeFromName(const char* name);
    // Data that is too short or lacks the header chunk sets both sizes to 0, and the type is left
    // alone.
    virtual void GetPngInfo(const unsigned char* bytes, int32_t length, XPict_Info& info);
    // Answers the header's units per inch. A 0 can mean data under 16 bytes or a header that holds
    // 0; only the first also sets the sizes to 0.
    virtual uint16_t GetWMFInfo(const unsigned char* bytes, int32_t length, XPict_Info& info);
    // Raises kFailJpegHeader when the header cannot be read, with info unchanged by this call, so
    // callers up the chain must be ready for a failure and not just an answer of 0.
    virtual void GetJpegInfo(const unsigned char* bytes, int32_t length, XPict_Info& info);
    // Call this before detection when info is reused, or the type and density of the previous
    // picture can remain in it.
    virtual void SetPictInfoDefault(XPict_Info& info);
    virtual void GetPictureInfofromData(const void* bytes, int32_t length, XPict_Info& info);
    // On entry bytes must be null or a buffer that may be freed, because new data replaces it. A
    // null name is allowed and means that the name is not wanted.
    virtual void BuildBinaryDataForPicture(xmlNode* binData, char*& bytes, uint32_t& length, char* name,
                                           XPict_Info& info);
    // The index counts from 0 and selects among embedded data entries. An answer of 0 means that
    // no picture was obtained, though info may still have received an object's original size.
    virtual int16_t BuildPictureOnly(xmlNode* element, char*& bytes, uint32_t& length, char* name,
                                     XPict_Info& info, int16_t index);
    virtual int16_t VM_BuildPictureOnly(xmlNode* element, char*& bytes, uint32_t& length, char* name,
                                        XPict_Info& info, int16_t index);
    // The name and index are accepted but not used, so a caller's name buffer keeps its old
    // content on this route.
    virtual int16_t DR_TreatBlip(xmlNode* blip, char*& bytes, uint32_t& length, char* name, XPict_Info& info,
                                 int16_t index);
    virtual void DR_TreatChart(xmlNode* graphicData, std::string& shape, std::string& prop, Rect& pict,
                               int16_t& depth, int16_t& count);
    virtual void DR_TreatChartPart(xmlNode* graphicData, std::string& shape, std::string& prop, Rect& pict,
                                   int16_t& depth, int16_t& count);
    virtual void DR_TreatDiagram(xmlNode* graphicData, std::string& shape, std::string& prop, Rect& pict,
                                 int16_t& depth, int16_t& count);
    virtual void DR_TreatPicture(xmlNode* graphicData, std::string& shape, std::string& prop, Rect& pict,
                                 Rect& crop, int16_t& depth, int16_t& count);
    // Answers 0 when the drawing has no pic:pic element, which leaves bytes, length and info as
    // they were.
    virtual int16_t DR_BuildPictureOnly(xmlNode* drawing, char*& bytes, uint32_t& length, char* name,
                                        XPict_Info& info, int16_t index);
    virtual int16_t BuildPicture(xmlNode* element);

    // Start with a null name, or the old one is kept. A text set here is a new allocation that
    // belongs to the caller. An answer of 0 means that no name was found and name is unchanged.
    static int16_t SetPictureName(xmlNode* element, char*& name);
    static int16_t VM_SetPictureName(xmlNode* element, char*& name);
    static int16_t DR_SetPictureName(xmlNode* drawing, char*& name);
    static int16_t CopyPictureName(xmlNode* element, char*& name);
    static void MakeRTFBackground(xmlNode* background, char*& text);
};
