/*
 * Exercises the per-thread message queue: posted and sent messages, nested dispatch, quit and the
 * wake hook. A window lives either on the test thread, which then dispatches by hand, or on a
 * worker that runs RunMessageLoop; handlers note what arrives and the assertions compare order,
 * replies and counts. A window has to be created on the thread that is to serve it, and its handle
 * handed over before another thread posts or sends. Where a test waits on a second thread, a
 * Watchdog usually turns a hang into a failed run.
 */
#include "platform/messages/ManualClock.h"
#include "platform/messages/Messages.h"
#include "platform/messages/WindowTable.h"

#include "Watchdog.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

using namespace plat;

namespace {

// A worker thread owning one window and running RunMessageLoop.
class LoopThread {
public:
    // Blocks on the promise until the worker has made its window, so hwnd is usable as soon as the
    // object exists. Capturing proc by reference holds because the worker moves it out before
    // setting the promise, hence before this constructor returns.
    explicit LoopThread(WindowProc proc)
    {
        std::promise<HWND> created;
        m_thread = std::thread([&] {
            created.set_value(CreateWindowHandle("LoopThread", std::move(proc)));
            m_exitCode = RunMessageLoop();
        });
        hwnd = created.get_future().get();
    }
    ~LoopThread() { Quit(); }
    // The 5 is the exit code that RunMessageLoop returns on the worker. The join leaves the thread
    // unjoinable, so the destructor may call this again after a test has done so.
    void Quit()
    {
        if (m_thread.joinable()) {
            EXPECT_TRUE(PostMessage(hwnd, WM_QUIT, 5, 0));
            JoinServingMessages(m_thread);
        }
    }
    // Written by the worker without a lock, so read it only after Quit has joined; until then it
    // may still be -1.
    int ExitCode() const { return m_exitCode; }

    HWND hwnd = 0;

private:
    std::thread m_thread;
    int m_exitCode = -1;
};

// Records what a window on the test thread receives.
class Recorder {
public:
    Recorder()
    {
        // Replies with ten times wParam, so a sender can tell which message was answered: 3 gives
        // 30. WM_DESTROY is kept out of the record, which would otherwise gain an entry no test
        // sent.
        hwnd = CreateWindowHandle("Recorder", [this](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
            std::lock_guard lock(m_mutex);
            if (msg != WM_DESTROY)
                m_seen.push_back(static_cast<int>(wParam));
            return static_cast<LRESULT>(wParam) * 10;
        });
    }
    // The procedure captures this, so the window goes while the mutex and the vector still exist.
    // The hook is tied to the thread and would outlive the test, and the final drain keeps
    // leftovers from reaching the next test on this thread.
    ~Recorder()
    {
        DestroyWindowHandle(hwnd);
        SetThreadWakeHook({});
        RunUntilIdle();
    }
    std::vector<int> Seen()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

    HWND hwnd = 0;

private:
    std::mutex m_mutex;
    std::vector<int> m_seen;
};

} // namespace

TEST(MessageQueue, SentServedBeforePostedInArrivalOrder)
{
    Watchdog guard("sent before posted");
    Recorder window;
    std::atomic<int> wakes{0};
    SetThreadWakeHook([&] { ++wakes; });

    // A plain variable written by the other thread, so it is read only after the join.
    LRESULT answer = -1;
    std::thread other([&] {
        EXPECT_TRUE(PostMessage(window.hwnd, WM_USER, 1, 0));
        EXPECT_TRUE(PostMessage(window.hwnd, WM_USER, 2, 0));
        answer = SendMessage(window.hwnd, WM_USER, 3, 0);
    });
    // The hook fires once per arrival, the send included.
    ASSERT_TRUE(WaitFor([&] { return wakes == 3; }));
    EXPECT_EQ(window.Seen(), std::vector<int>{}) << "delivered before any dispatch";
    // The count covers the send as well as both posts. The send arrived last but is served first,
    // which gives 3, 1, 2.
    EXPECT_EQ(DispatchThreadMessages(), 3u);
    other.join();
    EXPECT_EQ(window.Seen(), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(answer, 30);
}

TEST(MessageQueue, SendOnOwnerThreadIsDirectCall)
{
    Recorder window;
    // The reply is there without any dispatch, and the later count of 0 shows that the call left
    // nothing in the queue.
    EXPECT_EQ(SendMessage(window.hwnd, WM_USER, 4, 0), 40);
    EXPECT_EQ(window.Seen(), std::vector<int>{4});
    EXPECT_EQ(DispatchThreadMessages(), 0u);
}

TEST(MessageQueue, CrossThreadSendRunsOnOwnerAndCarriesParameters)
{
    Watchdog guard("cross-thread send");
    std::thread::id ranOn;
    LoopThread worker([&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (msg == WM_USER + 7) {
            ranOn = std::this_thread::get_id();
            return static_cast<LRESULT>(wParam) + lParam;
        }
        return 0;
    });
    // 40 + (-2) = 38 shows that both parameters arrive and that lParam keeps its sign. The handler
    // sets ranOn before it replies, so it can be read once the send returns.
    EXPECT_EQ(SendMessage(worker.hwnd, WM_USER + 7, 40, -2), 38);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(GetWindowThreadId(worker.hwnd), ranOn);
    worker.Quit();
    EXPECT_EQ(worker.ExitCode(), 5);
}

// A waiting sender serves what is sent to it: both a reply sent back from
// inside the handler and a send that crosses its own.
TEST(MessageQueue, TwoThreadsSendingToEachOtherDoNotDeadlock)
{
    Watchdog guard("two threads sending to each other");
    std::atomic<HWND> windowA{0};
    std::atomic<HWND> windowB{0};
    std::atomic<int> arrived{0};
    // Holds each thread until the other has got here too, so that the two pings start close
    // together and are likely to cross.
    auto rendezvous = [&] {
        ++arrived;
        while (arrived < 2)
            std::this_thread::yield();
    };
    constexpr UINT kPing = WM_USER + 1;
    constexpr UINT kPingBack = WM_USER + 2;

    // A's ping of 10 makes B send a ping-back to A, which answers 20 while still waiting in its
    // own send; B adds 1, giving 21. The other way round, 100 becomes 200 and then 201.
    LRESULT aGot = 0;
    LRESULT bGot = 0;
    std::thread b([&] {
        windowB = CreateWindowHandle("B", [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
            if (msg == kPing)
                return SendMessage(windowA, kPingBack, wParam, 0) + 1;
            if (msg == kPingBack)
                return static_cast<LRESULT>(wParam) * 2;
            return 0;
        });
        // The handles start at 0, and a send to 0 returns 0 at once, so neither side may go on
        // before the other's window exists.
        while (!windowA)
            std::this_thread::yield();
        rendezvous();
        bGot = SendMessage(windowA, kPing, 100, 0); // crosses A's send to us
        // A's ping may still be unanswered when B's own send returns. Running the loop lets B
        // serve it before the thread, and its window with it, is gone.
        PostQuitMessage(0);
        RunMessageLoop();
    });
    windowA = CreateWindowHandle("A", [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
        if (msg == kPing)
            return SendMessage(windowB, kPingBack, wParam, 0) + 1;
        if (msg == kPingBack)
            return static_cast<LRESULT>(wParam) * 2;
        return 0;
    });
    while (!windowB)
        std::this_thread::yield();
    rendezvous();
    aGot = SendMessage(windowB, kPing, 10, 0);
    // B may still be waiting on our answer; serve it before joining.
    JoinServingMessages(b);
    EXPECT_EQ(aGot, 21);
    EXPECT_EQ(bGot, 201);
    DestroyWindowHandle(windowA.load());
}

struct WaitingSendCase {
    const char* name;
    bool endThread; // else destroy the window
};

// GoogleTest prints a parameter through this operator; without it a failure would show the struct
// as raw bytes.
std::ostream& operator<<(std::ostream& os, const WaitingSendCase& c)
{
    return os << c.name;
}


class SendWhileTargetGoes : public ::testing::TestWithParam<WaitingSendCase> {};

// The owner never dispatches, so only the window's or thread's end can answer.
TEST_P(SendWhileTargetGoes, ReturnsZero)
{
    Watchdog guard(GetParam().name);
    std::promise<HWND> created;
    std::promise<void> release;
    std::thread owner([&] {
        // The 9 is never expected back: seeing it would mean that the procedure ran.
        created.set_value(CreateWindowHandle("Busy", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 9; }));
        release.get_future().wait();
    });
    const HWND hwnd = created.get_future().get();

    std::atomic<bool> sending{false};
    auto result = std::async(std::launch::async, [&] {
        sending = true;
        return SendMessage(hwnd, WM_USER, 0, 0);
    });
    ASSERT_TRUE(WaitFor([&] { return sending.load(); }));
    // The flag is set just before the send, so it does not prove that the message is queued; the
    // pause makes that likely. The result is 0 in either order, since a send to a window already
    // gone also returns 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (GetParam().endThread) {
        release.set_value();
        owner.join();
    } else {
        // Destroys from a thread that does not own the window, while the owner is still blocked on
        // the promise.
        EXPECT_TRUE(DestroyWindowHandle(hwnd));
    }
    EXPECT_EQ(result.get(), 0);
    // Here the owner is still blocked and must be released before the join. In the other case both
    // steps are done already, and a second set_value would throw.
    if (!GetParam().endThread) {
        release.set_value();
        owner.join();
    }
}

// The case names contain spaces, which GoogleTest does not accept in test names, so the last
// argument supplies plain ones.
INSTANTIATE_TEST_SUITE_P(MessageQueue, SendWhileTargetGoes,
                         ::testing::Values(WaitingSendCase{"thread ends", true},
                                           WaitingSendCase{"window destroyed", false}),
                         [](const auto& info) { return info.param.endThread ? "ThreadEnds" : "WindowDestroyed"; });

TEST(MessageQueue, NestedDispatchServesOnlyEarlierArrivals)
{
    std::vector<std::string> trace;
    int depth = 0;
    int maxDepth = 0;
    HWND hwnd = 0;
    hwnd = CreateWindowHandle("Nested", [&](HWND self, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
        // Keeps the WM_DESTROY at the end from adding to the trace or posting again.
        if (msg != WM_USER)
            return 0;
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        trace.push_back("begin " + std::to_string(wParam));
        EXPECT_TRUE(PostMessage(self, WM_USER, wParam + 10, 0)); // reposts itself for ever
        // Each run has just posted another message, so a nested dispatch that also took new
        // arrivals would recurse without end.
        DispatchThreadMessages();
        trace.push_back("end " + std::to_string(wParam));
        --depth;
        return 0;
    });
    EXPECT_TRUE(PostMessage(hwnd, WM_USER, 1, 0));
    EXPECT_TRUE(PostMessage(hwnd, WM_USER, 2, 0));

    DispatchThreadMessages();
    // 2 was pending and is served inside 1; 11 and 12 wait for the next round.
    EXPECT_EQ(trace, (std::vector<std::string>{"begin 1", "begin 2", "end 2", "end 1"}));
    EXPECT_EQ(maxDepth, 2);
    trace.clear();
    DispatchThreadMessages();
    EXPECT_EQ(trace, (std::vector<std::string>{"begin 11", "begin 12", "end 12", "end 11"}));
    DestroyWindowHandle(hwnd);
    // The second round left 21 and 22 queued; they went with the window, so nothing is counted.
    EXPECT_EQ(DispatchThreadMessages(), 0u);
}

TEST(MessageQueue, QuitEndsLoopAndLeavesLaterMessages)
{
    Watchdog guard("quit");
    std::atomic<int> served{0};
    int code = -1;
    std::thread worker([&] {
        const HWND hwnd = CreateWindowHandle("Quit", [&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
            if (msg == WM_USER)
                ++served;
            return 0;
        });
        // All three are queued before the loop starts, which fixes their order: one message, the
        // quit, one message. The loop serves the first, returns 3, and the last is never
        // delivered.
        EXPECT_TRUE(PostMessage(hwnd, WM_USER, 0, 0));
        PostQuitMessage(3);
        EXPECT_TRUE(PostMessage(hwnd, WM_USER, 0, 0));
        code = RunMessageLoop();
    });
    worker.join();
    EXPECT_EQ(code, 3);
    EXPECT_EQ(served, 1);
}

TEST(MessageQueue, HookInstalledLateIsCalledForWhatWaits)
{
    Recorder window;
    EXPECT_TRUE(PostMessage(window.hwnd, WM_USER, 1, 0));
    // A plain int will do, because installing the hook calls it on this same thread for the
    // message already waiting.
    int wakes = 0;
    SetThreadWakeHook([&] { ++wakes; });
    EXPECT_EQ(wakes, 1);
    RunUntilIdle();
    EXPECT_EQ(window.Seen(), std::vector<int>{1});
}

namespace {

// exit() ends the main thread's storage, its queue with it, before the exit
// handlers run; the handler of a lost X connection still stops the capture,
// joining its threads while serving messages. It gets a queue of its own,
// never the freed one.
void JoinInExitHandler(int, void*)
{
    // The exit code tells the outcomes apart: 3 if the ended queue can still be reached, 4 if the
    // join left the worker joinable, 0 if both went well.
    if (plat::detail::ExistingQueue())
        ::_exit(3);
    std::thread worker([] {});
    plat::JoinServingMessages(worker);
    ::_exit(worker.joinable() ? 4 : 0);
}

TEST(MessageQueue, AnExitHandlerJoinsWithoutTheEndedQueue)
{
    // The statement runs in a child process, so only its exit code comes back. A queue must exist
    // first, or there would be none to end. The handler's _exit replaces the 1 passed to exit, so
    // a 0 also proves that the handler ran.
    EXPECT_EXIT(
        {
            (void)plat::detail::CurrentQueue();
            ::on_exit(JoinInExitHandler, nullptr);
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
