#pragma once
// Internal to the engine layer: what the engine draws into a frame (logo
// image, caption, time stamp, cursor) and how.
//
// Text is turned into coverage masks when the overlay is set (on the
// user-interface thread, where the fonts are); drawing a frame needs no
// font and runs on the engine's thread.

#include "platform/engine/FrameImage.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace plat::engine {

// Top-down coverage, 0 (nothing) to 255 (full).
struct CoverageMask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> alpha;
    bool Empty() const { return width <= 0 || height <= 0; }
};

struct TextStyle {
    uint32_t color = 0;
    bool outline = false;
    uint32_t outlineColor = 0;
    bool shadow = false;
    int32_t shadowSize = 0;
    uint32_t shadowColor = 0;
};

// Placement: align 0 left/top, 1 centre, 2 right/bottom, margins in pixels.
struct Placement {
    int32_t alignH = 0;
    int32_t alignV = 0;
    int32_t marginX = 0;
    int32_t marginY = 0;
};

struct LogoOverlay {
    bool add = false;
    std::shared_ptr<const WorkImage> image; // null: no image
    int32_t opacity = 100;
    bool keyed = false;   // skip pixels of `key`
    uint32_t key = 0;
    bool invert = false;
    CoverageMask caption;
    TextStyle style;
    Placement place;
    int32_t vertPos = 2; // caption beside the image: 0 top, 1 centre, 2 bottom
    int32_t spacing = 3;
};

struct StampOverlay {
    bool add = false;
    int32_t type = 1; // 0 one line, 1 two lines, 2 date, 3 time
    std::array<CoverageMask, 128> glyphs; // "0"-"9", "/", ":", " "
    int32_t lineHeight = 0;
    TextStyle style;
    Placement place;
};

struct Overlays {
    LogoOverlay logo;
    StampOverlay stamp;
};

// The text in the font (name, size in points, style flags bold 1, italic 2,
// underline 4, strike-out 8). Empty when the text is empty, or when there
// is no QGuiApplication or the caller is not on its thread.
CoverageMask RenderText(std::string_view text, std::string_view fontName, int32_t fontSize, int32_t fontStyle);
// Masks of the characters a time stamp uses, and the height of a line.
void RenderStampGlyphs(StampOverlay& stamp, std::string_view fontName, int32_t fontSize, int32_t fontStyle);

// The lines of the time stamp for `when` (local time).
std::vector<std::string> StampLines(int32_t type, std::time_t when);

// Draws the logo group and the time stamp.
void DrawOverlays(WorkImage& frame, const Overlays& overlays, std::time_t now);

// Draws a text mask at (x, y): shadow, outline, then the text.
void DrawText(WorkImage& frame, const CoverageMask& mask, const TextStyle& style, int32_t x, int32_t y);

// A cursor picture: premultiplied ARGB, top-down, and its hot spot.
struct CursorImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t hotX = 0;
    int32_t hotY = 0;
    std::vector<uint32_t> argb;
};
// Draws the cursor with its hot spot at (x, y).
void DrawCursor(WorkImage& frame, const CursorImage& cursor, int32_t x, int32_t y);

} // namespace plat::engine
