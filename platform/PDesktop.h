// The desktop services the file layer asks for: the choose and save dialogs,
// opening documents and addresses in other programs, the default program for
// a kind of file, and playing a sound. One interface, a terminal host (the
// default) and a fake for tests that records calls and gives scripted answers.
#pragma once
#include <deque>
#include <map>
#include <string>
#include <vector>

class PDesktop {
public:
    enum { kCancel = 1 }; // the user cancelled a dialog

    virtual ~PDesktop() {}
    // Dialogs: 0 and the chosen item's full UTF-8 path, kCancel, or a File
    // Manager code. The prompt is UTF-8 and may be empty.
    virtual int ChooseFolder(const std::string& prompt, std::string& path) = 0;
    virtual int ChooseApplication(const std::string& prompt, std::string& path) = 0;
    virtual int ChooseFile(const std::string& prompt, std::string& path) = 0;
    // The save dialog: the chosen folder (ending in "/") and the typed name.
    virtual int ChooseSave(const std::string& prompt, std::string& folder, std::string& name) = 0;
    // Opens the items (full paths) in their default programs, or all of them in
    // app (a program's full path) when app is not empty.
    virtual int Open(const std::vector<std::string>& items, const std::string& app) = 0;
    virtual int OpenURL(const std::string& url) = 0;
    // The program that opens files with that extension (may be empty).
    virtual int DefaultApplication(const std::string& extension, std::string& app) = 0;
    // Plays a sound file to its end; failures are ignored.
    virtual void PlaySound(const std::string& path) = 0;
    // The desktop entry ("name.desktop") that opens files of the MIME type: 0 and the
    // name, empty when none is set; an error when the desktop cannot be asked.
    virtual int DefaultEntry(const std::string& mimeType, std::string& entry) = 0;
    // Makes the desktop entry the one that opens files of each MIME type.
    virtual int SetDefaultEntry(const std::string& entry, const std::vector<std::string>& mimeTypes) = 0;
};

// The installed host, or the terminal host when none is installed.
PDesktop& Desktop();
// Installs a host (not owned); null goes back to the terminal host.
void SetDesktop(PDesktop* host);

// The terminal: dialogs ask on the terminal when there is one and cancel
// otherwise; programs start through xdg-open or the chosen program; sounds
// play through the first player found; default entries are asked of and set through
// xdg-mime. Under MARLET_TEST nothing is started, no type has a default application
// and no type has a default entry, whatever the machine has installed.
class PTerminalDesktop : public PDesktop {
public:
    int ChooseFolder(const std::string& prompt, std::string& path) override;
    int ChooseApplication(const std::string& prompt, std::string& path) override;
    int ChooseFile(const std::string& prompt, std::string& path) override;
    int ChooseSave(const std::string& prompt, std::string& folder, std::string& name) override;
    int Open(const std::vector<std::string>& items, const std::string& app) override;
    int OpenURL(const std::string& url) override;
    int DefaultApplication(const std::string& extension, std::string& app) override;
    void PlaySound(const std::string& path) override;
    int DefaultEntry(const std::string& mimeType, std::string& entry) override;
    int SetDefaultEntry(const std::string& entry, const std::vector<std::string>& mimeTypes) override;
};

// Records every call as one line ("Open app|item|item") and answers from a
// queue of scripted answers; an empty queue answers kCancel for dialogs, the
// default application below for DefaultApplication and 0 for the rest. Default
// entries come from and go to a table of MIME types.
class PFakeDesktop : public PDesktop {
public:
    struct Answer {
        int code = 0;
        std::string path;   // dialogs: the chosen path; save: the folder; default application
        std::string name;   // save: the typed name
    };
    std::vector<std::string> calls;
    std::deque<Answer> answers;
    // Every type's default application when none is scripted; empty: there is
    // none (kAppNotFoundErr). A test that wants one makes it in its own folder.
    std::string defaultApplication;
    std::map<std::string, std::string> defaultEntries; // MIME type -> desktop entry

    void Script(int code, std::string path = "", std::string name = "")
    {
        answers.push_back(Answer{code, std::move(path), std::move(name)});
    }

    int ChooseFolder(const std::string& prompt, std::string& path) override;
    int ChooseApplication(const std::string& prompt, std::string& path) override;
    int ChooseFile(const std::string& prompt, std::string& path) override;
    int ChooseSave(const std::string& prompt, std::string& folder, std::string& name) override;
    int Open(const std::vector<std::string>& items, const std::string& app) override;
    int OpenURL(const std::string& url) override;
    int DefaultApplication(const std::string& extension, std::string& app) override;
    void PlaySound(const std::string& path) override;
    int DefaultEntry(const std::string& mimeType, std::string& entry) override;
    int SetDefaultEntry(const std::string& entry, const std::vector<std::string>& mimeTypes) override;
    int setDefaultResult = 0; // what SetDefaultEntry answers

private:
    int Dialog(const std::string& call, std::string& path, std::string* name);
    int Next(int fallback, Answer& a);
};
