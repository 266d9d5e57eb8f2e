#pragma once
// Copies of screen areas into a 32-bit picture in private memory, whole or
// in horizontal bands, for the capture-speed test. The real backend copies
// with XShm into a private (IPC_PRIVATE) segment; the fake paints a counting
// pattern. One copier belongs to the thread that made it.

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

class IScreenCopy {
public:
    virtual ~IScreenCopy() = default;
    // The screen's size in pixels (0 when there is no screen).
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    // Copies width x height from the screen's (sx, sy) into the picture's
    // rows 0.. (rows of width pixels, top-down, B, G, R, 0): bandLines <= 0
    // or >= height copies it at once, else band by band from the top. The
    // area is clipped to the screen. False when a copy failed.
    [[nodiscard]] virtual bool CopyArea(int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t bandLines) = 0;
    // The picture's row y of the last copy (width pixels), or null.
    virtual const uint32_t* Row(int32_t y) const = 0;
};

// The copier of display `name` (empty: $DISPLAY) at the full screen size;
// null, with the reason in `why`, when the display, XShm or the memory is
// missing.
std::unique_ptr<IScreenCopy> OpenX11ScreenCopy(const std::string& name, std::string& why);

// A screen of width x height whose pixel (x, y) is (x + y * width) plus the
// number of copies made so far; it counts the bands.
class FakeScreenCopy final : public IScreenCopy {
public:
    FakeScreenCopy(int32_t width, int32_t height);
    int32_t Width() const override { return m_width; }
    int32_t Height() const override { return m_height; }
    [[nodiscard]] bool CopyArea(int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t bandLines) override;
    const uint32_t* Row(int32_t y) const override;
    int copies = 0; // whole copies or bands
    int32_t lastWidth = 0;

private:
    int32_t m_width, m_height;
    std::unique_ptr<uint32_t[]> m_pixels;
};

} // namespace plat
