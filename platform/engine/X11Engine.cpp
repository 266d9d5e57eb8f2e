#include "platform/engine/X11Engine.h"
#include "platform/xlib/XErrors.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include <sys/ipc.h>
#include <sys/shm.h>

// Xlib last: its macros (None, Status, Bool...) stay out of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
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

} // namespace

// ---- the connection -------------------------------------------------------

struct X11Engine::Connection {
    Display* display = nullptr;
    Window root = 0;
    bool shm = false;
    bool fixes = false;
    std::atomic<bool> lost{false};

    Atom netWmState = 0, netWmStateFullscreen = 0, netWmName = 0, utf8String = 0, wmState = 0,
         netWmWindowType = 0, netWmWindowTypeDesktop = 0;

    XShmSegmentInfo segment{};
    XImage* shmImage = nullptr;

    ~Connection()
    {
        FreeShmImage();
        if (display) {
            ReleaseDisplay(display);
            // A connection that broke is left alone: Xlib has given it up.
            if (!lost)
                XCloseDisplay(display);
        }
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

    bool ShmImage(int w, int h)
    {
        if (shmImage && shmImage->width == w && shmImage->height == h)
            return true;
        FreeShmImage();
        const int s = DefaultScreen(display);
        shmImage = XShmCreateImage(display, DefaultVisual(display, s), unsigned(DefaultDepth(display, s)), ZPixmap,
                                   nullptr, &segment, unsigned(w), unsigned(h));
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
        return true;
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

    // The topmost full-screen program, and the screen area it covers.
    std::optional<EngineGame> Scan(Rect& area)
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
            XWindowAttributes a;
            if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable || a.c_class == InputOnly)
                continue;
            const Window client = Client(children[i]);
            const std::vector<Atom> types = AtomList(client, netWmWindowType);
            if (std::find(types.begin(), types.end(), netWmWindowTypeDesktop) != types.end())
                continue;
            const std::vector<Atom> state = AtomList(client, netWmState);
            const bool fullState = std::find(state.begin(), state.end(), netWmStateFullscreen) != state.end();
            const int bw = a.border_width;
            const bool covers = a.x <= 0 && a.y <= 0 && a.x + a.width + 2 * bw >= sw && a.y + a.height + 2 * bw >= sh;
            if (!fullState && !covers)
                continue;
            std::string name = Name(client);
            if (name.empty())
                name = Name(children[i]);
            // Unnamed covers (screen savers, compositor layers) are no program.
            if (name.empty())
                continue;
            Rect r;
            r.x = std::max(0, a.x + bw);
            r.y = std::max(0, a.y + bw);
            r.w = std::min(sw, a.x + bw + a.width) - r.x;
            r.h = std::min(sh, a.y + bw + a.height) - r.y;
            if (r.w < 2 || r.h < 2)
                continue;
            area = r;
            game = EngineGame{uint64_t(client), std::move(name), r.w, r.h};
        }
        if (children)
            XFree(children);
        return game;
    }

    bool Capture(const Rect& r, WorkImage& picture)
    {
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
        const bool ok = Convert(image, picture);
        if (own)
            XDestroyImage(image);
        return ok;
    }

    static bool Convert(XImage* image, WorkImage& picture)
    {
        const int bpp = image->bits_per_pixel;
        if (bpp != 16 && bpp != 24 && bpp != 32)
            return false;
        picture.Reshape(image->width, image->height); // every pixel is written below
        const bool msb = image->byte_order == MSBFirst;
        const bool direct = bpp == 32 && !msb && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                            image->blue_mask == 0xFF;
        const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
        for (int y = 0; y < image->height; ++y) {
            const auto* in = reinterpret_cast<const uint8_t*>(image->data) + size_t(y) * size_t(image->bytes_per_line);
            uint32_t* out = picture.Row(y);
            if (direct) {
                for (int x = 0; x < image->width; ++x) {
                    uint32_t v;
                    std::memcpy(&v, in + x * 4, 4);
                    out[x] = v & 0xFFFFFF;
                }
                continue;
            }
            const int step = bpp / 8;
            for (int x = 0; x < image->width; ++x) {
                const uint8_t* p = in + x * step;
                uint32_t v = 0;
                for (int b = 0; b < step; ++b)
                    v |= uint32_t(p[msb ? step - 1 - b : b]) << (8 * b);
                out[x] = engine::Rgb(red.Get(v), green.Get(v), blue.Get(v));
            }
        }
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
    m_x = std::make_unique<Connection>();
    Connection& c = *m_x;
    c.display = display;
    AdoptDisplay(display, &c.lost);
    c.root = DefaultRootWindow(display);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    c.shm = XShmQueryVersion(display, &major, &minor, &pixmaps);
    int eventBase = 0, errorBase = 0;
    c.fixes = XFixesQueryExtension(display, &eventBase, &errorBase);
    c.netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    c.netWmStateFullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    c.netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    c.utf8String = XInternAtom(display, "UTF8_STRING", False);
    c.wmState = XInternAtom(display, "WM_STATE", False);
    c.netWmWindowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    c.netWmWindowTypeDesktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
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
    Rect area;
    CursorImage cursor;

    const PaintFrame paint = [&](WorkImage& picture, const FrameFormat&, int32_t) {
        return x.Capture(area, picture);
    };
    const PaintCursor drawCursor = [&](WorkImage& picture) {
        int cx = 0, cy = 0;
        if (x.Cursor(cursor, cx, cy))
            engine::DrawCursor(picture, cursor, cx - area.x, cy - area.y);
    };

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
        if (x.lost) {
            SetGame(std::nullopt);
            SetStartError("The 3D capture engine stopped: the X display connection was lost.");
            std::unique_lock lock(m_wakeMutex);
            m_wake.wait(lock, [&] { return m_stop; });
            break;
        }
        auto now = Clock::now();
        if (now >= nextScan) {
            // Nothing is looked for while disarmed; arming wakes a scan at once.
            std::optional<EngineGame> seen;
            Rect seenArea = area;
            if (Armed())
                seen = x.Scan(seenArea);
            if (seen != game || (seen && (seenArea.x != area.x || seenArea.y != area.y))) {
                game = seen;
                area = seenArea;
                SetGame(game);
            }
            nextScan = now + scanEvery;
        }
        auto wakeAt = nextScan;
        if (game && FramesWanted()) {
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
