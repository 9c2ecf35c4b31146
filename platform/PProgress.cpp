/*
 * Shows a run's progress as one line on stderr and turns Ctrl-C into a stop request. Setters store
 * their values and call Draw, which limits how often the line is rewritten. Open installs the
 * SIGINT handler and Close restores the earlier one; between them the handler and Poll share
 * gInterrupts. A fake host records the same calls instead, and SetProgressHost chooses which host
 * ProgressHost answers.
 */
#include "PProgress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BUniTypes.h"

namespace {

PProgressHost* gHost = nullptr;

// Written by the signal handler, hence volatile sig_atomic_t; it holds 1 from a Ctrl-C until Poll
// takes it.
volatile sig_atomic_t gInterrupts = 0;
struct sigaction gPreviousAction;
int gHandlerDepth = 0;

void OnInterrupt(int)
{
    if (gInterrupts > 0) {
        // The run has not looked since the first Ctrl-C: let this one end the program.
        signal(SIGINT, SIG_DFL);
        // SIGINT is blocked while its handler runs, so the raised signal takes effect, with the
        // default action, once the handler returns.
        raise(SIGINT);
        return;
    }
    gInterrupts = 1;
}

void InstallHandler()
{
    // Only the outermost call installs. A second one would save OnInterrupt itself as the action
    // to go back to.
    if (gHandlerDepth++ > 0) return;
    gInterrupts = 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted carry on after a Ctrl-C instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &gPreviousAction);
}

void RemoveHandler()
{
    if (gHandlerDepth == 0 || --gHandlerDepth > 0) return;
    sigaction(SIGINT, &gPreviousAction, nullptr);
    gInterrupts = 0;
}

double Seconds()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// UTF-8 for the terminal; control characters become blanks so that no text of a
// document can steer the terminal.
std::string Printable(const std::u16string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 10000 + F400 + 200 = 1F600, all in
            // hexadecimal. A surrogate without its partner becomes the replacement character
            // below.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
            out += ' ';
        } else {
            AppendUTF8(out, cp);
        }
    }
    return out;
}

// Keeps at most columns characters (counting UTF-8 lead bytes).
std::string Fit(const std::string& s, size_t columns)
{
    size_t count = 0;
    for (size_t i = 0; i < s.size(); i++) {
        // Continuation bytes are not counted, and the cut falls just before a lead byte, so no
        // character is split.
        if (((unsigned char)s[i] & 0xC0) != 0x80) {
            if (count == columns) return s.substr(0, i);
            count++;
        }
    }
    return s;
}

size_t Columns()
{
    struct winsize w;
    // One column stays free so that the line does not wrap; after a wrap, the carriage return
    // would go back to the wrong row. A very small or zero width falls back to 79.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 10) return w.ws_col - 1;
    return 79;
}

} // namespace

PProgressHost& ProgressHost()
{
    static PTerminalProgressHost terminal;
    return gHost ? *gHost : terminal;
}

PProgressHost* SetProgressHost(PProgressHost* host)
{
    PProgressHost* previous = gHost;
    gHost = host;
    return previous;
}

void PTerminalProgressHost::Open()
{
    fOpen = true;
    fTerminal = isatty(STDERR_FILENO) == 1;
    for (auto& line : fLines) line.clear();
    fValue = 0;
    fIndeterminate = false;
    fDrawn = 0;
    fLastDraw = 0;
    // Installed even when stderr is no terminal, so Ctrl-C also stops a silent run.
    InstallHandler();
}

void PTerminalProgressHost::Close()
{
    if (!fOpen) return;
    fOpen = false;
    RemoveHandler();
    if (fTerminal && fDrawn) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
    }
    fDrawn = 0;
}

void PTerminalProgressHost::SetLine(Line line, const std::u16string& text)
{
    if (line < 0 || line >= kLineCount || fLines[line] == text) return;
    // The text is kept even when Draw skips its turn, and appears with the next drawing.
    fLines[line] = text;
    // A new document or a new step is always shown; the rest at most ten times a second.
    if (line == kActionLine || line == kTargetLine) fLastDraw = 0;
    Draw();
}

void PTerminalProgressHost::SetBar(int32_t value, bool indeterminate)
{
    if (value == fValue && indeterminate == fIndeterminate) return;
    fValue = value;
    fIndeterminate = indeterminate;
    Draw();
}

bool PTerminalProgressHost::Poll()
{
    if (gInterrupts > 0) {
        // Clearing the flag reports each press once and makes the next Ctrl-C a first one again.
        gInterrupts = 0;
        return true;
    }
    return false;
}

void PTerminalProgressHost::Draw()
{
    if (!fOpen || !fTerminal) return;
    double now = Seconds();
    // Zero in fLastDraw means that the line is due at once.
    if (fLastDraw != 0 && now - fLastDraw < 0.1) return;
    fLastDraw = now;

    std::string text;
    auto add = [&text](const std::u16string& part) {
        if (part.empty()) return;
        if (!text.empty()) text += "  ";
        text += Printable(part);
    };
    // Action "Reading", target "a.txt", value 456 and counter "3 of 7" give "Reading  a.txt  45%
    // [3 of 7]". The status line is stored but not drawn.
    add(fLines[kActionLine]);
    add(fLines[kTargetLine]);
    if (fIndeterminate)
        text += text.empty() ? "..." : "  ...";
    else if (fValue > 0)
        text += (text.empty() ? "" : "  ") + std::to_string(fValue / 10) + "%";
    add(fLines[kHiddenLine]);
    if (!fLines[kCounterLine].empty()) text += "  [" + Printable(fLines[kCounterLine]) + "]";
    text = Fit(text, Columns());
    // The escape sequence clears the rest of the row, where a longer earlier text would remain.
    std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
    std::fflush(stderr);
    fDrawn = text.size();
}

void PFakeProgressHost::SetLine(Line line, const std::u16string& text)
{
    // Unlike the terminal host, this records a repeated text again.
    if (line < 0 || line >= kLineCount) return;
    fLines[line] = text;
    fHistory[line].push_back(text);
}

void PFakeProgressHost::SetBar(int32_t value, bool indeterminate)
{
    fIndeterminate = indeterminate;
    if (!indeterminate) fBar.push_back(value);
}

bool PFakeProgressHost::Poll()
{
    fPolls++;
    // Equality makes the button press happen at one poll only; zero or a negative number never
    // presses it.
    return fStopAtPoll > 0 && fPolls == fStopAtPoll;
}
