#pragma once
// What the hot-key backends share: the global atom table and the book of
// registered keys, with delivery of a pressed key to its window.
#include "platform/hotkeys/HotKeys.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat {

// Per process: this program is its only user of the atoms.
class AtomTable {
public:
    ATOM Add(const std::string& name);
    ATOM Delete(ATOM atom);
    ATOM Find(const std::string& name);

private:
    static constexpr ATOM kFirst = 0xC000;
    struct Entry {
        std::string name;
        uint32_t count = 0;
    };
    std::mutex m_mutex;
    std::unordered_map<ATOM, Entry> m_atoms;
    std::unordered_map<std::string, ATOM> m_byName; // lower-case name
    ATOM m_next = kFirst;
};

struct RegisteredHotKey {
    HWND window = 0;
    int id = 0;
    HotKeyCombo combo;
    bool noRepeat = false;
};

class HotKeyBase : public IHotKeys {
public:
    [[nodiscard]] bool RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk) override;
    bool UnregisterHotKey(HWND window, int id) override;
    [[nodiscard]] ATOM GlobalAddAtom(const std::string& name) override { return m_atoms.Add(name); }
    ATOM GlobalDeleteAtom(ATOM atom) override { return m_atoms.Delete(atom); }
    ATOM GlobalFindAtom(const std::string& name) override { return m_atoms.Find(name); }

    std::vector<RegisteredHotKey> Registered();

protected:
    // Takes the combination from the system; false when refused. Never
    // called with the book's lock held.
    [[nodiscard]] virtual bool Grab(const HotKeyCombo& combo) = 0;
    virtual void Ungrab(const HotKeyCombo& combo) = 0;
    // A registered combination went down (`repeat`: it is held and repeats).
    // Posts WM_HOTKEY; false when no window registered it or that window is gone.
    [[nodiscard]] bool Deliver(const HotKeyCombo& combo, bool repeat);

private:
    std::mutex m_registerMutex; // one register or unregister at a time
    std::mutex m_mutex;         // guards m_keys
    std::vector<RegisteredHotKey> m_keys;
    AtomTable m_atoms;
};

} // namespace plat
