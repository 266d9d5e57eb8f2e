#pragma once
// The mouse pages' pure rules, for the page and its tests.

#include "capture/CaptureResources.h"
#include "platform/vcl/Graphics.h"

#include <string>

namespace opt {

// The grid cell (0..15, the colour grid's standard order) of the first
// colour equal to `color`; 15 when none is.
int GridIndexOfColor(plat::TColor color);

// The text that refuses a click sound file: the file, why, and the sound
// that stays. Empty for ClickSoundRead::Ok.
std::string ClickSoundRefusal(const std::string& file, ClickSoundRead why, const std::string& kept);

// The seven drawing tools, in list order.
inline constexpr int kDrawingToolCount = 7;

} // namespace opt
