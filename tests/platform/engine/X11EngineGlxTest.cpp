// The X11 engine against a real OpenGL program on an X server of the test's
// own: glxgears full-screen on Mesa's software renderer.
#include "DecodedFormat.h"
#include "XServer.h"

#include "platform/Platform.h"
#include "platform/engine/SyntheticEngine.h"
#include "platform/engine/X11Engine.h"
#include "platform/messages/Messages.h"
#include "platform/vfw/VideoCodecs.h"
#include "support/TestSupport.h"
#include "support/XWindows.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using enginetest::Child;
using enginetest::XServer;

// Collects the engine's notifications on the test's thread.
class Receiver {
public:
    Receiver()
    {
        m_window = plat::CreateWindowHandle("GlxTestWindow", [this](plat::HWND, plat::UINT msg, plat::WPARAM w,
                                                                    plat::LPARAM) -> plat::LRESULT {
            if (msg == plat::WM_ENGINE_NOTIFY)
                m_codes.push_back(w);
            return 1;
        });
    }
    ~Receiver() { plat::DestroyWindowHandle(m_window); }
    plat::HWND Window() const { return m_window; }

    // The next notification within `timeout`.
    std::optional<plat::WPARAM> Next(std::chrono::milliseconds timeout)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            plat::DispatchThreadMessages();
            if (!m_codes.empty()) {
                const plat::WPARAM c = m_codes.front();
                m_codes.pop_front();
                return c;
            }
            if (std::chrono::steady_clock::now() >= until)
                return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
    }

private:
    plat::HWND m_window = 0;
    std::deque<plat::WPARAM> m_codes;
};

struct Frame {
    int32_t serial = 0;
    int32_t width = 0, height = 0;
    int32_t bits = 0;
    bool topDown = false; // the header's height is negative
    std::vector<uint32_t> pixels; // top-down 0x00RRGGBB
    const uint8_t* memory = nullptr; // the buffer's pixels, valid until the next query

    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    int Count(bool (*match)(uint32_t), int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += match(At(x, y));
        return n;
    }
};

Frame Take(plat::IEngine& engine)
{
    Frame f;
    int32_t buffer = -1, size = 0;
    engine.EngineQueryFrame(buffer, f.serial, size);
    const uint8_t* info = nullptr;
    uint8_t* bits = nullptr;
    engine.EngineGetFrameBits(buffer, info, bits);
    if (info) {
        auto i32 = [&](size_t o) { return int32_t(info[o] | info[o + 1] << 8 | info[o + 2] << 16 | uint32_t(info[o + 3]) << 24); };
        f.width = i32(4);
        f.height = i32(8);
        f.topDown = f.height < 0;
        f.height = std::abs(f.height);
        f.bits = info[14];
        f.memory = bits;
        // 24 or 32 bits; the fourth byte of a 32-bit pixel is not the picture's.
        const size_t step = size_t(f.bits / 8), row = (size_t(f.width) * step + 3) / 4 * 4;
        for (int y = 0; y < f.height; ++y) {
            const uint8_t* r = bits + size_t(f.topDown ? y : f.height - 1 - y) * row;
            for (int x = 0; x < f.width; ++x)
                f.pixels.push_back(uint32_t(r[x * step + 2]) << 16 | uint32_t(r[x * step + 1]) << 8 | r[x * step]);
        }
    }
    engine.EngineReleaseFrame(buffer);
    return f;
}

bool IsRed(uint32_t p) { return p == 0xFF0000; }
bool IsGreen(uint32_t p) { return p == 0x00FF00; }
bool IsLit(uint32_t p) { return p != 0 && p != 0xFF0000 && p != 0x00FF00; }

TEST(X11EngineGlxTest, FindsTheGameCapturesItAndSeesItGo)
{
    if (!testsupport::HaveProgram("Xvfb") || !testsupport::HaveProgram("glxgears"))
        GTEST_SKIP() << "Xvfb or glxgears (mesa-utils) is not installed";
    XServer server;
    if (server.Display().empty())
        GTEST_SKIP() << "no X server for the test: " << server.Error();

    Receiver receiver;
    plat::X11Engine engine(plat::X11EngineOptions{.display = server.Display(), .scanIntervalMs = 50});
    ASSERT_EQ(engine.EngineStartError(), "");
    engine.EngineAttachWindow(receiver.Window());

    // A 40 x 20 red logo at the top left with a green caption beside it.
    std::vector<uint8_t> logo(40 * 20 * 4);
    for (size_t i = 0; i < logo.size(); i += 4)
        logo[i + 2] = 0xFF;
    engine.EngineSetCursorFlag(true);
    engine.EngineSetLogo(32, 40, 20, logo.data(), 100, false, false, false);
    engine.EngineSetLogoText(true, "Orvanta", "DejaVu Sans", 14, 1, 0x00FF00, false, 0, false, 0, 0, 0, 0, 5, 5, 0, 4);
    engine.EngineSetTimeStamp(true, 1, "DejaVu Sans", 10, 0, 0xFFFFFF, true, 0, false, 0, 0, 2, 2, 5, 5);
    engine.EngineSetCapture(1, 15, 24, 1, 50, 320, 6, 1);
    EXPECT_EQ(receiver.Next(300ms), std::nullopt) << "no game yet";

    Child gears({"glxgears", "-fullscreen"}, {"DISPLAY=" + server.Display(), "LIBGL_ALWAYS_SOFTWARE=1"});
    ASSERT_TRUE(gears.Started());
    std::optional<plat::WPARAM> code = receiver.Next(20s);
    ASSERT_EQ(code, std::optional<plat::WPARAM>(plat::ENGINE_NOTIFY_GAME_FOUND));
    EXPECT_EQ(plat::EngineGameName(engine), "glxgears");
    std::unique_ptr<plat::EngineFrameBuffer> a, b;
    engine.EngineCreateFrameBuffers(a, b);
    ASSERT_TRUE(a && b);
    engine.EngineAckNotify();

    // Frames at the armed size, taken tick by tick as the capture side does.
    std::vector<Frame> frames;
    // Slow builds (sanitizers) make fewer frames in the time: six will do.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (frames.size() < 12 && std::chrono::steady_clock::now() < until) {
        code = receiver.Next(2s);
        if (!code)
            continue;
        ASSERT_EQ(*code, plat::ENGINE_NOTIFY_FRAME);
        Frame f = Take(engine);
        engine.EngineAckNotify();
        // A slow tick may find the newest buffer being rewritten and get the
        // frame before it again; the capture side counts that as no new frame.
        if (!frames.empty()) {
            ASSERT_GE(f.serial, frames.back().serial);
            if (f.serial == frames.back().serial)
                continue;
        }
        frames.push_back(std::move(f));
        std::this_thread::sleep_for(60ms); // let the gears turn between frames
    }
    ASSERT_GE(frames.size(), 6u);
    const Frame& first = frames[1]; // the program may still be drawing its first picture
    const Frame& last = frames.back();
    ASSERT_EQ(first.width, 640);
    ASSERT_EQ(first.height, 360);

    // The program's picture is in the frame, and it moves.
    EXPECT_GT(last.Count(IsLit, 0, 40, 640, 320), 5000) << "the gears are there";
    int changed = 0;
    for (int y = 40; y < 320; ++y)
        for (int x = 0; x < 640; ++x)
            changed += first.At(x, y) != last.At(x, y);
    EXPECT_GT(changed, 500) << "the gears turned";

    // The overlays as armed: the logo's pixels exactly, the caption beside it.
    for (const Frame& f : {first, last}) {
        EXPECT_EQ(f.Count(IsRed, 5, 5, 45, 25), 40 * 20);
        EXPECT_GT(f.Count(IsGreen, 49, 0, 200, 40), 20);
        EXPECT_GT(f.Count([](uint32_t p) { return p == 0xFFFFFF; }, 500, 300, 640, 360), 20) << "time stamp";
    }

    // The program ends: code 1 (after any frame notification still under way).
    gears.Stop();
    bool left = false;
    const auto leaveBy = std::chrono::steady_clock::now() + 10s;
    while (!left && std::chrono::steady_clock::now() < leaveBy) {
        code = receiver.Next(1s);
        if (!code)
            continue;
        if (*code == plat::ENGINE_NOTIFY_FRAME)
            Take(engine);
        left = *code == plat::ENGINE_NOTIFY_GAME_LEFT;
        engine.EngineAckNotify();
    }
    EXPECT_TRUE(left);
    EXPECT_EQ(plat::EngineGameName(engine), "");

    engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
    engine.EngineShutdown();
}

// The next segment code, frame codes on the way taken and acknowledged.
std::optional<plat::WPARAM> NextSegment(Receiver& receiver, plat::IEngine& engine, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        const auto code = receiver.Next(50ms);
        if (!code)
            continue;
        if (*code == plat::ENGINE_NOTIFY_FRAME) {
            Take(engine);
            engine.EngineAckNotify();
            continue;
        }
        return code;
    }
    return std::nullopt;
}

// Frames as the capture side takes them, new serials only, until `count` or the time is up.
std::vector<Frame> TakeFrames(Receiver& receiver, plat::IEngine& engine, size_t count, std::chrono::seconds timeout)
{
    std::vector<Frame> frames;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (frames.size() < count && std::chrono::steady_clock::now() < until) {
        const auto code = receiver.Next(200ms);
        if (!code)
            continue;
        if (*code == plat::ENGINE_NOTIFY_FRAME) {
            Frame f = Take(engine);
            if (frames.empty() || f.serial != frames.back().serial)
                frames.push_back(std::move(f));
        }
        engine.EngineAckNotify();
    }
    return frames;
}

// Plain windows of the test's own, to pin down which window is the game.
class TestWindows {
public:
    explicit TestWindows(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}
    ~TestWindows()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool Ok() const { return m_display != nullptr; }

    Window Make(int x, int y, int w, int h, unsigned long colour, const char* name)
    {
        const Window win = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), x, y, unsigned(w),
                                               unsigned(h), 0, 0, colour);
        if (name)
            XStoreName(m_display, win, name);
        return win;
    }
    void SetAtom(Window w, const char* property, const char* value)
    {
        Atom a = XInternAtom(m_display, value, False);
        XChangeProperty(m_display, w, XInternAtom(m_display, property, False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&a), 1);
    }
    void SetPid(Window w, long pid)
    {
        XChangeProperty(m_display, w, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
        Sync();
    }
    void Focus(Window w) { XSetInputFocus(m_display, w, RevertToNone, CurrentTime); Sync(); }
    // A top-level window of that name, 0 when there is none yet.
    Window Find(const char* name)
    {
        Window rootRet = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(m_display, DefaultRootWindow(m_display), &rootRet, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && !found; ++i) {
                char* title = nullptr;
                if (XFetchName(m_display, children[i], &title) && title) {
                    if (std::string(title) == name)
                        found = children[i];
                    XFree(title);
                }
            }
            if (children)
                XFree(children);
        }
        return found;
    }
    void Name(Window w, const char* name) { XStoreName(m_display, w, name); Sync(); }
    void Map(Window w) { XMapRaised(m_display, w); Sync(); }
    void Unmap(Window w) { XUnmapWindow(m_display, w); Sync(); }
    void Resize(Window w, int width, int height) { XResizeWindow(m_display, w, unsigned(width), unsigned(height)); Sync(); }
    void Destroy(Window w) { XDestroyWindow(m_display, w); Sync(); }
    // The window draws itself again, in `colour` when one is given.
    void Redraw(Window w, std::optional<unsigned long> colour = std::nullopt)
    {
        if (colour)
            XSetWindowBackground(m_display, w, *colour);
        XClearArea(m_display, w, 0, 0, 0, 0, False);
        Sync();
    }
    void Sync() { XSync(m_display, False); }
    void MovePointer(int x, int y)
    {
        XWarpPointer(m_display, 0, DefaultRootWindow(m_display), 0, 0, 0, 0, x, y);
        Sync();
    }

private:
    Display* m_display;
};

TEST(X11EngineGlxTest, TheGameIsTheTopmostNamedFullScreenWindow)
{
    if (!testsupport::HaveProgram("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    XServer server;
    if (server.Display().empty())
        GTEST_SKIP() << "no X server for the test: " << server.Error();
    TestWindows windows(server.Display());
    ASSERT_TRUE(windows.Ok());

    Receiver receiver;
    plat::X11Engine engine(plat::X11EngineOptions{.display = server.Display(), .scanIntervalMs = 30});
    engine.EngineAttachWindow(receiver.Window());
    engine.EngineSetCapture(1, 20, 24, 1, 50, 320, 6, 1);

    auto segment = [&](std::chrono::milliseconds timeout) { return NextSegment(receiver, engine, timeout); };
    // A frame taken after the next frame code.
    auto frame = [&]() {
        for (int i = 0; i < 100; ++i) {
            const auto code = receiver.Next(100ms);
            if (code && *code == plat::ENGINE_NOTIFY_FRAME) {
                Frame f = Take(engine);
                engine.EngineAckNotify();
                return f;
            }
            if (code)
                engine.EngineAckNotify();
        }
        return Frame{};
    };
    auto uniform = [](const Frame& f, uint32_t colour) {
        return !f.pixels.empty() &&
               std::all_of(f.pixels.begin(), f.pixels.end(), [&](uint32_t p) { return p == colour; });
    };

    // Covering the screen without a name: no program.
    const Window alpha = windows.Make(0, 0, 1280, 720, 0x336699, nullptr);
    windows.Map(alpha);
    EXPECT_EQ(segment(400ms), std::nullopt);
    windows.Name(alpha, "Alpha");
    ASSERT_EQ(segment(5s), std::optional<plat::WPARAM>(plat::ENGINE_NOTIFY_GAME_FOUND));
    EXPECT_EQ(plat::EngineGameName(engine), "Alpha");
    engine.EngineAckNotify();
    Frame f = frame();
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 360);
    EXPECT_TRUE(uniform(f, 0x336699)) << "the window's own colour, exactly";

    // Smaller, but full-screen by its state and on top: the new game.
    const Window beta = windows.Make(100, 100, 640, 360, 0xCC3300, "Beta");
    windows.SetAtom(beta, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN");
    windows.Map(beta);
    ASSERT_EQ(segment(5s), std::optional<plat::WPARAM>(plat::ENGINE_NOTIFY_GAME_FOUND));
    EXPECT_EQ(plat::EngineGameName(engine), "Beta");
    engine.EngineAckNotify();
    f = frame();
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 180);
    EXPECT_TRUE(uniform(f, 0xCC3300)) << "only the game's area is taken " << f.width << "x" << f.height << " " << std::count(f.pixels.begin(), f.pixels.end(), 0xCC3300u) << " " << std::hex << (f.pixels.empty() ? 0 : f.pixels[0]) << " " << (f.pixels.empty() ? 0 : f.pixels.back()) << " serial " << std::dec << f.serial;

    // Its size changes: a new file.
    windows.Resize(beta, 800, 600);
    ASSERT_EQ(segment(5s), std::optional<plat::WPARAM>(plat::ENGINE_NOTIFY_GAME_FOUND));
    engine.EngineAckNotify();
    f = frame();
    EXPECT_EQ(f.width, 400);
    EXPECT_EQ(f.height, 300);

    // A desktop window on top is no game; a title change is no new file.
    const Window desk = windows.Make(0, 0, 1280, 720, 0x00FF00, "Desktop");
    windows.SetAtom(desk, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP");
    windows.Map(desk);
    windows.Name(beta, "Beta renamed");
    EXPECT_EQ(segment(500ms), std::nullopt);
    windows.Unmap(desk);

    // The game goes: the one below it is found; then none is left.
    windows.Unmap(beta);
    ASSERT_EQ(segment(5s), std::optional<plat::WPARAM>(plat::ENGINE_NOTIFY_GAME_FOUND));
    EXPECT_EQ(plat::EngineGameName(engine), "Alpha");
    engine.EngineAckNotify();
    windows.Destroy(alpha);
    ASSERT_EQ(segment(5s), std::optional<plat::WPARAM>(plat::ENGINE_NOTIFY_GAME_LEFT));
    engine.EngineAckNotify();

    // Disarmed, nothing is looked for any more.
    engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
    const Window gamma = windows.Make(0, 0, 1280, 720, 0x777777, "Gamma");
    windows.Map(gamma);
    EXPECT_EQ(receiver.Next(300ms), std::nullopt);
    engine.EngineShutdown();
}

// A full-screen game of one colour (0x336699) under a magenta window.
Window MapGameUnderAWindow(TestWindows& windows)
{
    const Window game = windows.Make(0, 0, 1280, 720, 0x336699, "Game");
    windows.Map(game);
    windows.Map(windows.Make(100, 100, 400, 300, 0xFF00FF, "Above"));
    return game;
}

// Arms the engine unscaled at 20 fps without the cursor; the code 2 of "Game".
::testing::AssertionResult ArmAndFindTheGame(plat::X11Engine& engine, Receiver& receiver, int32_t bits = 24)
{
    engine.EngineAttachWindow(receiver.Window());
    engine.EngineSetCursorFlag(false);
    engine.EngineSetCapture(1, 20, bits, 1, 100, 320, 6, 1);
    if (NextSegment(receiver, engine, 5s) != std::optional<plat::WPARAM>(plat::ENGINE_NOTIFY_GAME_FOUND))
        return ::testing::AssertionFailure() << "no game found";
    const std::string name = plat::EngineGameName(engine);
    engine.EngineAckNotify();
    if (name != "Game")
        return ::testing::AssertionFailure() << "the game found is \"" << name << "\"";
    return ::testing::AssertionSuccess();
}

TEST(X11EngineGlxTest, WindowsAboveTheGameAreNotInItsFrames)
{
    if (!testsupport::HaveProgram("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    XServer server;
    if (server.Display().empty())
        GTEST_SKIP() << "no X server for the test: " << server.Error();
    TestWindows windows(server.Display());
    ASSERT_TRUE(windows.Ok());

    // A game of one colour with a window of another above it before the
    // capture starts (the recorder's own window, a splash), and one more
    // that comes while it records (a notification).
    const Window game = MapGameUnderAWindow(windows);
    Receiver receiver;
    plat::X11Engine engine(plat::X11EngineOptions{.display = server.Display(), .scanIntervalMs = 30});
    ASSERT_TRUE(ArmAndFindTheGame(engine, receiver));

    // How many frames a busy machine gives in the time does not matter:
    // some before the later window and some after it is on the screen.
    std::vector<Frame> frames = TakeFrames(receiver, engine, 1, 20s);
    ASSERT_FALSE(frames.empty()) << "no frame of the game";
    const Window later = windows.Make(700, 300, 300, 200, 0x00FFFF, "Later");
    windows.Map(later);
    testsupport::XWindows screen(server.Display());
    ASSERT_TRUE(testsupport::WaitFor([&] { return screen.TopmostAt(800, 350).name == "Later"; }, 5000));
    const int32_t before = frames.back().serial;
    windows.Redraw(game); // as a game does all the time
    std::vector<Frame> more = TakeFrames(receiver, engine, 4, 20s);
    more.erase(std::remove_if(more.begin(), more.end(), [&](const Frame& f) { return f.serial <= before; }),
               more.end());
    ASSERT_FALSE(more.empty()) << "no frame after the later window came";
    frames.insert(frames.end(), more.begin(), more.end());
    for (const Frame& f : frames) {
        ASSERT_EQ(f.width, 1280);
        ASSERT_EQ(f.height, 720);
        const long foreign = std::count_if(f.pixels.begin(), f.pixels.end(), [](uint32_t p) { return p != 0x336699; });
        EXPECT_EQ(foreign, 0) << "frame " << f.serial << " has pixels of other windows, e.g. at (150,150): " << std::hex
                              << f.At(150, 150) << " and (800,350): " << f.At(800, 350);
    }
    // The windows really are on the screen above the game.
    EXPECT_EQ(screen.TopmostAt(150, 150).name, "Above");
    EXPECT_EQ(screen.TopmostAt(800, 350).name, "Later");
    engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
    engine.EngineShutdown();
}

// A redirected window costs the server a copy to the screen of all it
// draws: while nothing is above the game its frames are read from the screen,
// and a window that comes above it (or over a part of it) mid-recording is in
// none of them, nor after it went again.
TEST(X11EngineGlxTest, TheScreenIsReadOnlyWhileNoWindowIsAboveTheGame)
{
    if (!testsupport::HaveProgram("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    XServer server;
    if (server.Display().empty())
        GTEST_SKIP() << "no X server for the test: " << server.Error();
    TestWindows windows(server.Display());
    ASSERT_TRUE(windows.Ok());
    const Window game = windows.Make(0, 0, 1280, 720, 0x336699, "Game");
    windows.Map(game);
    Receiver receiver;
    plat::X11Engine engine(plat::X11EngineOptions{.display = server.Display(), .scanIntervalMs = 30});
    ASSERT_TRUE(ArmAndFindTheGame(engine, receiver));
    testsupport::XWindows screen(server.Display());

    // Frames made from now on, the game drawing all the while.
    auto framesAfter = [&](size_t count) {
        std::vector<Frame> frames;
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (frames.size() < count && std::chrono::steady_clock::now() < until) {
            windows.Redraw(game);
            for (Frame& f : TakeFrames(receiver, engine, 1, 1s))
                frames.push_back(std::move(f));
        }
        return frames;
    };
    auto expectOnlyTheGame = [](const std::vector<Frame>& frames) {
        for (const Frame& f : frames) {
            ASSERT_EQ(f.width, 1280);
            const long foreign =
                std::count_if(f.pixels.begin(), f.pixels.end(), [](uint32_t p) { return p != 0x336699; });
            EXPECT_EQ(foreign, 0) << "frame " << f.serial << " has pixels of another window, e.g. at (800,350): "
                                  << std::hex << f.At(800, 350);
        }
    };

    ASSERT_FALSE(framesAfter(3).empty()) << "no frame of the game";
    EXPECT_FALSE(engine.GameRedirected()) << "redirected with nothing above the game";
    EXPECT_GT(engine.ScreenReads(), 0);

    struct Cover {
        const char* name;
        int x, y, w, h;
    };
    // A window over the middle, and one that covers only the game's corner from off the screen.
    for (const Cover& c : {Cover{"Middle", 700, 300, 300, 200}, Cover{"Corner", -100, -100, 150, 120}}) {
        SCOPED_TRACE(c.name);
        const Window above = windows.Make(c.x, c.y, c.w, c.h, 0x00FFFF, c.name);
        windows.Map(above);
        ASSERT_TRUE(testsupport::WaitFor([&] { return screen.TopmostAt(std::max(c.x, 0) + 10, std::max(c.y, 0) + 10).name == c.name; }, 5000));
        const std::vector<Frame> covered = framesAfter(4);
        ASSERT_FALSE(covered.empty()) << "no frame while a window is above the game";
        expectOnlyTheGame(covered);
        EXPECT_TRUE(engine.GameRedirected());

        windows.Destroy(above);
        const int readsBefore = engine.ScreenReads();
        std::vector<Frame> uncovered;
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                for (Frame& f : framesAfter(1))
                    uncovered.push_back(std::move(f));
                return engine.ScreenReads() > readsBefore;
            },
            20000))
            << "the screen is not read again once the window went";
        EXPECT_FALSE(engine.GameRedirected());
        expectOnlyTheGame(uncovered);
    }
    engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
    engine.EngineShutdown();
}

// What the first frame needs from the X server (the shared image, written
// once by the server) is set up before anything is armed, at the screen's
// size: the game's first frame makes no image of its own, and its pixels are
// the game's, not the screen read while preparing. Full-depth frames are
// painted straight into the frame buffers, so the arming gives back the
// working picture prepared for the others instead of keeping it resident.
TEST(X11EngineGlxTest, TheFirstFrameUsesTheImagePreparedBeforeTheStart)
{
    if (!testsupport::HaveProgram("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    XServer server;
    if (server.Display().empty())
        GTEST_SKIP() << "no X server for the test: " << server.Error();
    TestWindows windows(server.Display());
    ASSERT_TRUE(windows.Ok());

    for (const int32_t bits : {24, 32}) {
        SCOPED_TRACE(bits);
        Receiver receiver;
        plat::X11Engine engine(plat::X11EngineOptions{.display = server.Display(), .scanIntervalMs = 30});
        ASSERT_TRUE(testsupport::WaitFor([&] { return engine.FirstFramePrepared(); }, 10000));
        EXPECT_EQ(engine.SharedImagesMade(), 1) << "nothing prepared before the start";
        EXPECT_GT(engine.WorkingPictureBytes(), 0u) << "no working picture prepared";
        if (bits == 24)
            MapGameUnderAWindow(windows); // after the first preparation read the screen

        ASSERT_TRUE(ArmAndFindTheGame(engine, receiver, bits));
        const std::vector<Frame> frames = TakeFrames(receiver, engine, 2, 20s);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0].width, 1280);
        EXPECT_EQ(engine.SharedImagesMade(), 1) << "the first frame set up its own shared image after the start";
        if (bits == 24) {
            EXPECT_EQ(std::count_if(frames[0].pixels.begin(), frames[0].pixels.end(),
                                    [](uint32_t p) { return p != 0x336699; }),
                      0);
            EXPECT_GT(engine.WorkingPictureBytes(), 0u);
        } else {
            EXPECT_EQ(engine.WorkingPictureBytes(), 0u) << "the unused working picture stays";
        }
        engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
        engine.EngineShutdown();
    }
}

// Without XComposite the engine copies the screen, so a window above the game
// is in the frames; the engine says so for the user, and says nothing on a
// server that has it.
TEST(X11EngineGlxTest, WithoutXCompositeTheScreenIsCopiedAndTheEngineSaysSo)
{
    if (!testsupport::HaveProgram("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    {
        XServer full;
        if (full.Display().empty())
            GTEST_SKIP() << "no X server for the test: " << full.Error();
        plat::X11Engine engine(plat::X11EngineOptions{.display = full.Display()});
        EXPECT_EQ(engine.EngineLimitation(), "");
        engine.EngineShutdown();
    }
    XServer server("1280x720x24", {"-extension", "Composite"});
    if (server.Display().empty())
        GTEST_SKIP() << "no X server for the test: " << server.Error();
    TestWindows windows(server.Display());
    ASSERT_TRUE(windows.Ok());
    MapGameUnderAWindow(windows);
    Receiver receiver;
    plat::X11Engine engine(plat::X11EngineOptions{.display = server.Display(), .scanIntervalMs = 30});
    EXPECT_EQ(engine.EngineStartError(), "");
    const std::string said = engine.EngineLimitation();
    EXPECT_NE(said.find("XComposite"), std::string::npos) << said;
    EXPECT_NE(said.find("windows above the game are recorded"), std::string::npos) << said;
    ASSERT_TRUE(ArmAndFindTheGame(engine, receiver));
    const std::vector<Frame> frames = TakeFrames(receiver, engine, 3, 20s);
    ASSERT_FALSE(frames.empty());
    // What the text says: the window above is in the frame.
    EXPECT_EQ(frames.back().At(150, 150), 0xFF00FFu);
    EXPECT_EQ(frames.back().At(800, 500), 0x336699u);
    engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
    engine.EngineShutdown();
}

// A windowed game is the window that keeps drawing, wherever the focus is:
// this program's own window with the focus on top of it changes nothing, and
// another window that only has the focus is no game.
TEST(X11EngineGlxTest, AWindowedGameIsTheWindowThatKeepsDrawing)
{
    if (!testsupport::HaveProgram("Xvfb") || !testsupport::HaveProgram("glxgears"))
        GTEST_SKIP() << "Xvfb or glxgears (mesa-utils) is not installed";
    XServer server;
    if (server.Display().empty())
        GTEST_SKIP() << "no X server for the test: " << server.Error();
    TestWindows windows(server.Display());
    ASSERT_TRUE(windows.Ok());

    // This program's own window, named, on top and with the focus, is never the game.
    const Window own = windows.Make(0, 0, 200, 200, 0xFF00FF, "Recorder");
    windows.SetPid(own, long(getpid()));
    windows.Map(own);
    windows.Focus(own);
    // Another program's window that has the focus but draws nothing.
    const Window other = windows.Make(600, 400, 300, 200, 0x00FFFF, "Other");
    windows.Map(other);
    windows.Focus(other);

    Receiver receiver;
    plat::X11Engine engine(plat::X11EngineOptions{.display = server.Display(), .scanIntervalMs = 30});
    engine.EngineAttachWindow(receiver.Window());
    engine.EngineSetCapture(1, 20, 24, 1, 100, 320, 6, 1);
    EXPECT_EQ(NextSegment(receiver, engine, 1500ms), std::nullopt) << "a window that only has the focus is no game";

    // The game starts while the capture waits, the focus staying where it is.
    auto gears = std::make_unique<Child>(std::vector<std::string>{"glxgears", "-geometry", "320x240+200+100"},
                                         std::vector<std::string>{"DISPLAY=" + server.Display(),
                                                                  "LIBGL_ALWAYS_SOFTWARE=1"});
    ASSERT_TRUE(gears->Started());
    windows.Focus(own);
    ASSERT_EQ(NextSegment(receiver, engine, 20s), std::optional<plat::WPARAM>(plat::ENGINE_NOTIFY_GAME_FOUND));
    EXPECT_EQ(plat::EngineGameName(engine), "glxgears");
    engine.EngineAckNotify();
    std::vector<Frame> frames = TakeFrames(receiver, engine, 6, 30s);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().width, 320);
    EXPECT_EQ(frames.back().height, 240);
    EXPECT_GT(frames.front().Count(IsLit, 0, 0, 320, 240), 2000) << "the first frame shows the gears";

    // The focus moving to the other window changes nothing: the game stays.
    windows.Focus(other);
    EXPECT_EQ(NextSegment(receiver, engine, 500ms), std::nullopt);

    // The game ends: code 1, and the capture waits again, the window with
    // the focus still no game.
    gears.reset();
    ASSERT_EQ(NextSegment(receiver, engine, 5s), std::optional<plat::WPARAM>(plat::ENGINE_NOTIFY_GAME_LEFT));
    engine.EngineAckNotify();
    EXPECT_EQ(NextSegment(receiver, engine, 1500ms), std::nullopt);
    engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
    engine.EngineShutdown();
}

TEST(X11EngineGlxTest, AServerThatGoesAwayEndsTheGameNotTheProgram)
{
    if (!testsupport::HaveProgram("Xvfb") || !testsupport::HaveProgram("glxgears"))
        GTEST_SKIP() << "Xvfb or glxgears (mesa-utils) is not installed";
    auto server = std::make_unique<XServer>();
    if (server->Display().empty())
        GTEST_SKIP() << "no X server for the test: " << server->Error();
    Receiver receiver;
    plat::X11Engine engine(plat::X11EngineOptions{.display = server->Display(), .scanIntervalMs = 30});
    engine.EngineAttachWindow(receiver.Window());
    engine.EngineSetCapture(1, 20, 24, 1, 50, 320, 6, 1);
    // The game is another process's window, so that only the engine's own
    // connection is there when the server ends.
    Child gears({"glxgears", "-fullscreen"}, {"DISPLAY=" + server->Display(), "LIBGL_ALWAYS_SOFTWARE=1"});
    ASSERT_EQ(receiver.Next(20s), std::optional<plat::WPARAM>(plat::ENGINE_NOTIFY_GAME_FOUND));
    engine.EngineAckNotify();
    server.reset(); // the server ends while the engine captures
    bool left = false;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!left && std::chrono::steady_clock::now() < until) {
        const auto code = receiver.Next(200ms);
        if (!code)
            continue;
        if (*code == plat::ENGINE_NOTIFY_FRAME)
            Take(engine);
        left = *code == plat::ENGINE_NOTIFY_GAME_LEFT;
        engine.EngineAckNotify();
    }
    EXPECT_TRUE(left);
    EXPECT_NE(engine.EngineStartError().find("connection was lost"), std::string::npos) << engine.EngineStartError();
    engine.EngineShutdown();
}

// The shared memory segments this process has mapped: [from, to) each.
std::vector<std::pair<uintptr_t, uintptr_t>> SharedSegments()
{
    std::vector<std::pair<uintptr_t, uintptr_t>> out;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("SYSV") == std::string::npos)
            continue;
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &lo, &hi) == 2)
            out.emplace_back(lo, hi);
    }
    return out;
}

bool InSharedSegment(const void* p)
{
    const auto a = reinterpret_cast<uintptr_t>(p);
    for (const auto& [lo, hi] : SharedSegments())
        if (a >= lo && a < hi)
            return true;
    return false;
}

// An X server of the test's own with the test's windows on it.
class X11EngineGrabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::HaveProgram("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed";
        server = std::make_unique<XServer>();
        if (server->Display().empty())
            GTEST_SKIP() << "no X server for the test: " << server->Error();
        windows = std::make_unique<TestWindows>(server->Display());
        ASSERT_TRUE(windows->Ok());
    }
    std::unique_ptr<XServer> server;
    std::unique_ptr<TestWindows> windows;
    // The codec mode's coder comes from the codec layer, as in the program.
    std::unique_ptr<plat::IVideoCodecs> codecLayer = plat::CreateAvVideoCodecs();
    plat::ScopedPlatform withCodecs{plat::Platform{.videoCodecs = codecLayer.get()}};
};

// A full-depth frame at the game's size is the server's grab itself: the
// buffer's memory is a shared segment the server wrote, its rows top-down
// (negative height), logo and cursor drawn into it; the shared image made
// before the start is given back. In the codec mode the coder's picture is
// grabbed into the same way.
TEST_F(X11EngineGrabTest, FullDepthFramesAreGrabbedIntoTheirBuffers)
{
    const Window game = MapGameUnderAWindow(*windows);
    windows->MovePointer(900, 500);

    Receiver receiver;
    plat::X11Engine engine(plat::X11EngineOptions{.display = server->Display(), .scanIntervalMs = 30});
    ASSERT_TRUE(testsupport::WaitFor([&] { return engine.FirstFramePrepared(); }, 10000));
    EXPECT_EQ(engine.SegmentsAttached(), 1) << "the shared image of the preparation";
    std::vector<uint8_t> logo(40 * 20 * 4);
    for (size_t i = 0; i < logo.size(); i += 4)
        logo[i + 2] = 0xFF;
    engine.EngineSetLogo(32, 40, 20, logo.data(), 100, false, false, false);
    engine.EngineSetLogoText(true, "", "DejaVu Sans", 14, 1, 0x00FF00, false, 0, false, 0, 0, 0, 0, 5, 5, 0, 4);
    ASSERT_TRUE(ArmAndFindTheGame(engine, receiver, 32));
    engine.EngineSetCursorFlag(true);
    const std::vector<Frame> frames = TakeFrames(receiver, engine, 4, 20s);
    ASSERT_GE(frames.size(), 2u);
    for (size_t i = 1; i < frames.size(); ++i) { // the first may be from before the cursor flag
        const Frame& f = frames[i];
        SCOPED_TRACE(f.serial);
        EXPECT_EQ(f.bits, 32);
        EXPECT_TRUE(f.topDown);
        ASSERT_EQ(f.width, 1280);
        ASSERT_EQ(f.height, 720);
        EXPECT_TRUE(InSharedSegment(f.memory)) << "the buffer is no shared segment";
        EXPECT_EQ(f.Count(IsRed, 5, 5, 45, 25), 40 * 20) << "the logo at the top left";
        const auto inBox = [](int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
        int foreign = 0, cursor = 0;
        for (int y = 0; y < 720; ++y)
            for (int x = 0; x < 1280; ++x) {
                const bool game = f.At(x, y) == 0x336699;
                if (inBox(x, y, 880, 480, 940, 540))
                    cursor += !game;
                else if (!inBox(x, y, 5, 5, 45, 25))
                    foreign += !game;
            }
        EXPECT_EQ(foreign, 0) << "pixels that are neither the game, the logo nor the cursor";
        EXPECT_GT(cursor, 10) << "the cursor";
    }
    EXPECT_GE(engine.GrabsInPlace(), int(frames.size()));
    engine.EngineSetPaused(1);
    std::this_thread::sleep_for(100ms); // a frame under way ends
    EXPECT_LE(engine.SegmentsAttached(), engine.BuffersWritten()) << "the shared image was kept";
    EXPECT_EQ(engine.SharedImagesMade(), 1);

    // The codec mode: the coder's picture is the grab (RGB, so that it decodes exactly).
    engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
    engine.EngineSetPaused(0);
    engine.EngineSetCursorFlag(false);
    engine.EngineSetLogoText(false, "", "DejaVu Sans", 14, 1, 0, false, 0, false, 0, 0, 0, 0, 5, 5, 0, 4);
    engine.EngineSetCodecMode(1, plat::ENGINE_TQMX_RGB);
    const int grabbed = engine.GrabsInPlace();
    ASSERT_TRUE(ArmAndFindTheGame(engine, receiver, 32));
    auto codecs = plat::CreateAvVideoCodecs();
    auto dec = codecs->Open(plat::kVideoCodecType, plat::MakeFourCC("TQMX"), plat::CodecMode::Decompress);
    ASSERT_TRUE(dec);
    int decoded = 0;
    int32_t last = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (decoded < 2 && std::chrono::steady_clock::now() < until) {
        const auto code = receiver.Next(200ms);
        if (!code)
            continue;
        int32_t buffer = -1, serial = 0, size = 0;
        engine.EngineQueryFrame(buffer, serial, size);
        const uint8_t* info = nullptr;
        uint8_t* bits = nullptr;
        engine.EngineGetFrameBits(buffer, info, bits);
        if (serial > 0 && serial != last && size > 0 && info) {
            last = serial;
            windows->Redraw(game); // the next frame is a new one
            std::vector<uint8_t> inFormat(info, info + 40);
            const std::vector<uint8_t> outFormat = enginetest::DecodedFormat(1280, 720);
            std::vector<uint8_t> picture(1280 * 720 * 4);
            ASSERT_EQ(dec->DecompressBegin(inFormat, outFormat), plat::ICERR_OK);
            ASSERT_EQ(dec->Decompress(0, inFormat, plat::ConstBytes(bits, size_t(size)), outFormat, picture),
                      plat::ICERR_OK);
            int wrong = 0;
            for (size_t i = 0; i < picture.size(); i += 4)
                wrong += (uint32_t(picture[i + 2]) << 16 | uint32_t(picture[i + 1]) << 8 | picture[i]) != 0x336699;
            EXPECT_EQ(wrong, 0) << "frame " << serial;
            ++decoded;
        }
        engine.EngineReleaseFrame(buffer);
        engine.EngineAckNotify();
    }
    EXPECT_EQ(decoded, 2);
    EXPECT_GE(engine.GrabsInPlace() - grabbed, decoded) << "the coders' pictures were not grabbed into";
    engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
    engine.EngineShutdown();
}

// Code 3s until `ticks` of them in a row bring no frame after `last` (true),
// or the time runs out; `last` follows the frames that came meanwhile.
bool SettlesInTicks(Receiver& receiver, plat::IEngine& engine, int32_t& last, int ticks,
                    std::chrono::seconds timeout)
{
    int quiet = 0;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (quiet < ticks && std::chrono::steady_clock::now() < until) {
        const auto code = receiver.Next(200ms);
        if (!code)
            continue;
        if (*code == plat::ENGINE_NOTIFY_FRAME) {
            const Frame f = Take(engine);
            quiet = f.serial == last ? quiet + 1 : 0;
            last = f.serial;
        }
        engine.EngineAckNotify();
    }
    return quiet >= ticks;
}

// The first frame after `last`.
std::optional<Frame> NextNewFrame(Receiver& receiver, plat::IEngine& engine, int32_t last,
                                  std::chrono::seconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        const auto code = receiver.Next(200ms);
        if (!code)
            continue;
        std::optional<Frame> f;
        if (*code == plat::ENGINE_NOTIFY_FRAME)
            f = Take(engine);
        engine.EngineAckNotify();
        if (f && f->serial != last)
            return f;
    }
    return std::nullopt;
}

// A game that draws nothing new is not read again: the ticks go on with
// the frame the capture side has, at no grab. What the frame would show
// anew brings the next one: the game's drawing, the cursor drawn or moved,
// another overlay or another second of the time stamp.
TEST_F(X11EngineGrabTest, AGameThatDrawsNothingNewIsNotReadAgain)
{
    const Window game = MapGameUnderAWindow(*windows);
    windows->MovePointer(900, 500);
    Receiver receiver;
    plat::X11Engine engine(plat::X11EngineOptions{.display = server->Display(), .scanIntervalMs = 30});
    std::atomic<std::time_t> now{1'700'000'000}; // read on the engine's thread
    engine.SetWallClock([&] { return now.load(); });
    ASSERT_TRUE(ArmAndFindTheGame(engine, receiver, 32));
    int32_t last = 0;
    ASSERT_TRUE(SettlesInTicks(receiver, engine, last, 1, 20s)) << "no frame of the game";
    ASSERT_NE(last, 0);

    // Still: ticks without frames, and nothing read.
    ASSERT_TRUE(SettlesInTicks(receiver, engine, last, 3, 20s));
    const uint64_t delivered = engine.FramesDelivered();
    const int grabs = engine.GrabsInPlace();
    EXPECT_TRUE(SettlesInTicks(receiver, engine, last, 6, 20s)) << "frames came of a game that drew nothing";
    EXPECT_EQ(engine.FramesDelivered(), delivered);
    EXPECT_EQ(engine.GrabsInPlace(), grabs);

    struct Change {
        const char* what;
        std::function<void()> make;
        std::function<bool(const Frame&)> shows;
    };
    // Where the cursor is, the game's new colour is not all there is.
    const auto cursorAt = [](const Frame& f, int x0, int y0) {
        return f.Count([](uint32_t p) { return p != 0x00AA00; }, x0 - 5, y0 - 5, x0 + 5, y0 + 5) > 0;
    };
    const Change changes[] = {
        {"the game drew", [&] { windows->Redraw(game, 0x00AA00); }, [](const Frame& f) { return f.At(1000, 600) == 0x00AA00; }},
        {"the cursor is drawn", [&] { engine.EngineSetCursorFlag(true); }, [&](const Frame& f) { return cursorAt(f, 900, 500); }},
        {"the pointer moved", [&] { windows->MovePointer(300, 600); }, [&](const Frame& f) { return cursorAt(f, 300, 600) && !cursorAt(f, 900, 500); }},
        {"a time stamp", [&] { engine.EngineSetTimeStamp(true, 3, "DejaVu Sans", 10, 0, 0xFFFFFF, false, 0, false, 0, 0, 0, 0, 5, 5); }, {}},
        {"the next second", [&] { ++now; }, {}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        const std::optional<Frame> f = NextNewFrame(receiver, engine, last, 10s);
        ASSERT_TRUE(f) << "no new frame";
        last = f->serial;
        if (c.shows) {
            EXPECT_TRUE(c.shows(*f));
        }
        EXPECT_TRUE(SettlesInTicks(receiver, engine, last, 3, 20s)) << "frames went on after the change";
    }
    engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
    engine.EngineShutdown();
}

// Frames that cannot land in place are still made, in their format's
// layout: without MIT-SHM (read with XGetImage) a full-depth frame is
// top-down as ever, and scaled ones are bottom-up either way.
TEST(X11EngineGlxTest, FramesThatCannotBeGrabbedInPlaceAreStillMade)
{
    if (!testsupport::HaveProgram("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    for (const bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "MIT-SHM" : "no MIT-SHM");
        XServer server("1280x720x24", shm ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"});
        if (server.Display().empty())
            GTEST_SKIP() << "no X server for the test: " << server.Error();
        TestWindows windows(server.Display());
        ASSERT_TRUE(windows.Ok());
        MapGameUnderAWindow(windows);
        for (const int32_t percent : {100, 50}) {
            SCOPED_TRACE(percent);
            Receiver receiver;
            plat::X11Engine engine(plat::X11EngineOptions{.display = server.Display(), .scanIntervalMs = 30});
            engine.EngineAttachWindow(receiver.Window());
            engine.EngineSetCapture(1, 20, 32, 1, percent, 320, 6, 1);
            ASSERT_EQ(NextSegment(receiver, engine, 5s), std::optional<plat::WPARAM>(plat::ENGINE_NOTIFY_GAME_FOUND));
            engine.EngineAckNotify();
            const std::vector<Frame> frames = TakeFrames(receiver, engine, 2, 20s);
            ASSERT_FALSE(frames.empty());
            for (const Frame& f : frames) {
                EXPECT_EQ(f.topDown, percent == 100);
                EXPECT_EQ(f.width, 1280 * percent / 100);
                EXPECT_EQ(std::count(f.pixels.begin(), f.pixels.end(), 0x336699u), long(f.pixels.size()));
            }
            EXPECT_EQ(engine.GrabsInPlace() > 0, shm && percent == 100);
            engine.EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
            engine.EngineShutdown();
        }
    }
}

// The buffers of every format that ends go when the capture side lets them
// go, on its own thread: their segments are detached on the engine's, so
// that many format changes leave no more attached than the buffers in use,
// and none is left mapped after the engine.
TEST_F(X11EngineGrabTest, FormatChangesLeaveNoSegmentBehind)
{
    const size_t mappedBefore = SharedSegments().size();
    {
        const Window game = windows->Make(0, 0, 640, 360, 0x336699, "Game");
        windows->SetAtom(game, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN");
        windows->Map(game);
        Receiver receiver;
        plat::X11Engine engine(plat::X11EngineOptions{.display = server->Display(), .scanIntervalMs = 30});
        ASSERT_TRUE(ArmAndFindTheGame(engine, receiver, 32));
        for (int i = 0; i < 16; ++i) {
            SCOPED_TRACE(i);
            const int width = i % 2 ? 640 : 704;
            const std::vector<Frame> frames = TakeFrames(receiver, engine, 1, 20s);
            ASSERT_FALSE(frames.empty());
            EXPECT_TRUE(frames[0].topDown);
            EXPECT_EQ(frames[0].width, i % 2 ? 704 : 640);
            EXPECT_EQ(frames[0].At(10, 10), 0x336699u);
            windows->Resize(game, width, 360);
            ASSERT_EQ(NextSegment(receiver, engine, 5s), std::optional<plat::WPARAM>(plat::ENGINE_NOTIFY_GAME_FOUND));
            engine.EngineAckNotify();
        }
        ASSERT_FALSE(TakeFrames(receiver, engine, 2, 20s).empty()); // the last old buffers are let go
        engine.EngineSetPaused(1);
        EXPECT_TRUE(testsupport::WaitFor([&] { return engine.SegmentsAttached() <= 4; }, 5000))
            << engine.SegmentsAttached() << " segments attached for 4 buffers";
        EXPECT_LE(SharedSegments().size(), mappedBefore + 4);
        EXPECT_GT(engine.GrabsInPlace(), 16);
        engine.EngineShutdown();
    }
    EXPECT_EQ(SharedSegments().size(), mappedBefore) << "segments left mapped";
}

} // namespace
