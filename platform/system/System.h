#pragma once
// Processes, folders, CPU, priority, OS answers, named mutexes and the
// hand-off of a second start to the running copy. The real backend is
// PosixSystem; tests install RecordingSystem, which starts nothing.
// Calls may come from any thread unless a method says otherwise.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// The classic priority class values, so callers can keep and compare them.
enum class PriorityClass : uint32_t {
    Idle = 0x40,
    BelowNormal = 0x4000,
    Normal = 0x20,
    AboveNormal = 0x8000,
    High = 0x80,
    Realtime = 0x100,
};

struct [[nodiscard]] StartResult {
    bool started = false;
    int pid = 0;   // of the child, when started (the fake numbers them from 1000)
    int error = 0; // errno when not started
};

enum class [[nodiscard]] OpenResult {
    Started, // the desktop's opener was started
    Refused, // not an existing file or folder, nor an http(s) URL
    Failed,  // the opener could not be started
};

// The login manager's answer to a power-off request.
struct PowerOffAnswer {
    bool accepted = false;
    std::string reason; // when refused: why, in the login manager's words (or ours when it cannot be asked)
};

enum class MutexStatus {
    Owned,         // this process holds it now
    HeldElsewhere, // another holder has it
    Unavailable,   // no safe runtime folder or the lock file cannot be made
};

// Holding the object holds the mutex; destroying it releases it. The lock
// also goes when the process dies.
class INamedMutex {
public:
    virtual ~INamedMutex() = default;
    virtual const std::string& Name() const = 0;
};

struct MutexAttempt {
    MutexStatus status = MutexStatus::Unavailable;
    std::unique_ptr<INamedMutex> mutex; // set exactly when Owned
};

// Listens for activation requests for one window class while it lives.
class IActivationListener {
public:
    virtual ~IActivationListener() = default;
};

class ISystem {
public:
    virtual ~ISystem() = default;

    // --- programs
    // Starts argv[0] (searched on PATH when it holds no '/') with argv as
    // given, never through a shell. The child is reaped when it ends. An
    // empty workDir keeps ours.
    virtual StartResult StartProgram(const std::vector<std::string>& argv, const std::string& workDir) = 0;
    // Opens an existing file or folder, or an http/https URL, with the
    // desktop's opener. Relative paths are taken from the current folder.
    virtual OpenResult OpenWithDesktop(const std::string& target) = 0;
    // The full path of the executable file `name` found on PATH; "" when
    // there is none (or `name` holds a '/').
    virtual std::string FindProgram(const std::string& name) = 0;

    // --- power
    // Asks the login manager to power the computer off now, as far as the
    // desktop login lets this user do it without asking for a password. The
    // computer goes down after the call returns; UI thread; waits a few
    // seconds at most.
    virtual PowerOffAnswer PowerOff() = 0;

    // --- processor and priority
    [[nodiscard]] virtual bool SetPriorityClass(PriorityClass priority) = 0;
    virtual PriorityClass GetPriorityClass() = 0;
    // Lets every thread of the process run on every processor it was given again.
    virtual void ResetAffinity() = 0;
    // Masks the floating-point exceptions (invalid, zero divide, overflow,
    // underflow, inexact) on the calling thread, as outside code may unmask them.
    virtual void MaskFpuExceptions() = 0;
    virtual int ProcessorCount() = 0; // at least 1

    // --- operating system answers
    virtual bool IsVistaOrLater() = 0; // true
    virtual bool IsWinNT() = 0;        // true
    virtual bool IsAdminUser() = 0;    // true: the program never asks for root

    // --- folders, each ending with '/'
    virtual std::string ExeDir() = 0;       // folder of the running executable
    virtual std::string DocumentsDir() = 0; // XDG documents folder, else $HOME/Documents/
    virtual std::string ConfigDir() = 0;    // $XDG_CONFIG_HOME, else $HOME/.config/
    // Private per-user folders (0700, ours, not a link). Empty when none is safe.
    virtual std::string RuntimeDir() = 0;
    virtual std::string TempDir() = 0;

    // --- single instance
    // Test and create in one step.
    virtual MutexAttempt TryCreateNamedMutex(const std::string& name) = 0;
    // True while anyone (this process included) holds it.
    virtual bool NamedMutexExists(const std::string& name) = 0;
    // The running copy: calls onActivate (on a thread of the listener's own)
    // for each activation request from a process of the same user. Null when
    // it cannot listen.
    virtual std::unique_ptr<IActivationListener> ListenForActivation(const std::string& windowClass,
                                                                     std::function<void()> onActivate) = 0;
    // The second copy: asks the copy listening for windowClass (compared
    // without case) to come forward; true when it confirmed.
    [[nodiscard]] virtual bool SignalRunningInstance(const std::string& windowClass) = 0;
};

// The installed system services (CurrentPlatform().system); aborts when none is.
ISystem& System();

} // namespace plat
