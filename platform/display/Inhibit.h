#pragma once
// Holding off the screen saver and the idle (power) timeout while the
// program records. IInhibit is the service the main window calls; the real
// backend is DBusInhibit, tests install InhibitFake. UI thread only.
//
// A hold is tied to this process: the desktop services drop the holds of a
// client that leaves the bus, so a crash never leaves one behind.

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

enum class InhibitKind {
    ScreenSaver, // screen saver and display blanking
    Idle,        // the idle timeout that suspends or powers down
};

// What Inhibit granted; 0 is nothing.
using InhibitHandle = uint32_t;

class IInhibit {
public:
    virtual ~IInhibit() = default;
    // Holds `kind` off for `application`, telling the user `reason`. 0 when
    // nothing grants it (no bus, no service, a refusal): never an error.
    virtual InhibitHandle Inhibit(InhibitKind kind, const std::string& application, const std::string& reason) = 0;
    // Gives a hold back. False for a handle that is not held (0, given back
    // already, never granted); such a call changes nothing.
    virtual bool UnInhibit(InhibitHandle handle) = 0;
};

// The installed service (CurrentPlatform().inhibit); aborts when none is.
IInhibit& Inhibitor();

// The freedesktop calls over Qt DBus:
//   ScreenSaver: org.freedesktop.ScreenSaver Inhibit/UnInhibit on the session bus.
//   Idle: org.freedesktop.PowerManagement.Inhibit on the session bus; where
//     that service is missing, login1's Inhibit("idle", ..., "block") on the
//     system bus, whose hold is a file descriptor that lasts until closed.
// Each call waits at most callTimeoutMs for its answer, so a hung service
// cannot freeze the window. Holds still given when the application quits,
// or at destruction, are given back. Needs a QCoreApplication: without one
// Inhibit answers 0.
class DBusInhibit : public IInhibit {
public:
    struct Buses {
        // Empty: the standard session and system bus. Otherwise a D-Bus
        // address ("unix:path=...") to connect to instead (tests).
        std::string sessionAddress;
        std::string systemAddress;
        int callTimeoutMs = 2000;
    };
    DBusInhibit();
    explicit DBusInhibit(Buses buses);
    ~DBusInhibit() override;
    DBusInhibit(const DBusInhibit&) = delete;
    DBusInhibit& operator=(const DBusInhibit&) = delete;

    InhibitHandle Inhibit(InhibitKind kind, const std::string& application, const std::string& reason) override;
    bool UnInhibit(InhibitHandle handle) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace plat
