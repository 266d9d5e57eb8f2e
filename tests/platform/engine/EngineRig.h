#pragma once
// A synthetic engine on a manual clock, attached to a window on the test's
// thread that collects the notifications.

#include "platform/Platform.h"
#include "platform/engine/SyntheticEngine.h"
#include "platform/messages/ManualClock.h"
#include "platform/messages/Messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <algorithm>
#include <thread>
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

// A frame the capture side holds, as one tick sees it.
struct HeldFrame {
    int32_t serial = 0, size = 0;
    int32_t previousSerial = 0; // of the frame checked before
    // When this query began and ended, and when the query before it (of
    // any frame, new or not) began.
    std::chrono::steady_clock::time_point queryBegan, queryEnded, previousQueryBegan;
    const uint8_t* info = nullptr;
    uint8_t* bits = nullptr;
};

// The capture side's loop on this thread: query, take the bits, `check` each
// frame newer than the last, release, then `pause`; until `count` frames
// were checked, `limit` passed or a check failed fatally. Serials never go
// back. Gives the number of frames checked.
inline int CheckNewFrames(plat::IEngine& engine, int count, std::chrono::milliseconds limit,
                          const std::function<void(const HeldFrame&)>& check,
                          std::chrono::milliseconds pause = std::chrono::milliseconds(0))
{
    int32_t lastSerial = 0;
    int checked = 0;
    const auto until = std::chrono::steady_clock::now() + limit;
    std::chrono::steady_clock::time_point previousQuery{};
    while (checked < count && std::chrono::steady_clock::now() < until && !testing::Test::HasFatalFailure()) {
        int32_t buffer = -1;
        HeldFrame f;
        f.previousQueryBegan = previousQuery;
        f.queryBegan = previousQuery = std::chrono::steady_clock::now();
        engine.EngineQueryFrame(buffer, f.serial, f.size);
        f.queryEnded = std::chrono::steady_clock::now();
        engine.EngineGetFrameBits(buffer, f.info, f.bits);
        EXPECT_NE(f.info, nullptr);
        EXPECT_GE(f.serial, lastSerial);
        if (f.info && f.serial > lastSerial) {
            f.previousSerial = lastSerial;
            check(f);
            ++checked;
        }
        lastSerial = std::max(lastSerial, f.serial);
        engine.EngineReleaseFrame(buffer);
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
    }
    return checked;
}

} // namespace enginetest
