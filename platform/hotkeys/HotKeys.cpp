#include "platform/hotkeys/HotKeys.h"

#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

HotKeyCombo SplitShortCut(uint16_t shortcut)
{
    HotKeyCombo c;
    c.vk = shortcut & 0xFF;
    if (shortcut & kShortCutShift)
        c.modifiers |= MOD_SHIFT;
    if (shortcut & kShortCutCtrl)
        c.modifiers |= MOD_CONTROL;
    if (shortcut & kShortCutAlt)
        c.modifiers |= MOD_ALT;
    return c;
}

IHotKeys& HotKeys()
{
    IHotKeys* hotKeys = CurrentPlatform().hotKeys;
    if (!hotKeys) {
        std::fputs("no hot-key backend installed in the platform\n", stderr);
        std::abort();
    }
    return *hotKeys;
}

} // namespace plat
