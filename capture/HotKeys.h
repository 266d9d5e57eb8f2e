#pragma once
// The global hot keys of the capture: start, stop, pause, frame rate up and
// down, and the Windows Media marker. Each key is registered with the system
// for the main window under a global atom ("QxStart0", ...), which is also
// the id its WM_HOTKEY carries, and is handed to the 3D engine, which sees
// the presses inside the game. The engine's table holds exactly the keys
// the system accepted; keys it refused are named in one message.
//
// Threads: user-interface thread only.

#include "platform/messages/Messages.h"

#include <array>
#include <cstdint>
#include <string>

// Slots of HotKeyAtoms, one per hot-key setting.
enum HotKeyAtomSlot : int {
    kHotKeySlotStart = 0,
    kHotKeySlotStop = 1,
    kHotKeySlotPause = 2,
    kHotKeySlotAreaView = 3, // not registered
    kHotKeySlotAsfMarker = 4,
    kHotKeySlotFpsUp = 5,
    kHotKeySlotFpsDown = 6,
    kHotKeySlotDrawMode = 7, // not registered
    kHotKeySlotCount = 8,
};

// The atom each key is registered under; 0 when none.
extern std::array<uint32_t, kHotKeySlotCount> HotKeyAtoms;

// Registers the keys anew for the main window (MainWindowServices); the
// marker key only while it is wanted (below). True when every key that has a
// shortcut was registered.
[[nodiscard]] bool RegisterHotKeys();
// The same for a given window.
[[nodiscard]] bool RegisterHotKeysFor(plat::HWND window);
// Removes every registered key and frees its atom.
void UnregisterHotKeys();
// One key: the first free atom "<prefix>0" .. "<prefix>999", the system's
// registration, then the engine's table. A shortcut of 0 is no key (true).
[[nodiscard]] bool RegisterHotKeyAtom(int slot, uint16_t shortcut, const std::string& prefix);

// The marker key is taken from the other programs only while a capture type
// that uses markers records: wanted, it is registered (once), for the
// window the keys belong to and in the engine's table; not wanted, it is
// removed from both. The wish lasts over a new registration of the keys.
// True when the key now is as wanted (a key without a shortcut counts as
// registered).
[[nodiscard]] bool SetMarkerHotKeyWanted(bool wanted);

// The hot-key slot whose atom a WM_HOTKEY id names; -1 for none.
int HotKeySlotOfId(plat::WPARAM id);
