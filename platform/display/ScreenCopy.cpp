/*
 * Copies areas of an X11 screen into one shared-memory segment that the X server writes and this
 * process reads. Open connects, sizes the segment for the whole screen and attaches it on both
 * sides; CopyArea then clips the request and fetches it in bands, and Row points into the result.
 * Each copy overwrites the one before. A lost connection is latched in m_lost, which is checked
 * before requests so that a dead server makes copies fail and leaves the program running.
 */
#include "platform/display/ScreenCopy.h"

#include "platform/display/XErrorTrap.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>

namespace plat {

ScreenArea ClipToScreen(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t sw, int32_t sh)
{
    const int32_t x0 = std::clamp(sx, 0, sw), y0 = std::clamp(sy, 0, sh);
    // The sum is tested in 64 bits so that a large width cannot overflow. On a 1920 wide screen,
    // sx 1900 with w 100 ends at 1920 and leaves 20; sx 2000 starts and ends at 1920 and leaves 0.
    const int32_t x1 = std::clamp(int32_t(int64_t(sx) + w > sw ? sw : sx + w), x0, sw);
    const int32_t y1 = std::clamp(int32_t(int64_t(sy) + h > sh ? sh : sy + h), y0, sh);
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

class X11ScreenCopy final : public IScreenCopy {
public:
    ~X11ScreenCopy() override
    {
        // Also runs after an Open that failed halfway, so each step below checks whether its part
        // was set up.
        const bool broken = !m_display || Broken();
        if (m_attached && !broken) {
            XShmDetach(m_display, &m_segment);
            // Waits until the server has handled the detach before the memory is unmapped here.
            XSync(m_display, False);
        }
        if (m_segment.shmaddr && m_segment.shmaddr != reinterpret_cast<char*>(-1))
            shmdt(m_segment.shmaddr);
        if (m_display) {
            xlib::ReleaseDisplay(m_display);
            // A connection that broke is left alone: Xlib has given it up.
            if (!broken)
                XCloseDisplay(m_display);
        }
    }

    bool Open(const std::string& name, std::string& why)
    {
        m_display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (!m_display) {
            why = "the display cannot be opened";
            return false;
        }
        // A lost server then ends only this copier's work, not the program.
        xlib::AdoptDisplay(m_display, &m_lost);
        int major = 0, minor = 0;
        Bool pixmaps = False;
        if (!XShmQueryVersion(m_display, &major, &minor, &pixmaps)) {
            why = "the display has no shared-memory images";
            return false;
        }
        const int s = DefaultScreen(m_display);
        m_root = RootWindow(m_display, s);
        m_visual = DefaultVisual(m_display, s);
        m_depth = unsigned(DefaultDepth(m_display, s));
        m_width = DisplayWidth(m_display, s);
        m_height = DisplayHeight(m_display, s);
        // One image of the whole screen tells the row size the server uses.
        XImage* probe = XShmCreateImage(m_display, m_visual, m_depth, ZPixmap, nullptr, &m_segment, unsigned(m_width),
                                        unsigned(m_height));
        if (!probe || probe->bits_per_pixel != 32) {
            if (probe)
                XDestroyImage(probe);
            why = "the screen is not 32 bits a pixel";
            return false;
        }
        // At 1920 x 1080 a row takes 7680 bytes and the segment 8294400. No clipped area needs
        // more.
        const size_t bytes = size_t(probe->bytes_per_line) * size_t(m_height);
        XDestroyImage(probe);
        m_segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (m_segment.shmid < 0) {
            why = "no shared memory for the screen picture";
            return false;
        }
        m_segment.shmaddr = static_cast<char*>(shmat(m_segment.shmid, nullptr, 0));
        m_segment.readOnly = False;
        if (m_segment.shmaddr == reinterpret_cast<char*>(-1)) {
            // A System V segment outlives the process unless it is removed, so each failure from
            // here on must mark it.
            shmctl(m_segment.shmid, IPC_RMID, nullptr);
            why = "the shared memory cannot be mapped";
            return false;
        }
        m_bytes = bytes;
        if (Broken()) {
            shmctl(m_segment.shmid, IPC_RMID, nullptr);
            why = "the display cannot be opened";
            return false;
        }
        bool refused = false;
        {
            // XShmAttach only reports that the request was sent. A server that cannot reach the
            // segment answers with an X error later, which the trap collects.
            display::XErrorTrap trap(m_display);
            m_attached = XShmAttach(m_display, &m_segment);
            refused = trap.Failed();
        }
        // Marked for removal now; it goes once both sides have let it go.
        shmctl(m_segment.shmid, IPC_RMID, nullptr);
        if (!m_attached || refused) {
            // Keeps the destructor from detaching a segment the server never took.
            m_attached = false;
            why = "the display refuses the shared memory";
            return false;
        }
        return true;
    }

    int32_t Width() const override { return m_width; }
    int32_t Height() const override { return m_height; }

    bool CopyArea(int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t bandLines) override
    {
        const ScreenArea c = ClipToScreen(sx, sy, width, height, m_width, m_height);
        if (c.w <= 0 || c.h <= 0 || Broken())
            return false;
        // Rows are packed to the clipped width, so Row needs it to find where each one starts.
        m_lastWidth = c.w;
        // Zero, a negative count or one not below the height means a single band. With 1080 lines
        // and bands of 256, four full bands are followed by one of 56.
        const int32_t band = bandLines > 0 && bandLines < c.h ? bandLines : c.h;
        bool ok = true;
        display::XErrorTrap trap(m_display);
        for (int32_t done = 0; done < c.h; done += band) {
            if (Broken()) {
                ok = false;
                break;
            }
            const int32_t lines = std::min(band, c.h - done);
            XImage* image = XShmCreateImage(m_display, m_visual, m_depth, ZPixmap, nullptr, &m_segment,
                                            unsigned(c.w), unsigned(lines));
            if (!image) {
                ok = false;
                break;
            }
            const size_t offset = size_t(done) * size_t(image->bytes_per_line);
            if (offset + size_t(image->bytes_per_line) * size_t(lines) > m_bytes) {
                XDestroyImage(image);
                ok = false;
                break;
            }
            // XShmGetImage works out where the server writes from the distance between this
            // pointer and the segment's start.
            image->data = m_segment.shmaddr + offset;
            if (!XShmGetImage(m_display, m_root, image, c.x, c.y + done, AllPlanes))
                ok = false;
            image->data = nullptr; // the segment's memory, not the image's
            XDestroyImage(image);
        }
        if (Broken())
            return false; // the trap's wait would be a request on a dead connection
        return !trap.Failed() && ok;
    }

    const uint32_t* Row(int32_t y) const override
    {
        // Row 0 is the top of the clipped area, not of the screen. The limit is the screen's
        // height, so the caller must keep to the lines it copied; rows below them hold older data.
        if (!m_attached || y < 0 || y >= m_height || m_lastWidth <= 0)
            return nullptr;
        return reinterpret_cast<const uint32_t*>(m_segment.shmaddr) + size_t(y) * size_t(m_lastWidth);
    }

private:
    // True once the server is gone. On a connection that broke Xlib hands
    // out an invalid resource id and aborts the process when a request uses
    // it, so the segment is attached (and detached) only after this said no.
    bool Broken()
    {
        if (!m_lost && xcb_connection_has_error(XGetXCBConnection(m_display)))
            m_lost = true;
        return m_lost;
    }

    ::Display* m_display = nullptr;
    // AdoptDisplay holds its address, so ReleaseDisplay must come before this object goes.
    std::atomic<bool> m_lost{false};
    Window m_root = 0;
    Visual* m_visual = nullptr;
    unsigned m_depth = 24;
    int32_t m_width = 0, m_height = 0, m_lastWidth = 0;
    XShmSegmentInfo m_segment{};
    size_t m_bytes = 0;
    bool m_attached = false;
};

} // namespace

std::unique_ptr<IScreenCopy> OpenX11ScreenCopy(const std::string& name, std::string& why)
{
    auto copy = std::make_unique<X11ScreenCopy>();
    // On failure the copier is destroyed here, and its destructor undoes the steps that had
    // succeeded.
    if (!copy->Open(name, why))
        return nullptr;
    return copy;
}

} // namespace plat
