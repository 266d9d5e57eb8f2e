// The author pages: logo picture, text logo, date-time stamp and the media
// information the writers store.
#include "options/OptionWin.h"

using namespace opt;

PageGroup TOptionWin::LogoGroup()
{
    return PageGroup{kGroupLogo, "logo", {}};
}

void TOptionWin::AddLogoHandlers(plat::HandlerTable&) {}
