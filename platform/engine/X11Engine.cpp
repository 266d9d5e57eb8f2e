// X11Engine: the display opened, and the engine's thread that scans for the
// game and makes its frames at the armed rate.
#include "platform/engine/X11EngineConnection.h"
#include "platform/engine/EngineBaseParts.h"
#include "platform/engine/EngineTexts.h"
#include "platform/xlib/XErrors.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

namespace plat {

using engine::CursorImage;
using engine::FrameFormat;
using engine::WorkImage;
using x11engine::Rect;
using x11engine::Target;

// ---- X errors ----
// Xlib's handlers are the process's; platform/xlib owns them. The engine's
// connection is adopted there: its errors are dropped (a window that vanished
// between two requests is normal here) and its loss sets `lost`.
using xlib::AdoptDisplay;
using xlib::ReleaseDisplay;

X11Engine::Connection::~Connection()
{
    // The server drops this connection's redirection and its segments when
    // it closes; blocks that are still used are only unmapped when they go.
    FreeShmImage();
    ReturnSegments();
    {
        std::lock_guard lock(returns->mutex);
        returns->open = false;
    }
    segmentsAttached = 0;
    if (display) {
        // Errors of requests still on the way (a window that went before
        // its redirection was undone) come in while the handler takes them.
        if (!lost)
            XSync(display, False);
        ReleaseDisplay(display);
        // A connection that broke is left alone: Xlib has given it up.
        if (!lost)
            XCloseDisplay(display);
    }
}

bool X11Engine::Connection::Broken()
{
    if (!lost && xcb_connection_has_error(XGetXCBConnection(display)))
        lost = true;
    return lost;
}

X11Engine::X11Engine(X11EngineOptions options) : EngineBase(options.codecs), m_options(std::move(options))
{
    const char* env = std::getenv("DISPLAY");
    const std::string name = !m_options.display.empty() ? m_options.display : (env ? env : "");
    if (name.empty()) {
        SetStartError(kEngineNoDisplay);
        std::fprintf(stderr, "%s\n", EngineStartError().c_str());
        return;
    }
    XInitThreads();
    Display* display = XOpenDisplay(name.c_str());
    if (!display) {
        SetStartError(kEngineDisplayNotOpened, name);
        std::fprintf(stderr, "%s\n", EngineStartError().c_str());
        return;
    }
    m_returns = std::make_shared<x11engine::SegmentReturns>();
    m_x = std::make_unique<Connection>(m_sharedImagesMade, m_segmentsAttached, m_grabsInPlace, m_screenReads,
                                       m_redirected, m_returns);
    Connection& c = *m_x;
    c.display = display;
    AdoptDisplay(display, &c.lost);
    c.root = DefaultRootWindow(display);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    c.shm = XShmQueryVersion(display, &major, &minor, &pixmaps);
    m_shm = c.shm;
    // Full-depth frames at the game's size are grabbed into the buffers as
    // the server writes rows: top-down.
    SetTopDownFrames(true);
    int eventBase = 0, errorBase = 0;
    c.fixes = XFixesQueryExtension(display, &eventBase, &errorBase);
    // Window pixmaps need XComposite 0.2; without it the screen's area is read.
    int compositeMajor = 0, compositeMinor = 0;
    c.composite = XCompositeQueryExtension(display, &eventBase, &errorBase) &&
                  XCompositeQueryVersion(display, &compositeMajor, &compositeMinor) &&
                  (compositeMajor > 0 || compositeMinor >= 2);
    int damageErrorBase = 0;
    c.damage = c.composite && XDamageQueryExtension(display, &c.damageEventBase, &damageErrorBase);
    if (!c.composite) {
        SetLimitation(kEngineNoComposite);
        std::fprintf(stderr, "The 3D capture engine: %s\n", EngineLimitation().c_str());
    }
    c.firstContentWaitMs = m_options.firstContentWaitMs;
    c.ownPid = m_options.ownPid > 0 ? m_options.ownPid : long(getpid());
    c.netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    c.netWmStateFullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    c.netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    c.utf8String = XInternAtom(display, "UTF8_STRING", False);
    c.wmState = XInternAtom(display, "WM_STATE", False);
    c.netWmWindowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    c.netWmWindowTypeDesktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    c.netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    const std::string cm = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    c.compositingManager = XInternAtom(display, cm.c_str(), False);
    // Maps, moves and restacking of the top-level windows: a window may have come above the game.
    if (c.composite)
        XSelectInput(display, c.root, SubstructureNotifyMask);
    m_thread = std::thread([this] { Run(); });
}

X11Engine::~X11Engine()
{
    EngineShutdown();
}

void X11Engine::EngineShutdown()
{
    {
        std::lock_guard lock(m_wakeMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_x.reset();
    StopNotifying();
}

void X11Engine::OnCaptureChanged()
{
    {
        std::lock_guard lock(m_wakeMutex);
        m_changed = true;
    }
    m_wake.notify_all();
}

void X11Engine::Run()
{
    using Clock = std::chrono::steady_clock;
    Connection& x = *m_x;
    const auto scanEvery = std::chrono::milliseconds(std::max<uint32_t>(m_options.scanIntervalMs, 10));
    auto nextScan = Clock::now();
    auto nextFrame = Clock::now();
    std::optional<EngineGame> game;
    bool told = true; // SetGame has been given `game`
    Target target;
    CursorImage cursor;
    bool wasArmed = false;
    // The windowed game of this arming: the other program's window that
    // keeps drawing (see DrawingGameWindow).
    Window windowed = 0;

    const PaintFrame paint = [&](WorkImage& picture, const FrameFormat& format, int32_t) {
        return x.Capture(target, picture, format.codecMode == 0);
    };
    const PaintCursor drawCursor = [&](WorkImage& picture) {
        int cx = 0, cy = 0;
        if (x.Cursor(cursor, cx, cy))
            engine::DrawCursor(picture, cursor, cx - target.screen.x, cy - target.screen.y);
    };

    // A recording's first frame would make the shared image, have the
    // server write it for the first time and make the working pictures
    // resident: a hundred milliseconds and more after the start key. All of
    // it is done now, once, at the screen's size (a game's usual one), while
    // nothing is armed; the screen read here is thrown away.
    if (XWindowAttributes rootAttr; XGetWindowAttributes(x.display, x.root, &rootAttr)) {
        Target screen;
        screen.screen = Rect{0, 0, rootAttr.width, rootAttr.height};
        screen.depth = rootAttr.depth;
        PrepareFirstFrame([&](WorkImage& picture, const FrameFormat&, int32_t) { return x.Capture(screen, picture, false); },
                          rootAttr.width, rootAttr.height);
    }
    m_prepared = true;

    for (;;) {
        x.ReturnSegments();
        {
            std::lock_guard lock(m_wakeMutex);
            if (m_stop)
                break;
            if (m_changed) {
                m_changed = false;
                nextScan = Clock::now();
            }
        }
        if (x.Broken()) {
            // The reason first: the code 1 sends the capture side to read it.
            SetStartError(kEngineConnectionLost);
            SetGame(std::nullopt);
            std::unique_lock lock(m_wakeMutex);
            m_wake.wait(lock, [&] { return m_stop; });
            break;
        }
        auto now = Clock::now();
        if (now >= nextScan) {
            // Nothing is looked for while disarmed; arming wakes a scan at once.
            std::optional<EngineGame> seen;
            Target seenTarget = target;
            const bool armed = Armed();
            if (armed != wasArmed)
                windowed = 0;
            if (armed && !wasArmed)
                DropUnusedPreparation();
            wasArmed = armed;
            if (armed) {
                // A windowed game that went is no game any more; the next
                // window that keeps drawing may be.
                Target check;
                if (windowed && !x.ScanWindow(windowed, check))
                    windowed = 0;
                seen = x.ScanFullScreen(seenTarget);
                if (!seen && !windowed)
                    windowed = x.DrawingGameWindow();
                if (!seen && windowed)
                    seen = x.ScanWindow(windowed, seenTarget);
                if (seen)
                    x.StopWatching();
            } else {
                x.StopWatching();
            }
            if (seen != game || (seen && !(seenTarget == target))) {
                game = seen;
                target = seenTarget;
                // Redirected (when covered) before the game is told, and
                // told once its pixmap or screen area holds its own
                // drawing: the recording's first frame is the game's picture.
                x.Follow(game ? &target : nullptr, true);
                told = false;
            }
            // Looked at anew now and then, whatever the events said: a
            // compositing manager that came is no structure change.
            x.TakeStructureEvents();
            x.stackingChanged = true;
            nextScan = now + scanEvery;
        }
        // A scan that failed as the server went is no news of the game: the
        // loss is told above instead.
        if (!told && (!game || x.ContentReady()) && !x.Broken()) {
            SetGame(game);
            told = true;
        }
        auto wakeAt = nextScan;
        if (!told) {
            // Looked at again soon, to tell the game right after its first drawing.
            nextFrame = now;
            wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(5));
        } else if (game && FramesWanted()) {
            const auto period = std::chrono::nanoseconds(1'000'000'000LL / std::max(FpsInUse(), 1));
            if (now >= nextFrame) {
                // A game that drew nothing new since the last frame is not
                // read again: the tick shows the frame the capture side has.
                SourceChanges changes;
                changes.picture = x.PictureChanged(target);
                changes.cursor = !changes.picture && CursorDrawn() && x.CursorChanged();
                FrameTick(paint, drawCursor, FrameDelivery::Queued, changes);
                now = Clock::now();
                nextFrame = enginebase::NextFrameDue(nextFrame, now, period);
            }
            wakeAt = std::min(wakeAt, nextFrame);
        } else {
            nextFrame = now;
        }
        std::unique_lock lock(m_wakeMutex);
        m_wake.wait_until(lock, wakeAt, [&] { return m_stop || m_changed; });
    }
}

} // namespace plat
