// X11Engine: reading the game's pictures (shared images, the window's
// pixmap or the screen's area) and the cursor.
#include "platform/engine/X11EngineConnection.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace plat {

namespace {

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

void X11Engine::Connection::FreeShmImage()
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

bool X11Engine::Connection::ShmImage(int w, int h, Visual* visual, int depth)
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

void X11Engine::Connection::SetMasks(XImage* image, const Visual* visual)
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

bool X11Engine::Connection::Capture(const Target& t, WorkImage& picture, bool mayView)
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

bool X11Engine::Connection::Take(XImage* image, WorkImage& picture)
{
    if (picture.Viewing() && picture.width == image->width && picture.height == image->height)
        return Convert(image, picture);
    if (!DirectLayout(image) || image->bytes_per_line % 4 != 0)
        return Convert(image, picture);
    picture.View(reinterpret_cast<uint32_t*>(image->data), image->width, image->height,
                 ptrdiff_t(image->bytes_per_line / 4));
    return true;
}

bool X11Engine::Connection::DirectLayout(const XImage* image)
{
    return image->bits_per_pixel == 32 && image->byte_order != MSBFirst && image->red_mask == 0xFF0000 &&
           image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
}

bool X11Engine::Connection::Convert(XImage* image, WorkImage& picture)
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

bool X11Engine::Connection::Cursor(CursorImage& out, int& x, int& y)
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

} // namespace plat
