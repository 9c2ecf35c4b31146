/*
 * Keeps one window behind gAboutWindow: it is built when first asked for, hidden on Close, and its
 * destructor clears the pointer so that a later request would build a new one.
 */
#include "BAboutWindow.h"

#include "BFailure.h"

CAboutWindow* gAboutWindow = nullptr;

CAboutWindow::CAboutWindow() : CWindow("About", "Bout", 5300)
{
    HandleInitialize();
    fWindow->Center();
    SetWindowVisible(1);
}

CAboutWindow::~CAboutWindow()
{
    if (gAboutWindow == this) gAboutWindow = nullptr;
}

CAboutWindow* CAboutWindow::About()
{
    if (!gAboutWindow) gAboutWindow = new CAboutWindow;
    gAboutWindow->SetWindowVisible(1);
    return gAboutWindow;
}

// Deleting null does nothing, so this also holds when the window was never asked for.
void CAboutWindow::Dispose() { delete gAboutWindow; }

int16_t CAboutWindow::HandleInitialize()
{
    AlignOnParent();
    return 1;
}

int16_t CAboutWindow::HandleUpdate()
{
    SetMenuItemEnabled(20102, 1);
    for (int32_t c : {20101, 20201, 20202, 20204, 20205, 20206, 20207, 20208, 20210}) SetMenuItemEnabled(c, 0);
    return 0;
}

int16_t CAboutWindow::HandleCommand(int32_t command)
{
    // The close button of the window stands for the Close command.
    if (command != 20102 && command != 5301) return 0;
    SetWindowVisible(0);
    return 1;
}
