#pragma once
// The audio timer thread: a hidden thread window ("CAudioRecThrdWindow")
// ticked by a periodic timer. The timer's callback sends WM_AUDIOREC_TICK
// to the window when at least half a period has passed since the last tick
// it sent, and returns once the tick's work is done, so a slow tick makes
// the callbacks that pile up behind it fall away. Each tick calls the
// closure the thread was started with, on the thread. The capture's
// loopback pump runs on it, and the audio-source windows' test recording.
//
// Threads: start and stop on the user-interface thread. When
// StopAudioRecTimer returns no tick runs and none will.

#include "platform/messages/ThreadWindow.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

inline constexpr plat::UINT WM_AUDIOREC_TICK = plat::WM_USER + 1;

class TAudioRecThrd {
public:
    // Called as closure(tickTimeMs) for each tick.
    using TickClosure = std::function<void(uint32_t)>;

    // The timer's period limits (the multimedia timer's device caps).
    static constexpr uint32_t kPeriodMin = 1;
    static constexpr uint32_t kPeriodMax = 1000000;

    // Returns once the window is ready (or could not be made).
    explicit TAudioRecThrd(TickClosure closure);
    ~TAudioRecThrd();
    TAudioRecThrd(const TAudioRecThrd&) = delete;
    TAudioRecThrd& operator=(const TAudioRecThrd&) = delete;

    // (Re)starts the timer; the period is held within the limits above. No
    // timer runs without a window.
    void StartTimer(uint32_t periodMs);
    // Waits for a tick that runs on another thread.
    void KillTimer();
    // Kills the timer, then closes the window and joins the thread.
    void Stop();

    plat::HWND Window() const { return m_window ? m_window->Handle() : 0; }
    uint32_t TimerPeriod() const { return m_periodMs; }
    int32_t MinTickInterval() const { return m_minTickMs.load(); }
    bool TimerRunning() const { return m_timerId != 0; }

private:
    void OnTimer();
    plat::LRESULT WindowProc(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam);

    TickClosure m_closure;
    std::unique_ptr<plat::ThreadWindow> m_window;
    uint32_t m_timerId = 0;
    uint32_t m_periodMs = 0;
    std::atomic<int32_t> m_minTickMs{10};
    std::atomic<uint32_t> m_lastTickMs{0};
    std::atomic<bool> m_ticked{false};
};

// Stops what the slot holds, then starts a thread with its timer into it.
void StartAudioRecTimer(std::unique_ptr<TAudioRecThrd>& slot, uint32_t periodMs, TAudioRecThrd::TickClosure closure);
// Stops, frees and clears; an empty slot does nothing.
void StopAudioRecTimer(std::unique_ptr<TAudioRecThrd>& slot);
