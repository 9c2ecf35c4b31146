// The parameter block between the engine and a translator, the conversion request, and
// the task base with its static operations on the block's tables.
#pragma once
#include <cstdint>

#include "BBase.h"
#include "BCommon.h"
#include "BString.h"

class CTheme;
class CProgWindow;
class CPicture;
class CTranslator;
class CFile;
class CBaseTask;
class CTypeArray;

// The theme belongs to the office services above this library. The block makes, releases
// and asks its theme through these functions, which the importers install (CImporter);
// while none are installed a block simply has no theme.
struct XThemeHooks {
    CTheme* (*make)();
    void (*release)(CTheme*);
    const char* (*font)(CTheme*, int16_t code);
};
extern XThemeHooks gThemeHooks;

// The parameter block itself (XParamBlock) is declared with the model records.
enum : uint32_t { kChunkUTF16 = 0xFFFF };
enum : int32_t { kChunkBufferSize = 65534, kBackgroundBufferSize = 1024 };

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
