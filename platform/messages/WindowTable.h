#pragma once
// Internal to the messages layer: the table behind window handles and the
// queue steps that the window, queue, dispatch and timer files share.
//
// Lock order: table, then a queue. Never take the table while holding a queue.

#include "platform/messages/MessageQueue.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::detail {

using HookPtr = std::shared_ptr<const std::function<void()>>;

// Bounds the sleep of a waiting loop, so that a clock swapped under it is
// noticed.
constexpr std::chrono::milliseconds kMaxTimerWait{250};

struct Slot {
    uint16_t generation = 0;
    bool alive = false;
    bool destroying = false;
    uint64_t createdSeq = 0;
    std::string className;
    std::shared_ptr<const WindowProc> proc;
    std::shared_ptr<ThreadQueue> owner;
};

struct WindowTable {
    std::mutex mutex;
    std::vector<Slot> slots;
    std::deque<uint32_t> freeSlots;
    uint64_t nextSeq = 1;
};

// Leaked on purpose: threads tear their queues down at exit, after statics
// of the main thread may already be gone.
WindowTable& Table();

// Under the table mutex: the live slot of hwnd, null when it is gone.
Slot* Lookup(WindowTable& t, HWND hwnd);
// The procedure of hwnd, null when it is gone. Takes the table mutex.
std::shared_ptr<const WindowProc> ProcFor(HWND hwnd);
// Under the table mutex. Hands back what must be destroyed outside the lock.
void ReleaseSlot(WindowTable& t, HWND hwnd, Slot& s, std::vector<std::shared_ptr<const WindowProc>>& procs);

// Every queue whose thread still runs.
std::vector<std::shared_ptr<ThreadQueue>> LiveQueues();
// The calling thread's queue when it has one (null otherwise); never creates it.
const std::shared_ptr<ThreadQueue>& ExistingQueue();

// Gives a sent message its answer and wakes its sender.
void Complete(const std::shared_ptr<SentRecord>& rec, LRESULT result);
// Runs a sent message's procedure and completes it, also when it throws.
void ServeSent(const std::shared_ptr<SentRecord>& rec);
// Serves the first sent message of q when it arrived before beforeSeq.
bool ServeOneSent(ThreadQueue& q, uint64_t beforeSeq);

// Under q.mutex: ms until the earliest timer, negative or 0 when one is due,
// -1 with hasTimer false when there is none.
int64_t MsToNextTimer(const ThreadQueue& q, uint32_t nowMs, bool& hasTimer);
// Calls the procedures of q's due timers; returns how many ran.
size_t FireDueTimers(const std::shared_ptr<ThreadQueue>& q);
// Tells the waker when q's earliest timer falls due. Under the manual clock
// the clock's moves wake the hooked threads instead.
void ArmWaker(const std::shared_ptr<ThreadQueue>& q);

} // namespace plat::detail
