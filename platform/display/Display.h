#pragma once
// Display modes of the primary display and the desktop-composition
// functions. The real backend is XRandrDisplay; tests install
// RecordingDisplay. Calls come from the UI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

// One entry of the mode list: what the system lists per depth, size and rate.
struct DisplayMode {
    int bitsPerPixel = 0;
    int width = 0;
    int height = 0;
    int frequency = 0; // Hz, rounded
    bool operator==(const DisplayMode&) const = default;
};

enum class DisplayChange {
    Successful,
    Restart, // applied, but takes effect after a restart
    Failed,
};

// The desktop-composition entry points: an HRESULT-style result (negative on
// failure). Null when the system has none, which is the case on X11.
using CompositionQueryFn = long (*)(int* enabled);
using CompositionEnableFn = long (*)(unsigned enable);
struct CompositionApi {
    CompositionQueryFn isCompositionEnabled = nullptr;
    CompositionEnableFn enableComposition = nullptr;
};

// Watches the desktop composition while it lives: its handler runs each
// time a compositing manager comes or goes.
class CompositionWatch {
public:
    virtual ~CompositionWatch() = default; // no handler runs once it is gone
};

class IDisplay {
public:
    virtual ~IDisplay() = default;
    // The primary display's current mode; false when it cannot be read.
    [[nodiscard]] virtual bool CurrentMode(DisplayMode& out) = 0;
    // Entry `index` of the primary display's mode list (0, 1, ... until false).
    [[nodiscard]] virtual bool ModeAt(int index, DisplayMode& out) = 0;
    // Applies a mode of the list and keeps it as the new default.
    [[nodiscard]] virtual DisplayChange ChangeMode(const DisplayMode& mode) = 0;
    // Binds the composition functions (both null when there are none).
    virtual CompositionApi BindComposition() = 0;
    // `onChange` runs on a thread of the watch (post from it to the UI
    // thread). Null when changes cannot be watched.
    virtual std::unique_ptr<CompositionWatch> WatchComposition(std::function<void()> onChange)
    {
        (void)onChange;
        return nullptr;
    }
};

// The installed display services (CurrentPlatform().display); aborts when none is.
IDisplay& Display();

} // namespace plat
