// Global hot keys over X11: passive key grabs on the root window, one grab
// per lock-key state (none, Caps Lock, Num Lock, both) so that a lit lock
// key does not hide the combination. One thread owns the X connection; it
// makes the grabs for the registering thread and turns key presses into
// WM_HOTKEY messages.
#include "platform/hotkeys/HotKeyBase.h"
#include "platform/hotkeys/VirtualKeys.h"
#include "platform/xlib/XErrors.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <functional>
#include <cstdlib>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace plat {

namespace {

// Grab errors arrive asynchronously and are collected during XSync by the
// thread that made the requests, through the process's one error handler.
using ErrorTrap = xlib::ErrorTrap;

class X11HotKeys final : public HotKeyBase {
public:
    explicit X11HotKeys(std::string display) : m_displayName(std::move(display)) {}

    ~X11HotKeys() override
    {
        if (m_thread.joinable()) {
            m_stop = true;
            Wake();
            m_thread.join();
        }
        if (m_wake[0] >= 0) {
            close(m_wake[0]);
            close(m_wake[1]);
        }
    }

    std::string Unavailable() override
    {
        if (Started())
            return {};
        const char* env = std::getenv("DISPLAY");
        const std::string name = !m_displayName.empty() ? m_displayName : env ? env : "";
        return name.empty() ? "no X display is set (DISPLAY is empty)"
                            : "the X display \"" + name + "\" cannot be opened or was lost";
    }

protected:
    [[nodiscard]] bool Grab(const HotKeyCombo& combo) override
    {
        return Call([this, combo] { return GrabOnThread(combo); });
    }

    void Ungrab(const HotKeyCombo& combo) override
    {
        Call([this, combo] {
            UngrabOnThread(combo);
            return true;
        });
    }

private:
    struct Key {
        KeyCode code = 0;
        unsigned mask = 0;
        bool operator<(const Key& o) const { return code != o.code ? code < o.code : mask < o.mask; }
    };

    // Runs `job` on the connection's thread and waits for its answer; false
    // when there is no connection.
    bool Call(std::function<bool()> job)
    {
        if (!Started())
            return false;
        if (std::this_thread::get_id() == m_thread.get_id())
            return job();
        auto task = std::make_shared<std::packaged_task<bool()>>(std::move(job));
        auto answer = task->get_future();
        {
            std::lock_guard lock(m_jobsMutex);
            if (m_closed)
                return false;
            m_jobs.push_back([task] { (*task)(); });
        }
        Wake();
        return answer.get();
    }

    bool Started()
    {
        std::lock_guard lock(m_startMutex);
        if (!m_startTried) {
            m_startTried = true;
            if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
                m_wake[0] = m_wake[1] = -1;
                return false;
            }
            std::promise<bool> ready;
            auto opened = ready.get_future();
            m_thread = std::thread([this, &ready] { Run(ready); });
            m_running = opened.get();
            if (!m_running)
                m_thread.join();
        }
        return m_running && !m_closed && !m_ioLost;
    }

    void Wake()
    {
        if (m_wake[1] >= 0) {
            const char c = 1;
            [[maybe_unused]] ssize_t n = write(m_wake[1], &c, 1);
        }
    }

    void Run(std::promise<bool>& ready)
    {
        m_display = XOpenDisplay(m_displayName.empty() ? nullptr : m_displayName.c_str());
        if (!m_display) {
            ready.set_value(false);
            return;
        }
        // A lost server must end this thread, not the program.
        xlib::AdoptDisplay(m_display, &m_ioLost);
        Bool supported = False;
        XkbSetDetectableAutoRepeat(m_display, True, &supported); // repeats come without releases
        m_root = DefaultRootWindow(m_display);
        ReadModifiers();
        XSelectInput(m_display, m_root, KeyPressMask | KeyReleaseMask);
        ready.set_value(true);

        const int xfd = ConnectionNumber(m_display);
        while (!m_stop && !m_ioLost) {
            RunJobs();
            while (!m_ioLost && XPending(m_display) > 0) {
                XEvent ev;
                XNextEvent(m_display, &ev);
                HandleEvent(ev);
            }
            if (m_stop || m_ioLost)
                break;
            pollfd fds[2] = {{xfd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            poll(fds, 2, -1);
            char buf[64];
            while (read(m_wake[0], buf, sizeof buf) > 0) {
            }
        }
        {
            std::lock_guard lock(m_jobsMutex);
            m_closed = true; // no job is taken from now on
        }
        RunJobs(); // answers what is still waiting
        xlib::ReleaseDisplay(m_display);
        if (!m_ioLost) {
            for (const auto& [key, combo] : m_grabs)
                XUngrabKey(m_display, key.code, key.mask, m_root);
            XCloseDisplay(m_display);
        }
        m_display = nullptr;
    }

    void RunJobs()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(m_jobsMutex);
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    unsigned MaskOf(KeySym sym, XModifierKeymap* map)
    {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        if (code == 0)
            return 0;
        for (int mod = 0; mod < 8; ++mod)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[mod * map->max_keypermod + k] == code)
                    return 1u << mod;
        return 0;
    }

    void ReadModifiers()
    {
        XModifierKeymap* map = XGetModifierMapping(m_display);
        if (map) {
            m_numLock = MaskOf(XK_Num_Lock, map);
            if (const unsigned alt = MaskOf(XK_Alt_L, map))
                m_alt = alt;
            if (const unsigned super = MaskOf(XK_Super_L, map))
                m_super = super;
            XFreeModifiermap(map);
        }
    }

    std::vector<unsigned> LockVariants() const
    {
        std::vector<unsigned> v = {0, LockMask};
        if (m_numLock && m_numLock != LockMask) {
            v.push_back(m_numLock);
            v.push_back(m_numLock | LockMask);
        }
        return v;
    }

    bool Resolve(const HotKeyCombo& combo, Key& key)
    {
        const uint32_t sym = VirtualKeyToKeysym(combo.vk);
        key.code = sym ? XKeysymToKeycode(m_display, sym) : 0;
        key.mask = ((combo.modifiers & MOD_SHIFT) ? ShiftMask : 0) |
                   ((combo.modifiers & MOD_CONTROL) ? ControlMask : 0) | ((combo.modifiers & MOD_ALT) ? m_alt : 0) |
                   ((combo.modifiers & MOD_WIN) ? m_super : 0);
        return key.code != 0;
    }

    [[nodiscard]] bool GrabOnThread(const HotKeyCombo& combo)
    {
        Key key;
        if (m_ioLost || m_closed || !Resolve(combo, key))
            return false;
        int error = 0;
        {
            ErrorTrap trap(m_display);
            for (unsigned extra : LockVariants())
                XGrabKey(m_display, key.code, key.mask | extra, m_root, False, GrabModeAsync, GrabModeAsync);
            error = trap.Sync();
            if (error != 0) {
                // Another client holds it (BadAccess): give back what we got.
                for (unsigned extra : LockVariants())
                    XUngrabKey(m_display, key.code, key.mask | extra, m_root);
                // Giving back variants we never got is refused too: nothing to undo.
                (void)trap.Sync();
            }
        }
        if (error != 0)
            return false;
        m_grabs[key] = combo;
        return true;
    }

    void UngrabOnThread(const HotKeyCombo& combo)
    {
        Key key;
        if (m_ioLost || !Resolve(combo, key))
            return;
        ErrorTrap trap(m_display);
        for (unsigned extra : LockVariants())
            XUngrabKey(m_display, key.code, key.mask | extra, m_root);
        // A refused ungrab leaves nothing of ours to give back.
        (void)trap.Sync();
        m_grabs.erase(key);
    }

    void HandleEvent(XEvent& ev)
    {
        if (ev.type == MappingNotify) {
            XRefreshKeyboardMapping(&ev.xmapping);
            return;
        }
        if (ev.type != KeyPress && ev.type != KeyRelease)
            return;
        const KeyCode code = KeyCode(ev.xkey.keycode);
        if (ev.type == KeyRelease) {
            m_down.erase(code);
            return;
        }
        const bool repeat = !m_down.insert(code).second;
        const unsigned mask = ev.xkey.state & (ShiftMask | ControlMask | m_alt | m_super);
        auto it = m_grabs.find(Key{code, mask});
        // A key whose window is gone has nobody left to tell.
        if (it != m_grabs.end())
            (void)Deliver(it->second, repeat);
    }

    const std::string m_displayName;
    std::mutex m_startMutex;
    bool m_startTried = false;
    bool m_running = false;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ioLost{false}; // the server went away
    std::atomic<bool> m_closed{false}; // the thread takes no more jobs
    std::mutex m_jobsMutex;
    std::deque<std::function<void()>> m_jobs;

    // The connection thread only.
    Display* m_display = nullptr;
    Window m_root = 0;
    unsigned m_numLock = 0;
    unsigned m_alt = Mod1Mask;
    unsigned m_super = Mod4Mask;
    std::map<Key, HotKeyCombo> m_grabs;
    std::set<KeyCode> m_down;
};

} // namespace

std::unique_ptr<IHotKeys> CreateX11HotKeys(const std::string& display)
{
    return std::make_unique<X11HotKeys>(display);
}

} // namespace plat
