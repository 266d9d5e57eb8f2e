/*
 * Splits stored shortcut values into key and modifiers, and gives access to the installed hot-key
 * backend.
 */
#include "platform/hotkeys/HotKeys.h"

#include "platform/Platform.h"

namespace plat {

HotKeyCombo SplitShortCut(uint16_t shortcut)
{
    HotKeyCombo c;
    // 0x6041 gives vk 0x41 with MOD_SHIFT and MOD_CONTROL; bits 0x1F00 are ignored.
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
    return InstalledBackend(&Platform::hotKeys, "hot-key");
}

} // namespace plat
