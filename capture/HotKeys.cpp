/*
 * Registers the capture's hot keys with the system and keeps the engine's own table in step. Each
 * key gets a global atom, which serves as its id in both places and is kept in HotKeyAtoms under
 * the key's slot; HotKeySlotOfId leads from such an id back to the slot. RegisterHotKeysFor starts
 * afresh by removing the old keys, while SetMarkerHotKeyWanted adds or removes the marker key
 * alone.
 */
#include "capture/HotKeys.h"

#include "core/LanguageFile.h"
#include "core/MainWindowServices.h"
#include "core/MessageBoxes.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/engine/Engine.h"
#include "platform/hotkeys/HotKeys.h"

#include <cstdio>

// One atom per slot; 0 means that no key is registered there.
std::array<uint32_t, kHotKeySlotCount> HotKeyAtoms{};

namespace {

constexpr int kAtomNameTries = 1000;

// The window the registered keys belong to.
plat::HWND g_hotKeyWindow = 0;
// The marker key is registered only while this is set.
bool g_markerWanted = false;

// Points at the setting instead of holding its value, so each registration reads the shortcut as
// it is then.
struct HotKeyEntry {
    int slot;
    const uint16_t* shortcut;
    const char* prefix;
    const char* name;
};

// In the order they are registered and named.
const HotKeyEntry kEntries[] = {
    {kHotKeySlotStart, &StartHotKey, "QxStart", "Start"},
    {kHotKeySlotStop, &StopHotKey, "QxStop", "Stop"},
    {kHotKeySlotPause, &PauseHotKey, "QxPause", "Pause"},
    {kHotKeySlotFpsUp, &FpsUpHotKey, "QxFpsUp", "FPS Up"},
    {kHotKeySlotFpsDown, &FpsDownHotKey, "QxFpsDown", "FPS Down"},
    {kHotKeySlotAsfMarker, &AsfMarkerHotKey, "QxAsfMarker", "ASF Marker"},
};

plat::IHotKeys& HotKeysLayer() { return plat::HotKeys(); }
plat::IEngine& EngineLayer() { return plat::Engine(); }

const HotKeyEntry& EntryOf(int slot)
{
    for (const HotKeyEntry& e : kEntries)
        if (e.slot == slot)
            return e;
    return kEntries[0];
}

void UnregisterSlot(int slot)
{
    uint32_t& atom = HotKeyAtoms[size_t(slot)];
    if (atom == 0)
        return;
    plat::IHotKeys& keys = HotKeysLayer();
    // The atom is the id of the key, so the key goes first and the atom after it. Both calls need
    // the values of the registration, which is why g_hotKeyWindow may change only once the slots
    // are empty.
    keys.UnregisterHotKey(g_hotKeyWindow, int(atom));
    keys.GlobalDeleteAtom(plat::ATOM(atom));
    atom = 0;
}

// The engine's table can only be cleared: it is filled again with the keys
// that are registered now.
void RefillEngineTable()
{
    plat::IEngine* engine = &EngineLayer();
    engine->EngineClearHotKeys();
    for (const HotKeyEntry& e : kEntries) {
        const uint32_t atom = HotKeyAtoms[size_t(e.slot)];
        if (atom == 0)
            continue;
        const plat::HotKeyCombo combo = plat::SplitShortCut(*e.shortcut);
        engine->EngineAddHotKey(combo.vk, combo.modifiers, atom);
    }
}

} // namespace

void UnregisterHotKeys()
{
    for (int slot = 0; slot < kHotKeySlotCount; ++slot)
        UnregisterSlot(slot);
}

bool SetMarkerHotKeyWanted(bool wanted)
{
    // Remembered even when nothing changes below, because RegisterHotKeysFor reads it at the next
    // full registration.
    g_markerWanted = wanted;
    const bool registered = HotKeyAtoms[kHotKeySlotAsfMarker] != 0;
    if (wanted == registered)
        return true;
    if (wanted) {
        const HotKeyEntry& e = EntryOf(kHotKeySlotAsfMarker);
        return RegisterHotKeyAtom(e.slot, *e.shortcut, e.prefix);
    }
    UnregisterSlot(kHotKeySlotAsfMarker);
    RefillEngineTable();
    return true;
}

bool RegisterHotKeyAtom(int slot, uint16_t shortcut, const std::string& prefix)
{
    // No shortcut is set, which is no failure; the slot stays as it is.
    if (shortcut == 0)
        return true;
    if (slot < 0 || slot >= kHotKeySlotCount)
        return false;
    plat::IHotKeys* keys = &HotKeysLayer();
    uint32_t& atom = HotKeyAtoms[size_t(slot)];
    // Overwrites the slot, so a key registered there must have been removed before. The names
    // tried are the prefix with 0 to 999, such as "QxStart0", until one yields an atom.
    atom = 0;
    for (int i = 0; i < kAtomNameTries && atom == 0; ++i)
        atom = keys->GlobalAddAtom(prefix + std::to_string(i));
    if (atom == 0)
        return false; // a full atom table: the key counts as refused
    const plat::HotKeyCombo combo = plat::SplitShortCut(shortcut);
    if (!keys->RegisterHotKey(g_hotKeyWindow, int(atom), combo.modifiers, combo.vk)) {
        // A refused key gives its atom back, so a slot other than 0 means a registered key.
        keys->GlobalDeleteAtom(plat::ATOM(atom));
        atom = 0;
        return false;
    }
    EngineLayer().EngineAddHotKey(combo.vk, combo.modifiers, atom);
    return true;
}

bool RegisterHotKeysFor(plat::HWND window)
{
    // Must come before the new window is stored, as the old keys are removed from the old one.
    UnregisterHotKeys();
    EngineLayer().EngineClearHotKeys();
    g_hotKeyWindow = window;
    std::string failed;
    for (const HotKeyEntry& e : kEntries) {
        if (e.slot == kHotKeySlotAsfMarker && !g_markerWanted)
            continue;
        // A refused key does not stop the others; the names are gathered for one message, such as
        // "Start, Pause".
        if (RegisterHotKeyAtom(e.slot, *e.shortcut, e.prefix))
            continue;
        if (!failed.empty())
            failed += ", ";
        failed += e.name;
    }
    if (failed.empty())
        return true;
    // Without a display nothing can be grabbed, and a Start says why the
    // capture cannot run; a box now would only blame other programs.
    if (const std::string why = HotKeysLayer().Unavailable(); !why.empty()) {
        std::fprintf(stderr, "The hot keys cannot be registered: %s.\n", why.c_str());
        return false;
    }
    ShowInfoBox(LangStr("QX_OptionWin", "HotKeySetFailMsg") + "\r\n\r\n" + "Key : " + failed);
    return false;
}

bool RegisterHotKeys()
{
    IMainWindowServices* main = MainWindowServices();
    return RegisterHotKeysFor(main ? main->MainWindowHandle() : 0);
}

int HotKeySlotOfId(plat::WPARAM id)
{
    // Empty slots hold 0, so this id would match the first of them.
    if (id == 0)
        return -1;
    for (int i = 0; i < kHotKeySlotCount; ++i)
        if (HotKeyAtoms[size_t(i)] == id)
            return i;
    return -1;
}
