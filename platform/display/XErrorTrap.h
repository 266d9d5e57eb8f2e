#pragma once
// Internal to the display layer: requests that the server may refuse run
// under a trap, so a refusal only fails the request. The process's one error
// handler (platform/xlib) keeps the error for the trap.

#include "platform/xlib/XErrors.h"

#include <X11/Xlib.h>

namespace plat::display {

class XErrorTrap {
public:
    explicit XErrorTrap(::Display* d) : m_trap(d) {}
    // Waits for the server's answers; true when a request was refused.
    [[nodiscard]] bool Failed() { return m_trap.Sync() != 0; }

private:
    xlib::ErrorTrap m_trap;
};

} // namespace plat::display
