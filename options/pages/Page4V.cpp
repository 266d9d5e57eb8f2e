// The administrator and desktop-composition group. On X the composition is
// the work of a compositing manager: the state is whether one runs on the
// display; it is a program of its own that this one cannot switch, so where
// the display layer binds no switch both buttons are disabled and the page's
// note says why. Likewise a program that has the rights it needs is never
// asked to restart with more: the rights choices are disabled and their
// note says so.
#include "core/RunState.h"
#include "core/SystemInfo.h"
#include "mainwin/OrvantaWin.h"
#include "options/OptionWin.h"
#include "options/pages/Page4V.h"
#include "platform/vcl/StdControls.h"

using namespace opt;

PageGroup Page4V::Rows()
{
    PageGroup g{kGroup4V, "4v", {}};
    // A stored value out of range: below 0 selects none, beyond selects the last.
    g.rows.push_back(Radio("WinAeroOffTypeGp", WinAeroOffType, 0, OutOfRange::Clamp, "Tab4VWinAero"));
    g.rows.push_back(Radio("RunAsAdminTypeGp", RunAsAdminType, 0, OutOfRange::Clamp, "Tab4VAdmin"));
    g.rows.push_back(OnLoad([this](plat::TForm&) {
        ShowRightsState();
        ShowAeroState();
    }));
    return g;
}

void Page4V::ShowRightsState()
{
    const bool mayAsk = !IsAdminUser(); // the start asks only then
    Guard([&] { Win().C<plat::TRadioGroup>("RunAsAdminTypeGp")->SetEnabled(mayAsk); });
    Guard([&] { Win().C<plat::TLabel>("RunAsAdminNote")->SetVisible(!mayAsk); });
}

void Page4V::ShowAeroState()
{
    int enabled = 0;
    if (DwmIsCompositionEnabled && DwmIsCompositionEnabled(&enabled) < 0)
        enabled = 0; // a failed query counts as off
    const char* state = enabled ? "ON" : AeroOffByUs ? "OFF (by this process)" : "OFF (by system or other processes)";
    Guard([&] { Win().C<plat::TLabel>("WinAeroStateMsg")->SetCaption(state); });
    const bool canSwitch = DwmEnableComposition != nullptr;
    Guard([&] { Win().C<plat::TButton>("BtnWinAeroTurnOn")->SetEnabled(canSwitch && AeroOffByUs); });
    Guard([&] { Win().C<plat::TButton>("BtnWinAeroTurnOff")->SetEnabled(canSwitch && !AeroOffByUs); });
    Guard([&] { Win().C<plat::TLabel>("WinAeroNote")->SetVisible(!canSwitch); });
}

void Page4V::SetAeroComposition(bool on)
{
    if (DwmEnableComposition && DwmEnableComposition(on ? 1 : 0) >= 0)
        AeroOffByUs = !on;
    ShowAeroState();
}

void Page4V::BtnWinAeroTurnOnClick(plat::TObject* Sender)
{
    if (!VistaOrLater)
        return;
    plat::TButton* turnOn = nullptr;
    Guard([&] { turnOn = Win().C<plat::TButton>("BtnWinAeroTurnOn"); });
    SetAeroComposition(Sender != nullptr && Sender == turnOn);
}
