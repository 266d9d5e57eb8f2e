/*
 * Checks the life of window handles: once a window is destroyed or its thread has ended, the old
 * handle is refused, even when a new window has taken its slot. The tests keep such a handle and
 * pass it to the message and window calls, expecting false, 0 or an empty name. Windows made on
 * the test thread have to be destroyed there before the variables their handlers count in are
 * gone.
 */
#include "platform/messages/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace plat;

namespace {

struct CountingWindow {
    std::atomic<int> calls{0};
    HWND hwnd = 0;

    explicit CountingWindow(const std::string& className = "CountingWindow")
    {
        hwnd = CreateWindowHandle(className, [this](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
            ++calls;
            return 7;
        });
    }
    ~CountingWindow()
    {
        // A test may have destroyed the window already; the second call then just returns false.
        DestroyWindowHandle(hwnd);
        DispatchThreadMessages();
    }
};

} // namespace

TEST(WindowTable, GoneWindowRefusesEverything)
{
    std::atomic<int> calls{0};
    const HWND hwnd = CreateWindowHandle("Gone", [&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
        ++calls;
        return 1;
    });
    ASSERT_NE(hwnd, 0u);
    ASSERT_TRUE(PostMessage(hwnd, WM_USER, 0, 0));
    ASSERT_TRUE(DestroyWindowHandle(hwnd));
    // The destroy itself runs the procedure, so the later check compares with this count and not
    // with 0. The WM_USER posted earlier must not add to it.
    const int destroyCalls = calls; // WM_DESTROY on the owner thread

    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
    EXPECT_EQ(SetTimer(hwnd, 1, 10), 0u);
    EXPECT_FALSE(DestroyWindowHandle(hwnd));
    EXPECT_EQ(GetWindowClassName(hwnd), "");
    DispatchThreadMessages();
    EXPECT_EQ(calls, destroyCalls) << "a message queued before the destroy was delivered";
}

TEST(WindowTable, NoWindowHandleIsRefused)
{
    // Without a procedure no window is made and the result is 0, the value that the calls below
    // refuse as a handle.
    EXPECT_EQ(CreateWindowHandle("NoProc", WindowProc()), 0u);
    EXPECT_FALSE(IsWindow(0));
    EXPECT_FALSE(PostMessage(0, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(0, WM_USER, 0, 0), 0);
}

TEST(WindowTable, OldHandleNeverReachesWindowInReusedSlot)
{
    const HWND old = CreateWindowHandle("Old", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
    ASSERT_TRUE(DestroyWindowHandle(old));

    // Churn windows until one lands in the old slot.
    HWND reused = 0;
    std::atomic<int> reusedCalls{0};
    // 0x20000 is twice the number of values that 16 bits can hold, so slots handed out in turn
    // come round within the loop.
    for (int i = 0; i < 0x20000 && !reused; ++i) {
        const HWND h = CreateWindowHandle("New", [&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
            ++reusedCalls;
            return 42;
        });
        ASSERT_NE(h, 0u);
        ASSERT_NE(h, old);
        // The low 16 bits name the slot. The rest has to differ, as the check against old demands,
        // and that is what lets a stale handle be told from the new one.
        if ((h & 0xFFFF) == (old & 0xFFFF))
            reused = h;
        else
            DestroyWindowHandle(h);
    }
    ASSERT_NE(reused, 0u) << "slot was never reused";
    // The windows destroyed in the loop shared this counter, so it starts afresh for the checks on
    // the old handle.
    reusedCalls = 0;

    EXPECT_FALSE(IsWindow(old));
    EXPECT_FALSE(PostMessage(old, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(old, WM_USER, 0, 0), 0);
    // Must fail without touching the new window in the same slot, which the IsWindow check on
    // reused confirms.
    EXPECT_FALSE(DestroyWindowHandle(old));
    EXPECT_EQ(reusedCalls, 0);
    EXPECT_TRUE(IsWindow(reused));
    EXPECT_EQ(SendMessage(reused, WM_USER, 0, 0), 42);
    DestroyWindowHandle(reused);
}

TEST(WindowTable, FindByClassIgnoresCaseAndDestroyedWindows)
{
    CountingWindow first("TOrvantaWinProbe");
    CountingWindow other("SomethingElse");
    CountingWindow second("torvantawinprobe");
    CountingWindow gone("TORVANTAWINPROBE");
    DestroyWindowHandle(gone.hwnd);

    EXPECT_EQ(FindWindowsByClass("TORVANTAWINPROBE"), (std::vector<HWND>{first.hwnd, second.hwnd}));
    // One letter short, so it shows that the whole name has to match and not just its beginning.
    EXPECT_TRUE(FindWindowsByClass("TOrvantaWinProb").empty());
    EXPECT_EQ(GetWindowClassName(second.hwnd), "torvantawinprobe");
}

TEST(WindowTable, WindowsDieWithTheirThread)
{
    HWND hwnd = 0;
    std::thread::id ownerId;
    std::thread owner([&] {
        hwnd = CreateWindowHandle("Short", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
        ownerId = std::this_thread::get_id();
        EXPECT_EQ(GetWindowThreadId(hwnd), ownerId);
    });
    // The thread never destroys its window, so its end has to do that. The join also makes hwnd
    // readable here.
    owner.join();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
}
