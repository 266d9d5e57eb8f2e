// WM_TIMER timers, and the waker that calls a hooked thread's hook when one
// of its timers falls due.
#include "platform/Platform.h"
#include "platform/messages/Clock.h"
#include "platform/messages/Messages.h"
#include "platform/messages/WindowTable.h"

#include <algorithm>

namespace plat {

using detail::HookPtr;
using detail::LiveQueues;
using detail::Lookup;
using detail::MsToNextTimer;
using detail::ProcFor;
using detail::Slot;
using detail::Table;
using detail::ThreadQueue;
using detail::WindowTimer;

namespace {

// The signed difference survives the wrap of the 32-bit clock: now 5 against due 0xFFFFFFF0 gives
// 21, so it is due. This holds while the two lie less than 2^31 ms apart.
bool IsDue(uint32_t nowMs, uint32_t dueMs)
{
    return static_cast<int32_t>(nowMs - dueMs) >= 0;
}

struct Waker {
    std::mutex mutex;
    std::condition_variable cv;
    bool dirty = false;
    bool started = false;
};

Waker& TheWaker()
{
    static auto* waker = new Waker;
    return *waker;
}

// Each pass collects the hooks whose wakeAt has passed and the earliest later wakeAt, calls those
// hooks with no lock held, then sleeps until that time or until NotifyWaker sets `dirty`. A change
// made during the scan leaves `dirty` set, so the wait returns at once and the next pass sees it.
void WakerLoop()
{
    auto& w = TheWaker();
    for (;;) {
        std::vector<HookPtr> toCall;
        std::optional<std::chrono::steady_clock::time_point> earliest;
        const auto now = std::chrono::steady_clock::now();
        for (auto& q : LiveQueues()) {
            std::lock_guard lock(q->mutex);
            if (!q->alive || !q->wakeHook || !q->wakeAt)
                continue;
            if (*q->wakeAt <= now) {
                q->wakeAt.reset(); // re-armed by the dispatch that follows
                toCall.push_back(q->wakeHook);
            } else if (!earliest || *q->wakeAt < *earliest) {
                earliest = q->wakeAt;
            }
        }
        for (auto& hook : toCall)
            (*hook)();

        std::unique_lock lock(w.mutex);
        if (earliest)
            w.cv.wait_until(lock, *earliest, [&] { return w.dirty; });
        else
            w.cv.wait(lock, [&] { return w.dirty; });
        w.dirty = false;
    }
}

// Starts the waker thread on first use. Callers must have stored wakeAt before this, or the pass
// it triggers could miss it.
void NotifyWaker()
{
    auto& w = TheWaker();
    {
        std::lock_guard lock(w.mutex);
        w.dirty = true;
        if (!w.started) {
            w.started = true;
            std::thread(WakerLoop).detach();
        }
    }
    w.cv.notify_one();
}

} // namespace

namespace detail {

// The caller holds q's mutex. Overdue timers give negative values: due 100 at now 130 is -30.
// Without timers the result is -1, which can also mean one millisecond late, so test hasTimer.
int64_t MsToNextTimer(const ThreadQueue& q, uint32_t nowMs, bool& hasTimer)
{
    hasTimer = !q.timers.empty();
    int64_t best = INT64_MAX;
    for (const auto& t : q.timers)
        best = std::min<int64_t>(best, static_cast<int32_t>(t.dueMs - nowMs));
    return hasTimer ? best : -1;
}

// Turns the next due time into a steady_clock time for WakerLoop. With a clock that does not run
// by itself nothing is armed; NotifyClockChanged calls the hook instead. It locks q's mutex, so
// the caller must not hold it.
void ArmWaker(const std::shared_ptr<ThreadQueue>& q)
{
    const IClock* clock = CurrentPlatform().clock;
    const bool manual = clock && !clock->RunsByItself();
    const uint32_t nowMs = timeGetTime();
    const auto steadyNow = std::chrono::steady_clock::now();
    bool armed = false;
    {
        std::lock_guard lock(q->mutex);
        bool hasTimer = false;
        const int64_t ms = MsToNextTimer(*q, nowMs, hasTimer);
        if (!q->wakeHook || manual || !hasTimer) {
            q->wakeAt.reset();
        } else {
            q->wakeAt = steadyNow + std::chrono::milliseconds(std::max<int64_t>(ms, 0));
            armed = true;
        }
    }
    if (armed)
        NotifyWaker();
}

// First notes the due timers by window and id, since handlers may change the vector, then looks
// each one up again before its call. `now` is read once and the next due time counts from it, so
// missed ticks collapse into one: due 100, interval 10, now 145 fires once and is next due at 155.
size_t FireDueTimers(const std::shared_ptr<ThreadQueue>& q)
{
    const uint32_t now = timeGetTime();
    std::vector<std::pair<HWND, UINT_PTR>> due;
    {
        std::lock_guard lock(q->mutex);
        for (const auto& t : q->timers)
            if (IsDue(now, t.dueMs))
                due.emplace_back(t.hwnd, t.id);
    }
    size_t fired = 0;
    for (const auto& entry : due) {
        const HWND hwnd = entry.first;
        const UINT_PTR id = entry.second;
        {
            // A handler before this one may have killed or reset it.
            std::lock_guard lock(q->mutex);
            auto it = std::find_if(q->timers.begin(), q->timers.end(),
                                   [&, hwnd = hwnd, id = id](const WindowTimer& t) { return t.hwnd == hwnd && t.id == id; });
            if (it == q->timers.end() || !IsDue(now, it->dueMs))
                continue;
            // Rescheduled before the call, so a dispatch inside the handler
            // does not fire it again.
            it->dueMs = now + it->intervalMs;
        }
        if (auto proc = ProcFor(hwnd)) {
            (*proc)(hwnd, WM_TIMER, id, 0);
            ++fired;
        }
    }
    return fired;
}

void NotifyClockChanged()
{
    const uint32_t now = timeGetTime();
    for (auto& q : LiveQueues()) {
        HookPtr hook;
        {
            // Taking the lock orders this wake after a waiter's last look at
            // the clock.
            std::lock_guard lock(q->mutex);
            if (q->wakeHook) {
                bool hasTimer = false;
                // hasTimer is tested after the call that sets it, because the -1 for an empty list
                // also passes `<= 0`. timerWakeSent keeps further clock changes from repeating the
                // hook until a dispatch or a new hook clears it.
                if (!q->timerWakeSent && MsToNextTimer(*q, now, hasTimer) <= 0 && hasTimer) {
                    q->timerWakeSent = true;
                    hook = q->wakeHook;
                }
            }
        }
        // Also done for queues without a hook, whose RunMessageLoop has to recompute its wait.
        q->cv.notify_all();
        if (hook)
            (*hook)();
    }
}

} // namespace detail

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT intervalMs)
{
    if (id == 0)
        return 0;
    // Zero becomes 1, or the timer would be due again in the same millisecond and RunMessageLoop
    // would spin.
    const uint32_t interval = std::max<uint32_t>(intervalMs, 1);
    std::shared_ptr<ThreadQueue> q;
    bool hooked = false;
    {
        auto& t = Table();
        std::lock_guard lock(t.mutex);
        Slot* s = Lookup(t, hwnd);
        if (!s)
            return 0;
        q = s->owner;
        std::lock_guard queueLock(q->mutex);
        if (!q->alive)
            return 0;
        const uint32_t due = timeGetTime() + interval;
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const WindowTimer& w) { return w.hwnd == hwnd && w.id == id; });
        if (it != q->timers.end()) {
            it->intervalMs = interval;
            it->dueMs = due;
        } else {
            q->timers.push_back({hwnd, id, interval, due});
        }
        hooked = q->wakeHook != nullptr;
    }
    // A loop already asleep has to wake and work out its wait again with the new due time.
    q->cv.notify_all();
    if (hooked)
        ArmWaker(q);
    return id;
}

// wakeAt is left as it was, so the hook may still be called once for a removed timer; the dispatch
// that follows finds it gone.
bool KillTimer(HWND hwnd, UINT_PTR id)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    Slot* s = Lookup(t, hwnd);
    if (!s)
        return false;
    std::lock_guard queueLock(s->owner->mutex);
    return std::erase_if(s->owner->timers, [&](const WindowTimer& w) { return w.hwnd == hwnd && w.id == id; }) > 0;
}

} // namespace plat
