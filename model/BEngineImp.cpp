/*
 * Turns one source document into an intermediate document by driving an importer through a fixed
 * order of messages. Process sets up the display and the task entry, and ProcessOne loads the
 * importer, opens the files and either copies the source as it is or runs ImportFile. ImportFile
 * walks the sheets, while ImportStory pulls text chunk by chunk and hands finished tables to
 * CloseTable. One parameter block carries both requests and answers, so a message may overwrite
 * what the last one answered. Failures travel as CFail exceptions, and each level undoes what it
 * opened before passing them on.
 */
#include "BEngineImp.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "BAlloc.h"
#include "BConfirmWindow.h"
#include "BEngineTask.h"
#include "BFailure.h"
#include "BFile.h"
#include "BLayout.h"
#include "BPreferences.h"
#include "BProgWindow.h"
#include "BStorage.h"
#include "BStory.h"
#include "BTable.h"

namespace {

const char kFileName[] = "BEngineImp";
#define IMP_FAIL(code) Failure((code), __LINE__, kFileName)
#define IMP_ERR(code) FailedErr((code), __LINE__, kFileName)

// Consecutive answers with no text and no -1 that an importer may give before the engine
// takes it for one that will never end its story.
const int32_t kMostEmptyAnswers = 10000;

// The records of the block, copied for a unit the engine adds itself; no picture goes
// with them.
struct RecordCopies {
    explicit RecordCopies(XParamBlock* block)
    {
        std::memcpy((void*)&form, (const void*)&block->form, sizeof form);
        // The byte copy shares its pointers with the block. With picData null, neither SetText nor
        // ClearForm can reach the block's picture through this copy.
        form.picData = nullptr;
        std::memcpy((void*)&rule, (const void*)&block->rule, sizeof rule);
        std::memcpy((void*)&page, (const void*)&block->page, sizeof page);
        // The unit stands outside any table.
        rule.cellOfRow = 0;
        rule.lastCellOfRow = 0;
    }
    XForm form;
    XRule rule;
    XPage page;
};

} // namespace

// Keeps the arguments as given; nothing is loaded or opened before ProcessOne. The window,
// registry, log file and entry list may each be null, while source and intermediate are used
// without a check.
CImportEngine::CImportEngine(CProgWindow* window, CTranslator* registry, CType* source, CType* intermediate,
                             CBaseTask* task, int32_t importerIndex, CFile* logFile, CTypeArray* entryList)
    : fWindow(window), fRegistry(registry), fEntryList(entryList), fDescribe(nullptr), fStorage(nullptr),
      fSheet(nullptr), fSource(source), fIntermediate(intermediate), fTask(task), fLogFile(logFile),
      fSourceFile(nullptr), fIntermediateFile(nullptr), fImporterIndex(importerIndex), fTables(0)
{
}

// Releases nothing: ProcessOne deletes the storage, sheet and files it made, and the objects
// handed to the constructor are not deleted here.
CImportEngine::~CImportEngine() {}

void CImportEngine::Callback(int16_t code, intptr_t a, intptr_t b) { TaskCallback(fTask, code, a, b); }

// Turns an error code into a failure, so the code after a Send runs only when the message
// succeeded. Cleanup code that must go on after an error calls CallTranslator directly instead.
void CImportEngine::Send(int16_t selector, XParamBlock* block) { IMP_ERR(fRegistry->CallTranslator(selector, block)); }

// The list entry starts with codes of -1, and fCode becomes 0 once ProcessOne returns. A failure
// skips that step and leaves the entry at -1. Without an entry list, entryIndex is not written.
int16_t CImportEngine::Process(int32_t& entryIndex, ConverterPrefs*& prefs)
{
    if (fWindow) {
        fWindow->SetActionString(10203);
        fWindow->SetTargetString(10207, fSource->fName);
        fWindow->ResetStatusBar();
        fWindow->ResetHiddenString();
        // The text was just cleared, so the remembered share goes with it; otherwise Report could
        // take an equal share for one already on display and skip it.
        fShownShare = kNoShare;
    } else {
        Callback(kProgressReset, 0, 0);
    }
    if (fEntryList) {
        Bstrget(fSource->fMessage, 10115);
        fSource->fCode = -1;
        fSource->fCode2 = -1;
        entryIndex = fEntryList->AddType(*fSource, 0);
    }
    int16_t kind = ProcessOne(prefs);
    if (fEntryList) {
        if (CType* entry = fEntryList->GetType(entryIndex)) entry->fCode = 0;
        // Must follow ProcessOne, which assigns a whole new CType to the intermediate and would
        // wipe out a command set earlier.
        fIntermediate->SetCommand((uint32_t)entryIndex);
    }
    return kind;
}

void CImportEngine::Report(int32_t done, int32_t total)
{
    if (fWindow) {
        fWindow->SetStatusBar(done, total);
        // An estimate of 0 gives no share.
        int32_t share = total > 0 && done <= total ? (int32_t)((int64_t)done * 100 / total) : -1;
        // The text changes only with the whole percentage: 50 of 200 gives 25 and 51 of 200 still
        // gives 25, so the second call stops here. The product is taken in 64 bits because a done
        // value above 21,474,836 times 100 no longer fits 32.
        if (share == fShownShare) return;
        fShownShare = share;
        if (share >= 0)
            fWindow->SetHiddenString(10224, share);
        else
            fWindow->SetHiddenString(10225);
    } else {
        Callback(kProgressStep, done, total);
    }
}

// The result comes back through failure: fError becomes kFailHandled only when the launch returned
// no error, and each early return leaves the failure as it was.
void CImportEngine::OfferApplication(CFail& failure, unsigned long type, unsigned long creator, const char* extension)
{
    HFSUniStr255 appName{}, appFolder{};
    if (CFile::GetDefaultApplication(type, creator, extension, appName, appFolder) != 0) return;
    if (appName.length == 0) return;
    uint16_t display[256];
    std::memset(display, 0, sizeof display);
    CFile::GetDisplayName(appName, appFolder, display);
    int16_t answer = CConfirmWindow::Confirm(gPreferences.dontAskUnrecognised, gPreferences.answerUnrecognised,
                                             10139, fSource->fName, (const uint16_t*)display);
    gPreferences.answerUnrecognised = answer;
    // Only a document handed to the other application is dealt with: declined, or not asked
    // (no terminal, or not to be asked), its failure is still reported, never dropped.
    if (answer != 1) return;
    CType* copy = (CType*)XAlloc(sizeof(CType));
    if (!copy) return;
    new (copy) CType(*fSource);
    short err = CFile::LaunchDocumentsWithApp(appName, appFolder, copy);
    XFree(copy);
    if (err) return;
    failure.fError = kFailHandled;
}

CFile* gImportLog = nullptr;

int16_t CImportEngine::ProcessOne(ConverterPrefs*& prefs)
{
    // Publishes the log for the length of ProcessOne. The destructor clears the pointer on a throw
    // as well, so importers cannot reach the log through it afterwards.
    struct XLogScope {
        explicit XLogScope(CFile* log) { gImportLog = log; }
        ~XLogScope() { gImportLog = nullptr; }
    } logScope(fLogFile);
    const double start = DoubleTime();
    CTranslator* owned = nullptr;
    bool loaded = false;
    bool made = false;
    int16_t kind = 0;

    // Undoes what ProcessOne opened, after success and failure alike. The storage goes before the
    // file it was built on, and the importer is released before a registry made here is deleted.
    auto release = [&](bool failed) {
        if (fStorage) {
            if (failed) fStorage->Invalidate();
            deleteIf(fStorage);
        }
        deleteIf(fSheet);
        if (loaded) fRegistry->ReleaseTranslator();
        loaded = false;
        if (owned) {
            // A registry made here lasts for one run; with the pointer null again, the next run
            // makes its own instead of using a deleted one.
            fRegistry = nullptr;
            deleteIf(owned);
        }
        // Deletes only a file this run began to write; a failure before that leaves the disk as it
        // was.
        if (failed && made && fIntermediateFile) fIntermediateFile->Delete();
        deleteIf(fSourceFile);
        deleteIf(fIntermediateFile);
    };

    if (!fRegistry) {
        owned = new (std::nothrow) CTranslator(importDescTable);
        if (!owned) IMP_FAIL(kFailNil);
        fRegistry = owned;
    }

    unsigned long type = 0, creator = 0;
    char name[256], extension[256];
    name[0] = extension[0] = 0;
    try {
        // Also fills type, creator and extension, which OfferApplication needs if no importer is
        // found.
        IMP_ERR(CFile::ValidateFile(fSource->fName, fSource->fFolder, type, creator, name, extension));
        IMP_ERR(fRegistry->LoadTranslator(fImporterIndex, fDescribe, &fSource->fName, &fSource->fFolder));
        // Set before the null check below, so an importer that loaded without giving a description
        // is still released.
        loaded = true;
        FailedNIL(fDescribe, __LINE__, kFileName);
        prefs = fDescribe->prefs;
        kind = fDescribe->kind;
    } catch (CFail& f) {
        f.Hook();
        release(true);
        if (f.fError == kFailNoTranslator) {
            try {
                OfferApplication(f, type, creator, extension);
            } catch (CFail& g) {
                // A failure while offering is dropped; the caller gets the original one, whose
                // code the offer may have changed to kFailHandled.
                g.Hook();
            }
        }
        throw f;
    }

    try {
        if (fLogFile) {
            char utf8[1024];
            hfscpy(utf8, fSource->fName);
            fLogFile->Print((int16_t)10055, utf8, fDescribe->name);
        }
        if (fWindow) {
            fWindow->SetActionString(10204);
            fWindow->SetTargetString(10208, fSource->fName, fDescribe->name);
            fWindow->ResetStatusBar();
            fWindow->ResetHiddenString();
            fShownShare = kNoShare;
        } else {
            Callback(kProgressFile, 10204, (intptr_t)fSource);
            Callback(kProgressReset, 0, 0);
        }

        fSourceFile = new CFile(fSource->fName, fSource->fFolder, kUnknownFileType, kUnknownFileType,
                                (fDescribe->flagsA & kFlagADataFork) ? 1 : 0,
                                (fDescribe->flagsB & kFlagBResFork) ? 1 : 0, kPermRead, kPermRead);
        // A folder is not opened as a file; the importer learns of it through block->file.
        if (fSourceFile->IsDirectory() != 1) IMP_ERR(fSourceFile->Open());

        HFSUniStr255 interName{};
        ClaimIntermediateName(fSource->fName, gTempFolder, interName, fIntermediateLock);
        fIntermediateFile = new CFile(interName, gTempFolder, BFourCC("temp"), BFourCC("Prlv"), 1, 0,
                                      kPermReadWrite, kPermReadWrite);

        // Bits 4 and 5 choose the way: flagsA of 0x00 gives 0 and copies the source, 0x20 gives 2
        // and refuses it, and 0x10 or 0x30 run the import.
        int16_t mode = (fDescribe->flagsA >> 4) & 3;
        if (mode == 2) IMP_FAIL(kFailNot);
        if (mode == 0) {
            // Done above total gives no share, so the text without a percentage shows while the
            // copy runs.
            Report(100, 50);
            // Set before the copy, so that a half-written file is deleted if Copy fails.
            made = true;
            IMP_ERR(fIntermediateFile->Copy(fSource->fName, fSource->fFolder));
            Report(100, 100);
        } else {
            fStorage = new CStorage(fIntermediateFile, 1);
            IMP_ERR(ImportFile());
        }

        if (fLogFile) fLogFile->Print((int16_t)10056, (DoubleTime() - start) / 60.0);
        *fIntermediate = CType(interName, gTempFolder);

        // Exists only when ImportFile ran; a copied document is already complete on the disk.
        if (fStorage) {
            // Writing is the one step that makes the file.
            made = true;
            fStorage->Save();
        }
        release(false);
        return kind;
    } catch (CFail& f) {
        f.Hook();
        release(true);
        throw;
    } catch (std::bad_alloc&) {
        release(true);
        IMP_FAIL(kFailNil);
    }
}

int16_t CImportEngine::ImportFile()
{
    // Frees only the block itself. What BuildBlock sets up inside it is given back by
    // DestroyBlock.
    std::unique_ptr<XParamBlock> owner(new XParamBlock);
    XParamBlock* block = owner.get();
    CBaseTask::BuildBlock(fTask, block);
    block->progress = fWindow;
    block->file = *fSource;
    CStream* root = fStorage->Root();
    bool started = false;
    try {
        FailedNIL(root, __LINE__, kFileName);
        Send(kSelInitAll, block);
        // From here the importer is owed a kSelCloseAll. The flag is cleared before the normal
        // close, so a close that fails is not sent again by the handlers.
        started = true;
        WriteSheetCount(root, block->sheetCount);

        // Kept aside so the loop runs to the number just stored, even if a later message changes
        // the block.
        const int32_t sheets = block->sheetCount;
        for (int32_t i = 0; i < sheets; i++) {
            if (sheets > 1 && fWindow) {
                fWindow->SetTargetString(10209, fSource->fName, (int)(i + 1), (int)sheets, fDescribe->name);
                fWindow->ResetStatusBar();
                fWindow->ResetHiddenString();
                fShownShare = kNoShare;
            }
            fSheet = NewSheet(root, i);
            fTables = 0;
            block->sheetIndex = (int16_t)i;
            // Cleared first, so that a length above 0 after the message means the importer gave a
            // sheet name.
            block->textLength = 0;
            Send(kSelInitSheet, block);
            try {
                if (block->textLength > 0)
                    WriteSheetName(fSheet, (const uint16_t*)block->textBuffer, block->textLength);
                ImportStory(2, -1, block);
                int32_t counts[kSubStoryKinds];
                // Kinds 1 to 8 are opened with selectors 3 to 10. An importer with two stories of
                // a kind is asked for index 0, 1 and 2; the third answer is no, and the count is
                // 2.
                for (int16_t k = 1; k <= 8; k++) {
                    int32_t n = 0;
                    // The counts are stored in 16 bits.
                    while (n < 32767 && ImportStory((int16_t)(k + 2), n, block)) n++;
                    counts[k - 1] = n;
                }
                WriteStoryCounts(fSheet, counts);
                Send(kSelCloseSheet, block);
                deleteIf(fSheet);
            } catch (CFail& f) {
                f.Hook();
                deleteIf(fSheet);
                // The importer opened this sheet, so it is told to close it. An error from the
                // close replaces the first failure; otherwise the first one goes on.
                int16_t code = fRegistry->CallTranslator(kSelCloseSheet, block);
                if (code) IMP_FAIL(code);
                throw;
            }
        }

        // The header describes the source as it is on the disk.
        XHead& head = block->head;
        Bstrcpy(head.originalFileType, fDescribe->name, (short)sizeof head.originalFileType);
        char utf8[1024];
        hfscpy(utf8, fSource->fName);
        std::memset(head.originalFileName, 0, sizeof head.originalFileName);
        Bptr2C(head.originalFileName, utf8, (int32_t)Bcut8(utf8, std::strlen(utf8), sizeof head.originalFileName - 1));
        head.originalFileSize = fSourceFile->Size();
        head.originalFileCrDt = fSourceFile->CrDt();
        head.originalFileMdDt = fSourceFile->MdDt();
        // Comes after the stories, so that entries the importer adds to the tables while giving
        // text are stored too.
        WriteDocument(root, block);

        started = false;
        int16_t code = fRegistry->CallTranslator(kSelCloseAll, block);
        CBaseTask::DestroyBlock(block);
        IMP_ERR(code);
        return 0;
    } catch (CFail& f) {
        f.Hook();
        if (started) fRegistry->CallTranslator(kSelCloseAll, block);
        CBaseTask::DestroyBlock(block);
        throw;
    } catch (std::bad_alloc&) {
        if (started) fRegistry->CallTranslator(kSelCloseAll, block);
        CBaseTask::DestroyBlock(block);
        IMP_FAIL(kFailNil);
    }
}

// Answer 1 leaves an anchor in the story, a table unit and a paragraph end carrying the table's
// index; other answers go to BuildStory. The table is passed by reference because ImportStory
// tests the cleared pointer to choose where the next chunk goes.
void CImportEngine::CloseTable(CStory*& table, CStory* story, XParamBlock* block)
{
    int16_t answer = table->CloseStory(block);
    if (answer == 1) {
        RecordCopies records(block);
        // The block already describes what follows the table, so the alignment and indents of that
        // text are kept off the anchor.
        records.rule.justification = 0;
        records.rule.indentLeft = 0;
        records.rule.indentRight = 0;
        uint16_t units[2] = {kUnitTable, kUnitParagraph};
        story->SetText(units, 2, records.form, records.rule, records.page, (int16_t)table->Index());
        ClearForm(records.form);
    } else {
        BuildStory(table, story, 1);
    }
    deleteIf(table);
}

int16_t CImportEngine::ImportStory(int16_t openSelector, int32_t index, XParamBlock* block)
{
    const bool main = openSelector == 2;
    const int16_t kind = main ? (int16_t)kStoryMain : (int16_t)(openSelector - 2);
    // Each open selector has its close selector 11 higher: 2 pairs with 13 for the main story, and
    // 10 with 21 for kind 8.
    const int16_t closeSelector = (int16_t)(openSelector + 11);
    block->storyKind = kind;
    Send(openSelector, block);
    if (block->selector != kReplyYes) return 0;

    int32_t total = 0;
    int32_t estimate = 0;
    if (main) {
        // Until the importer gives its own estimate, the file size stands for the text length. The
        // mask keeps it from turning negative in 32 bits.
        estimate = fSourceFile ? (int32_t)(fSourceFile->Size() & 0x7FFFFFFF) : 0;
        if (block->sizeEstimate != 0) estimate = block->sizeEstimate;
    }

    CStory* story = nullptr;
    CStory* table = nullptr;
    try {
        story = new CStory(block, fSheet, CTable::PrepareTable, this, kind, index, 1);
        int32_t n = 0;
        int32_t empty = 0;
        CStory* last = nullptr; // the story that took the previous chunk as it was given
        bool ended = false;     // the story's text so far ends with a paragraph end
        for (;;) {
            PollForStop(fWindow, fTask);
            // Cleared for each request, so the importer must claim anew that a chunk keeps the
            // previous records.
            block->ruleKept = 0;
            block->formKept = 0;
            Send(kSelText, block);
            n++;
            if (main) total += block->textLength > 0 ? block->textLength : 0;
            if (gPreferences.dumpMessages == 1) DumpParm(fSource->fName, block, (short)n);
            // Only this reply without text ends the story. The same reply with text is stored like
            // other chunks, and the importer is asked again.
            if (block->selector == kReplyYes && block->textLength <= 0) {
                if (table) {
                    CloseTable(table, story, block);
                    ended = true;
                }
                break;
            }
            if (block->textLength <= 0) last = nullptr;
            if (block->textLength <= 0) {
                // Asked to ask again; an importer that never stops asking fails the document.
                if (++empty >= kMostEmptyAnswers) IMP_FAIL(kFailNot);
                continue;
            }
            empty = 0;
            bool drop = false;
            // A nonzero cellOfRow sends the chunk to a table story, opened by the first such chunk
            // and kept until a chunk with 0 arrives. Two tables with no text between them
            // therefore share one story.
            if (block->rule.cellOfRow) {
                if (!table) {
                    fTables++;
                    table = new CStory(block, story, CTable::PrepareTable, this, fTables, 1);
                }
            } else if (table) {
                CloseTable(table, story, block);
                ended = true;
                last = nullptr;
                // The anchor ended the paragraph.
                drop = block->textLength == 1 && ((uint16_t*)block->textBuffer)[0] == kUnitParagraph;
            }
            if (!drop) {
                CStory* target = table ? table : story;
                // The importer speaks of its previous chunk, which may have gone elsewhere. When a
                // table chunk follows body text, last is the story and target the table, so the
                // claim is ignored.
                if (block->ruleKept && target == last) target->KeepRule();
                if (block->formKept && target == last) target->KeepForm();
                if (target == story) {
                    int32_t count = block->textLength;
                    uint16_t unit = block->textEncoding == kChunkUTF16 ? ((uint16_t*)block->textBuffer)[count - 1]
                                                                  : ((uint8_t*)block->textBuffer)[count - 1];
                    ended = unit == kUnitParagraph;
                }
                target->ReadStory(block);
                last = target;
            } else {
                last = nullptr;
            }
            if (main && !(fDescribe->flagsB & 0x40)) Report(total, estimate);
        }

        // A story whose last paragraph ended is closed: a further end would make an empty
        // paragraph with the last one's style and list, which a reader shows as one more.
        if (main && !ended) {
            RecordCopies records(block);
            // The added paragraph end must not carry on the list of the last records, so its list
            // reference is cleared.
            if (records.rule.level.ls != 0) {
                BbitSet(&records.rule.changeBits, 38);
                records.rule.level.ls = 0;
            }
            uint16_t end[1] = {kUnitParagraph};
            story->SetText(end, 1, records.form, records.rule, records.page, 0);
            ClearForm(records.form);
        }
        // The text length seldom matches the estimate, so the bar is brought to its end here.
        if (main) Report(estimate, estimate);
        Send(closeSelector, block);
        deleteIf(table);
        deleteIf(story);
        return 1;
    } catch (...) {
        // An interrupted story gets no close message of its own; for a CFail, ImportFile then
        // closes the sheet and the document.
        deleteIf(table);
        deleteIf(story);
        throw;
    }
}
