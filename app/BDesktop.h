// The desktop application: start-up on a display, the requests that windows, drops and
// the file manager make, the application's commands, and quitting.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CType;
class CTypeArray;

// One request waiting for the conversion that runs now.
struct XRequest {
    enum Kind { kDocuments, kEntry, kOpenDialog } kind = kDocuments;
    std::vector<std::string> paths; // kDocuments: full paths
    bool option = false;            // ask for the preferences first
    std::string entry;              // kEntry: the entry's full path
};

// Takes a request: it runs now, or after the conversion that runs, in arrival order.
// A conversion never starts inside another.
void Request(const XRequest& request);
// 1 while a request runs.
extern int16_t gBusy;
// Requests waiting (tests).
size_t PendingRequests();

// Converts an entry of the main window's list again (a gone file leaves the list
// silently), or, with null, the document chosen in the Open dialog.
void DoOpen(CType* entry);
void DoAbout();
void DoTest();
// The application's commands (About, Preferences, an entry of the list by its command).
void DoAppCommand(int32_t command);
// Quits from the main loop, once the requests have run.
void RequestQuit();
// Ends the desktop loop when it runs (DoExit).
void QuitDesktopLoop();
// The export-only menu stays empty (see the closing note of the windows).
void PopulateExportOnlyMenu();

// How each document of one request fared (its outcome code, second code and message),
// given to its entry in the main window's list, where the engine listed it when queued.
void KeepDocuments(CTypeArray& documents);

// A display can be had (DISPLAY or WAYLAND_DISPLAY set and the desktop host built).
bool DesktopAvailable();
// The desktop program: the main window and its loop. Answers the exit status.
int DesktopMain(int argc, char** argv);
