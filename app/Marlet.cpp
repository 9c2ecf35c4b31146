#include "Marlet.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include <libxml/parser.h>

#include "BAlloc.h"
#include "BArrays.h"
#include "BCommon.h"
#include "BComplain.h"
#include "BEngine.h"
#include "BEngineTask.h"
#include "BExporter.h"
#include "BFailure.h"
#include "BFile.h"
#include "BFolders.h"
#include "BFormat.h"
#include "BImporter.h"
#include "BDesktop.h"
#include "BLanguage.h"
#include "BMainWindow.h"
#include "BMessageWindow.h"
#include "BNotificationWindow.h"
#include "BPrefWindow.h"
#include "BPreferences.h"
#include "BRelationship.h"
#include "BString.h"
#include "BUnicode.h"
#include "BTranslator.h"
#include "PLocalizations.h"

int16_t gFullInterface = 0;
int16_t gWasStarted = 0;
int16_t gQuitting = 0;
char* CURRENT_LANGUAGE = nullptr;
CTypeArray* gDocumentList = nullptr;

namespace {

// Localized strings of this module.
enum : int16_t {
    kStrLogName = 10002,
    kStrOneConverted = 10147,
    kStrManyConverted = 10148,
    kStrOneOfKind = 10149,
    kStrManyOfKind = 10150,
    kStrNextToOne = 10151,
    kStrNextToMany = 10152,
    kStrOneRedirected = 10153,
    kStrAllRedirected = 10154,
    kStrOneInVolume = 10155,
    kStrManyInVolume = 10156,
    kStrOneInFolder = 10157,
    kStrManyInFolder = 10158,
    kStrRedirectedOne = 10161,
    kStrRedirectedMany = 10162,
    kStrNoLogFolder = 10190,
    kStrNoTempFolder = 10191,
    kStrMarkerFile = 10705,
    kStrOutputFolderName = 10724,
    kStrUsage = 10801,
    kStrNoSuchDocument = 10802,
    kStrBadPath = 10803,
    kStrBadOption = 10804,
    kStrUsageText = 10808,
    kStrUsageOptions = 10809,
    kStrNotConverted = 10805,
    kStrNoImporter = 10806,
    kStrFailed = 10807,
    kStrIsEmpty = 10810,
    kStrIsProtected = 10811,
    kStrIsDamaged = 10812,
    kStrNothingConverted = 10813,
    kStrNotWritten = 10814,
};

const size_t kParagraphRoom = 1024;
const size_t kNotificationRoom = 4096;
const size_t kXMLMessageRoom = 528;

// 16-bit units as UTF-8 for the terminal; an unpaired surrogate becomes U+FFFD.
std::string Narrow(const uint16_t* s)
{
    return UnitsToUTF8(s, s ? (size_t)Bxstrlen(s) : 0);
}

const uint16_t* Units(const std::u16string& s) { return (const uint16_t*)s.c_str(); }

// Appends a 0-terminated text to out within room units (terminator included).
void Append(uint16_t* out, size_t room, const uint16_t* text)
{
    size_t used = (size_t)Bxstrlen(out);
    size_t n = (size_t)Bxstrlen(text);
    if (used + 1 >= room) return;
    n = Bcut16(text, n, room - 1 - used);
    std::memcpy(out + used, text, n * sizeof(uint16_t));
    out[used + n] = 0;
}

// The default output folder as the notices name it: its full path, so that the user can
// find the outputs sent there. Asked only after outputs were written into it.
const uint16_t* OutputFolderName(uint16_t (&name)[256])
{
    HFSUniStr255* folder = GetOutputFolder();
    int n = folder ? folder->length : 0;
    if (n > 1 && folder->unicode[n - 1] == '/') n--;
    if (n > 255) n = 255;
    for (int i = 0; i < n; i++) name[i] = folder->unicode[i];
    name[n] = 0;
    if (n == 0) Bstrget(name, kStrOutputFolderName);
    return name;
}

// The request's log file, created and opened in the folder its setting names; null when
// no log is kept. Creating or opening may fail: the engine is handed the object anyway.
CFile* OpenLogFile()
{
    if (gPreferences.keepLog == 0) return nullptr;
    CFile* log = nullptr;
    try {
        HFSUniStr255 folder{};
        if (gPreferences.keepLog == 2) {
            JoinPath(gPreferences.logFolderName, gPreferences.logFolderParent, folder);
            ClosePath(folder);
        } else {
            folder = gLogsFolder;
        }
        if (folder.length <= 1) {
            // The log folder could not be made: the request stops rather than log into "/".
            CComplain::Complain(nullptr, (int16_t)kStrNoLogFolder, kMessageStopIcon);
            FailedErr(kFailSilent, __LINE__, __FILE__);
        }
        MakeFolder(folder);
        HFSUniStr255 name{};
        MakeLogName(*CurrTime(), name);
        // Runs started in the same second keep logs of their own: the name is taken with an
        // exclusive create, numbered while another run holds it.
        for (int n = 1; n <= 100; n++) {
            if (n > 1) NumberLogName(name, n);
            delete log;
            log = new CFile(name, folder, BFourCC("TEXT"), BFourCC("ttxt"), 1, 0);
            short err = log->Create(0);
            if (err == 0) {
                log->Open();
                break;
            }
            if (err != kDupFNErr) break;
            MakeLogName(*CurrTime(), name);
            if (n == 100) {
                delete log;
                log = nullptr;
            }
        }
    } catch (CFail& f) {
        f.Hook();
        if (f.fError == kFailSilent) {
            delete log;
            throw;
        }
        // A log that cannot be had does not stop the request.
    } catch (std::bad_alloc&) {
    }
    return log;
}

void Usage(FILE* to, const char* program, bool whole)
{
    const char* slash = std::strrchr(program, '/');
    uint16_t text[512];
    Bprint(text, (int16_t)kStrUsage, slash ? slash + 1 : program);
    std::string out = Narrow(text);
    out += '\n';
    if (whole) {
        // The paragraphs are shown whole, however long the texts of the table grow.
        for (int16_t id : {kStrUsageText, kStrUsageOptions}) {
            uint16_t* paragraph = Bstrget(id);
            if (!paragraph) continue;
            out += '\n';
            out += Narrow(paragraph);
            out += '\n';
            XFree(paragraph);
        }
    }
    std::fputs(out.c_str(), to);
}

// A command-line path as a job entry: the path made absolute, its folder resolved as the
// file system sees it, the name kept as given (a link stays a link). 0 or the failure.
int16_t PathToEntry(const std::string& argument, CType& entry)
{
    std::string path = argument;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return kFailNot;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return kFailNot;
        path = std::string(cwd) + "/" + path;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return -43; // fnfErr

    std::string folder, name;
    size_t slash = path.rfind('/');
    name = path.substr(slash + 1);
    folder = path.substr(0, slash + 1);
    if (name == "." || name == "..") {
        // The folder itself: take its canonical path whole.
        char real[PATH_MAX];
        if (!realpath(path.c_str(), real)) return -43;
        std::string r = real;
        slash = r.rfind('/');
        name = r.substr(slash + 1);
        folder = r.substr(0, slash + 1);
    } else {
        char real[PATH_MAX];
        if (!realpath(folder.c_str(), real)) return -43;
        folder = real;
        if (folder.back() != '/') folder += '/';
    }

    HFSUniStr255 n{}, f{};
    if (!UTF8ToName(name.data(), name.size(), n) || !UTF8ToName(folder.data(), folder.size(), f)) return -37; // bdNamErr
    entry = CType(n, f);
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Start-up

void GetEncodingAndLanguage()
{
    if (!gLanguage) {
        CLanguage* tables = new CLanguage; // becomes gLanguage; raises when a table is missing
        (void)tables;
    }
    CURRENT_ENCODING = 0;
    try {
        std::vector<std::string> preferred = platform::PreferredLocalizations(platform::BundleLocalizations());
        if (preferred.empty()) return;
        char language[256];
        Bstrcpy(language, preferred.front().c_str(), sizeof language);
        XFree(CURRENT_LANGUAGE);
        CURRENT_LANGUAGE = XStrDup(language);
        if (Bstrcmp(language, "English", 0) == 0) CURRENT_ENCODING = 0;
        else if (Bstrcmp(language, "Japanese", 0) == 0) CURRENT_ENCODING = 1;
    } catch (CFail& f) {
        f.Hook();
    } catch (std::exception&) {
    }
}

void DoStart()
{
    xmlSetStructuredErrorFunc(nullptr, DoStructuredErrorFunction);
    ExFormat::ReadINTLRecords();

    if (!importTranslators) importTranslators = new (std::nothrow) CTranslator(importDescTable);
    FAILED_NIL(importTranslators);
    if (!exportTranslators) exportTranslators = new (std::nothrow) CTranslator(exportDescTable);
    FAILED_NIL(exportTranslators);

    SetDefaultPreferences(gPreferences);

    if (!gRelationshipsTable) gRelationshipsTable = new (std::nothrow) CRelationshipsTable(nullptr);
    FAILED_NIL(gRelationshipsTable);

    ReadPreferences();
}

void DoStructuredErrorFunction(void*, xmlError* error)
{
    if (!error || error->level != XML_ERR_FATAL) return;
    if (gLooking == 1) return;
    try {
        char message[kXMLMessageRoom];
        const char* text = error->message ? error->message : "";
        size_t n = Bcut8(text, std::strlen(text), sizeof message - 1);
        std::memcpy(message, text, n);
        message[n] = 0;
        while (n > 0 && (message[n - 1] == '\n' || message[n - 1] == '\r')) message[--n] = 0;
        // Kept for the failure of the document being read, which names the document and
        // the part (the parse answers the silent code, so nothing else shows it).
        SetFailureDetail(message);
    } catch (CFail& f) {
        f.Hook();
    } catch (std::exception&) {
    }
    // No failure is raised here: the hook may run inside the library's own frames. The
    // parse that met the error answers the silent code once the library has returned.
}

void BareAlert(const char* format, ...)
{
    char whole[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(whole, sizeof whole, format, args);
    va_end(args);
    // At most 255 bytes, never half a character.
    char text[256];
    size_t n = Bcut8(whole, std::strlen(whole), sizeof text - 1);
    std::memcpy(text, whole, n);
    text[n] = 0;
    std::fputs(text, stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

// ---------------------------------------------------------------------------
// Requests

void NumberLogName(HFSUniStr255& name, int n)
{
    // "Conversions ... .txt" becomes "Conversions ... 2.txt".
    int dot = name.length;
    for (int i = name.length - 1; i >= 0; i--)
        if (name.unicode[i] == '.') {
            dot = i;
            break;
        }
    char digits[16];
    int d = std::snprintf(digits, sizeof digits, " %d", n);
    if (name.length + d > 255) return;
    std::memmove(name.unicode + dot + d, name.unicode + dot, (size_t)(name.length - dot) * sizeof(uint16_t));
    for (int i = 0; i < d; i++) name.unicode[dot + i] = (uint16_t)digits[i];
    name.length = (uint16_t)(name.length + d);
}

void MakeLogName(const tm& when, HFSUniStr255& name)
{
    char text[512];
    Bprint(text, (int16_t)kStrLogName, (int32_t)(when.tm_year + 1900), (int32_t)(when.tm_mon + 1),
           (int32_t)when.tm_mday, (int32_t)when.tm_hour, (int32_t)when.tm_min, (int32_t)when.tm_sec);
    // A name holds no separator and fits its record.
    for (char* p = text; *p; p++)
        if (*p == '/') *p = '-';
    size_t n = Bcut8(text, std::strlen(text), 255);
    text[n] = 0;
    std::memset(&name, 0, sizeof name);
    if (!UTF8ToName(text, n, name)) hfscpy(name, "log.txt");
}

void BuildNotification(ConverterPrefs& settings, const char* kind, int32_t count, uint16_t* out, size_t room)
{
    if (!out || room == 0) return;
    out[0] = 0;
    uint16_t folderName[256];
    uint16_t where[kParagraphRoom];
    where[0] = 0;
    bool one = count == 1;
    switch (settings.destinationMode) {
    case kNextToSource:
        if (one && settings.redirectCount == 1)
            Bprint(where, (int16_t)kStrOneRedirected, OutputFolderName(folderName));
        else if (one)
            Bprint(where, (int16_t)kStrNextToOne);
        else if (settings.redirectCount == count)
            Bprint(where, (int16_t)kStrAllRedirected, OutputFolderName(folderName));
        else
            Bprint(where, (int16_t)kStrNextToMany);
        break;
    case kChosenFolder:
        if (settings.chosenDisplay.length)
            Bprint(where, (int16_t)(one ? kStrOneInVolume : kStrManyInVolume), settings.chosenDisplay);
        else
            Bprint(where, (int16_t)(one ? kStrOneInFolder : kStrManyInFolder), settings.chosenName);
        break;
    case kAskEachTime:
        if (settings.destDisplay.length)
            Bprint(where, (int16_t)(one ? kStrOneInVolume : kStrManyInVolume), settings.destDisplay);
        else
            Bprint(where, (int16_t)(one ? kStrOneInFolder : kStrManyInFolder), settings.askedName);
        break;
    default:
        break;
    }

    char exporter[64];
    Bstrcpy(exporter, settings.exporterName, sizeof exporter);
    if (exportTranslators) {
        int32_t position = 0;
        if (XDescribe* d = exportTranslators->GetTranslator(exporter, position)) Bstrcpy(exporter, d->name, sizeof exporter);
    }

    const uint16_t* phrase = where;
    if (one) Bvprint(out, room, (int16_t)kStrOneOfKind, {BArg(kind), BArg((const char*)exporter), BArg(phrase)});
    else Bvprint(out, room, (int16_t)kStrManyOfKind, {BArg(count), BArg(kind), BArg((const char*)exporter), BArg(phrase)});
}

void DoPreferences(Preferences* prefs, int16_t* requestOnly)
{
    // Without windows (the command line) the request keeps the settings it has; the file
    // is written whichever way the window closed.
    if (WindowHost()) RunPreferencesWindow(prefs, requestOnly);
    WritePreferences();
}

void DoConvert(CTypeArray* input, CTypeArray* wordResults, CTypeArray* sheetResults, int16_t askPreferences)
{
    Preferences* saved = nullptr;
    int16_t requestOnly = 0;
    CFile* log = nullptr;
    try {
        saved = new Preferences;
        *saved = gPreferences;

        if (askPreferences == 1) {
            GetInFront();
            DoPreferences(&gPreferences, &requestOnly);
        }

        // The intermediate documents need their folder: one that could not be made stops
        // the request rather than filling "/".
        if (gTempFolder.length <= 1) {
            CComplain::Complain(nullptr, (int16_t)kStrNoTempFolder, kMessageStopIcon);
            FailedErr(kFailSilent, __LINE__, __FILE__);
        }
        log = OpenLogFile();
        GetConversionSettings();

        XEngineBlock block;
        std::memset(&block, 0, sizeof block);
        block.importRegistry = importTranslators;
        block.exportRegistry = exportTranslators;
        block.input = input;
        block.wordResults = wordResults;
        block.sheetResults = sheetResults;
        block.entryList = gDocumentList;
        block.logFile = log;
        block.uniqueName = 1;
        block.engineNames = 1;
        block.paperKind = 2;
        block.importerIndex = -1;
        block.exporterIndex = -1;
        gPreferences.docx.redirectCount = 0;
        gPreferences.xlsx.redirectCount = 0;

        if (CImportTask::CreateImportTask(&block, 1) == 0) {
            int32_t w = wordResults ? wordResults->GetSize() : 0;
            int32_t s = sheetResults ? sheetResults->GetSize() : 0;
            int32_t total = w + s;
            int32_t redirected = (int32_t)gPreferences.docx.redirectCount + gPreferences.xlsx.redirectCount;
            if (total >= 1) {
                if (gPreferences.endOfRun & 1) CFile::PlaySoundFile(gPreferences.soundName, gPreferences.soundsFolder);
                uint16_t folderName[256];
                uint16_t text[kNotificationRoom];
                text[0] = 0;
                if (gPreferences.endOfRun & 2) {
                    if (total == 1) Bprint(text, (int16_t)kStrOneConverted);
                    else Bprint(text, (int16_t)kStrManyConverted, total);
                    uint16_t paragraph[kParagraphRoom];
                    if (w >= 1) {
                        BuildNotification(gPreferences.docx, "docx", w, paragraph, kParagraphRoom);
                        Append(text, kNotificationRoom, paragraph);
                    }
                    if (s >= 1) {
                        if (w >= 1) Append(text, kNotificationRoom, BXLit(u"\r\r"));
                        BuildNotification(gPreferences.xlsx, "xlsx", s, paragraph, kParagraphRoom);
                        Append(text, kNotificationRoom, paragraph);
                    }
                    CNotificationWindow::Notification(text, redirected > 0 ? 1 : 0);
                } else if (redirected > 0) {
                    if (redirected == 1) Bprint(text, (int16_t)kStrRedirectedOne, OutputFolderName(folderName));
                    else Bprint(text, (int16_t)kStrRedirectedMany, redirected, OutputFolderName(folderName));
                    CNotificationWindow::Notification(text, 1);
                }
            }
        }
    } catch (CFail& f) {
        f.Hook();
    } catch (std::exception&) {
    }
    // Settings made for this request only never outlive it, also when it failed.
    if (requestOnly == 1 && saved) gPreferences = *saved;
    delete log;
    delete saved;
}

namespace {

// 1 when no importer read the item (or it was handed to another application).
bool Unread(const CType& e)
{
    return e.fCode == kFailNoTranslator || e.fCode == kFailRefused || e.fCode == kFailHandled;
}

// 1 when the name ends in the extension of a kind of document the system converts.
bool DocumentName(const HFSUniStr255& name)
{
    char utf8[1024];
    hfscpy(utf8, name);
    const char* dot = std::strrchr(utf8, '.');
    if (!dot) return false;
    for (const char* ext : {".docx", ".docm", ".dotx", ".xlsx", ".xlsm", ".xltx"})
        if (Bstrcmp(dot, ext, 0) == 0) return true;
    return false;
}

// Reports the documents of a request that were not converted, and answers their number.
// Every item named on the command line counts. Of the items found inside named folders,
// those that no importer reads count only when their names say they are documents of a
// kind the system converts: other files are no documents. A run of one document has shown
// its own message; a run of several is silent, so its failures are listed here, as are
// the items that the registry turned away before the run. A document that imported but
// has no result (no exporter took it) is counted too.
int32_t ReportFailures(CTypeArray& input, CTypeArray& documents, int32_t converted)
{
    int32_t queued = 0, imported = 0;
    for (int32_t i = 1; i <= documents.GetSize(); i++) {
        CType* e = documents.GetType(i);
        if (!e || (e->fCode == kFailRefused && e->fCode2 == 0)) continue;
        queued++;
        if (e->fCode == 0) imported++;
    }
    std::u16string lines;
    int32_t failed = 0;
    for (int32_t i = 1; i <= documents.GetSize(); i++) {
        CType* e = documents.GetType(i);
        if (!e || e->fCode == 0) continue;
        if (Unread(*e) && input.GetType(*e) == 0 && !DocumentName(e->fName)) continue;
        failed++;
        bool turnedAway = e->fCode == kFailRefused && e->fCode2 == 0;
        if (!turnedAway && queued <= 1) continue; // the engine has shown it
        uint16_t text[1024];
        const uint16_t* full = e->Full();
        if (Unread(*e)) {
            int16_t reason = 0;
            int16_t kind = UnreadableKind(*e, &reason);
            int16_t id = kind == kUnreadableEmpty ? kStrIsEmpty : kind == kUnreadableProtected ? kStrIsProtected : kStrNoImporter;
            if (kind == kUnreadableDamaged) {
                uint16_t why[256];
                Bstrget(why, sizeof why / sizeof why[0], reason);
                Bvprint(text, 1024, (int16_t)kStrIsDamaged, {BArg(full), BArg((const uint16_t*)why)});
            } else {
                Bvprint(text, 1024, id, {BArg(full)});
            }
        } else if (e->fCode == kFailSilent && !e->fMessage[0] && UnreadableKind(*e) == kUnreadableProtected) {
            // Refused by the encrypted-package reader: its message was shown, its code is no reason.
            Bvprint(text, 1024, (int16_t)kStrIsProtected, {BArg(full)});
        } else if (e->fMessage[0] && (e->fCode == kFailDamaged || e->fCode == kFailSilent)) {
            // The reason is UTF-8 (part names, the parser's words).
            const std::u16string why = UTF8ToUnits(e->fMessage);
            Bvprint(text, 1024, (int16_t)kStrIsDamaged, {BArg(full), BArg((const uint16_t*)why.c_str())});
        } else {
            Bvprint(text, 1024, (int16_t)kStrFailed, {BArg(full), BArg((int32_t)e->fCode)});
        }
        lines += u"\n"; // the terminal shows a carriage return as no line end
        for (int32_t k = 0; text[k]; k++) lines += (char16_t)text[k];
    }
    if (imported > converted) {
        failed += imported - converted;
        // Read, but no exporter wrote them: said in words, not left to the exit status.
        uint16_t text[1024];
        Bvprint(text, 1024, (int16_t)kStrNotWritten, {BArg(imported - converted)});
        lines += u"\n";
        for (int32_t k = 0; text[k]; k++) lines += (char16_t)text[k];
    }
    if (!lines.empty()) {
        uint16_t head[256];
        Bvprint(head, 256, (int16_t)kStrNotConverted, {BArg(failed)});
        std::u16string text;
        for (int32_t k = 0; head[k]; k++) text += (char16_t)head[k];
        text += lines;
        // Shown whole: a batch can list more failures than a formatted message holds.
        const uint16_t none[1] = {0};
        CMessageWindow::Message(Units(text), none, kMessageStopIcon);
    }
    return failed;
}

} // namespace

int32_t MakeJobEntries(const std::vector<std::string>& paths, CTypeArray& input)
{
    // A bad argument is reported and left out; the others are still converted.
    int32_t bad = 0;
    for (const std::string& path : paths) {
        CType entry;
        int16_t err = PathToEntry(path, entry);
        if (err != 0) {
            std::u16string shown = UTF8ToUnits(path);
            CComplain::Complain(nullptr, (int16_t)(err == -43 ? kStrNoSuchDocument : kStrBadPath), kMessageStopIcon,
                                Units(shown));
            bad++;
            continue;
        }
        input.AddType(entry, 1);
    }
    return bad;
}

int16_t OpenDocuments(const std::vector<std::string>& paths, int16_t askPreferences, int32_t& failed)
{
    failed = 0;
    int16_t code = 0;
    CTypeArray* input = nullptr;
    CTypeArray* wordResults = nullptr;
    CTypeArray* sheetResults = nullptr;
    CTypeArray* documents = nullptr;
    try {
        input = new CTypeArray;
        wordResults = new CTypeArray;
        sheetResults = new CTypeArray;
        documents = new CTypeArray;
        int32_t bad = MakeJobEntries(paths, *input);
        int32_t converted = 0;
        if (input->GetSize() > 0) {
            // Without a main window, the request's own list stands for its list of documents:
            // the engine marks there how each document fared.
            gDocumentList = documents;
            DoConvert(input, wordResults, sheetResults, askPreferences);
            gDocumentList = nullptr;
            converted = wordResults->GetSize() + sheetResults->GetSize();
            failed = ReportFailures(*input, *documents, converted);
            KeepDocuments(*documents);
        }
        failed += bad;
        // A request that found nothing to convert has not done what was asked, and says so.
        if (failed == 0 && converted == 0) {
            failed = 1;
            CComplain::Complain(nullptr, (int16_t)kStrNothingConverted, kMessageStopIcon);
        }
    } catch (CFail& f) {
        f.Hook();
        code = f.fError != 0 ? f.fError : (int16_t)kFailNot;
    } catch (std::bad_alloc&) {
        code = kFailNil;
    }
    gDocumentList = nullptr;
    delete input;
    delete wordResults;
    delete sheetResults;
    delete documents;
    if (gWasStarted == 0) DoExit();
    return code;
}

void DoExit()
{
    CloseMainWindow();
    WritePreferences();
    gQuitting = 1;
    QuitDesktopLoop();
}

// ---------------------------------------------------------------------------
// The process entry

int MarletMain(int argc, char** argv)
{
    const char* program = argc > 0 && argv[0] ? argv[0] : "marlet";
    std::vector<std::string> paths;
    bool options = true;
    bool desktopOption = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--desktop") {
            desktopOption = true;
        } else if (options && (a == "--help" || a == "-h")) {
            Usage(stdout, program, true);
            return 0;
        } else if (options && a.size() > 1 && a[0] == '-') {
            uint16_t text[512];
            std::u16string shown = UTF8ToUnits(a);
            Bprint(text, (int16_t)kStrBadOption, Units(shown));
            std::string line = Narrow(text);
            line += '\n';
            std::fputs(line.c_str(), stderr);
            Usage(stderr, program, false);
            return 2;
        } else {
            paths.push_back(a);
        }
    }
    // On a display, without documents or when the file manager hands some over, the
    // desktop program runs; otherwise the command line does.
    // (Tests never open windows unasked.)
    bool desktop = desktopOption || (paths.empty() && !getenv("MARLET_TEST") && DesktopAvailable());
    if (paths.empty() && !desktop) {
        Usage(stderr, program, false);
        return 2;
    }
    if (desktop && !DesktopAvailable()) {
        std::fputs("No display can be opened for the windows.\n", stderr);
        return 2;
    }

    try {
        GetEncodingAndLanguage();
        GetBaseFolder();
        GetTempFolder();
        GetWorkFolder();
        GetLogsFolder();
        uint16_t marker[256];
        Bstrget(marker, kStrMarkerFile);
        CFile markerFile(marker, gBaseFolder);
        gFullInterface = markerFile.Check() == 1 ? 1 : 0;
        DoStart();
    } catch (CFail& f) {
        f.Hook();
        if (f.fError != kFailSilent) {
            char text[512];
            Bprint(text, "Could not start the application because of error %d that occured at %s:%d.", (int32_t)f.fError,
                   f.fFile ? f.fFile : "", (int32_t)f.fLine);
            BareAlert("%s", text);
        }
        return 1;
    }

    if (desktop) {
        // GtkApplication takes the documents as its own arguments (its open signal).
        std::vector<char*> args{argv[0]};
        for (std::string& p : paths) args.push_back(p.data());
        args.push_back(nullptr);
        return DesktopMain((int)args.size() - 1, args.data());
    }

    int32_t failed = 0;
    int16_t code = OpenDocuments(paths, 0, failed);
    return code == 0 && failed == 0 ? 0 : 1;
}
