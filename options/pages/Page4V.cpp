// The administrator and desktop-composition group. X has no desktop
// composition to switch off: the state always reads "ON" and the switch
// buttons only refresh it (the page's note says so).
#include "core/RunState.h"
#include "mainwin/OrvantaWin.h"
#include "options/OptionWin.h"
#include "platform/vcl/StdControls.h"

using namespace opt;

PageGroup TOptionWin::Group4V()
{
    PageGroup g{kGroup4V, "4v", {}};
    // A stored value out of range: below 0 selects none, beyond selects the last.
    g.rows.push_back(Radio("WinAeroOffTypeGp", WinAeroOffType, 0, OutOfRange::Clamp, "Tab4VWinAero"));
    g.rows.push_back(Radio("RunAsAdminTypeGp", RunAsAdminType, 0, OutOfRange::Clamp, "Tab4VAdmin"));
    g.rows.push_back(OnLoad([this](plat::TForm&) { ShowAeroState(); }));
    return g;
}

void TOptionWin::ShowAeroState()
{
    Guard([&] { C<plat::TLabel>("WinAeroStateMsg")->SetCaption("ON"); });
    Guard([&] { C<plat::TButton>("BtnWinAeroTurnOn")->SetEnabled(AeroOffByUs); });
    Guard([&] { C<plat::TButton>("BtnWinAeroTurnOff")->SetEnabled(!AeroOffByUs); });
}

void TOptionWin::BtnWinAeroTurnOnClick(plat::TObject*)
{
    if (VistaOrLater)
        ShowAeroState();
}
