#pragma once
// A synthetic engine on a manual clock, attached to a window on the test's
// thread that collects the notifications.

#include "platform/Platform.h"
#include "platform/engine/SyntheticEngine.h"
#include "platform/messages/ManualClock.h"
#include "platform/messages/Messages.h"

#include <functional>
#include <utility>
#include <vector>

namespace enginetest {

struct Rig {
    plat::ManualClock clock{5000};
    plat::ScopedPlatform platform{plat::Platform{.clock = &clock}};
    plat::SyntheticEngine engine;
    std::vector<plat::WPARAM> received;
    bool autoAck = false; // acknowledge each notification as it is handled
    // Runs for each code 3 before the acknowledgement, as a frame tick does.
    std::function<void()> onFrame;
    plat::HWND window = 0;

    explicit Rig(plat::IVideoCodecs* codecs = nullptr) : engine(codecs)
    {
        window = plat::CreateWindowHandle("EngineTestWindow", [this](plat::HWND, plat::UINT msg, plat::WPARAM w,
                                                                      plat::LPARAM) -> plat::LRESULT {
            if (msg == plat::WM_ENGINE_NOTIFY) {
                received.push_back(w);
                if (w == plat::ENGINE_NOTIFY_FRAME && onFrame)
                    onFrame();
                if (autoAck)
                    engine.EngineAckNotify();
            }
            return 1;
        });
        engine.EngineAttachWindow(window);
    }
    ~Rig()
    {
        engine.EngineShutdown();
        plat::DestroyWindowHandle(window);
    }

    // The notifications that reached the window since the last call.
    std::vector<plat::WPARAM> Take()
    {
        plat::RunUntilIdle();
        return std::exchange(received, {});
    }
    void Arm(int32_t fps = 10, int32_t bits = 24, int32_t byPercent = 1, int32_t percent = 100, int32_t width = 320)
    {
        engine.EngineSetCapture(1, fps, bits, byPercent, percent, width, 6, 1);
    }
    void Disarm() { engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0); }
    void Advance(uint32_t ms) { clock.Advance(ms); }
};

} // namespace enginetest
