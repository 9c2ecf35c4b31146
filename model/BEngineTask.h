// The conversion tasks: a request of the shell runs as one task that queues the documents,
// shows the progress, asks before opening many results and drives one import engine and
// one export engine per document, turning every per-document failure into a log line, an
// entry of the outcome list or a message.
#pragma once
#include <cstdint>

#include "BArrays.h"
#include "BEngine.h"
#include "BFailure.h"

class CProgWindow;
class CTranslator;
struct ConverterPrefs;

// The registries of the application (made at start-up); null until then.
extern CTranslator* importTranslators;
extern CTranslator* exportTranslators;

// Progress-callback codes of a run without a progress window.
enum : int16_t { kProgressReset = 1, kProgressFile = 2, kProgressStep = 3, kProgressPoll = 4 };

// Behaviour rows: optional hooks around the cycle; the system fills none.
struct XBehavior {
    int16_t (*beforeCycle)(CTypeArray* queue);
    int16_t (*exportDecision)(CProgWindow* window, int32_t& importerIndex, int32_t& exporterIndex,
                              CType& intermediate, HFSUniStr255* destination, CFile* logFile);
    int16_t (*afterCycle)(CTypeArray* results);
};
extern XBehavior BehaviorList[1];

// The main window's list of documents while there is a main window (the shell sets it,
// null otherwise) and what shows its change: every document the import task queues is
// listed before the cycle, so that one that fails can be chosen there and converted again.
extern CTypeArray* gMainWindowList;
extern void (*gMainWindowListChanged)();

// The progress callback of the task's request (0 without one).
int16_t TaskCallback(CBaseTask* task, int16_t code, intptr_t a, intptr_t b);
// Polls the window, or the callback without one; a stop raises the silent cancel.
void PollForStop(CProgWindow* window, CBaseTask* task);
// 1 when the user asked the run to stop (the window's stop button or the callback).
int16_t RunStopped(CProgWindow* window);

class CImportTask : public CBaseTask {
public:
    explicit CImportTask(XEngineBlock* block);
    ~CImportTask() override;

    // The import road: each document imported, then exported by the exporter its kind's
    // preferences name. 0, or the failure of making the task; the caller's block gets the
    // task's copy back.
    static int16_t CreateImportTask(XEngineBlock* block, int16_t withProgress);

    virtual void HandleError(CType& entry, CFail& failure, int16_t silent, int16_t phase, int32_t entryIndex,
                             CTypeArray* queue);
    virtual int16_t HandleCycle(CProgWindow* window, CTypeArray* queue, CTypeArray* results);
    virtual void Import(int16_t withProgress);
    virtual void AddFile(CProgWindow* window, CTypeArray* queue, CType* entry, int32_t importerIndex,
                         CTypeArray* entryList);
    // A hint for a file no importer reads, from its extension (static buffer), or null.
    virtual char* IdentifyFile(CType& entry);

protected:
    void Walk(CProgWindow* window, CTypeArray* queue, CType* entry, int32_t importerIndex, CTypeArray* entryList,
              int depth);
};

class CExportTask : public CBaseTask {
public:
    explicit CExportTask(XEngineBlock* block);
    ~CExportTask() override;

    // The export-only road: intermediate documents replayed by the export engine alone.
    // 0, -9999 after a failure of the run, or the failure of making the task.
    static int16_t CreateExportTask(XEngineBlock* block, int16_t withProgress);

    virtual int16_t Export(int16_t withProgress);
};

// Why no importer reads a document, from its content: kUnreadableEmpty (no bytes),
// kUnreadableProtected (a password-protected package: a compound file holding an
// "EncryptedPackage" stream), kUnreadableDamaged (a zip archive, by its first bytes or by
// its name and its end record, whose archive cannot be read: reason gets the localized
// string that says why), else kUnreadableOther.
enum : int16_t { kUnreadableOther = 0, kUnreadableEmpty = 1, kUnreadableProtected = 2, kUnreadableDamaged = 3 };
int16_t UnreadableKind(const CType& entry, int16_t* reason = nullptr);
