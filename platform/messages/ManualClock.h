#pragma once
// Test clock and idle helper. Install with
//   plat::ManualClock clock;
//   plat::ScopedPlatform p({.clock = &clock});
//
// With a ManualClock installed:
// - WM_TIMER timers fall due when the clock passes their time; they fire in
//   the owner thread's next dispatch (RunUntilIdle on that thread, or its
//   RunMessageLoop, which Advance wakes).
// - Periodic timers (timeSetEvent) created while it is installed get no
//   thread of their own: Advance fires them on the advancing thread, in time
//   order, one call per period passed, with the clock set to each due time.

#include "platform/messages/Clock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

class ManualClock final : public IClock {
public:
    explicit ManualClock(uint32_t startMs = 0);
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    uint32_t NowMs() override;

    // Jumps to ms without firing periodic timers; they restart from there.
    void Set(uint32_t ms);
    // Moves on by ms, firing the periodic timers that fall due on the way.
    void Advance(uint32_t ms);

    bool RunsByItself() const override { return false; }
    bool AddPeriodic(std::shared_ptr<detail::PeriodicEvent> event) override;
    void RemovePeriodic(const std::shared_ptr<detail::PeriodicEvent>& event) override;

private:
    std::atomic<uint32_t> m_nowMs;
    std::mutex m_mutex; // guards m_periodic
    std::vector<std::shared_ptr<detail::PeriodicEvent>> m_periodic;
    std::mutex m_advanceMutex; // one Advance or Set at a time
};

// Dispatches on the calling thread until nothing is pending, timers due at
// the current (manual) time included. Returns how many messages it served.
size_t RunUntilIdle();

} // namespace plat
