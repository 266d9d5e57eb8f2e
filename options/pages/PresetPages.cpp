// The presets page: speed and quality levels of the four codec families.
#include "options/OptionWin.h"

using namespace opt;

void TOptionWin::AddPresetHandlers(plat::HandlerTable&) {}
void TOptionWin::RefreshPresets() {}
