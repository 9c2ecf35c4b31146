/*
 * Drives the progress window and the confirm question through fake hosts that record what they are
 * told, and through the terminal host where no fake is set. A scope object installs the fake and
 * has to come before the window, because the window opens on the host as it is constructed and
 * closes when it is destroyed.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "BConfirmWindow.h"
#include "BProgWindow.h"
#include "PConfirm.h"
#include "PProgress.h"

TEST(ProgressWindow, BarValues)
{
    PFakeProgressHost fake;
    PProgressHostScope scope(&fake);
    CProgWindow w;
    EXPECT_EQ(fake.fOpened, 1);
    struct Case { int32_t done, total, value; };
    // The bar runs from 0 to 1000 and fractions are cut: 1 of 3 gives 333. Values outside are held
    // to the ends, and a total of 0 gives 0 rather than a division by zero. In the last case done
    // times 1000 does not fit 32 bits.
    for (Case c : {Case{1, 3, 333}, Case{3, 3, 1000}, Case{0, 5, 0}, Case{5, 0, 0}, Case{0, 0, 0}, Case{7, 3, 1000},
                   Case{-1, 3, 0}, Case{2147483647, 2147483647, 1000}}) {
        w.SetStatusBar(c.done, c.total);
        EXPECT_EQ(fake.fBar.back(), c.value) << c.done << "/" << c.total;
    }
}

TEST(ProgressWindow, IndeterminateCounterAndStop)
{
    PFakeProgressHost fake;
    PProgressHostScope scope(&fake);
    {
        // The inner block destroys the window while the fake is still there to count the closing.
        CProgWindow w;
        w.DoIndetermined();
        EXPECT_TRUE(fake.fIndeterminate);
        w.DoIndetermined(); // polls again
        EXPECT_EQ(fake.fPolls, 2);
        w.SetStatusBar(1, 2);
        EXPECT_FALSE(fake.fIndeterminate);

        w.SetCounterString(-1);
        EXPECT_EQ(fake.fLines[PProgressHost::kCounterLine], u"-1");
        w.SetCounterString(4);
        // Clears the line but not the number behind it, so the increment goes on from 4 to 5.
        w.ResetCounterString();
        EXPECT_EQ(fake.fLines[PProgressHost::kCounterLine], u"");
        w.IncrementCounter();
        EXPECT_EQ(fake.fLines[PProgressHost::kCounterLine], u"5");

        // A stop stays requested until DoReset, also across polls.
        fake.fStopAtPoll = fake.fPolls + 1;
        EXPECT_EQ(w.DoStatus(), 1);
        EXPECT_EQ(w.DoStatus(), 1);
        EXPECT_EQ(w.StopRequested(), 1);
        w.DoReset();
        EXPECT_EQ(w.DoStatus(), 0);

        // The number selects a text from the resources; the calls below also fill its directives
        // with their arguments.
        w.SetStatusString(10202);
        EXPECT_EQ(fake.fLines[PProgressHost::kStatusLine], u"Converting");
        HFSUniStr255 name{};
        name.length = 3;
        name.unicode[0] = 'a';
        name.unicode[1] = '.';
        name.unicode[2] = 'x';
        w.SetTargetString(10209, name, 2, 3, "CSV");
        EXPECT_EQ(fake.fLines[PProgressHost::kTargetLine], u"a.x, sheet 2 of 3 (CSV)");
        w.SetHiddenString(10224, 40);
        EXPECT_EQ(fake.fLines[PProgressHost::kHiddenLine], u"40%");
    }
    EXPECT_EQ(fake.fClosed, 1);
}

TEST(ProgressWindow, CtrlCPressesStopOnTheTerminal)
{
    CProgWindow w; // the terminal host
    EXPECT_EQ(w.DoStatus(), 0);
    // By default SIGINT ends the process, so a handler must be in place by now. raise returns only
    // after the handler has run, so the next DoStatus sees the stop.
    raise(SIGINT);
    EXPECT_EQ(w.DoStatus(), 1);
    w.DoReset();
    EXPECT_EQ(w.DoStatus(), 0);
}

TEST(ConfirmWindow, AskedNotAskedAndDontAskAgain)
{
    PFakeConfirmHost fake;
    PConfirmHostScope scope(&fake);
    int16_t dontAsk = 1;
    // With the flag set, the second argument is returned and the host is not asked. In the two
    // asked cases below the host's answer differs from that argument, which shows which of them
    // counts.
    EXPECT_EQ(CConfirmWindow::Confirm(dontAsk, 1, 10138, 13), 1);
    EXPECT_TRUE(fake.fAsked.empty());

    dontAsk = 0;
    fake.fAnswers.push_back({1, false});
    EXPECT_EQ(CConfirmWindow::Confirm(dontAsk, 0, 10138, 13), 1);
    ASSERT_EQ(fake.fAsked.size(), 1u);
    EXPECT_EQ(fake.fAsked[0], u"Open all 13 converted documents afterwards?");

    // Ticking the box and answering no: 0, and the flag stays set.
    fake.fAnswers.push_back({0, true});
    EXPECT_EQ(CConfirmWindow::Confirm(dontAsk, 1, 10138, 13), 0);
    EXPECT_EQ(dontAsk, 1);
}

TEST(ConfirmWindow, TerminalWithoutAUserGivesTheFallback)
{
    int16_t dontAsk = 0;
    // Both fallbacks are tried, so a fixed answer could not pass.
    EXPECT_EQ(CConfirmWindow::Confirm(dontAsk, 1, 10138, 13), 1);
    EXPECT_EQ(CConfirmWindow::Confirm(dontAsk, 0, 10138, 13), 0);
    EXPECT_EQ(dontAsk, 0);
}
