/*
 * Calls a closure at a steady period on a window thread of its own. The multimedia timer runs
 * OnTimer, which drops callbacks that come too early and sends the others to the window, where
 * WindowProc calls the closure. The timer has to end before the window does, because its callback
 * sends to that window.
 */
#include "capture/AudioRecThrd.h"

#include "capture/CapAudioThrdClass.h"
#include "platform/messages/Clock.h"
#include "platform/messages/PeriodicTimer.h"

#include <algorithm>

TAudioRecThrd::TAudioRecThrd(TickClosure closure) : m_closure(std::move(closure))
{
    m_window = std::make_unique<plat::ThreadWindow>(
        "CAudioRecThrdWindow",
        [this](plat::HWND h, plat::UINT msg, plat::WPARAM w, plat::LPARAM l) { return WindowProc(h, msg, w, l); },
        WM_THREADWND_CLOSE);
}

TAudioRecThrd::~TAudioRecThrd() { Stop(); }

void TAudioRecThrd::StartTimer(uint32_t periodMs)
{
    KillTimer();
    const uint32_t period = std::clamp(periodMs, kPeriodMin, kPeriodMax);
    // A 20 ms period needs 10 ms between ticks; a 1 ms period gives 0, which drops nothing.
    m_minTickMs = int32_t(period / 2);
    if (!Window())
        return;
    // Reset before the timer exists, so the first callback passes whatever time the previous run
    // left behind.
    m_ticked = false;
    m_timerId = plat::timeSetEvent(period, [this](uint32_t) { OnTimer(); });
    if (m_timerId != 0)
        m_periodMs = period;
}

void TAudioRecThrd::KillTimer()
{
    if (m_timerId != 0)
        plat::timeKillEvent(m_timerId);
    m_timerId = 0;
    m_periodMs = 0;
}

void TAudioRecThrd::Stop()
{
    KillTimer();
    if (m_window)
        m_window->Stop();
}

void TAudioRecThrd::OnTimer()
{
    const uint32_t now = plat::timeGetTime();
    // The unsigned difference survives the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (m_ticked && int32_t(now - m_lastTickMs.load()) < m_minTickMs.load())
        return;
    m_ticked = true;
    m_lastTickMs = now;
    // Sent, not posted: the callback returns when the tick's work is done.
    plat::SendMessage(Window(), WM_AUDIOREC_TICK, 0, plat::LPARAM(now));
}

plat::LRESULT TAudioRecThrd::WindowProc(plat::HWND, plat::UINT msg, plat::WPARAM, plat::LPARAM lParam)
{
    if (msg == WM_AUDIOREC_TICK) {
        if (m_closure)
            m_closure(uint32_t(lParam));
        return 1;
    }
    return 0;
}

void StartAudioRecTimer(std::unique_ptr<TAudioRecThrd>& slot, uint32_t periodMs, TAudioRecThrd::TickClosure closure)
{
    // The old thread is stopped first, so the old and new closures do not overlap.
    StopAudioRecTimer(slot);
    slot = std::make_unique<TAudioRecThrd>(std::move(closure));
    slot->StartTimer(periodMs);
}

void StopAudioRecTimer(std::unique_ptr<TAudioRecThrd>& slot)
{
    if (!slot)
        return;
    slot->Stop();
    slot.reset();
}
