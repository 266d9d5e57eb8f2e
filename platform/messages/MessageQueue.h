#pragma once
// Internal to the messages layer: the per-thread queue and the waiting
// helpers that the thread windows and the periodic timers share.

#include "platform/messages/Messages.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace plat::detail {

struct ThreadQueue;

// One SendMessage across threads. `done` and `result` are guarded by the
// sender's queue mutex, so the sender can wait for the answer and for
// messages sent to itself on one condition variable.
struct SentRecord {
    uint64_t seq = 0;
    HWND hwnd = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

struct PostedMessage {
    uint64_t seq = 0;
    HWND hwnd = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct WindowTimer {
    HWND hwnd = 0;
    UINT_PTR id = 0;
    uint32_t intervalMs = 0;
    uint32_t dueMs = 0;
};

struct ThreadQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::shared_ptr<SentRecord>> sent;
    std::deque<PostedMessage> posted;
    std::deque<WindowTimer> timers;
    std::shared_ptr<const std::function<void()>> wakeHook;
    std::thread::id thread;
    uint64_t nextSeq = 1; // order of arrival, sent and posted alike
    bool alive = true;
    bool quitPending = false;
    int quitCode = 0;
    // The hook was called for a due timer by a clock change and the queue has
    // not been drained since; keeps it from being called again and again.
    bool timerWakeSent = false;
    // Real clock only: when the waker thread calls the hook for the earliest
    // timer. Armed by the threads that set timers or dispatch, so that the
    // waker itself never reads the installed clock.
    std::optional<std::chrono::steady_clock::time_point> wakeAt;
};

// The calling thread's queue, created on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();

// Serves messages sent to `q` (the calling thread's queue) until `done`,
// evaluated under q->mutex, holds. Whoever makes it true must do so under
// q->mutex and then call q->cv.notify_all().
void WaitServingSent(const std::shared_ptr<ThreadQueue>& q, const std::function<bool()>& done);

// Wakes every queue's waiters and calls the wake hooks of threads whose
// timers are due now. Called when the manual clock moves.
void NotifyClockChanged();

} // namespace plat::detail
