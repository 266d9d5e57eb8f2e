#pragma once
// Copies of screen areas into a 32-bit picture in private memory, whole or
// in horizontal bands, for the capture-speed test. The backend copies with
// XShm into a private (IPC_PRIVATE) segment. One copier belongs to the thread
// that made it.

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

// The part of the area (sx, sy, width x height) that lies on a screen of
// screenWidth x screenHeight; empty (w or h 0) when none does.
struct ScreenArea {
    int32_t x, y, w, h;
};
ScreenArea ClipToScreen(int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t screenWidth,
                        int32_t screenHeight);

} // namespace plat
