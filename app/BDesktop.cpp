/*
 * Runs conversions one at a time. Callers append to a queue, and a drain step, deferred to the
 * window host's loop when there is one, takes the requests in arrival order while gBusy keeps a
 * second drain from starting inside it. Quitting goes through the same loop and waits for a
 * running drain to end. DesktopMain ties this together: it installs the hosts, turns the
 * application's callbacks into a main window and queued requests, and takes everything down when
 * the loop ends.
 */
#include "BDesktop.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <deque>

#include "BAboutWindow.h"
#include "BArrays.h"
#include "BComplain.h"
#include "BDialogs.h"
#include "BFailure.h"
#include "BFile.h"
#include "BMainWindow.h"
#include "BMessageWindow.h"
#include "BString.h"
#include "Marlet.h"
#include "PDesktop.h"
#include "PGtkHost.h"

int16_t gBusy = 0;

namespace {

enum : int16_t { kStrFailure = 10102, kStrTestTitle = 10176 };

std::deque<XRequest> sQueue;
// True from the moment a drain is deferred until it starts, so several requests in a row defer one
// drain.
bool sScheduled = false;
bool sQuitAsked = false;
bool sLoopRunning = false;

void RunOne(const XRequest& r)
{
    int32_t failed = 0;
    switch (r.kind) {
    case XRequest::kDocuments:
        if (!r.paths.empty()) OpenDocuments(r.paths, r.option ? 1 : 0, failed);
        break;
    case XRequest::kEntry: {
        // The named string keeps the units alive while entry is built from a pointer into them.
        std::u16string path = WUnits(r.entry);
        CType entry((const uint16_t*)path.c_str());
        DoOpen(&entry);
        break;
    }
    case XRequest::kOpenDialog:
        DoOpen(nullptr);
        break;
    }
}

void RunRequests()
{
    sScheduled = false;
    if (gBusy) return;
    gBusy = 1;
    while (!sQueue.empty()) {
        // Copied and removed before it runs, so a request that throws is not run again and the
        // loop goes on with the next.
        XRequest r = sQueue.front();
        sQueue.pop_front();
        try {
            RunOne(r);
        } catch (CFail& f) {
            f.Hook();
        } catch (std::exception&) {
        }
        // Comes after the handlers, so the notices of a request that failed are shown too.
        CMessageWindow::ShowNotices();
        if (gQuitting) break;
    }
    gBusy = 0;
    // A quit asked for while a request ran was put off by RequestQuit; this is where it is taken
    // up.
    if (sQuitAsked && !gQuitting) DoExit();
}

void Schedule()
{
    if (sScheduled || gBusy) return;
    if (PWindowHost* host = WindowHost()) {
        sScheduled = true;
        host->Defer(RunRequests);
    } else {
        RunRequests();
    }
}

} // namespace

size_t PendingRequests() { return sQueue.size(); }

void Request(const XRequest& request)
{
    if (gQuitting) return;
    sQueue.push_back(request);
    // A request made while one runs waits for it: the outer run takes it up.
    Schedule();
}

void DoOpen(CType* entry)
{
    try {
        std::string path;
        if (entry) {
            path = WUTF8(WUnits(entry->Full()));
            struct stat st;
            // lstat does not follow a link, so a link whose target is gone still counts as present
            // here.
            if (lstat(path.c_str(), &st) != 0) {
                // The document is gone: its entry leaves the list without a word.
                if (gMainWindow) {
                    gMainWindow->DelType(*entry);
                    gMainWindow->UpdateRecentList();
                }
                return;
            }
        } else {
            HFSUniStr255 name{}, folder{};
            // Any answer but 0 means there is no document to open, and the request ends here.
            if (CFile::GetOldFile(name, folder, nullptr, 0) != 0) return;
            HFSUniStr255 full{};
            JoinPath(name, folder, full);
            path = WUTF8(WUnits(full));
        }
        int32_t failed = 0;
        OpenDocuments({path}, 0, failed);
    } catch (CFail& f) {
        f.Hook();
    } catch (std::exception&) {
    }
}

void DoAbout() { CAboutWindow::About(); }

void DoTest()
{
    CComplain::Complain(nullptr, BXLit(u"Sorry, nothing to test..."), (const char*)nullptr,
                        kMessageTitled | ((uint32_t)kStrTestTitle << 16));
}

void DoAppCommand(int32_t command)
{
    try {
        switch (command) {
        case 20001:
            DoAbout();
            return;
        case 20003:
            DoPreferences(nullptr, nullptr);
            return;
        default:
            // Returns before the lookup, so a number in this range never reaches the main window's
            // list.
            if (command >= 20601 && command <= 21598) return; // the export-only menu stays empty
            if (gMainWindow)
                if (CType* e = gMainWindow->GetTypeByCmnd(command)) RequestEntry(*e);
        }
    } catch (CFail& f) {
        f.Hook();
        // Hook runs for a silent failure as well; just the message is held back.
        if (f.fError != kFailSilent) CComplain::Complain(&f, (int16_t)kStrFailure, kMessageStopIcon);
    }
}

void RequestQuit()
{
    sQuitAsked = true;
    // Never from inside the handler that asked: the main loop takes it up.
    if (PWindowHost* host = WindowHost()) {
        host->Defer([] {
            // Both flags are read when the call runs, not when it is deferred. If a request is
            // running by then, this does nothing and RunRequests quits at its end.
            if (!gBusy && !gQuitting) DoExit();
        });
    } else if (!gBusy) {
        DoExit();
    }
}

void QuitDesktopLoop()
{
    if (sLoopRunning) GtkQuit();
}

void PopulateExportOnlyMenu() {}

void KeepDocuments(CTypeArray& documents)
{
    if (!gMainWindow) return;
    // The engine listed each document it queued; the entry keeps its command number.
    for (int32_t i = 1; i <= documents.GetSize(); i++) {
        CType* e = documents.GetType(i);
        if (!e) continue;
        // e belongs to the caller's array, so its counterpart in the window's own list is found
        // first; a document that is not listed is skipped.
        CType* listed = gMainWindow->GetType(gMainWindow->GetType(*e));
        if (!listed) continue;
        listed->fCode = e->fCode;
        listed->fCode2 = e->fCode2;
        std::memcpy(listed->fMessage, e->fMessage, sizeof listed->fMessage);
    }
    gMainWindow->UpdateRecentList();
}

bool DesktopAvailable() { return GtkDesktopAvailable(); }

int DesktopMain(int argc, char** argv)
{
    PWindowHost* host = GtkWindowHost();
    if (!host) return 1;
    SetWindowHost(host);
    SetDesktop(GtkDesktopServices());
    // Destroyed when this function returns, after the windows are closed, which puts the earlier
    // dialog hosts back.
    CDeskDialogs dialogs;
    PDesktopApp app;
    app.activate = [] {
        gWasStarted = 1;
        if (gMainWindow) {
            gMainWindow->BringToFront();
            return;
        }
        try {
            new CMainWindow; // becomes gMainWindow
            gMainWindow->InstallDefaultApplication(0);
        } catch (CFail& f) {
            f.Hook();
            if (f.fError != kFailSilent) CComplain::Complain(&f, (int16_t)kStrFailure, kMessageStopIcon);
            DoExit();
        }
    };
    app.open = [](const std::vector<std::string>& paths, bool option) {
        XRequest r;
        r.kind = XRequest::kDocuments;
        r.paths = paths;
        r.option = option;
        Request(r);
    };
    sLoopRunning = true;
    int status = GtkRun(argc, argv, app);
    sLoopRunning = false;
    // The windows go while the host is still installed. Deleting the main window also stores its
    // frame and, with the full interface, the recent list.
    CloseMainWindow();
    CAboutWindow::Dispose();
    SetDesktop(nullptr);
    SetWindowHost(nullptr);
    return status;
}
