#pragma once
// Screen-to-bitmap copies for the capture-speed test, whole or in
// horizontal bands whose height keeps each copy under about 100000 bytes.
// The source is a picture of the screen (or any bitmap); user-interface
// thread only.

#include "platform/vcl/Graphics.h"

#include <cstdint>

inline constexpr uint32_t kSrcCopy = 0x00CC0020;
inline constexpr uint32_t kCaptureBlt = 0x40000000;

// The raster operation of the copies: SRCCOPY, with CAPTUREBLT where
// layered windows are included (always here). Set by InitBltRop.
extern uint32_t CaptureRop;
// Band height in lines, set by CalcBltBandLines.
extern int32_t BandLines;

void InitBltRop();
// BandLines = startLines, lowered (by 30, below 100 by 10, never under 10)
// while the row size of the larger width at the larger depth times
// BandLines is 100000 bytes or more.
void CalcBltBandLines(int32_t bitsA, int32_t bitsB, int32_t widthA, int32_t startLines, int32_t widthB);
// Copies width x height from (sx, sy) of `source` to (x, y) of `dest`:
// mode 1 in bands of BandLines from the top down, any other mode at once.
// False when there was nothing to copy.
bool CaptureBitBlt(int32_t mode, plat::TCanvas& dest, int32_t x, int32_t y, int32_t width, int32_t height,
                   const plat::TBitmap& source, int32_t sx, int32_t sy);
