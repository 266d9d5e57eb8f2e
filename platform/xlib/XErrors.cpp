/*
 * Sorts what Xlib reports into three paths. A protocol error goes to the innermost trap the
 * calling thread holds for that display, or is dropped. A broken connection sets that display's
 * flag and the process-wide lost flag, then runs the loss hook once. After a loss, an exit handler
 * runs the second hook and ends the process without the remaining handlers. The adopt calls must
 * come first, since they register the displays and the exit watch.
 */
#include "platform/xlib/XErrors.h"

#include "platform/Platform.h"

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace plat::xlib {

namespace {

std::mutex g_mutex;
std::map<Display*, std::atomic<bool>*> g_displays; // ours; the flag may be null
Display* g_qtDisplay = nullptr;
std::atomic<xcb_connection_t*> g_qtConnection{nullptr};
std::atomic<bool> g_lost{false};
std::atomic<bool> g_lostHookRan{false};
bool g_exitWatch = false;

// Head of this thread's stack of traps, linked through m_outer. Traps must therefore end in
// reverse order of their creation, on the thread that made them.
thread_local ErrorTrap* t_trap = nullptr;

} // namespace

struct TrapAccess {
    static bool Take(Display* display, int code)
    {
        // With a trap on display A opened inside one on B, an error on B passes over A's trap and
        // lands in the outer one. The first code stays; later ones are swallowed.
        for (ErrorTrap* trap = t_trap; trap; trap = trap->m_outer) {
            if (trap->m_display == display) {
                if (trap->m_error == 0)
                    trap->m_error = code;
                return true;
            }
        }
        return false;
    }
};

namespace {

int OnError(Display* display, XErrorEvent* event)
{
    TrapAccess::Take(display, event->error_code);
    return 0;
}

void NoteLost(Display* display)
{
    bool first = false;
    {
        std::lock_guard lock(g_mutex);
        if (auto it = g_displays.find(display); it != g_displays.end() && it->second)
            it->second->store(true);
        // Decided under the lock but acted on after it, so the hook may call functions here that
        // take g_mutex themselves.
        first = !g_lostHookRan.exchange(true);
    }
    g_lost = true;
    if (IConnectionLoss* hooks = CurrentPlatform().connectionLoss; first && hooks)
        hooks->OnLost();
}

// Xlib calls the exit handler after the I/O error handler; returning from it
// gives the connection up instead of ending the program.
void OnConnectionExit(Display*, void*) {}

int OnIoError(Display* display)
{
    std::fprintf(stderr, "The connection to the X display was lost.\n");
    NoteLost(display);
    return 0;
}

void OnProcessExit(int status, void*)
{
    xcb_connection_t* qt = g_qtConnection.load();
    const bool qtBroke = qt && xcb_connection_has_error(qt) != 0;
    if (!qtBroke && !g_lost.load())
        return; // an ordinary end
    g_lost = true;
    if (IConnectionLoss* hooks = CurrentPlatform().connectionLoss) {
        try {
            hooks->AtExit();
        } catch (...) {
        }
    }
    // _exit does not flush stdio, so buffered output has to be written first. A status of 0
    // becomes 1 after a loss, while 3 stays 3.
    std::fflush(nullptr);
    ::_exit(status != 0 ? status : 1);
}

// The caller holds g_mutex.
void InstallLocked()
{
    XSetErrorHandler(OnError);
    XSetIOErrorHandler(OnIoError);
}

} // namespace

void InstallErrorHandlers()
{
    std::lock_guard lock(g_mutex);
    InstallLocked();
}

void AdoptDisplay(XDisplay* display, std::atomic<bool>* lost)
{
    if (!display)
        return;
    std::lock_guard lock(g_mutex);
    InstallLocked();
    g_displays[display] = lost;
    XSetIOErrorExitHandler(display, OnConnectionExit, nullptr);
}

void ReleaseDisplay(XDisplay* display)
{
    // NoteLost writes through the flag pointer under this same lock, so once this returns the
    // flag's owner may destroy it.
    std::lock_guard lock(g_mutex);
    g_displays.erase(display);
}

void AdoptQtConnection(XDisplay* display, void* xcbConnection)
{
    std::lock_guard lock(g_mutex);
    InstallLocked();
    if (display) {
        g_qtDisplay = display;
        XSetIOErrorExitHandler(display, OnConnectionExit, nullptr);
    }
    g_qtConnection = static_cast<xcb_connection_t*>(xcbConnection);
    // on_exit adds an entry at each call; the flag keeps it to one.
    if (!g_exitWatch) {
        g_exitWatch = true;
        ::on_exit(OnProcessExit, nullptr);
    }
}

bool ConnectionLost() { return g_lost.load(); }

ErrorTrap::ErrorTrap(XDisplay* display) : m_display(display), m_outer(t_trap)
{
    InstallErrorHandlers();
    t_trap = this;
}

ErrorTrap::~ErrorTrap()
{
    // Errors of requests still under way must arrive while this trap is on the stack, so the wait
    // comes before unlinking.
    if (m_display && !ConnectionLost())
        XSync(m_display, False);
    t_trap = m_outer;
}

int ErrorTrap::Sync()
{
    if (m_display && !ConnectionLost())
        XSync(m_display, False);
    return m_error;
}

} // namespace plat::xlib
