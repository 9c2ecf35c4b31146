// The export engine: the exporter, the destination, the output name and its numbering,
// the existing-file questions, the output file or folder of per-sheet files, the walk over
// the sheets and the clean-up after a failure.
#include "BEngineExp.h"

#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "BAlloc.h"
#include "BComplain.h"
#include "BEngineTask.h"
#include "BFailure.h"
#include "BFile.h"
#include "BFolders.h"
#include "BLayout.h"
#include "BMessageWindow.h"
#include "BPreferences.h"
#include "BProgWindow.h"
#include "BStorage.h"
#include "BStory.h"
#include "BUnicode.h"

namespace {

const char kFileName[] = "BEngineExp";
// Both macros leave by throwing, which the catch blocks below rely on. EXP_ERR takes a call whose
// answer 0 means success, while EXP_FAIL fails unconditionally with the given code.
#define EXP_FAIL(code) Failure((code), __LINE__, kFileName)
#define EXP_ERR(code) FailedErr((code), __LINE__, kFileName)

// The item of a file object as a UTF-8 path ("" when it cannot be named).
std::string PathOf(CFile* file)
{
    std::string path;
    if (!file || file->ItemPath(path) != 0) return std::string();
    return path;
}

bool Exists(const std::string& path)
{
    // lstat does not follow a symbolic link, so a link whose target is gone still counts as an
    // item in the way. An empty path counts as nothing there.
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

// A name nobody uses beside path, for keeping the item there aside.
std::string AsideName(const std::string& path)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the folder is empty and the
    // whole path is the name. For "/out/Report.doc" in process 812 the first candidate is
    // "/out/.Report.doc.812.0.kept". Staying in the same folder lets rename move the item without
    // copying, and the cut at 200 bytes leaves room for the tag. An empty answer means that all
    // 1000 attempts were taken.
    size_t slash = path.rfind('/');
    std::string folder = path.substr(0, slash + 1);
    std::string name = path.substr(slash + 1);
    for (int attempt = 0; attempt < 1000; attempt++) {
        char tag[32];
        std::snprintf(tag, sizeof tag, ".%d.%d", (int)getpid(), attempt);
        std::string candidate = folder + "." + name.substr(0, 200) + tag + ".kept";
        if (!Exists(candidate)) return candidate;
    }
    return std::string();
}

// An XAlloc block of count job entries, each a copy of an empty entry.
CType* NewEntries(int32_t count)
{
    // A count of 0 still gives one entry, so a document without sheets has a slot for its single
    // output file. The block is raw storage, hence the placement new below, and it goes back
    // through XFree, not delete.
    if (count < 1) count = 1;
    CType* entries = (CType*)XAlloc((unsigned long)count * sizeof(CType));
    FailedNIL(entries, __LINE__, kFileName);
    for (int32_t i = 0; i < count; i++) new (&entries[i]) CType();
    return entries;
}

// A sheet's name as a file name: at most 255 UTF-16 units whose UTF-8 form leaves room
// for a number and the suffix, without "/" or NUL, and neither empty, "." nor "..".
HFSUniStr255 SheetFileName(const char* utf8, int32_t sheet)
{
    // A null name is treated as empty. "Q1/Q2" becomes "Q1_Q2", and an empty name on sheet 0
    // becomes "1". The same number stands in when the text cannot be converted.
    std::string text = utf8 ? utf8 : "";
    for (char& c : text)
        if (c == '/' || c == 0) c = '_';
    // 240 bytes keep the whole name within the 255 bytes of a file name.
    size_t keep = Bcut8(text.data(), text.size(), 240);
    text.resize(keep);
    if (text.empty() || text == "." || text == "..") text = std::to_string(sheet + 1);
    HFSUniStr255 name{};
    if (!UTF8ToName(text.data(), text.size(), name)) {
        text = std::to_string(sheet + 1);
        UTF8ToName(text.data(), text.size(), name);
    }
    return name;
}

} // namespace

// The engine keeps the pointers it is given and frees none of them in its destructor. The objects
// it makes itself, such as the storage and the two file objects, belong to one ProcessOne call and
// are deleted by its release step.
CExportEngine::CExportEngine(CProgWindow* window, CTranslator* registry, CType* source, CType* output,
                             CBaseTask* task, int16_t notesAtEnd, int16_t exporterOption, int32_t exporterIndex,
                             int16_t silent, int16_t askReplace, int16_t uniqueName, int16_t engineNames,
                             int16_t deleteIntermediate, int16_t plainReplay, int16_t furtherOption,
                             HFSUniStr255* destination, CFile* logFile, CTypeArray* entryList)
    : fDestination(destination), fWindow(window), fStorage(nullptr), fSheet(nullptr), fRegistry(registry),
      fEntryList(entryList), fDescribe(nullptr), fSource(source), fOutput(output), fTask(task), fLogFile(logFile),
      fSourceFile(nullptr), fOutputFile(nullptr), fNotesAtEnd(notesAtEnd), fCellEndMode(0),
      fExporterOption(exporterOption), fSilent(silent), fAskReplace(askReplace), fUniqueName(uniqueName),
      fEngineNames(engineNames), fDeleteIntermediate(deleteIntermediate), fPlainReplay(plainReplay),
      fFurtherOption(furtherOption), fSeveralFiles(0), fExporterIndex(exporterIndex), fProgressCounter(0),
      fProgressTotal(0), fInitError(0), fTranslatorFailed(false), fDepth(0), fTouches(0)
{
    std::memset(fCounters, 0, sizeof fCounters);
}

CExportEngine::~CExportEngine() {}

void CExportEngine::Callback(int16_t code, intptr_t a, intptr_t b) { TaskCallback(fTask, code, a, b); }

void CExportEngine::Poll() { PollForStop(fWindow, fTask); }

CType* CExportEngine::Process(ConverterPrefs*& prefs)
{
    if (fWindow) {
        fWindow->SetActionString(10205);
        fWindow->ResetTargetString();
        fWindow->ResetStatusBar();
        fWindow->ResetHiddenString();
        fShownShare = -1;
    } else {
        Callback(kProgressReset, 0, 0);
    }
    CType* result = ProcessOne(prefs);
    // This is reached only when ProcessOne returned normally. A failed export throws past it and
    // leaves the list entry's fCode2 as it was.
    if (fEntryList && fSource) {
        // The import engine left the entry's position in the list as the command number
        // of the intermediate entry.
        CType* entry = fEntryList->GetType((int32_t)fSource->Command());
        if (entry) entry->fCode2 = 0;
    }
    return result;
}

void CExportEngine::Report(int32_t done, int32_t total)
{
    if (fWindow) {
        fWindow->SetStatusBar(done, total);
        // A total of 0 has no share to show.
        int64_t share = total > 0 ? (int64_t)done * 100 / total : 0;
        // The product is taken in 64 bits because done * 100 passes the 32-bit range from about
        // 21.5 million on. One of three gives 33. The hidden line is rewritten only when the whole
        // percentage changes, so setting fShownShare to -1 forces the next write.
        if (share != fShownShare) fWindow->SetHiddenString(10227, (int32_t)share);
        fShownShare = share;
    } else {
        Callback(kProgressStep, done, total);
    }
}

// Takes the plain name in name and puts the finished one back there. The base is the given name,
// or a dated one when the preferences ask for it, and the suffix comes from the descriptor. With
// unique equal to 1 a number goes between them until the folder has no such item: "Report.rtf",
// then "Report1.rtf", then "Report2.rtf".
void CExportEngine::GetName(XDescribe* descriptor, int16_t, HFSUniStr255& name, HFSUniStr255& folder,
                            int16_t unique)
{
    uint16_t base[512];
    std::memset(base, 0, sizeof base);
    if (gPreferences.datedNames == 1) {
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        Bprint(base, (int16_t)10003, (int)(local.tm_year + 1900), (int)(local.tm_mon + 1), (int)local.tm_mday,
               (int)local.tm_sec);
        base[255] = 0;
    } else {
        hfscpy(base, name);
    }
    Bxstrtrim(base);

    uint16_t suffix[512];
    std::memset(suffix, 0, sizeof suffix);
    char text[80];
    text[0] = 0;
    if (descriptor) {
        if (descriptor->defaultApp.name[0]) {
            Bstrcpy(text, descriptor->defaultApp.name, (short)sizeof descriptor->defaultApp.name);
        } else if (descriptor->fileTypes[0].extension[0]) {
            // The extension goes through a larger zeroed buffer, so it is terminated even when it
            // fills its own field completely.
            char extension[8];
            std::memset(extension, 0, sizeof extension);
            std::memcpy(extension, descriptor->fileTypes[0].extension, sizeof descriptor->fileTypes[0].extension);
            text[0] = '.';
            Bstrcpy(text + 1, extension, (short)sizeof extension);
        }
    }
    if (text[0]) Butf8to16(text, suffix, (short)sizeof suffix);

    HFSUniStr255 candidate{};
    hfscpy(candidate, base);
    hfscat(candidate, suffix);
    if (unique == 1) {
        // Each pass probes the candidate made by the pass before, the first one being the name
        // without a number. The candidate is rebuilt from the base each time, so digits never pile
        // up. The search fails once the plain name and the numbers 1 to 99999 are all taken.
        for (int32_t n = 1;; n++) {
            CFile probe(candidate, folder);
            if (probe.Check() != 1) break;
            if (n > 99999) EXP_FAIL(kDupFNErr);
            char digits[16];
            std::snprintf(digits, sizeof digits, "%d", (int)n);
            hfscpy(candidate, base);
            hfscat(candidate, digits);
            hfscat(candidate, suffix);
        }
    }
    name = candidate;
}

// Runs one export from the choice of destination to the clean-up. It loads the exporter, settles
// the output name, then either copies the source or has ExportFile replay it. Both ways out go
// through release, and a failure is thrown again afterwards, so the caller gets a list, a null for
// a plain copy, or an exception.
CType* CExportEngine::ProcessOne(ConverterPrefs*& prefs)
{
    const double start = DoubleTime();
    CTranslator* owned = nullptr;
    bool loaded = false;
    CType* result = nullptr;
    fMadeFiles.clear();
    fMadeFolder.clear();
    fKeptAside.clear();
    fKeptPath.clear();

    // Undoes what this call set up, and works from any point at which the export stopped: loaded
    // and owned tell how far the translator got, and pointers not yet made are null. It relies on
    // deleteIf leaving the pointer null, since ExportFile or the success path may have deleted the
    // same object already.
    auto release = [&](bool failed) {
        if (fStorage) fStorage->Invalidate();
        deleteIf(fStorage);
        deleteIf(fSheet);
        if (failed) {
            deleteIf(fOutputFile); // closes the output before it goes
            CleanUp(true);
            XFree(result);
        } else {
            CleanUp(false);
        }
        if (loaded) fRegistry->ReleaseTranslator();
        loaded = false;
        if (owned) {
            // The registry made for this call must not stay behind as a dangling member. With null
            // here, a later call makes its own again.
            fRegistry = nullptr;
            deleteIf(owned);
        }
        deleteIf(fSourceFile);
        deleteIf(fOutputFile);
    };

    try {
        fDestination = CreateDestinationPath(prefs);
        if (!fRegistry) {
            owned = new (std::nothrow) CTranslator(exportDescTable);
            FailedNIL(owned, __LINE__, kFileName);
            fRegistry = owned;
        }
        EXP_ERR(fRegistry->LoadTranslator(fExporterIndex, fDescribe, nullptr, nullptr));
        loaded = true;
        FailedNIL(fDescribe, __LINE__, kFileName);
        const XFileTypeRow& row = fDescribe->fileTypes[0];

        fSourceFile = new CFile(fSource->fName, fSource->fFolder, kUnknownFileType, kUnknownFileType, 1, 0,
                                kPermRead, kPermRead);
        fOutputFile = new CFile(fOutput->fName, fOutput->fFolder, row.type, row.creator,
                                (fDescribe->flagsA & kFlagADataFork) ? 1 : 0,
                                (fDescribe->flagsB & kFlagBResFork) ? 1 : 0, kPermRead, kPermRead);

        // Without engine names the output entry is used exactly as the caller gave it, with no
        // suffix added and no question asked here.
        if (fEngineNames == 1) {
            HFSUniStr255 name = fOutput->fName;
            HFSUniStr255 folder = fOutput->fFolder;
            if (fDestination) folder = *fDestination;
            // A destination that is not valid does not fail the export. The output folder takes
            // its place, and the redirection is counted so that the preferences' owner can tell.
            if (ValidPath(folder) != 1) {
                folder = *GetOutputFolder();
                if (prefs) prefs->redirectCount++;
            }
            GetName(fDescribe, fExporterOption, name, folder, fUniqueName);

            // An item in the way is asked about; a new name from the save dialog is
            // examined the same way.
            for (int round = 0;; round++) {
                fOutputFile->Specify(name, folder);
                short hasData = 0, hasRes = 0, isFolder = 0, hasItems = 0;
                if (fOutputFile->Query(hasData, hasRes, isFolder, hasItems) != 0)
                    hasData = hasRes = isFolder = hasItems = 0;
                // A folder in the way can only be avoided by another name, while a file may also
                // be replaced. For the file, the first answer replaces it, the third asks for
                // another name, and anything else ends the export with the silent failure. In
                // silent mode no question is possible, so the export fails instead.
                bool saveAs = false;
                if (isFolder) {
                    if (fSilent) EXP_FAIL(17);
                    int16_t answer = CComplain::Complain(nullptr, (int16_t)10114, 10, name);
                    if (answer != kMessageFirst) EXP_FAIL(kFailSilent);
                    saveAs = true;
                } else if ((hasData || hasRes) && (fAskReplace == 1 || fUniqueName != 1)) {
                    // With the unique name off an existing file is never replaced unasked.
                    if (fSilent) EXP_FAIL(17);
                    int16_t answer = CComplain::Complain(nullptr, (int16_t)10113, 18, name);
                    if (answer == kMessageThird)
                        saveAs = true;
                    else if (answer != kMessageFirst)
                        EXP_FAIL(kFailSilent);
                }
                if (!saveAs) break;
                // The save dialog can come up eight times, in rounds 0 to 7. If the item chosen
                // last is also in the way and another name is wanted, the export ends.
                if (round >= 8) EXP_FAIL(kFailSilent);
                HFSUniStr255 newName = name, newFolder = folder;
                if (CFile::GetNewFile(newName, newFolder, nullptr, row.type, row.creator) != 0)
                    EXP_FAIL(kFailSilent);
                name = newName;
                folder = newFolder;
            }
            // The settled name and folder go back into the caller's output entry, because the log,
            // the window and ExportFile read them from there.
            CType entry(name, folder);
            entry.fType = row.type;
            entry.fCreator = row.creator;
            *fOutput = entry;
        }

        if (fLogFile) {
            char utf8[1024];
            hfscpy(utf8, fOutput->fName);
            fLogFile->Print((int16_t)10057, utf8, fDescribe->name);
        }
        if (fWindow) {
            fWindow->SetTargetString(10210, fOutput->fName, fDescribe->name);
            fWindow->ResetStatusBar();
            fWindow->ResetHiddenString();
            fShownShare = -1;
        } else {
            Callback(kProgressFile, 10205, (intptr_t)fOutput);
            Callback(kProgressReset, 0, 0);
        }

        // Bits 4 and 5 of flagsA give the mode, so 0x20 gives 2. With 0 the source file itself is
        // the output and is only copied, and result stays null. Any other value has the source
        // opened as a storage and replayed.
        int16_t mode = (fDescribe->flagsA >> 4) & 3;
        if (mode == 0) {
            Report(50, 100);
            std::string path = PathOf(fOutputFile);
            if (Exists(path)) {
                fKeptAside = AsideName(path);
                if (fKeptAside.empty() || rename(path.c_str(), fKeptAside.c_str()) != 0) {
                    fKeptAside.clear();
                    // When no free aside name was found, rename was never called and errno may be
                    // 0. EEXIST then stands in, so that the failure does not carry a success code.
                    EXP_FAIL(platform::ErrnoToOSErr(errno ? errno : EEXIST));
                }
                fKeptPath = path;
            }
            // Noted before the copy starts, so that a copy that breaks off halfway is removed as
            // well.
            fMadeFiles.push_back(path);
            EXP_ERR(fOutputFile->Copy(fSource->fName, fSource->fFolder));
            Report(100, 100);
        } else {
            fStorage = new CStorage(fSourceFile, 0);
            EXP_ERR(ExportFile(result));
        }

        if (fLogFile) fLogFile->Print((int16_t)10058, (DoubleTime() - start) / 60.0);
        // The storage reads from the source file, so it is closed before that file may be deleted.
        deleteIf(fStorage);
        if (fDeleteIntermediate == 1) fSourceFile->Delete();
        release(false);
        return result;
    } catch (CFail& f) {
        f.Hook();
        release(true);
        throw;
    } catch (std::bad_alloc&) {
        release(true);
        EXP_FAIL(kFailNil);
    }
}

// On failure the order matters: a made file can have the very path of the item kept aside, so
// unlinking after the rename would destroy the restored item. On success the kept item is deleted,
// and until then the old output can still be brought back.
void CExportEngine::CleanUp(bool failed)
{
    if (failed) {
        // Nothing half written stays: the files this export made go, then its folder when
        // nothing else is in it, and an item kept aside comes back.
        for (auto it = fMadeFiles.rbegin(); it != fMadeFiles.rend(); ++it)
            if (!it->empty()) unlink(it->c_str());
        // rmdir removes only an empty folder, so files that came from elsewhere keep it in place.
        if (!fMadeFolder.empty()) rmdir(fMadeFolder.c_str());
        if (!fKeptAside.empty()) rename(fKeptAside.c_str(), fKeptPath.c_str());
    } else if (!fKeptAside.empty()) {
        unlink(fKeptAside.c_str());
    }
    fMadeFiles.clear();
    fMadeFolder.clear();
    fKeptAside.clear();
    fKeptPath.clear();
}

int64_t gLostCharacters = 0;

namespace {

enum : int16_t { kStrCharactersLost = 10178, kStrCharacterLost = 10185 };

} // namespace

// The block is destroyed before the exporter's answer is examined, so it is released even when
// closing failed. Lost characters are told only after a successful close.
int16_t CExportEngine::ExportClose(XParamBlock* block)
{
    int16_t code = fRegistry->CallTranslator(kSelCloseAll, block);
    CBaseTask::DestroyBlock(block);
    EXP_ERR(code);
    if (gLostCharacters > 0) TellLostCharacters();
    return 1;
}

void CExportEngine::TellLostCharacters()
{
    // The document as the user named it; the output's name when the task does not say.
    const HFSUniStr255* name = fDocumentName.length ? &fDocumentName : fOutput ? &fOutput->fName : nullptr;
    std::string document;
    if (name) NameToUTF8(*name, document);
    // The count is 64 bits wide but the message takes 32, so a larger count is shown as the
    // greatest 32-bit value.
    const int32_t lost = gLostCharacters > INT32_MAX ? INT32_MAX : (int32_t)gLostCharacters;
    const char* exporter = fDescribe ? fDescribe->name : "";
    std::u16string wide = UTF8ToUnits(document);
    uint16_t line[1024];
    if (lost == 1) Bvprint(line, 1024, kStrCharacterLost, {BArg((const uint16_t*)wide.c_str()), BArg(exporter)});
    else Bvprint(line, 1024, kStrCharactersLost, {BArg((const uint16_t*)wide.c_str()), BArg(lost), BArg(exporter)});
    // The finished line is passed as an argument of "%s", because a percent sign in the document's
    // name would otherwise be read as a format.
    if (fLogFile) fLogFile->Print("%s", UnitsToUTF8(line, (size_t)Bxstrlen(line)).c_str());
    CMessageWindow::Notice(line);
}

// Replays the document sheet by sheet through the exporter and fills result with the written
// files. It builds the block, creates the file or folder, then for each sheet sends the opening,
// the sub-stories, the main story and the closing. It answers 0 on success and throws on failure,
// leaving files and result to the release step of ProcessOne.
int16_t CExportEngine::ExportFile(CType*& result)
{
    gLostCharacters = 0;
    std::unique_ptr<XParamBlock> owner(new XParamBlock);
    XParamBlock* block = owner.get();
    std::memset((void*)block, 0, sizeof *block);
    bool built = false;
    try {
        CStream* root = fStorage->Root();
        FailedNIL(root, __LINE__, kFileName);
        {
            CStream tables(root, "Quenby", 0);
            built = true; // ExportInit builds the block first
            if (ExportInit(&tables, block) != 1) EXP_FAIL(fInitError != 0 ? fInitError : (int16_t)kFailSilent);
        }

        // Starting from -1 makes a document without a sheet count fail the check below instead of
        // passing as an empty one.
        int32_t sheets = -1;
        root->Read(nullptr, nullptr, "SHEETS %l", &sheets);
        // A count from the file is believed only as far as the document has sheets.
        int32_t children = 0;
        for (xmlNode* c = root->Node() ? root->Node()->children : nullptr; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) children++;
        // The upper limit also keeps the sheet number within the 16 bits of the block's
        // sheetIndex. A count of 20000 in a document with four child elements fails here, before
        // any entries are allocated.
        if (sheets < 0 || sheets > 32767 || sheets > children) EXP_FAIL(kFailNil);

        // Three sheets become a folder of three files, unless bit 0 of the exporter's flagsB is
        // set, in which case they all go to one file. A single sheet never makes a folder.
        const bool several = sheets > 1 && !(fDescribe->flagsB & 0x01);
        if (several) {
            std::string path = PathOf(fOutputFile);
            // Looked up before Create, since afterwards the folder is there either way. Only a
            // folder made by this export may be removed after a failure.
            bool existed = Exists(path);
            EXP_ERR(fOutputFile->Create());
            if (!existed) fMadeFolder = path;
            fSeveralFiles = 1;
        }
        result = NewEntries(several ? sheets : 1);
        if (!several) {
            result[0] = *fOutput;
            std::string path = PathOf(fOutputFile);
            if (Exists(path)) {
                // Kept aside, so that a failed export gives it back untouched.
                fKeptAside = AsideName(path);
                if (fKeptAside.empty() || rename(path.c_str(), fKeptAside.c_str()) != 0) {
                    fKeptAside.clear();
                    EXP_FAIL(platform::ErrnoToOSErr(errno ? errno : EEXIST));
                }
                fKeptPath = path;
            }
            EXP_ERR(fOutputFile->Create(1));
            fMadeFiles.push_back(path);
            // Opening the new file once brings out a failure here, before any sheet is replayed.
            EXP_ERR(fOutputFile->Open());
            EXP_ERR(fOutputFile->Close());
        }

        for (int32_t i = 0; i < sheets; i++) {
            if (sheets > 1 && fWindow) {
                fWindow->SetTargetString(10211, fOutput->fName, (int)(i + 1), (int)sheets, fDescribe->name);
                fWindow->ResetStatusBar();
                fWindow->ResetHiddenString();
                fShownShare = -1;
            }
            char sheetName[32];
            std::snprintf(sheetName, sizeof sheetName, "SHEET_%d", (int)i);
            fSheet = new CStream(root, sheetName, 0);
            // True exactly while the exporter has an open sheet, so that the catch block below
            // knows whether a closing call is still owed.
            bool opened = false;
            try {
                if (several) {
                    char utf8[1024];
                    utf8[0] = 0;
                    fSheet->Read(nullptr, nullptr, "sheetName %s", utf8);
                    HFSUniStr255 name = SheetFileName(utf8, i);
                    HFSUniStr255 folder{};
                    fOutputFile->Full(folder);
                    // Uniqueness is forced here whatever the caller chose, as two sheets may have
                    // the same name. Each file is created before the next name is sought, so two
                    // sheets named "Sales" give for example "Sales.txt" and "Sales1.txt".
                    GetName(fDescribe, fExporterOption, name, folder, 1);
                    const XFileTypeRow& row = fDescribe->fileTypes[0];
                    CFile file(name, folder, row.type, row.creator, 1, 0, kPermReadWrite, kPermReadWrite);
                    std::string path = PathOf(&file);
                    EXP_ERR(file.Create(1));
                    fMadeFiles.push_back(path);
                    CType entry(name, folder);
                    // The block carries the current sheet's file to the exporter, so it must be
                    // set before the sheet is opened. The same entry goes into the result at the
                    // sheet's index.
                    block->file = entry;
                    result[i] = entry;
                }

                int16_t counts[kSubStoryKinds];
                // Zeroed first, so that a kind whose count is not stored has no stories.
                std::memset(counts, 0, sizeof counts);
                {
                    CStream size(fSheet, "XSize", 0);
                    for (int k = 0; k < kSubStoryKinds; k++) {
                        char format[32];
                        std::snprintf(format, sizeof format, "XSize_fIndx_%03d %%d", k);
                        size.Read(nullptr, nullptr, format, &counts[k]);
                    }
                }

                block->sheetIndex = (int16_t)i;
                EXP_ERR(fRegistry->CallTranslator(kSelInitSheet, block));
                opened = true;

                // Selectors 2 to 9 stand for kinds 1 to 8, and kind k uses bit k - 1 and counts[k
                // - 1]. Selector 4 is thus kind 3, with bit 0x0004 and counts[2]. A kind is
                // replayed only when both the exporter's mask and the settings allow it.
                for (int16_t selector = 2; selector <= 9; selector++) {
                    int16_t kind = selector - 1;
                    uint16_t bit = (uint16_t)(1u << (kind - 1));
                    if (!(fDescribe->storyMask & bit) || !(gSettings.subStoryMask & bit)) continue;
                    for (int16_t n = 0; n < counts[kind - 1]; n++)
                        ExportStory(nullptr, selector, n, fSheet, block, nullptr, 1);
                }
                // The main story comes last, after the sub-stories of its sheet, and has no index
                // of its own, hence -1.
                ExportStory(nullptr, 10, -1, fSheet, block, nullptr, 1);

                deleteIf(fSheet);
                // Cleared before the closing call, so that a failure of that call does not make
                // the catch block close the sheet a second time.
                opened = false;
                EXP_ERR(fRegistry->CallTranslator(kSelCloseSheet, block));
            } catch (CFail& f) {
                f.Hook();
                deleteIf(fSheet);
                if (opened) {
                    // The exporter gets its closing call even after a failure, to match the
                    // opening. If closing fails too, its code replaces the first failure.
                    int16_t code = fRegistry->CallTranslator(kSelCloseSheet, block);
                    if (code) EXP_FAIL(code);
                }
                throw;
            }
        }
        // ExportClose destroys the block itself, so the catch blocks must no longer do it, even
        // when closing throws.
        built = false;
        ExportClose(block);
        return 0;
    } catch (CFail& f) {
        f.Hook();
        if (built) CBaseTask::DestroyBlock(block);
        throw;
    } catch (std::bad_alloc&) {
        if (built) CBaseTask::DestroyBlock(block);
        EXP_FAIL(kFailNil);
    }
}
