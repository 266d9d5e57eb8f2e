#pragma once
// The program's one millisecond clock. It is injectable through the `clock`
// slot of plat::Platform; with the slot empty the monotonic clock is used.

#include <cstdint>
#include <memory>

namespace plat {

namespace detail {
struct PeriodicEvent;
}

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds, unsigned 32-bit; wraps after about 49.7 days. Any thread.
    virtual uint32_t NowMs() = 0;

    // Whether time passes by itself. A clock that moves only when told fires
    // the timers itself: no timer thread and no waking at a due time.
    virtual bool RunsByItself() const { return true; }
    // A periodic timer (timeSetEvent) the clock fires itself; false when it
    // does not, and the timer gets a thread of its own. Only a clock that
    // does not run by itself takes one.
    virtual bool AddPeriodic(std::shared_ptr<detail::PeriodicEvent>) { return false; }
    virtual void RemovePeriodic(const std::shared_ptr<detail::PeriodicEvent>&) {}
};

// The monotonic clock of the system (CLOCK_MONOTONIC), in milliseconds.
class SteadyClock final : public IClock {
public:
    uint32_t NowMs() override;
};

// The installed clock's time. Compare two readings only by their difference
// (`int32_t(a - b)`), never with < or >, so that the wrap does no harm.
uint32_t timeGetTime();

} // namespace plat
