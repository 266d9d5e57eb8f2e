// Per-thread queues: their registry, sent and posted messages, and the
// waits that serve sent messages meanwhile.
#include "platform/messages/Messages.h"
#include "platform/messages/WindowTable.h"

#include <system_error>

namespace plat {

using detail::HookPtr;
using detail::Lookup;
using detail::PostedMessage;
using detail::SentRecord;
using detail::Slot;
using detail::Table;
using detail::ThreadQueue;

namespace {

struct QueueRegistry {
    std::mutex mutex;
    std::vector<std::weak_ptr<ThreadQueue>> queues;
};

QueueRegistry& Queues()
{
    // Never deleted, so threads that end while the process exits can still lock it.
    static auto* registry = new QueueRegistry;
    return *registry;
}

// Runs as the owning thread ends. The windows are released and `alive` is cleared under both
// locks, so a concurrent PostMessage or SendMessage either queues first and is cleaned up here, or
// finds no window and fails.
void TearDownQueue(const std::shared_ptr<ThreadQueue>& q)
{
    // Declared outside the locked block so that the procedures and the hook are destroyed after
    // both locks are released; whatever they captured may call back into this layer as it dies.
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
        // The order is table first, then queue, as in PostMessage, SendMessage and
        // DestroyWindowHandle; the reverse could deadlock with them.
        std::lock_guard lock(q->mutex);
        q->alive = false;
        pending.swap(q->sent);
        q->posted.clear();
        q->timers.clear();
        hook = std::move(q->wakeHook);
    }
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
        // exit() ends the main thread's storage before its exit handlers
        // run, and one of them (a lost X connection's) still stops the
        // capture: it must find no queue, not the freed one.
        queue.reset();
    }
};

thread_local QueueHolder t_holder;

} // namespace

namespace detail {

// Returns strong references, so callers can lock each queue after the registry mutex is released.
// A queue may be torn down meanwhile, hence the `alive` check in WakerLoop.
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

// Null when this thread has no queue; unlike CurrentQueue it does not create one.
const std::shared_ptr<ThreadQueue>& ExistingQueue() { return t_holder.queue; }

// The result is stored under the sender's mutex because WaitServingSent tests `done` under it; set
// outside, the change could fall between that test and the wait, and the wakeup would be lost.
void Complete(const std::shared_ptr<SentRecord>& rec, LRESULT result)
{
    auto sender = rec->sender;
    {
        std::lock_guard lock(sender->mutex);
        rec->result = result;
        rec->done = true;
    }
    sender->cv.notify_all();
}

// A window that has gone answers 0. If the procedure throws, the sender is released with 0 first
// and the exception goes on in the serving thread.
void ServeSent(const std::shared_ptr<SentRecord>& rec)
{
    auto proc = ProcFor(rec->hwnd);
    LRESULT result = 0;
    try {
        if (proc)
            result = (*proc)(rec->hwnd, rec->msg, rec->wParam, rec->lParam);
    } catch (...) {
        Complete(rec, 0);
        throw;
    }
    Complete(rec, result);
}

// Sequence numbers are handed out under the queue's mutex, so the front is the oldest and testing
// it is enough. With beforeSeq 7, records 5 and 6 are served and 7 stays.
bool ServeOneSent(ThreadQueue& q, uint64_t beforeSeq)
{
    std::shared_ptr<SentRecord> rec;
    {
        std::lock_guard lock(q.mutex);
        if (q.sent.empty() || q.sent.front()->seq >= beforeSeq)
            return false;
        rec = std::move(q.sent.front());
        q.sent.pop_front();
    }
    ServeSent(rec);
    return true;
}

std::shared_ptr<ThreadQueue> CurrentQueue()
{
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

// `done` is called with q's mutex held, so it must not lock that mutex, and whoever makes it true
// must take the mutex before notifying q->cv. It is tested before the sent queue, so sends still
// pending by then are left for later.
void WaitServingSent(const std::shared_ptr<ThreadQueue>& q, const std::function<bool()>& done)
{
    std::unique_lock lock(q->mutex);
    for (;;) {
        if (done())
            return;
        if (!q->sent.empty()) {
            auto rec = std::move(q->sent.front());
            q->sent.pop_front();
            // The handler may post or send to this very queue, which would deadlock on a held
            // mutex.
            lock.unlock();
            ServeSent(rec);
            lock.lock();
            continue;
        }
        q->cv.wait(lock);
    }
}

} // namespace detail

using detail::CurrentQueue;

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
        // Posted and sent entries share one counter, so a single bound limits both in
        // DispatchThreadMessages.
        q->posted.push_back({q->nextSeq++, hwnd, msg, wParam, lParam});
        hook = q->wakeHook;
    }
    q->cv.notify_all();
    if (hook)
        (*hook)();
    return true;
}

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
        // A send to the own thread skips the queue and overtakes anything already posted; the call
        // is made below, once the table lock is released.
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
    detail::WaitServingSent(me, [&] { return rec->done; });
    return rec->result;
}

void PostQuitMessage(int exitCode)
{
    auto q = CurrentQueue();
    HookPtr hook;
    {
        std::lock_guard lock(q->mutex);
        q->posted.push_back({q->nextSeq++, 0, WM_QUIT, static_cast<WPARAM>(exitCode), 0});
        hook = q->wakeHook;
    }
    q->cv.notify_all();
    if (hook)
        (*hook)();
}

void JoinServingMessages(std::thread& worker)
{
    if (!worker.joinable())
        return;
    if (worker.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    auto me = CurrentQueue();
    bool ended = false;
    // join() cannot serve messages, so a helper thread blocks in it while this one waits on its
    // queue.
    std::thread joiner([&worker, &ended, me] {
        worker.join();
        {
            std::lock_guard lock(me->mutex);
            ended = true;
        }
        me->cv.notify_all();
    });
    detail::WaitServingSent(me, [&] { return ended; });
    // The helper refers to `ended` on this stack frame, so it must finish before the return.
    joiner.join();
}

} // namespace plat
