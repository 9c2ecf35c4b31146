// Translators: their static descriptors, the registry over a descriptor table, and the
// one message entry through which the engine drives every importer and exporter.
#pragma once
#include <cstdint>

#include "BBase.h"
#include "BString.h"

struct XParamBlock;
struct ConverterPrefs;

class CBaseTranslator;

// Selectors written into the first field of the parameter block. Import and export give
// the story selectors 2 to 21 different kinds (see the Open/Close helpers below).
enum : int16_t {
    kSelInitAll = 0,
    kSelInitSheet = 1,
    kSelGetPage = 11,
    kSelText = 12,
    kSelCloseSheet = 22,
    kSelCloseAll = 23,
    kSelPreferences = 24,
    kSelCheckFolder = 25,
    kSelCheckFile = 26,
    kSelTableStory = 27, // the export engine's own nested replay; never sent to a translator
    kReplyYes = -1,      // the translator's "done / it follows / take it"
};

// Story kinds of the parameter block.
enum : int16_t {
    kStoryNull = 0,
    kStoryHeader = 1,
    kStoryFooter = 2,
    kStoryField = 3,
    kStoryComment = 4,
    kStoryBookMark = 5,
    kStoryFootnote = 6,
    kStoryEndnote = 7,
    kStoryGraphic = 8,
    kStoryMain = 9,
    kStoryTable = 10,
};

// Import: the main story opens with 2 and closes with 13, sub-story kind k (1..8) with
// k + 2 and k + 13. Export: kind k opens with k + 1 and closes with k + 12, main 10 and 21.
inline int16_t ImportOpenSelector(int16_t kind) { return kind == kStoryMain ? 2 : (int16_t)(kind + 2); }
inline int16_t ImportCloseSelector(int16_t kind) { return kind == kStoryMain ? 13 : (int16_t)(kind + 13); }
inline int16_t ExportOpenSelector(int16_t kind) { return kind == kStoryMain ? 10 : (int16_t)(kind + 1); }
inline int16_t ExportCloseSelector(int16_t kind) { return kind == kStoryMain ? 21 : (int16_t)(kind + 12); }

// Tests of a file-type row.
enum : uint32_t {
    kTestType = 1,
    kTestCreator = 2,
    kTestPattern = 4,
    kTestExtension = 8,
    kTestAnyFile = 16, // exactly 16: any file
};

// Bits of the three descriptor flag bytes that the registry itself reads.
enum : uint8_t {
    kFlagADataFork = 0x01,
    kFlagAPreferred = 0x08,
    kFlagAChecked = 0xC0, // bit 6 or 7: see FindTranslator and Approve
    kFlagBResFork = 0x80,
    kFlagCFolder = 0x20,
    kFlagCProbe = 0x40,
};

struct XFileTypeRow {
    uint32_t tests;
    uint32_t type;
    uint32_t creator;
    char pattern[8];
    char extension[4];
};

struct XSignatureRow {
    uint32_t length; // at most 16; 0 marks a row not in use
    uint32_t offset;
    uint8_t bytes[16];
};

struct XDefaultApp {
    uint32_t type;
    uint32_t creator;
    char extension[4];
    char name[64];
};

struct XDescribe {
    char name[40];
    char family[40];
    int16_t matched; // run-time: accepted the item of the last FindTranslator
    int16_t kind;
    uint8_t flagsA;
    uint8_t flagsB;
    uint8_t flagsC;
    uint16_t storyMask; // bit (kind - 1): the exporter takes sub-stories of that kind
    int16_t fileTypeCount;
    XFileTypeRow fileTypes[4];
    int16_t signatureCount;
    XSignatureRow signatures[2];
    XDefaultApp defaultApp;
    ConverterPrefs* prefs;
};

typedef CBaseTranslator* (*XTranslatorEntry)(XDescribe* describe);

// One row of a descriptor table; a row whose entry is null ends the table. The live
// instance sits in the row itself, so every registry over one table shares it.
struct XDescTable {
    XTranslatorEntry entry;
    CBaseTranslator* instance;
    XDescribe* describe;
};

class CBaseTranslator : public CBase {
public:
    explicit CBaseTranslator(XDescribe* describe) : fDescribe(describe) {}
    // 0 when the operation succeeded, else the code of the failure met inside.
    virtual int16_t CallTranslator(XParamBlock*) { return 1; }

    XDescribe* fDescribe;
};

// 1 while the registry examines an item: the XML error hook then stays quiet.
extern int16_t gLooking;

// The export table is defined with the exporters, above this library.
extern XDescTable exportDescTable[];

class CTranslator : public CBase {
public:
    explicit CTranslator(XDescTable* table);

    virtual XDescTable* GetDescTable(int32_t index, XDescTable*& row);
    virtual int32_t FindTranslator(const char* name);
    virtual int32_t FindTranslator(int32_t asked, int16_t chooseOne, HFSUniStr255& name, HFSUniStr255& folder);
    virtual int16_t LoadTranslator(int32_t& index, XDescribe*& describe, HFSUniStr255* name, HFSUniStr255* folder);
    virtual int16_t ReleaseTranslator();
    virtual int16_t CallTranslator(int16_t selector, XParamBlock* block);
    virtual int16_t RunTranslator(int32_t index, int16_t selector, void* data);
    virtual XDescribe* GetTranslator(int32_t index);
    virtual XDescribe* GetTranslator(const char* name, int32_t& index);
    virtual int16_t Approve(int32_t index, HFSUniStr255& name, HFSUniStr255& folder);
    virtual int16_t Approve(HFSUniStr255& name, HFSUniStr255& folder);
    virtual int32_t GetSize();

    XDescTable* fTable;
    int32_t fSize;
    int32_t fCurrent; // row of the loaded translator, -1 when none
};
