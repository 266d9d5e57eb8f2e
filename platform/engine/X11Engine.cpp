#include "platform/engine/X11Engine.h"
#include "platform/xlib/XErrors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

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

using engine::CursorImage;
using engine::FrameFormat;
using engine::WorkImage;

namespace {

// ---- X errors ----
// Xlib's handlers are the process's; platform/xlib owns them. The engine's
// connection is adopted there: its errors are dropped (a window that vanished
// between two requests is normal here) and its loss sets `lost`.
using xlib::AdoptDisplay;
using xlib::ReleaseDisplay;

std::string Latin1ToUtf8(const unsigned char* s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n && s[i]; ++i) {
        if (s[i] < 0x80) {
            out.push_back(char(s[i]));
        } else {
            out.push_back(char(0xC0 | s[i] >> 6));
            out.push_back(char(0x80 | (s[i] & 0x3F)));
        }
    }
    return out;
}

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

// Shift and width of a colour mask, to read a channel as 8 bits.
struct Channel {
    int shift = 0;
    int bits = 0;
    explicit Channel(unsigned long mask)
    {
        if (!mask)
            return;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
    unsigned Get(uint32_t pixel) const
    {
        if (bits == 0)
            return 0;
        const unsigned v = (pixel >> shift) & ((1u << bits) - 1);
        return bits >= 8 ? v >> (bits - 8) : (v << (8 - bits)) | (v >> std::max(0, 2 * bits - 8));
    }
};

// One row of a 32-bit little-endian 0x??RRGGBB picture, the spare byte
// cleared. A full-size frame is far larger than the caches: the stores go
// past them (the frame is read again from memory either way), which spares
// reading the old contents in first. FinishRows makes them visible.
void CopyRow32(const uint8_t* __restrict in, uint32_t* __restrict out, int width)
{
    int x = 0;
#if defined(__SSE2__)
    for (; x < width && (reinterpret_cast<uintptr_t>(out + x) & 15) != 0; ++x) {
        uint32_t v;
        std::memcpy(&v, in + size_t(x) * 4, 4);
        out[x] = v & 0xFFFFFF;
    }
    const __m128i mask = _mm_set1_epi32(0xFFFFFF);
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + size_t(x) * 4));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(v, mask));
    }
#endif
    for (; x < width; ++x) {
        uint32_t v;
        std::memcpy(&v, in + size_t(x) * 4, 4);
        out[x] = v & 0xFFFFFF;
    }
}

void FinishRows()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace

// ---- the connection -------------------------------------------------------

struct X11Engine::Connection {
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
         netWmWindowType = 0, netWmWindowTypeDesktop = 0, netWmPid = 0;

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

    explicit Connection(std::atomic<int>& made) : imagesMade(made) {}

    ~Connection()
    {
        // The server drops this connection's redirection when it closes.
        FreeShmImage();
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

    // True once the server is gone. Xlib takes the next resource id as soon
    // as one was used, and on a connection that broke it takes an invalid
    // one and aborts the process when a request then uses it: every request
    // that makes a resource (pixmap names, damage objects, shared memory) is
    // asked for only after this said no. The break is the connection's own,
    // so it is seen here before Xlib's I/O error handler may have run.
    bool Broken()
    {
        if (!lost && xcb_connection_has_error(XGetXCBConnection(display)))
            lost = true;
        return lost;
    }

    void FreeShmImage()
    {
        if (!shmImage)
            return;
        if (!lost)
            XShmDetach(display, &segment);
        XDestroyImage(shmImage); // the data is the segment's: detach it, not free it
        shmImage = nullptr;
        if (segment.shmaddr)
            shmdt(segment.shmaddr);
        segment = {};
    }

    // A shared image of the size, for drawables of the visual and depth
    // (null and 0: the screen's).
    bool ShmImage(int w, int h, Visual* visual = nullptr, int depth = 0)
    {
        const int s = DefaultScreen(display);
        if (!visual || depth <= 0) {
            visual = DefaultVisual(display, s);
            depth = DefaultDepth(display, s);
        }
        if (shmImage && shmImage->width == w && shmImage->height == h && shmDepth == depth) {
            // Another visual of the depth: only the colour masks differ.
            if (shmVisual != visual) {
                shmVisual = visual;
                shmImage->red_mask = visual->red_mask;
                shmImage->green_mask = visual->green_mask;
                shmImage->blue_mask = visual->blue_mask;
            }
            return true;
        }
        FreeShmImage();
        if (Broken())
            return false;
        shmVisual = visual;
        shmDepth = depth;
        shmImage = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &segment, unsigned(w),
                                   unsigned(h));
        if (!shmImage)
            return false;
        segment.shmid = shmget(IPC_PRIVATE, size_t(shmImage->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
        if (segment.shmid < 0) {
            XDestroyImage(shmImage);
            shmImage = nullptr;
            return false;
        }
        segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
            shmctl(segment.shmid, IPC_RMID, nullptr);
            segment = {};
            XDestroyImage(shmImage);
            shmImage = nullptr;
            return false;
        }
        shmImage->data = segment.shmaddr;
        segment.readOnly = False;
        const bool attached = XShmAttach(display, &segment);
        XSync(display, False);
        // Marked for removal now; it goes once both sides have let it go.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (!attached) {
            shmdt(segment.shmaddr);
            segment = {};
            XDestroyImage(shmImage);
            shmImage = nullptr;
            return false;
        }
        ++imagesMade;
        return true;
    }

    // A pixmap has no visual, so images read from one come without colour
    // masks: they are the window's (a true-colour picture of 24 or 32 bits
    // whose visual says nothing is 8 bits a channel).
    void SetMasks(XImage* image, const Visual* visual)
    {
        if (image->red_mask || image->green_mask || image->blue_mask)
            return;
        const Visual* v = visual && (visual->red_mask || visual->green_mask) ? visual : DefaultVisual(display, DefaultScreen(display));
        if (v->red_mask && image->depth == DefaultDepth(display, DefaultScreen(display))) {
            image->red_mask = v->red_mask;
            image->green_mask = v->green_mask;
            image->blue_mask = v->blue_mask;
        } else if (image->depth >= 24) {
            image->red_mask = 0xFF0000;
            image->green_mask = 0xFF00;
            image->blue_mask = 0xFF;
        }
    }

    std::vector<Atom> AtomList(Window w, Atom property)
    {
        std::vector<Atom> out;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, w, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            if (type == XA_ATOM && format == 32)
                out.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
            XFree(data);
        }
        return out;
    }

    bool HasProperty(Window w, Atom property)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool ok = XGetWindowProperty(display, w, property, 0, 0, False, AnyPropertyType, &type, &format, &count,
                                           &after, &data) == Success &&
                        type != 0;
        if (data)
            XFree(data);
        return ok;
    }

    std::string Name(Window w)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(display, w, netWmName, 0, 1024, False, utf8String, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            if (type == utf8String && format == 8)
                name.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        if (!name.empty())
            return name;
        XTextProperty text{};
        if (XGetWMName(display, w, &text) && text.value) {
            if (text.encoding == XA_STRING)
                name = Latin1ToUtf8(text.value, text.nitems);
            else
                name.assign(reinterpret_cast<char*>(text.value), text.nitems);
            XFree(text.value);
        }
        return name;
    }

    // The window a client made inside a window manager's frame.
    Window Client(Window w, int depth = 0)
    {
        if (HasProperty(w, wmState) || depth > 2)
            return w;
        Window rootRet = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(display, w, &rootRet, &parent, &children, &n)) {
            for (unsigned i = n; i-- > 0 && !found;) {
                const Window c = Client(children[i], depth + 1);
                if (HasProperty(c, wmState))
                    found = c;
            }
            if (children)
                XFree(children);
        }
        return found ? found : w;
    }

    // One 32-bit value of a window property of the type, 0 when there is none.
    unsigned long Word(Window w, Atom property, Atom kind)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        unsigned long value = 0;
        if (XGetWindowProperty(display, w, property, 0, 1, False, kind, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            if (type == kind && format == 32 && count == 1)
                value = *reinterpret_cast<unsigned long*>(data); // Xlib gives 32-bit items as longs
            XFree(data);
        }
        return value;
    }

    long Pid(Window w) { return long(Word(w, netWmPid, XA_CARDINAL)); }

    // Windows this program made (its main window, splash, dialogs) are never the game.
    bool Own(Window top, Window client) { return Pid(client) == ownPid || (client != top && Pid(top) == ownPid); }

    // A top-level window of another program that can be the game: on the
    // screen, named, no desktop; `client` is the program's own window in it.
    std::optional<EngineGame> Candidate(Window top, Window& client, XWindowAttributes& a)
    {
        if (!top || !XGetWindowAttributes(display, top, &a) || a.map_state != IsViewable || a.c_class == InputOnly)
            return std::nullopt;
        client = Client(top);
        const std::vector<Atom> types = AtomList(client, netWmWindowType);
        if (std::find(types.begin(), types.end(), netWmWindowTypeDesktop) != types.end())
            return std::nullopt;
        std::string name = Name(client);
        if (name.empty())
            name = Name(top);
        // Unnamed covers (screen savers, compositor layers) are no program.
        if (name.empty() || Own(top, client))
            return std::nullopt;
        return EngineGame{uint64_t(client), std::move(name), 0, 0};
    }

    void FillTarget(Window top, Window client, const XWindowAttributes& a, const Rect& screen, Target& t)
    {
        t.top = top;
        t.client = client;
        t.screen = screen;
        // The pixmap's origin is the top-level's outer corner.
        t.inTop = Rect{screen.x - a.x, screen.y - a.y, screen.w, screen.h};
        t.depth = a.depth;
        t.visual = a.visual;
    }

    // The topmost full-screen program.
    std::optional<EngineGame> ScanFullScreen(Target& target)
    {
        XWindowAttributes rootAttr;
        if (!XGetWindowAttributes(display, root, &rootAttr))
            return std::nullopt;
        const int sw = rootAttr.width, sh = rootAttr.height;
        Window rootRet = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display, root, &rootRet, &parent, &children, &n))
            return std::nullopt;
        std::optional<EngineGame> game;
        // Children come bottom to top.
        for (unsigned i = n; i-- > 0 && !game;) {
            Window client = 0;
            XWindowAttributes a;
            std::optional<EngineGame> seen = Candidate(children[i], client, a);
            if (!seen)
                continue;
            const std::vector<Atom> state = AtomList(client, netWmState);
            const bool fullState = std::find(state.begin(), state.end(), netWmStateFullscreen) != state.end();
            const int bw = a.border_width;
            const bool covers = a.x <= 0 && a.y <= 0 && a.x + a.width + 2 * bw >= sw && a.y + a.height + 2 * bw >= sh;
            if (!fullState && !covers)
                continue;
            Rect r;
            r.x = std::max(0, a.x + bw);
            r.y = std::max(0, a.y + bw);
            r.w = std::min(sw, a.x + bw + a.width) - r.x;
            r.h = std::min(sh, a.y + bw + a.height) - r.y;
            if (r.w < 2 || r.h < 2)
                continue;
            FillTarget(children[i], client, a, r, target);
            seen->width = r.w;
            seen->height = r.h;
            game = std::move(seen);
        }
        if (children)
            XFree(children);
        return game;
    }

    // A program's window at its own size (the part inside the window
    // manager's frame), or nothing when it is not a game any more.
    std::optional<EngineGame> ScanWindow(Window top, Target& target)
    {
        Window client = 0;
        XWindowAttributes a, c;
        std::optional<EngineGame> game = Candidate(top, client, a);
        if (!game || !XGetWindowAttributes(display, client, &c))
            return std::nullopt;
        int x = 0, y = 0;
        Window child = 0;
        if (!XTranslateCoordinates(display, client, root, 0, 0, &x, &y, &child))
            return std::nullopt;
        const Rect r{x, y, c.width, c.height};
        if (r.w < 2 || r.h < 2)
            return std::nullopt;
        FillTarget(top, client, a, r, target);
        game->width = r.w;
        game->height = r.h;
        return game;
    }

    // The game's window keeps its own pixels off the screen, so nothing
    // stacked above it is read with them.
    void Redirect(Window top, Window client)
    {
        if (!composite || redirected == top)
            return;
        Unredirect();
        redirected = top;
        if (!top)
            return;
        XCompositeRedirectWindow(display, top, CompositeRedirectAutomatic);
        // The new pixmap starts as a copy of the screen, windows above
        // included: the program is asked to draw itself again.
        if (client)
            XClearArea(display, client, 0, 0, 0, 0, True);
        if (damage && !Broken()) {
            // Watched from after the clearing (and the whole window that a
            // new damage object reports), so the first report is the
            // program's own drawing.
            contentDamage = XDamageCreate(display, top, XDamageReportNonEmpty);
            XDamageSubtract(display, contentDamage, 0, 0);
            XSync(display, False);
            DropDamageEvents(contentDamage);
            contentReady = false;
            contentWaitUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(firstContentWaitMs);
        }
        XFlush(display);
    }

    void Unredirect()
    {
        EndContentWait();
        if (composite && redirected)
            XCompositeUnredirectWindow(display, redirected, CompositeRedirectAutomatic);
        redirected = 0;
    }

    void EndContentWait()
    {
        if (contentDamage && !lost)
            XDamageDestroy(display, contentDamage);
        contentDamage = 0;
        contentReady = true;
    }

    // Takes the damage reports that came in; `drop` ones are thrown away.
    void DropDamageEvents(Damage drop)
    {
        XEvent event;
        while (!lost && XCheckTypedEvent(display, damageEventBase + XDamageNotify, &event)) {
            const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&event);
            if (notify->damage != drop)
                OnDamage(*notify);
        }
    }

    void OnDamage(const XDamageNotifyEvent& notify)
    {
        if (contentDamage && notify.damage == contentDamage) {
            EndContentWait();
            return;
        }
        for (auto& [top, w] : watched) {
            if (w.damage != notify.damage)
                continue;
            // A new damage object's first report is the whole window, not a drawing.
            if (w.primed)
                w.drawn.push_back(std::chrono::steady_clock::now());
            w.primed = true;
        }
    }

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

    void StopWatching()
    {
        for (auto& [top, w] : watched)
            if (!lost)
                XDamageDestroy(display, w.damage);
        watched.clear();
    }

    // The top-level window of another program that keeps drawing, or 0.
    Window DrawingGameWindow()
    {
        if (!damage || Broken())
            return 0;
        using Clock = std::chrono::steady_clock;
        DropDamageEvents(0);
        const auto now = Clock::now();
        Window rootRet = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        std::set<Window> candidates;
        if (XQueryTree(display, root, &rootRet, &parent, &children, &n)) {
            for (unsigned i = 0; i < n; ++i) {
                Window client = 0;
                XWindowAttributes a;
                if (Candidate(children[i], client, a))
                    candidates.insert(children[i]);
            }
            if (children)
                XFree(children);
        }
        for (auto it = watched.begin(); it != watched.end();) {
            if (candidates.count(it->first)) {
                ++it;
                continue;
            }
            if (!lost)
                XDamageDestroy(display, it->second.damage); // BadDamage for a destroyed window is dropped
            it = watched.erase(it);
        }
        Window best = 0;
        Clock::time_point bestAt{};
        for (const Window top : candidates) {
            auto [it, added] = watched.try_emplace(top);
            Watched& w = it->second;
            if (added) {
                if (Broken())
                    break;
                w.damage = XDamageCreate(display, top, XDamageReportNonEmpty);
                continue;
            }
            // The next drawing is reported again.
            XDamageSubtract(display, w.damage, 0, 0);
            while (!w.drawn.empty() && now - w.drawn.front() > std::chrono::milliseconds(kDrawingSpanMs))
                w.drawn.pop_front();
            if (int(w.drawn.size()) >= kDrawingReports &&
                now - w.drawn.back() <= std::chrono::milliseconds(kDrawingRecentMs) && w.drawn.back() > bestAt) {
                best = top;
                bestAt = w.drawn.back();
            }
        }
        XFlush(display);
        return best;
    }

    // True once the redirected window's pixmap may be read.
    bool ContentReady()
    {
        if (contentReady)
            return true;
        DropDamageEvents(0);
        if (!contentReady && std::chrono::steady_clock::now() >= contentWaitUntil)
            EndContentWait();
        return contentReady;
    }

    // `mayView`: the picture may become a view of the shared image (see Take).
    bool Capture(const Target& t, WorkImage& picture, bool mayView)
    {
        if (composite && t.top) {
            // Named anew for each frame: a pixmap named before a resize keeps the old picture.
            Redirect(t.top, t.client);
            if (Broken())
                return false;
            const Pixmap pixmap = XCompositeNameWindowPixmap(display, t.top);
            bool ok = false;
            if (shm && ShmImage(t.inTop.w, t.inTop.h, t.visual, t.depth)) {
                ok = XShmGetImage(display, pixmap, shmImage, t.inTop.x, t.inTop.y, AllPlanes);
                if (ok) {
                    SetMasks(shmImage, t.visual);
                    ok = mayView ? Take(shmImage, picture) : Convert(shmImage, picture);
                }
            } else if (XImage* image = XGetImage(display, pixmap, t.inTop.x, t.inTop.y, unsigned(t.inTop.w),
                                                 unsigned(t.inTop.h), AllPlanes, ZPixmap)) {
                SetMasks(image, t.visual);
                ok = Convert(image, picture);
                XDestroyImage(image);
            }
            XFreePixmap(display, pixmap);
            return ok;
        }
        const Rect& r = t.screen;
        XImage* image = nullptr;
        bool own = false;
        if (shm && ShmImage(r.w, r.h)) {
            if (!XShmGetImage(display, root, shmImage, r.x, r.y, AllPlanes))
                return false;
            image = shmImage;
        } else {
            image = XGetImage(display, root, r.x, r.y, unsigned(r.w), unsigned(r.h), AllPlanes, ZPixmap);
            if (!image)
                return false;
            own = true;
        }
        const bool ok = own || !mayView ? Convert(image, picture) : Take(image, picture);
        if (own)
            XDestroyImage(image);
        return ok;
    }

    // The shared image as the picture itself where its pixels already have
    // the picture's layout: the frame is then made from the grab with no
    // copy in between (cursor and overlays are drawn into it; the next grab
    // overwrites it anyway). A picture that views a frame buffer of the
    // image's size is painted into instead.
    static bool Take(XImage* image, WorkImage& picture)
    {
        if (picture.Viewing() && picture.width == image->width && picture.height == image->height)
            return Convert(image, picture);
        if (!DirectLayout(image) || image->bytes_per_line % 4 != 0)
            return Convert(image, picture);
        picture.View(reinterpret_cast<uint32_t*>(image->data), image->width, image->height,
                     ptrdiff_t(image->bytes_per_line / 4));
        return true;
    }

    // 32-bit words of 0x??RRGGBB, as the picture keeps them (its top byte
    // aside, which no step of the frame reads).
    static bool DirectLayout(const XImage* image)
    {
        return image->bits_per_pixel == 32 && image->byte_order != MSBFirst && image->red_mask == 0xFF0000 &&
               image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    }

    static bool Convert(XImage* image, WorkImage& picture)
    {
        const int bpp = image->bits_per_pixel;
        if (bpp != 16 && bpp != 24 && bpp != 32)
            return false;
        picture.Reshape(image->width, image->height); // every pixel is written below
        const bool msb = image->byte_order == MSBFirst;
        const bool direct = DirectLayout(image);
        const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
        // Read once: the stores below could otherwise change them as far as
        // the compiler knows, which keeps the copy from being vectorised.
        const int width = image->width, height = image->height;
        const size_t stride = size_t(image->bytes_per_line);
        const auto* data = reinterpret_cast<const uint8_t*>(image->data);
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = data + size_t(y) * stride;
            uint32_t* out = picture.Row(y);
            if (direct) {
                CopyRow32(in, out, width);
                continue;
            }
            const int step = bpp / 8;
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = in + x * step;
                uint32_t v = 0;
                for (int b = 0; b < step; ++b)
                    v |= uint32_t(p[msb ? step - 1 - b : b]) << (8 * b);
                out[x] = engine::Rgb(red.Get(v), green.Get(v), blue.Get(v));
            }
        }
        if (direct)
            FinishRows();
        return true;
    }

    bool Cursor(CursorImage& out, int& x, int& y)
    {
        if (!fixes)
            return false;
        XFixesCursorImage* c = XFixesGetCursorImage(display);
        if (!c)
            return false;
        out.width = c->width;
        out.height = c->height;
        out.hotX = c->xhot;
        out.hotY = c->yhot;
        out.argb.resize(size_t(c->width) * size_t(c->height));
        for (size_t i = 0; i < out.argb.size(); ++i)
            out.argb[i] = uint32_t(c->pixels[i]); // one ARGB word in each long
        x = c->x;
        y = c->y;
        XFree(c);
        return true;
    }
};

X11Engine::X11Engine(X11EngineOptions options) : EngineBase(options.codecs), m_options(std::move(options))
{
    const char* env = std::getenv("DISPLAY");
    const std::string name = !m_options.display.empty() ? m_options.display : (env ? env : "");
    if (name.empty()) {
        SetStartError("The 3D capture engine cannot start: no X display is set (DISPLAY is empty).");
        std::fprintf(stderr, "%s\n", EngineStartError().c_str());
        return;
    }
    XInitThreads();
    Display* display = XOpenDisplay(name.c_str());
    if (!display) {
        SetStartError("The 3D capture engine cannot start: the X display \"" + name + "\" cannot be opened.");
        std::fprintf(stderr, "%s\n", EngineStartError().c_str());
        return;
    }
    m_x = std::make_unique<Connection>(m_sharedImagesMade);
    Connection& c = *m_x;
    c.display = display;
    AdoptDisplay(display, &c.lost);
    c.root = DefaultRootWindow(display);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    c.shm = XShmQueryVersion(display, &major, &minor, &pixmaps);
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
        SetLimitation("The X server has no XComposite extension, so the 3D capture engine copies the game's area of "
                      "the screen: windows above the game are recorded with it.");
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
            SetStartError("The 3D capture engine stopped: the X display connection was lost.");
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
                // Redirected before the game is told, and told once its
                // pixmap holds its own drawing: the recording's first frame
                // is the game's picture.
                x.Redirect(game ? target.top : 0, game ? target.client : 0);
                told = false;
            }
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
                ProduceFrame(paint, drawCursor, FrameDelivery::Queued);
                nextFrame += period;
                now = Clock::now();
                // Behind by more than a frame: drop the missed ones.
                if (nextFrame < now)
                    nextFrame = now + period;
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
