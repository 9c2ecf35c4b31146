/*
 * Runs the shell's conversion requests, either importing documents and exporting what comes out,
 * or replaying intermediate documents through the export engine alone. On the import road, Import
 * fills a queue from the input entries, with folders walked recursively, and HandleCycle takes
 * documents off its front, giving each an import engine and, if an exporter is chosen, an export
 * engine. Failures travel as CFail exceptions: one raised by a document goes to HandleError, which
 * either returns so that the loop goes on, or throws and so ends the run. The request block is
 * shared state, read and updated by the steps and copied back to the caller before the task is
 * deleted. The last part reads a document's bytes and name to explain why it could not be read.
 */
#include "BEngineTask.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BAlloc.h"
#include "BComplain.h"
#include "BConfirmWindow.h"
#include "BEngineExp.h"
#include "BEngineImp.h"
#include "BFile.h"
#include "BFolders.h"
#include "BPreferences.h"
#include "BProgWindow.h"
#include "BTranslator.h"
#include "BUnicode.h"

CTranslator* importTranslators = nullptr;
CTranslator* exportTranslators = nullptr;
XBehavior BehaviorList[1] = {{nullptr, nullptr, nullptr}};
CTypeArray* gMainWindowList = nullptr;
void (*gMainWindowListChanged)() = nullptr;

namespace {

const char kFileName[] = "BEngineTask";
#define TASK_FAIL(code) Failure((code), __LINE__, kFileName)

// The phase tells HandleError which field of the block gets the failure code: lastImportError or
// lastExportError.
enum : int16_t { kPhaseImport = 10204, kPhaseExport = 10205 };

// A stop asked through the progress callback of a run without a window.
int16_t sCallbackStop = 0;

// Folders nested deeper than this are not walked (a link can make a folder its own item).
const int kDeepestFolder = 32;

// An index outside the list answers a row of null hooks, so callers test a hook and never the row.
// With one row in the list, 0 answers that row, while -1 and 1 both answer the empty one.
XBehavior& Behavior(int16_t index)
{
    static XBehavior none = {nullptr, nullptr, nullptr};
    return index >= 0 && index < (int16_t)(sizeof BehaviorList / sizeof BehaviorList[0]) ? BehaviorList[index] : none;
}

// Lists each queued document in the main window's list, unless it is listed already,
// with the list's next free command number. The numbers taken are gathered once, so a
// folder of many documents is listed in one pass.
void ListQueued(CTypeArray& queue)
{
    CTypeArray* list = gMainWindowList;
    if (!list) return;
    std::unordered_set<uint32_t> taken;
    for (int32_t i = 1; i <= list->GetSize(); i++)
        if (CType* e = list->GetType(i)) taken.insert(e->Command());
    // UniqueCmnd gives the first candidate, and the loop below steps over numbers in use. If 1, 2
    // and 5 are taken and next starts at 3, three new documents get 3, 4 and 6.
    uint32_t next = (uint32_t)list->UniqueCmnd();
    for (int32_t i = 1; i <= queue.GetSize(); i++) {
        CType* entry = queue.GetType(i);
        if (!entry || list->GetType(*entry) != 0) continue;
        while (taken.count(next & kCommandMask)) next++;
        // The number goes on a copy, so the queue's own entry keeps the command it came with.
        CType copy = *entry;
        copy.SetCommand(next);
        taken.insert(next & kCommandMask);
        list->AddType(copy, 1);
    }
    if (gMainWindowListChanged) gMainWindowListChanged();
}

// One entry in a memory block of its own, as the launch calls take job entries.
CType* EntryBlock(const CType& entry)
{
    // The memory is raw, so the entry is built in place. The answer is null when the allocation
    // fails, and the caller has to test it and give the block back with XFree.
    CType* block = (CType*)XAlloc(sizeof(CType));
    if (block) new (block) CType(entry);
    return block;
}

} // namespace

int16_t TaskCallback(CBaseTask* task, int16_t code, intptr_t a, intptr_t b)
{
    // Without a hook the answer is 0, which PollForStop takes as leave to go on.
    if (!task || !task->fBlock.progressHook) return 0;
    return task->fBlock.progressHook(code, a, b, task->fBlock.callbackData);
}

void PollForStop(CProgWindow* window, CBaseTask* task)
{
    if (window) {
        if (window->DoStatus() == 1) Failure(kFailSilent, __LINE__, kFileName);
    } else if (TaskCallback(task, kProgressPoll, 0, 0) == 1) {
        // The flag must be set before Failure leaves the function: RunStopped reads it later to
        // tell a user's stop from other failures that carry the same silent code.
        sCallbackStop = 1;
        Failure(kFailSilent, __LINE__, kFileName);
    }
}

int16_t RunStopped(CProgWindow* window)
{
    if (window && window->StopRequested()) return 1;
    return sCallbackStop;
}

// ---------------------------------------------------------------------------------
// The import task

CImportTask::CImportTask(XEngineBlock* block) : CBaseTask(block) {}

CImportTask::~CImportTask()
{
    // The task deletes the owned object, which is why the create call clears that pointer in the
    // block it hands back.
    deleteIf(fBlock.owned);
}

int16_t CImportTask::CreateImportTask(XEngineBlock* block, int16_t withProgress)
{
    int16_t code = 0;
    CImportTask* task = nullptr;
    try {
        task = new (std::nothrow) CImportTask(block);
        if (!task) TASK_FAIL(kFailNil);
        // Import catches the failures of the run itself, so a cancelled run or an empty queue
        // still leaves code at 0. What went wrong with a document is found in the block's last
        // error fields and its entry list.
        task->Import(withProgress);
    } catch (CFail& f) {
        f.Hook();
        code = f.fError;
    } catch (std::bad_alloc&) {
        code = kFailNil;
    }
    // The copy takes the run's changes back to the caller, the last error codes among them, and
    // has to be made while the task still exists.
    if (task && block) {
        *block = task->fBlock;
        block->owned = nullptr; // the task deletes it with itself
    }
    deleteIf(task);
    return code;
}

void CImportTask::Import(int16_t withProgress)
{
    CTypeArray* queue = nullptr;
    CTypeArray* results = nullptr;
    sCallbackStop = 0;
    try {
        if (fBlock.logFile) {
            time_t now = time(nullptr);
            char text[64];
            ctime_r(&now, text);
            // ctime_r ends its text with a newline, which would break the log line in two, so line
            // ends are cut off.
            size_t n = std::strlen(text);
            while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = 0;
            fBlock.logFile->Print((int16_t)10051, text);
        }
        if (withProgress == 1) {
            fWindow = new CProgWindow;
            fWindow->SetStatusString(10201);
        }
        queue = new CTypeArray;
        results = new CTypeArray;
        if (fBlock.input) {
            for (int32_t i = 1; i <= fBlock.input->GetSize(); i++) {
                CType* item = fBlock.input->GetType(i);
                if (!item) continue;
                // A refused entry gets a message and a failure code written into it by Walk.
                // Working on a copy keeps the input list as it was.
                CType copy = *item;
                AddFile(fWindow, queue, &copy, fBlock.importerIndex, fBlock.entryList);
            }
        }
        // The listing has to come before the cycle, because HandleCycle takes the entries out of
        // the queue as it goes.
        ListQueued(*queue);
        HandleCycle(fWindow, queue, results);
    } catch (CFail& f) {
        // A cancel, an empty queue or a refused question ends the run here.
        f.Hook();
    } catch (std::bad_alloc&) {
    }

    // This part is reached after a cancel too, so documents exported before the stop are still
    // handed over. HandleCycle stored the kind answered by the import engine in fDocKind: 24 goes
    // to the word results, 5 to the sheet results, and another kind to neither.
    if (results && fBlock.wordResults && fBlock.sheetResults) {
        for (int32_t i = 1; i <= results->GetSize(); i++) {
            CType* entry = results->GetType(i);
            if (!entry) continue;
            // Each entry has its own try, so a CFail from adding one does not keep the later ones
            // from being handed over.
            try {
                if (entry->fDocKind == 24)
                    fBlock.wordResults->AddType(*entry, 0);
                else if (entry->fDocKind == 5)
                    fBlock.sheetResults->AddType(*entry, 0);
            } catch (CFail& f) {
                f.Hook();
            }
        }
    }
    deleteIf(queue);
    deleteIf(results);
    deleteIf(fWindow);
}

void CImportTask::AddFile(CProgWindow* window, CTypeArray* queue, CType* entry, int32_t importerIndex,
                          CTypeArray* entryList)
{
    Walk(window, queue, entry, importerIndex, entryList, 0);
}

// Turns one entry into queue entries, calling itself for what a folder holds. The stop is polled
// on entry to each call, so a large folder can be abandoned midway; the failure then passes up
// through every level to Import.
void CImportTask::Walk(CProgWindow* window, CTypeArray* queue, CType* entry, int32_t importerIndex,
                       CTypeArray* entryList, int depth)
{
    if (window && window->DoStatus() == 1) TASK_FAIL(kFailSilent);
    if (entry->fInvisible == 1) return;
    CTranslator* registry = fBlock.importRegistry;
    if (entry->Kind() == kEntryFolder) {
        // A folder that the registry approves counts as one document and is queued whole. Other
        // folders are opened and their items judged one by one.
        if (registry && registry->Approve(entry->fName, entry->fFolder) == 1) {
            queue->AddType(*entry, 0);
            if (window) window->IncrementCounter();
            return;
        }
        // The input entry is at depth 0, so folders at depths 0 to 31 are opened and one at 32 is
        // passed over. A link that leads back to its own folder therefore ends after 32 rounds.
        if (depth >= kDeepestFolder) return;
        CFile folder(entry->fName, entry->fFolder);
        while (CFile* item = folder.Index()) {
            // Index hands over a new object on each call and null at the end. The owner frees the
            // object even when the nested Walk throws on a stop.
            std::unique_ptr<CFile> owner(item);
            CType inside(*item->Name(), *item->Path());
            Walk(window, queue, &inside, importerIndex, entryList, depth + 1);
        }
        return;
    }
    // Without a registry, documents are queued unjudged. With one, a refused document goes to the
    // entry list with kFailRefused and its message, and if there is no such list it is skipped.
    if (!registry || registry->Approve(importerIndex, entry->fName, entry->fFolder) == 1) {
        queue->AddType(*entry, 0);
        if (window) window->IncrementCounter();
    } else if (entryList) {
        Bstrget(entry->fMessage, 10116);
        entry->fCode = kFailRefused;
        entry->fCode2 = 0;
        entryList->AddType(*entry, 1);
    }
}

// Converts the queue from front to back. Failures raised before the loop end the run in Import's
// catch, whereas those inside the loop pass through HandleError, which decides whether the next
// document gets its turn.
int16_t CImportTask::HandleCycle(CProgWindow* window, CTypeArray* queue, CTypeArray* results)
{
    if (fBlock.queueHook) {
        // Here 0 means go on and any other answer becomes the failure code. The beforeCycle hook
        // further down works the other way: 1 means go on.
        int16_t answer = fBlock.queueHook(queue);
        if (answer) TASK_FAIL(answer);
    }
    const int32_t count = queue->GetSize();
    if (count == 0) {
        if (!fBlock.silent) CComplain::Complain(nullptr, (int16_t)10103, 2);
        TASK_FAIL(kFailSilent);
    }
    // Twelve documents start without a question, thirteen bring it up, provided that at least one
    // of the two preference sets opens its results.
    if (count > 12 && !fBlock.silent &&
        (gPreferences.docx.openAfter != kOpenNothing || gPreferences.xlsx.openAfter != kOpenNothing)) {
        // Not asked again, the question stands for the answer it was last given.
        int16_t answer = CConfirmWindow::Confirm(gPreferences.dontAskManyResults,
                                                 (int16_t)(gPreferences.manyResultsRefused ? 0 : 1), 10138, (int)count);
        gPreferences.manyResultsRefused = answer == 1 ? 0 : 1;
        if (answer != 1) TASK_FAIL(kFailSilent);
    }
    if (window) window->BringToFront();
    XBehavior& behavior = Behavior(fBlock.behavior);
    if (behavior.beforeCycle) {
        int16_t answer = behavior.beforeCycle(queue);
        if (answer != 1) TASK_FAIL(answer);
    }
    // From two documents on, failures are logged and listed instead of shown, so that no message
    // holds up the rest. This comes after the questions above, since they test the same flag.
    if (count > 1) fBlock.silent = 1;

    while (queue->GetSize() > 0) {
        if (window) {
            window->DoReset();
            window->SetStatusString(10202);
            window->SetCounterString((int16_t)queue->GetSize());
        }
        sCallbackStop = 0;
        CType* taken = nullptr;
        // The entry leaves the queue before it is converted. A document that fails is therefore
        // not taken again, and the queue's size tells HandleError how many are still waiting.
        queue->GetElementsAt(1, &taken, 1);
        queue->DeleteElementsAt(1, 1);
        CType entry = *taken;
        XFree(taken);

        // The engines work on these three copies, while entry keeps the document's original name
        // and folder for the messages of HandleError.
        CType source = entry;
        CType intermediate = entry;
        CType output = entry;
        int16_t phase = kPhaseImport;
        int32_t entryIndex = 0;
        CImportEngine* importer = nullptr;
        CExportEngine* exporter = nullptr;
        CType* written = nullptr;
        try {
            ConverterPrefs* prefs = nullptr;
            // HandleError shows the stored detail, so what an earlier document left there must be
            // gone before this one starts.
            ClearFailureDetail();
            importer = new CImportEngine(window, fBlock.importRegistry, &source, &intermediate, this,
                                         fBlock.importerIndex, fBlock.logFile, fBlock.entryList);
            int16_t kind = importer->Process(entryIndex, prefs);
            // The index the engine ended with is kept in the block, where the next document's
            // engine and the exportDecision hook read it.
            fBlock.importerIndex = importer->fImporterIndex;

            if (gPreferences.openIntermediate == 1) {
                HFSUniStr255 appName{}, appFolder{};
                if (CFile::GetDefaultApplication(BFourCC("TEXT"), BFourCC("VOda"), "xml", appName, appFolder) == 0 &&
                    appName.length > 0) {
                    if (CType* copy = EntryBlock(intermediate)) {
                        CFile::LaunchDocumentsWithApp(appName, appFolder, copy);
                        XFree(copy);
                    }
                }
            }

            // The exporter is looked up by the name in the preferences that the import step chose.
            // With no preferences the index stays at -1, which means no export unless the
            // exportDecision hook says otherwise.
            int32_t exporterIndex = -1;
            if (prefs) {
                CTranslator* names = exportTranslators ? exportTranslators : fBlock.exportRegistry;
                if (names) {
                    char name[sizeof prefs->exporterName];
                    Bstrcpy(name, prefs->exporterName, (short)sizeof name);
                    names->GetTranslator(name, exporterIndex);
                }
            }
            fBlock.exporterIndex = exporterIndex;

            bool exporting = exporterIndex != -1;
            if (behavior.exportDecision)
                exporting = behavior.exportDecision(window, fBlock.importerIndex, fBlock.exporterIndex, intermediate,
                                                    fBlock.destination, fBlock.logFile) == 1;
            if (exporting) {
                // The phase changes before the engine is made, so a failure in its constructor
                // already counts as an export failure.
                phase = kPhaseExport;
                exporter = new CExportEngine(window, fBlock.exportRegistry, &intermediate, &output, this,
                                             fBlock.notesAtEnd, fBlock.exporterOption, fBlock.exporterIndex,
                                             fBlock.silent, fBlock.askReplace, fBlock.uniqueName, fBlock.engineNames,
                                             fBlock.deleteIntermediate, fBlock.plainReplay, fBlock.furtherOption,
                                             fBlock.destination, fBlock.logFile, fBlock.entryList);
                exporter->fDocumentName = entry.fName;
                written = exporter->Process(prefs);
                // Nothing is opened unless the exporter answered a written document. An openAfter
                // value other than the two tested here leaves the result unopened.
                if (written && prefs) {
                    if (prefs->openAfter == kOpenDefault)
                        CFile::LaunchDocuments(written);
                    else if (prefs->openAfter == kOpenChosen)
                        CFile::LaunchDocumentsWithApp(prefs->appName, prefs->appFolder, written);
                }
                if (results) {
                    output.fDocKind = kind;
                    results->AddType(output, 1);
                }
            }
            if (window) window->DecrementCounter();
            deleteIf(importer);
            deleteIf(exporter);
            XFree(written);
        } catch (CFail& f) {
            f.Hook();
            // The engines and the written block are released first because HandleError may throw,
            // and nothing after it would then run.
            deleteIf(importer);
            deleteIf(exporter);
            XFree(written);
            HandleError(entry, f, fBlock.silent, phase, entryIndex, queue);
        } catch (std::bad_alloc&) {
            deleteIf(importer);
            deleteIf(exporter);
            XFree(written);
            // Running out of memory is turned into a CFail, so it is logged, listed and shown in
            // the same way as other failures.
            CFail f(kFailNil, __LINE__, kFileName);
            HandleError(entry, f, fBlock.silent, phase, entryIndex, queue);
        }
    }
    if (behavior.afterCycle) return behavior.afterCycle(results);
    return 1;
}

// Records the failure, logs it, marks the document's entry in the list, and then settles how the
// run goes on. Returning lets the cycle continue; throwing ends the run in Import's catch.
void CImportTask::HandleError(CType& entry, CFail& failure, int16_t silent, int16_t phase, int32_t entryIndex,
                              CTypeArray* queue)
{
    if (phase == kPhaseImport) fBlock.lastImportError = failure.fError;
    if (phase == kPhaseExport) fBlock.lastExportError = failure.fError;
    const char* detail = FailureDetail();
    // A zip archive that no importer could open is a damaged document, not one of an
    // unknown kind: the reason stands as the failure's detail, and the log says so too.
    char archive[256] = {};
    int16_t archiveReason = 0;
    if (failure.fError == kFailNoTranslator && UnreadableKind(entry, &archiveReason) == kUnreadableDamaged) {
        Bstrget(archive, archiveReason);
        detail = archive;
    } else {
        archiveReason = 0;
    }
    if (fBlock.logFile) {
        char utf8[1024];
        hfscpy(utf8, entry.fName);
        if (archiveReason)
            fBlock.logFile->Print((int16_t)10119, entry.fName, (const char*)archive);
        else if (failure.fError == kFailNoTranslator)
            fBlock.logFile->Print((int16_t)10062, utf8);
        else
            fBlock.logFile->Print((int16_t)10061, utf8, (int)failure.fError, (int)failure.fLine,
                                  failure.fFile ? failure.fName : "");
    }
    if (fBlock.entryList)
        if (CType* listed = fBlock.entryList->GetType(entryIndex)) {
            listed->fCode = failure.fError;
            // What was wrong, in words, for the list of failures after the run.
            Bstrcpy(listed->fMessage, detail, (short)sizeof listed->fMessage);
        }

    // The silent code alone does not prove a stop, since a part that did not parse raises it too.
    // RunStopped has to confirm that the user asked for one.
    const bool stopped = failure.fError == kFailSilent && RunStopped(fWindow);
    if (silent) {
        // Only the user's stop ends a run of several documents: a document whose failure
        // was already shown, or that failed on its own, leaves the others to convert.
        if (stopped) throw failure;
        return;
    }
    // With documents still waiting no message is shown, and the cycle goes on to the next one.
    if (queue && queue->GetSize() > 0) return;
    // The detail is UTF-8 (part names, the parser's words): shown as the text it is.
    const std::u16string shown = UTF8ToUnits(detail ? detail : "");
    const uint16_t* shownDetail = (const uint16_t*)shown.c_str();
    switch (failure.fError) {
    // This failure returns without a message and skips the Failure call at the end of the
    // function.
    case kFailHandled: return;
    case kFailNoTranslator: {
        if (archiveReason) {
            uint16_t reason[256];
            Bstrget(reason, sizeof reason / sizeof reason[0], archiveReason);
            CComplain::Complain(&failure, (int16_t)10119, kMessageStopIcon, entry.fName, (const uint16_t*)reason);
            break;
        }
        char* hint = IdentifyFile(entry);
        if (hint)
            CComplain::Complain(&failure, (int16_t)10105, kMessageStopIcon, entry.fName, (const char*)hint);
        else
            CComplain::Complain(&failure, (int16_t)10107, kMessageStopIcon, entry.fName);
        break;
    }
    case kFailRefused: CComplain::Complain(&failure, (int16_t)10109, kMessageStopIcon, entry.fName); break;
    case kFailDamaged: CComplain::Complain(&failure, (int16_t)10119, kMessageStopIcon, entry.fName, shownDetail); break;
    case kFailSilent:
        // A part that did not parse answers the silent code: what the parser met is shown.
        if (!stopped && detail[0])
            CComplain::Complain(&failure, (int16_t)10119, kMessageStopIcon, entry.fName, shownDetail);
        break;
    default: CComplain::Complain(&failure, (int16_t)10111, kMessageStopIcon, entry.fName); break;
    }
    // The message has been dealt with, so the run ends with the silent code, which Import catches
    // without showing anything more.
    Failure(kFailSilent, __LINE__, kFileName);
}

namespace {

// These are ids of localized strings as well as results: the callers pass them straight on to
// Bstrget or Bprint.
enum : int16_t { kStrArchiveCut = 10163, kStrArchiveTable = 10164 };

// Reads four bytes, lowest first: 10 27 00 00 in hex gives 0x2710, which is 10000. The top byte is
// made unsigned before the shift, as a value of 0x80 or more would not fit a signed int.
uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Why a zip archive cannot be read, from its end record and the table of contents it points
// to: kStrArchiveCut, kStrArchiveTable, or 0 when it is no zip archive (or none we can
// fault). head holds the file's first bytes.
int16_t ArchiveDamage(int fd, off_t size, const unsigned char* head, size_t headLength, bool namedAsPackage)
{
    const bool startsAsZip = headLength >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0;
    // The end record is in the last 22 bytes, after a comment of at most 65535.
    const off_t tailLength = std::min<off_t>(size, 22 + 65535);
    std::vector<unsigned char> tail((size_t)tailLength);
    if (pread(fd, tail.data(), tail.size(), size - tailLength) != (ssize_t)tail.size()) return 0;
    off_t end = -1;
    // The search runs backwards to find the last end record, and starts 22 bytes before the end so
    // that a whole record fits behind each match. In a 100-byte file it starts at 78; in one
    // shorter than 22 bytes it does not run at all, and end stays -1.
    for (off_t i = tailLength - 22; i >= 0; i--)
        if (std::memcmp(tail.data() + i, "PK\x05\x06", 4) == 0) {
            end = i;
            break;
        }
    if (end < 0) return startsAsZip ? kStrArchiveCut : 0;
    // An end record in a file that neither starts as an archive nor has a package's name says
    // nothing about the document, so no damage is reported.
    if (!startsAsZip && !namedAsPackage) return 0;
    const unsigned char* record = tail.data() + end;
    const uint32_t tableSize = Le32(record + 12), tableAt = Le32(record + 16);
    if (tableAt == 0xFFFFFFFFu || tableSize == 0xFFFFFFFFu) return 0; // a large archive's record: not judged
    // Turns the place in the tail into a place in the file. With 100000 bytes the tail is 65557
    // long, and a record found at 65535 in it lies at 99978, exactly 22 bytes before the end.
    const off_t endAt = size - tailLength + end;
    if (tableSize == 0) return 0;
    unsigned char first[4];
    // The table has to end no later than the end record and begin with an entry's signature. With
    // the record at 99978, a table of 1000 bytes at 99000 would reach 100000 and is reported. The
    // sum is made in off_t, so two large 32-bit values do not wrap.
    if ((off_t)tableAt + tableSize > endAt || pread(fd, first, 4, tableAt) != 4 || std::memcmp(first, "PK\x01\x02", 4) != 0)
        return kStrArchiveTable;
    return 0;
}

bool NamedAsPackage(const std::string& name)
{
    const char* dot = std::strrchr(name.c_str(), '.');
    if (!dot) return false;
    // The equal lengths make sure that the whole extension matches, so a longer one such as .docxx
    // does not pass.
    for (const char* ext : {".docx", ".docm", ".dotx", ".dotm", ".xlsx", ".xlsm", ".xltx", ".xltm"})
        if (Bstrcmp(dot, ext, 0) == 0 && std::strlen(dot) == std::strlen(ext)) return true;
    return false;
}

} // namespace

// Judges the file by its content in a fixed order: no bytes, then a compound file, then an
// archive. A name that cannot be converted, a file that does not open and anything but a regular
// file all answer kUnreadableOther.
int16_t UnreadableKind(const CType& entry, int16_t* reason)
{
    if (reason) *reason = 0;
    std::string path;
    std::string folder, name;
    if (!NameToUTF8(entry.fFolder, folder) || !NameToUTF8(entry.fName, name)) return kUnreadableOther;
    // The two parts are joined without a separator, so the entry's folder has to end with one.
    path = folder + name;
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer. The fstat check below
    // then leaves out everything that is not a regular file.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return kUnreadableOther;
    struct stat st;
    int16_t kind = kUnreadableOther;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_size == 0) {
            kind = kUnreadableEmpty;
        } else {
            // The stream names of a compound file sit in its directory, near its start in
            // the small files encrypted packages make: the first megabyte is looked at.
            static const unsigned char kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
            std::vector<unsigned char> head(1 << 20);
            ssize_t n = read(fd, head.data(), head.size());
            if (n >= 512 && std::memcmp(head.data(), kCompound, 8) == 0) {
                static const char kStream[] = "EncryptedPackage";
                std::string wide;
                // The directory stores names as UTF-16 with the low byte first, so each ASCII
                // letter is followed by a zero byte and the 16 letters become 32 bytes to look
                // for.
                for (const char* c = kStream; *c; c++) {
                    wide += *c;
                    wide += '\0';
                }
                auto end = head.begin() + n;
                // Stream names are compared ignoring ASCII case.
                auto same = [](unsigned char a, unsigned char b) {
                    return (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b);
                };
                if (std::search(head.begin(), end, wide.begin(), wide.end(), same) != end) kind = kUnreadableProtected;
            } else if (n > 0) {
                // ArchiveDamage reads at positions of its own with pread, so it does not matter
                // that the read above has moved the file's position.
                if (int16_t why = ArchiveDamage(fd, st.st_size, head.data(), (size_t)n, NamedAsPackage(name))) {
                    kind = kUnreadableDamaged;
                    if (reason) *reason = why;
                }
            }
        }
    }
    close(fd);
    return kind;
}

// The answer points into a static buffer that the next call overwrites, so it must be used before
// then and not freed.
char* CImportTask::IdentifyFile(CType& entry)
{
    static char hint[512];
    // What the content says comes before what the name says.
    int16_t reason = 0;
    if (int16_t kind = UnreadableKind(entry, &reason); kind != kUnreadableOther) {
        std::memset(hint, 0, sizeof hint);
        // For a damaged archive the reason is itself the string's id. The other two kinds have a
        // fixed string each.
        Bprint(hint, (int16_t)(kind == kUnreadableEmpty ? 10134 : kind == kUnreadableDamaged ? reason : 10135));
        return hint;
    }
    // A kind of 0 marks a hint that stands alone. Otherwise kind is the id of a string put into
    // the hint: for "report.pdf", string 10126 is fetched and printed into 10121, while
    // "report.doc" gets 10122 as it is.
    struct Row {
        const char* extension;
        int16_t hint;
        int16_t kind;
    };
    static const Row rows[] = {
        {"doc", 10122, 0},   {"docx", 10143, 0},  {"dmg", 10121, 10124}, {"exe", 10121, 10125},
        {"pdf", 10121, 10126}, {"ppt", 10121, 10127}, {"pptx", 10121, 10128}, {"sit", 10121, 10129},
        {"xls", 10121, 10130}, {"xlsx", 10143, 0},     {"xlsm", 10143, 0},   {"wpd", 10121, 10132},
        {"zip", 10121, 10133},
    };
    char name[1024];
    hfscpy(name, entry.fName);
    const char* dot = std::strrchr(name, '.');
    if (!dot) {
        Bprint(hint, (int16_t)10143);
        return hint;
    }
    const char* extension = dot + 1;
    for (const Row& row : rows) {
        // Both the text and the length must agree, so "docx" is not taken for the "doc" row that
        // comes before it.
        if (Bstrcmp(extension, row.extension, 0) != 0 || std::strlen(extension) != std::strlen(row.extension))
            continue;
        std::memset(hint, 0, sizeof hint);
        if (row.kind) {
            char kind[256];
            Bstrget(kind, row.kind);
            Bprint(hint, row.hint, (const char*)kind);
        } else {
            Bprint(hint, row.hint);
        }
        return hint;
    }
    std::memset(hint, 0, sizeof hint);
    Bprint(hint, (int16_t)10143);
    return hint;
}

// ---------------------------------------------------------------------------------
// The export-only task

CExportTask::CExportTask(XEngineBlock* block) : CBaseTask(block) {}

CExportTask::~CExportTask()
{
    deleteIf(fBlock.owned);
}

int16_t CExportTask::CreateExportTask(XEngineBlock* block, int16_t withProgress)
{
    int16_t code = 0;
    CExportTask* task = nullptr;
    try {
        task = new (std::nothrow) CExportTask(block);
        if (!task) TASK_FAIL(kFailNil);
        // Unlike the import road, the run's own result becomes the answer here, so a cancel or a
        // failed export reaches the caller as a code.
        code = task->Export(withProgress);
    } catch (CFail& f) {
        f.Hook();
        code = f.fError;
    } catch (std::bad_alloc&) {
        code = kFailNil;
    }
    if (task && block) {
        *block = task->fBlock;
        block->owned = nullptr; // the task deletes it with itself
    }
    deleteIf(task);
    return code;
}

// Exports the input entries in turn, taking each out of fBlock.input itself. One try surrounds the
// whole loop, so the first failure ends the run and the entries behind it stay in the input.
int16_t CExportTask::Export(int16_t withProgress)
{
    CExportEngine* engine = nullptr;
    CType* written = nullptr;
    // The source is declared outside the try so that the failure message can still name the
    // document being exported.
    CType source, output;
    sCallbackStop = 0;
    try {
        if (withProgress == 1) {
            fWindow = new CProgWindow;
            fWindow->SetStatusString(10201);
            fWindow->SetCounterString((int16_t)(fBlock.input ? fBlock.input->GetSize() : 0));
        }
        // Without an exporter of its own the run takes the one the word-processing
        // preferences name.
        int32_t exporterIndex = fBlock.exporterIndex;
        // The lookup is made once, before the loop, so one exporter serves the whole run.
        if (exporterIndex < 0) {
            CTranslator* names = exportTranslators ? exportTranslators : fBlock.exportRegistry;
            if (names) {
                char name[sizeof gPreferences.docx.exporterName];
                Bstrcpy(name, gPreferences.docx.exporterName, (short)sizeof name);
                names->GetTranslator(name, exporterIndex);
            }
        }
        while (fBlock.input && fBlock.input->GetSize() > 0) {
            CType* taken = nullptr;
            fBlock.input->GetElementsAt(1, &taken, 1);
            fBlock.input->DeleteElementsAt(1, 1);
            source = *taken;
            XFree(taken);
            output = source;
            output.fFolder = gWorkFolder;
            // The work folder is merely named at start-up, so it has to be made before the engine
            // writes into it.
            MakeFolder(gWorkFolder);
            ConverterPrefs* prefs = nullptr;
            engine = new CExportEngine(fWindow, fBlock.exportRegistry, &source, &output, this, fBlock.notesAtEnd,
                                       fBlock.exporterOption, exporterIndex, fBlock.silent, fBlock.askReplace, 0,
                                       fBlock.engineNames, fBlock.deleteIntermediate, fBlock.plainReplay,
                                       fBlock.furtherOption, fBlock.destination, fBlock.logFile, nullptr);
            written = engine->Process(prefs);
            if (fWindow) fWindow->DecrementCounter();
            deleteIf(engine);
            XFree(written);
        }
        deleteIf(fWindow);
        return 0;
    } catch (CFail& f) {
        f.Hook();
        // A cancel ends quietly. Other failures are logged and, unless the run is silent, shown
        // here, because the caller gets kFailSilent in both cases and cannot tell them apart.
        if (f.fError != kFailSilent) {
            if (fBlock.logFile) fBlock.logFile->Print((int16_t)10059);
            // An export failure is shown, not passed off as a cancel.
            if (!fBlock.silent) CComplain::Complain(&f, (int16_t)10111, kMessageStopIcon, source.fName);
        }
        deleteIf(engine);
        XFree(written);
        deleteIf(fWindow);
        return kFailSilent;
    } catch (std::bad_alloc&) {
        deleteIf(engine);
        XFree(written);
        deleteIf(fWindow);
        return kFailSilent;
    }
}
