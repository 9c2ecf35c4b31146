/*
 * Shows the recent documents and turns menu commands, buttons, activated rows and drops into
 * queued requests; no conversion is started directly from here. fList is the one copy of the list:
 * the handlers look rows up in it, UpdateRecentList redraws the table after a change, and the
 * engine reaches it through gMainWindowList and a change callback. Construction restores the list,
 * options and frame, and destruction stores the list and frame again. InstallDefaultApplication
 * stands apart: it writes a desktop entry for the current user and makes it the default for two
 * document types.
 */
#include "BMainWindow.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "BDesktop.h"
#include "BEngineTask.h"
#include "BFailure.h"
#include "BFile.h"
#include "BFolders.h"
#include "BComplain.h"
#include "BConfirmWindow.h"
#include "BMessageWindow.h"
#include "BPreferences.h"
#include "BString.h"
#include "Marlet.h"
#include "BResources.h"
#include "PDesktop.h"

CMainWindow* gMainWindow = nullptr;

namespace {

enum : int16_t {
    kStrFailure = 10102,
    kStrAskMappings = 10136,
    kStrNoMappings = 10189,
    kStrListFile = 10704,
    kStrHelpFolder = 10721,
    kStrWebAddress = 10731,
};

const char kDesktopEntry[] = "marlet.desktop";
const char* const kDocumentTypes[] = {
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
};

std::string Localized8(int16_t id)
{
    uint16_t text[512];
    // Zeroed first, so that the text reads as empty if the lookup writes nothing.
    std::memset(text, 0, sizeof text);
    Bstrget(text, id);
    return WUTF8(WUnits(text));
}

std::string PathOf(const HFSUniStr255& folder)
{
    std::string s;
    NameToUTF8(folder, s);
    return s;
}

// Writes the bytes into a new file beside path that then replaces it: a crash never
// leaves a torn file. Answers true when the file was replaced.
bool WriteReplacing(const std::string& path, const std::string& bytes)
{
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // swaps the files in one step.
    std::string tmp = path + ".new";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered, so the loop goes on from where it stopped.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    // The bytes are forced to disk before the rename; otherwise a crash could leave the final name
    // on a file whose contents never arrived.
    bool ok = done == bytes.size() && fsync(fd) == 0;
    // close stands first in the expression so that it runs even when an earlier step failed.
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
    // Removes the unfinished copy; the file at path is still the old one.
    unlink(tmp.c_str());
    return false;
}

void ShowFailure(CFail& f)
{
    f.Hook();
    if (f.fError != kFailSilent) CComplain::Complain(&f, (int16_t)kStrFailure, kMessageStopIcon);
}

bool Exists(const std::string& path)
{
    struct stat st;
    // The link itself is tested and not its target, so a link that leads nowhere still exists.
    return lstat(path.c_str(), &st) == 0;
}

// The project's page is its README in the bundle (localized string 10731 names it); empty
// when the bundle holds none.
std::string ReadMePath()
{
    uint16_t name[256];
    std::memset(name, 0, sizeof name);
    Bstrget(name, kStrWebAddress);
    return WUTF8(WUnits(GetLocalizedFileName(name)));
}

// A full path as a file address: every byte but the unreserved ones and "/" escaped.
std::string FileURL(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes must be unsigned: a negative char would give a wrong index into kHex. A space
    // becomes %20, and the two bytes C3 A9 of an accented e become %C3%A9.
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += (char)c;
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

} // namespace

std::string ListFilePath() { return PathOf(gBaseFolder) + Localized8(kStrListFile); }

// Writes each path as 16-bit units, high byte first whatever the machine's own order, and ends it
// with CR LF. The letter A gives the bytes 00 41, and the line end 00 0D 00 0A. DecodeList reads
// the same form back.
std::string EncodeList(CTypeArray& list)
{
    std::string out;
    auto unit = [&](uint16_t u) {
        out += (char)(u >> 8);
        out += (char)(u & 0xFF);
    };
    for (int32_t i = 1; i <= list.GetSize(); i++) {
        CType* e = list.GetType(i);
        if (!e) continue;
        for (const uint16_t* p = e->Full(); *p; p++) unit(*p);
        unit(0x000D);
        unit(0x000A);
    }
    return out;
}

void DecodeList(const std::string& bytes, std::vector<std::u16string>& paths)
{
    // An odd last byte is ignored: 7 bytes give 3 units.
    size_t units = bytes.size() / 2;
    std::u16string line;
    auto flush = [&](bool ended) {
        // A line ends with CR LF, which the path does not keep.
        size_t keep = !ended ? line.size() : line.size() >= 2 ? line.size() - 2 : 0;
        // An empty line has nothing left once CR LF is taken off and is dropped, as is a line that
        // starts with a zero unit.
        if (keep > 0 && line[0] != 0) paths.push_back(line.substr(0, keep));
        line.clear();
    };
    for (size_t i = 0; i < units; i++) {
        char16_t u = (char16_t)((unsigned char)bytes[2 * i] << 8 | (unsigned char)bytes[2 * i + 1]);
        line += u;
        if (u == 0x000A) flush(true);
    }
    // A last line without a line end is kept at its full length.
    if (!line.empty()) flush(false);
}

std::u16string CMainWindow::RowText(int32_t position, const CType& entry)
{
    uint16_t text[1024];
    // Here %u takes a string of units and not a number as in printf: the third entry reads 3, a
    // space and its path.
    Bvprint(text, 1024, BXLit(u"%d %u"), {BArg(position), BArg((const uint16_t*)entry.Full())});
    return WUnits(text);
}

CMainWindow::CMainWindow() : CWindow("Window", "Main", 5000), fList(new CTypeArray)
{
    // The globals are set before HandleInitialize, so that code reached from there already finds
    // this window and its list.
    gMainWindow = this;
    gMainWindowList = fList;
    // The callback goes through the global and not through this, so a call made after the window
    // is gone does nothing.
    gMainWindowListChanged = [] {
        if (gMainWindow) gMainWindow->UpdateRecentList();
    };
    HandleInitialize();
    PopulateHelpMenu();
    UpdateRecentList();
}

CMainWindow::~CMainWindow()
{
    // An exception that left a destructor would end the program, so a failure to store the state
    // is caught here and the cleanup below still runs.
    try {
        int32_t left = 0, top = 0, width = 0, height = 0;
        fWindow->GetPosition(left, top);
        fWindow->GetSize(width, height);
        gPreferences.frameSaved = 1;
        gPreferences.frameTop = (int16_t)top;
        gPreferences.frameLeft = (int16_t)left;
        gPreferences.frameHeight = (int16_t)height;
        gPreferences.frameWidth = (int16_t)width;
        // The frame is stored with the interface it belongs to, since HandleInitialize uses it
        // again just for that one.
        gPreferences.savedFrameInterface = gFullInterface;
        if (gFullInterface == 1) SaveRecentList();
    } catch (CFail& f) {
        f.Hook();
    } catch (std::exception&) {
    }
    if (gMainWindow == this) gMainWindow = nullptr;
    // Cleared just while they still point at this window's list, so that a list set by someone
    // else stays in place.
    if (gMainWindowList == fList) {
        gMainWindowList = nullptr;
        gMainWindowListChanged = nullptr;
    }
    delete fList;
}

void CloseMainWindow()
{
    CMainWindow* w = gMainWindow;
    // Cleared before the deletion, so that code called while the window is being destroyed finds
    // no main window instead of one half gone.
    gMainWindow = nullptr;
    delete w;
}

int16_t CMainWindow::HandleInitialize()
{
    if (gFullInterface == 1) LoadRecentList();
    SetCheckboxValue(kDumpMessages, gPreferences.dumpMessages);
    SetCheckboxValue(kOpenIntermediate, gPreferences.openIntermediate);
    SetCheckboxValue(kKeepBox, gPreferences.checkBox5005);
    // No row is selected yet; HandleCommand switches these buttons on once one is.
    EnableEntryCommands(0);
    // The menus are the window's own: their commands are set once, as they stand.
    HandleUpdate();
    SetMenuItemEnabled(20501, ReadMePath().empty() ? 0 : 1);
    if (gFullInterface != 1) {
        // The compact window shows the area down to control 5001 with even margins.
        PFrame a = fWindow->GetFrame(Index(kSizeLeft)), b = fWindow->GetFrame(Index(kSizeBottom));
        // The right margin repeats the left and the bottom margin the top. With a at left 20, top
        // 12 and 300 wide, and b at top 100 and 40 high, the window becomes 340 by 152.
        fWindow->SetSize(a.left + a.left + a.width, b.top + b.height + a.top);
        SetControlVisible(kList, 0);
        SetControlVisible(kConvertAgain, 0);
        SetControlVisible(kReveal, 0);
        SetControlVisible(kRemove, 0);
    }
    // Comes after the compact size is set, so a saved frame of the same interface wins over it. A
    // frame saved under the other interface is ignored, as its size would not fit this layout.
    if (gPreferences.frameSaved == 1 && gPreferences.savedFrameInterface == gFullInterface) {
        fWindow->Move(gPreferences.frameLeft, gPreferences.frameTop);
        fWindow->SetSize(gPreferences.frameWidth, gPreferences.frameHeight);
    } else {
        fWindow->Center();
    }
    SetWindowVisible(1);
    return 1;
}

int16_t CMainWindow::HandleUpdate()
{
    SetMenuItemEnabled(20101, 1);
    SetMenuItemEnabled(20210, 1);
    for (int32_t c : {20102, 20201, 20202, 20204, 20205, 20206, 20207, 20208}) SetMenuItemEnabled(c, 0);
    return 0;
}

void CMainWindow::EnableEntryCommands(int16_t on)
{
    SetControlEnable(kConvertAgain, on);
    SetControlEnable(kReveal, on);
    SetControlEnable(kRemove, on);
}

int32_t CMainWindow::GetRecentFile(CType** entry)
{
    int32_t row = fWindow->SelectedRow(Index(kList));
    // Rows count from 1, and 0 means that none is selected. A row without an entry is answered as
    // 0 too, so a positive answer comes with a valid entry.
    CType* e = row > 0 ? fList->GetType(row) : nullptr;
    if (!e) row = 0;
    if (entry) *entry = e;
    return row;
}

void CMainWindow::UpdateRecentList()
{
    // The whole table is built anew, because each row shows its position and a removal shifts
    // those after it.
    std::vector<std::u16string> rows;
    for (int32_t i = 1; i <= fList->GetSize(); i++)
        if (CType* e = fList->GetType(i)) rows.push_back(RowText(i, *e));
    fWindow->SetRows(Index(kList), rows);
}

int16_t CMainWindow::HandleCommand(int32_t command)
{
    try {
        CType* entry = nullptr;
        switch (command) {
        case kSizeLeft:
            // Taken without any action, so that it does not fall through to the application's
            // commands.
            return 1;
        case kDumpMessages:
            gPreferences.dumpMessages = GetCheckboxValue(kDumpMessages);
            return 1;
        case kOpenIntermediate:
            gPreferences.openIntermediate = GetCheckboxValue(kOpenIntermediate);
            return 1;
        case kKeepBox:
            gPreferences.checkBox5005 = GetCheckboxValue(kKeepBox);
            return 1;
        case kList:
            // The entry buttons follow the selection: they are on just while the selected row has
            // an entry.
            EnableEntryCommands(GetRecentFile(nullptr) > 0 ? 1 : 0);
            return 1;
        case kConvertAgain:
            if (GetRecentFile(&entry) > 0 && entry) RequestEntry(*entry);
            return 1;
        case kReveal:
            if (GetRecentFile(&entry) > 0 && entry) {
                // A copy, so that OpenPath does not work on the folder kept in the list.
                HFSUniStr255 folder = entry->fFolder;
                OpenPath(folder);
                CFile::LaunchObject(folder);
            }
            return 1;
        case kRemove:
            if (GetRecentFile(&entry) > 0 && entry) {
                // The entry is copied out first: it lives in the list being changed, and a
                // reference to it could die in the middle of the deletion.
                CType gone = *entry;
                fList->DelType(gone);
            }
            UpdateRecentList();
            EnableEntryCommands(0);
            return 1;
        case 20101: {
            XRequest r;
            r.kind = XRequest::kOpenDialog;
            // Queued instead of opened here, so that the dialog does not come up inside a
            // conversion that is still running.
            Request(r);
            return 1;
        }
        case 20104:
            DoTest();
            return 1;
        case 20106:
            RequestQuit();
            return 1;
        case 20207:
            fList->DeleteAll();
            UpdateRecentList();
            EnableEntryCommands(0);
            return 1;
        case 20210:
            DoPreferences(nullptr, nullptr);
            return 1;
        case 20501: {
            std::string readMe = ReadMePath();
            if (readMe.empty()) return 1;
            HFSUniStr255 url{};
            std::string address = FileURL(readMe);
            if (!UTF8ToName(address.data(), address.size(), url)) return 1;
            CFile::LaunchURL(url);
            return 1;
        }
        case 20599:
            DoAbout();
            return 1;
        case 20300:
            // Installing the default application was asked for from the menu.
            InstallDefaultApplication(1);
            return 1;
        default:
            // PopulateHelpMenu gives its items numbers from 20505 up, so this range has to agree
            // with it.
            if (command >= 20505 && command <= 20514) {
                LaunchHelpFile(command);
                return 1;
            }
            DoAppCommand(command);
            // Answers 0 even when DoAppCommand acted on the command.
            return 0;
        }
    } catch (CFail& f) {
        f.Hook();
    } catch (std::exception&) {
    }
    return 0;
}

// Closing this window quits the program, through the same path as the Quit command, so a running
// request is finished first.
void CMainWindow::HandleClose() { RequestQuit(); }

void CMainWindow::HandleActivate(int32_t command, int32_t row)
{
    if (command != kList) return;
    if (CType* e = fList->GetType(row)) RequestEntry(*e);
}

void RequestEntry(const CType& entry)
{
    XRequest r;
    r.kind = XRequest::kEntry;
    // The path travels as text and not as a pointer to the entry, which may have left the list by
    // the time the request runs; the entry is rebuilt from it then.
    r.entry = WUTF8(WUnits(entry.Full()));
    Request(r);
}

int16_t CMainWindow::DragRecive(const std::vector<std::string>& paths, bool option)
{
    CWindow::DragRecive(paths, option);
    // An empty drop is answered with an error code and queues nothing; the base class has already
    // been told of it.
    if (paths.empty()) return -1857;
    XRequest r;
    r.kind = XRequest::kDocuments;
    r.paths = paths;
    r.option = option;
    Request(r);
    return 0;
}

void CMainWindow::LoadRecentList()
{
    try {
        std::ifstream in(ListFilePath(), std::ios::binary);
        // No list file, as on a first start, is no failure: the list just stays empty.
        if (!in) return;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::u16string> paths;
        DecodeList(bytes, paths);
        for (const std::u16string& p : paths) {
            // The inner try limits a failure to its own line, so that one bad path does not cost
            // the rest of the list.
            try {
                std::u16string z = p;
                HFSUniStr255 name{}, folder{};
                SplitPath((const uint16_t*)z.c_str(), name, folder, 0);
                if (name.length == 0) continue;
                CType probe(name, folder);
                std::string full = WUTF8(WUnits(probe.Full()));
                // A document that is gone is not loaded, and so it also drops out of the file at
                // the next save.
                if (!Exists(full)) continue;
                // Command numbers are not in the file. Each entry gets a fresh one that is unique
                // in this list, by which DoAppCommand later finds it.
                probe.SetCommand((uint32_t)fList->UniqueCmnd());
                fList->AddType(probe, 1);
            } catch (CFail& f) {
                f.Hook();
            }
        }
    } catch (CFail& f) {
        f.Hook();
    } catch (std::exception&) {
    }
}

// The result is not used: if writing fails, the earlier list file stays as it was.
void CMainWindow::SaveRecentList() { WriteReplacing(ListFilePath(), EncodeList(*fList)); }

void CMainWindow::PopulateHelpMenu()
{
    try {
        uint16_t name[256];
        Bstrget(name, kStrHelpFolder);
        std::string folder = WUTF8(WUnits(GetLocalizedFileName(name)));
        if (folder.empty()) return;
        DIR* d = opendir(folder.c_str());
        if (!d) return;
        std::vector<std::string> names;
        while (struct dirent* e = readdir(d)) names.push_back(e->d_name);
        closedir(d);
        // readdir gives names in no set order; sorting makes the menu follow the alphabet.
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            // The item shows the name up to .pdf: guide.pdf becomes guide, and as the first one
            // found it gets 20505. Names without .pdf, among them the dot entries, and names with
            // nothing before it are skipped.
            size_t at = n.find(".pdf");
            if (at == std::string::npos || at == 0) continue;
            fWindow->AddMenuItem(20500, 20505 + fHelpCount, WUnits(n.substr(0, at)));
            fHelpCount++;
        }
    } catch (CFail& f) {
        f.Hook();
    } catch (std::exception&) {
    }
}

void CMainWindow::LaunchHelpFile(int32_t command)
{
    try {
        // The file name is rebuilt from the item's text, so that text must stay exactly the name
        // PopulateHelpMenu cut off before .pdf.
        std::u16string item = fWindow->MenuItemText(command);
        if (item.empty()) return;
        uint16_t name[256];
        Bstrget(name, kStrHelpFolder);
        std::string folder = WUTF8(WUnits(GetLocalizedFileName(name)));
        HFSUniStr255 path{};
        std::string full = folder + "/" + WUTF8(item) + ".pdf";
        FAILED_NOT(UTF8ToName(full.data(), full.size(), path));
        CFile::LaunchObject(path);
    } catch (CFail& f) {
        // Shown to the user, unlike a failure while filling the menu, because here a command was
        // given.
        ShowFailure(f);
    }
}

// Answers 1 once the entry is written and the defaults are set, and 0 when there is nothing to do,
// the user declines or a step fails. A force other than 0 skips the question and takes over both
// types.
int16_t CMainWindow::InstallDefaultApplication(int16_t force)
{
    try {
        // Once the user asked for it (from the menu, or yes to the offer), a step that fails is said.
        bool wanted = force != 0;
        // Captures wanted by reference, so a yes given further down makes later failures visible
        // too.
        auto failed = [&wanted] {
            if (wanted) CComplain::Complain(nullptr, (int16_t)kStrNoMappings, kMessageStopIcon);
            return (int16_t)0;
        };
        const char* home = getenv("HOME");
        if (!home || !*home) return failed();
        const char* data = getenv("XDG_DATA_HOME");
        // XDG_DATA_HOME counts when set and not empty; otherwise a home of /home/u gives
        // /home/u/.local/share/applications.
        std::string apps = (data && *data ? std::string(data) : std::string(home) + "/.local/share") + "/applications";
        std::string file = apps + "/" + kDesktopEntry;
        // The kinds whose documents another program opens now: once ours, a kind can be
        // taken over by an application installed since, and the offer stands again.
        const bool missing = !Exists(file);
        std::vector<std::string> taken;
        // Asked only when the answer can change what happens: a missing entry sets every
        // kind anyway, and a question switched off asks nothing.
        if (!force && !missing && !gPreferences.dontAskMappings) {
            for (const char* type : kDocumentTypes) {
                std::string entry;
                // A type for which no default is found is not counted as taken, nor is one that
                // already has this program's entry.
                if (Desktop().DefaultEntry(type, entry) == 0 && !entry.empty() && entry != kDesktopEntry)
                    taken.push_back(type);
            }
        }
        if (!force) {
            if (!missing && taken.empty()) return 0;
            if (CConfirmWindow::Confirm(gPreferences.dontAskMappings, 0, (int16_t)kStrAskMappings) != 1) return 0;
            wanted = true;
        }
        char self[4096];
        // readlink writes no end mark, so one byte is kept free for the zero set below.
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return failed();
        self[n] = 0;
        // The program's path is quoted as the desktop entry rules ask.
        std::string exec = "\"";
        for (const char* p = self; *p; p++) {
            // These four characters keep a special meaning inside double quotes, so each gets a
            // backslash: /opt/a$b is written as "/opt/a\$b".
            if (*p == '"' || *p == '`' || *p == '$' || *p == '\\') exec += '\\';
            exec += *p;
        }
        exec += "\"";
        std::ifstream in(std::string(BGetResourcesFolder()) + "marlet.desktop", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t at = text.find("@EXEC@");
        // A template that cannot be read gives an empty text and so ends here as well.
        if (at == std::string::npos) return failed();
        text.replace(at, 6, exec);
        std::string cut = apps;
        // Makes each parent in turn, starting after the leading slash: /home, /home/u,
        // /home/u/.local and so on. The last folder has no slash after it and needs its own call.
        // Results are ignored, since existing folders answer with an error; a folder that is
        // really lacking shows when the file is written.
        for (size_t at = cut.find('/', 1); at != std::string::npos; at = cut.find('/', at + 1))
            mkdir(cut.substr(0, at).c_str(), 0755);
        mkdir(apps.c_str(), 0755);
        // The entry is written before the defaults are changed, so that no type is pointed at an
        // entry that is not there.
        if (!WriteReplacing(file, text)) return failed();
        // A kind that already opens with this program keeps its setting.
        std::vector<std::string> types = taken;
        if (missing || force) types.assign(std::begin(kDocumentTypes), std::end(kDocumentTypes));
        if (!types.empty() && Desktop().SetDefaultEntry(kDesktopEntry, types) != 0) return failed();
        return 1;
    } catch (CFail& f) {
        ShowFailure(f);
    }
    return 0;
}
