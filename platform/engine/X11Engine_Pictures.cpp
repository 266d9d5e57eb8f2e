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

namespace x11engine {

void SegmentReturns::Give(const XShmSegmentInfo& segment)
{
    {
        std::lock_guard lock(mutex);
        if (open && segment.shmseg) {
            segments.push_back(segment);
            return;
        }
    }
    shmdt(segment.shmaddr);
}

std::unique_ptr<SharedBlock> SharedBlock::Make(const std::shared_ptr<SegmentReturns>& returns, size_t size)
{
    {
        std::lock_guard lock(returns->mutex);
        if (!returns->open)
            return nullptr;
    }
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0)
        return nullptr;
    void* address = shmat(id, nullptr, 0);
    // Linux lets the server attach a segment marked for removal.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1))
        return nullptr;
    std::unique_ptr<SharedBlock> block(new SharedBlock(returns));
    block->segment.shmid = id;
    block->segment.shmaddr = static_cast<char*>(address);
    block->segment.readOnly = False;
    block->m_data = static_cast<uint8_t*>(address);
    block->m_size = size;
    return block;
}

SharedBlock::~SharedBlock()
{
    m_returns->Give(segment);
}

} // namespace x11engine

std::unique_ptr<engine::PixelBlock> X11Engine::NewPictureMemory(size_t bytes)
{
    if (m_shm && m_returns)
        if (auto block = x11engine::SharedBlock::Make(m_returns, bytes))
            return block;
    return EngineBase::NewPictureMemory(bytes);
}

void X11Engine::Connection::ReturnSegments()
{
    std::vector<XShmSegmentInfo> gone;
    {
        std::lock_guard lock(returns->mutex);
        gone.swap(returns->segments);
    }
    if (gone.empty())
        return;
    // No grab is under way (they run on this thread and wait for their
    // reply): the server writes none of them any more.
    for (XShmSegmentInfo& s : gone) {
        if (!Broken())
            XShmDetach(display, &s);
        --segmentsAttached;
        shmdt(s.shmaddr);
    }
    if (!Broken())
        XFlush(display);
}

bool X11Engine::Connection::Attach(x11engine::SharedBlock& block)
{
    if (block.segment.shmseg)
        return true;
    if (Broken())
        return false;
    if (!XShmAttach(display, &block.segment))
        return false;
    XSync(display, False);
    ++segmentsAttached;
    return true;
}

bool X11Engine::Connection::GrabInPlace(Drawable drawable, const Rect& area, Visual* visual, int depth,
                                        WorkImage& picture)
{
    auto* block = dynamic_cast<x11engine::SharedBlock*>(picture.Block());
    if (!shm || !block || !picture.Viewing() || picture.width != area.w || picture.height != area.h ||
        size_t(area.w) * size_t(area.h) * 4 > block->size())
        return false;
    ReturnSegments(); // memory that went is given back before more is used
    if (!Attach(*block))
        return false;
    if (!visual || depth <= 0) {
        visual = DefaultVisual(display, DefaultScreen(display));
        depth = DefaultDepth(display, DefaultScreen(display));
    }
    XImage* image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, block->segment.shmaddr,
                                    &block->segment, unsigned(area.w), unsigned(area.h));
    if (!image)
        return false;
    SetMasks(image, visual);
    const bool ok = DirectLayout(image) && image->bytes_per_line == area.w * 4 &&
                    XShmGetImage(display, drawable, image, area.x, area.y, AllPlanes);
    XDestroyImage(image); // the header only: an XShm image's data is not its own
    if (!ok)
        return false;
    // The shared image is for the frames that cannot land in place.
    FreeShmImage();
    ++grabsInPlace;
    return true;
}

void X11Engine::Connection::FreeShmImage()
{
    if (!shmImage)
        return;
    --segmentsAttached;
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
    ++segmentsAttached;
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
    bool ok = false;
    if (composite && t.top) {
        Follow(&t, false);
        if (Broken())
            return false;
        // Just redirected or given back: not read before the program drew again.
        if (!ContentReady()) {
            frameDrawn = true;
            return false;
        }
        WatchFrames(t.top);
        if (redirected == t.top) {
            // Named anew for each frame: a pixmap named before a resize keeps the old picture.
            const Pixmap pixmap = XCompositeNameWindowPixmap(display, t.top);
            ok = Read(pixmap, t.inTop, t.visual, t.depth, picture, mayView);
            XFreePixmap(display, pixmap);
        } else {
            ok = Read(root, t.screen, nullptr, 0, picture, mayView);
            // A window that came above before the read was reported before
            // its reply: the grab may hold it, so it is not the game's picture.
            if (ok && TakeStructureEvents() && Covered(t))
                ok = false;
            if (ok)
                ++screenReads;
        }
    } else {
        ok = Read(root, t.screen, nullptr, 0, picture, mayView);
    }
    if (!ok)
        frameDrawn = true; // not read: the next tick tries again
    return ok;
}

bool X11Engine::Connection::Read(Drawable drawable, const Rect& area, Visual* visual, int depth, WorkImage& picture,
                                 bool mayView)
{
    if (GrabInPlace(drawable, area, visual, depth, picture))
        return true;
    if (shm && ShmImage(area.w, area.h, visual, depth)) {
        if (!XShmGetImage(display, drawable, shmImage, area.x, area.y, AllPlanes))
            return false;
        SetMasks(shmImage, visual);
        return mayView ? Take(shmImage, picture) : Convert(shmImage, picture);
    }
    XImage* image =
        XGetImage(display, drawable, area.x, area.y, unsigned(area.w), unsigned(area.h), AllPlanes, ZPixmap);
    if (!image)
        return false;
    SetMasks(image, visual);
    const bool ok = Convert(image, picture);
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
    cursorX = c->x;
    cursorY = c->y;
    cursorSerial = c->cursor_serial;
    cursorKnown = true;
    XFree(c);
    return true;
}

bool X11Engine::Connection::CursorChanged()
{
    if (!fixes || !cursorKnown)
        return true;
    XFixesCursorImage* c = XFixesGetCursorImage(display);
    if (!c)
        return true;
    const bool changed = c->x != cursorX || c->y != cursorY || c->cursor_serial != cursorSerial;
    XFree(c);
    return changed;
}

} // namespace plat
