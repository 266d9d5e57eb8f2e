#pragma once
// Internal to the display layer: Xlib's default error handler ends the
// process, so requests that the server may refuse run under a trap that
// records the error instead. UI thread only (the handler is process-wide).

#include <X11/Xlib.h>

namespace plat::display {

inline int g_lastXError = 0;
inline int RecordXError(::Display*, XErrorEvent* e)
{
    g_lastXError = e->error_code;
    return 0;
}

class XErrorTrap {
public:
    explicit XErrorTrap(::Display* d) : m_display(d)
    {
        g_lastXError = 0;
        m_old = XSetErrorHandler(RecordXError);
    }
    ~XErrorTrap() { XSetErrorHandler(m_old); }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
    // Waits for the server's answers; true when a request was refused.
    bool Failed()
    {
        XSync(m_display, False);
        return g_lastXError != 0;
    }

private:
    ::Display* m_display;
    int (*m_old)(::Display*, XErrorEvent*) = nullptr;
};

} // namespace plat::display
