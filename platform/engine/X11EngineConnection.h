#pragma once
// The X11 engine's connection to the display, used by the engine's thread
// only: X11Engine.cpp opens it and runs the thread, X11Engine_Windows.cpp
// finds the game's window and watches what it draws, X11Engine_Pictures.cpp
// reads its pictures and the cursor.

#include "platform/engine/X11Engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Xlib last: its macros (None, Status, Bool...) stay out of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

namespace plat {

namespace x11engine {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// Where the game's pixels are: the root's child that holds the game (its
// redirected pixmap is read, border included), the game's area within that
// pixmap, and the same area on the screen (the cursor's frame of reference,
// and what is read from the root without XComposite).
struct Target {
    Window top = 0;
    Window client = 0; // the program's own window inside `top`
    Rect inTop;
    Rect screen;
    int depth = 0;
    Visual* visual = nullptr;
    bool operator==(const Target&) const = default;
};

// Shared segments of pictures that went, waiting for the engine's thread to
// detach them from the server (the display is that thread's). Once the
// connection is closed the server has let go of them all: a segment that
// goes then is only unmapped.
struct SegmentReturns {
    std::mutex mutex;
    bool open = true;
    std::vector<XShmSegmentInfo> segments;

    void Give(const XShmSegmentInfo& segment);
};

// Picture memory the server grabs into: a shared segment of this process,
// marked for removal at once (it goes when the last side lets it go, even
// if the process dies), attached to the server at its first grab.
class SharedBlock final : public engine::PixelBlock {
public:
    // Null when the system gives no segment of the size.
    static std::unique_ptr<SharedBlock> Make(const std::shared_ptr<SegmentReturns>& returns, size_t size);
    ~SharedBlock() override;

    // shmseg is the server's name for it once attached (the engine's thread).
    XShmSegmentInfo segment{};

private:
    explicit SharedBlock(std::shared_ptr<SegmentReturns> returns) : m_returns(std::move(returns)) {}
    std::shared_ptr<SegmentReturns> m_returns;
};

} // namespace x11engine

struct X11Engine::Connection {
    using Rect = x11engine::Rect;
    using Target = x11engine::Target;
    using CursorImage = engine::CursorImage;
    using WorkImage = engine::WorkImage;

    Display* display = nullptr;
    Window root = 0;
    bool shm = false;
    bool fixes = false;
    bool composite = false;
    bool damage = false;
    int damageEventBase = 0;
    long ownPid = 0;
    std::atomic<bool> lost{false};

    Atom netWmState = 0, netWmStateFullscreen = 0, netWmName = 0, utf8String = 0, wmState = 0,
         netWmWindowType = 0, netWmWindowTypeDesktop = 0, netWmPid = 0, compositingManager = 0;

    XShmSegmentInfo segment{};
    XImage* shmImage = nullptr;
    Visual* shmVisual = nullptr;
    int shmDepth = 0;
    Window redirected = 0;
    // A redirected window's pixmap holds its own pixels only once the
    // program has drawn into it again: until then (XDamage tells) it is not
    // read. Without XDamage, or when the program draws nothing for
    // firstContentWaitMs, it is read as it is.
    uint32_t firstContentWaitMs = 2000;
    Damage contentDamage = 0;
    bool contentReady = true;
    std::chrono::steady_clock::time_point contentWaitUntil{};
    std::atomic<int>& imagesMade;
    std::atomic<int>& segmentsAttached; // the shared image's and the blocks'
    std::atomic<int>& grabsInPlace;
    std::atomic<int>& screenReads;
    std::atomic<bool>& redirectedNow;
    std::shared_ptr<x11engine::SegmentReturns> returns;

    Connection(std::atomic<int>& made, std::atomic<int>& attached, std::atomic<int>& inPlace,
               std::atomic<int>& fromScreen, std::atomic<bool>& redirecting,
               std::shared_ptr<x11engine::SegmentReturns> r)
        : imagesMade(made), segmentsAttached(attached), grabsInPlace(inPlace), screenReads(fromScreen),
          redirectedNow(redirecting), returns(std::move(r))
    {
    }

    ~Connection();

    // True once the server is gone. Xlib takes the next resource id as soon
    // as one was used, and on a connection that broke it takes an invalid
    // one and aborts the process when a request then uses it: every request
    // that makes a resource (pixmap names, damage objects, shared memory) is
    // asked for only after this said no. The break is the connection's own,
    // so it is seen here before Xlib's I/O error handler may have run.
    bool Broken();

    void FreeShmImage();

    // A shared image of the size, for drawables of the visual and depth
    // (null and 0: the screen's).
    bool ShmImage(int w, int h, Visual* visual = nullptr, int depth = 0);

    // A pixmap has no visual, so images read from one come without colour
    // masks: they are the window's (a true-colour picture of 24 or 32 bits
    // whose visual says nothing is 8 bits a channel).
    void SetMasks(XImage* image, const Visual* visual);

    std::vector<Atom> AtomList(Window w, Atom property);

    bool HasProperty(Window w, Atom property);

    std::string Name(Window w);

    // The window a client made inside a window manager's frame.
    Window Client(Window w, int depth = 0);

    // One 32-bit value of a window property of the type, 0 when there is none.
    unsigned long Word(Window w, Atom property, Atom kind);

    long Pid(Window w) { return long(Word(w, netWmPid, XA_CARDINAL)); }

    // Windows this program made (its main window, splash, dialogs) are never the game.
    bool Own(Window top, Window client) { return Pid(client) == ownPid || (client != top && Pid(top) == ownPid); }

    // A top-level window of another program that can be the game: on the
    // screen, named, no desktop; `client` is the program's own window in it.
    std::optional<EngineGame> Candidate(Window top, Window& client, XWindowAttributes& a);

    void FillTarget(Window top, Window client, const XWindowAttributes& a, const Rect& screen, Target& t);

    // The topmost full-screen program.
    std::optional<EngineGame> ScanFullScreen(Target& target);

    // A program's window at its own size (the part inside the window
    // manager's frame), or nothing when it is not a game any more.
    std::optional<EngineGame> ScanWindow(Window top, Target& target);

    // The game's window keeps its own pixels off the screen, so nothing
    // stacked above it is read with them.
    void Redirect(Window top, Window client);

    void Unredirect();

    // ---- where the game's pixels are read: its pixmap or the screen ----
    // An automatically redirected window costs the server a copy of all it
    // draws to the screen, on top of the drawing, and the game's every
    // present waits behind it. So the window is redirected only while
    // another window overlaps it (or a compositing manager draws the
    // screen); while none does, the screen's area is its own picture and is
    // read instead. The root's structure events say when the stacking may
    // have changed.
    bool stackingChanged = true;
    bool covered = true;
    Window coveredTop = 0;
    Rect coveredArea;
    // Redirects or unredirects the target's window as it is covered or not
    // (no target: undoes it). After a change, a pixmap or screen area that
    // does not yet hold the program's drawing waits for it (see ContentReady);
    // `newGame` also asks the program to draw itself again.
    void Follow(const Target* t, bool newGame);
    // Another window (or a compositor's picture) may lie above the target's area.
    bool Covered(const Target& t);
    bool FindCover(const Target& t);
    // Takes the structure events that came in; true when there were any.
    bool TakeStructureEvents();

    // Waits for the program's next drawing into `top` (`client` is asked to
    // draw itself again when given).
    void StartContentWait(Window top, Window client);
    void EndContentWait();

    // Takes the damage reports that came in; `drop` ones are thrown away.
    void DropDamageEvents(Damage drop);

    // ---- what changed since the last frame read ----
    // The game's window is watched by XDamage from its first read on
    // (redirected or not): it is read again only after something drew into
    // it. The screen of a server without XComposite (so no XDamage either)
    // is read at every tick.
    Damage frameDamage = 0;
    Drawable frameDamageOn = 0;
    bool frameDrawn = true;
    // The pointer's place and shape when the cursor was last drawn.
    int cursorX = 0, cursorY = 0;
    unsigned long cursorSerial = 0;
    bool cursorKnown = false;

    // What the target's frames are read from: its window, or the screen.
    Drawable Source(const Target& t) const { return composite && t.top ? t.top : root; }
    // Something drew into the target since its last read (or it was never read).
    bool PictureChanged(const Target& t);
    // The pointer moved or changed shape since the cursor was last drawn.
    bool CursorChanged();
    // Watches `drawable` from now on and forgets what drew before: called
    // right before a read, so a drawing during the read is news for the next.
    void WatchFrames(Drawable drawable);
    void StopWatchingFrames();

    void OnDamage(const XDamageNotifyEvent& notify);

    // ---- the windowed game: the window that keeps drawing ----
    // A game draws all the time; other programs' windows draw now and then.
    // While no game is seen, every other program's top-level window is
    // watched (XDamage, one report per scan at most), and the game is the
    // one that drew last among those that drew in kDrawingReports scans of
    // the last kDrawingSpanMs.
    static constexpr int kDrawingReports = 3;
    static constexpr int kDrawingSpanMs = 1000;
    static constexpr int kDrawingRecentMs = 500;
    struct Watched {
        Damage damage = 0;
        bool primed = false; // the report of its creation came
        std::deque<std::chrono::steady_clock::time_point> drawn;
    };
    std::map<Window, Watched> watched;

    void StopWatching();

    // The top-level window of another program that keeps drawing, or 0.
    Window DrawingGameWindow();

    // True once the game's pixmap or screen area may be read.
    bool ContentReady();

    // Detaches the segments of blocks that went.
    void ReturnSegments();
    // The block known to the server.
    [[nodiscard]] bool Attach(x11engine::SharedBlock& block);
    // The area of `drawable` read straight into the memory the picture
    // views, when that is a block of ours of the area's size and the grab's
    // layout is the picture's. The shared image is not needed then.
    [[nodiscard]] bool GrabInPlace(Drawable drawable, const Rect& area, Visual* visual, int depth, WorkImage& picture);

    // `mayView`: the picture may become a view of the shared image (see Take).
    bool Capture(const Target& t, WorkImage& picture, bool mayView);
    // The area of a drawable of the visual and depth (null and 0: the screen's).
    [[nodiscard]] bool Read(Drawable drawable, const Rect& area, Visual* visual, int depth, WorkImage& picture, bool mayView);

    // The shared image as the picture itself where its pixels already have
    // the picture's layout: the frame is then made from the grab with no
    // copy in between (cursor and overlays are drawn into it; the next grab
    // overwrites it anyway). A picture that views a frame buffer of the
    // image's size is painted into instead.
    static bool Take(XImage* image, WorkImage& picture);

    // 32-bit words of 0x??RRGGBB, as the picture keeps them (its top byte
    // aside, which no step of the frame reads).
    static bool DirectLayout(const XImage* image);

    static bool Convert(XImage* image, WorkImage& picture);

    bool Cursor(CursorImage& out, int& x, int& y);
};

} // namespace plat
