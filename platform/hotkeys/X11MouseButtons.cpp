// Mouse buttons from the X server's pointer state. Games often grab the
// pointer, so button events would not reach us; the pointer query still
// reports the buttons held down.
#include "platform/hotkeys/MouseButtons.h"
#include "platform/xlib/XErrors.h"

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

namespace plat {
namespace {

class X11MouseButtons final : public IMouseButtons {
public:
    explicit X11MouseButtons(const std::string& display)
        : m_display(XOpenDisplay(display.empty() ? nullptr : display.c_str()))
    {
        // A lost server ends the polls, not the program.
        xlib::AdoptDisplay(m_display, &m_lost);
    }
    ~X11MouseButtons() override
    {
        if (!m_display)
            return;
        xlib::ReleaseDisplay(m_display);
        if (!m_lost)
            XCloseDisplay(m_display);
    }

    bool LeftOrRightDown() override
    {
        std::lock_guard lock(m_mutex);
        if (!m_display || m_lost)
            return false;
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        // False only when the pointer is on another screen; the mask holds then too.
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &x, &y, &mask);
        return (mask & (Button1Mask | Button3Mask)) != 0;
    }

private:
    std::mutex m_mutex; // one request at a time on the connection
    Display* m_display;
    std::atomic<bool> m_lost{false};
};

} // namespace

std::unique_ptr<IMouseButtons> CreateX11MouseButtons(const std::string& display)
{
    return std::make_unique<X11MouseButtons>(display);
}

} // namespace plat
