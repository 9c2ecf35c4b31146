// Where a conversion run shows its progress and finds its stop button. The progress
// window drives one host: the terminal (lines on stderr, Ctrl-C as the stop button) by
// default, a fake in tests, the desktop's progress window on a display (app/BDialogs).
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class PProgressHost {
public:
    // The text lines of the window.
    enum Line { kStatusLine = 0, kCounterLine, kActionLine, kTargetLine, kHiddenLine, kLineCount };

    virtual ~PProgressHost() {}
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void SetLine(Line line, const std::u16string& text) = 0;
    // value 0 to 1000; indeterminate: the bar only shows that work goes on.
    virtual void SetBar(int32_t value, bool indeterminate) = 0;
    // Lets pending events run; true when the stop button was pressed since the last poll.
    virtual bool Poll() = 0;
    virtual void BringToFront() {}
};

// The installed host, or the terminal host when none is installed.
PProgressHost& ProgressHost();
// Installs a host (not owned); null goes back to the terminal host. Answers the previous
// one that was installed (null for the terminal host).
PProgressHost* SetProgressHost(PProgressHost* host);

// One status line on stderr, rewritten in place, while stderr is a terminal; silent
// otherwise. Ctrl-C while the window is open presses the stop button; a second Ctrl-C
// before the run has seen the first ends the program as usual.
class PTerminalProgressHost : public PProgressHost {
public:
    void Open() override;
    void Close() override;
    void SetLine(Line line, const std::u16string& text) override;
    void SetBar(int32_t value, bool indeterminate) override;
    bool Poll() override;

private:
    void Draw();
    std::u16string fLines[kLineCount];
    int32_t fValue = 0;
    bool fIndeterminate = false;
    bool fOpen = false;
    bool fTerminal = false;
    double fLastDraw = 0;
    size_t fDrawn = 0; // columns of the last line drawn
};

// Records what the window shows and presses the stop button at scripted polls.
class PFakeProgressHost : public PProgressHost {
public:
    void Open() override { fOpened++; }
    void Close() override { fClosed++; }
    void SetLine(Line line, const std::u16string& text) override;
    void SetBar(int32_t value, bool indeterminate) override;
    bool Poll() override;

    int fOpened = 0;
    int fClosed = 0;
    std::u16string fLines[kLineCount];
    std::vector<std::u16string> fHistory[kLineCount]; // every text each line showed
    std::vector<int32_t> fBar;                        // every bar value set
    bool fIndeterminate = false;
    long fPolls = 0;
    long fStopAtPoll = -1; // the poll (counted from 1) that finds the button pressed
};

// Installs a host for the length of a scope (tests).
class PProgressHostScope {
public:
    explicit PProgressHostScope(PProgressHost* host) : fPrevious(SetProgressHost(host)) {}
    ~PProgressHostScope() { SetProgressHost(fPrevious); }
    PProgressHostScope(const PProgressHostScope&) = delete;
    PProgressHostScope& operator=(const PProgressHostScope&) = delete;

private:
    PProgressHost* fPrevious;
};
