#pragma once
// The one owner of Xlib's error handlers. XSetErrorHandler and
// XSetIOErrorHandler are one for the whole process, so every part that talks
// Xlib (the engine, the hot-key thread, the mouse-button poller, the display
// modes, and Qt's own connection) goes through here instead of installing
// handlers of its own.
//
// - Protocol errors: on a thread inside an ErrorTrap for that display they
//   are kept for the trap; otherwise they are dropped (a window that went
//   between two requests is normal for a recorder).
// - A lost connection ends only the work on that connection: its `lost`
//   flag is set, the lost hook runs once on the thread that found it, and
//   Xlib gives the connection up instead of ending the program.
// - Qt's xcb connection ends the program itself with exit(1) when it finds
//   it broken ("The X11 connection broke"). An exit handler of ours then
//   runs the at-exit hook first (the capture is stopped and its file
//   finished) and ends the process at once, before the rest of the exit
//   handlers tear Qt down over a dead connection from a thread that is not
//   alone any more.
#include <atomic>
#include <functional>

struct _XDisplay;

namespace plat::xlib {

using XDisplay = ::_XDisplay;

// Installs the handlers (again when another part replaced them; Qt does
// when its platform starts). Safe to call from any thread, any number of times.
void InstallErrorHandlers();

// A connection of ours; `lost` (may be null) is set when it breaks.
void AdoptDisplay(XDisplay* display, std::atomic<bool>* lost);
void ReleaseDisplay(XDisplay* display);

// Qt's own connection (its Xlib display and xcb connection, either may be
// null): handlers are installed over Qt's, and its loss is watched at exit.
void AdoptQtConnection(XDisplay* display, void* xcbConnection);

// What a lost connection sets off: the platform's `connectionLoss`.
class IConnectionLoss {
public:
    virtual ~IConnectionLoss() = default;
    // Once, on the thread that found a connection lost (keep it short: post
    // to the UI thread).
    virtual void OnLost() = 0;
    // On the thread that calls exit after a loss (Qt's UI thread), before
    // the process ends.
    virtual void AtExit() = 0;
};

// True once any connection was found lost.
[[nodiscard]] bool ConnectionLost();

// Collects the protocol errors the calling thread causes on `display` while
// it lives; Sync waits for the server's answers and gives the first code.
class ErrorTrap {
public:
    explicit ErrorTrap(XDisplay* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    [[nodiscard]] int Sync();
    int Error() const { return m_error; }

private:
    friend struct TrapAccess;
    XDisplay* m_display;
    ErrorTrap* m_outer;
    int m_error = 0;
};

} // namespace plat::xlib
