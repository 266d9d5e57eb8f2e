// The audio pages: recording device, source and format.
#include "options/OptionWin.h"

using namespace opt;

PageGroup TOptionWin::AudioGroup()
{
    return PageGroup{kGroupAudio, "audio", {}};
}

void TOptionWin::AddAudioHandlers(plat::HandlerTable&) {}
void TOptionWin::ShowAudioSetInfo() {}
void TOptionWin::ChooseAviAudioFormat() {}
void TOptionWin::ChoosePcmAudioFormat(int) {}
void TOptionWin::ChooseMp3Format() {}
