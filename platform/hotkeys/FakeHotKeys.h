#pragma once
// Hot keys for tests: Press() acts as the user pressing a combination while
// another program has the keyboard. Combinations marked as held by another
// program are refused, as the system refuses them.
#include "platform/hotkeys/HotKeyBase.h"


namespace plat {

class FakeHotKeys final : public HotKeyBase {
public:
    // Posts WM_HOTKEY when the combination is registered; false when not.
    bool Press(UINT vk, UINT modifiers = 0, bool repeat = false);
    bool PressShortCut(uint16_t shortcut) { return Press(SplitShortCut(shortcut).vk, SplitShortCut(shortcut).modifiers); }
    void SetHeldElsewhere(UINT vk, UINT modifiers, bool held = true);
    // Combinations currently taken from the system.
    std::vector<HotKeyCombo> Grabbed();

protected:
    [[nodiscard]] bool Grab(const HotKeyCombo& combo) override;
    void Ungrab(const HotKeyCombo& combo) override;

private:
    std::mutex m_mutex;
    std::vector<HotKeyCombo> m_heldElsewhere;
    std::vector<HotKeyCombo> m_grabbed;
};

} // namespace plat
