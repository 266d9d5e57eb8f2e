#pragma once
// The engine on an X11 display. The 3D program is the topmost mapped, named
// top-level window that covers the whole screen (or says it is full-screen
// with _NET_WM_STATE_FULLSCREEN), desktop windows aside; without one, the
// window of another program that keeps drawing (XDamage: it drew in three
// scans of the last second; of several, the one that drew last), at its own
// size. Where the focus is plays no part. Windows of this process
// (_NET_WM_PID) are never the game. While armed, the engine looks every
// scanIntervalMs: when a game comes it posts code 2 with its name
// (_NET_WM_NAME, else WM_NAME), when it goes code 1, and when its size
// changes code 2 again. Frames are the game window's own pixels, read with
// XShm (XGetImage where the server has no shared memory) at the armed rate:
// while another window overlaps the game, from its XComposite window pixmap,
// so windows stacked above it are not in them; while none does, from the
// screen's area, which then is the game's picture and spares the server the
// copy to the screen of all a redirected window draws. A game that drew nothing since the last frame (XDamage on its
// window) is not read again: that tick tells of the frame the capture side
// has, unless the cursor drawn or the overlays would show anew; so a game
// slower than the rate is recorded at its own rate, the rest of the slots
// being skipped ones, and no grab, coding or writing goes to repeats. A
// newly redirected pixmap holds the window's background until the
// program draws into it again: a new game is told (code 2) only once it has
// (XDamage says so), or has drawn nothing for firstContentWaitMs, so that a
// recording's first frame is its picture; a game whose window is redirected
// or given back mid-recording is read again only after the same wait. Full-depth plain frames at the
// game's size and the coders' pictures are shared segments the server
// writes the grab into, so they are top-down and need no copy; other frames
// are read into a shared image of the engine's and made from there. Then
// cursor (XFixes cursor image, when armed with it), scaling, logo, caption
// and time stamp, depth or TQMX coding as the shared core does it. A server without XComposite gives the
// screen's area of the window (windows above it included), which
// EngineLimitation says.
//
// Limits: the in-game display (EngineSetOsd) and the hot-key table are kept
// but not shown or used (the hot keys reach the program through the hot-key
// layer).
//
// When the X server goes away the engine posts code 1 for a game it had
// told, EngineStartError says the connection was lost, and the program goes
// on (the engine takes its connection's errors; other connections' errors go
// to the handlers installed before it).
//
// Threads: the X connection belongs to the engine's own thread, started by
// the constructor; the IEngine operations only take a short lock.

#include "platform/engine/EngineBase.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace plat {

namespace x11engine {
struct SegmentReturns;
}

struct X11EngineOptions {
    std::string display;            // empty: $DISPLAY
    IVideoCodecs* codecs = nullptr; // for the codec mode; null: the installed set
    uint32_t scanIntervalMs = 200;
    // How long a newly redirected window is given to draw itself before its
    // pixmap is read as it is (a program that draws only when asked). A
    // game starved of time on a busy machine may take a second and more.
    uint32_t firstContentWaitMs = 2000;
    long ownPid = 0;                // windows of this process id are never the game; 0: getpid()
};

class X11Engine final : public EngineBase {
public:
    // Opens the display and starts the engine's thread. Without a display
    // the engine does not start: EngineStartError says why, and every call
    // is accepted and does nothing.
    explicit X11Engine(X11EngineOptions options = {});
    ~X11Engine() override;

    void EngineShutdown() override;

    // ---- observation (tests) ----
    // True once the engine's thread has prepared the first frame's memory.
    bool FirstFramePrepared() const { return m_prepared; }
    // Shared images made for reading pictures (one per size and depth).
    int SharedImagesMade() const { return m_sharedImagesMade; }
    // Shared segments the server has attached now (shared image, frame
    // buffers, coders' pictures).
    int SegmentsAttached() const { return m_segmentsAttached; }
    // Grabs that the server wrote straight into a frame buffer or a coder's picture.
    int GrabsInPlace() const { return m_grabsInPlace; }
    // Frames read from the screen's area while no other window was above the game.
    int ScreenReads() const { return m_screenReads; }
    // The game's window is redirected now.
    bool GameRedirected() const { return m_redirected; }

protected:
    void OnCaptureChanged() override;
    // Top-down frame buffers and the coders' pictures are shared segments
    // the grab lands in.
    std::unique_ptr<engine::PixelBlock> NewPictureMemory(size_t bytes) override;

private:
    struct Connection;
    void Run();

    X11EngineOptions m_options;
    std::shared_ptr<x11engine::SegmentReturns> m_returns;
    bool m_shm = false;              // the server has MIT-SHM; set before the thread starts
    std::unique_ptr<Connection> m_x; // used by the engine's thread only
    std::thread m_thread;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_prepared{false};
    std::atomic<int> m_sharedImagesMade{0};
    std::atomic<int> m_segmentsAttached{0};
    std::atomic<int> m_grabsInPlace{0};
    std::atomic<int> m_screenReads{0};
    std::atomic<bool> m_redirected{false};
    bool m_stop = false;    // guarded by m_wakeMutex
    bool m_changed = false; // guarded by m_wakeMutex
};

} // namespace plat
