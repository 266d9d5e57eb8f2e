#pragma once
// Internal to the engine layer: the working picture of one frame, its
// scaling, and its conversion into the delivered bitmap formats.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace plat::engine {

// Fresh zeroed pages from the kernel for a block of `size` bytes, in huge
// pages where the system offers them: a full-size frame's memory then takes
// a handful of page faults instead of thousands, which on a busy machine cost
// a recording's first frame hundreds of milliseconds. Null when the system
// refuses. FreeLargeBlock takes the same size back.
void* MapLargeBlock(size_t size);
void FreeLargeBlock(void* block, size_t size);
// Blocks from this size on come from MapLargeBlock.
inline constexpr size_t kLargeBlockBytes = size_t(1) << 21;

// The allocator of the pictures' pixels: large blocks as above, others as usual.
template <class T>
struct LargeBlockAllocator {
    using value_type = T;
    LargeBlockAllocator() = default;
    template <class U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}
    T* allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < kLargeBlockBytes)
            return static_cast<T*>(::operator new(bytes));
        void* p = MapLargeBlock(bytes);
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < kLargeBlockBytes)
            ::operator delete(p);
        else
            FreeLargeBlock(p, bytes);
    }
    template <class U>
    bool operator==(const LargeBlockAllocator<U>&) const noexcept { return true; }
};

// Memory of a frame buffer or a coder's picture. A backend may hand out
// memory that another process writes (a shared segment the X server grabs
// into); by default it is ZeroedBytes.
class PixelBlock {
public:
    virtual ~PixelBlock() = default;
    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

protected:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

// Top-down pixels, one 32-bit word each: 0x00RRGGBB, in memory B, G, R, x.
// No step of a frame reads the top byte; painters keep it zero, a grab that
// lands in a viewed block leaves what the X server gave. The rows are
// `pixels`, or, while the picture views a frame buffer (View), that buffer's
// rows.
struct WorkImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t, LargeBlockAllocator<uint32_t>> pixels;

    void Resize(int32_t w, int32_t h)
    {
        EndView();
        width = w;
        height = h;
        pixels.assign(size_t(w) * size_t(h), 0);
    }
    // The size without clearing: for a painter that writes every pixel. A
    // view of that size stays a view.
    void Reshape(int32_t w, int32_t h)
    {
        if (m_rows && w == width && h == height)
            return;
        EndView();
        width = w;
        height = h;
        pixels.resize(size_t(w) * size_t(h));
    }
    // Paints straight into a frame buffer: row y at first + y * stride
    // (a negative stride for a bottom-up bitmap). Until EndView. `block`:
    // the memory viewed, when its rows are the whole block top-down (stride
    // w), so that a source may have it written in place (see Block()).
    void View(uint32_t* first, int32_t w, int32_t h, ptrdiff_t stride, PixelBlock* block = nullptr)
    {
        m_rows = first;
        m_stride = stride;
        m_block = block;
        width = w;
        height = h;
    }
    bool Viewing() const { return m_rows != nullptr; }
    // The block viewed, or null.
    PixelBlock* Block() const { return m_block; }
    void EndView()
    {
        if (!m_rows)
            return;
        m_rows = nullptr;
        m_block = nullptr;
        width = height = 0; // `pixels` holds no picture of the viewed one
    }
    uint32_t* Row(int32_t y) { return m_rows ? m_rows + y * m_stride : pixels.data() + size_t(y) * size_t(width); }
    const uint32_t* Row(int32_t y) const
    {
        return m_rows ? m_rows + y * m_stride : pixels.data() + size_t(y) * size_t(width);
    }

private:
    uint32_t* m_rows = nullptr;
    ptrdiff_t m_stride = 0;
    PixelBlock* m_block = nullptr;
};

inline constexpr uint32_t Rgb(unsigned r, unsigned g, unsigned b) { return (r & 255) << 16 | (g & 255) << 8 | (b & 255); }
inline constexpr unsigned R(uint32_t p) { return (p >> 16) & 255; }
inline constexpr unsigned G(uint32_t p) { return (p >> 8) & 255; }
inline constexpr unsigned B(uint32_t p) { return p & 255; }
// A colour as the settings hold it (0x00BBGGRR).
inline constexpr uint32_t FromColorRef(int32_t c) { return Rgb(unsigned(c) & 255, (unsigned(c) >> 8) & 255, (unsigned(c) >> 16) & 255); }

// Memory that reads as zero without being written: fresh pages from the
// kernel, made resident only where they are touched. A frame buffer of a new
// format is blank at once instead of after clearing tens of megabytes.
class ZeroedBytes final : public PixelBlock {
public:
    ZeroedBytes() = default;
    explicit ZeroedBytes(size_t size);
    ~ZeroedBytes() override;
    ZeroedBytes(const ZeroedBytes&) = delete;
    ZeroedBytes& operator=(const ZeroedBytes&) = delete;
};

// What the buffers hold: size, depth, and the TQMX mode (0: plain bitmaps).
// topDown: plain 32-bit frames whose rows run top-down (negative biHeight),
// so that a grab can land in the buffer as it is.
struct FrameFormat {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 24;
    int32_t codecMode = 0;
    bool topDown = false;
    bool operator==(const FrameFormat&) const = default;
};

inline constexpr uint32_t kTqmxFourCC = uint32_t('T') | uint32_t('Q') << 8 | uint32_t('M') << 16 | uint32_t('X') << 24;

size_t RowBytes(int32_t width, int32_t bits);
// Bytes of the info block: 40, plus the 256-entry colour table at 8 bits.
size_t InfoBytes(const FrameFormat& f);
// Bytes of the pixel memory a buffer of this format needs (room for a
// compressed frame in the codec mode).
size_t BitsCapacity(const FrameFormat& f);
// Bytes of one delivered plain frame (biSizeImage).
size_t ImageBytes(const FrameFormat& f);
void WriteInfo(const FrameFormat& f, uint8_t* out);

// The 3-3-2 colour of an 8-bit frame's index, and the index of a colour.
uint32_t PaletteColor(unsigned index);
uint8_t PaletteIndex(uint32_t pixel);

// Writes `src` as a bottom-up (or top-down) frame of `bits` per pixel into
// `out`, which holds RowBytes(width, bits) * height bytes.
void ConvertToDib(const WorkImage& src, int32_t bits, uint8_t* out, bool topDown = false);

// Resamples `src` to the size of `dst`: area average when shrinking, nearest
// pixel when growing.
void Scale(const WorkImage& src, WorkImage& dst);

// The delivered size for a game of w x h under the armed scaling: even,
// at least 2 x 2, at most 8192 wide or high.
void ScaledSize(int32_t gameWidth, int32_t gameHeight, bool scaleByPercent, int32_t percent, int32_t width,
                int32_t& outWidth, int32_t& outHeight);

} // namespace plat::engine
