// The parameter block between the engine and a translator, the conversion request, and
// the task base with its static operations on the block's tables.
#pragma once
#include <cstdint>

#include "BArrays.h"
#include "BBase.h"
#include "BCommon.h"
#include "BString.h"

class CTheme;
class CProgWindow;
class CPicture;
class CTranslator;
class CFile;
class CBaseTask;

// The theme belongs to the office services above this library. The block makes, releases
// and asks its theme through these functions, which the importers install (CImporter);
// while none are installed a block simply has no theme.
struct XThemeHooks {
    CTheme* (*make)();
    void (*release)(CTheme*);
    const char* (*font)(CTheme*, int16_t code);
};
extern XThemeHooks gThemeHooks;

enum : uint32_t { kChunkUTF16 = 0xFFFF };
enum : int32_t { kChunkBufferSize = 65534, kBackgroundBufferSize = 1024 };

struct XParamBlock {
    int16_t selector;   // the message; the translator's reply -1 overwrites it
    int16_t sheetIndex; // 0-based sheet of the message
    int16_t storyKind;  // 1 header ... 8 graphic, 9 main, 10 table
    int16_t inField;    // set by the WordprocessingML reader inside a field or hyperlink
    uint32_t textEncoding; // 0xFFFF: UTF-16 chunk; else the Mac encoding of an 8-bit chunk
    int32_t textLength;    // units of the chunk (bytes for an 8-bit chunk)
    uint16_t* textBuffer;  // the task's chunk buffer; the sheet name on the start of a sheet
    int32_t backLength;    // the document's background description
    char* backBuffer;      // the task's background buffer
    CTheme* theme;
    CColorArray* colorTable;
    CFontArray* fontTable;
    CStyleArray* styleTable;
    CAuthorArray* authorTable;
    CProgWindow* progress; // the run's window or null, for translators that poll it
    int16_t listDefCount;
    XListDef* listDefs; // one XAlloc block, nine levels each
    int16_t listOvrCount;
    XListOvr* listOvrs; // one XAlloc block, nine levels each
    int16_t listPicCount;
    XListPic* listPics; // one XAlloc block; the block owns each picture
    XForm form;
    XRule rule;
    XPage page;
    XHead head;
    unsigned char mark[256]; // length-prefixed; stored as the version record's mark
    CType* probe;            // the item a probe asks about (selectors 25, 26)
    CType file;              // the source (import) or the output file (export)
    int32_t storyType;
    int32_t storyMark;
    char storyName[128];
    int32_t sizeEstimate; // expected size of the main story's text; 0: the source file's size
    int32_t sheetCount;
    int32_t storyRows; // rows of the table story being exported
    int16_t exportOption;

    XParamBlock();
};

// Hooks of a conversion request (see the engine's tasks).
typedef int16_t (*XQueueHook)(CTypeArray* queue);
typedef int16_t (*XProgressHook)(int16_t code, intptr_t a, intptr_t b, int32_t data);

// The conversion request: the whole interface between the shell and the engine.
struct XEngineBlock {
    XQueueHook queueHook;
    XProgressHook progressHook;
    HFSUniStr255* destination;
    CTranslator* importRegistry;
    CTranslator* exportRegistry;
    CBase* owned;
    CTypeArray* input;
    CTypeArray* wordResults;
    CTypeArray* sheetResults;
    CTypeArray* entryList;
    CFile* logFile;
    int16_t notesAtEnd;
    int16_t behavior;
    int16_t exporterOption;
    int16_t silent;
    int16_t deleteIntermediate;
    int16_t askReplace;
    int16_t uniqueName;
    int16_t engineNames;
    int16_t plainReplay;
    int16_t furtherOption;
    int16_t lastImportError;
    int16_t lastExportError;
    int16_t paperKind; // 1 A4, else Letter
    int32_t importerIndex;
    int32_t exporterIndex;
    int32_t callbackData;
};

class CBaseTask : public CBase {
public:
    explicit CBaseTask(XEngineBlock* block);

    // Clears the chunk and background buffers lent to the blocks of the run.
    virtual void ResetAll();

    static void BuildBlock(CBaseTask* task, XParamBlock* block);
    static void DestroyBlock(XParamBlock* block);
    static int16_t AddAuthor(char* name, XParamBlock* block);
    static int16_t GetAuthor(char* name, XParamBlock* block);
    static int16_t AddColor(RGBColor& color, XParamBlock* block);
    static int16_t AddColor(XBorder& border, XParamBlock* block);
    static int16_t AddColor(XShade& shade, XParamBlock* block);
    static int16_t GetColor(RGBColor& color, XParamBlock* block);
    static int16_t AddFont(XFont* font, XParamBlock* block);
    static int16_t GetFont(char* name, XParamBlock* block);
    static XFont* GetFont(int16_t id, XParamBlock* block);
    static int16_t AddStyle(XStyle* style, XParamBlock* block);
    static int16_t GetStyle(char* name, XParamBlock* block);
    static void UpdateFonts(XParamBlock* block);
    static XListDef* GetListDef(int32_t listIlfo, XParamBlock* block);
    static XListDef* GetBaseDef(XListDef* def, XParamBlock* block);

    XEngineBlock fBlock;
    CProgWindow* fWindow;
    uint16_t fChunk[kChunkBufferSize / 2];
    char fBackground[kBackgroundBufferSize];
};
