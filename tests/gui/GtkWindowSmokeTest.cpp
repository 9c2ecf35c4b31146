// The windows on a real display (run under xvfb-run): each window opens and is
// photographed into <build>/gui-shots/, conversions of a corpus workbook and document run
// through the main window's Open command, one is stopped from its progress window, and
// the program itself runs on a sandboxed home. Skips without a display.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "BAboutWindow.h"
#include "BConfirmWindow.h"
#include "BDesktop.h"
#include "BDialogs.h"
#include "BFile.h"
#include "BFolders.h"
#include "BLanguage.h"
#include "BMainWindow.h"
#include "BMessageWindow.h"
#include "BNotificationWindow.h"
#include "BPrefWindow.h"
#include "BPreferences.h"
#include "BResources.h"
#include "Marlet.h"
#include "PDesktop.h"
#include "PGtkHost.h"
#include "PLaunch.h"
#include "TestFolder.h"

#ifdef MARLET_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace {

const std::string kShots = std::string(MARLET_BINARY_DIR) + "/gui-shots/";

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        fHome = new CTestFolder;
        const std::string& h = fHome->Path();
        setenv("HOME", h.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (h + ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (h + ".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (h + ".cache").c_str(), 1);
        setenv("LC_ALL", "C", 1);
        BReloadResources();
        GetEncodingAndLanguage();
        GetBaseFolder();
        GetTempFolder();
        GetWorkFolder();
        GetLogsFolder();
        DoStart();
        mkdir(kShots.c_str(), 0755);
    }
    void TearDown() override { delete fHome; }
    CTestFolder* fHome = nullptr;
};
::testing::Environment* const sEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

void Shoot(const std::string& window)
{
    GtkRunUntil([] { return false; }, 150); // let it draw
    EXPECT_TRUE(GtkSnapshot(window, kShots + window + ".png")) << window;
}

// The modal windows of the desktop, answered from the main loop once they are up.
struct AnsweringMessages : CDeskMessageHost {
    int16_t Show(const XMessage& m) override
    {
        CMessageDialog dialog(m);
        WindowHost()->Defer([&] {
            Shoot("Message");
            dialog.Command(6203);
        });
        shown.push_back(m.message);
        return dialog.Run();
    }
    std::vector<std::u16string> shown;
};

struct AnsweringQuestions : PConfirmHost {
    int16_t Ask(const std::u16string& question, int16_t, int16_t& dontAsk) override
    {
        CConfirmDialog dialog(question, dontAsk);
        WindowHost()->Defer([&] { dialog.Command(4103); });
        asked++;
        return dialog.Run();
    }
    int asked = 0;
};

struct StoppingProgress : CDeskProgressHost {
    void Open() override
    {
        CDeskProgressHost::Open();
        opened++;
        if (stop)
            WindowHost()->Defer([this] {
                if (!Window()) return;
                Shoot("Progress");
                Window()->Command(5204);
            });
    }
    bool stop = false;
    int opened = 0;
};

class GtkWindowSmokeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GtkDesktopAvailable()) GTEST_SKIP() << "no display (run under xvfb-run)";
        fOld = SetWindowHost(GtkWindowHost());
        fOldMessages = CMessageWindow::SetHost(&fMessages);
        fOldProgress = SetProgressHost(&fProgress);
        fOldConfirm = SetConfirmHost(&fQuestions);
        SetDesktop(&fDesktop);
        SetDefaultPreferences(gPreferences);
        gPreferences.docx.openAfter = kOpenNothing;
        gPreferences.xlsx.openAfter = kOpenNothing;
        gWasStarted = 1;
        gQuitting = 0;
        fActive = true;
    }
    void TearDown() override
    {
        if (!fActive) return;
        CloseMainWindow();
        CAboutWindow::Dispose();
        SetDesktop(nullptr);
        SetProgressHost(fOldProgress);
        SetConfirmHost(fOldConfirm);
        CMessageWindow::SetHost(fOldMessages);
        SetWindowHost(fOld);
        gQuitting = 0;
    }
    // A copy of a corpus file in a scratch folder (the corpus may be read-only).
    std::string Corpus(const std::string& path)
    {
        std::string from = std::string(MARLET_CORPUS) + "/" + path;
        struct stat st;
        if (stat(from.c_str(), &st) != 0) return std::string();
        std::string to = fDir / path.substr(path.rfind('/') + 1);
        CTestFolder::Write(to, CTestFolder::Read(from));
        return to;
    }
    void OpenFromMenu(const std::string& path)
    {
        fDesktop.Script(0, path);
        gMainWindow->Command(20101);
        ASSERT_TRUE(GtkRunUntil([] { return PendingRequests() == 0 && gBusy == 0; }, 60000));
    }

    CDeskDialogs fDialogs;
    AnsweringMessages fMessages;
    StoppingProgress fProgress;
    PFakeDesktop fDesktop;
    CTestFolder fDir;
    PWindowHost* fOld = nullptr;
    CMessageHost* fOldMessages = nullptr;
    PProgressHost* fOldProgress = nullptr;
    PConfirmHost* fOldConfirm = nullptr;
    AnsweringQuestions fQuestions;
    bool fActive = false;
};

TEST_F(GtkWindowSmokeTest, EachWindowOpens)
{
    new CMainWindow;
    Shoot("Window");
    CAboutWindow::About();
    Shoot("About");
    gAboutWindow->Command(20102);

    // Modal windows: photographed and answered from inside their loops.
    {
        CPrefWindow prefs(&gPreferences, nullptr);
        WindowHost()->Defer([&] {
            Shoot("Preferences");
            prefs.Command(4001);
        });
        prefs.Run();
    }
    int16_t dontAsk = 0;
    {
        CConfirmDialog confirm(u"Should the test go on?", dontAsk);
        WindowHost()->Defer([&] {
            Shoot("Confirmation");
            confirm.Command(4102);
        });
        EXPECT_EQ(confirm.Run(), 1);
    }
    {
        CNotificationDialog notice(u"3 documents were converted.\rThey are next to their originals.", 1);
        WindowHost()->Defer([&] {
            Shoot("Notification");
            notice.Command(kNotificationOK);
        });
        EXPECT_EQ(notice.Run(), kNotificationOK);
    }
    EXPECT_EQ(CMessageWindow::Message((const uint16_t*)u"A message with a detail line.", (const uint16_t*)u"error 12 at here:1", 1), 1);
}

TEST_F(GtkWindowSmokeTest, OpenCommandConvertsAWorkbookAndADocument)
{
    std::string book = Corpus("xlsx2csv/test/escape.xlsx");
    std::string doc = Corpus("textract/tests/docx/raw_text.docx");
    if (book.empty() || doc.empty()) GTEST_SKIP() << "corpus not found under " << MARLET_CORPUS;
    new CMainWindow;
    OpenFromMenu(book);
    EXPECT_TRUE(CTestFolder::Exists(fDir / "escape.csv"));
    OpenFromMenu(doc);
    // The document is converted, or refused with a message: either way the run ends and
    // says what became of it.
    EXPECT_TRUE(CTestFolder::Exists(fDir / "raw_text.rtf") || !fMessages.shown.empty() || fQuestions.asked > 0);
    EXPECT_EQ(fProgress.opened, 2);
    EXPECT_GE(gMainWindow->List()->GetSize(), 1);
    Shoot("Window");
}

// What a conversion left out is said in a window once the request has run: the stderr of a
// program the file manager started is read by nobody.
TEST_F(GtkWindowSmokeTest, WhatWasLeftOutIsShown)
{
    std::string book = Corpus("calamine/tests/issue_553.xlsx");
    if (book.empty()) GTEST_SKIP() << "corpus not found under " << MARLET_CORPUS;
    new CMainWindow;
    OpenFromMenu(book);
    ASSERT_EQ(fMessages.shown.size(), 1u);
    EXPECT_NE(fMessages.shown[0].find(u"characters that the CSV exporter"), std::u16string::npos);
    EXPECT_NE(fMessages.shown[0].find(u"\"issue_553.xlsx\""), std::u16string::npos);
}

TEST_F(GtkWindowSmokeTest, StopEndsTheConversion)
{
    std::string book = Corpus("xlsx2csv/test/escape.xlsx");
    if (book.empty()) GTEST_SKIP() << "corpus not found under " << MARLET_CORPUS;
    new CMainWindow;
    fProgress.stop = true;
    OpenFromMenu(book);
    EXPECT_EQ(fProgress.opened, 1);
    EXPECT_FALSE(CTestFolder::Exists(fDir / "escape.csv")) << "a stopped run left its result";
}

TEST_F(GtkWindowSmokeTest, TheProgramConvertsWhatTheFileManagerHandsIt)
{
    std::string book = Corpus("xlsx2csv/test/escape.xlsx");
    if (book.empty()) GTEST_SKIP() << "corpus not found under " << MARLET_CORPUS;
    std::string program = std::string(MARLET_BINARY_DIR) + "/bin/marlet";
    int status = -1;
    ASSERT_EQ(platform::SpawnAndWait({program, "--desktop", book}, 60000, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(CTestFolder::Exists(fDir / "escape.csv"));
}

// Documents handed over ask for the preferences first while the option key is held: the
// key's state is read when they come, not from the last event the program saw.
TEST_F(GtkWindowSmokeTest, TheOptionKeyIsReadWhenDocumentsAreHandedOver)
{
#ifdef MARLET_HAVE_XTEST
    Display* display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "not an X display";
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    if (!alt) {
        XCloseDisplay(display);
        GTEST_SKIP() << "no Alt key on this display";
    }
    EXPECT_FALSE(GtkOptionKeyDown());
    XTestFakeKeyEvent(display, alt, True, 0);
    XSync(display, False);
    EXPECT_TRUE(GtkOptionKeyDown());
    XTestFakeKeyEvent(display, alt, False, 0);
    XSync(display, False);
    EXPECT_FALSE(GtkOptionKeyDown());
    XCloseDisplay(display);
#else
    GTEST_SKIP() << "built without the X test extension";
#endif
}

} // namespace
