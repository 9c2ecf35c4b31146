/*
 * Provides desktop services through one replaceable host, with null in the shared pointer standing
 * for a built-in terminal host. Terminal dialogs share one loop that reads a line, makes it an
 * absolute path and tests it, while the other services start helper programs and turn errno values
 * into File Manager codes. The test setting is read from the environment during a call, and no
 * program starts while it is on. The fake host logs calls as text and draws results from a queue,
 * but keeps default entries in a map.
 */
#include "PDesktop.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PFiles.h"
#include "PLaunch.h"

namespace {
PDesktop* gHost = nullptr;

bool Testing()
{
    const char* t = std::getenv("MARLET_TEST");
    return t && *t && std::strcmp(t, "0") != 0;
}

// Needs stdin for the answer and stderr for the prompt, so a redirected stdout doesn't matter.
bool Interactive()
{
    return !Testing() && isatty(0) && isatty(2);
}

// Asks for one line on the terminal; false at the end of input or an empty line.
bool Ask(const std::string& prompt, const char* what, std::string& line)
{
    std::fprintf(stderr, "%s%s%s: ", prompt.c_str(), prompt.empty() ? "" : "\n", what);
    std::fflush(stderr);
    char buf[4096];
    if (!std::fgets(buf, sizeof buf, stdin)) return false;
    line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return !line.empty();
}

// Expands a leading "~" or "~/", puts the working directory before a relative path and strips
// trailing slashes, but leaves "/" itself. With HOME at /home/me, "~/docs/" becomes
// "/home/me/docs". A form such as "~name" is taken as a plain relative name.
std::string Absolute(std::string p)
{
    if (!p.empty() && p[0] == '~' && (p.size() == 1 || p[1] == '/')) {
        const char* home = std::getenv("HOME");
        p = std::string(home ? home : "") + p.substr(1);
    }
    if (!p.empty() && p[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) p = std::string(cwd) + "/" + p;
    }
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Repeats the question until an answer passes the test; three tries.
template <class Test>
int AskFor(const std::string& prompt, const char* what, std::string& path, Test ok)
{
    if (!Interactive()) return PDesktop::kCancel;
    for (int tries = 0; tries < 3; tries++) {
        std::string line;
        if (!Ask(prompt, what, line)) return PDesktop::kCancel;
        std::string p = Absolute(line);
        if (ok(p)) {
            // The caller's path changes only once an answer passes, so a cancelled dialog leaves
            // it alone.
            path = p;
            return 0;
        }
        std::fprintf(stderr, "Not usable: %s\n", p.c_str());
    }
    return PDesktop::kCancel;
}

bool IsFolder(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

PDesktop& Desktop()
{
    static PTerminalDesktop terminal;
    return gHost ? *gHost : terminal;
}

void SetDesktop(PDesktop* host) { gHost = host; }

int PTerminalDesktop::ChooseFolder(const std::string& prompt, std::string& path)
{
    return AskFor(prompt, "Folder", path, IsFolder);
}

int PTerminalDesktop::ChooseApplication(const std::string& prompt, std::string& path)
{
    return AskFor(prompt, "Program", path, [](std::string& p) {
        struct stat st;
        if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0) return true;
        // Absolute has already put the working directory before a bare name, so the search uses
        // just the last part: "viewer" typed in /home/me arrives as "/home/me/viewer" and is
        // looked up as "viewer". The program found goes back to AskFor through the reference
        // parameter.
        std::string found = platform::FindProgram(p.substr(p.rfind('/') + 1));
        if (found.empty()) return false;
        p = found;
        return true;
    });
}

int PTerminalDesktop::ChooseFile(const std::string& prompt, std::string& path)
{
    return AskFor(prompt, "File or folder", path, [](const std::string& p) { return access(p.c_str(), F_OK) == 0; });
}

int PTerminalDesktop::ChooseSave(const std::string& prompt, std::string& folder, std::string& name)
{
    std::string path;
    int r = AskFor(prompt, "Save as", path, [](const std::string& p) {
        size_t slash = p.rfind('/');
        // The target itself need not exist, but its folder must, and the name can't be empty. For
        // "/a.txt" the slash is at 0 and the text before it is empty, so "/" is tested instead.
        return slash != std::string::npos && slash + 1 < p.size() && IsFolder(slash ? p.substr(0, slash) : "/");
    });
    if (r) return r;
    size_t slash = path.rfind('/');
    // Keeps the slash with the folder: "/tmp/a.txt" splits into "/tmp/" and "a.txt".
    folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
    return 0;
}

int PTerminalDesktop::Open(const std::vector<std::string>& items, const std::string& app)
{
    if (Testing()) return 0;
    if (!app.empty()) {
        std::vector<std::string> argv;
        // A desktop entry is not itself a program, so gio launches it; the size test keeps the
        // subtraction from wrapping on short names.
        if (app.size() > 8 && app.compare(app.size() - 8, 8, ".desktop") == 0)
            argv = {"gio", "launch", app};
        else
            argv = {app};
        argv.insert(argv.end(), items.begin(), items.end());
        int err = platform::Spawn(argv);
        return err ? platform::ErrnoToOSErr(err) : 0;
    }
    if (platform::FindProgram("xdg-open").empty()) return kAppNotFoundErr;
    // One process per item; the first failure ends the loop, with earlier items already started.
    for (const std::string& item : items) {
        int err = platform::Spawn({"xdg-open", item});
        if (err) return platform::ErrnoToOSErr(err);
    }
    return 0;
}

int PTerminalDesktop::OpenURL(const std::string& url)
{
    // An address must not read as an option of the opener.
    if (url.empty() || url[0] == '-') return kParamErr;
    if (Testing()) return 0;
    int err = platform::Spawn({"xdg-open", url});
    // Here ENOENT means the opener is missing, so it is reported as a missing application instead
    // of the file-not-found code that ErrnoToOSErr would give.
    return err == ENOENT ? (int)kAppNotFoundErr : (int)platform::ErrnoToOSErr(err);
}

int PTerminalDesktop::DefaultApplication(const std::string&, std::string& app)
{
    if (Testing()) return kAppNotFoundErr;
    app = platform::FindProgram("xdg-open");
    return app.empty() ? kAppNotFoundErr : 0;
}

void PTerminalDesktop::PlaySound(const std::string& path)
{
    if (Testing() || path.empty()) return;
    const std::vector<std::vector<std::string>> players = {
        {"paplay", path},
        {"aplay", "-q", path},
        {"ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", path},
    };
    for (const auto& argv : players) {
        // Only the first installed player is tried; its failure doesn't lead on to the next.
        if (platform::FindProgram(argv[0]).empty()) continue;
        platform::SpawnAndWait(argv, 30000);
        return;
    }
}

int PTerminalDesktop::DefaultEntry(const std::string& mimeType, std::string& entry)
{
    entry.clear();
    if (mimeType.empty() || mimeType[0] == '-') return kParamErr;
    // Under tests no type has a default, whatever the machine has installed.
    if (Testing()) return 0;
    if (platform::FindProgram("xdg-mime").empty()) return kAppNotFoundErr;
    std::string out;
    int status = 0;
    int err = platform::SpawnAndRead({"xdg-mime", "query", "default", mimeType}, 10000, out, &status);
    if (err) return platform::ErrnoToOSErr(err);
    // Both tests are needed: the exit code has meaning only if the process ended normally and not
    // by a signal.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return kAppNotFoundErr;
    // One line: the entry's name, or nothing when no program is set.
    size_t end = out.find_first_of("\r\n");
    entry = out.substr(0, end);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.pop_back();
    return 0;
}

int PTerminalDesktop::SetDefaultEntry(const std::string& entry, const std::vector<std::string>& mimeTypes)
{
    if (entry.empty() || entry[0] == '-' || mimeTypes.empty()) return kParamErr;
    if (Testing()) return 0;
    if (platform::FindProgram("xdg-mime").empty()) return kAppNotFoundErr;
    // One call carries the whole list, so a single exit status stands for all the types.
    std::vector<std::string> argv = {"xdg-mime", "default", entry};
    argv.insert(argv.end(), mimeTypes.begin(), mimeTypes.end());
    int status = 0;
    int err = platform::SpawnAndWait(argv, 10000, &status);
    if (err) return platform::ErrnoToOSErr(err);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : kAppNotFoundErr;
}

// With an empty queue, a stays untouched, which lets DefaultApplication load it with a default
// beforehand.
int PFakeDesktop::Next(int fallback, Answer& a)
{
    if (answers.empty()) return fallback;
    a = answers.front();
    answers.pop_front();
    return a.code;
}

// Writes the outputs only for code 0, so a scripted cancel leaves the caller's texts alone, as
// AskFor does.
int PFakeDesktop::Dialog(const std::string& call, std::string& path, std::string* name)
{
    calls.push_back(call);
    Answer a;
    int r = Next(kCancel, a);
    if (r == 0) {
        path = a.path;
        if (name) *name = a.name;
    }
    return r;
}

int PFakeDesktop::ChooseFolder(const std::string& prompt, std::string& path)
{
    return Dialog("ChooseFolder " + prompt, path, nullptr);
}

int PFakeDesktop::ChooseApplication(const std::string& prompt, std::string& path)
{
    return Dialog("ChooseApplication " + prompt, path, nullptr);
}

int PFakeDesktop::ChooseFile(const std::string& prompt, std::string& path)
{
    return Dialog("ChooseFile " + prompt, path, nullptr);
}

int PFakeDesktop::ChooseSave(const std::string& prompt, std::string& folder, std::string& name)
{
    return Dialog("ChooseSave " + prompt, folder, &name);
}

int PFakeDesktop::Open(const std::vector<std::string>& items, const std::string& app)
{
    std::string call = "Open " + app;
    for (const std::string& i : items) call += "|" + i;
    calls.push_back(call);
    Answer a;
    return Next(0, a);
}

int PFakeDesktop::OpenURL(const std::string& url)
{
    calls.push_back("OpenURL " + url);
    Answer a;
    return Next(0, a);
}

int PFakeDesktop::DefaultApplication(const std::string& extension, std::string& app)
{
    calls.push_back("DefaultApplication " + extension);
    Answer a;
    // Loaded before Next: it survives when nothing is scripted, while a scripted answer replaces
    // the whole record, even with an empty path.
    a.path = defaultApplication;
    int r = Next(defaultApplication.empty() ? (int)kAppNotFoundErr : 0, a);
    if (r == 0) app = a.path;
    return r;
}

void PFakeDesktop::PlaySound(const std::string& path)
{
    calls.push_back("PlaySound " + path);
}

int PFakeDesktop::DefaultEntry(const std::string& mimeType, std::string& entry)
{
    calls.push_back("DefaultEntry " + mimeType);
    // Taken from the map and not from the queue, so scripted answers stay in line for later calls.
    auto it = defaultEntries.find(mimeType);
    entry = it == defaultEntries.end() ? std::string() : it->second;
    return 0;
}

int PFakeDesktop::SetDefaultEntry(const std::string& entry, const std::vector<std::string>& mimeTypes)
{
    std::string call = "SetDefaultEntry " + entry;
    for (const std::string& m : mimeTypes) {
        call += "|" + m;
        // The map changes whatever setDefaultResult holds; that value only sets the code handed
        // back.
        defaultEntries[m] = entry;
    }
    calls.push_back(call);
    return setDefaultResult;
}
