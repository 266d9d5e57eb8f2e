/*
 * Keeps a time that moves only through Set and Advance, and fires periodic timers from inside
 * Advance on the calling thread. AddPeriodic gives an event its first due time, Advance steps from
 * one due time to the next, and both moves end by telling the window queues. m_mutex guards the
 * event list and is released before timers fire.
 */
#include "platform/messages/ManualClock.h"

#include "platform/messages/Messages.h"
#include "platform/messages/PeriodicEvent.h"

#include <algorithm>

namespace plat {

ManualClock::ManualClock(uint32_t startMs) : m_nowMs(startMs) {}

ManualClock::~ManualClock()
{
    std::lock_guard lock(m_mutex);
    for (auto& event : m_periodic) {
        std::lock_guard eventLock(event->mutex);
        // An event may outlive the clock, so it must not keep a pointer to it.
        event->clock = nullptr;
    }
}

uint32_t ManualClock::NowMs()
{
    return m_nowMs.load();
}

void ManualClock::Set(uint32_t ms)
{
    {
        std::lock_guard lock(m_mutex);
        m_nowMs = ms;
        for (auto& event : m_periodic)
            event->dueMs = ms + event->periodMs;
    }
    detail::NotifyClockChanged();
}

void ManualClock::Advance(uint32_t ms)
{
    const uint32_t target = m_nowMs.load() + ms;
    for (;;) {
        std::shared_ptr<detail::PeriodicEvent> next;
        {
            std::lock_guard lock(m_mutex);
            const uint32_t now = m_nowMs.load();
            int64_t best = INT64_MAX;
            for (auto& event : m_periodic) {
                // Distances from now, so that the wrap of the clock does no harm.
                const int64_t dueIn = static_cast<int32_t>(event->dueMs - now);
                if (dueIn <= static_cast<int32_t>(target - now) && dueIn < best) {
                    best = dueIn;
                    next = event;
                }
            }
            if (!next)
                break;
            // A timer already due or overdue must not turn the clock back.
            if (best > 0)
                m_nowMs = next->dueMs;
            next->dueMs += next->periodMs;
        }
        // Called outside m_mutex, so timer code may add or remove timers. With a period of 10,
        // Advance(25) from 0 fires at 10 and 20, then stops at 25.
        detail::FirePeriodic(*next);
    }
    m_nowMs = target;
    detail::NotifyClockChanged();
}

bool ManualClock::AddPeriodic(std::shared_ptr<detail::PeriodicEvent> event)
{
    std::lock_guard lock(m_mutex);
    event->dueMs = m_nowMs.load() + event->periodMs;
    m_periodic.push_back(std::move(event));
    return true;
}

void ManualClock::RemovePeriodic(const std::shared_ptr<detail::PeriodicEvent>& event)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_periodic, event);
}

size_t RunUntilIdle()
{
    // Bounded, so that a handler that keeps posting to itself fails a test
    // instead of hanging it.
    constexpr int kMaxRounds = 100000;
    size_t total = 0;
    for (int round = 0; round < kMaxRounds; ++round) {
        // While the clock stands still, a fired window timer is next due at least 1 ms ahead, so
        // the rounds run out.
        const size_t served = DispatchThreadMessages();
        if (served == 0)
            break;
        total += served;
    }
    return total;
}

} // namespace plat
