/*
 * Runs callbacks at a fixed period, on a thread per timer or, when the platform's clock does not
 * run by itself, through that clock. timeSetEvent registers a shared PeriodicEvent and starts it;
 * TimerThread ticks through FirePeriodic, which marks the callback as running. timeKillEvent takes
 * the event out of the registry, marks it killed and waits for a callback in progress on another
 * thread, serving messages sent to the caller meanwhile.
 */
#include "platform/messages/PeriodicTimer.h"

#include "platform/Platform.h"
#include "platform/messages/HandleTable.h"
#include "platform/messages/Clock.h"
#include "platform/messages/PeriodicEvent.h"

#include <chrono>

namespace plat {

using detail::PeriodicEvent;

namespace {

HandleTable<PeriodicEvent>& Registry()
{
    static auto* registry = new HandleTable<PeriodicEvent>;
    return *registry;
}

void TimerThread(std::shared_ptr<PeriodicEvent> event)
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(event->periodMs);
    auto next = Clock::now() + period;
    std::unique_lock lock(event->mutex);
    while (!event->killed) {
        if (event->cv.wait_until(lock, next, [&] { return event->killed; }))
            break;
        // The callback may call timeKillEvent, which takes this mutex.
        lock.unlock();
        detail::FirePeriodic(*event);
        lock.lock();
        // Steps from the planned time, not from the callback's end, so delays do not add up: with
        // period 10 and planned time 100, finishing at 104 gives 110, while finishing at 125 gives
        // 135.
        next += period;
        // After a slow callback, start over rather than fire a burst.
        const auto now = Clock::now();
        if (next <= now)
            next = now + period;
    }
}

} // namespace

namespace detail {

bool FirePeriodic(PeriodicEvent& event)
{
    {
        std::lock_guard lock(event.mutex);
        if (event.killed)
            return false;
        event.running = true;
        event.runner = std::this_thread::get_id();
    }
    // Runs on both the normal and the throwing path; otherwise `running` would stay set and a
    // killer would wait forever. It leaves event.mutex before taking the killer's, because the
    // killer's wait takes them in the opposite order.
    auto finish = [&event] {
        std::shared_ptr<ThreadQueue> killer;
        {
            std::lock_guard lock(event.mutex);
            event.running = false;
            event.runner = {};
            killer = event.killer;
        }
        event.cv.notify_all();
        if (killer) {
            // Under the killer's mutex, so its wait cannot miss this.
            { std::lock_guard lock(killer->mutex); }
            killer->cv.notify_all();
        }
    };
    try {
        event.callback(event.id);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return true;
}

} // namespace detail

uint32_t timeSetEvent(uint32_t periodMs, TimerCallback callback)
{
    if (periodMs == 0 || !callback)
        return 0;
    auto event = std::make_shared<PeriodicEvent>();
    event->periodMs = periodMs;
    event->callback = std::move(callback);
    // The id is stored before the timer starts, since FirePeriodic passes it to the callback.
    event->id = Registry().Add(event);
    IClock* clock = CurrentPlatform().clock;
    if (clock && !clock->RunsByItself()) {
        {
            std::lock_guard lock(event->mutex);
            event->clock = clock;
        }
        (void)clock->AddPeriodic(event);
    } else {
        // Held while the thread starts, so that a kill from its first
        // callback sees the thread object in place.
        std::lock_guard lock(event->mutex);
        event->thread = std::thread(TimerThread, event);
    }
    return event->id;
}

bool timeKillEvent(uint32_t timerId)
{
    std::shared_ptr<PeriodicEvent> event = Registry().Take(timerId);
    if (!event)
        return false;
    auto me = detail::CurrentQueue();
    const auto self = std::this_thread::get_id();
    std::thread thread;
    IClock* manual = nullptr;
    bool wait = false;
    {
        std::lock_guard lock(event->mutex);
        event->killed = true;
        thread = std::move(event->thread);
        manual = event->clock;
        event->clock = nullptr;
        // A callback that kills its own timer must not wait for itself.
        wait = event->running && event->runner != self;
        if (wait)
            event->killer = me;
    }
    event->cv.notify_all();
    if (manual)
        manual->RemovePeriodic(event);
    if (wait) {
        detail::WaitServingSent(me, [&] {
            std::lock_guard lock(event->mutex);
            return !event->running;
        });
    }
    // Joined only after the wait above: a callback that sends to this thread would otherwise never
    // get its answer.
    if (thread.joinable()) {
        if (thread.get_id() == self)
            thread.detach(); // killed from its own callback; it ends when the callback returns
        else
            thread.join();
    }
    return true;
}

} // namespace plat
