// The mouse pages: cursor drawing, click highlight, burst and click sound.
#include "options/OptionWin.h"

using namespace opt;

PageGroup TOptionWin::MouseGroup()
{
    return PageGroup{kGroupMouse, "mouse", {}};
}

void TOptionWin::AddMouseHandlers(plat::HandlerTable&) {}
