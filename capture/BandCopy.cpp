/*
 * Copies a bitmap region to a canvas, in one call or in horizontal bands from the top down.
 * CalcBltBandLines leaves the band height in a global that CaptureBitBlt reads in mode 1; while it
 * is still 0, mode 1 copies everything at once.
 */
#include "capture/BandCopy.h"

#include <algorithm>

uint32_t CaptureRop = kSrcCopy;
int32_t BandLines = 0;

// Every system this runs on is past the version that brought layered windows.
void InitBltRop() { CaptureRop = kSrcCopy | kCaptureBlt; }

void CalcBltBandLines(int32_t bitsA, int32_t bitsB, int32_t widthA, int32_t startLines, int32_t widthB)
{
    BandLines = startLines;
    const int64_t w = std::max(widthA, widthB);
    const int64_t bits = std::max(bitsA, bitsB);
    // Rows are padded to 4 bytes: 1920 pixels at 32 bits give 7680, so a start of 100 lines drops
    // to 70, then by tens to 10.
    const int64_t rowBytes = (w * bits + 31) / 32 * 4;
    while (rowBytes * BandLines >= 100000) {
        BandLines -= BandLines < 100 ? 10 : 30;
        if (BandLines < 10) {
            BandLines = 10;
            break;
        }
    }
}

bool CaptureBitBlt(int32_t mode, plat::TCanvas& dest, int32_t x, int32_t y, int32_t width, int32_t height,
                   const plat::TBitmap& source, int32_t sx, int32_t sy)
{
    if (width <= 0 || height <= 0 || source.Empty())
        return false;
    const int32_t band = mode == 1 && BandLines > 0 ? BandLines : height;
    for (int32_t done = 0; done < height; done += band) {
        const int32_t lines = std::min(band, height - done);
        dest.CopyRect({x, y + done, x + width, y + done + lines}, source,
                      {sx, sy + done, sx + width, sy + done + lines});
    }
    return true;
}
