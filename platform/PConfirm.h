// Where the yes-or-no questions of the system are asked. The confirmation window asks
// through one host: the terminal (a prompt when there is one, the default answer
// otherwise) by default, a fake in tests, the desktop's confirmation window on a display
// (app/BDialogs).
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class PConfirmHost {
public:
    virtual ~PConfirmHost() {}
    // Asks the question; answers 1 for yes, 0 for no. dontAsk receives the state of the
    // "don't ask again" box when the user changes it. fallback is the answer given when
    // nobody can be asked.
    virtual int16_t Ask(const std::u16string& question, int16_t fallback, int16_t& dontAsk) = 0;
};

// The installed host, or the terminal host when none is installed.
PConfirmHost& ConfirmHost();
// Installs a host (not owned); null goes back to the terminal host. Answers the previous
// one that was installed (null for the terminal host).
PConfirmHost* SetConfirmHost(PConfirmHost* host);

// On a terminal (stdin and stderr), asks "y" or "n"; an answer ending in "!" also ticks
// "don't ask again". Without one, or under MARLET_TEST, answers the fallback.
class PTerminalConfirmHost : public PConfirmHost {
public:
    int16_t Ask(const std::u16string& question, int16_t fallback, int16_t& dontAsk) override;
};

// Records every question and answers from a script (the fallback once it runs out).
class PFakeConfirmHost : public PConfirmHost {
public:
    struct Answer {
        int16_t answer;
        bool tickDontAsk; // the user ticks the box before answering
    };
    int16_t Ask(const std::u16string& question, int16_t fallback, int16_t& dontAsk) override;

    std::vector<std::u16string> fAsked;
    std::deque<Answer> fAnswers;
};

class PConfirmHostScope {
public:
    explicit PConfirmHostScope(PConfirmHost* host) : fPrevious(SetConfirmHost(host)) {}
    ~PConfirmHostScope() { SetConfirmHost(fPrevious); }
    PConfirmHostScope(const PConfirmHostScope&) = delete;
    PConfirmHostScope& operator=(const PConfirmHostScope&) = delete;

private:
    PConfirmHost* fPrevious;
};
