/*
 * Gives each thread a queue of sent messages, posted messages and timers, and routes window
 * handles to the queue of the thread that created them. Senders look the handle up in the shared
 * table, append to the owner's queue, then notify its condition variable and call its wake hook
 * with no lock held. The owner drains the queue by dispatching or running a loop, and a thread
 * blocked in SendMessage keeps serving messages sent to it. A detached waker thread calls the
 * hooks of threads whose timers fall due in real time.
 */
#include "platform/messages/Messages.h"

#include "platform/Platform.h"
#include "platform/messages/Clock.h"
#include "platform/messages/ManualClock.h"
#include "platform/messages/MessageQueue.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>

namespace plat {

using detail::PostedMessage;
using detail::SentRecord;
using detail::ThreadQueue;
using detail::WindowTimer;

namespace {

using HookPtr = std::shared_ptr<const std::function<void()>>;

// Index in the low 16 bits, generation (never 0) in the high 16 bits.
constexpr uint32_t kMaxSlots = 0x10000;
// Freed slots are reused only once this many wait, so that a stale handle
// meets its old slot again as late as possible.
constexpr size_t kReuseAfterFree = 1024;
// Bounds the sleep of a waiting loop, so that a clock swapped under it is
// noticed.
constexpr std::chrono::milliseconds kMaxTimerWait{250};

struct Slot {
    // Survives release and is raised at the next creation, which is what makes old handles to this
    // slot fail.
    uint16_t generation = 0;
    bool alive = false;
    // Set while WM_DESTROY runs; the handle still resolves, but a second destroy is refused.
    bool destroying = false;
    // Gives the order of creation, which the index cannot once slots are reused.
    uint64_t createdSeq = 0;
    std::string className;
    std::shared_ptr<const WindowProc> proc;
    std::shared_ptr<ThreadQueue> owner;
};

struct WindowTable {
    std::mutex mutex;
    std::vector<Slot> slots;
    // First in, first out: the slot freed longest ago is reused first.
    std::deque<uint32_t> freeSlots;
    uint64_t nextSeq = 1;
};

// Lock order: table, then a queue. Never take the table while holding a queue.
// Leaked on purpose: threads tear their queues down at exit, after statics
// of the main thread may already be gone.
WindowTable& Table()
{
    static auto* table = new WindowTable;
    return *table;
}

struct QueueRegistry {
    std::mutex mutex;
    std::vector<std::weak_ptr<ThreadQueue>> queues;
};

QueueRegistry& Queues()
{
    static auto* registry = new QueueRegistry;
    return *registry;
}

// Turns the weak entries into owning pointers and drops the registry lock before returning, so
// callers can lock each queue without ever holding both mutexes.
std::vector<std::shared_ptr<ThreadQueue>> LiveQueues()
{
    auto& r = Queues();
    std::lock_guard lock(r.mutex);
    std::vector<std::shared_ptr<ThreadQueue>> live;
    live.reserve(r.queues.size());
    for (auto& weak : r.queues)
        if (auto q = weak.lock())
            live.push_back(std::move(q));
    return live;
}

// Under the table mutex.
Slot* Lookup(WindowTable& t, HWND hwnd)
{
    // The pointer returned below is good only while the table mutex is held, since adding a slot
    // can move the vector. Handle 0x00020005 means slot 5, generation 2; if slot 5 has moved on to
    // generation 3, the lookup fails.
    if (hwnd == 0)
        return nullptr;
    const uint32_t index = hwnd & 0xFFFF;
    const uint16_t generation = static_cast<uint16_t>(hwnd >> 16);
    if (index >= t.slots.size())
        return nullptr;
    Slot& s = t.slots[index];
    if (!s.alive || s.generation != generation)
        return nullptr;
    return &s;
}

// Returns shared ownership, so a handler can destroy its own window and the function object still
// lives until the call returns.
std::shared_ptr<const WindowProc> ProcFor(HWND hwnd)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    Slot* s = Lookup(t, hwnd);
    return s ? s->proc : nullptr;
}

// Under the table mutex. Hands back what must be destroyed outside the lock.
void ReleaseSlot(WindowTable& t, HWND hwnd, Slot& s, std::vector<std::shared_ptr<const WindowProc>>& procs)
{
    s.alive = false;
    s.destroying = false;
    s.className.clear();
    // Destroying a handler can run destructors of whatever it captured. If those called back into
    // this table under its non-recursive mutex they would deadlock, so the caller drops them
    // later.
    procs.push_back(std::move(s.proc));
    s.proc.reset();
    s.owner.reset();
    t.freeSlots.push_back(hwnd & 0xFFFF);
}

void Complete(const std::shared_ptr<SentRecord>& rec, LRESULT result)
{
    auto sender = rec->sender;
    {
        std::lock_guard lock(sender->mutex);
        // The result is written before the lock is released, so a sender that sees done also sees
        // the result.
        rec->result = result;
        rec->done = true;
    }
    sender->cv.notify_all();
}

void ServeSent(const std::shared_ptr<SentRecord>& rec)
{
    auto proc = ProcFor(rec->hwnd);
    LRESULT result = 0;
    try {
        if (proc)
            result = (*proc)(rec->hwnd, rec->msg, rec->wParam, rec->lParam);
    } catch (...) {
        // The sender is answered with 0 even when the handler throws, or it would wait forever;
        // the exception then continues on the receiving thread.
        Complete(rec, 0);
        throw;
    }
    Complete(rec, result);
}

bool ServeOneSent(ThreadQueue& q, uint64_t beforeSeq)
{
    std::shared_ptr<SentRecord> rec;
    {
        std::lock_guard lock(q.mutex);
        // Sequence numbers rise along the deque, so if the front is too new, everything behind it
        // is too.
        if (q.sent.empty() || q.sent.front()->seq >= beforeSeq)
            return false;
        rec = std::move(q.sent.front());
        q.sent.pop_front();
    }
    ServeSent(rec);
    return true;
}

bool IsDue(uint32_t nowMs, uint32_t dueMs)
{
    // The signed difference survives the 32-bit wrap as long as the two times lie less than 2^31
    // ms apart. With due at 5 and now at 0xFFFFFFFE the difference is -7, not yet due; seven ms
    // later it is 0.
    return static_cast<int32_t>(nowMs - dueMs) >= 0;
}

// Under q.mutex: ms until the earliest timer, negative or 0 when one is due,
// -1 with hasTimer false when there is none.
int64_t MsToNextTimer(const ThreadQueue& q, uint32_t nowMs, bool& hasTimer)
{
    hasTimer = !q.timers.empty();
    int64_t best = INT64_MAX;
    for (const auto& t : q.timers)
        best = std::min<int64_t>(best, static_cast<int32_t>(t.dueMs - nowMs));
    return hasTimer ? best : -1;
}

// --- waker: calls the hooks of hooked threads when their timers fall due ----

struct Waker {
    std::mutex mutex;
    std::condition_variable cv;
    // Remembers a notification that arrives while the waker is scanning and not yet waiting.
    bool dirty = false;
    bool started = false;
};

Waker& TheWaker()
{
    // Never freed, because the detached waker thread goes on using it until the process ends.
    static auto* waker = new Waker;
    return *waker;
}

// Scans the live queues, collects the hooks that are due, calls them with no lock held, then
// sleeps until the earliest remaining time or until NotifyWaker reports a change.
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
        // A timer armed after the scan has set dirty, so the predicate is already true and the
        // loop rescans instead of sleeping past it.
        if (earliest)
            w.cv.wait_until(lock, *earliest, [&] { return w.dirty; });
        else
            w.cv.wait(lock, [&] { return w.dirty; });
        w.dirty = false;
    }
}

void NotifyWaker()
{
    auto& w = TheWaker();
    {
        std::lock_guard lock(w.mutex);
        w.dirty = true;
        if (!w.started) {
            w.started = true;
            // Started on first need, under the mutex, so two threads arming at once cannot start
            // two wakers.
            std::thread(WakerLoop).detach();
        }
    }
    w.cv.notify_one();
}

// Tells the waker when q's earliest timer falls due. Under the manual clock
// the clock's moves wake the hooked threads instead.
void ArmWaker(const std::shared_ptr<ThreadQueue>& q)
{
    const bool manual = dynamic_cast<ManualClock*>(CurrentPlatform().clock) != nullptr;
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
            // An overdue timer has a negative distance, clamped to 0 so that the waker calls the
            // hook at once.
            q->wakeAt = steadyNow + std::chrono::milliseconds(std::max<int64_t>(ms, 0));
            armed = true;
        }
    }
    if (armed)
        NotifyWaker();
}

// --- queues ---------------------------------------------------------------

void TearDownQueue(const std::shared_ptr<ThreadQueue>& q)
{
    std::deque<std::shared_ptr<SentRecord>> pending;
    std::vector<std::shared_ptr<const WindowProc>> procs;
    HookPtr hook;
    {
        auto& t = Table();
        std::lock_guard tableLock(t.mutex);
        for (uint32_t i = 0; i < t.slots.size(); ++i) {
            Slot& s = t.slots[i];
            if (s.alive && s.owner == q)
                ReleaseSlot(t, (HWND(s.generation) << 16) | i, s, procs);
        }
        std::lock_guard lock(q->mutex);
        // Set under both the table and the queue lock, which posting, sending and setting timers
        // also hold when they test it, so nothing can be queued after the clearing below.
        q->alive = false;
        pending.swap(q->sent);
        q->posted.clear();
        q->timers.clear();
        hook = std::move(q->wakeHook);
    }
    // Complete locks the sender's queue, so it must run after this queue's lock is gone; two
    // exiting threads could otherwise wait on each other.
    for (auto& rec : pending)
        Complete(rec, 0);
    auto& r = Queues();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.queues, [&](const std::weak_ptr<ThreadQueue>& w) {
        auto locked = w.lock();
        return !locked || locked == q;
    });
}

struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder()
    {
        if (queue)
            TearDownQueue(queue);
    }
};

thread_local QueueHolder t_holder;

// Nested dispatches serve only what was queued before the outermost one
// began; later arrivals wait for the next round (the hook was called for
// them), so a handler that posts to itself and dispatches cannot recurse
// without end.
thread_local int t_dispatchDepth = 0;
// Sequence bound of the outermost dispatch: messages numbered at or above it wait.
thread_local uint64_t t_dispatchBefore = 0;

struct DispatchDepth {
    // Tied to scope, so the depth is also restored when a handler throws.
    DispatchDepth() { ++t_dispatchDepth; }
    ~DispatchDepth() { --t_dispatchDepth; }
};

// Works from a copied list of due timers, because handlers may set or kill timers while it runs. A
// late timer fires once, not once per missed interval: with interval 100 and due time 1000, a
// dispatch at 1350 fires it once and moves it to 1450.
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
    for (const auto& [hwnd, id] : due) {
        {
            // A handler before this one may have killed or reset it.
            std::lock_guard lock(q->mutex);
            auto it = std::find_if(q->timers.begin(), q->timers.end(),
                                   [&](const WindowTimer& t) { return t.hwnd == hwnd && t.id == id; });
            if (it == q->timers.end() || !IsDue(now, it->dueMs))
                continue;
            // Rescheduled before the call, so a dispatch inside the handler
            // does not fire it again.
            it->dueMs = now + it->intervalMs;
        }
        // The window may have been destroyed by an earlier handler; such a timer is not counted.
        if (auto proc = ProcFor(hwnd)) {
            (*proc)(hwnd, WM_TIMER, id, 0);
            ++fired;
        }
    }
    return fired;
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters: tolower is undefined for negative values, which a plain char
               // can hold.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

namespace detail {

std::shared_ptr<ThreadQueue> CurrentQueue()
{
    // Only the calling thread reaches its own holder, so this test needs no lock. The registry
    // gets a weak reference and does not keep the queue alive.
    if (!t_holder.queue) {
        auto q = std::make_shared<ThreadQueue>();
        q->thread = std::this_thread::get_id();
        auto& r = Queues();
        std::lock_guard lock(r.mutex);
        r.queues.push_back(q);
        t_holder.queue = std::move(q);
    }
    return t_holder.queue;
}

void WaitServingSent(const std::shared_ptr<ThreadQueue>& q, const std::function<bool()>& done)
{
    std::unique_lock lock(q->mutex);
    for (;;) {
        // Tested before the sent messages, so once the answer is in, those still queued are left
        // for a later dispatch. Posted messages and timers are not served here at all.
        if (done())
            return;
        if (!q->sent.empty()) {
            auto rec = std::move(q->sent.front());
            q->sent.pop_front();
            // The handler may post or send to this same queue, which needs this mutex.
            lock.unlock();
            ServeSent(rec);
            lock.lock();
            continue;
        }
        q->cv.wait(lock);
    }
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
                // With no timers the distance is -1 and passes the first test, so hasTimer, filled
                // in by that call, has to be read after it.
                if (!q->timerWakeSent && MsToNextTimer(*q, now, hasTimer) <= 0 && hasTimer) {
                    q->timerWakeSent = true;
                    hook = q->wakeHook;
                }
            }
        }
        q->cv.notify_all();
        if (hook)
            (*hook)();
    }
}

} // namespace detail

using detail::CurrentQueue;

HWND CreateWindowHandle(const std::string& className, WindowProc proc)
{
    if (!proc)
        return 0;
    // Fetched before the table is locked, and makes the creating thread the owner for the window's
    // whole life.
    auto owner = CurrentQueue();
    auto shared = std::make_shared<const WindowProc>(std::move(proc));
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    uint32_t index = 0;
    // Reuse starts when 1024 freed slots wait or the table is full. With 2000 slots and 1023 free
    // ones the table grows to index 2000; one more free slot and the oldest is reused instead. If
    // all 65536 are in use, creation returns 0.
    if (t.freeSlots.size() >= kReuseAfterFree || (!t.freeSlots.empty() && t.slots.size() >= kMaxSlots)) {
        index = t.freeSlots.front();
        t.freeSlots.pop_front();
    } else if (t.slots.size() < kMaxSlots) {
        index = static_cast<uint32_t>(t.slots.size());
        t.slots.emplace_back();
    } else {
        return 0;
    }
    Slot& s = t.slots[index];
    s.generation = static_cast<uint16_t>(s.generation + 1);
    // Skipping generation 0 at the wrap keeps the handle of slot 0 from becoming 0, the failure
    // value. The first window ever made gets 0x00010000.
    if (s.generation == 0)
        s.generation = 1;
    s.alive = true;
    s.destroying = false;
    s.createdSeq = t.nextSeq++;
    s.className = className;
    s.proc = std::move(shared);
    s.owner = std::move(owner);
    return (HWND(s.generation) << 16) | index;
}

bool DestroyWindowHandle(HWND hwnd)
{
    auto& t = Table();
    std::shared_ptr<const WindowProc> destroyProc;
    {
        std::lock_guard lock(t.mutex);
        Slot* s = Lookup(t, hwnd);
        if (!s || s->destroying)
            return false;
        // WM_DESTROY is delivered only when the owner thread destroys the window; from another
        // thread the window is removed without it.
        if (t_holder.queue && s->owner == t_holder.queue) {
            s->destroying = true;
            destroyProc = s->proc;
        }
    }
    if (destroyProc)
        (*destroyProc)(hwnd, WM_DESTROY, 0, 0);

    std::vector<std::shared_ptr<const WindowProc>> procs;
    std::deque<std::shared_ptr<SentRecord>> failed;
    {
        std::lock_guard lock(t.mutex);
        // Looked up afresh because the lock was dropped: the slot may have moved in memory or the
        // window may be gone, which still counts as success.
        Slot* s = Lookup(t, hwnd);
        if (!s)
            return true;
        auto q = s->owner;
        ReleaseSlot(t, hwnd, *s, procs);
        std::lock_guard queueLock(q->mutex);
        std::erase_if(q->posted, [&](const PostedMessage& m) { return m.hwnd == hwnd; });
        std::erase_if(q->timers, [&](const WindowTimer& w) { return w.hwnd == hwnd; });
        for (auto it = q->sent.begin(); it != q->sent.end();) {
            if ((*it)->hwnd == hwnd) {
                // Set aside and answered after the locks are released, since Complete takes the
                // sender's queue mutex.
                failed.push_back(std::move(*it));
                it = q->sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& rec : failed)
        Complete(rec, 0);
    return true;
}

bool IsWindow(HWND hwnd)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    return Lookup(t, hwnd) != nullptr;
}

std::string GetWindowClassName(HWND hwnd)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    Slot* s = Lookup(t, hwnd);
    return s ? s->className : std::string();
}

std::vector<HWND> FindWindowsByClass(const std::string& className)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    std::vector<std::pair<uint64_t, HWND>> found;
    for (uint32_t i = 0; i < t.slots.size(); ++i) {
        const Slot& s = t.slots[i];
        if (s.alive && EqualsNoCase(s.className, className))
            found.emplace_back(s.createdSeq, (HWND(s.generation) << 16) | i);
    }
    // Oldest window first; creation numbers are unique, so the handle never decides the order.
    std::sort(found.begin(), found.end());
    std::vector<HWND> result;
    result.reserve(found.size());
    for (auto& f : found)
        result.push_back(f.second);
    return result;
}

std::thread::id GetWindowThreadId(HWND hwnd)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    Slot* s = Lookup(t, hwnd);
    return s ? s->owner->thread : std::thread::id();
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadQueue> q;
    HookPtr hook;
    {
        auto& t = Table();
        std::lock_guard lock(t.mutex);
        Slot* s = Lookup(t, hwnd);
        if (!s)
            return false;
        q = s->owner;
        std::lock_guard queueLock(q->mutex);
        if (!q->alive)
            return false;
        q->posted.push_back({q->nextSeq++, hwnd, msg, wParam, lParam});
        // Copied under the lock and called after it, on the posting thread, so the hook may itself
        // use these functions and stays alive if replaced meanwhile.
        hook = q->wakeHook;
    }
    q->cv.notify_all();
    if (hook)
        (*hook)();
    return true;
}

// Returns 0 for a dead handle or a receiver that goes away, which cannot be told from a handler
// that answers 0.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto me = CurrentQueue();
    std::shared_ptr<const WindowProc> direct;
    std::shared_ptr<ThreadQueue> target;
    std::shared_ptr<SentRecord> rec;
    HookPtr hook;
    {
        auto& t = Table();
        std::lock_guard lock(t.mutex);
        Slot* s = Lookup(t, hwnd);
        if (!s)
            return 0;
        // On the owner's own thread the handler runs at once, ahead of anything queued.
        if (s->owner == me) {
            direct = s->proc;
        } else {
            target = s->owner;
            std::lock_guard queueLock(target->mutex);
            if (!target->alive)
                return 0;
            rec = std::make_shared<SentRecord>();
            rec->seq = target->nextSeq++;
            rec->hwnd = hwnd;
            rec->msg = msg;
            rec->wParam = wParam;
            rec->lParam = lParam;
            rec->sender = me;
            target->sent.push_back(rec);
            hook = target->wakeHook;
        }
    }
    if (direct)
        return (*direct)(hwnd, msg, wParam, lParam);
    target->cv.notify_all();
    if (hook)
        (*hook)();
    // If the receiver's handler sends a message back to this thread, it is served during this
    // wait; a plain wait would leave both threads stuck.
    detail::WaitServingSent(me, [&] { return rec->done; });
    return rec->result;
}

void PostQuitMessage(int exitCode)
{
    auto q = CurrentQueue();
    HookPtr hook;
    {
        std::lock_guard lock(q->mutex);
        // Queued like any message, so everything posted earlier is served before the loop ends.
        q->posted.push_back({q->nextSeq++, 0, WM_QUIT, static_cast<WPARAM>(exitCode), 0});
        hook = q->wakeHook;
    }
    q->cv.notify_all();
    if (hook)
        (*hook)();
}

void SetThreadWakeHook(std::function<void()> hook)
{
    auto q = CurrentQueue();
    HookPtr installed = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
    bool pending = false;
    {
        std::lock_guard lock(q->mutex);
        // Another thread that has already copied the old hook may still call it after this
        // returns.
        q->wakeHook = installed;
        q->timerWakeSent = false;
        pending = !q->sent.empty() || !q->posted.empty();
    }
    // Whatever queued up before the hook existed must not sit unseen.
    if (installed && pending)
        (*installed)();
    ArmWaker(q);
}

// Serves sent messages first, then posted ones, then due timers, and returns how many it handled.
size_t DispatchThreadMessages()
{
    auto q = CurrentQueue();
    {
        std::lock_guard lock(q->mutex);
        // If nextSeq is 8, this round serves messages up to 7; one posted by a handler gets 8 and
        // waits. A nested dispatch keeps the outer bound.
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
                // Timers are skipped this round too, and the quit itself is counted.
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
    // The waker cleared wakeAt when it called the hook, so the next timer must be armed here.
    if (hooked)
        ArmWaker(q);
    return served;
}

int RunMessageLoop()
{
    auto q = CurrentQueue();
    // A loop run from inside a handler is a new outermost dispatcher.
    const int savedDepth = t_dispatchDepth;
    // With the outer depth kept, the bound would never rise, and the loop would spin on newer
    // messages it could not serve.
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
        // The lock is held from this check into the wait, so a message arriving in between cannot
        // be missed. A timer already due skips the wait and goes straight to dispatch.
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

// Lets the worker finish even if it is blocked in SendMessage to this thread: a helper thread does
// the blocking join while this one serves messages.
void JoinServingMessages(std::thread& worker)
{
    if (!worker.joinable())
        return;
    if (worker.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    auto me = CurrentQueue();
    bool ended = false;
    std::thread joiner([&worker, &ended, me] {
        worker.join();
        {
            std::lock_guard lock(me->mutex);
            // Set under the queue mutex, as WaitServingSent requires, or the wakeup could be lost.
            ended = true;
        }
        me->cv.notify_all();
    });
    detail::WaitServingSent(me, [&] { return ended; });
    // The helper refers to local variables, so it must have ended before this function returns.
    joiner.join();
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT intervalMs)
{
    if (id == 0)
        return 0;
    // An interval of 0 would leave a timer due again the moment it fired.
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
        // The installed clock is read while the table and queue are locked, so its NowMs must not
        // call back into these functions.
        const uint32_t due = timeGetTime() + interval;
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const WindowTimer& w) { return w.hwnd == hwnd && w.id == id; });
        // Window and id together name a timer; setting it again restarts it with the new interval.
        if (it != q->timers.end()) {
            it->intervalMs = interval;
            it->dueMs = due;
        } else {
            q->timers.push_back({hwnd, id, interval, due});
        }
        hooked = q->wakeHook != nullptr;
    }
    // A loop asleep on an older, later due time, or with no timer at all, must work out its wait
    // again.
    q->cv.notify_all();
    if (hooked)
        ArmWaker(q);
    return id;
}

bool KillTimer(HWND hwnd, UINT_PTR id)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    Slot* s = Lookup(t, hwnd);
    if (!s)
        return false;
    std::lock_guard queueLock(s->owner->mutex);
    // The waker is not re-armed; at worst it calls the hook once and the dispatch finds no timer
    // due.
    return std::erase_if(s->owner->timers, [&](const WindowTimer& w) { return w.hwnd == hwnd && w.id == id; }) > 0;
}

} // namespace plat
