// The AVI pages: the video compressor, its quality and key frames, and the
// sound format of AVI recordings.
#include "options/OptionWin.h"

using namespace opt;

PageGroup TOptionWin::AviGroup()
{
    return PageGroup{kGroupAvi, "avi", {}};
}

void TOptionWin::AddAviHandlers(plat::HandlerTable&) {}
