// The windows the engine and the failure path talk to, on the desktop: the progress
// window, the message and confirmation windows and the end-of-run notice. Each stands
// behind the host interface its caller already uses (PProgress, BMessageWindow, PConfirm,
// BNotificationWindow), so the command line keeps its terminal hosts.
#pragma once
#include <memory>

#include "BMessageWindow.h"
#include "BNotificationWindow.h"
#include "BWindows.h"
#include "PConfirm.h"
#include "PProgress.h"

// The menu commands that a modal window disables while it is in front.
extern const int32_t kModalDisabledCommands[10];

// The progress window: five text lines, a bar and the Stop button.
class CProgressWindow : public CWindow {
public:
    enum : int16_t { kStatus = 5200, kCounter, kAction, kTarget, kStop, kBar, kHidden };
    CProgressWindow();
    ~CProgressWindow() override;
    int16_t HandleUpdate() override;
    int16_t HandleCommand(int32_t command) override;
    // The close box stands for Stop.
    void HandleClose() override { fStop = 1; }
    int16_t fStop = 0;
};

class CDeskProgressHost : public PProgressHost {
public:
    void Open() override;
    void Close() override;
    void SetLine(Line line, const std::u16string& text) override;
    void SetBar(int32_t value, bool indeterminate) override;
    bool Poll() override;
    void BringToFront() override;
    CProgressWindow* Window() const { return fWindow.get(); }

private:
    std::unique_ptr<CProgressWindow> fWindow;
};

// The message window of one message; Run shows it modally and answers the button.
class CMessageDialog : public CWindow {
public:
    enum : int16_t { kIcon = 6200, kText, kDetail, kFirst, kSecond, kThird };
    explicit CMessageDialog(const XMessage& message);
    int16_t HandleInitialize() override;
    int16_t HandleCommand(int32_t command) override;
    void HandleClose() override { fWindow->EndModal(); }
    int16_t Run();
    void SetStopIcon() { fWindow->SetValue(Index(kIcon), kIconStop); }
    void SetNoteIcon() { fWindow->SetValue(Index(kIcon), kIconNote); }
    void SetCautionIcon() { fWindow->SetValue(Index(kIcon), kIconCaution); }
    void SetGenericIcon() { fWindow->SetValue(Index(kIcon), kIconGeneric); }

private:
    const XMessage& fMessage;
    int16_t fAnswer = kMessageNone;
};

// Notices go to stderr and the log as elsewhere, and are kept: nobody reads the stderr of a
// program the file manager started, so what a request left out is shown once it has run.
class CDeskMessageHost : public CMessageHost {
public:
    int16_t Show(const XMessage& message) override;
    void Notice(const std::u16string& text) override;
    void ShowNotices() override;
    std::vector<std::u16string> fNotices;
};

// The yes-or-no question with its "don't ask again" box.
class CConfirmDialog : public CWindow {
public:
    enum : int16_t { kQuestion = 4101, kYes, kNo, kDontAsk };
    CConfirmDialog(const std::u16string& question, int16_t& dontAsk);
    int16_t HandleInitialize() override;
    int16_t HandleCommand(int32_t command) override;
    void HandleClose() override { fWindow->EndModal(); }
    int16_t Run();

private:
    std::u16string fQuestion;
    int16_t& fDontAsk;
    int16_t fAnswer = 0;
};

class CDeskConfirmHost : public PConfirmHost {
public:
    int16_t Ask(const std::u16string& question, int16_t fallback, int16_t& dontAsk) override;
};

class CNotificationDialog : public CWindow {
public:
    CNotificationDialog(const std::u16string& text, int16_t reveal);
    int16_t HandleInitialize() override;
    int16_t HandleCommand(int32_t command) override;
    void HandleClose() override { fWindow->EndModal(); }
    int16_t Run();

private:
    std::u16string fText;
    int16_t fReveal;
    int16_t fAnswer = kNotificationOK;
};

class CDeskNotificationHost : public CNotificationHost {
public:
    int16_t Show(const std::u16string& text, int16_t reveal) override;
};

// Installs the desktop hosts of the four windows for its lifetime.
class CDeskDialogs {
public:
    CDeskDialogs();
    ~CDeskDialogs();
    CDeskDialogs(const CDeskDialogs&) = delete;
    CDeskDialogs& operator=(const CDeskDialogs&) = delete;

    CDeskProgressHost fProgress;
    CDeskMessageHost fMessage;
    CDeskConfirmHost fConfirm;
    CDeskNotificationHost fNotification;

private:
    PProgressHost* fOldProgress;
    CMessageHost* fOldMessage;
    PConfirmHost* fOldConfirm;
    CNotificationHost* fOldNotification;
};
