// The engine's test bench: scripted importers picked by the source's name, a recording
// exporter, registries over tables of their own, a private home, and fake hosts for the
// progress, confirmation and message windows and the desktop.
#pragma once
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "BArrays.h"
#include "BEngine.h"
#include "BEngineTask.h"
#include "BExporter.h"
#include "BFile.h"
#include "BFolders.h"
#include "BMessageWindow.h"
#include "BPreferences.h"
#include "BTranslator.h"
#include "PConfirm.h"
#include "PDesktop.h"
#include "PProgress.h"
#include "ScriptedImporter.h"
#include "TestFolder.h"

// ---------------------------------------------------------------------------------
// Importers: one script per source name.

inline std::map<std::string, ImportScript>& Scripts()
{
    // A std::map keeps its elements in place when others are added, so references from Source and
    // pointers held by importers stay valid while more sources are scripted. Clearing the map ends
    // them.
    static std::map<std::string, ImportScript> scripts;
    return scripts;
}

inline std::string Utf8(const HFSUniStr255& name)
{
    // 255 UTF-16 units take at most 765 bytes of UTF-8, which leaves room for the terminator.
    char text[1024];
    hfscpy(text, name);
    return text;
}

// Chooses its script by the source's file name at the two points where it learns that name: when a
// file is checked and when a conversion begins. Both overrides set fScript before the base class
// runs, because the base works from it.
class CNamedImporter : public CScriptedImporter {
public:
    using CScriptedImporter::CScriptedImporter;

protected:
    ImportScript* Find(const HFSUniStr255& name)
    {
        // Looked up with find, so an unknown name gives null and does not add an empty script to
        // the map.
        auto it = Scripts().find(Utf8(name));
        return it == Scripts().end() ? nullptr : &it->second;
    }
    void ImporterTask() override
    {
        // Looked up again here, so the conversion does not depend on CheckFile having run on the
        // same object.
        if (fBlock->selector == kSelInitAll) fScript = Find(fBlock->file.fName);
        CScriptedImporter::ImporterTask();
    }
    void CheckFile(HFSUniStr255& name, HFSUniStr255& folder, int16_t isFolder) override
    {
        fScript = Find(name);
        CScriptedImporter::CheckFile(name, folder, isFolder);
    }
};

// On lack of memory this returns null instead of throwing.
inline CBaseTranslator* NewNamedImporter(XDescribe* d) { return new (std::nothrow) CNamedImporter(d); }

// Word sources end in ".docx", workbooks in ".xlsx"; the "any" importer takes every file.
inline XDescribe MakeImporter(const char* name, int16_t kind, const char* extension, ConverterPrefs* prefs)
{
    // Starts as a copy of the scripted importer's description; whatever is not changed below stays
    // as it is there.
    XDescribe d = TL_SCRIPT_IMP;
    // Cleared in full, so that no tail of the longer old name remains after the new one.
    std::memset(d.name, 0, sizeof d.name);
    std::strcpy(d.name, name);
    d.kind = kind;
    d.prefs = prefs;
    // A null extension keeps the file tests of the copied description.
    if (extension) {
        d.fileTypes[0].tests = kTestExtension;
        // Exactly four bytes are copied and no terminator is added, so the argument must have at
        // least four readable bytes, as "docx" and "xlsx" do.
        std::memcpy(d.fileTypes[0].extension, extension, 4);
    }
    return d;
}

// ---------------------------------------------------------------------------------
// The recording exporter: every message it gets as one line, and each chunk's text
// written into the output file.

inline std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

// Units below 32 as <n>, the rest as UTF-8.
inline std::string Shown(const uint16_t* text, int32_t count)
{
    // Each unit is encoded by itself: 'A' and 13 give "A<13>", and 0xE9 becomes the two bytes C3
    // A9.
    std::string s;
    for (int32_t i = 0; i < count; i++) {
        uint16_t u = text[i];
        if (u < 32)
            s += "<" + std::to_string(u) + ">";
        else if (u < 0x80)
            s += (char)u;
        else if (u < 0x800)
            s += (char)(0xC0 | u >> 6), s += (char)(0x80 | (u & 0x3F));
        else
            s += (char)(0xE0 | u >> 12), s += (char)(0x80 | ((u >> 6) & 0x3F)), s += (char)(0x80 | (u & 0x3F));
    }
    return s;
}

// Describes one failure to inject into an export. With selector 12 and occurrence 2, the first
// message 12 goes through and the second fails with the code. The count passes the wanted number
// only once, so later messages go through again.
struct ExportFault {
    int16_t selector = -1;   // fail at this selector ...
    int32_t occurrence = 1;  // ... the n-th time it comes
    int16_t code = -34;
    int32_t seen = 0;
};
// One object for all recorders, so occurrences are counted across exporters. EngineBench resets it
// for each bench.
inline ExportFault gExportFault;

// Turns the message stream into lines in Events(), so a test can compare the whole order of an
// export at once. Handlers log first and then reply; only the start of the document goes on to the
// base handler.
class CRecordingExporter : public CExporter {
public:
    using CExporter::CExporter;

protected:
    void ExporterTask() override
    {
        int16_t s = fBlock->selector;
        // The counter moves only when the selector matches, because && stops at the first false
        // part. The check comes before the message is dispatched to its handler.
        if (s == gExportFault.selector && ++gExportFault.seen == gExportFault.occurrence)
            Failure(gExportFault.code, __LINE__, "recorder");
        CExporter::ExporterTask();
    }
    void Log(const std::string& e) { Events().push_back(e); }
    void Take(const char* what)
    {
        Log(std::string("open ") + what);
        Reply();
    }
    void End(const char* what)
    {
        Log(std::string("close ") + what);
        Reply();
    }
    void HandleInitAll() override
    {
        // Logged before the base handler runs, so the line is there even if that handler fails.
        Log("document");
        CExporter::HandleInitAll();
    }
    void HandleInitSheet() override
    {
        Log("sheet " + std::to_string(fBlock->sheetIndex) + " " + Utf8(fBlock->file.fName));
        Reply();
    }
    void HandleOpenHeader() override { Take("header"); }
    void HandleOpenFooter() override { Take("footer"); }
    void HandleOpenField() override { Take("field"); }
    void HandleOpenComment() override { Take("comment"); }
    void HandleOpenBookMark() override { Take("bookmark"); }
    void HandleOpenFootnote() override { Take("footnote"); }
    void HandleOpenEndnote() override { Take("endnote"); }
    void HandleOpenGraphic() override { Take("graphic"); }
    void HandleOpenMain() override { Take("main"); }
    void HandleCloseHeader() override { End("header"); }
    void HandleCloseFooter() override { End("footer"); }
    void HandleCloseField() override { End("field"); }
    void HandleCloseComment() override { End("comment"); }
    void HandleCloseBookMark() override { End("bookmark"); }
    void HandleCloseFootnote() override { End("footnote"); }
    void HandleCloseEndnote() override { End("endnote"); }
    void HandleCloseGraphic() override { End("graphic"); }
    void HandleCloseMain() override { End("main"); }
    void HandleWriteText() override
    {
        std::string text;
        // This flag says the chunks are UTF-16 and the length counts units; without it the buffer
        // holds bytes and the length counts those.
        if (fDescribe->flagsB & 0x20) {
            // A chunk of 'H', 'i' and 13 is logged as "Hi<13>". A chunk of the single unit 1
            // becomes "<1>+picture" or "<1>-picture".
            text = Shown((const uint16_t*)fBlock->textBuffer, fBlock->textLength);
            // A picture unit says whether its picture came with it.
            if (fBlock->textLength == 1 && ((const uint16_t*)fBlock->textBuffer)[0] == 1)
                text += fBlock->form.picData ? "+picture" : "-picture";
        }
        else
            text.assign((const char*)fBlock->textBuffer, (size_t)fBlock->textLength);
        Log(text);
        // The output file receives the same readable text as the log, not the raw units. Without
        // an open file the chunk is only logged.
        if (fFile) FAILED_ERR(fFile->Write(text.data(), (unsigned long)text.size(), 2, 0));
        Reply();
    }
    void HandleCloseSheet() override
    {
        Log("end sheet");
        Reply();
    }
    void HandleCloseAll() override
    {
        Log("end document");
        Reply();
    }
};

inline CBaseTranslator* NewRecorder(XDescribe* d) { return new (std::nothrow) CRecordingExporter(d); }

// flagsB: 0x20 UTF-16 chunks, table mode in bits 2 to 4; mask: the sub-stories it takes.
inline XDescribe MakeExporter(const char* name, const char* extension, uint8_t tableMode, uint16_t mask,
                              uint8_t moreFlagsB = 0)
{
    XDescribe d;
    // Whatever is not set below has to be zero, and a local XDescribe is not guaranteed to start
    // that way.
    std::memset((void*)&d, 0, sizeof d);
    std::strcpy(d.name, name);
    std::strcpy(d.family, name);
    d.kind = 24;
    d.flagsA = 0xBF;
    // The table mode is shifted into bits 2 to 4, so it must lie between 0 and 7. Mode 1 gives
    // 0x24 and mode 4 gives 0x30, before the extra flags are added.
    d.flagsB = (uint8_t)(0x20 | (tableMode << 2) | moreFlagsB);
    d.storyMask = mask;
    d.fileTypeCount = 1;
    d.fileTypes[0] = {0, BFourCC("TEXT"), BFourCC("ttxt"), "", ""};
    // At most four bytes are copied and never more than the string has. "rtf" fills three, and the
    // fourth stays zero.
    std::memcpy(d.fileTypes[0].extension, extension, std::strlen(extension) < 4 ? std::strlen(extension) : 4);
    return d;
}

// ---------------------------------------------------------------------------------
// A private home with fake hosts, and a run of the import task over named sources.

class EngineBench {
public:
    EngineBench()
    {
        // The environment has to be set before the folder and settings calls below, so that they
        // resolve inside the private home and not in the user's own.
        setenv("HOME", fHome.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (fHome / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (fHome / "cache").c_str(), 1);
        setenv("TMPDIR", fHome.Path().c_str(), 1);
        // A runtime folder would be taken ahead of TMPDIR and lead out of the private home.
        unsetenv("XDG_RUNTIME_DIR");
        mkdir((fHome / "in").c_str(), 0755);
        GetTempFolder();
        GetWorkFolder();
        SetDefaultPreferences(gPreferences);
        // These names must match the ones given to MakeExporter below, since the preferences refer
        // to an exporter by its name.
        std::strcpy(gPreferences.docx.exporterName, "Word");
        std::strcpy(gPreferences.xlsx.exporterName, "Sheet");
        gPreferences.docx.openAfter = kOpenNothing;
        gPreferences.xlsx.openAfter = kOpenNothing;
        GetConversionSettings();
        // Scripts, events and the fault are global, so what an earlier bench left there must go
        // before this one starts.
        Scripts().clear();
        Events().clear();
        gExportFault = ExportFault();

        fWordImp = MakeImporter("WordScript", 24, "docx", &gPreferences.docx);
        fSheetImp = MakeImporter("SheetScript", 5, "xlsx", &gPreferences.xlsx);
        fImports[0] = {NewNamedImporter, nullptr, &fWordImp};
        fImports[1] = {NewNamedImporter, nullptr, &fSheetImp};
        // The registry gets no count, so this empty entry marks the end of the table.
        fImports[2] = {nullptr, nullptr, nullptr};
        fWordExp = MakeExporter("Word", "rtf", 1, 0);
        fSheetExp = MakeExporter("Sheet", "csv", 4, 0);
        fExports[0] = {NewRecorder, nullptr, &fWordExp};
        fExports[1] = {NewRecorder, nullptr, &fSheetExp};
        fExports[2] = {nullptr, nullptr, nullptr};
        fImportRegistry.reset(new CTranslator(fImports));
        fExportRegistry.reset(new CTranslator(fExports));
        // A plain pointer to an object the bench owns, which is why the destructor sets it back to
        // null.
        exportTranslators = fExportRegistry.get();

        SetProgressHost(&fProgress);
        SetConfirmHost(&fConfirm);
        // Unlike the other hosts, the message host that was there before is remembered and put
        // back at the end.
        fPreviousMessages = CMessageWindow::SetHost(&fMessages);
        SetDesktop(&fDesktop);
    }
    // The globals point at members of the bench, so they are released here, before those members
    // are destroyed.
    ~EngineBench()
    {
        SetProgressHost(nullptr);
        SetConfirmHost(nullptr);
        CMessageWindow::SetHost(fPreviousMessages);
        SetDesktop(nullptr);
        exportTranslators = nullptr;
        Scripts().clear();
    }

    std::string In(const std::string& name) const { return fHome / ("in/" + name); }

    // A source file of that name whose importer follows the script.
    ImportScript& Source(const std::string& name, const std::string& bytes = "content")
    {
        // The file and the script share the name as their key. Asking again for the same name
        // rewrites the file and returns the script already there.
        CTestFolder::Write(In(name), bytes);
        return Scripts()[name];
    }

    // A one-sheet script whose main story is the chunks.
    static void MainStory(ImportScript& s, std::vector<ScriptChunk> chunks)
    {
        // The sheet is appended, so a second call on the same script gives it a second sheet.
        ScriptSheet sheet;
        ScriptStory main;
        main.chunks = std::move(chunks);
        sheet.stories.push_back(main);
        s.sheets.push_back(sheet);
    }

    // Runs the import task over the named sources (in the "in" folder).
    int16_t Convert(const std::vector<std::string>& names, CFile* log = nullptr, int16_t withProgress = 1)
    {
        CTypeArray input;
        for (const std::string& n : names) {
            HFSUniStr255 name{}, folder{};
            hfscpy(name, n.c_str());
            // The folder is joined without a separator because the home's path already ends in a
            // slash.
            hfscpy(folder, (fHome.Path() + "in/").c_str());
            input.AddType(CType(name, folder), 0);
        }
        // The block is wiped before each run, so no setting or result of the run before carries
        // over.
        std::memset((void*)&fBlock, 0, sizeof fBlock);
        fBlock.importRegistry = fImportRegistry.get();
        fBlock.exportRegistry = fExportRegistry.get();
        fBlock.input = &input;
        // The result lists belong to the bench, so tests can read them after the run; they are
        // emptied first to hold this run's results only.
        fWords.DeleteAll();
        fSheets.DeleteAll();
        fBlock.wordResults = &fWords;
        fBlock.sheetResults = &fSheets;
        fBlock.logFile = log;
        fBlock.uniqueName = 1;
        fBlock.engineNames = 1;
        fBlock.paperKind = 2;
        fBlock.importerIndex = -1;
        fBlock.exporterIndex = -1;
        fBlock.notesAtEnd = fNotesAtEnd;
        int16_t code = CImportTask::CreateImportTask(&fBlock, withProgress);
        // The list is a local variable, so the pointer to it must not outlive this call.
        fBlock.input = nullptr;
        return code;
    }

    // The intermediate document of a source name, as its path in the temporary folder.
    static std::string Intermediate(const std::string& stem) { return Utf8(gTempFolder) + stem + ".xml"; }

    // Declared first and so destroyed last, after the other members that may still refer to files
    // in it.
    CTestFolder fHome;
    XDescribe fWordImp, fSheetImp, fWordExp, fSheetExp;
    XDescTable fImports[3];
    XDescTable fExports[3];
    // Declared after the descriptions and tables they were built from, so they are destroyed
    // before them.
    std::unique_ptr<CTranslator> fImportRegistry, fExportRegistry;
    XEngineBlock fBlock;
    int16_t fNotesAtEnd = 0; // the run's notes-at-end option
    CTypeArray fWords, fSheets;
    PFakeProgressHost fProgress;
    PFakeConfirmHost fConfirm;
    CFakeMessageHost fMessages;
    CMessageHost* fPreviousMessages = nullptr;
    PFakeDesktop fDesktop;
};
