// The message window: a message, an optional detail line, an icon and up to three
// buttons; it answers which button was pressed. The host that shows it is replaceable:
// the terminal host by default, a fake in tests, the desktop's message window on a display
// (app/BDialogs).
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Answers of the message window.
enum : int16_t {
    kMessageNone = 0,   // nothing was shown (the window could not be made)
    kMessageFirst = 1,  // the first, default button
    kMessageSecond = 2,
    kMessageThird = 3,
};

// Bits of the flags word.
enum : uint32_t {
    kMessageStopIcon = 0x01,
    kMessageNoteIcon = 0x02,
    kMessageCautionIcon = 0x04,
    kMessageSecondButton = 0x08,
    kMessageThirdButton = 0x10,
    kMessageButtonTitles = 0x20, // first and second buttons titled by strings 10181, 10182
    kMessageTitled = 0x40,       // window title: the string whose number is in the high 16 bits
};

// Icon resource ids, as the window sets them.
enum : int16_t { kIconStop = 0, kIconNote = 1, kIconCaution = 2, kIconGeneric = 128 };

// What one message shows, resolved from the flags.
struct XMessage {
    std::u16string title;      // empty: the window keeps its own title
    std::u16string message;
    std::u16string detail;     // empty: the detail line is hidden
    std::u16string button[3];  // empty: the button keeps its own title
    bool shown[3] = {true, false, false};
    int16_t icon = kIconGeneric;
    uint32_t flags = 0;
};

class CMessageHost {
public:
    virtual ~CMessageHost() {}
    // Shows the message modally and answers kMessageFirst, kMessageSecond or kMessageThird
    // (or kMessageNone when nothing could be shown). May throw: the window catches it.
    virtual int16_t Show(const XMessage& message) = 0;
    // A line that asks nothing and waits for nothing (what a conversion left out): on
    // stderr unless the host keeps it elsewhere.
    virtual void Notice(const std::u16string& text);
    // Shows the lines Notice kept, once a request has run; nothing for a host that keeps none.
    virtual void ShowNotices() {}
};

// Title, message and detail on stderr. Without a terminal on stdin it answers the
// default button; with one it asks which of the shown buttons is meant.
class CTerminalMessageHost : public CMessageHost {
public:
    int16_t Show(const XMessage& message) override;
};

// Records every message and answers from a script (kMessageFirst once it runs out).
class CFakeMessageHost : public CMessageHost {
public:
    int16_t Show(const XMessage& message) override;
    void Notice(const std::u16string& text) override;
    std::vector<XMessage> fShown;
    std::vector<std::u16string> fNotices;
    std::deque<int16_t> fAnswers;
};

class CMessageWindow {
public:
    // Shows message (and detail when not empty) as the flags say; answers the button.
    // A failure while showing is caught here and answered kMessageNone.
    static int16_t Message(const uint16_t* message, const uint16_t* detail, uint32_t flags);
    // Hands a line to the host's Notice; a failure there is swallowed.
    static void Notice(const uint16_t* text);
    // The host's ShowNotices; a failure there is swallowed.
    static void ShowNotices();

    // Replaces the host; null puts back the terminal host. Answers the previous one.
    // The caller keeps ownership of the host it installs.
    static CMessageHost* SetHost(CMessageHost* host);

    // Builds the description of one message: title and button texts from the strings table.
    static XMessage Describe(const uint16_t* message, const uint16_t* detail, uint32_t flags);
};

// Installs a host for the length of a scope (tests).
class CMessageHostScope {
public:
    explicit CMessageHostScope(CMessageHost* host) : fPrevious(CMessageWindow::SetHost(host)) {}
    ~CMessageHostScope() { CMessageWindow::SetHost(fPrevious); }
    CMessageHostScope(const CMessageHostScope&) = delete;
    CMessageHostScope& operator=(const CMessageHostScope&) = delete;

private:
    CMessageHost* fPrevious;
};
