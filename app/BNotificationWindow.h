// The notice at the end of a conversion request: a text of any length and, when documents
// went to the default output folder, a button that opens that folder. Where it shows is
// its host's business: the terminal by default, a fake in tests, the desktop's notice window
// on a display (app/BDialogs).
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Control numbers of the notice: its text, the OK button and the button that opens the
// default output folder.
enum : int16_t { kNotificationText = 6101, kNotificationOK = 6102, kNotificationReveal = 6103 };

class CNotificationHost {
public:
    virtual ~CNotificationHost() {}
    // Shows the text (paragraphs end in a carriage return) modally, with the reveal button
    // when reveal is 1; answers the button pressed: kNotificationOK or kNotificationReveal.
    virtual int16_t Show(const std::u16string& text, int16_t reveal) = 0;
};

// The text on stdout. With the reveal button and a terminal on stdin it asks whether to
// open the folder; otherwise it answers OK.
class CTerminalNotificationHost : public CNotificationHost {
public:
    int16_t Show(const std::u16string& text, int16_t reveal) override;
};

// Records each notice and answers from a script (OK once it runs out).
class CFakeNotificationHost : public CNotificationHost {
public:
    struct Shown {
        std::u16string text;
        int16_t reveal;
    };
    int16_t Show(const std::u16string& text, int16_t reveal) override;
    std::vector<Shown> fShown;
    std::deque<int16_t> fAnswers;
};

class CNotificationWindow {
public:
    // Shows the notice until OK, or until the reveal button has opened the default output
    // folder; a folder that cannot be opened keeps the notice up. Failures are swallowed.
    static void Notification(const uint16_t* text, int16_t reveal);

    // Replaces the host (not owned); null puts back the terminal host. Answers the previous.
    static CNotificationHost* SetHost(CNotificationHost* host);
};
