// The import engine: checks one document, finds the importer that takes it (offering the
// type's default application when none does), sends it the import messages, stores every
// story it answers and then the document-wide tables into the intermediate document.
#pragma once
#include <cstdint>

#include "BArrays.h"
#include "BBase.h"
#include "BEngine.h"
#include "BFailure.h"
#include "BTranslator.h"

class CFile;
class CProgWindow;
class CStorage;
class CStream;
class CStory;
struct ConverterPrefs;

// The import table is defined with the importers, above this library.
extern XDescTable importDescTable[];
// The log file of the import in progress, or null: importers add their own lines to it.
extern CFile* gImportLog;

class CImportEngine : public CBase {
public:
    CImportEngine(CProgWindow* window, CTranslator* registry, CType* source, CType* intermediate, CBaseTask* task,
                  int32_t importerIndex, CFile* logFile, CTypeArray* entryList);
    ~CImportEngine() override;

    // The document kind (24 word processing, 5 spreadsheet); prefs becomes the importer's
    // converter preferences. Failures pass on.
    virtual int16_t Process(int32_t& entryIndex, ConverterPrefs*& prefs);
    virtual int16_t ProcessOne(ConverterPrefs*& prefs);
    virtual void Report(int32_t done, int32_t total);
    virtual int16_t ImportFile();
    // 1 when a story of the kind was stored, 0 when the importer has no such story.
    virtual int16_t ImportStory(int16_t openSelector, int32_t index, XParamBlock* block);

    CProgWindow* fWindow;
    CTranslator* fRegistry;
    CTypeArray* fEntryList;
    XDescribe* fDescribe;
    CStorage* fStorage;
    CStream* fSheet;
    CType* fSource;
    CType* fIntermediate;
    CBaseTask* fTask;
    CFile* fLogFile;
    CFile* fSourceFile;
    CFile* fIntermediateFile;
    int32_t fImporterIndex;

protected:
    void Callback(int16_t code, intptr_t a, intptr_t b);
    void Send(int16_t selector, XParamBlock* block);
    void OfferApplication(CFail& failure, unsigned long type, unsigned long creator, const char* extension);
    void CloseTable(CStory*& table, CStory* story, XParamBlock* block);

    // Table stories of the sheet being imported, numbered on across its stories so that
    // no two table stories of a sheet share an element name.
    int32_t fTables;
};
