#pragma once
// Global hot keys and global atoms in place of RegisterHotKey and the atom
// table. A registered key, pressed while any window has the keyboard, posts
// WM_HOTKEY to its window through the messages layer: wParam the id, lParam
// the modifiers in the low word and the virtual key in the high word. The
// real backend grabs keys on the X11 root window (CreateX11HotKeys); tests
// use FakeHotKeys.
//
// Threads: register, unregister and the atom calls come from any thread
// (the program uses the user-interface thread); the message is posted, so it
// arrives on the window's own thread.
#include "platform/messages/Messages.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

using ATOM = uint16_t;

inline constexpr UINT WM_HOTKEY = 0x0312;

inline constexpr UINT MOD_ALT = 0x0001;
inline constexpr UINT MOD_CONTROL = 0x0002;
inline constexpr UINT MOD_SHIFT = 0x0004;
inline constexpr UINT MOD_WIN = 0x0008;
inline constexpr UINT MOD_NOREPEAT = 0x4000; // no message while the key repeats

// Shortcut values as the settings store them.
inline constexpr uint16_t kShortCutShift = 0x2000;
inline constexpr uint16_t kShortCutCtrl = 0x4000;
inline constexpr uint16_t kShortCutAlt = 0x8000;

struct HotKeyCombo {
    UINT vk = 0;
    UINT modifiers = 0; // MOD_ALT | MOD_CONTROL | MOD_SHIFT
    bool operator==(const HotKeyCombo&) const = default;
};

// Virtual key (the low byte) and MOD_* flags of a shortcut value.
HotKeyCombo SplitShortCut(uint16_t shortcut);

class IHotKeys {
public:
    virtual ~IHotKeys() = default;

    // False when the window is gone, the key has no mapping, another client
    // holds the combination, or it is registered here already under another
    // window or id. Registering a window's id again replaces its key.
    [[nodiscard]] virtual bool RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk) = 0;
    // False when the key was not registered: either way it is free afterwards.
    virtual bool UnregisterHotKey(HWND window, int id) = 0;

    // Atoms are counted per name (case-insensitive): adding an existing name
    // returns its atom and counts it once more; deleting counts down and
    // frees the atom at zero. Names "#n" (n 1..0xBFFF) are the integer n.
    // 0 on failure (empty or too long a name, a full table).
    [[nodiscard]] virtual ATOM GlobalAddAtom(const std::string& name) = 0;
    // 0 on success, else the atom.
    virtual ATOM GlobalDeleteAtom(ATOM atom) = 0;
    virtual ATOM GlobalFindAtom(const std::string& name) = 0;

    // Empty while keys can be registered at all; else why none can (no
    // display to grab them on), so a refusal is not blamed on other programs.
    virtual std::string Unavailable() { return {}; }
};

// The installed backend (CurrentPlatform().hotKeys); aborts when none is.
IHotKeys& HotKeys();

// Grabs on the root window of `display` (empty: $DISPLAY). The connection is
// opened on first registration; without a display every registration fails.
std::unique_ptr<IHotKeys> CreateX11HotKeys(const std::string& display = {});

} // namespace plat
