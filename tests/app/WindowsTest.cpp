// The windows on the fake host: controls bound to the preferences, the main window's
// list and its file, the queue of requests, and the answers of the modal windows.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "BAboutWindow.h"
#include "BConfirmWindow.h"
#include "BDesktop.h"
#include "BDialogs.h"
#include "BFailure.h"
#include "BFile.h"
#include "BFolders.h"
#include "BLanguage.h"
#include "BMainWindow.h"
#include "BMessageWindow.h"
#include "BPrefWindow.h"
#include "BPreferences.h"
#include "BProgWindow.h"
#include "BResources.h"
#include "BString.h"
#include "Marlet.h"
#include "PDesktop.h"
#include "TestFolder.h"

namespace {

using Step = PFakeWindowHost::Step;

// Set up once for the whole process, before the first test. gtest owns and deletes the object
// registered below; the folder it points to is deleted in TearDown.
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Path() ends with a slash, so names are appended to it directly, here and in the tests
        // below.
        fHome = new CTestFolder;
        const std::string& h = fHome->Path();
        // The variables come before the resource, language and folder calls, so that a lookup
        // reading them finds this run's folder and not the real home.
        setenv("HOME", h.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (h + ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (h + ".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (h + ".cache").c_str(), 1);
        // The XDG rules want a runtime folder that its owner alone can enter, hence mode 0700.
        mkdir((h + "run").c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", (h + "run").c_str(), 1);
        // LC_ALL overrides the other locale variables. Tests further down look for English words
        // in messages, which the language of the machine must not change.
        setenv("LC_ALL", "C", 1);
        BReloadResources();
        GetEncodingAndLanguage();
        // Called before gBaseFolder is overwritten, so that the call cannot undo the assignment
        // below.
        GetBaseFolder();
        // The list file lives in the base folder: one of this run's own, as the test
        // cases run side by side.
        UTF8ToName(h.data(), h.size(), gBaseFolder);
        GetTempFolder();
        GetWorkFolder();
        GetLogsFolder();
        DoStart();
    }
    void TearDown() override { delete fHome; }
    CTestFolder* fHome = nullptr;
};
::testing::Environment* const sEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// A fake host that also counts the progress windows open at one time.
class Host : public PFakeWindowHost {
public:
    // The new window is made first and is already in fLive when the count is taken, so a single
    // conversion gives 1 and one started inside another gives 2. The maximum is kept because the
    // windows are gone by the time a test looks.
    std::unique_ptr<PHostWindow> Create(const std::string& name, const std::string& signature, int16_t idBase,
                                        PWindowSink* sink) override
    {
        auto w = PFakeWindowHost::Create(name, signature, idBase, sink);
        int open = 0;
        for (Window* live : fLive) open += live->fName == "Progress";
        fMostProgress = std::max(fMostProgress, open);
        return w;
    }
    int fMostProgress = 0;
};

// Each test gets a fresh fake host and desktop, but the preferences, the main window and the
// g-flags are globals that outlive it. SetUp and TearDown therefore put them back, and a test that
// changes another global restores it itself.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The previous host is kept for TearDown: fHost dies with the fixture, and a global still
        // pointing at it would dangle.
        fOld = SetWindowHost(&fHost);
        SetDesktop(&fDesktop);
        SetDefaultPreferences(gPreferences);
        // With kOpenNothing the results of a conversion are not opened, so the desktop's record of
        // calls holds just what a test is about.
        gPreferences.docx.openAfter = kOpenNothing;
        gPreferences.xlsx.openAfter = kOpenNothing;
        gFullInterface = 0;
        gWasStarted = 1;
        gQuitting = 0;
    }
    void TearDown() override
    {
        // The windows go while the fake host that made them is still installed. Many tests make no
        // main window or have closed it already, so this call must also work with none open.
        CloseMainWindow();
        CAboutWindow::Dispose();
        SetDesktop(nullptr);
        SetWindowHost(fOld);
        gQuitting = 0;
        gFullInterface = 0;
    }
    // A step that first sets control values and then sends a command. Values are keyed by the
    // control's place in the window, commands by its full number: in Preferences, whose numbers
    // start at 4000, control 35 sends 4035.
    static Step Press(const char* window, int32_t command, std::map<int16_t, int32_t> values = {})
    {
        Step s;
        s.window = window;
        s.command = command;
        s.values = std::move(values);
        return s;
    }
    // A step that selects a row of a list before sending the command. Rows count from 1, as
    // GetType does, while the fake window's own rows vector counts from 0.
    static Step Select(const char* window, int16_t list, int32_t row, int32_t command)
    {
        Step s;
        s.window = window;
        s.listControl = list;
        s.selectRow = row;
        s.command = command;
        return s;
    }

    Host fHost;
    PFakeDesktop fDesktop;
    CDeskDialogs fDialogs;
    PWindowHost* fOld = nullptr;
};

// Widens byte by byte, which is right for ASCII only; a UTF-8 sequence would come out as several
// wrong units.
std::u16string U(const char* s) { return std::u16string(s, s + std::strlen(s)); }

// Converts a name or a whole folder path to the counted form CType takes, which has room for 255
// UTF-16 units.
HFSUniStr255 Uni16(const std::string& s)
{
    HFSUniStr255 n{};
    UTF8ToName(s.data(), s.size(), n);
    return n;
}

// ---------------------------------------------------------------------------
// The base class

TEST_F(WindowsTest, ControlsAreFoundByNumberAndMissingWindowsFail)
{
    CAboutWindow* about = CAboutWindow::About();
    PFakeWindowHost::Window* w = fHost.Find("About");
    ASSERT_NE(w, nullptr);

    // Numbers count from the window's id base; another window's numbers find nothing.
    about->SetControlText(5300, "Marlet");
    EXPECT_EQ(w->fControls[0].text, u"Marlet");
    // This window's numbers start at 5300, so 6201 belongs to none of its controls: the write is
    // dropped and the read gives an empty string instead of failing.
    about->SetControlText(6201, "lost");
    EXPECT_EQ(about->GetControlString(6201), u"");

    about->SetControlText(5302, -42L);
    EXPECT_EQ(about->GetControlText(5302), -42);

    // The text is longer than either destination. The counted name is cut at its 255 units.
    std::u16string longText(300, u'x');
    about->SetControlString(5302, longText);
    HFSUniStr255 name{};
    about->GetControlText(5302, name);
    EXPECT_EQ(name.length, 255);
    // The size passed includes the terminating zero, so a buffer of 8 receives 7 characters.
    uint16_t small[8];
    about->GetControlText(5302, small, 8);
    EXPECT_EQ(Bxstrlen(small), 7);

    // Point lists v before h. Both calls pass the same h, so only the height may differ between
    // the two readings.
    about->SetWindowSize(Point{0, 0});
    Point before = about->GetWindowSize();
    about->SetWindowSize(Point{120, 0});
    Point after = about->GetWindowSize();
    EXPECT_EQ(after.v, 120);
    EXPECT_EQ(after.h, before.h);

    // A window without an interface description must throw from the constructor, so no half-made
    // object is left. FAIL() returns from the test and is not itself caught here.
    try {
        CWindow missing("NoSuchWindow", "None", 100);
        FAIL() << "a window the interface files lack was made";
    } catch (CFail& f) {
        EXPECT_EQ(f.fError, kFailNil);
    }
}

TEST_F(WindowsTest, PopUpsSelectByIndexAndByTextIgnoringCase)
{
    // The window works on a copy, so the test can point the sounds folder elsewhere without
    // touching the global preferences.
    Preferences record = gPreferences;
    CTestFolder noSounds;
    hfscpy(record.soundsFolder, noSounds.Path().c_str());
    CPrefWindow prefs(&record, nullptr);
    // The sounds pop-up starts empty in a folder without sounds.
    prefs.RemoveComboboxItem(4030, 0);
    // -1 stands for no selection; the items themselves count from 0.
    EXPECT_EQ(prefs.GetComboboxValue(4030), -1);
    prefs.AddComboboxText(4030, "Basso");
    prefs.AddComboboxText(4030, "Glass");
    prefs.SetComboboxValue(4030, 0);
    EXPECT_EQ(prefs.GetComboboxValue(4030), 0);
    prefs.SetComboboxText(4030, "glass");
    EXPECT_EQ(prefs.GetComboboxValue(4030), 1);
    // A text that matches no item leaves the selection where it was, at 1, and does not clear it.
    prefs.SetComboboxText(4030, "Sosumi");
    EXPECT_EQ(prefs.GetComboboxValue(4030), 1);
    char text[16];
    prefs.GetComboboxText(4030, text, sizeof text);
    EXPECT_STREQ(text, "Glass");
}

TEST_F(WindowsTest, DragFeedbackShowsTheHiliteOnceAndOtherWindowsRefuseDrops)
{
    CAboutWindow* about = CAboutWindow::About();
    PFakeWindowHost::Window* w = fHost.Find("About");
    // The three messages make one pass over the window: the highlight comes on once, not again for
    // the second message, and is off after the last.
    EXPECT_EQ(about->DragTrack(2), 0);
    EXPECT_EQ(about->DragTrack(3), 0);
    EXPECT_EQ(about->DragTrack(4), 0);
    EXPECT_EQ(w->fHilites, 1);
    EXPECT_FALSE(w->fHilite);
    // Message 1 gets the same refusal as the drop itself, so a window that takes no documents
    // turns the drag away before anything is let go over it.
    EXPECT_EQ(about->DragTrack(1), -1857);
    EXPECT_EQ(about->DragRecive({"/tmp/a.docx"}, false), -1857);
    EXPECT_EQ(about->DragHilite(), 0);
}

// ---------------------------------------------------------------------------
// Modal windows

TEST_F(WindowsTest, MessageWindowAnswersTheButtonPressed)
{
    // One row for each combination tried. Flag 8 adds the second button and 16 the third, while
    // the low part picks the icon: 10 is 8 + 2, the second button with the note icon. The answer
    // is the button's number less 6202, so 6204 answers 2.
    struct Case {
        uint32_t flags;
        int32_t press;
        int16_t answer;
        int16_t icon;
        bool second, third;
    } cases[] = {
        {0, 6203, 1, kIconGeneric, false, false},
        {10, 6204, 2, kIconNote, true, false},
        {18, 6205, 3, kIconNote, false, true},
        {3, 6203, 1, kIconStop, false, false},
        {4, 6203, 1, kIconCaution, false, false},
    };
    const uint16_t* text = (const uint16_t*)u"Line one";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        {
            // The dialog is first laid out without being run, to look at its controls. The block
            // destroys it before Message() makes its own window, so the live count after the loop
            // holds no leftover of the test.
            XMessage m = CMessageWindow::Describe(text, nullptr, c.flags);
            CMessageDialog dialog(m);
            dialog.HandleInitialize();
            PFakeWindowHost::Window* w = fHost.Find("Message");
            EXPECT_EQ(w->fControls[0].value, c.icon);
            EXPECT_TRUE(w->fControls[3].visible);
            EXPECT_EQ(w->fControls[4].visible, c.second);
            EXPECT_EQ(w->fControls[5].visible, c.third);
        }
        // The press is queued before the call because Message() does not return until its window
        // is answered.
        fHost.fScript.push_back(Press("Message", c.press));
        EXPECT_EQ(CMessageWindow::Message(text, nullptr, c.flags), c.answer);
    }
    EXPECT_EQ(fHost.fLive.size(), 0u) << "a message window outlived its call";
}

TEST_F(WindowsTest, MessageWindowShowsIconButtonsAndDetailByItsFlags)
{
    XMessage m = CMessageWindow::Describe((const uint16_t*)u"Text", nullptr, 18);
    CMessageDialog dialog(m);
    dialog.HandleInitialize();
    PFakeWindowHost::Window* w = fHost.Find("Message");
    EXPECT_EQ(w->fControls[0].value, kIconNote);
    EXPECT_TRUE(w->fControls[3].visible);
    EXPECT_FALSE(w->fControls[4].visible);
    EXPECT_TRUE(w->fControls[5].visible);
    EXPECT_FALSE(w->fControls[2].visible) << "an empty detail line is hidden";
    // The buttons stand 16 pixels below the text, the window ends 16 pixels below them.
    EXPECT_EQ(w->fControls[3].frame.top, 16 + 16);
    // Top of the buttons 32, their height 20 and the margin 16 make a window 68 high.
    EXPECT_EQ(w->fHeight, 32 + 20 + 16);
}

TEST_F(WindowsTest, ConfirmationAnswersAndTheDontAskBoxSticks)
{
    int16_t dontAsk = 0;
    // 4102 is the yes button and answers 1; 4103 is no and answers 0.
    fHost.fScript.push_back(Press("Confirmation", 4102));
    EXPECT_EQ(CConfirmWindow::Confirm(dontAsk, 0, 10136), 1);

    fHost.fScript.push_back(Press("Confirmation", 4103));
    EXPECT_EQ(CConfirmWindow::Confirm(dontAsk, 1, 10136), 0);

    // Ticking the box writes the flag at once, also when the answer is then no.
    fHost.fScript.push_back(Press("Confirmation", 4104, {{4, 1}}));
    fHost.fScript.push_back(Press("Confirmation", 4103));
    EXPECT_EQ(CConfirmWindow::Confirm(dontAsk, 1, 10136), 0);
    EXPECT_EQ(dontAsk, 1);

    // fCreated keeps the name of each window made, even after it closed, so an unchanged size
    // proves that none appeared. With the flag set the answer is yes, although the last one given
    // by hand was no.
    size_t made = fHost.fCreated.size();
    EXPECT_EQ(CConfirmWindow::Confirm(dontAsk, 1, 10136), 1);
    EXPECT_EQ(fHost.fCreated.size(), made) << "a question that is not to be asked was shown";

    // Closing the window answers no.
    dontAsk = 0;
    Step close;
    close.window = "Confirmation";
    close.close = true;
    fHost.fScript.push_back(close);
    EXPECT_EQ(CConfirmWindow::Confirm(dontAsk, 1, 10136), 0);
}

TEST_F(WindowsTest, ProgressWindowShowsTheBarAndRecordsStop)
{
    CProgWindow progress;
    PFakeWindowHost::Window* w = fHost.Find("Progress");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->fModal);
    // The bar runs from 0 to 1000 and the fraction is cut down: 1 of 3 gives 333.
    progress.SetStatusBar(1, 3);
    EXPECT_EQ(w->fControls[5].value, 333);
    // A total of zero must give an empty bar and not a division by zero.
    progress.SetStatusBar(0, 0);
    EXPECT_EQ(w->fControls[5].value, 0);
    // The indeterminate state lasts until the next SetStatusBar, which switches the bar back to
    // showing a value.
    progress.DoIndetermined();
    EXPECT_TRUE(w->fControls[5].indeterminate);
    progress.SetStatusBar(3, 3);
    EXPECT_FALSE(w->fControls[5].indeterminate);
    EXPECT_EQ(w->fControls[5].value, 1000);
    progress.SetCounterString(-1);
    EXPECT_EQ(w->fControls[1].text, u"-1");

    // DoStatus is a poll: it lets the host play a waiting step and then reports whether stop was
    // pressed. With an empty script it returns 0 at once.
    EXPECT_EQ(progress.DoStatus(), 0);
    fHost.fScript.push_back(Press("Progress", 5204));
    EXPECT_EQ(progress.DoStatus(), 1);
    EXPECT_EQ(progress.DoStatus(), 1) << "a stop stays until DoReset";
    progress.DoReset();
    EXPECT_EQ(progress.DoStatus(), 0);
}

TEST_F(WindowsTest, NotificationShowsTheRevealButtonOnlyWhenAsked)
{
    // Both rounds use the same text, so the flag alone decides whether the reveal button shows.
    // The layout checks hold with and without it.
    for (int16_t reveal : {0, 1}) {
        fHost.fScript.push_back(Press("Notification", 6102));
        // The carriage return separates paragraphs. Each fills one line of 16, which makes the
        // text 32 high and puts the button at 48.
        std::u16string text = u"Converted.\rSecond paragraph.";
        CNotificationDialog dialog(text, reveal);
        dialog.HandleInitialize();
        PFakeWindowHost::Window* w = fHost.Find("Notification");
        EXPECT_EQ(w->fControls[3].visible, reveal == 1);
        EXPECT_EQ(w->fControls[1].frame.height, 32) << "two paragraphs, two lines";
        EXPECT_EQ(w->fControls[2].frame.top, 32 + 16);
        EXPECT_EQ(dialog.Run(), kNotificationOK);
    }
}

// ---------------------------------------------------------------------------
// Preferences window

TEST_F(WindowsTest, PreferencesControlsAreBoundToTheirFields)
{
    // The steps are queued before the window exists and are played in order by Run(), which ends
    // at 4000. Checks placed before Run() see the controls as first bound to the record.
    int16_t requestOnly = 0;
    Preferences record = gPreferences;
    record.docx.openAfter = kOpenNothing;
    // The box is worded the other way round from its field: clearing it sets dontAskManyResults to
    // 1.
    fHost.fScript.push_back(Press("Preferences", 4035, {{35, 0}}));  // don't ask about many results
    fHost.fScript.push_back(Press("Preferences", 4009, {{9, 1}}));   // open .docx results
    fHost.fScript.push_back(Press("Preferences", 4029, {{29, 1}}));  // the notice
    fHost.fScript.push_back(Press("Preferences", 4022, {{22, 0}}));  // no log
    // A step for a hidden control must change nothing, so dontAskContextual still reads 0 after
    // the window is accepted.
    fHost.fScript.push_back(Press("Preferences", 4034, {{34, 0}}));  // a box that is not shown
    fHost.fScript.push_back(Press("Preferences", 4000));
    CPrefWindow window(&record, &requestOnly);
    PFakeWindowHost::Window* w = fHost.Find("Preferences");
    EXPECT_TRUE(w->fControls[2].enabled) << "the caller gave a request-only flag";
    EXPECT_FALSE(w->fControls[34].visible) << "no file-manager menu item to ask about";
    EXPECT_FALSE(w->fControls[11].enabled) << "nothing is opened, so the application pop-up is off";
    window.Run();
    EXPECT_EQ(record.dontAskManyResults, 1);
    EXPECT_EQ(record.docx.openAfter, kOpenDefault);
    EXPECT_EQ(w->fControls[11].value, 1) << "ticking the box picks the default application";
    // endOfRun is a set of bits and the notice is the bit of value 2, so the test masks it and
    // leaves the others out.
    EXPECT_EQ(record.endOfRun & 2, 2);
    EXPECT_EQ(record.keepLog, 0);
    EXPECT_EQ(record.dontAskContextual, 0);
    EXPECT_EQ(requestOnly, 0);
}

// The edits go to a copy inside the window and reach the caller's record only on acceptance. That
// Copy() shows the cleared box shows there was a change for cancel to throw away.
TEST_F(WindowsTest, PreferencesCancelKeepsTheRecordAndCancelledDialogsRestoreThePopUp)
{
    Preferences record = gPreferences;
    Preferences before = record;
    // No folder answer is scripted on the fake desktop, so the dialog this choice opens counts as
    // cancelled and the pop-up returns to its old item.
    fHost.fScript.push_back(Press("Preferences", 4007, {{7, 2}}));   // chosen folder, dialog cancelled
    fHost.fScript.push_back(Press("Preferences", 4036, {{36, 0}}));
    fHost.fScript.push_back(Press("Preferences", 4001));
    {
        // The block destroys the window before the record is compared, so a write from the
        // destructor would be caught too.
        CPrefWindow window(&record, nullptr);
        PFakeWindowHost::Window* w = fHost.Find("Preferences");
        EXPECT_FALSE(w->fControls[2].enabled) << "no request-only flag was given";
        window.Run();
        EXPECT_EQ(window.Copy().docx.destinationMode, before.docx.destinationMode);
        // Pop-up values count from 1 and the modes from 0, hence the added 1.
        EXPECT_EQ(w->fControls[7].value, before.docx.destinationMode + 1);
        EXPECT_EQ(window.Copy().dontAskUnrecognised, 1);
    }
    // Comparing the bytes covers fields this test does not name.
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

TEST_F(WindowsTest, PreferencesForThisRequestApplyAndSetTheFlag)
{
    CTestFolder dir;
    const std::string chosen = dir / "Out";
    mkdir(chosen.c_str(), 0700);
    // The answer has to be waiting before Run(), as choosing item 2 opens the folder dialog at
    // once.
    fDesktop.Script(0, chosen);
    int16_t requestOnly = 0;
    Preferences record = gPreferences;
    fHost.fScript.push_back(Press("Preferences", 4016, {{16, 2}}));  // chosen folder: Out
    // 4002 applies the edits like 4000 but also sets the caller's flag, which tells it that the
    // settings are meant for one request.
    fHost.fScript.push_back(Press("Preferences", 4002));
    CPrefWindow window(&record, &requestOnly);
    window.Run();
    EXPECT_EQ(requestOnly, 1);
    EXPECT_EQ(record.xlsx.destinationMode, kChosenFolder);
    std::string name;
    // The record stores the folder's last name apart from its parent, while the control shows the
    // whole path.
    NameToUTF8(record.xlsx.chosenName, name);
    EXPECT_EQ(name, "Out");
    EXPECT_EQ(fHost.Find("Preferences")->fControls[17].text, std::u16string(chosen.begin(), chosen.end()));
}

// ---------------------------------------------------------------------------
// Main window

TEST_F(WindowsTest, MainWindowCheckBoxesAreBoundToTheirOffsets)
{
    // Set before the window is made, because the boxes take their first values from the
    // preferences when it is built.
    gPreferences.openIntermediate = 1;
    // The result is not kept: the window registers itself as gMainWindow, and CloseMainWindow in
    // TearDown destroys it.
    new CMainWindow;
    PFakeWindowHost::Window* w = fHost.Find("Window");
    EXPECT_EQ(w->fControls[4].value, 1);
    EXPECT_EQ(w->fControls[3].value, 0);
    fHost.Play(Press("Window", 5003, {{3, 1}}));
    fHost.Play(Press("Window", 5004, {{4, 0}}));
    fHost.Play(Press("Window", 5005, {{5, 1}}));
    EXPECT_EQ(gPreferences.dumpMessages, 1);
    EXPECT_EQ(gPreferences.openIntermediate, 0);
    EXPECT_EQ(gPreferences.checkBox5005, 1);
    // Control 8 converts an entry again; with an empty list there is nothing for it to act on.
    EXPECT_FALSE(w->fControls[8].enabled);
}

TEST_F(WindowsTest, MainWindowListRemovesAndForgetsGoneDocuments)
{
    CTestFolder dir;
    CTestFolder::Write(dir / "a.docx", "x");
    CTestFolder::Write(dir / "b.docx", "x");
    new CMainWindow;
    PFakeWindowHost::Window* w = fHost.Find("Window");
    // Added in reverse on purpose: a.docx must still come first, since the list is kept in order
    // of path and not of arrival.
    for (const char* n : {"b.docx", "a.docx"}) {
        CType e(Uni16(n), Uni16(dir.Path()));
        // Each entry needs a command number of its own, by which it can be told from the others.
        e.SetCommand((uint32_t)gMainWindow->UniqueCmnd());
        gMainWindow->AddType(e, 1);
    }
    gMainWindow->UpdateRecentList();
    ASSERT_EQ(w->fControls[7].rows.size(), 2u);
    EXPECT_EQ(w->fControls[7].rows[0], U("1 ") + U(dir.Path().c_str()) + u"a.docx");

    // Row 1 is a.docx. Selecting it turns on the remove button, and with the selection gone after
    // the removal the button goes off again.
    fHost.Play(Select("Window", 7, 1, 5007));
    EXPECT_TRUE(w->fControls[10].enabled);
    fHost.Play(Select("Window", 7, 1, 5010));
    ASSERT_EQ(gMainWindow->List()->GetSize(), 1);
    EXPECT_FALSE(w->fControls[10].enabled);

    // Converting again an entry whose document was deleted drops it without a word.
    unlink((dir / "b.docx").c_str());
    // b.docx has moved up to row 1. The handler only queues the request, so the entry is still
    // there until RunDeferred; no progress window may appear for it.
    fHost.Play(Select("Window", 7, 1, 5008));
    fHost.RunDeferred();
    EXPECT_EQ(gMainWindow->List()->GetSize(), 0);
    EXPECT_EQ(std::count(fHost.fCreated.begin(), fHost.fCreated.end(), "Progress"), 0);
}

TEST_F(WindowsTest, ListFileRoundTrip)
{
    CTestFolder dir;
    // The documents must exist on disk, as loading the list drops entries whose file is gone.
    for (const char* n : {"c.xlsx", "a.docx", "b.docx"}) CTestFolder::Write(dir / n, "x");
    gFullInterface = 1;
    unlink(ListFilePath().c_str());
    new CMainWindow;
    for (const char* n : {"c.xlsx", "a.docx", "b.docx"}) {
        CType e(Uni16(n), Uni16(dir.Path()));
        gMainWindow->AddType(e, 1);
    }
    // Closing the window is what writes the list file.
    CloseMainWindow();
    std::string bytes = CTestFolder::Read(ListFilePath());
    std::u16string first = U(dir.Path().c_str()) + u"a.docx\r\n";
    ASSERT_GE(bytes.size(), first.size() * 2);
    // The file is UTF-16 with the high byte first and no byte order mark: it starts straight with
    // the path, whose leading slash is stored as 00 2F.
    for (size_t i = 0; i < first.size(); i++) {
        EXPECT_EQ((unsigned char)bytes[2 * i], first[i] >> 8);
        EXPECT_EQ((unsigned char)bytes[2 * i + 1], first[i] & 0xFF);
    }
    // The list is written under a second name first; that name must not remain once the list is in
    // place.
    EXPECT_FALSE(CTestFolder::Exists(ListFilePath() + ".new"));

    // A deleted document does not come back; a last line without its line end still does.
    unlink((dir / "b.docx").c_str());
    // The last line end is two characters of two bytes each, so cutting 4 bytes leaves c.xlsx
    // without one.
    bytes.resize(bytes.size() - 4);
    CTestFolder::Write(ListFilePath(), bytes);
    new CMainWindow;
    ASSERT_EQ(gMainWindow->List()->GetSize(), 2);
    std::string a, c;
    NameToUTF8(gMainWindow->GetType(1)->fName, a);
    NameToUTF8(gMainWindow->GetType(2)->fName, c);
    EXPECT_EQ(a, "a.docx");
    EXPECT_EQ(c, "c.xlsx");
    // The entries were added without commands and the file holds only paths, so loading has to
    // hand out distinct numbers.
    EXPECT_NE(gMainWindow->GetType(1)->Command(), gMainWindow->GetType(2)->Command());
    CloseMainWindow();
    // Removed here so that the check at the end cannot find the file of the earlier window.
    unlink(ListFilePath().c_str());

    // Without the full interface no list file is written.
    gFullInterface = 0;
    new CMainWindow;
    CType e(Uni16("a.docx"), Uni16(dir.Path()));
    gMainWindow->AddType(e, 1);
    CloseMainWindow();
    EXPECT_FALSE(CTestFolder::Exists(ListFilePath()));
}

TEST_F(WindowsTest, DecodeListSkipsEmptyLines)
{
    std::string bytes;
    // Encodes by hand, high byte first. The text has an empty line between two line ends and no
    // line end at the close: three lines, of which two give a path.
    for (char16_t u : std::u16string(u"/a/x\r\n\r\n/b/y")) bytes += (char)(u >> 8), bytes += (char)(u & 0xFF);
    std::vector<std::u16string> paths;
    DecodeList(bytes, paths);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], u"/a/x");
    EXPECT_EQ(paths[1], u"/b/y");
}

// ---------------------------------------------------------------------------
// Requests

TEST_F(WindowsTest, RequestsDuringAConversionWaitForIt)
{
    CTestFolder dir;
    // The sample is copied into the test folder because results are written beside their source.
    std::string sample = std::string(MARLET_FIXTURES) + "/../../examples/sample.xlsx";
    CTestFolder::Write(dir / "one.xlsx", CTestFolder::Read(sample));
    CTestFolder::Write(dir / "two.xlsx", CTestFolder::Read(sample));
    new CMainWindow;

    // The second document is dropped while the first converts: its progress window polls
    // and the drop is played then.
    XRequest first, second;
    first.paths = {dir / "one.xlsx"};
    second.paths = {dir / "two.xlsx"};
    bool dropped = false;
    // A step may carry an action instead of a command. It runs when the progress window polls,
    // that is, in the middle of the first conversion. It captures locals by reference, so the
    // script must be played out before the test returns.
    Step drop;
    drop.window = "Progress";
    drop.action = [&] {
        fHost.Find("Window")->fSink->Drop({dir / "two.xlsx"}, false);
        dropped = true;
        // The running request has already left the queue, so the 1 counted here is the dropped
        // document.
        EXPECT_EQ(PendingRequests(), 1u) << "the drop did not wait";
    };
    fHost.fScript.push_back(drop);
    // Request only queues. The work starts in RunDeferred, which goes on until requests added on
    // the way are done too.
    Request(first);
    EXPECT_EQ(PendingRequests(), 1u) << "the request ran inside the handler that made it";
    fHost.RunDeferred();
    EXPECT_TRUE(dropped) << "the conversion never polled its progress window";
    EXPECT_EQ(PendingRequests(), 0u);
    EXPECT_EQ(fHost.fMostProgress, 1) << "a conversion started inside another";
    // Two windows in total and at most one at a time together prove that the conversions ran one
    // after the other.
    EXPECT_EQ(std::count(fHost.fCreated.begin(), fHost.fCreated.end(), "Progress"), 2);
    EXPECT_TRUE(CTestFolder::Exists(dir / "one.csv"));
    EXPECT_TRUE(CTestFolder::Exists(dir / "two.csv"));
    // The converted documents join the list, each with its own command.
    EXPECT_EQ(gMainWindow->List()->GetSize(), 2);
}

TEST_F(WindowsTest, QuittingFromTheMenuWaitsForTheMainLoop)
{
    // The command is handled by the window's own method, so deleting the window there would leave
    // that method running on a destroyed object. The handler therefore only schedules the quit,
    // and both the window and gQuitting change in the main loop.
    new CMainWindow;
    fHost.Play(Press("Window", 20106));
    EXPECT_NE(gMainWindow, nullptr) << "the window was deleted inside its own handler";
    EXPECT_EQ(gQuitting, 0);
    fHost.RunDeferred();
    EXPECT_EQ(gMainWindow, nullptr);
    EXPECT_EQ(gQuitting, 1);
}

TEST_F(WindowsTest, AboutWindowIsMadeOnceAndHiddenWhenClosed)
{
    // The window is hidden, not destroyed, on closing. That is why w stays valid throughout and
    // About() gives the same pointer back.
    CAboutWindow* a = CAboutWindow::About();
    PFakeWindowHost::Window* w = fHost.Find("About");
    EXPECT_TRUE(w->fShown);
    Step close;
    close.window = "About";
    close.close = true;
    fHost.Play(close);
    EXPECT_FALSE(w->fShown);
    EXPECT_EQ(CAboutWindow::About(), a);
    EXPECT_TRUE(w->fShown);
    fHost.Play(Press("About", 20102));
    EXPECT_FALSE(w->fShown);
    EXPECT_EQ(std::count(fHost.fCreated.begin(), fHost.fCreated.end(), "About"), 1);
}

} // namespace

namespace {

TEST_F(WindowsTest, DesktopEntryIsInstalledOnlyWhenTheUserAgrees)
{
    std::string file = std::string(getenv("XDG_DATA_HOME")) + "/applications/marlet.desktop";
    // The data folder is shared by the whole process, so an entry left by another test has to go
    // first.
    unlink(file.c_str());
    new CMainWindow;
    fHost.fScript.push_back(Press("Confirmation", 4103));
    // The argument is 0 for the offer made on opening the window and 1 for the menu. The result is
    // 1 only if something was installed, so a refusal gives 0.
    EXPECT_EQ(gMainWindow->InstallDefaultApplication(0), 0);
    EXPECT_FALSE(CTestFolder::Exists(file));

    gPreferences.dontAskMappings = 1;
    size_t made = fHost.fCreated.size();
    EXPECT_EQ(gMainWindow->InstallDefaultApplication(0), 0);
    EXPECT_EQ(fHost.fCreated.size(), made) << "asked although the question was switched off";

    gPreferences.dontAskMappings = 0;
    fHost.fScript.push_back(Press("Confirmation", 4102));
    EXPECT_EQ(gMainWindow->InstallDefaultApplication(0), 1);
    std::string text = CTestFolder::Read(file);
    // %F is the desktop entry code for a list of files, so several documents opened together reach
    // one call of the program.
    EXPECT_NE(text.find("--desktop %F"), std::string::npos);
    EXPECT_NE(text.find("spreadsheetml.sheet"), std::string::npos);
    // The entry is made from a template, whose placeholder for the program must have been
    // replaced.
    EXPECT_EQ(text.find("@EXEC@"), std::string::npos);

    const std::string docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    const std::string xlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    EXPECT_EQ(fDesktop.defaultEntries[docx], "marlet.desktop");
    EXPECT_EQ(fDesktop.defaultEntries[xlsx], "marlet.desktop");

    // Once installed, opening the window asks nothing more.
    made = fHost.fCreated.size();
    EXPECT_EQ(gMainWindow->InstallDefaultApplication(0), 0);
    EXPECT_EQ(fHost.fCreated.size(), made);

    // Another program has since taken workbooks: the offer stands again, and only that
    // kind is given back.
    fDesktop.defaultEntries[xlsx] = "sheets.desktop";
    fHost.fScript.push_back(Press("Confirmation", 4103));
    EXPECT_EQ(gMainWindow->InstallDefaultApplication(0), 0);
    EXPECT_EQ(fDesktop.defaultEntries[xlsx], "sheets.desktop");
    // Emptied so that the last call recorded can only come from this installation.
    fDesktop.calls.clear();
    fHost.fScript.push_back(Press("Confirmation", 4102));
    EXPECT_EQ(gMainWindow->InstallDefaultApplication(0), 1);
    // Workbooks alone are set again, since documents still pointed to marlet.desktop.
    EXPECT_EQ(fDesktop.calls.back(), "SetDefaultEntry marlet.desktop|" + xlsx);

    // Not to be asked: a program that took a kind keeps it.
    fDesktop.defaultEntries[docx] = "words.desktop";
    gPreferences.dontAskMappings = 1;
    made = fHost.fCreated.size();
    EXPECT_EQ(gMainWindow->InstallDefaultApplication(0), 0);
    EXPECT_EQ(fHost.fCreated.size(), made);
    EXPECT_EQ(fDesktop.defaultEntries[docx], "words.desktop");
    gPreferences.dontAskMappings = 0;

    // Asked for from the menu, defaults that cannot be set are said.
    fDesktop.setDefaultResult = -1;
    fHost.fScript.push_back(Press("Message", 6203));
    made = fHost.fCreated.size();
    EXPECT_EQ(gMainWindow->InstallDefaultApplication(1), 0);
    ASSERT_GT(fHost.fCreated.size(), made);
    EXPECT_EQ(fHost.fCreated.back(), "Message");
    fDesktop.setDefaultResult = 0;
    unlink(file.c_str());
}

} // namespace

namespace {

// Counts entries whose names do not begin with a dot, which leaves out "." and ".." as well as
// hidden files. A folder that cannot be opened counts as empty.
size_t FilesIn(const std::string& folder)
{
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (struct dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

TEST_F(WindowsTest, RequestsInOneSecondKeepOneLogEach)
{
    CTestFolder dir;
    CTestFolder::Write(dir / "one.xlsx", CTestFolder::Read(std::string(MARLET_FIXTURES) + "/../../examples/sample.xlsx"));
    std::string logs;
    NameToUTF8(gLogsFolder, logs);
    // Other tests in the same process may have left logs here, so the test compares with the count
    // before instead of expecting exactly two.
    size_t before = FilesIn(logs);
    gPreferences.keepLog = 1;
    int32_t failed = 0;
    // The same document twice in quick succession: logs named by the second alone would collide,
    // and the later would replace the earlier.
    for (int i = 0; i < 2; i++) OpenDocuments({dir / "one.xlsx"}, 0, failed);
    EXPECT_EQ(FilesIn(logs), before + 2);
}

TEST_F(WindowsTest, AFailedRequestForgetsItsRequestOnlySettings)
{
    CTestFolder dir;
    CTestFolder::Write(dir / "one.xlsx", CTestFolder::Read(std::string(MARLET_FIXTURES) + "/../../examples/sample.xlsx"));
    // A chosen log folder that names nothing: the request fails before converting.
    gPreferences.keepLog = 2;
    gPreferences.logFolderName.length = 0;
    gPreferences.logFolderParent.length = 0;
    // Collects messages instead of showing them, for as long as the scope object lives.
    CFakeMessageHost messages;
    CMessageHostScope scope(&messages);
    // The 1 passed to OpenDocuments shows the preferences first. Clearing box 35 sets
    // dontAskManyResults for this request, and 4002 applies it; the failure that follows must
    // still put the old value 0 back.
    fHost.fScript.push_back(Press("Preferences", 4035, {{35, 0}}));
    fHost.fScript.push_back(Press("Preferences", 4002));
    int32_t failed = 0;
    OpenDocuments({dir / "one.xlsx"}, 1, failed);
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(CTestFolder::Exists(dir / "one.csv"));
    ASSERT_GE(messages.fShown.size(), 1u) << "the failed request said nothing";
    EXPECT_NE(messages.fShown[0].message.find(u"log"), std::u16string::npos);
    EXPECT_EQ(gPreferences.dontAskManyResults, 0) << "a setting for that request only outlived it";
    EXPECT_EQ(gPreferences.keepLog, 2);
}

} // namespace

namespace {

TEST_F(WindowsTest, MainWindowFrameComesBackUnderTheSameInterface)
{
    new CMainWindow;
    PFakeWindowHost::Window* w = fHost.Find("Window");
    // Move takes left before top, so 20 is the value expected in frameTop.
    w->Move(10, 20);
    w->SetSize(300, 200);
    CloseMainWindow();
    EXPECT_EQ(gPreferences.frameSaved, 1);
    EXPECT_EQ(gPreferences.frameTop, 20);
    EXPECT_EQ(gPreferences.frameWidth, 300);

    new CMainWindow;
    // The window has to be looked up again, as the earlier pointer belongs to the window that was
    // closed.
    w = fHost.Find("Window");
    EXPECT_EQ(w->fLeft, 10);
    EXPECT_EQ(w->fHeight, 200);
    EXPECT_FALSE(w->fCentered);
    CloseMainWindow();

    // The marker file came since: the saved frame is not used.
    gFullInterface = 1;
    new CMainWindow;
    EXPECT_TRUE(fHost.Find("Window")->fCentered);
    CloseMainWindow();
    // Under the full interface closing writes the list file, which a later test in this process
    // would otherwise load.
    unlink(ListFilePath().c_str());
}

} // namespace

namespace {

TEST_F(WindowsTest, ADropWithTheOptionKeyAsksForThePreferencesFirst)
{
    CTestFolder dir;
    std::string sample = CTestFolder::Read(std::string(MARLET_FIXTURES) + "/../../examples/sample.xlsx");
    CTestFolder::Write(dir / "a.xlsx", sample);
    CTestFolder::Write(dir / "b.xlsx", sample);
    new CMainWindow;
    // Cancelling here drops the edits but not the request: both documents are still converted,
    // with the settings as they were.
    fHost.fScript.push_back(Press("Preferences", 4001));
    // The second argument says whether the option key was held. The drop is accepted with 0 at
    // once and the preferences wait for RunDeferred, so the drag does not hang on a modal window.
    EXPECT_EQ(fHost.Find("Window")->fSink->Drop({dir / "b.xlsx", dir / "a.xlsx"}, true), 0);
    EXPECT_EQ(std::count(fHost.fCreated.begin(), fHost.fCreated.end(), "Preferences"), 0) << "ran inside the drop";
    fHost.RunDeferred();
    auto prefs = std::find(fHost.fCreated.begin(), fHost.fCreated.end(), "Preferences");
    auto progress = std::find(fHost.fCreated.begin(), fHost.fCreated.end(), "Progress");
    ASSERT_NE(prefs, fHost.fCreated.end());
    // Names stand in fCreated in order of creation, so the earlier position is the earlier window.
    // If no progress window had been made this would pass as well; the count below rules that out.
    EXPECT_LT(prefs, progress);
    EXPECT_EQ(std::count(fHost.fCreated.begin(), fHost.fCreated.end(), "Progress"), 1) << "one request for both";
    EXPECT_TRUE(CTestFolder::Exists(dir / "a.csv"));
    EXPECT_TRUE(CTestFolder::Exists(dir / "b.csv"));
}

} // namespace

namespace {

TEST_F(WindowsTest, ARequestWithoutItsWorkFolderStopsAndSaysSo)
{
    CTestFolder dir;
    CTestFolder::Write(dir / "one.xlsx", CTestFolder::Read(std::string(MARLET_FIXTURES) + "/../../examples/sample.xlsx"));
    HFSUniStr255 saved = gTempFolder;
    hfscpy(gTempFolder, "/");
    CFakeMessageHost messages;
    CMessageHostScope scope(&messages);
    int32_t failed = 0;
    OpenDocuments({dir / "one.xlsx"}, 0, failed);
    // Put back before the checks: a failing ASSERT returns from the test, and the wrong folder
    // would stay for the tests that follow.
    gTempFolder = saved;
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(CTestFolder::Exists(dir / "one.csv"));
    ASSERT_GE(messages.fShown.size(), 1u);
    EXPECT_NE(messages.fShown[0].message.find(u"work in progress"), std::u16string::npos);
}

} // namespace

namespace {

TEST_F(WindowsTest, ADocumentThatFailedStaysListedWithItsOutcome)
{
    CTestFolder dir;
    CTestFolder::Write(dir / "good.xlsx", CTestFolder::Read(std::string(MARLET_FIXTURES) + "/../../examples/sample.xlsx"));
    // It starts with the signature of a zip entry, so it looks like a package from its first bytes
    // but cannot be read as one. The space after \x04 matters: a hex digit there would be taken
    // into the escape.
    CTestFolder::Write(dir / "torn.xlsx", "PK\x03\x04 not a whole package");
    CFakeMessageHost messages;
    CMessageHostScope scope(&messages);
    new CMainWindow;
    int32_t failed = 0;
    for (int run = 0; run < 2; run++) OpenDocuments({dir / "good.xlsx", dir / "torn.xlsx"}, 0, failed);
    // One failure in each of two runs gives 1 and not 2, so the count is set anew by each request
    // and not added up.
    EXPECT_EQ(failed, 1);
    // Listed once each, though converted twice; the torn one can be chosen to try again.
    ASSERT_EQ(gMainWindow->List()->GetSize(), 2);
    // In order of path good.xlsx comes before torn.xlsx. A code of 0 means the document was
    // converted.
    CType* good = gMainWindow->GetType(1);
    CType* torn = gMainWindow->GetType(2);
    EXPECT_EQ(good->fCode, 0);
    EXPECT_NE(torn->fCode, 0);
    EXPECT_NE(torn->Command(), good->Command());
    EXPECT_EQ(fHost.Find("Window")->fControls[7].rows.size(), 2u);
}

} // namespace

namespace {

// The bundle's own sounds fill the pop-up; the one chosen plays through the desktop's
// player, when chosen and at the end of a request.
TEST_F(WindowsTest, TheBundlesSoundsAreOfferedAndTheChosenOnePlays)
{
    std::string folder;
    NameToUTF8(gPreferences.soundsFolder, folder);
    ASSERT_FALSE(folder.empty()) << "no sounds folder in the bundle";
    Preferences record = gPreferences;
    fHost.fScript.push_back(Press("Preferences", 4028, {{28, 1}})); // the sound on: the first plays
    // Pop-up values count from 1, so 3 is Ping. Choosing it plays it at once; Knock is passed over
    // and must not be heard.
    fHost.fScript.push_back(Press("Preferences", 4030, {{30, 3}}));
    fHost.fScript.push_back(Press("Preferences", 4000));
    CPrefWindow window(&record, nullptr);
    EXPECT_EQ(fHost.Find("Preferences")->fControls[30].items, (std::vector<std::u16string>{u"Chime", u"Knock", u"Ping"}));
    window.Run();
    std::string name;
    NameToUTF8(record.soundName, name);
    // The record keeps the file name with its extension, while the pop-up shows names without it.
    EXPECT_EQ(name, "Ping.wav");
    EXPECT_EQ(fDesktop.calls, (std::vector<std::string>{"PlaySound " + folder + "Chime.wav", "PlaySound " + folder + "Ping.wav"}));
    for (const char* sound : {"Chime.wav", "Knock.wav", "Ping.wav"}) {
        std::string bytes = CTestFolder::Read(folder + sound);
        // A plain WAV header takes 44 bytes, so a longer file holds samples too. RIFF stands in
        // bytes 0 to 3 and WAVE in 8 to 11, with the size between them.
        ASSERT_GT(bytes.size(), 44u) << sound;
        EXPECT_EQ(bytes.substr(0, 4) + bytes.substr(8, 4), "RIFFWAVE") << sound;
    }

    CTestFolder dir;
    CTestFolder::Write(dir / "one.xlsx", CTestFolder::Read(std::string(MARLET_FIXTURES) + "/../../examples/sample.xlsx"));
    // A request reads the global preferences, so the record edited above has to be copied there
    // before the sound at its end can play.
    gPreferences = record;
    fDesktop.calls.clear();
    int32_t failed = 0;
    OpenDocuments({dir / "one.xlsx"}, 0, failed);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(fDesktop.calls, (std::vector<std::string>{"PlaySound " + folder + "Ping.wav"}));
}

} // namespace

namespace {

// The Help menu's page is the README the bundle holds, opened as a file address; a
// bundle without one leaves the item off.
TEST_F(WindowsTest, TheHelpMenuOpensTheBundlesReadMe)
{
    new CMainWindow;
    EXPECT_FALSE(fHost.Find("Window")->fCommands[20501]) << "the source resources hold no README";
    CloseMainWindow();

    CTestFolder dir;
    const std::string bundle = dir / "my bundle";
    mkdir(bundle.c_str(), 0755);
    const std::string source = MARLET_SOURCE_RESOURCES;
    // The links lend the test bundle the real texts and window descriptions, so that it differs
    // from the source resources by its README.
    for (const char* item : {"English.lproj", "ui"})
        ASSERT_EQ(symlink((source + "/" + item).c_str(), (bundle + "/" + item).c_str()), 0);
    CTestFolder::Write(bundle + "/README.md", "# marlet\n");
    const char* before = getenv("MARLET_RESOURCES");
    // Copied because setenv may invalidate the pointer getenv returned; after this, before only
    // tells whether the variable was set at all.
    const std::string saved = before ? before : "";
    setenv("MARLET_RESOURCES", bundle.c_str(), 1);
    // Needed after each change of the variable, and before the window is made, because the window
    // decides on the menu item when it is built.
    BReloadResources();
    new CMainWindow;
    EXPECT_TRUE(fHost.Find("Window")->fCommands[20501]);
    fHost.Play(Press("Window", 20501));
    CloseMainWindow();
    if (before) setenv("MARLET_RESOURCES", saved.c_str(), 1);
    else unsetenv("MARLET_RESOURCES");
    BReloadResources();
    // The checks come after the variable and the resources are restored, as a failing ASSERT would
    // leave the process on a bundle that is about to go.
    ASSERT_FALSE(fDesktop.calls.empty());
    // The space in the folder name must be escaped as %20. The path starts with its own slash,
    // which makes three after "file:".
    EXPECT_EQ(fDesktop.calls.back(), "OpenURL file://" + dir.Path() + "my%20bundle/README.md");
}

} // namespace
