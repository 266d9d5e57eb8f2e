#pragma once
// Pixel effects of the image logo: grey, relief and a blended overlay.
// Rows are taken bottom-up ("memory row" 0 is the bottom row of the image)
// as the logo's effects were defined on device-independent bitmaps. 16-bit
// pixels are 5-5-5 (pf15bit); 5-6-5 and 8-bit bitmaps are worked on as
// 24-bit copies. Destination and source may be the same bitmap.
//
// Key colour (the colour a transparent logo does not draw): the bottom-left
// pixel of a 24-bit source, the top-left pixel of a 16- or 32-bit one,
// compared byte for byte.
//
// No state; any thread that owns the bitmaps (see platform/vcl/Graphics.h).

#include "platform/vcl/Graphics.h"

#include <cstdint>

namespace plat {
class TBitmap;
}

// The source in grey ((r + g + b) / 3) as a 24-bit bitmap, its key colour
// white. False (nothing changed) for a missing or empty bitmap.
bool MakeGrayBitmap(plat::TBitmap* dest, const plat::TBitmap* source);

// A relief of one channel (0 red, 1 green, 2 blue, other red) against the
// neighbour in `direction` (0 north, 1 west, 2 north-west; others as north),
// tolerance (100 - accuracy) / 2 + 1 kept in 1..50. 24-bit result.
bool EmbossBitmap(plat::TBitmap* dest, const plat::TBitmap* source, int32_t accuracy, int32_t direction,
                  int32_t channel);

// Blends the source onto the destination with its top-left corner at (x, y)
// (image coordinates), clipped; opacity kept in 0..100; `transparent` skips
// the source's key colour; `invert` blends the inverse of the destination
// pixel instead of the source pixel.
bool OverlayBitmap(plat::TBitmap* dest, const plat::TBitmap* source, int32_t x, int32_t y, int32_t opacity,
                   bool transparent, bool invert);

// One channel of a 16- or 32-bit pixel: ((p & mask) >> shift) * 255 /
// (mask >> shift), and back: ((c * (mask >> shift)) / 255) << shift.
uint32_t ReadMaskedChannel(uint32_t pixel, uint32_t mask);
uint32_t WriteMaskedChannel(uint32_t value, uint32_t mask);
