/*
 * Passes progress changes on to the host that ProgressHost returns. The object itself keeps just
 * the counter, the stop request and the last bar state, which lets it skip bar updates that change
 * nothing. Localized text is looked up by number, formatted with arguments where there are any,
 * copied into a UTF-16 string and set as one line of the host. The constructor opens the host and
 * the destructor closes it, so updates belong between the two.
 */
#include "BProgWindow.h"

#include <cstring>
#include <string>

#include "PProgress.h"

namespace {

std::u16string Text(const uint16_t* s)
{
    std::u16string out;
    if (s)
        while (*s) out += (char16_t)*s++;
    return out;
}

std::u16string Localized(int16_t id)
{
    uint16_t text[256];
    // Zeroed first, so the text reads as empty if the lookup writes nothing.
    std::memset(text, 0, sizeof text);
    Bstrget(text, id);
    return Text(text);
}

} // namespace

CProgWindow::CProgWindow() : fStop(0), fCounter(0), fIndeterminate(0), fShownBar(0)
{
    PProgressHost& host = ProgressHost();
    host.Open();
    host.SetBar(0, false);
}

CProgWindow::~CProgWindow()
{
    ProgressHost().Close();
}

void CProgWindow::ShowCounter()
{
    std::string n = std::to_string(fCounter);
    // The digits and the minus sign are ASCII, so widening each char gives the right UTF-16 unit.
    ProgressHost().SetLine(PProgressHost::kCounterLine, std::u16string(n.begin(), n.end()));
}

void CProgWindow::IncrementCounter()
{
    fCounter++;
    ShowCounter();
}

void CProgWindow::DecrementCounter()
{
    fCounter--;
    ShowCounter();
}

void CProgWindow::SetCounterString(int16_t n)
{
    fCounter = n;
    ShowCounter();
}

void CProgWindow::ResetCounterString() { ProgressHost().SetLine(PProgressHost::kCounterLine, u""); }

void CProgWindow::ResetStatusString() { ProgressHost().SetLine(PProgressHost::kStatusLine, u""); }

void CProgWindow::SetStatusString(int16_t id) { ProgressHost().SetLine(PProgressHost::kStatusLine, Localized(id)); }

void CProgWindow::ResetActionString() { ProgressHost().SetLine(PProgressHost::kActionLine, u""); }

void CProgWindow::SetActionString(int16_t id) { ProgressHost().SetLine(PProgressHost::kActionLine, Localized(id)); }

void CProgWindow::ResetTargetString() { ProgressHost().SetLine(PProgressHost::kTargetLine, u""); }

void CProgWindow::ResetHiddenString() { ProgressHost().SetLine(PProgressHost::kHiddenLine, u""); }

void CProgWindow::SetFormatted(int which, int16_t id, BArgList args)
{
    uint16_t format[256];
    // Room for a whole path in the line (a folder and a name of 255 units each).
    uint16_t text[1024];
    std::memset(format, 0, sizeof format);
    std::memset(text, 0, sizeof text);
    Bstrget(format, id);
    Bformat(text, format, args);
    ProgressHost().SetLine(which == kTarget ? PProgressHost::kTargetLine : PProgressHost::kHiddenLine, Text(text));
}

void CProgWindow::ResetStatusBar()
{
    fShownBar = 0;
    ProgressHost().SetBar(0, false);
}

void CProgWindow::SetStatusBar(int32_t done, int32_t total)
{
    // The value -1 lies outside 0 to 1000, so the equality test below cannot match and the bar is
    // set again after indeterminate mode, even at 0.
    if (fIndeterminate) fShownBar = -1;
    fIndeterminate = 0;
    int32_t value = 0;
    // A total of 0 has no share to show.
    if (total > 0) {
        // Working in double avoids the overflow that done * 1000 could meet in 32 bits. 1 of 3
        // gives 333; a share below 0 or above 1000 is clamped.
        double share = (double)done / (double)total * 1000.0;
        value = share <= 0 ? 0 : share >= 1000 ? 1000 : (int32_t)share;
    }
    // The bar moves by thousandths: most chunks leave it where it was.
    if (value == fShownBar) return;
    fShownBar = value;
    ProgressHost().SetBar(value, false);
}

void CProgWindow::DoReset() { fStop = 0; }

int16_t CProgWindow::DoIndetermined()
{
    if (fIndeterminate != 1) {
        fIndeterminate = 1;
        ProgressHost().SetBar(0, true);
    }
    return DoStatus();
}

int16_t CProgWindow::DoStatus()
{
    // A poll can set the request but not clear it, so a press stays recorded through later polls
    // until DoReset.
    if (ProgressHost().Poll()) fStop = 1;
    return fStop;
}

void CProgWindow::BringToFront() { ProgressHost().BringToFront(); }
