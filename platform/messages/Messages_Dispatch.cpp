// Draining a thread's queue: the wake hook, one round of dispatch and the
// message loop.
#include "platform/messages/Clock.h"
#include "platform/messages/Messages.h"
#include "platform/messages/WindowTable.h"

#include <algorithm>

namespace plat {

using detail::CurrentQueue;
using detail::HookPtr;
using detail::kMaxTimerWait;
using detail::PostedMessage;
using detail::ProcFor;
using detail::ThreadQueue;

namespace {

// Nested dispatches serve only what was queued before the outermost one
// began; later arrivals wait for the next round (the hook was called for
// them), so a handler that posts to itself and dispatches cannot recurse
// without end.
thread_local int t_dispatchDepth = 0;

thread_local uint64_t t_dispatchBefore = 0;

struct DispatchDepth {
    DispatchDepth() { ++t_dispatchDepth; }
    ~DispatchDepth() { --t_dispatchDepth; }
};

} // namespace

void SetThreadWakeHook(std::function<void()> hook)
{
    auto q = CurrentQueue();
    HookPtr installed = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
    bool pending = false;
    {
        std::lock_guard lock(q->mutex);
        q->wakeHook = installed;
        q->timerWakeSent = false;
        pending = !q->sent.empty() || !q->posted.empty();
    }
    // Whatever queued up before the hook existed must not sit unseen.
    if (installed && pending)
        (*installed)();
    ArmWaker(q);
}

size_t DispatchThreadMessages()
{
    auto q = CurrentQueue();
    {
        std::lock_guard lock(q->mutex);
        if (t_dispatchDepth == 0)
            t_dispatchBefore = q->nextSeq;
        q->timerWakeSent = false;
    }
    const uint64_t before = t_dispatchBefore;
    DispatchDepth depth;
    size_t served = 0;
    while (ServeOneSent(*q, before))
        ++served;
    for (;;) {
        PostedMessage m;
        {
            std::lock_guard lock(q->mutex);
            if (q->posted.empty() || q->posted.front().seq >= before)
                break;
            m = q->posted.front();
            q->posted.pop_front();
            if (m.msg == WM_QUIT) {
                // Kept for RunMessageLoop; nothing after it is served this round.
                q->quitPending = true;
                q->quitCode = static_cast<int>(m.wParam);
                return served + 1;
            }
        }
        if (auto proc = ProcFor(m.hwnd))
            (*proc)(m.hwnd, m.msg, m.wParam, m.lParam);
        ++served;
    }
    served += FireDueTimers(q);

    bool hooked = false;
    {
        std::lock_guard lock(q->mutex);
        hooked = q->wakeHook != nullptr;
    }
    if (hooked)
        ArmWaker(q);
    return served;
}

int RunMessageLoop()
{
    auto q = CurrentQueue();
    // A loop run from inside a handler is a new outermost dispatcher.
    const int savedDepth = t_dispatchDepth;
    t_dispatchDepth = 0;
    struct Restore {
        int depth;
        uint64_t before;
        ~Restore()
        {
            t_dispatchDepth = depth;
            t_dispatchBefore = before;
        }
    } restore{savedDepth, t_dispatchBefore};
    for (;;) {
        DispatchThreadMessages();
        std::unique_lock lock(q->mutex);
        if (q->quitPending) {
            q->quitPending = false;
            return q->quitCode;
        }
        if (!q->sent.empty() || !q->posted.empty())
            continue;
        bool hasTimer = false;
        const int64_t ms = MsToNextTimer(*q, timeGetTime(), hasTimer);
        if (!hasTimer)
            q->cv.wait(lock);
        else if (ms > 0)
            q->cv.wait_for(lock, std::min(std::chrono::milliseconds(ms), kMaxTimerWait));
    }
}

} // namespace plat
