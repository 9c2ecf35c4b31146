// The RTF file writer: the body of one sheet goes to a temporary file while the stories
// are replayed; at the end of the sheet the real file is written from the top (header,
// tables, information, background, settings), then the body is copied in.
#pragma once
#include <cstdint>
#include <vector>

#include "BBase.h"
#include "BCommon.h"
#include "BUnicode.h"

class CFile;
class CPicture;

// Turns one UTF-16 unit at a time into RTF bytes for the encoding of its run.
class CRTFUnicode : public CUnicode {
public:
    // cached: each unit goes through the code page's converter once and its bytes are
    // kept for the next time; the RTF written is the same either way.
    explicit CRTFUnicode(unsigned long encoding, bool cached = true);
    ~CRTFUnicode() override;

    // "\'" and two lower-case hex digits when outSize is above 4, else the byte itself.
    virtual long Trans2Hex(unsigned char byte, unsigned char* out, long outSize);
    // "\ucNNNN" first when count is not 0, then "\u" and the unit as signed 16 bits.
    // 0 (and an empty output) when it does not fit.
    virtual long Trans2Dec(unsigned short unit, unsigned char* out, long outSize, short count);
    // The RTF form of one unit (sourceBytes 2), NUL-terminated; declared is the last
    // "\uc" count the reader has seen in the current group, read and updated.
    virtual long TransCode(unsigned short* unit, long sourceBytes, unsigned char* out, long outSize, short* declared);

    unsigned long Encoding() const { return fEncoding; }
    // 1 for a unit that TransCode writes as its own single byte (printable ASCII the code
    // page keeps as it is, no brace or backslash), known from the first use.
    bool Plain(unsigned short unit) const { return unit < 128 && fPlain[unit]; }

    CRTFUnicode(const CRTFUnicode&) = delete;
    CRTFUnicode& operator=(const CRTFUnicode&) = delete;

private:
    // The code page's bytes of one unit: the count in the low byte (kUnknown before the
    // first use, kLong past three bytes), the bytes above it.
    enum : uint32_t { kUnknown = 0xFF, kLong = 0xFE };
    uint32_t Bytes(unsigned short unit);
    long Emit(unsigned short unit, uint32_t bytes, unsigned char* out, short* declared);

    unsigned long fEncoding;
    uint32_t* fCache; // 0x10000 entries, owned; null on the converter path
    bool fPlain[128] = {};
};

class CRTFFile : public CBase {
public:
    // Creates and opens the temporary body file; failures raise.
    CRTFFile(XParamBlock* block, CFile* output);
    ~CRTFFile() override;

    // Output and lookups
    virtual char* PrintColor(short index);
    virtual void WriteString(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void WriteString(unsigned short* text, long count, unsigned long encoding);
    virtual void WriteText(const void* data, long length);
    // Writes out what the writer still holds for its current target; RTF_End calls it.
    void Flush();

    // The head, in the order the exporter calls it at the end of the sheet
    virtual void RTF_Begin();
    virtual void RTF_End();
    virtual void RTF_WriteFontTable();
    virtual void RTF_WriteColorTable();
    virtual void RTF_WriteAuthorTable();
    virtual void RTF_WriteStyleSheet();
    virtual void RTF_WriteListTable();
    virtual void RTF_WriteInfo(XHead* head);
    virtual void RTF_WriteBackground();
    virtual void RTF_WriteDocument(XPage* page, XHead* head);
    virtual void RTF_WriteNoteFormat(XPage* page, short documentLevel);
    virtual void RTF_WriteNumbering();
    virtual void RTF_WriteBody();

    // ---- In-band units, fields, bookmarks and pictures (TL_RTF_units.cpp) ----
    virtual void RTF_WritePict(CPicture* picture);
    virtual void RTF_WriteTextBox(unsigned char* shapeText, long position);
    virtual void RTF_WriteDataPict(CPicture* picture, short type);
    virtual void RTF_WriteRTFPict(CPicture* picture);
    virtual void RTF_WriteField(unsigned short kind);
    // One piece of a simple field whose chunk came in several runs; state is what the
    // piece before answered (0 for the first): 1 inside the instruction, 2 inside the
    // result, 3 a result written without a field (its instruction too short). The piece
    // answers the state after it; RTF_EndSimpleField closes what the last one left open.
    short RTF_SimpleFieldPiece(XForm& form, unsigned short* text, short count, short state);
    void RTF_EndSimpleField(short state);
    virtual void RTF_WriteBookmark(unsigned short* name, short length, short kind);
    // ---- end of the in-band block ----

    // Sections
    virtual void RTF_BeginSection(XPage* page, short breakType);
    virtual void RTF_EndSection();

    // Body structure
    virtual short RTF_BeginGroup(short storyOpen);
    virtual void RTF_EndGroup();
    virtual void RTF_BeginParagraph(XRule& rule, short mode);
    virtual void RTF_EndParagraph();
    virtual void RTF_BeginRun(XForm& form, short mode);
    virtual void RTF_EndRun(short fieldDepth, short& keepOpen);
    virtual void RTF_DoTable(XRows& row, short lastCell);
    virtual void RTF_DoBorder(XBorder& border);
    virtual void RTF_DoArtBorder(XBorder& border, short art);
    virtual void RTF_DoFrame(XFrame& frame);
    virtual void RTF_DoShade(XShade& shade);
    virtual void RTF_DoLevel(XLevel& level);
    virtual void RTF_DoCellShade(XShade& shade);
    virtual void RTF_DoCharacterShade(XShade& shade);
    virtual void RTF_DoRevision(XRevisionMark& revision);

    virtual short RTF_FindCharset(short language, short font);
    virtual short RTF_FindColor(RGBColor color);
    virtual short RTF_FindFont(short language, short fontId);

    // ---- In-band units (TL_RTF_units.cpp) ----
    // 1: not handled (the caller writes the unit as text); 0: handled without a
    // control word; else the length of the control word written.
    virtual short RTF_SpecialChar(unsigned short unit, XForm& form, XRule& rule, short& fieldDepth,
                                  short& resultDepth, short& keepOpen, short& unused);
    // ---- end of the in-band block ----

    virtual short IsTopmostCell(XRows& row, long rowIndex);
    virtual short IsLeftmostCell(XRows& row, long cellIndex);
    virtual short IsBottommostCell(XRows& row, long rowIndex);
    virtual short IsRightmostCell(XRows& row, long cellIndex);
    // The room a row leaves after its cells (twips), 0 when it leaves none: it is written
    // as an empty cell of its own.
    static int64_t SkippedAfter(const XRows& row);

    // A document's 8-bit text (UTF-8 when it is valid UTF-8, else Windows Latin 1) as RTF
    // text: "\", "{", "}" escaped, controls as "\'hh", other characters as "\uN" and a
    // one-byte fallback, so nothing in it can open or close a group.
    void WriteDocText(const char* text);

    XParamBlock* fBlock; // not owned
    CFile* fOutput;      // not owned
    CFile* fBody;        // owned; its file is removed with it
    int16_t fToOutput;   // 0 body file, 1 output file
    int32_t fRowIndex;   // row of the table being written, from 0

    // Small writes are gathered here and go to the current target in one piece.
    enum : long { kPendingSize = 16384 };
    long fPendingLength = 0;
    char fLastByte = 0; // the last byte written, wherever it went
    char fPending[kPendingSize];

    // The converters of the encodings written so far, made once per file.
    enum { kConverters = 8 };
    int16_t fConverterCount = 0;
    CRTFUnicode* fConverters[kConverters] = {}; // owned
    CRTFUnicode* Converter(unsigned long encoding);

    CRTFFile(const CRTFFile&) = delete;
    CRTFFile& operator=(const CRTFFile&) = delete;

    // Paragraph styles of a list, by style number, found on the first paragraph that asks: a
    // paragraph of such a style that is in no list says so, or a reader numbers it.
    std::vector<bool> fListStyles;
    bool fListStylesKnown = false;
    bool IsListStyle(int32_t styleTag);

    // Shared by the paragraph and the rule writers: at most 65 tab stops.
    void WriteTabs(XTabs& tabs);

    // What a reader has for a run before the run's own words: RTF's defaults under the
    // paragraph's style and the run's character style, as the style sheet states them.
    struct XRunBase {
        int32_t paraStyle = INT32_MIN, charStyle = INT32_MIN; // the styles it was taken for
        int16_t size = 24;                                    // half points
        uint32_t face = 0;
        bool underlined = false;
        short fore = -1, back = -1; // colour-table indexes, -1 none
        int16_t rate = 100, base = 0, spacing = 0, kern = 0;
    };
    // The same for a paragraph after "\pard" and its style.
    struct XParaBase {
        int32_t style = INT32_MIN;
        int32_t left = 0, right = 0, first = 0, leftCh = 0, rightCh = 0, firstCh = 0;
        int16_t before = 0, after = 0;
        int32_t leading = 0;
        int16_t multiple = 0;
    };
    // The style of the paragraph being written (its tag, -1 none); a sub-story written
    // inside a paragraph puts it back when it is done.
    int32_t fParaStyle = -1;
    const XRunBase& RunBase(int32_t charStyle);
    const XParaBase& ParaBase(int32_t paraStyle);

protected:
    CFile* Target() { return fToOutput ? fOutput : fBody; }
    // The style of a tag, or of a paragraph without one, and its bases from the root down.
    int StyleChain(int32_t tag, bool paragraph, XStyle** chain, int room);
    // The off words of the faces the styles turn on and the run does not.
    void WriteFacesOff(uint32_t off, XForm& form);
    enum { kRunBases = 4 };
    XRunBase fRunBases[kRunBases];
    int fNextRunBase = 0;
    XParaBase fParaBase;
    std::vector<XStyle*> fStyleIndex; // by tag, made at the first use
    bool fStyleIndexMade = false;
    void WriteLevelText(XListLevel& level);
    void WriteShade(XShade& shade, short vocabulary);
};
