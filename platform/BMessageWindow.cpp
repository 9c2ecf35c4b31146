/*
 * Turns a message request with its flags word into a resolved description and hands it to
 * whichever host is installed, which shows it and answers with a button number. Static calls on
 * the window go through one global host pointer, which starts at the terminal host and can be
 * swapped. Exceptions from building or showing a message stop at the window, so callers see only
 * an answer code.
 */
#include "BMessageWindow.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "BResources.h"
#include "BUniTypes.h"

namespace {

CTerminalMessageHost gTerminalHost;
CMessageHost* gHost = &gTerminalHost;

// Reads up to the terminating zero unit, so the text must have one; null gives an empty string.
std::u16string Units(const uint16_t* s)
{
    std::u16string out;
    if (s)
        while (*s) out += (char16_t)*s++;
    return out;
}

// The localized text of a string number, or its number when the table lacks it.
std::u16string Localized(int16_t id)
{
    // The table is keyed by decimal text, so 10181 is looked up as "10181". The fallback widens
    // those ASCII digits one by one, so a missing string still shows its number.
    std::string key = std::to_string(id);
    const std::u16string* text = BGetLocalizedString(key.c_str());
    if (text) return *text;
    return std::u16string(key.begin(), key.end());
}

std::string UTF8(const std::u16string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // A pair joins into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra step of i keeps the low half from being read again.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp == '\r') {
            // The system's texts end their paragraphs with CR: a line on the terminal.
            out += '\n';
            // CR LF counts as one line end, not two.
            if (i + 1 < s.size() && s[i + 1] == '\n') i++;
        } else if (cp < 0x80) {
            // Other control characters would steer the terminal: shown as blanks.
            out += (cp < 0x20 && cp != '\n' && cp != '\t') ? ' ' : (char)cp;
        } else {
            AppendUTF8(out, cp);
        }
    }
    return out;
}

} // namespace

XMessage CMessageWindow::Describe(const uint16_t* message, const uint16_t* detail, uint32_t flags)
{
    XMessage m;
    m.flags = flags;
    m.message = Units(message);
    m.detail = Units(detail);
    // When several icon bits are set, stop wins over note and note over caution.
    m.icon = (flags & kMessageStopIcon)      ? kIconStop
             : (flags & kMessageNoteIcon)    ? kIconNote
             : (flags & kMessageCautionIcon) ? kIconCaution
                                             : kIconGeneric;
    m.shown[0] = true;
    m.shown[1] = (flags & kMessageSecondButton) != 0;
    m.shown[2] = (flags & kMessageThirdButton) != 0;
    // Only the first two buttons get titles here; the third stays empty, which tells the host to
    // keep its own.
    if (flags & kMessageButtonTitles) {
        m.button[0] = Localized(10181);
        m.button[1] = Localized(10182);
    }
    // The high half of the flags is the string number: 0x27C50040 has the titled bit and 0x27C5,
    // which is 10181.
    if (flags & kMessageTitled) m.title = Localized((int16_t)(flags >> 16));
    return m;
}

int16_t CMessageWindow::Message(const uint16_t* message, const uint16_t* detail, uint32_t flags)
{
    // Describe is inside the try as well, because building the strings can throw before the host
    // is reached.
    try {
        XMessage m = Describe(message, detail, flags);
        return gHost->Show(m);
    } catch (...) {
        return kMessageNone;
    }
}

void CMessageWindow::Notice(const uint16_t* text)
{
    try {
        gHost->Notice(Units(text));
    } catch (...) {
    }
}

void CMessageWindow::ShowNotices()
{
    try {
        gHost->ShowNotices();
    } catch (...) {
    }
}

void CMessageHost::Notice(const std::u16string& text)
{
    std::string line = UTF8(text) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

CMessageHost* CMessageWindow::SetHost(CMessageHost* host)
{
    CMessageHost* previous = gHost;
    // The terminal host is never null, so gHost can be used unchecked. The host installed here
    // must outlive its time in the pointer.
    gHost = host ? host : &gTerminalHost;
    return previous;
}

int16_t CTerminalMessageHost::Show(const XMessage& m)
{
    std::string text;
    if (!m.title.empty()) text += UTF8(m.title) + "\n";
    text += UTF8(m.message) + "\n";
    if (!m.detail.empty()) text += UTF8(m.detail) + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);

    // Indexed like shown and button, so typed digit k stands for entry k - 1.
    int16_t answers[3] = {kMessageFirst, kMessageSecond, kMessageThird};
    if (!isatty(STDIN_FILENO)) return kMessageFirst;

    std::string prompt;
    for (int k = 0; k < 3; k++) {
        if (!m.shown[k]) continue;
        prompt += "  [";
        prompt += (char)('1' + k);
        prompt += ']';
        if (!m.button[k].empty()) {
            prompt += ' ';
            prompt += UTF8(m.button[k]);
        }
    }
    prompt += "  ? ";
    for (;;) {
        std::fputs(prompt.c_str(), stderr);
        std::fflush(stderr);
        char line[64];
        if (!std::fgets(line, sizeof line, stdin)) return kMessageFirst;
        size_t n = std::strlen(line);
        // No newline means the line overran the buffer or input ended. The rest is dropped here,
        // or it would be taken as the answer to the next prompt.
        if (n > 0 && line[n - 1] != '\n') {
            int rest;
            while ((rest = std::fgetc(stdin)) != EOF && rest != '\n') {}
        }
        char c = line[0];
        if (c == '\n' || c == '\r' || c == 0) return kMessageFirst; // the default button
        // Only the first character counts. A digit whose button is not shown falls through and the
        // prompt comes again.
        if (c >= '1' && c <= '3' && m.shown[c - '1']) return answers[c - '1'];
    }
}

int16_t CFakeMessageHost::Show(const XMessage& m)
{
    // The message is recorded before the script is consulted, so it is kept even when no answers
    // remain.
    fShown.push_back(m);
    if (fAnswers.empty()) return kMessageFirst;
    int16_t answer = fAnswers.front();
    fAnswers.pop_front();
    return answer;
}

void CFakeMessageHost::Notice(const std::u16string& text) { fNotices.push_back(text); }
