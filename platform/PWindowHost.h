// Where the application's windows are shown. The windows are described by the interface
// files (resources/ui/<Name>.ui, one window each); a control is named there by the
// window's signature and its index ("Prog.5"), a menu command by "cmd.<number>". The
// window code talks to one host: the desktop (GTK) host, or a fake that tests drive.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// What a host window reports back to its window object.
class PWindowSink {
public:
    virtual ~PWindowSink() {}
    // A button, a changed control (its window-wide number) or a menu command.
    virtual void Command(int32_t command) = 0;
    // The close box; the window object decides what closing means.
    virtual void CloseRequest() = 0;
    // Items dropped on the window (full paths); option: the request asks for the
    // preferences first. Answers 0 when the drop was taken.
    virtual int16_t Drop(const std::vector<std::string>& paths, bool option) = 0;
    // Drag feedback: 2 enter, 3 in, 4 leave the window.
    virtual int16_t DragTrack(int16_t message) = 0;
    // A double click on row (from 1) of the list that is control command.
    virtual void Activate(int32_t command, int32_t row) = 0;
};

struct PFrame {
    int32_t left = 0, top = 0, width = 0, height = 0;
};

// One window of the interface files. Controls are named by their index; an index that
// names no control changes nothing and reads as empty or 0.
class PHostWindow {
public:
    virtual ~PHostWindow() {}
    virtual bool HasControl(int16_t index) = 0;
    virtual void SetText(int16_t index, const std::u16string& text) = 0;
    virtual std::u16string GetText(int16_t index) = 0;
    // Check boxes (0, 1), tabs (1-based page), pop-ups (1-based item, 0 none), bars (0 to 1000).
    virtual void SetValue(int16_t index, int32_t value) = 0;
    virtual int32_t GetValue(int16_t index) = 0;
    virtual void SetIndeterminate(int16_t index, bool on) = 0;
    // Pop-up items, counted from 1.
    virtual void AddItem(int16_t index, const std::u16string& text) = 0;
    virtual void RemoveItem(int16_t index, int32_t item) = 0;
    virtual int32_t ItemCount(int16_t index) = 0;
    virtual std::u16string ItemText(int16_t index, int32_t item) = 0;
    virtual void SetEnabled(int16_t index, bool on) = 0;
    virtual bool IsEnabled(int16_t index) = 0;
    virtual void SetVisible(int16_t index, bool on) = 0;
    virtual bool IsVisible(int16_t index) = 0;
    virtual PFrame GetFrame(int16_t index) = 0;
    virtual void SetFrame(int16_t index, const PFrame& frame) = 0;
    // The height the control's text needs at its width.
    virtual int32_t TextHeight(int16_t index) = 0;
    // A list: its rows (one text each) and the selected row (from 1, 0 for none).
    virtual void SetRows(int16_t index, const std::vector<std::u16string>& rows) = 0;
    virtual int32_t SelectedRow(int16_t index) = 0;

    virtual void SetTitle(const std::u16string& title) = 0;
    // The content's size; a width or height of 0 keeps that one.
    virtual void SetSize(int32_t width, int32_t height) = 0;
    virtual void GetSize(int32_t& width, int32_t& height) = 0;
    virtual void Move(int32_t left, int32_t top) = 0;
    virtual void GetPosition(int32_t& left, int32_t& top) = 0;
    virtual void Center() = 0;
    virtual void SetShown(bool on) = 0;
    virtual bool IsShown() = 0;
    virtual void Present() = 0;
    // Application-modal: the other windows and the menus stop responding.
    virtual void SetModal(bool on) = 0;
    // Runs the window's own loop until EndModal (called from a handler inside it).
    virtual void RunModal() = 0;
    virtual void EndModal() = 0;
    virtual void SetCommandEnabled(int32_t command, bool on) = 0;
    // Menu items the window's menus hold by command number: added ones and their texts.
    virtual void AddMenuItem(int32_t menu, int32_t command, const std::u16string& text) = 0;
    virtual std::u16string MenuItemText(int32_t command) = 0;
    virtual void SetDragHilite(bool on) = 0;
};

class PWindowHost {
public:
    virtual ~PWindowHost() {}
    // The window of that name from its interface file, reporting to sink; null when the
    // interface files hold no such window.
    virtual std::unique_ptr<PHostWindow> Create(const std::string& name, const std::string& signature,
                                                int16_t idBase, PWindowSink* sink) = 0;
    // Lets pending events run without waiting.
    virtual void Pump() = 0;
    // Runs fn from the main loop once the current handler has returned.
    virtual void Defer(std::function<void()> fn) = 0;
};

// The installed host, or null (the command line has no windows).
PWindowHost* WindowHost();
// Installs a host (not owned); answers the previous one.
PWindowHost* SetWindowHost(PWindowHost* host);

// The interface file of a window: <resources>/ui/<name>.ui.
std::string InterfaceFile(const std::string& name);

// Windows kept in memory, with the controls their interface files name. Modal loops play
// the script: each step sets control values and sends a command to the window of that
// name; a loop whose script runs out ends as if its window had been closed.
class PFakeWindowHost : public PWindowHost {
public:
    struct Control {
        std::string kind; // the class the interface file gives it
        std::u16string text;
        int32_t value = 0;
        bool indeterminate = false;
        std::vector<std::u16string> items;
        bool enabled = true, visible = true;
        PFrame frame{0, 0, 100, 20};
        std::vector<std::u16string> rows;
        int32_t selected = 0;
    };
    struct Window;
    struct Step {
        std::string window;                 // the window the step acts in
        std::map<int16_t, int32_t> values;  // control index -> value, set before the command
        int32_t selectRow = -1;             // with the list index in listControl
        int16_t listControl = -1;
        int32_t command = 0;                // 0: no command
        bool close = false;                 // the close box instead of a command
        bool activate = false;              // a double click on selectRow of listControl
        std::function<void()> action;       // run in place of the rest (what a user does elsewhere)
    };

    std::unique_ptr<PHostWindow> Create(const std::string& name, const std::string& signature, int16_t idBase,
                                        PWindowSink* sink) override;
    void Pump() override;
    void Defer(std::function<void()> fn) override { fDeferred.push_back(std::move(fn)); }
    // Runs what was deferred (the main loop's turn).
    void RunDeferred();

    // The live window of that name (the last made), or null.
    Window* Find(const std::string& name);
    // Plays one step now, outside any modal loop.
    void Play(const Step& step);

    std::deque<Step> fScript;             // played by modal loops and by Pump
    std::vector<std::string> fCreated;    // names of every window made
    std::vector<std::function<void()>> fDeferred;
    std::vector<Window*> fLive;
    int fPumps = 0;
    // Pump plays the next step only when it names a window whose modal flag is set
    // (the progress window polls inside a run).
    bool PlayOne();
};

struct PFakeWindowHost::Window : public PHostWindow {
    Window(PFakeWindowHost* host, std::string name, std::string signature, int16_t base, PWindowSink* sink);
    ~Window() override;

    bool HasControl(int16_t index) override { return fControls.count(index) != 0; }
    void SetText(int16_t index, const std::u16string& text) override;
    std::u16string GetText(int16_t index) override;
    void SetValue(int16_t index, int32_t value) override;
    int32_t GetValue(int16_t index) override;
    void SetIndeterminate(int16_t index, bool on) override;
    void AddItem(int16_t index, const std::u16string& text) override;
    void RemoveItem(int16_t index, int32_t item) override;
    int32_t ItemCount(int16_t index) override;
    std::u16string ItemText(int16_t index, int32_t item) override;
    void SetEnabled(int16_t index, bool on) override;
    bool IsEnabled(int16_t index) override;
    void SetVisible(int16_t index, bool on) override;
    bool IsVisible(int16_t index) override;
    PFrame GetFrame(int16_t index) override;
    void SetFrame(int16_t index, const PFrame& frame) override;
    int32_t TextHeight(int16_t index) override;
    void SetRows(int16_t index, const std::vector<std::u16string>& rows) override;
    int32_t SelectedRow(int16_t index) override;
    void SetTitle(const std::u16string& title) override { fTitle = title; }
    void SetSize(int32_t width, int32_t height) override;
    void GetSize(int32_t& width, int32_t& height) override { width = fWidth, height = fHeight; }
    void Move(int32_t left, int32_t top) override { fLeft = left, fTop = top; }
    void GetPosition(int32_t& left, int32_t& top) override { left = fLeft, top = fTop; }
    void Center() override { fCentered = true; }
    void SetShown(bool on) override { fShown = on; }
    bool IsShown() override { return fShown; }
    void Present() override { fShown = true, fPresented++; }
    void SetModal(bool on) override { fModal = on; }
    void RunModal() override;
    void EndModal() override { fEnded = true; }
    void SetCommandEnabled(int32_t command, bool on) override;
    void AddMenuItem(int32_t menu, int32_t command, const std::u16string& text) override;
    std::u16string MenuItemText(int32_t command) override;
    void SetDragHilite(bool on) override { fHilite = on, fHilites += on ? 1 : 0; }

    Control* Find(int16_t index);

    PFakeWindowHost* fHost;
    std::string fName, fSignature;
    int16_t fBase;
    PWindowSink* fSink;
    std::map<int16_t, Control> fControls;
    std::map<int32_t, bool> fCommands;             // menu commands the file names, enabled
    std::map<int32_t, std::u16string> fMenuItems;  // added menu items
    std::u16string fTitle;
    int32_t fWidth = 400, fHeight = 300, fLeft = 0, fTop = 0;
    bool fShown = false, fModal = false, fEnded = false, fCentered = false, fHilite = false;
    int fPresented = 0, fHilites = 0, fModalRuns = 0;
};
