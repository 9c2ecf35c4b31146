// The about window: one modeless window, hidden instead of closed and shown again by the
// next About command.
#pragma once
#include "BWindows.h"

class CAboutWindow : public CWindow {
public:
    CAboutWindow();
    ~CAboutWindow() override;
    // Makes the window on first use, then shows it in front. Answers it.
    static CAboutWindow* About();
    // Deletes the window at the end of the program.
    static void Dispose();

    int16_t HandleInitialize() override;
    int16_t HandleUpdate() override;
    int16_t HandleCommand(int32_t command) override;
    void HandleClose() override { SetWindowVisible(0); }
};

extern CAboutWindow* gAboutWindow;
