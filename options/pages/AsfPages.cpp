// The WMV pages: codec, formats, bit rates and the marker page.
#include "options/OptionWin.h"

using namespace opt;

PageGroup TOptionWin::AsfGroup()
{
    return PageGroup{kGroupAsf, "asf", {}};
}

void TOptionWin::AddAsfHandlers(plat::HandlerTable&) {}
int TOptionWin::FillAsfAudioFormats(bool) { return 0; }
