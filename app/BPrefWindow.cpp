/*
 * Edits preferences through a modal window without touching the caller's record until the user
 * confirms. The constructor copies the record and fills the controls from the copy. Run then shows
 * the window, and the commands change the copy and refresh the texts that depend on it. Close
 * notes whether to apply and ends the modal loop, after which Run copies the whole record back or
 * drops the changes. The .docx and .xlsx pages share their code: KindOf turns a command into the
 * settings and control numbers of its page.
 */
#include "BPrefWindow.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BDialogs.h"
#include "BEngineTask.h"
#include "BFailure.h"
#include "BFile.h"
#include "BFolders.h"
#include "BString.h"
#include "BTranslator.h"

namespace {

enum : int16_t { kStrNoApplication = 10001 };

std::string Path(const HFSUniStr255& s)
{
    std::string out;
    NameToUTF8(s, out);
    return out;
}

// The parent path joined with the name, as one folder path.
std::u16string Joined(const HFSUniStr255& name, const HFSUniStr255& parent)
{
    HFSUniStr255 full{};
    JoinPath(name, parent, full);
    return WUnits(full);
}

void SetName(HFSUniStr255& name, const std::string& utf8)
{
    HFSUniStr255 n{};
    if (UTF8ToName(utf8.data(), utf8.size(), n)) name = n;
}

} // namespace

CPrefWindow::CPrefWindow(Preferences* record, int16_t* requestOnly)
    : CWindow("Preferences", "Pref", 4000), fRecord(record), fCopy(nullptr), fRequestOnly(requestOnly)
{
    // The controls are filled from the copy, so it must be complete before HandleInitialize runs.
    fCopy = (Preferences*)XAlloc(sizeof(Preferences));
    FAILED_NIL(fCopy);
    std::memcpy((void*)fCopy, (const void*)record, sizeof(Preferences));
    HandleInitialize();
}

CPrefWindow::~CPrefWindow()
{
    if (fWindow) fWindow->SetModal(false);
    XFree(fCopy);
}

void CPrefWindow::Run()
{
    HandleUpdate();
    fWindow->SetModal(true);
    fWindow->Center();
    SetWindowVisible(1);
    // A Close that came before this point has already asked for the end of the modal state;
    // starting the loop after it would leave the window waiting for a second one.
    if (!fClose) fWindow->RunModal();
    // The whole record is replaced, so a change made to it elsewhere while the window was open is
    // lost.
    if (fClose && fApply) std::memcpy((void*)fRecord, (const void*)fCopy, sizeof(Preferences));
    SetWindowVisible(0);
}

void CPrefWindow::Close(bool apply)
{
    fClose = 1;
    fApply = apply ? 1 : 0;
    fWindow->EndModal();
}

void CPrefWindow::HandleClose() { Close(false); }

int16_t CPrefWindow::HandleInitialize()
{
    Preferences& p = *fCopy;
    // The popup's first item is removed before the translators' names go in, so that it does not
    // stay ahead of them.
    RemoveComboboxItem(kDocxExporter, 0);
    RemoveComboboxItem(kXlsxExporter, 0);
    if (exportTranslators) {
        for (int32_t i = 0; i < exportTranslators->GetSize(); i++) {
            XDescribe* d = exportTranslators->GetTranslator(i);
            if (!d) continue;
            // The two bits are tested apart: a translator with both appears in both lists, and one
            // with neither in no list.
            if (d->flagsC & 0x10) AddComboboxText(kDocxExporter, d->name);
            if (d->flagsC & 0x08) AddComboboxText(kXlsxExporter, d->name);
        }
    }
    // The lookup goes by text, so the names must be in the lists by now. A name that is not found
    // leaves the selection alone.
    SetComboboxText(kDocxExporter, p.docx.exporterName);
    SetComboboxText(kXlsxExporter, p.xlsx.exporterName);
    SetComboboxValue(kDocxDest, p.docx.destinationMode);
    SetComboboxValue(kXlsxDest, p.xlsx.destinationMode);

    for (int32_t k : {kDocxExporter, kXlsxExporter}) {
        Kind kind = KindOf(k);
        SetCheckboxValue(kind.open, kind.settings.openAfter != 0 ? 1 : 0);
        if (kind.settings.openAfter == 0) {
            SetComboboxValue(kind.openWith, 0);
            SetControlEnable(kind.openLabel, 0);
            SetControlEnable(kind.openWith, 0);
        } else {
            // openAfter is one more than the popup's index because 0 is kept for not opening: a
            // stored 2 selects item 1.
            SetComboboxValue(kind.openWith, (int16_t)(kind.settings.openAfter - 1));
        }
    }
    SetCheckboxValue(kKeepLog, p.keepLog != 0 ? 1 : 0);
    if (p.keepLog == 0) {
        SetComboboxValue(kLogWhere, 0);
        SetControlEnable(kLogLabel, 0);
        SetControlEnable(kLogWhere, 0);
    } else {
        SetComboboxValue(kLogWhere, (int16_t)(p.keepLog - 1));
    }
    // endOfRun holds two independent bits, 1 for the sound and 2 for the notice: a value of 3
    // checks both boxes.
    SetCheckboxValue(kSound, (p.endOfRun & 1) ? 1 : 0);
    SetCheckboxValue(kNotify, (p.endOfRun & 2) ? 1 : 0);
    SetControlEnable(kSoundMenu, (p.endOfRun & 1) ? 1 : 0);
    RemoveComboboxItem(kSoundMenu, 0);
    PopulateSoundsMenu();

    // The record stores the negative, so a zero field gives a checked box.
    SetCheckboxValue(kAskMappings, p.dontAskMappings == 0 ? 1 : 0);
    // There is no file-manager menu item to ask about here: its box is not shown, and the
    // record keeps the value it holds.
    SetControlVisible(kAskContextual, 0);
    SetCheckboxValue(kAskMany, p.dontAskManyResults == 0 ? 1 : 0);
    SetCheckboxValue(kAskUnknown, p.dontAskUnrecognised == 0 ? 1 : 0);

    // This setter passes the 1 on unchanged, where SetComboboxValue would make it 2.
    SetCheckboxValue(kTabs, 1);
    if (!fRequestOnly) SetControlEnable(kThisRequest, 0);
    UpdateDestination(p.docx, kDocxDestText);
    UpdateOpenWith(p.docx, kDocxAppText);
    UpdateDestination(p.xlsx, kXlsxDestText);
    UpdateOpenWith(p.xlsx, kXlsxAppText);
    UpdateKeepLog();
    SwitchTabs();
    AlignOnParent();
    return 1;
}

int16_t CPrefWindow::HandleUpdate()
{
    for (int32_t c : kModalDisabledCommands) SetMenuItemEnabled(c, 0);
    return 0;
}

CPrefWindow::Kind CPrefWindow::KindOf(int32_t command)
{
    // The settings member is a reference into the copy, so an assignment through it changes fCopy.
    // A command outside the .xlsx range, such as 4007, gives the .docx page.
    if (command >= kXlsxExporter && command <= kXlsxAppText)
        return Kind{fCopy->xlsx, kXlsxExporter, kXlsxDest, kXlsxDestText, kXlsxOpen, kXlsxOpenLabel, kXlsxOpenWith, kXlsxAppText};
    return Kind{fCopy->docx, kDocxExporter, kDocxDest, kDocxDestText, kDocxOpen, kDocxOpenLabel, kDocxOpenWith, kDocxAppText};
}

// Answers 1 for a command dealt with, and 0 for an unknown one or after an exception. A change
// made to the copy before the exception stays in it.
int16_t CPrefWindow::HandleCommand(int32_t command)
{
    Preferences& p = *fCopy;
    try {
        switch (command) {
        case kOK:
            Close(true);
            return 1;
        case kCancel:
            Close(false);
            return 1;
        case kThisRequest:
            // The flag alone lets the caller tell this from OK, since Close(true) has the record
            // written back in both cases.
            if (fRequestOnly) *fRequestOnly = 1;
            Close(true);
            return 1;
        case kTabs:
            SwitchTabs();
            return 1;
        case kDocxExporter:
        case kXlsxExporter: {
            Kind k = KindOf(command);
            char name[64];
            GetComboboxText(k.exporter, name, sizeof name);
            Bstrcpy(k.settings.exporterName, name, (short)sizeof k.settings.exporterName);
            // The default application is looked up by the exporter's first file type, so it may
            // change with the exporter.
            UpdateOpenWith(k.settings, k.appText);
            return 1;
        }
        case kDocxDest:
        case kXlsxDest: {
            Kind k = KindOf(command);
            int16_t mode = GetComboboxValue(k.dest);
            // The dialog runs only for the chosen-folder item. When it gives no folder,
            // destinationMode still holds the earlier choice, and the popup goes back to it.
            if (mode == kChosenFolder &&
                GetSpecificFolder(k.settings.chosenName, k.settings.chosenParent, &k.settings.chosenDisplay) == 0) {
                SetComboboxValue(k.dest, k.settings.destinationMode);
                mode = k.settings.destinationMode;
            }
            k.settings.destinationMode = mode;
            UpdateDestination(k.settings, k.destText);
            return 1;
        }
        case kDocxOpen:
        case kXlsxOpen: {
            Kind k = KindOf(command);
            if (GetCheckboxValue(k.open) == 0) {
                k.settings.openAfter = kOpenNothing;
                SetControlEnable(k.openLabel, 0);
                SetControlEnable(k.openWith, 0);
            } else {
                SetComboboxValue(k.openWith, 0);
                k.settings.openAfter = kOpenDefault;
                SetControlEnable(k.openLabel, 1);
                SetControlEnable(k.openWith, 1);
            }
            UpdateOpenWith(k.settings, k.appText);
            return 1;
        }
        case kDocxOpenWith:
        case kXlsxOpenWith: {
            Kind k = KindOf(command);
            int16_t value = (int16_t)(GetComboboxValue(k.openWith) + 1);
            // The application is asked for before openAfter changes, so the popup can be restored
            // from it when none is chosen.
            if (value == kOpenChosen && GetSpecificApplication(k.settings.appName, k.settings.appFolder) == 0) {
                SetComboboxValue(k.openWith, (int16_t)(k.settings.openAfter - 1));
                value = k.settings.openAfter;
            }
            k.settings.openAfter = value;
            UpdateOpenWith(k.settings, k.appText);
            return 1;
        }
        case kKeepLog:
            if (GetCheckboxValue(kKeepLog) == 0) {
                p.keepLog = 0;
                SetControlEnable(kLogLabel, 0);
                SetControlEnable(kLogWhere, 0);
            } else {
                SetComboboxValue(kLogWhere, 0);
                p.keepLog = 1;
                SetControlEnable(kLogLabel, 1);
                SetControlEnable(kLogWhere, 1);
            }
            UpdateKeepLog();
            return 1;
        case kLogWhere: {
            int16_t value = (int16_t)(GetComboboxValue(kLogWhere) + 1);
            // With keepLog 1 and item 1 picked, value is 2. If the dialog gives no folder, the
            // popup returns to item 0 and keepLog stays 1.
            if (value == 2 && GetSpecificFolder(p.logFolderName, p.logFolderParent, nullptr) == 0) {
                SetComboboxValue(kLogWhere, (int16_t)(p.keepLog - 1));
                value = p.keepLog;
            }
            p.keepLog = value;
            UpdateKeepLog();
            return 1;
        }
        case kShowLog: {
            HFSUniStr255 folder{};
            if (p.keepLog == 1) folder = gLogsFolder;
            else if (p.keepLog == 2) JoinPath(p.logFolderName, p.logFolderParent, folder);
            else return 1;
            OpenPath(folder);
            CFile::LaunchObject(folder);
            return 1;
        }
        case kSound:
        case kSoundMenu: {
            // Turning the sound on goes on to store and play the selected item, as picking one
            // does. Turning it off leaves soundName for the next time.
            if (command == kSound) {
                bool on = GetCheckboxValue(kSound) != 0;
                p.endOfRun = (int16_t)(on ? (p.endOfRun | 1) : (p.endOfRun & ~1));
                SetControlEnable(kSoundMenu, on ? 1 : 0);
                if (!on) return 1;
            }
            char item[512];
            GetComboboxText(kSoundMenu, item, sizeof item);
            if (!item[0]) return 1;
            std::string name = std::string(item) + ".wav";
            SetName(p.soundName, name);
            CFile::PlaySoundFile(p.soundName, p.soundsFolder);
            return 1;
        }
        case kNotify:
            p.endOfRun = (int16_t)(GetCheckboxValue(kNotify) ? (p.endOfRun | 2) : (p.endOfRun & ~2));
            return 1;
        case kAskMappings:
            p.dontAskMappings = GetCheckboxValue(kAskMappings) ? 0 : 1;
            return 1;
        case kAskMany:
            p.dontAskManyResults = GetCheckboxValue(kAskMany) ? 0 : 1;
            return 1;
        case kAskUnknown:
            p.dontAskUnrecognised = GetCheckboxValue(kAskUnknown) ? 0 : 1;
            return 1;
        default:
            return 0;
        }
    } catch (CFail& f) {
        f.Hook();
    } catch (std::exception&) {
    }
    return 0;
}

int16_t CPrefWindow::GetSpecificFolder(HFSUniStr255& name, HFSUniStr255& parent, HFSUniStr255* display)
{
    // The dialog works on locals so that name and parent keep their values when it fails.
    HFSUniStr255 n = name, f = parent;
    if (CFile::GetFolder(n, f, nullptr) != 0) return 0;
    name = n;
    parent = f;
    if (display) {
        // The old display name belongs to the previous folder. Clearing it first makes
        // UpdateDestination show the joined path when no volume name is found.
        display->length = 0;
        HFSUniStr255 volume{};
        if (CFile::GetVolumeName(n, f, volume) == 0) *display = volume;
    }
    return 1;
}

int16_t CPrefWindow::GetSpecificApplication(HFSUniStr255& name, HFSUniStr255& folder)
{
    HFSUniStr255 n = name, f = folder;
    if (CFile::GetApplication(n, f, nullptr) != 0) return 0;
    name = n;
    folder = f;
    return 1;
}

void CPrefWindow::UpdateDestination(ConverterPrefs& s, int16_t text)
{
    if (s.destinationMode == kChosenFolder)
        SetControlString(text, s.chosenDisplay.length ? WUnits(s.chosenDisplay) : Joined(s.chosenName, s.chosenParent));
    else
        SetControlString(text, std::u16string());
}

void CPrefWindow::UpdateOpenWith(ConverterPrefs& s, int16_t text)
{
    if (s.openAfter == kOpenDefault) {
        uint16_t shown[512];
        shown[0] = 0;
        int32_t index = 0;
        XDescribe* d = exportTranslators ? exportTranslators->GetTranslator(s.exporterName, index) : nullptr;
        HFSUniStr255 app{}, folder{};
        bool found = false;
        if (d && d->fileTypeCount > 0) {
            char ext[8] = {0};
            // The extension's four bytes may all be in use; the zeroed buffer of 8 gives them a
            // closing zero.
            std::memcpy(ext, d->fileTypes[0].extension, 4);
            // Each step needs the one before it. A failure in one of them, or an empty name,
            // leaves the text of string 10001.
            if (CFile::GetDefaultApplication(d->fileTypes[0].type, d->fileTypes[0].creator, ext, app, folder) == 0 &&
                app.length > 0 && CFile::GetDisplayName(app, folder, shown) == 0 && shown[0])
                found = true;
        }
        if (!found) Bstrget(shown, kStrNoApplication);
        SetControlText(text, shown);
    } else if (s.openAfter == kOpenChosen) {
        uint16_t shown[512];
        shown[0] = 0;
        // An application whose display name cannot be had is shown by its stored name, so the
        // choice stays visible.
        if (CFile::GetDisplayName(s.appName, s.appFolder, shown) != 0 || !shown[0]) {
            SetControlString(text, WUnits(s.appName));
            return;
        }
        SetControlText(text, shown);
    } else {
        SetControlString(text, std::u16string());
    }
}

void CPrefWindow::UpdateKeepLog()
{
    Preferences& p = *fCopy;
    if (p.keepLog == 1) {
        SetControlString(kLogText, WUnits(gLogsFolder));
        SetControlEnable(kShowLog, 1);
    } else if (p.keepLog == 2) {
        SetControlString(kLogText, Joined(p.logFolderName, p.logFolderParent));
        SetControlEnable(kShowLog, 1);
    } else {
        SetControlString(kLogText, std::u16string());
        SetControlEnable(kShowLog, 0);
    }
}

// The tab control shows its own page.
void CPrefWindow::SwitchTabs() {}

void CPrefWindow::PopulateSoundsMenu()
{
    try {
        std::string current = WUTF8(WUnits(fCopy->soundName));
        // soundName holds the extension and the menu items do not, so it is cut off before the two
        // are compared.
        size_t cut = current.find(".wav");
        if (cut != std::string::npos) current.resize(cut);
        std::vector<std::string> names;
        if (DIR* d = opendir(Path(fCopy->soundsFolder).c_str())) {
            while (struct dirent* e = readdir(d)) names.push_back(e->d_name);
            closedir(d);
        }
        // readdir promises no order; sorting gives the menu a steady one.
        std::sort(names.begin(), names.end());
        int16_t selected = 0, position = 0;
        for (std::string n : names) {
            size_t at = n.find(".wav");
            if (at == std::string::npos) continue;
            n.resize(at);
            AddComboboxText(kSoundMenu, n.c_str());
            if (Bstrcmp(n.c_str(), current.c_str(), 0) == 0) selected = position;
            // Only listed files count, so position matches the popup's index: with a.wav, b.txt
            // and c.wav, c gets 1.
            position++;
        }
        // A sound that is no longer in the folder selects the first item, while soundName in the
        // copy is not changed.
        SetComboboxValue(kSoundMenu, selected);
    } catch (CFail& f) {
        f.Hook();
    }
}

void RunPreferencesWindow(Preferences* record, int16_t* requestOnly)
{
    // The window lives on the stack: Run has written the copy back before the destructor frees it.
    CPrefWindow window(record ? record : &gPreferences, requestOnly);
    window.Run();
}
