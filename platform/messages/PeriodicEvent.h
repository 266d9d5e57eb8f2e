#pragma once
// Internal to the messages layer: the shared state of one periodic timer.

#include "platform/messages/MessageQueue.h"
#include "platform/messages/PeriodicTimer.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {
class IClock;
}

namespace plat::detail {

struct PeriodicEvent {
    uint32_t id = 0;
    uint32_t periodMs = 0;
    TimerCallback callback;

    std::mutex mutex; // guards the fields below
    std::condition_variable cv;
    bool killed = false;
    bool running = false;
    std::thread::id runner;
    // The thread waiting in timeKillEvent for the running callback.
    std::shared_ptr<ThreadQueue> killer;
    // Real timers: the timer's own thread.
    std::thread thread;
    // Manual timers: the clock that fires it; dueMs is guarded by the clock.
    IClock* clock = nullptr;
    uint32_t dueMs = 0;
};

// Runs the callback unless the timer was killed; false when it was.
bool FirePeriodic(PeriodicEvent& event);

} // namespace plat::detail
