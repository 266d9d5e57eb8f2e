/*
 * Reads the display's current mode and searches its mode list, which is walked by index from 0
 * until ModeAt returns false. The search for a change works on that list, so only a mode the
 * display itself offers is requested.
 */
#include "core/DisplayModes.h"

#include "platform/Platform.h"
#include "platform/display/Display.h"

#include <optional>

namespace {

plat::IDisplay& DisplayLayer() { return plat::Display(); }

// The first listed mode that `match` accepts.
template <class Match>
std::optional<plat::DisplayMode> FirstMode(plat::IDisplay& display, Match match)
{
    plat::DisplayMode mode;
    for (int i = 0; display.ModeAt(i, mode); ++i)
        if (match(mode))
            return mode;
    return std::nullopt;
}

} // namespace

bool GetCurrentDisplayMode(int& bitsPerPixel, int& width, int& height, int& frequency)
{
    plat::DisplayMode mode;
    // On failure the caller's four values stay untouched.
    if (!DisplayLayer().CurrentMode(mode))
        return false;
    bitsPerPixel = mode.bitsPerPixel;
    width = mode.width;
    height = mode.height;
    frequency = mode.frequency;
    return true;
}

void GetAvailableColorDepths(bool& has16, bool& has24, bool& has32, int width, int height)
{
    // Cleared first, so a size that is not listed reports no depth at all. Depths other than these
    // three are passed over.
    has16 = has24 = has32 = false;
    plat::IDisplay& display = DisplayLayer();
    plat::DisplayMode mode;
    for (int i = 0; display.ModeAt(i, mode); ++i) {
        if (mode.width != width || mode.height != height)
            continue;
        if (mode.bitsPerPixel == 16)
            has16 = true;
        else if (mode.bitsPerPixel == 24)
            has24 = true;
        else if (mode.bitsPerPixel == 32)
            has32 = true;
    }
}

bool ChangeColorDepth(bool& restartNeeded, int bitsPerPixel, int width, int height, int frequency)
{
    plat::IDisplay* display = &DisplayLayer();
    auto sameSize = [&](const plat::DisplayMode& m) {
        return m.bitsPerPixel == bitsPerPixel && m.width == width && m.height == height;
    };
    // The exact refresh rate is tried first, then any rate at the same size and depth: asked for
    // 75 with only 60 listed, the 60 mode is used.
    std::optional<plat::DisplayMode> found =
        FirstMode(*display, [&](const plat::DisplayMode& m) { return sameSize(m) && m.frequency == frequency; });
    if (!found)
        found = FirstMode(*display, sameSize);
    if (!found)
        return false;
    switch (display->ChangeMode(*found)) {
    // The change counts as done, but the caller must tell the user to restart.
    case plat::DisplayChange::Restart:
        restartNeeded = true;
        return true;
    case plat::DisplayChange::Successful:
        return true;
    default:
        return false;
    }
}
