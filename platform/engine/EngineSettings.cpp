// EngineBase: the settings the capture side hands over, and the overlays
// built from them.
#include "platform/engine/EngineBase.h"

#include "platform/engine/EngineBaseParts.h"

#include <algorithm>
#include <cstring>

namespace plat {

using engine::FrameFormat;
using engine::WorkImage;
using namespace enginebase;

// ---- settings -----------------------------------------------------------

void EngineBase::EngineClearHotKeys()
{
    MutexLock lock(m_mutex);
    LogCall("EngineClearHotKeys()");
    m_settings.hotKeys.clear();
}

void EngineBase::EngineAddHotKey(uint32_t virtualKey, uint32_t modifiers, uint32_t atom)
{
    MutexLock lock(m_mutex);
    LogCall(Call("EngineAddHotKey", virtualKey, modifiers, atom));
    m_settings.hotKeys.push_back({virtualKey, modifiers, atom});
}

void EngineBase::EngineSetOsd(int32_t corner, int32_t marginX, int32_t marginY)
{
    MutexLock lock(m_mutex);
    LogCall(Call("EngineSetOsd", corner, marginX, marginY));
    m_settings.osdCorner = corner;
    m_settings.osdMarginX = marginX;
    m_settings.osdMarginY = marginY;
}

void EngineBase::EngineAttachWindow(HWND window)
{
    MutexLock lock(m_mutex);
    LogCall(Call("EngineAttachWindow", window));
    m_settings.window = window;
    // A game told while no window was attached (a start before the main
    // window took the engine) is told again, or the capture would wait for
    // it for ever.
    if (window != 0 && m_unheardSegment && m_settings.arming.on != 0) {
        // Cleared before the check on m_toldGame, so the game is repeated once for each time the
        // flag was set, and attaching a window again does not announce it twice. With no told game
        // the flag is dropped without a notification.
        m_unheardSegment = false;
        if (m_toldGame)
            Notify(ENGINE_NOTIFY_GAME_FOUND, m_toldGame->name, m_toldFormat);
    }
}

void EngineBase::EngineSetCodecMode(int32_t enable, int32_t mode)
{
    MutexLock lock(m_mutex);
    LogCall(Call("EngineSetCodecMode", enable, mode));
    // Only stored here: m_format and the frame buffers stay as they are, and ProduceFrame chooses
    // between plain and coded frames by the codecMode in m_format, not by these values.
    m_settings.codecEnable = enable;
    m_settings.codecMode = mode;
}

void EngineBase::EngineSetCursorFlag(bool drawCursor)
{
    MutexLock lock(m_mutex);
    LogCall(Call("EngineSetCursorFlag", int(drawCursor)));
    // FrameTick compares this flag with the one the last frame was made with, so while frames are
    // wanted a change makes the next tick paint again even if the picture stood still.
    m_settings.cursor = drawCursor;
}

void EngineBase::EngineSetLogo(int32_t bitsPerPixel, int32_t width, int32_t height, const void* pixels,
                               int32_t opacity, bool outline, bool transparent, bool invert)
{
    // The caller frees the pixels right after the call: take a copy now.
    std::shared_ptr<WorkImage> image;
    std::vector<uint8_t> copy;
    // Input that fails this test leaves both copy and image empty, which removes the earlier logo
    // picture below, while the numbers given are still recorded. The bounds also limit the copy to
    // 4096 * 4096 * 4 = 67108864 bytes.
    if (bitsPerPixel == 32 && pixels && width > 0 && height > 0 && width <= 4096 && height <= 4096) {
        const auto* p = static_cast<const uint8_t*>(pixels);
        copy.assign(p, p + size_t(width) * size_t(height) * 4);
        image = std::make_shared<WorkImage>();
        image->Resize(width, height);
        for (int32_t y = 0; y < height; ++y) {
            // The input rows run bottom-up and the image rows top-down: with height 3, image row 0
            // is read from input row 2. The bytes of a pixel are taken as blue, green and red, and
            // the fourth is ignored.
            const uint8_t* row = p + size_t(height - 1 - y) * size_t(width) * 4;
            uint32_t* out = image->Row(y);
            for (int32_t x = 0; x < width; ++x)
                out[x] = engine::Rgb(row[x * 4 + 2], row[x * 4 + 1], row[x * 4]);
        }
    }
    MutexLock lock(m_mutex);
    LogCall(Call("EngineSetLogo", bitsPerPixel, width, height, pixels ? "pixels" : "null", opacity, int(outline),
                 int(transparent), int(invert)));
    m_settings.logoBits = bitsPerPixel;
    m_settings.logoWidth = width;
    m_settings.logoHeight = height;
    m_settings.logoPixels = std::move(copy);
    m_settings.logoOpacity = opacity;
    m_settings.logoOutline = outline;
    m_settings.logoTransparent = transparent;
    m_settings.logoInvert = invert;
    m_logoImage = std::move(image);
    RebuildOverlaysLocked();
}

void EngineBase::EngineSetLogoText(bool add, std::string_view text, std::string_view fontName, int32_t fontSize,
                                   int32_t fontStyle, int32_t fontColor, bool outline, int32_t outlineColor,
                                   bool shadow, int32_t shadowSize, int32_t shadowColor, int32_t alignH,
                                   int32_t alignV, int32_t marginX, int32_t marginY, int32_t vertPos,
                                   int32_t spacing)
{
    // Rendered before the lock is taken, so that drawing the text does not hold up frame
    // production or EngineQueryFrame, which need the same mutex. With add false an empty mask
    // replaces the earlier caption.
    engine::CoverageMask caption = add ? engine::RenderText(text, fontName, fontSize, fontStyle) : engine::CoverageMask{};
    MutexLock lock(m_mutex);
    LogCall(Call("EngineSetLogoText", int(add), Quote(text), Quote(fontName), fontSize, fontStyle, fontColor,
                 int(outline), outlineColor, int(shadow), shadowSize, shadowColor, alignH, alignV, marginX, marginY,
                 vertPos, spacing));
    EngineSettings& s = m_settings;
    s.logoAdd = add;
    s.logoText = std::string(text);
    s.logoCaption = {std::string(fontName), fontSize, fontStyle, fontColor, outline, outlineColor, shadow,
                     shadowSize, shadowColor, alignH, alignV, marginX, marginY};
    s.logoVertPos = vertPos;
    s.logoSpacing = spacing;
    m_caption = std::move(caption);
    RebuildOverlaysLocked();
}

void EngineBase::EngineSetTimeStamp(bool add, int32_t type, std::string_view fontName, int32_t fontSize,
                                    int32_t fontStyle, int32_t fontColor, bool outline, int32_t outlineColor,
                                    bool shadow, int32_t shadowSize, int32_t shadowColor, int32_t alignH,
                                    int32_t alignV, int32_t marginX, int32_t marginY)
{
    // Only font, size and style shape the glyphs; colours, shadow and place are joined to them in
    // RebuildOverlaysLocked. With add false an empty set replaces the old glyphs.
    engine::StampOverlay glyphs;
    if (add)
        engine::RenderStampGlyphs(glyphs, fontName, fontSize, fontStyle);
    MutexLock lock(m_mutex);
    LogCall(Call("EngineSetTimeStamp", int(add), type, Quote(fontName), fontSize, fontStyle, fontColor, int(outline),
                 outlineColor, int(shadow), shadowSize, shadowColor, alignH, alignV, marginX, marginY));
    EngineSettings& s = m_settings;
    s.stampAdd = add;
    s.stampType = type;
    s.stamp = {std::string(fontName), fontSize, fontStyle, fontColor, outline, outlineColor, shadow,
               shadowSize, shadowColor, alignH, alignV, marginX, marginY};
    m_stampGlyphs = std::move(glyphs);
    RebuildOverlaysLocked();
}

namespace {

engine::TextStyle StyleOf(const EngineTextSettings& t)
{
    return {engine::FromColorRef(t.fontColor), t.outline, engine::FromColorRef(t.outlineColor), t.shadow, t.shadowSize,
            engine::FromColorRef(t.shadowColor)};
}

engine::Placement PlaceOf(const EngineTextSettings& t) { return {t.alignH, t.alignV, t.marginX, t.marginY}; }

} // namespace

// Builds a whole new set from the settings and the rendered pieces, with m_mutex held by the
// caller. The set in use is never changed in place: ProducePlain and ProduceCoded take a shared
// pointer under the lock and draw from it after letting go. FrameTick compares that pointer with
// the last frame's, so each rebuild, even with equal values, makes a still picture be painted
// again.
void EngineBase::RebuildOverlaysLocked()
{
    const EngineSettings& s = m_settings;
    auto o = std::make_shared<engine::Overlays>();
    engine::LogoOverlay& l = o->logo;
    l.add = s.logoAdd;
    l.image = m_logoImage;
    l.opacity = s.logoOpacity;
    // The relief effect is always drawn keyed, as the logo loader makes it.
    l.keyed = m_logoImage && (s.logoTransparent || s.logoOutline);
    // The key colour is the bottom left pixel of the image, which is the first pixel the caller
    // passed: with height 3, image row 2 came from input row 0. Without an image it is 0 and keyed
    // is false.
    l.key = m_logoImage ? m_logoImage->Row(m_logoImage->height - 1)[0] : 0;
    l.invert = s.logoInvert;
    l.caption = m_caption;
    l.style = StyleOf(s.logoCaption);
    l.place = PlaceOf(s.logoCaption);
    l.vertPos = s.logoVertPos;
    l.spacing = s.logoSpacing;
    engine::StampOverlay& t = o->stamp;
    // This copies the whole overlay, so it has to come before the fields below, which it would
    // otherwise overwrite. It is a copy, not a move, because later rebuilds for a logo change need
    // the glyphs again.
    t = m_stampGlyphs;
    t.add = s.stampAdd;
    t.type = s.stampType;
    t.style = StyleOf(s.stamp);
    t.place = PlaceOf(s.stamp);
    m_overlays = std::move(o);
}

} // namespace plat
