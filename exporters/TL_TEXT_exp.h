// The plain-text exporter: the main story of each sheet as 8-bit text with carriage-return
// line ends, and its character runs as a styled-text ('styl') resource in the resource fork
// of the same file.
#pragma once
#include <cstdint>

#include "BArray.h"
#include "BCommon.h"
#include "BExporter.h"
#include "BUniTypes.h"
#include "TL_CSV_exp.h"

class CFile;

extern XDescribe TL_TEXT_EXP;
CBaseTranslator* TL_TEXT_EXP_NEW(XDescribe* describe);

// The resource the runs go into.
enum : int16_t { kStylResourceId = 128 };
extern const uint32_t kStylResourceType; // 'styl'

// The family number the platform's text editor knows a font by; the application font
// (1) for a name it has no number for.
int16_t FontFamilyNumber(const char* name);

// The compact style of one run, compared as a whole.
struct qzb_Format {
    int16_t leading;     // twips, or 240ths of a line when auto
    int16_t leadingUnit; // -1 auto, 0 at least, 1 exact
    int16_t font;        // font family number
    int16_t face;        // the low 8 bits of the run's face
    int16_t size;        // tenths of a point
    RGBColor color;
};

// One style element of the resource, before it is laid out big-endian.
struct textEdit_Format {
    int32_t start;  // bytes of text before the run
    int16_t height; // line height in points
    int16_t ascent;
    int16_t font;
    uint8_t face;
    int16_t size; // points
    RGBColor color;
};

enum : int32_t {
    kStylElementSize = 20,
    kStylGrowth = 100, // elements added to the image at a time
    kStylMaxElements = 32767,
};

// Collects the style runs of one main story and writes them as the 'styl' resource.
class CTEXTFormat : public CBase {
public:
    CTEXTFormat();
    ~CTEXTFormat() override;

    virtual void FillFormat(qzb_Format* record, XRule* rule, XForm* form, XParamBlock* block);
    virtual void ConvertFormat(textEdit_Format* element, qzb_Format* record, int32_t start);
    // 1 when the record differs from the last one added.
    virtual int16_t DiffFormat(qzb_Format* record);
    // 0 or the failure's code; the text goes on without the run when it fails.
    virtual int16_t AddFormat(qzb_Format* record, int32_t start);
    // The file's result, 0 when there is nothing to write. A resource the file system
    // cannot hold whole keeps as many leading elements as it can; the text after them
    // then takes the style of the last one kept.
    virtual int16_t WriteFormat(CFile* file, uint32_t resourceType, int16_t resourceId);

    int32_t Count() const { return fCount; }
    // The bytes of the resource as it stands (2 + 20 x n).
    const uint8_t* Image() const { return fImage; }
    int32_t Capacity() const { return fCapacity; }
    // Elements kept by the last WriteFormat.
    int32_t Written() const { return fWritten; }

    uint8_t* fImage;
    int32_t fCapacity;
    int32_t fCount;
    int32_t fWritten;
    qzb_Format fLast;

    CTEXTFormat(const CTEXTFormat&) = delete;
    CTEXTFormat& operator=(const CTEXTFormat&) = delete;
};

// Turns the 8-bit chunks of a main story into the bytes of the text, queued in buffers.
class CTEXTExtruder : public CBase {
public:
    CTEXTExtruder(CFile* output, int32_t& count);
    ~CTEXTExtruder() override;

    virtual void GetData(unsigned char* text, int32_t count, XForm* form, XRule* rule, XParamBlock* block);
    // Writes out and releases every queued buffer.
    virtual void PutData();
    virtual void ChkData(unsigned char* text, int32_t count);
    // The byte a control byte becomes, or 0 when it is dropped.
    virtual int16_t Special(int16_t byte);
    virtual int16_t CharType(int16_t byte);
    // Queues a new, empty buffer and makes it the current one.
    virtual void Flush();
    virtual void Insert(int16_t byte);
    virtual int16_t More();
    // At the story's normal end: what is left of the text, then the style resource.
    virtual void Finish();

    enum { kClassUpper = 7, kClassReturn = 11, kClassText = 17, kClassControl = 18 };

    CTEXTFormat* fFormat;
    CBuffer* fCurrent; // the last buffer of the queue, or null
    CArray* fQueue;    // of CBuffer*, owned with the buffers
    CFile* fOutput;    // not owned
    int16_t fMore;     // 1 when the last chunk held a carriage return
    int32_t& fCount;   // the exporter's count of bytes given to the buffers

    CTEXTExtruder(const CTEXTExtruder&) = delete;
    CTEXTExtruder& operator=(const CTEXTExtruder&) = delete;
};

class CTEXTExporter : public CExporter {
public:
    explicit CTEXTExporter(XDescribe* describe);
    ~CTEXTExporter() override;

    void HandleOpenMain() override;
    void HandleWriteText() override;
    void HandleCloseMain() override;
    // The file closes after this: an extruder left by a failed story goes with it, unwritten.
    void HandleCloseSheet() override;

    CTEXTExtruder* fCurrent; // receives the chunks; not owned
    CTEXTExtruder* fMain;    // from the opening of the main story to its close
    int32_t fCount;

protected:
    void DropExtruder();
};
