// The MOV and RM pages: codecs, formats and their estimates.
#include "options/OptionWin.h"

using namespace opt;

PageGroup TOptionWin::MovGroup()
{
    return PageGroup{kGroupMov, "mov", {}};
}

PageGroup TOptionWin::RmGroup()
{
    return PageGroup{kGroupRm, "rm", {}};
}

void TOptionWin::AddMovRmHandlers(plat::HandlerTable&) {}
void TOptionWin::ShowRmAudioBitrate() {}
void TOptionWin::ShowMovAudioBitrate() {}
