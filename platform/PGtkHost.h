// The desktop host: the interface files through GtkBuilder, the application through
// GtkApplication (its activate and open signals), drops as text/uri-list. Built only
// where GTK 3 is installed; elsewhere these say that there is no desktop.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "PDesktop.h"
#include "PWindowHost.h"

struct PDesktopApp {
    std::function<void()> activate;                          // started by the user
    // Documents to open; option: the option key (Alt) was held as they came.
    std::function<void(const std::vector<std::string>&, bool option)> open;
};

// True when the host is built and a display can be opened.
bool GtkDesktopAvailable();
// The host (made on first use); null when it is not built.
PWindowHost* GtkWindowHost();
// Runs the application until GtkQuit; answers the exit status.
int GtkRun(int argc, char** argv, const PDesktopApp& app);
// The desktop services with the desktop's choosers (file, folder, save, application);
// opening and sounds as on the terminal. Null when the host is not built.
PDesktop* GtkDesktopServices();
// The option key (Alt) is held now. On X11 the server is asked; elsewhere (Wayland) the
// state is known only while one of our windows has the keyboard, and reads as not held.
bool GtkOptionKeyDown();
// Asks the application's loop to end.
void GtkQuit();
// Runs the main loop's turns until done answers true or timeoutMs have passed (tests);
// answers done's last answer.
bool GtkRunUntil(const std::function<bool()>& done, int timeoutMs);
// Saves a picture of the window of that name into a PNG file (tests); true when saved.
bool GtkSnapshot(const std::string& window, const std::string& path);
