/*
 * Keeps counted atoms by name and a book of registered hot keys, and turns a pressed combination
 * into a WM_HOTKEY message. Registering a new combination checks the book, takes the combination
 * through the backend's Grab and only then writes the entry, where Deliver looks it up.
 * m_registerMutex spans a whole registration or removal, while m_mutex covers just the book, so a
 * key press can be looked up while Grab or Ungrab runs.
 */
#include "platform/hotkeys/HotKeyBase.h"

#include "platform/hotkeys/VirtualKeys.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace plat {

namespace {

constexpr size_t kMaxAtomName = 255;
constexpr UINT kModifierMask = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;

std::string Lower(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "#123" names the integer atom 123; a number out of range names none.
enum class IntegerName { No, Valid, Invalid };

IntegerName IntegerAtom(const std::string& name, ATOM& atom)
{
    if (name.size() < 2 || name[0] != '#')
        return IntegerName::No;
    unsigned long v = 0;
    const auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), v);
    if (end != name.data() + name.size())
        return IntegerName::No; // "#abc" is an ordinary name
    // "#99999999999999999999" is all digits, so from_chars stops at the end of the name but
    // reports it out of range: Invalid, not an ordinary name.
    if (ec != std::errc() || v == 0 || v >= 0xC000)
        return IntegerName::Invalid;
    atom = ATOM(v);
    return IntegerName::Valid;
}

} // namespace

ATOM AtomTable::Add(const std::string& name)
{
    ATOM integer = 0;
    if (const IntegerName kind = IntegerAtom(name, integer); kind != IntegerName::No)
        return kind == IntegerName::Valid ? integer : 0;
    if (name.empty() || name.size() > kMaxAtomName)
        return 0;
    const std::string key = Lower(name);
    std::lock_guard lock(m_mutex);
    if (auto it = m_byName.find(key); it != m_byName.end()) {
        ++m_atoms[it->second].count;
        return it->second;
    }
    // 0x4000 atoms fit in 0xC000 to 0xFFFF. Returning here when all are taken is what lets the
    // search below end.
    if (m_atoms.size() >= 0x10000u - kFirst)
        return 0;
    while (m_atoms.contains(m_next))
        m_next = m_next == 0xFFFF ? kFirst : ATOM(m_next + 1);
    const ATOM atom = m_next;
    // Moves on past the atom just given, so a freed one is not handed out again until the
    // numbering comes round to it.
    m_next = m_next == 0xFFFF ? kFirst : ATOM(m_next + 1);
    m_atoms[atom] = Entry{name, 1};
    m_byName[key] = atom;
    return atom;
}

ATOM AtomTable::Delete(ATOM atom)
{
    if (atom > 0 && atom < kFirst)
        return 0; // integer atoms are not counted
    std::lock_guard lock(m_mutex);
    auto it = m_atoms.find(atom);
    if (it == m_atoms.end())
        return atom;
    // Each Add of a name needs its own Delete. Both maps lose the name together, or Find would
    // return a freed atom.
    if (--it->second.count == 0) {
        m_byName.erase(Lower(it->second.name));
        m_atoms.erase(it);
    }
    return 0;
}

ATOM AtomTable::Find(const std::string& name)
{
    ATOM integer = 0;
    if (const IntegerName kind = IntegerAtom(name, integer); kind != IntegerName::No)
        return kind == IntegerName::Valid ? integer : 0;
    std::lock_guard lock(m_mutex);
    auto it = m_byName.find(Lower(name));
    return it == m_byName.end() ? 0 : it->second;
}

bool HotKeyBase::RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk)
{
    if (!IsWindow(window) || (modifiers & ~(kModifierMask | MOD_NOREPEAT)) || VirtualKeyToKeysym(vk) == 0)
        return false;
    // MOD_NOREPEAT is left out of the combination, so Ctrl+A with and without it counts as the
    // same key.
    const HotKeyCombo combo{vk, modifiers & kModifierMask};
    const bool noRepeat = modifiers & MOD_NOREPEAT;
    std::lock_guard reg(m_registerMutex);
    bool replacing = false;
    HotKeyCombo old;
    {
        std::lock_guard lock(m_mutex);
        for (RegisteredHotKey& k : m_keys) {
            const bool same = k.window == window && k.id == id;
            if (k.combo == combo && !same)
                return false; // held here under another window or id
            if (same && k.combo == combo) {
                k.noRepeat = noRepeat;
                return true;
            }
            // The search goes on after the old entry is found, as a later one may hold the new
            // combination under another id.
            if (same) {
                replacing = true;
                old = k.combo;
            }
        }
    }
    // The new combination is taken before the old one is given up, so a refusal leaves the old key
    // registered and grabbed.
    if (!Grab(combo))
        return false;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_keys, [&](const RegisteredHotKey& k) { return k.window == window && k.id == id; });
        m_keys.push_back({window, id, combo, noRepeat});
    }
    if (replacing)
        Ungrab(old);
    return true;
}

bool HotKeyBase::UnregisterHotKey(HWND window, int id)
{
    std::lock_guard reg(m_registerMutex);
    HotKeyCombo combo;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_keys.begin(), m_keys.end(),
                               [&](const RegisteredHotKey& k) { return k.window == window && k.id == id; });
        if (it == m_keys.end())
            return false;
        combo = it->combo;
        m_keys.erase(it);
    }
    Ungrab(combo);
    return true;
}

std::vector<RegisteredHotKey> HotKeyBase::Registered()
{
    std::lock_guard lock(m_mutex);
    return m_keys;
}

bool HotKeyBase::Deliver(const HotKeyCombo& combo, bool repeat)
{
    HWND window = 0;
    int id = 0;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_keys.begin(), m_keys.end(), [&](const RegisteredHotKey& k) { return k.combo == combo; });
        if (it == m_keys.end())
            return false;
        // A repeat that the window does not want still counts as delivered, though nothing is
        // posted.
        if (repeat && it->noRepeat)
            return true;
        window = it->window;
        id = it->id;
    }
    // Ctrl+A, vk 0x41 with MOD_CONTROL, gives an lParam of 0x00410002. It is posted from copies of
    // window and id, after the lock is released.
    return PostMessage(window, WM_HOTKEY, WPARAM(id), LPARAM(combo.modifiers | (combo.vk << 16)));
}

} // namespace plat
