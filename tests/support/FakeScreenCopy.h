#pragma once
// A screen for the capture-speed test's copies without a display: pixel
// (x, y) of a width x height screen is (x + y * width) plus the number of
// copies made so far, so a test sees which copy a row came from; it counts
// the bands.
#include "platform/display/ScreenCopy.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace testsupport {

class FakeScreenCopy final : public plat::IScreenCopy {
public:
    FakeScreenCopy(int32_t width, int32_t height)
        : m_width(std::max(0, width)), m_height(std::max(0, height)),
          m_pixels(new uint32_t[size_t(m_width) * size_t(m_height) + 1]())
    {
    }
    int32_t Width() const override { return m_width; }
    int32_t Height() const override { return m_height; }
    [[nodiscard]] bool CopyArea(int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t bandLines) override
    {
        const plat::ScreenArea c = plat::ClipToScreen(sx, sy, width, height, m_width, m_height);
        if (c.w <= 0 || c.h <= 0)
            return false;
        lastWidth = c.w;
        const int32_t band = bandLines > 0 && bandLines < c.h ? bandLines : c.h;
        for (int32_t done = 0; done < c.h; done += band) {
            const int32_t lines = std::min(band, c.h - done);
            for (int32_t y = done; y < done + lines; ++y)
                for (int32_t x = 0; x < c.w; ++x)
                    m_pixels[size_t(y) * size_t(c.w) + size_t(x)] =
                        uint32_t(c.x + x + (c.y + y) * m_width) + uint32_t(copies);
            ++copies;
        }
        return true;
    }
    const uint32_t* Row(int32_t y) const override
    {
        if (y < 0 || y >= m_height || lastWidth <= 0)
            return nullptr;
        return m_pixels.get() + size_t(y) * size_t(lastWidth);
    }
    int copies = 0; // whole copies or bands
    int32_t lastWidth = 0;

private:
    int32_t m_width, m_height;
    std::unique_ptr<uint32_t[]> m_pixels;
};

} // namespace testsupport
