/*
 * Keeps two lists, combinations to refuse and combinations taken, which Grab and Ungrab work on
 * for HotKeyBase, while Press goes straight to the base's Deliver and looks at neither.
 */
#include "platform/hotkeys/FakeHotKeys.h"

#include <algorithm>

namespace plat {

bool FakeHotKeys::Press(UINT vk, UINT modifiers, bool repeat)
{
    return Deliver({vk, modifiers & (MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN)}, repeat);
}

void FakeHotKeys::SetHeldElsewhere(UINT vk, UINT modifiers, bool held)
{
    std::lock_guard lock(m_mutex);
    const HotKeyCombo c{vk, modifiers};
    // Erasing first keeps a combination marked twice from being listed twice, so one call with
    // false clears it. A grab already made stays.
    std::erase(m_heldElsewhere, c);
    if (held)
        m_heldElsewhere.push_back(c);
}

std::vector<HotKeyCombo> FakeHotKeys::Grabbed()
{
    std::lock_guard lock(m_mutex);
    return m_grabbed;
}

bool FakeHotKeys::Grab(const HotKeyCombo& combo)
{
    std::lock_guard lock(m_mutex);
    if (std::find(m_heldElsewhere.begin(), m_heldElsewhere.end(), combo) != m_heldElsewhere.end())
        return false;
    m_grabbed.push_back(combo);
    return true;
}

void FakeHotKeys::Ungrab(const HotKeyCombo& combo)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_grabbed.begin(), m_grabbed.end(), combo);
    if (it != m_grabbed.end())
        m_grabbed.erase(it);
}

} // namespace plat
