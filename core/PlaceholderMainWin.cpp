/*
 * A small centred window that restores the program and comes forward on WM_ACTIVATE_INSTANCE,
 * counting each request.
 */
#include "core/PlaceholderMainWin.h"

#include "core/SystemInfo.h"
#include "platform/vcl/Application.h"

TPlaceholderMainWin::TPlaceholderMainWin(plat::TComponent* owner) : TForm(owner, kMainWindowClass)
{
    SetCaption(GetProductCaption());
    // On a 1920 by 1080 screen the window lands at (720, 440).
    SetBounds((plat::Screen().Width() - 480) / 2, (plat::Screen().Height() - 200) / 2, 480, 200);
    MapMessage(WM_ACTIVATE_INSTANCE, &TPlaceholderMainWin::WMActivateInstance);
}

void TPlaceholderMainWin::WMCaptureWaveDone(plat::TMessage& msg) { msg.Result = 1; }

void TPlaceholderMainWin::WMActivateInstance(plat::TMessage& msg)
{
    ++m_activations;
    plat::Application().Restore();
    BringToFront();
    msg.Result = 1;
}
