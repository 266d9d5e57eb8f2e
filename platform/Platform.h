#pragma once
// The process-wide choice of platform implementations. app/main.cpp installs
// the real backends at start; tests install fakes (see ScopedPlatform). Each
// slot is set once, before the first subsystem call, and read from any thread.

#include <cstddef>

namespace plat {

class IClock;       // messages: timeGetTime
class IRegistry;    // registry: HKCU, HKLM, HKCR
class ISystem;      // system: processes, folders, CPU, priority
class IDialogs;     // vcl: message boxes, pickers, modal runs
class IWave;        // wave: wave-in, wave-out, loopback, sound playback
class IMixer;       // mixer
class IVideoCodecs; // vfw: installed video compressors
class ICodecDialogs; // vfw: the compressors' settings and about windows
class IEngine;      // engine: the 3D capture engine
class IEngineTexts; // engine: what the engine tells the user, by key
class IHotKeys;     // hotkeys: global hot keys
class IDisplay;     // display: modes, composition, screen saver and power
class IInhibit;     // display: screen saver and idle holds
class IDiagnostics; // what a test of the whole program asks it to report
namespace wm {
class IWmFormat; // wmformat: Windows Media writers, editors, codec list
}
namespace xlib {
class IConnectionLoss; // xlib: what a lost X connection sets off
}

struct Platform {
    IClock* clock = nullptr; // optional: without one timeGetTime reads SteadyClock
    IRegistry* registry = nullptr;
    ISystem* system = nullptr;
    IDialogs* dialogs = nullptr;
    IWave* wave = nullptr;
    IMixer* mixer = nullptr;
    IVideoCodecs* videoCodecs = nullptr;
    ICodecDialogs* codecDialogs = nullptr; // optional: see PlatformSlots()
    IEngine* engine = nullptr;
    IEngineTexts* engineTexts = nullptr; // optional
    IHotKeys* hotKeys = nullptr;
    IDisplay* display = nullptr;
    IInhibit* inhibit = nullptr;
    wm::IWmFormat* wmFormat = nullptr;
    xlib::IConnectionLoss* connectionLoss = nullptr; // optional
    IDiagnostics* diagnostics = nullptr;              // optional: tests only
};

// How the start-up check sees each slot (core/ProgramServices.h walks it).
// Adding a slot: the member above, one row in PlatformSlots() and one line
// in ScopedPlatform (Platform.cpp). A required slot is one the shipped
// program cannot run without; an optional one states what happens without.
struct PlatformSlotInfo {
    const char* name;
    bool required;
    const char* fallBack; // "" for a required slot
    bool (*installed)(const Platform&);
};
const PlatformSlotInfo* PlatformSlots(size_t& count);

// The installed implementations. A slot left empty is a programming error:
// each layer's accessor goes through InstalledBackend.
Platform& CurrentPlatform();

// Says on stderr which layer was used before its backend was installed, and aborts.
[[noreturn]] void MissingBackend(const char* layer);

// The implementation in `slot` (e.g. &Platform::wave); aborts when it is empty.
template <class T>
T& InstalledBackend(T* Platform::*slot, const char* layer)
{
    T* backend = CurrentPlatform().*slot;
    if (!backend)
        MissingBackend(layer);
    return *backend;
}

// Installs a set of implementations for a scope (tests) and restores the
// previous set when it ends. Only slots that are set in `overrides` change.
class ScopedPlatform {
public:
    explicit ScopedPlatform(const Platform& overrides);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    Platform m_saved;
};

} // namespace plat
