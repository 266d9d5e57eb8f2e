// Global hot keys against a private X server: keys pressed through XTEST
// (xdotool) while another window has the focus arrive as WM_HOTKEY; a key
// another client grabbed first is refused. The mouse buttons are seen while
// another client holds the pointer.
#include "platform/hotkeys/HotKeys.h"
#include "platform/hotkeys/MouseButtons.h"
#include "platform/hotkeys/VirtualKeys.h"

#include "platform/messages/Messages.h"

#include "support/ServerProcess.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace plat;

namespace {

// The hot keys are pressed from outside with xdotool.
class Xvfb {
public:
    // Looks for xdotool first, so no server is started that the tests could not use. On failure
    // m_why holds the reason, which SetUp prints when it skips.
    bool Start()
    {
        if (!testsupport::HaveProgram("xdotool")) {
            m_why = "xdotool is not installed";
            return false;
        }
        // Without -noreset the X server resets itself when its last client disconnects, which
        // happens here between tests as each one closes its connections.
        if (!m_server.Start("320x240x24", {"-noreset"})) {
            m_why = m_server.Why();
            return false;
        }
        return true;
    }
    const std::string& Name() const { return m_server.Name(); }
    const std::string& Why() const { return m_why; }

private:
    testsupport::XvfbServer m_server;
    std::string m_why;
};

class X11HotKeysTest : public testing::Test {
protected:
    // One server serves the whole suite. If it does not start, the object is kept all the same,
    // because SetUp asks it for the reason.
    static void SetUpTestSuite()
    {
        s_xvfb = new Xvfb;
        s_ok = s_xvfb->Start();
        if (s_ok)
            setenv("DISPLAY", s_xvfb->Name().c_str(), 1); // for xdotool
    }
    static void TearDownTestSuite()
    {
        delete s_xvfb;
        s_xvfb = nullptr;
    }

    void SetUp() override
    {
        // Leaves before any window or connection is made; TearDown still runs afterwards and copes
        // with the empty members.
        if (!s_ok)
            GTEST_SKIP() << "no X server for this test: " << s_xvfb->Why();
        m_window = CreateWindowHandle("HotKeyWindow", [this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_HOTKEY)
                m_got.push_back({w, l});
            return 0;
        });
        // Another client's window has the keyboard, as a game would.
        m_other = XOpenDisplay(s_xvfb->Name().c_str());
        ASSERT_NE(m_other, nullptr);
        const Window root = DefaultRootWindow(m_other);
        m_focus = XCreateSimpleWindow(m_other, root, 0, 0, 100, 100, 0, 0, 0);
        XMapWindow(m_other, m_focus);
        // The window has to be mapped before it gets the focus: X answers a focus request for a
        // window that is not viewable with a BadMatch error, and Xlib's default handler ends the
        // program on it.
        XSync(m_other, False);
        XSetInputFocus(m_other, m_focus, RevertToParent, CurrentTime);
        XSync(m_other, False);
        m_keys = CreateX11HotKeys(s_xvfb->Name());
    }

    void TearDown() override
    {
        m_keys.reset(); // before the X server goes
        if (m_other)
            XCloseDisplay(m_other);
        if (m_window)
            DestroyWindowHandle(m_window);
    }

    // Returns once xdotool has exited, so the key events were sent, though their WM_HOTKEY may
    // still be on its way. A failed assertion leaves only this helper; the calling test goes on.
    void Type(const std::string& keys)
    {
        const auto r = testsupport::RunProgram({"xdotool", "key", keys});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    // Serves this thread's messages until `count` hot keys came or the time is up.
    std::vector<std::pair<WPARAM, LPARAM>> WaitForKeys(size_t count, int timeoutMs)
    {
        // The condition does the work itself: each poll dispatches this thread's messages, and
        // only that lets the window's handler add to m_got. On a timeout the caller gets whatever
        // arrived, so it has to check the size.
        testsupport::WaitFor(
            [&] {
                DispatchThreadMessages();
                return m_got.size() >= count;
            },
            timeoutMs);
        return std::exchange(m_got, {});
    }

    static inline Xvfb* s_xvfb = nullptr;
    static inline bool s_ok = false;
    std::unique_ptr<IHotKeys> m_keys;
    HWND m_window = 0;
    Display* m_other = nullptr;
    Window m_focus = 0;
    std::vector<std::pair<WPARAM, LPARAM>> m_got;
};

TEST_F(X11HotKeysTest, PressedKeysArriveWithTheirIds)
{
    ASSERT_TRUE(m_keys->RegisterHotKey(m_window, 0xC001, 0, VK_F1 + 4));         // F5
    ASSERT_TRUE(m_keys->RegisterHotKey(m_window, 0xC002, MOD_SHIFT, VK_F1 + 3)); // Shift+F4
    ASSERT_TRUE(m_keys->RegisterHotKey(m_window, 0xC003, MOD_CONTROL, 'K'));

    Type("F5");
    auto got = WaitForKeys(1, 5000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 0xC001u);
    EXPECT_EQ(got[0].second, LPARAM(0x74 << 16));

    Type("shift+F4");
    Type("ctrl+k");
    got = WaitForKeys(2, 5000);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, 0xC002u);
    EXPECT_EQ(got[0].second, LPARAM(MOD_SHIFT | (0x73 << 16)));
    EXPECT_EQ(got[1].first, 0xC003u);

    // F4 alone and F5 with Shift are not registered combinations.
    Type("F4");
    Type("shift+F5");
    // Where nothing may arrive, the wait runs its full 400 ms; the 5000 ms elsewhere is only an
    // upper limit and ends with the key's arrival.
    EXPECT_TRUE(WaitForKeys(1, 400).empty());

    // A lit Num Lock does not hide the key.
    Type("Num_Lock");
    Type("F5");
    got = WaitForKeys(1, 5000);
    // Switches Num Lock off again before the assertion, so that a failure there does not leave it
    // lit for the next test on the shared server. X counts Num Lock as a modifier, and a grab
    // matches modifiers exactly, which is why a lit one could hide F5.
    Type("Num_Lock");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 0xC001u);

    ASSERT_TRUE(m_keys->UnregisterHotKey(m_window, 0xC001));
    Type("F5");
    EXPECT_TRUE(WaitForKeys(1, 400).empty());
}

TEST_F(X11HotKeysTest, AKeyAnotherClientHoldsIsRefused)
{
    const Window root = DefaultRootWindow(m_other);
    const KeyCode f6 = XKeysymToKeycode(m_other, XK_F6);
    // Modifier mask 0 grabs plain F6 alone, so Shift+F6 stays free for the second registration
    // below.
    XGrabKey(m_other, f6, 0, root, False, GrabModeAsync, GrabModeAsync);
    XSync(m_other, False);

    EXPECT_FALSE(m_keys->RegisterHotKey(m_window, 1, 0, VK_F1 + 5));
    EXPECT_TRUE(m_keys->RegisterHotKey(m_window, 2, MOD_SHIFT, VK_F1 + 5)); // another combination
    EXPECT_TRUE(m_keys->RegisterHotKey(m_window, 3, 0, VK_F1 + 6));          // another key

    XUngrabKey(m_other, f6, 0, root);
    XSync(m_other, False);
    // The earlier refusal must not stick: once the other client lets go, the same id and key
    // succeed.
    EXPECT_TRUE(m_keys->RegisterHotKey(m_window, 1, 0, VK_F1 + 5));
    Type("F6");
    const auto got = WaitForKeys(1, 5000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 1u);
}

TEST_F(X11HotKeysTest, OurGrabRefusesTheNextClient)
{
    ASSERT_TRUE(m_keys->RegisterHotKey(m_window, 1, MOD_CONTROL | MOD_ALT, VK_F1 + 11)); // Ctrl+Alt+F12
    // A second object on the same display counts as another client, so the refusal comes through
    // the X server's grab even though the window is the same. After the first one unregisters, the
    // combination is free again.
    auto second = CreateX11HotKeys(s_xvfb->Name());
    EXPECT_FALSE(second->RegisterHotKey(m_window, 9, MOD_CONTROL | MOD_ALT, VK_F1 + 11));
    ASSERT_TRUE(m_keys->UnregisterHotKey(m_window, 1));
    EXPECT_TRUE(second->RegisterHotKey(m_window, 9, MOD_CONTROL | MOD_ALT, VK_F1 + 11));
}

TEST_F(X11HotKeysTest, MouseButtonsAreSeenWhileAnotherClientGrabsThePointer)
{
    auto buttons = CreateX11MouseButtons(s_xvfb->Name());
    // During this grab button events are reported to m_other alone, so the state must be found
    // without receiving them. The grab needs a viewable window, which SetUp has mapped.
    ASSERT_EQ(XGrabPointer(m_other, m_focus, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync,
                           None, None, CurrentTime),
              GrabSuccess);
    XSync(m_other, False);
    EXPECT_FALSE(buttons->LeftOrRightDown());

    struct Case {
        const char* button;
        bool counts;
    };
    // X numbers the left button 1, the middle 2 and the right 3. For the middle one the wait is
    // meant to run out after 300 ms and return false, which then equals c.counts.
    for (const Case c : {Case{"1", true}, Case{"3", true}, Case{"2", false}}) {
        ASSERT_EQ(testsupport::RunProgram({"xdotool", "mousedown", c.button}).exitCode, 0);
        EXPECT_EQ(testsupport::WaitFor([&] { return buttons->LeftOrRightDown(); }, c.counts ? 5000 : 300), c.counts)
            << "button " << c.button;
        ASSERT_EQ(testsupport::RunProgram({"xdotool", "mouseup", c.button}).exitCode, 0);
        // Waits for the release to show before the next round, since a left button still seen as
        // down would make the following case pass or fail wrongly.
        EXPECT_TRUE(testsupport::WaitFor([&] { return !buttons->LeftOrRightDown(); }, 5000)) << "button " << c.button;
    }
    XUngrabPointer(m_other, CurrentTime);
    XSync(m_other, False);

    // With no display to ask, the answer is simply that no button is down.
    EXPECT_FALSE(CreateX11MouseButtons("/nonexistent:7")->LeftOrRightDown());
}

} // namespace
