/*
 * Asks yes-or-no questions through one replaceable host, kept in a shared pointer where null
 * stands for a built-in terminal host. The terminal path turns the UTF-16 question into printable
 * UTF-8, prompts on stderr and reads up to five lines from stdin before settling for the fallback.
 * The fake path logs the question and takes the next scripted answer.
 */
#include "PConfirm.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BUniTypes.h"

namespace {

PConfirmHost* gHost = nullptr;

bool Testing()
{
    const char* t = std::getenv("MARLET_TEST");
    return t && *t && std::strcmp(t, "0") != 0;
}

// UTF-8 with control characters shown as blanks (line ends kept).
std::string Printable(const std::u16string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // A pair joins into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form, so U+FFFD takes its place.
            cp = 0xFFFD;
        }
        if ((cp < 0x20 && cp != '\n') || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
            out += ' ';
        else
            AppendUTF8(out, cp);
    }
    return out;
}

} // namespace

PConfirmHost& ConfirmHost()
{
    static PTerminalConfirmHost terminal;
    return gHost ? *gHost : terminal;
}

PConfirmHost* SetConfirmHost(PConfirmHost* host)
{
    PConfirmHost* previous = gHost;
    gHost = host;
    return previous;
}

int16_t PTerminalConfirmHost::Ask(const std::u16string& question, int16_t fallback, int16_t& dontAsk)
{
    if (Testing() || !isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return fallback;
    std::string text = Printable(question);
    for (int tries = 0; tries < 5; tries++) {
        std::fprintf(stderr, "\n%s\n[y]es / [n]o (add ! to not be asked again) ? ", text.c_str());
        std::fflush(stderr);
        char line[64];
        if (!std::fgets(line, sizeof line, stdin)) return fallback;
        size_t n = std::strlen(line);
        if (n > 0 && line[n - 1] != '\n') {
            // Drops the tail of a line longer than 63 characters; otherwise the next try would
            // read it as a new answer.
            int rest;
            while ((rest = std::fgetc(stdin)) != EOF && rest != '\n') {}
        }
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ')) line[--n] = 0;
        bool never = n > 0 && line[n - 1] == '!';
        // A lone "!" leaves nothing, so it takes the fallback and still ticks the box.
        if (never) line[--n] = 0;
        int16_t answer = -1;
        if (n == 0) answer = fallback;
        else if (std::strchr("yY", line[0])) answer = 1;
        else if (std::strchr("nN", line[0])) answer = 0;
        if (answer < 0) continue;
        if (never) dontAsk = 1;
        return answer;
    }
    return fallback;
}

int16_t PFakeConfirmHost::Ask(const std::u16string& question, int16_t fallback, int16_t& dontAsk)
{
    fAsked.push_back(question);
    if (fAnswers.empty()) return fallback;
    Answer a = fAnswers.front();
    fAnswers.pop_front();
    if (a.tickDontAsk) dontAsk = 1;
    return a.answer;
}
