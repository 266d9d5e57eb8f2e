#pragma once
// A busy game's picture: blocks (16x16 as a full-screen game draws them,
// smaller for a small picture to be as costly) in colours drawn afresh for
// every picture, so that no block can be taken from the last one and a
// coder always has more to spend its rate on than it is given.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

// Rows of `bits` (24 or 32) per pixel, each padded to four bytes.
inline std::vector<uint8_t> BusyBlocks(int width, int height, int bits, int picture, int block = 16)
{
    const int bytes = bits / 8;
    const int stride = (width * bytes + 3) / 4 * 4;
    std::vector<uint8_t> out(size_t(stride) * size_t(height));
    uint32_t seed = 2463534242u ^ (uint32_t(picture) * 2654435761u);
    const int across = (width + block - 1) / block;
    std::vector<uint32_t> colours(size_t(across) * size_t((height + block - 1) / block));
    for (uint32_t& c : colours) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        c = seed;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colours[size_t(y / block) * size_t(across) + size_t(x / block)];
            uint8_t* p = out.data() + size_t(y) * size_t(stride) + size_t(x) * size_t(bytes);
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        }
    return out;
}

} // namespace testsupport
