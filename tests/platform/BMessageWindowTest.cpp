/*
 * Checks how the flags and texts given to CMessageWindow::Message turn into what a host shows, and
 * how the host's answer comes back. A scope object puts a host in place for each test: the fake
 * one keeps each message and answers from a list, the terminal one writes to stderr and reads
 * stdin. The terminal tests swap the process's stdin, so they control whether there is anybody to
 * ask.
 */
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "BMessageWindow.h"
#include "BResources.h"

namespace {
const uint16_t kText[] = {'H', 'e', 'l', 'l', 'o', 0};
const uint16_t kDetail[] = {'e', 'r', 'r', 0};
const uint16_t kEmpty[] = {0};
} // namespace

TEST(MessageWindow, FlagsChooseIconButtonsAndTitles)
{
    CFakeMessageHost fake;
    CMessageHostScope scope(&fake);
    struct Case { uint32_t flags; int16_t icon; bool second, third; };
    // The three low bits choose the icon, and the lowest one set wins: 7 gives the stop icon, 6
    // the note. Bit 8 adds the second button and bit 16 the third, so 10 is 2 + 8, 18 is 2 + 16
    // and 0x1C is 4 + 8 + 16.
    for (Case c : {Case{0, kIconGeneric, false, false}, Case{1, kIconStop, false, false}, Case{2, kIconNote, false, false},
                   Case{4, kIconCaution, false, false}, Case{7, kIconStop, false, false}, Case{6, kIconNote, false, false},
                   Case{10, kIconNote, true, false}, Case{18, kIconNote, false, true}, Case{0x1C, kIconCaution, true, true}}) {
        CMessageWindow::Message(kText, kEmpty, c.flags);
        const XMessage& m = fake.fShown.back();
        EXPECT_EQ(m.icon, c.icon) << c.flags;
        EXPECT_TRUE(m.shown[0]);
        EXPECT_EQ(m.shown[1], c.second) << c.flags;
        EXPECT_EQ(m.shown[2], c.third) << c.flags;
        EXPECT_TRUE(m.title.empty());
        EXPECT_TRUE(m.button[0].empty());
    }

    // The source tree's strings table titles the buttons; a number it lacks titles by itself.
    CMessageWindow::Message(kText, kDetail, 0x20 | 0x40 | (30000u << 16));
    // The upper sixteen bits of the flags carry the number of the title string.
    const XMessage& m = fake.fShown.back();
    EXPECT_EQ(m.button[0], u"OK");
    EXPECT_EQ(m.button[1], u"Cancel");
    EXPECT_EQ(m.title, u"30000");
    EXPECT_EQ(m.message, u"Hello");
    EXPECT_EQ(m.detail, u"err");
}

TEST(MessageWindow, FakeAnswersFromItsScript)
{
    CFakeMessageHost fake;
    CMessageHostScope scope(&fake);
    // Answers are used up in order, one for each call. The third call finds the list empty and
    // gets the first button.
    fake.fAnswers = {kMessageThird, kMessageSecond};
    EXPECT_EQ(CMessageWindow::Message(kText, nullptr, 18), kMessageThird);
    EXPECT_EQ(CMessageWindow::Message(kText, nullptr, 10), kMessageSecond);
    EXPECT_EQ(CMessageWindow::Message(kText, nullptr, 0), kMessageFirst);
    EXPECT_EQ(fake.fShown.size(), 3u);
    // A null detail is recorded as an empty string.
    EXPECT_EQ(fake.fShown[0].detail, u"");
}

TEST(MessageWindow, TerminalWithoutATerminalAnswersTheDefault)
{
    // With /dev/null as stdin there is nobody to ask, so the call must return without waiting for
    // input.
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    CTerminalMessageHost terminal;
    CMessageHostScope scope(&terminal);
    // The escape unit 0x1B comes out as a space, 0xE9 as the bytes C3 A9, and the surrogate pair
    // D83D DE00 as the single character F0 9F 98 80.
    uint16_t odd[] = {'a', 0x1B, '[', '2', 'J', 0xE9, 0xD83D, 0xDE00, 0};
    testing::internal::CaptureStderr();
    // Even though 10 shows a second button, the answer is the first one.
    int16_t answer = CMessageWindow::Message(odd, kDetail, 0x40 | 10 | (10181u << 16));
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, kMessageFirst);
    // Title, message (escape characters made harmless, UTF-8) and detail, one per line.
    EXPECT_EQ(shown, "OK\na [2J\xC3\xA9\xF0\x9F\x98\x80\nerr\n");

    // Paragraph ends of the system's texts (CR, or CR LF) become one line each.
    uint16_t lines[] = {'a', '\r', 'b', '\r', '\n', 'c', 0};
    testing::internal::CaptureStderr();
    CMessageWindow::Message(lines, nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "a\nb\nc\n");
}

TEST(MessageWindow, TerminalAsksWhichButtonWhenStdinIsATerminal)
{
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
    // A duplicate of the real stdin, needed to put it back once the pseudo-terminal is done with.
    int savedIn = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(slave, STDIN_FILENO), STDIN_FILENO);
    CTerminalMessageHost terminal;
    CMessageHostScope scope(&terminal);
    struct Case { const char* typed; uint32_t flags; int16_t want; };
    for (Case c : {Case{"2\n", 10, kMessageSecond}, Case{"3\n", 18, kMessageThird},
                   Case{"3\n2\n", 10, kMessageSecond}, // the third button is not shown: asked again
                   Case{"\n", 10, kMessageFirst}}) {
        // The reply is typed before the question is asked, because Message blocks on stdin and
        // nothing else could write to the master side meanwhile.
        ASSERT_EQ(write(master, c.typed, strlen(c.typed)), (ssize_t)strlen(c.typed));
        testing::internal::CaptureStderr();
        int16_t answer = CMessageWindow::Message(kText, kEmpty, c.flags);
        std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.want) << c.typed;
        EXPECT_NE(shown.find("[1]"), std::string::npos);
        // Drops input the host left unread, which the next case would otherwise take as its
        // answer.
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
    // End-of-file and error marks belong to the stdio stream, not the descriptor, so dup2 alone
    // would not remove them.
    clearerr(stdin);
    dup2(savedIn, STDIN_FILENO);
    close(savedIn);
    close(slave);
    close(master);
}
