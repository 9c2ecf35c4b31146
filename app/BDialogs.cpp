/*
 * Puts desktop windows behind the host interfaces that the engine calls. The progress window stays
 * open while the engine works: its handlers merely set a flag, which Poll hands over after pumping
 * events. The message, confirmation and notification dialogs each live for one call: Run fills and
 * sizes the window, shows it modally and returns fAnswer, which HandleCommand sets before it ends
 * the modal loop. CDeskDialogs puts these hosts in place and restores the earlier ones when it is
 * destroyed.
 */
#include "BDialogs.h"

#include "BFailure.h"
#include "BString.h"
#include "BFolders.h"

const int32_t kModalDisabledCommands[10] = {20101, 20102, 20201, 20202, 20204, 20205, 20206, 20207, 20208, 20210};

namespace {

// Moves the controls below the text so that they stand 16 pixels under it, and makes the
// window just tall enough for the first of them.
void LayOutBelow(CWindow& w, int16_t text, std::initializer_list<int16_t> below)
{
    int16_t h = w.GetControlTextHeight(text);
    w.SetControlHeight(text, h);
    Point p = w.GetControlLocation(text);
    for (int16_t n : below) {
        Point q = w.GetControlLocation(n);
        // With the text at 20 and 48 high, each control goes to 20 + 48 + 16 = 84. If the first is
        // 24 high, the window becomes 84 + 24 + 16 = 124 tall.
        q.v = (int16_t)(p.v + h + 16);
        w.SetControlLocation(n, q);
    }
    // The list must hold at least one control, since its first element is read without a test.
    int16_t first = *below.begin();
    Point size{(int16_t)(w.GetControlLocation(first).v + w.GetControlHeight(first) + 16), 0};
    w.SetWindowSize(size);
}

// Paragraphs end in a carriage return; the desktop's labels break at line feeds.
std::u16string Lines(std::u16string text)
{
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == u'\r') {
            // The line feed of a CR LF pair is dropped first, so that the pair gives one break and
            // not two.
            if (i + 1 < text.size() && text[i + 1] == u'\n') text.erase(i + 1, 1);
            text[i] = u'\n';
        }
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Progress

CProgressWindow::CProgressWindow() : CWindow("Progress", "Prog", 5200) {}

CProgressWindow::~CProgressWindow()
{
    // Closing the progress host just destroys the window, so the modal state set by Open is given
    // up here.
    if (fWindow) fWindow->SetModal(false);
}

int16_t CProgressWindow::HandleUpdate()
{
    for (int32_t c : kModalDisabledCommands) SetMenuItemEnabled(c, 0);
    return 0;
}

int16_t CProgressWindow::HandleCommand(int32_t command)
{
    if (command != kStop) return 0;
    // Just noted here; the engine learns of it at its next Poll.
    fStop = 1;
    return 1;
}

void CDeskProgressHost::Open()
{
    // Destroys a window left from before first; assigning alone would build the new one while the
    // old one still stood.
    fWindow.reset();
    fWindow = std::make_unique<CProgressWindow>();
    fWindow->HandleInitialize();
    fWindow->HandleUpdate();
    fWindow->Host()->SetModal(true);
    fWindow->Host()->Center();
    fWindow->SetWindowVisible(1);
}

void CDeskProgressHost::Close() { fWindow.reset(); }

void CDeskProgressHost::SetLine(Line line, const std::u16string& text)
{
    // Indexed by Line, so the order here must follow that enum; a line added there needs its
    // control here.
    static const int16_t kControl[kLineCount] = {CProgressWindow::kStatus, CProgressWindow::kCounter,
                                                 CProgressWindow::kAction, CProgressWindow::kTarget,
                                                 CProgressWindow::kHidden};
    // Text sent while no window is open, or for a line out of range, is dropped.
    if (fWindow && line >= 0 && line < kLineCount) fWindow->SetControlString(kControl[line], text);
}

void CDeskProgressHost::SetBar(int32_t value, bool indeterminate)
{
    if (!fWindow) return;
    PHostWindow* w = fWindow->Host();
    // The host window counts controls from 0, so the base number is taken off: kBar is 5205 and
    // gives 5.
    int16_t bar = CProgressWindow::kBar - 5200;
    w->SetIndeterminate(bar, indeterminate);
    // The value is held to 0 to 1000: 1200 becomes 1000 and -5 becomes 0. An indeterminate bar
    // keeps its last value.
    if (!indeterminate) w->SetValue(bar, value < 0 ? 0 : value > 1000 ? 1000 : value);
}

bool CDeskProgressHost::Poll()
{
    if (!fWindow) return false;
    if (PWindowHost* host = WindowHost()) host->Pump();
    // Pumping runs event handlers, which may have closed the window, so the pointer is tested
    // again before it is used.
    if (!fWindow) return false;
    bool pressed = fWindow->fStop == 1;
    // Cleared once read, so that one press is answered by one Poll.
    fWindow->fStop = 0;
    return pressed;
}

void CDeskProgressHost::BringToFront()
{
    if (fWindow) fWindow->BringToFront();
}

// ---------------------------------------------------------------------------
// Message

CMessageDialog::CMessageDialog(const XMessage& message) : CWindow("Message", "Mesg", 6200), fMessage(message) {}

// Works on a reference to the caller's message, which must therefore outlive the dialog. Texts,
// icon and buttons are set before anything is measured, as the layout depends on them.
int16_t CMessageDialog::HandleInitialize()
{
    SetControlString(kText, Lines(fMessage.message));
    bool detail = !fMessage.detail.empty();
    if (detail) SetControlString(kDetail, Lines(fMessage.detail));
    else SetControlVisible(kDetail, 0);
    switch (fMessage.icon) {
    case kIconStop: SetStopIcon(); break;
    case kIconNote: SetNoteIcon(); break;
    case kIconCaution: SetCautionIcon(); break;
    default: SetGenericIcon(); break;
    }
    for (int k = 0; k < 3; k++) {
        SetControlVisible((int16_t)(kFirst + k), fMessage.shown[k] ? 1 : 0);
        // An empty caption leaves the button with the text it already has.
        if (!fMessage.button[k].empty()) SetControlString((int16_t)(kFirst + k), fMessage.button[k]);
    }
    if (!fMessage.title.empty()) fWindow->SetTitle(fMessage.title);

    int16_t h = GetControlTextHeight(kText);
    SetControlHeight(kText, h);
    Point p = GetControlLocation(kText);
    if (detail) {
        Point d = GetControlLocation(kDetail);
        // With the text at 20 and 32 high, the detail goes to 20 + 32 + 16 = 68. From here p and h
        // describe the detail, so the buttons below line up under whichever text comes last.
        d.v = (int16_t)(p.v + h + 16);
        SetControlLocation(kDetail, d);
        p = d;
        h = GetControlHeight(kDetail);
    }
    for (int16_t b : {kFirst, kSecond, kThird}) {
        Point q = GetControlLocation(b);
        q.v = (int16_t)(p.v + h + 16);
        SetControlLocation(b, q);
    }
    SetWindowSize(Point{(int16_t)(GetControlLocation(kFirst).v + GetControlHeight(kFirst) + 16), 0});
    AlignOnParent();
    BringToFront();
    return 1;
}

int16_t CMessageDialog::HandleCommand(int32_t command)
{
    if (command < kFirst || command > kThird) return 0;
    // Buttons answer 1 to 3: kSecond is 6204 and kFirst 6203, which gives 2. Closing the window
    // sets nothing and leaves kMessageNone.
    fAnswer = (int16_t)(command - kFirst + 1);
    fWindow->EndModal();
    return 1;
}

int16_t CMessageDialog::Run()
{
    // The window is laid out while still hidden, and centred once its final size is known.
    HandleInitialize();
    fWindow->SetModal(true);
    fWindow->Center();
    SetWindowVisible(1);
    fWindow->RunModal();
    fWindow->SetModal(false);
    return fAnswer;
}

int16_t CDeskMessageHost::Show(const XMessage& message)
{
    // The window ends its loop; this owner destroys it afterwards.
    CMessageDialog dialog(message);
    return dialog.Run();
}

enum : int16_t { kStrMoreNotices = 10188 };

void CDeskMessageHost::Notice(const std::u16string& text)
{
    CMessageHost::Notice(text);
    fNotices.push_back(text);
}

void CDeskMessageHost::ShowNotices()
{
    if (fNotices.empty()) return;
    XMessage message;
    // One window for the whole request; a long list shows its first lines and how many more.
    const size_t kShown = 20;
    for (size_t i = 0; i < fNotices.size() && i < kShown; i++) {
        if (i) message.message += u"\n";
        message.message += fNotices[i];
    }
    if (fNotices.size() > kShown) {
        uint16_t more[256];
        // With 23 notices, 20 are listed and the number passed here is 3.
        Bvprint(more, 256, (int16_t)kStrMoreNotices, {BArg((int32_t)(fNotices.size() - kShown))});
        for (int k = 0; more[k]; k++) message.detail += (char16_t)more[k];
    }
    message.icon = kIconNote;
    // Emptied before the window is shown: Show runs a modal loop, and a notice that arrives during
    // it is then kept for the next call instead of being wiped.
    fNotices.clear();
    Show(message);
}

// ---------------------------------------------------------------------------
// Confirmation

CConfirmDialog::CConfirmDialog(const std::u16string& question, int16_t& dontAsk)
    : CWindow("Confirmation", "Conf", 4100), fQuestion(question), fDontAsk(dontAsk)
{
}

int16_t CConfirmDialog::HandleInitialize()
{
    SetControlString(kQuestion, Lines(fQuestion));
    LayOutBelow(*this, kQuestion, {kYes, kNo, kDontAsk});
    AlignOnParent();
    BringToFront();
    return 1;
}

int16_t CConfirmDialog::HandleCommand(int32_t command)
{
    switch (command) {
    case kYes:
        fAnswer = 1;
        fWindow->EndModal();
        return 1;
    case kNo:
        // fAnswer is still 0, so No and closing the window give the same answer.
        fWindow->EndModal();
        return 1;
    case kDontAsk:
        // Written through to the caller's variable at once, so the choice stands whichever way the
        // window is then closed.
        fDontAsk = GetCheckboxValue(kDontAsk) ? 1 : 0;
        return 1;
    default:
        return 0;
    }
}

int16_t CConfirmDialog::Run()
{
    HandleInitialize();
    fWindow->SetModal(true);
    fWindow->Center();
    SetWindowVisible(1);
    fWindow->RunModal();
    fWindow->SetModal(false);
    return fAnswer;
}

// The fallback parameter is left unnamed because the user is asked here. A CFail while showing the
// question counts as No.
int16_t CDeskConfirmHost::Ask(const std::u16string& question, int16_t, int16_t& dontAsk)
{
    try {
        CConfirmDialog dialog(question, dontAsk);
        return dialog.Run();
    } catch (CFail& f) {
        f.Hook();
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Notification

CNotificationDialog::CNotificationDialog(const std::u16string& text, int16_t reveal)
    : CWindow("Notification", "Noti", 6100), fText(text), fReveal(reveal)
{
}

int16_t CNotificationDialog::HandleInitialize()
{
    SetControlString(kNotificationText, Lines(fText));
    // The button is hidden unless the caller passes exactly 1; the layout below moves it either
    // way.
    SetControlVisible(kNotificationReveal, fReveal == 1 ? 1 : 0);
    LayOutBelow(*this, kNotificationText, {kNotificationOK, kNotificationReveal});
    AlignOnParent();
    BringToFront();
    return 1;
}

int16_t CNotificationDialog::HandleCommand(int32_t command)
{
    if (command != kNotificationOK && command != kNotificationReveal) return 0;
    // The answer is the control's own number, not a position as in the message window. Closing
    // leaves the initial kNotificationOK.
    fAnswer = (int16_t)command;
    fWindow->EndModal();
    return 1;
}

int16_t CNotificationDialog::Run()
{
    HandleInitialize();
    fWindow->SetModal(true);
    fWindow->Center();
    SetWindowVisible(1);
    fWindow->RunModal();
    fWindow->SetModal(false);
    return fAnswer;
}

int16_t CDeskNotificationHost::Show(const std::u16string& text, int16_t reveal)
{
    CNotificationDialog dialog(text, reveal);
    return dialog.Run();
}

// ---------------------------------------------------------------------------

CDeskDialogs::CDeskDialogs()
    : fOldProgress(SetProgressHost(&fProgress)), fOldMessage(CMessageWindow::SetHost(&fMessage)),
      fOldConfirm(SetConfirmHost(&fConfirm)), fOldNotification(CNotificationWindow::SetHost(&fNotification))
{
}

CDeskDialogs::~CDeskDialogs()
{
    // The body runs before the members are destroyed, so no caller is left with a pointer to a
    // host that is gone.
    SetProgressHost(fOldProgress);
    CMessageWindow::SetHost(fOldMessage);
    SetConfirmHost(fOldConfirm);
    CNotificationWindow::SetHost(fOldNotification);
}
