#include "BFolders.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "BFailure.h"
#include "BFile.h"
#include "BPreferences.h"
#include "BResources.h"
#include "BString.h"
#include "PFolders.h"

HFSUniStr255 gBaseFolder;
HFSUniStr255 gWorkFolder;
HFSUniStr255 gLogsFolder;

namespace {

void Root(HFSUniStr255& path)
{
    std::memset(&path, 0, sizeof path);
    path.length = 1;
    path.unicode[0] = OS_SEPARATOR_CHAR;
}

// A UTF-8 folder path as a closed path; false when it does not fit.
bool ToPath(const std::string& utf8, HFSUniStr255& out)
{
    HFSUniStr255 p{};
    if (!UTF8ToName(utf8.data(), utf8.size(), p)) return false;
    try {
        ClosePath(p);
    } catch (CFail& f) {
        f.Hook();
        return false;
    }
    out = p;
    return true;
}

// The special folder plus the subfolder named by localized string id, created when
// missing. Answers false (out untouched) when either cannot be had.
bool SubFolder(const std::string& special, int16_t id, HFSUniStr255& out)
{
    try {
        HFSUniStr255 folder{};
        if (!ToPath(special, folder)) return false;
        char text[256];
        Bstrget(text, id);
        HFSUniStr255 name{};
        hfscpy(name, text);
        if (name.length == 0 || hfschr(name, OS_SEPARATOR_CHAR) >= 0) return false;
        CFile sub(name, folder);
        // Another run may make it at the same moment: then it is there all the same.
        if (sub.Check() != 1 && sub.Create() != 0 && sub.Check() != 1) return false;
        if (sub.IsDirectory() != 1) return false;
        HFSUniStr255 full{};
        sub.Full(full);
        out = full;
        return true;
    } catch (CFail& f) {
        f.Hook();
        return false;
    }
}

} // namespace

void GetBaseFolder()
{
    Root(gBaseFolder);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    std::string path(exe, (size_t)n);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    ToPath(path.substr(0, slash), gBaseFolder);
}

void GetTempFolder()
{
    // The intermediate documents stay after the run for inspection: on disk, private, and
    // those of more than a week ago removed, as a system's temporary folder is cleaned. A
    // cache folder that cannot be had, or whose path is too long to keep, gives way to the
    // private temporary folder.
    char text[256];
    Bstrget(text, 10725);
    std::string name = text;
    if (!name.empty() && name.find('/') == std::string::npos) {
        for (auto where : {platform::PrivateCacheFolder, platform::PrivateTempFolder}) {
            std::string privateFolder, path;
            if (where(privateFolder) == 0 && platform::MakePrivateFolder(path = privateFolder + name + "/") == 0 &&
                ToPath(path, gTempFolder)) {
                platform::RemoveOldFiles(path, kIntermediateLife);
                return;
            }
        }
    }
    Root(gTempFolder);
}

// A run makes no folder it does not write into: these two are named at start-up and made
// by MakeFolder when something is written there.
void GetWorkFolder()
{
    std::string desktop = platform::DesktopFolder();
    if (!ToPath(desktop, gWorkFolder)) Root(gWorkFolder);
}

void GetLogsFolder()
{
    std::string documents = platform::DocumentsFolder();
    char text[256];
    Bstrget(text, 10723);
    std::string name = text;
    if (name.empty() || name.find('/') != std::string::npos || !ToPath(documents + name, gLogsFolder))
        Root(gLogsFolder);
}

bool MakeFolder(const HFSUniStr255& folder)
{
    std::string path;
    if (!NameToUTF8(folder, path) || path.empty()) return false;
    return platform::MakeFolders(path, 0755) == 0;
}

HFSUniStr255* GetOutputFolder()
{
    static HFSUniStr255 folder;
    std::string documents = platform::DocumentsFolder();
    platform::MakeFolders(documents, 0755);
    if (SubFolder(documents, 10724, folder)) return &folder;
    if (!ToPath(documents, folder)) Root(folder);
    return &folder;
}

HFSUniStr255* GetPreferencesFolder()
{
    static HFSUniStr255 folder;
    std::string prefs = platform::PreferencesFolder();
    platform::MakeFolders(prefs, 0700);
    if (!ToPath(prefs, folder)) Root(folder);
    return &folder;
}

uint16_t* GetLocalizedFileName(const uint16_t* name)
{
    static uint16_t path[256];
    std::memset(path, 0, sizeof path);
    try {
        HFSUniStr255 n{};
        if (!name) return path;
        hfscpy(n, name);
        std::string item;
        if (n.length == 0 || !NameToUTF8(n, item) || item.find('/') != std::string::npos || item == "." ||
            item == "..")
            return path;
        const char* resources = BGetResourcesFolder();
        if (!resources) return path;
        std::string base = resources;
        if (base.empty() || base.back() != '/') base += '/';
        std::string found;
        struct stat st;
        for (const std::string& candidate : {base + "English.lproj/" + item, base + item})
            if (stat(candidate.c_str(), &st) == 0) {
                found = candidate;
                break;
            }
        if (found.empty()) return path;
        HFSUniStr255 full{};
        if (!UTF8ToName(found.data(), found.size(), full)) return path;
        for (int i = 0; i < full.length; i++) path[i] = full.unicode[i];
        path[full.length] = 0;
    } catch (CFail& f) {
        f.Hook();
        std::memset(path, 0, sizeof path);
    }
    return path;
}

void GetInFront() {}

HFSUniStr255* CreateDestinationPath(ConverterPrefs*& settings)
{
    static HFSUniStr255 path;
    if (!settings) return nullptr;
    ConverterPrefs& s = *settings;
    std::memset(&path, 0, sizeof path);
    if (s.destinationMode == kChosenFolder) {
        JoinPath(s.chosenName, s.chosenParent, path);
        s.destDisplay = s.chosenDisplay;
    } else if (s.destinationMode == kAskEachTime) {
        GetInFront();
        FAILED_ERR(CFile::GetFolder(s.askedName, s.askedParent, nullptr));
        CFile::GetVolumeName(s.askedName, s.askedParent, s.destDisplay);
        JoinPath(s.askedName, s.askedParent, path);
    } else {
        return nullptr;
    }
    ClosePath(path);

    bool asked = false;
    while (ValidPath(path) != 1) {
        GetInFront();
        HFSUniStr255 bare = path;
        if (bare.length > 1 && bare.unicode[bare.length - 1] == OS_SEPARATOR_CHAR) bare.length--;
        SplitPath(bare, s.askedName, s.askedParent, 0);
        uint16_t prompt[256];
        std::memset(prompt, 0, sizeof prompt);
        if (s.destDisplay.length)
            Bprint(prompt, (int16_t)10159, s.destDisplay);
        else
            Bprint(prompt, (int16_t)10160, s.askedName);
        FAILED_ERR(CFile::GetFolder(s.askedName, s.askedParent, prompt));
        CFile::GetVolumeName(s.askedName, s.askedParent, s.destDisplay);
        JoinPath(s.askedName, s.askedParent, path);
        ClosePath(path);
        asked = true;
    }
    if (asked) {
        s.chosenName = s.askedName;
        s.chosenParent = s.askedParent;
        s.chosenDisplay = s.destDisplay;
        s.destinationMode = kChosenFolder;
    }
    return &path;
}
