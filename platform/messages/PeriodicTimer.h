#pragma once
// Periodic timer in place of the multimedia timer.
//
// Each timer has a thread of its own that calls the callback every periodMs
// (steady clock). With a clock installed at creation that does not run by
// itself (IClock::RunsByItself), the timer has no thread and that clock
// fires it as its time moves.

#include <cstdint>
#include <functional>

namespace plat {

using TimerCallback = std::function<void(uint32_t timerId)>;

// Returns the timer id, 0 when periodMs is 0 or callback empty.
[[nodiscard]] uint32_t timeSetEvent(uint32_t periodMs, TimerCallback callback);

// Stops the timer. Waits for a callback that is running on another thread,
// serving messages sent to the calling thread meanwhile (the callback may be
// sending to it). Called from inside the timer's own callback it does not
// wait. After it returns no callback of this timer starts. False for an
// unknown id.
bool timeKillEvent(uint32_t timerId);

} // namespace plat
