/*
 * Tests a window that runs on a thread of its own, from set-up to stop. The constructor returns
 * only when set-up has finished, and Stop only when the worker has ended. Messages pass both ways:
 * the test thread posts work and asks for the close, while the worker may send back to a window on
 * the test thread, which has to serve that send while it waits. Plain variables written by the
 * worker are read only after such a wait has returned.
 */
#include "platform/messages/ManualClock.h"
#include "platform/messages/Messages.h"
#include "platform/messages/ThreadWindow.h"

#include "Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>

using namespace plat;

namespace {

// Handed to ThreadWindow as its close message, so that Stop asks with the one ProgramStyleProc
// reacts to.
constexpr UINT kClose = 2023;
constexpr UINT kWork = WM_USER + 1;

// The way the program writes its thread windows: close destroys the window,
// WM_DESTROY quits the loop.
LRESULT ProgramStyleProc(HWND hwnd, UINT msg, WPARAM, LPARAM)
{
    // The destroy brings WM_DESTROY to this same procedure, which posts the quit. Without that
    // second step the loop would keep running and Stop would go on waiting.
    if (msg == kClose) {
        DestroyWindowHandle(hwnd);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return 1;
}

// A window on the test thread standing in for the main form.
struct UiWindow {
    std::atomic<int> calls{0};
    std::thread::id ranOn;
    // Declared after calls and ranOn, since members are initialised in that order and the handler
    // uses both. The 77 is the reply that senders check for.
    HWND hwnd = CreateWindowHandle("UiWindow", [this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_DESTROY)
            return 0;
        ranOn = std::this_thread::get_id();
        ++calls;
        return 77;
    });
    // The handler captures this, so the window has to go before the members do.
    ~UiWindow()
    {
        DestroyWindowHandle(hwnd);
        RunUntilIdle();
    }
};

} // namespace

struct SetUpCase {
    const char* name;
    bool succeeds;
};

std::ostream& operator<<(std::ostream& os, const SetUpCase& c)
{
    return os << c.name;
}


class ThreadWindowSetUp : public ::testing::TestWithParam<SetUpCase> {};

TEST_P(ThreadWindowSetUp, ReportsReadyEitherWay)
{
    Watchdog guard(GetParam().name);
    const bool succeeds = GetParam().succeeds;
    std::atomic<bool> setUpRan{false};
    ThreadWindow window("CapAudioThrdWindow", ProgramStyleProc, kClose, [&](HWND hwnd) {
        EXPECT_NE(hwnd, 0u);
        // A slow set-up: the constructor must still wait for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Set after the pause, so finding it true right after construction proves that the
        // constructor waited for the whole set-up.
        setUpRan = true;
        return succeeds;
    });
    EXPECT_TRUE(setUpRan);
    EXPECT_EQ(window.SetUpOk(), succeeds);
    // A failed set-up leaves no window behind: the handle is 0 and the class lookup finds nothing.
    // Stop may still be called.
    EXPECT_EQ(window.Handle() != 0, succeeds);
    EXPECT_EQ(FindWindowsByClass("CapAudioThrdWindow").size(), succeeds ? 1u : 0u);
    window.Stop();
    EXPECT_EQ(window.Handle(), 0u);
    EXPECT_TRUE(FindWindowsByClass("CapAudioThrdWindow").empty());
    window.Stop(); // a second stop does nothing
}

INSTANTIATE_TEST_SUITE_P(ThreadWindow, ThreadWindowSetUp,
                         ::testing::Values(SetUpCase{"set-up succeeds", true}, SetUpCase{"set-up fails", false}),
                         [](const auto& info) { return info.param.succeeds ? "Succeeds" : "Fails"; });

TEST(ThreadWindow, WorkRunsOnWorkerAndStopWaitsForRunningHandler)
{
    Watchdog guard("stop during handler");
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<int> works{0};
    std::thread::id ranOn;
    ThreadWindow window("CAudioRecThrdWindow", [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == kWork) {
            ++works;
            ranOn = std::this_thread::get_id();
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
            return 1;
        }
        return ProgramStyleProc(hwnd, msg, w, l);
    }, kClose);
    ASSERT_TRUE(window.SetUpOk());
    // Kept in a local because Handle returns 0 after Stop, while the checks at the end need the
    // old value.
    const HWND hwnd = window.Handle();
    ASSERT_TRUE(PostMessage(hwnd, kWork, 0, 0));
    // The close goes ahead of queued work, so stopping before the first handler has started could
    // drop that message too and leave works at 0.
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    EXPECT_TRUE(PostMessage(hwnd, kWork, 0, 0)); // still queued at the stop: the close goes first, this is dropped
    window.Stop();
    EXPECT_TRUE(finished) << "Stop returned while a handler ran";
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(works, 1);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessage(hwnd, kWork, 0, 0));
}

// The worker answers its close request by sending to the UI thread, which is
// inside Stop at that moment.
TEST(ThreadWindow, WorkerSendingToUiWhileUiStopsItDoesNotDeadlock)
{
    Watchdog guard("stop while the worker sends to the UI");
    // Declared before the thread window and so destroyed after it, because the worker's procedure
    // sends to this window until it ends.
    UiWindow ui;
    LRESULT answer = 0;
    ThreadWindow window("CapAudioThrdWindow", [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == kClose)
            answer = SendMessage(ui.hwnd, WM_USER + 3, 0, 0);
        if (msg == WM_DESTROY)
            answer += SendMessage(ui.hwnd, WM_USER + 3, 0, 0);
        return ProgramStyleProc(hwnd, msg, w, l);
    }, kClose);
    window.Stop();
    EXPECT_EQ(answer, 154);
    EXPECT_EQ(ui.calls, 2);
    EXPECT_EQ(ui.ranOn, std::this_thread::get_id());
}

// The bare join: a plain worker that sends to the UI on its way out.
TEST(ThreadWindow, JoinServingMessagesServesSendsFromWorker)
{
    Watchdog guard("join while the worker sends");
    UiWindow ui;
    LRESULT answer = 0;
    std::thread worker([&] {
        // Gives the test thread time to enter the join, so that the send arrives during the wait.
        // A plain std::thread join would not serve it, and both threads would hang.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answer = SendMessage(ui.hwnd, WM_USER, 0, 0);
    });
    JoinServingMessages(worker);
    EXPECT_FALSE(worker.joinable());
    EXPECT_EQ(answer, 77);
}

TEST(ThreadWindow, SetUpMaySendToStarter)
{
    Watchdog guard("set-up sends to the starter");
    UiWindow ui;
    // The constructor has to serve sends while it waits for set-up, or starter and worker would
    // block each other. The comparison with 77 becomes the set-up result, so SetUpOk also proves
    // that the reply came back.
    ThreadWindow window("CapAudioThrdWindow", ProgramStyleProc, kClose,
                        [&](HWND) { return SendMessage(ui.hwnd, WM_USER, 0, 0) == 77; });
    EXPECT_TRUE(window.SetUpOk());
    window.Stop();
}

TEST(ThreadWindow, PlainProcIsClosedByTheLayer)
{
    Watchdog guard("plain proc");
    std::atomic<int> closes{0};
    std::atomic<int> destroys{0};
    // No close message is given and the procedure does nothing but count, so Stop falls back on
    // WM_CLOSE, and the destroy and the end of the loop come from ThreadWindow. Each comparison
    // adds 0 or 1.
    ThreadWindow window("Plain", [&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        closes += msg == WM_CLOSE;
        destroys += msg == WM_DESTROY;
        return 0;
    });
    window.Stop();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(destroys, 1);
}
