/*
 * Puts a notice before the user and, on request, opens the default output folder. Notification
 * copies the text and passes it to the current host, which is sHost or, while that is null, the
 * terminal one. The host answers with a button. Only the reveal button leads to the folder, and a
 * failed opening shows the same notice again.
 */
#include "BNotificationWindow.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "BFailure.h"
#include "BFile.h"
#include "BFolders.h"
#include "BString.h"
#include "BUnicode.h"

namespace {

CTerminalNotificationHost sTerminal;
CNotificationHost* sHost = nullptr;

CNotificationHost& Host() { return sHost ? *sHost : sTerminal; }

// Paragraphs end in carriage returns; a terminal wants line feeds.
std::string TerminalText(const std::u16string& text)
{
    std::string out = UnitsToUTF8((const uint16_t*)text.data(), text.size());
    for (char& c : out)
        if (c == '\r') c = '\n';
    return out;
}

// The reveal button: the default output folder opened as the file manager would.
bool RevealOutputFolder()
{
    // A CFail and a nonzero answer from LaunchObject both come back as false, which makes
    // Notification show the notice again.
    try {
        HFSUniStr255 folder = *GetOutputFolder();
        OpenPath(folder);
        return CFile::LaunchObject(folder) == 0;
    } catch (CFail& f) {
        f.Hook();
        return false;
    }
}

} // namespace

int16_t CTerminalNotificationHost::Show(const std::u16string& text, int16_t reveal)
{
    std::string out = TerminalText(text);
    if (out.empty() || out.back() != '\n') out += '\n';
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    // With input piped or redirected there is nobody to ask, so the call must not wait for a line.
    if (reveal != 1 || !isatty(STDIN_FILENO)) return kNotificationOK;

    for (;;) {
        std::fputs("  [1] OK  [2] Show the folder  ? ", stdout);
        std::fflush(stdout);
        char line[64];
        if (!std::fgets(line, sizeof line, stdin)) return kNotificationOK;
        size_t n = std::strlen(line);
        // fgets takes at most 63 characters. The rest of a longer line is thrown away so that it
        // is not read as the next answer: of 70 typed, the last 7 go here.
        if (n > 0 && line[n - 1] != '\n') {
            int rest;
            while ((rest = std::fgetc(stdin)) != EOF && rest != '\n') {}
        }
        // Only the first character counts: 12 means OK, and x asks again.
        if (line[0] == '\n' || line[0] == '1' || line[0] == 0) return kNotificationOK;
        if (line[0] == '2') return kNotificationReveal;
    }
}

int16_t CFakeNotificationHost::Show(const std::u16string& text, int16_t reveal)
{
    fShown.push_back(Shown{text, reveal});
    if (fAnswers.empty()) return kNotificationOK;
    int16_t answer = fAnswers.front();
    fAnswers.pop_front();
    return answer;
}

CNotificationHost* CNotificationWindow::SetHost(CNotificationHost* host)
{
    CNotificationHost* previous = sHost;
    sHost = host;
    return previous;
}

void CNotificationWindow::Notification(const uint16_t* text, int16_t reveal)
{
    try {
        std::u16string shown;
        for (int32_t i = 0, n = Bxstrlen(text); i < n; i++) shown += (char16_t)text[i];
        for (;;) {
            int16_t button = Host().Show(shown, reveal == 1 ? 1 : 0);
            if (button != kNotificationReveal || reveal != 1) return;
            if (RevealOutputFolder()) return;
        }
    } catch (CFail& f) {
        f.Hook();
    } catch (std::exception&) {
    }
}
