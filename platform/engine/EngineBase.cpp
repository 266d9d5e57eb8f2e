#include "platform/engine/EngineBase.h"

#include "platform/engine/EncodePool.h"
#include "platform/messages/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>

namespace plat {

using engine::FrameFormat;
using engine::WorkImage;

namespace {

std::string Quote(std::string_view s)
{
    std::string q(1, '"');
    q.append(s);
    q.push_back('"');
    return q;
}

template <class... T>
std::string Call(const char* name, const T&... values)
{
    std::ostringstream out;
    out << name << '(';
    const char* sep = "";
    ((out << sep << values, sep = ","), ...);
    out << ')';
    return out.str();
}

// How long a coded frame waits for the capture side to take the one before.
constexpr int kPublishWaitMs = 50;

int32_t ClampFps(int32_t fps)
{
    return std::clamp(fps, 1, 60);
}

} // namespace

EngineBase::EngineBase(IVideoCodecs* codecs)
    : m_wallClock([] { return std::time(nullptr); }),
      m_overlays(std::make_shared<engine::Overlays>()),
      m_pool(std::make_unique<engine::EncodePool>(
          codecs, [this](engine::EncodeJob& job) { Publish(job); }, engine::EncodePool::DefaultWorkers()))
{
}

EngineBase::~EngineBase()
{
    // The coders publish into the buffers: they stop first.
    m_pool.reset();
}

void EngineBase::LogCall(std::string call)
{
    m_calls.push_back(std::move(call));
}

// ---- settings -----------------------------------------------------------

void EngineBase::EngineClearHotKeys()
{
    std::lock_guard lock(m_mutex);
    LogCall("EngineClearHotKeys()");
    m_settings.hotKeys.clear();
}

void EngineBase::EngineAddHotKey(uint32_t virtualKey, uint32_t modifiers, uint32_t atom)
{
    std::lock_guard lock(m_mutex);
    LogCall(Call("EngineAddHotKey", virtualKey, modifiers, atom));
    m_settings.hotKeys.push_back({virtualKey, modifiers, atom});
}

void EngineBase::EngineSetOsd(int32_t corner, int32_t marginX, int32_t marginY)
{
    std::lock_guard lock(m_mutex);
    LogCall(Call("EngineSetOsd", corner, marginX, marginY));
    m_settings.osdCorner = corner;
    m_settings.osdMarginX = marginX;
    m_settings.osdMarginY = marginY;
}

void EngineBase::EngineAttachWindow(HWND window)
{
    std::lock_guard lock(m_mutex);
    LogCall(Call("EngineAttachWindow", window));
    m_settings.window = window;
}

void EngineBase::EngineSetCodecMode(int32_t enable, int32_t mode)
{
    std::lock_guard lock(m_mutex);
    LogCall(Call("EngineSetCodecMode", enable, mode));
    m_settings.codecEnable = enable;
    m_settings.codecMode = mode;
}

void EngineBase::EngineSetCursorFlag(bool drawCursor)
{
    std::lock_guard lock(m_mutex);
    LogCall(Call("EngineSetCursorFlag", int(drawCursor)));
    m_settings.cursor = drawCursor;
}

void EngineBase::EngineSetLogo(int32_t bitsPerPixel, int32_t width, int32_t height, const void* pixels,
                               int32_t opacity, bool outline, bool transparent, bool invert)
{
    // The caller frees the pixels right after the call: take a copy now.
    std::shared_ptr<WorkImage> image;
    std::vector<uint8_t> copy;
    if (bitsPerPixel == 32 && pixels && width > 0 && height > 0 && width <= 4096 && height <= 4096) {
        const auto* p = static_cast<const uint8_t*>(pixels);
        copy.assign(p, p + size_t(width) * size_t(height) * 4);
        image = std::make_shared<WorkImage>();
        image->Resize(width, height);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = p + size_t(height - 1 - y) * size_t(width) * 4;
            uint32_t* out = image->Row(y);
            for (int32_t x = 0; x < width; ++x)
                out[x] = engine::Rgb(row[x * 4 + 2], row[x * 4 + 1], row[x * 4]);
        }
    }
    std::lock_guard lock(m_mutex);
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
    engine::CoverageMask caption = add ? engine::RenderText(text, fontName, fontSize, fontStyle) : engine::CoverageMask{};
    std::lock_guard lock(m_mutex);
    LogCall(Call("EngineSetLogoText", int(add), Quote(text), Quote(fontName), fontSize, fontStyle, fontColor,
                 int(outline), outlineColor, int(shadow), shadowSize, shadowColor, alignH, alignV, marginX, marginY,
                 vertPos, spacing));
    EngineSettings& s = m_settings;
    s.logoAdd = add;
    s.logoText = std::string(text);
    s.logoFont = std::string(fontName);
    s.logoFontSize = fontSize;
    s.logoFontStyle = fontStyle;
    s.logoFontColor = fontColor;
    s.logoTextOutline = outline;
    s.logoOutlineColor = outlineColor;
    s.logoTextShadow = shadow;
    s.logoShadowSize = shadowSize;
    s.logoShadowColor = shadowColor;
    s.logoAlignH = alignH;
    s.logoAlignV = alignV;
    s.logoMarginX = marginX;
    s.logoMarginY = marginY;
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
    engine::StampOverlay glyphs;
    if (add)
        engine::RenderStampGlyphs(glyphs, fontName, fontSize, fontStyle);
    std::lock_guard lock(m_mutex);
    LogCall(Call("EngineSetTimeStamp", int(add), type, Quote(fontName), fontSize, fontStyle, fontColor, int(outline),
                 outlineColor, int(shadow), shadowSize, shadowColor, alignH, alignV, marginX, marginY));
    EngineSettings& s = m_settings;
    s.stampAdd = add;
    s.stampType = type;
    s.stampFont = std::string(fontName);
    s.stampFontSize = fontSize;
    s.stampFontStyle = fontStyle;
    s.stampFontColor = fontColor;
    s.stampOutline = outline;
    s.stampOutlineColor = outlineColor;
    s.stampShadow = shadow;
    s.stampShadowSize = shadowSize;
    s.stampShadowColor = shadowColor;
    s.stampAlignH = alignH;
    s.stampAlignV = alignV;
    s.stampMarginX = marginX;
    s.stampMarginY = marginY;
    m_stampGlyphs = std::move(glyphs);
    RebuildOverlaysLocked();
}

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
    l.key = m_logoImage ? m_logoImage->Row(m_logoImage->height - 1)[0] : 0;
    l.invert = s.logoInvert;
    l.caption = m_caption;
    l.style = {engine::FromColorRef(s.logoFontColor), s.logoTextOutline, engine::FromColorRef(s.logoOutlineColor),
               s.logoTextShadow, s.logoShadowSize, engine::FromColorRef(s.logoShadowColor)};
    l.place = {s.logoAlignH, s.logoAlignV, s.logoMarginX, s.logoMarginY};
    l.vertPos = s.logoVertPos;
    l.spacing = s.logoSpacing;
    engine::StampOverlay& t = o->stamp;
    t = m_stampGlyphs;
    t.add = s.stampAdd;
    t.type = s.stampType;
    t.style = {engine::FromColorRef(s.stampFontColor), s.stampOutline, engine::FromColorRef(s.stampOutlineColor),
               s.stampShadow, s.stampShadowSize, engine::FromColorRef(s.stampShadowColor)};
    t.place = {s.stampAlignH, s.stampAlignV, s.stampMarginX, s.stampMarginY};
    m_overlays = std::move(o);
}

// ---- arming ---------------------------------------------------------------

void EngineBase::EngineSetCapture(int32_t on, int32_t fps, int32_t colorBits, int32_t scaleByPercent,
                                  int32_t percent, int32_t width, int32_t reserved6, int32_t reserved1)
{
    {
        std::lock_guard lock(m_mutex);
        LogCall(Call("EngineSetCapture", on, fps, colorBits, scaleByPercent, percent, width, reserved6, reserved1));
        if (on == 0) {
            m_settings.arming = {};
            m_settings.fps = 0;
            m_toldGame.reset();
            m_toldFormat.reset();
            m_pending.clear();
            m_framePending = false;
            Reformat(std::nullopt);
        } else {
            m_settings.arming = {on, fps, colorBits, scaleByPercent, percent, width, reserved6, reserved1};
            m_settings.fps = ClampFps(fps);
            Evaluate();
        }
    }
    OnCaptureChanged();
}

void EngineBase::EngineSetPaused(int32_t paused)
{
    {
        std::lock_guard lock(m_mutex);
        LogCall(Call("EngineSetPaused", paused));
        m_settings.paused = paused != 0;
        if (m_settings.paused)
            m_framePending = false;
    }
    OnCaptureChanged();
}

void EngineBase::EngineSetFps(int32_t fps)
{
    {
        std::lock_guard lock(m_mutex);
        LogCall(Call("EngineSetFps", fps));
        m_settings.fps = ClampFps(fps);
    }
    OnCaptureChanged();
}

std::optional<FrameFormat> EngineBase::WantedFormat() const
{
    if (!m_game || !m_formatReady)
        return std::nullopt;
    const EngineArming& a = m_settings.arming;
    FrameFormat f;
    engine::ScaledSize(m_game->width, m_game->height, a.scaleByPercent == 1, a.percent, a.width, f.width, f.height);
    f.bits = (a.colorBits == 8 || a.colorBits == 16 || a.colorBits == 32) ? a.colorBits : 24;
    f.codecMode = m_settings.codecEnable ? (m_settings.codecMode == 102 ? 102 : 402) : 0;
    return f;
}

void EngineBase::SetGame(const std::optional<EngineGame>& game, bool formatReady)
{
    // Told at once: a coder's first frame costs no more than the next (its
    // packet buffer is cleared lazily, see the codec layer), so coders start
    // as frames come.
    std::lock_guard lock(m_mutex);
    m_game = game;
    m_formatReady = formatReady;
    Evaluate();
}

void EngineBase::Evaluate()
{
    if (m_settings.arming.on == 0)
        return;
    if (!m_game) {
        // The last format stays, so that a tick already under way reads valid buffers.
        if (m_toldGame) {
            m_toldGame.reset();
            m_toldFormat.reset();
            Notify(ENGINE_NOTIFY_GAME_LEFT);
        }
        return;
    }
    // The buffers take the new format when the code 2 that announces it
    // is posted: until then a tick of the file that ends still reads frames
    // of that file.
    const std::optional<FrameFormat> wanted = WantedFormat();
    if (!m_toldGame || m_toldGame->id != m_game->id || m_toldFormat != wanted) {
        m_toldGame = m_game;
        m_toldFormat = wanted;
        Notify(ENGINE_NOTIFY_GAME_FOUND, m_game->name, wanted);
    }
}

// ---- buffers --------------------------------------------------------------

void EngineBase::BlankSlot(int32_t index)
{
    Slot& s = m_slots[index];
    if (s.storage)
        m_retired.push_back(std::move(s.storage));
    s.storage.reset();
    s.serial = 0;
    s.dataSize = 0;
    s.takenMs = 0;
    s.fresh = false;
    if (!m_format)
        return;
    s.storage = std::make_shared<Storage>(*m_format, m_generation, engine::BitsCapacity(*m_format));
    Storage& st = *s.storage;
    st.info.resize(engine::InfoBytes(*m_format));
    engine::WriteInfo(*m_format, st.info.data());
    s.dataSize = m_format->codecMode ? 0 : int32_t(engine::ImageBytes(*m_format));
}

void EngineBase::Reformat(const std::optional<FrameFormat>& format)
{
    m_format = format;
    ++m_generation;
    // Frames still being coded belong to the old format and are dropped:
    // their serials are free again.
    m_nextSerial = NextSerial(m_lastSerial);
    m_taken.notify_all();
    if (!format)
        return;
    for (int32_t i = 0; i < 2; ++i)
        if (i != m_held && !m_slots[i].writing)
            BlankSlot(i);
    // The newest is one that is of the new generation.
    m_newest = Current(0) ? 0 : 1;
}

bool EngineBase::Current(int32_t index) const
{
    const Slot& s = m_slots[index];
    return !s.writing && s.storage && s.storage->generation == m_generation;
}

void EngineBase::EngineCreateFrameBuffers(std::unique_ptr<EngineFrameBuffer>& bufferA,
                                          std::unique_ptr<EngineFrameBuffer>& bufferB)
{
    std::lock_guard lock(m_mutex);
    LogCall("EngineCreateFrameBuffers()");
    if (m_format) {
        bufferA = std::make_unique<EngineFrameBuffer>(0);
        bufferB = std::make_unique<EngineFrameBuffer>(1);
    } else {
        bufferA.reset();
        bufferB.reset();
    }
}

void EngineBase::EngineGetFrameBits(int32_t buffer, const uint8_t*& info, uint8_t*& bits)
{
    std::lock_guard lock(m_mutex);
    info = nullptr;
    bits = nullptr;
    if (!m_format || buffer < 0 || buffer > 1 || !m_slots[buffer].storage)
        return;
    info = m_slots[buffer].storage->info.data();
    bits = m_slots[buffer].storage->bits.data();
}

void EngineBase::EngineQueryFrame(int32_t& buffer, int32_t& serial, int32_t& dataSize)
{
    std::lock_guard lock(m_mutex);
    m_retired.clear();
    // The newest frame is taken now: frames until here need no code 3 more.
    m_framePending = false;
    if (m_held >= 0) {
        // A second query without a release gives the first buffer back.
        const int32_t was = m_held;
        m_held = -1;
        if (m_format && m_slots[was].storage && !m_slots[was].writing && !Current(was))
            BlankSlot(was);
    }
    const int32_t newest = m_newest, other = 1 - m_newest;
    const int32_t pick = Current(newest) ? newest : Current(other) ? other : !m_slots[newest].writing ? newest : other;
    m_held = pick;
    if (m_slots[pick].fresh) {
        m_slots[pick].fresh = false;
        m_taken.notify_all();
    }
    buffer = pick;
    serial = m_slots[pick].serial;
    dataSize = m_slots[pick].dataSize;
}

uint32_t EngineBase::EngineFrameTime(int32_t buffer)
{
    std::lock_guard lock(m_mutex);
    return buffer == 0 || buffer == 1 ? m_slots[buffer].takenMs : 0;
}

void EngineBase::EngineReleaseFrame(int32_t buffer)
{
    std::lock_guard lock(m_mutex);
    if (buffer != m_held || buffer < 0)
        return;
    m_held = -1;
    if (m_format && m_slots[buffer].storage && !m_slots[buffer].writing && !Current(buffer))
        BlankSlot(buffer);
}

// ---- notifications --------------------------------------------------------

void EngineBase::Notify(WPARAM code, const std::string& name, const std::optional<FrameFormat>& format)
{
    if (code == ENGINE_NOTIFY_FRAME) {
        m_framePending = true;
    } else {
        // Frames seen so far belong to the file that ends now.
        m_framePending = false;
        // A game the capture side has not heard of yet that changes again or
        // goes: the newer news replaces it.
        if (!m_pending.empty() && m_pending.back().code == ENGINE_NOTIFY_GAME_FOUND)
            m_pending.pop_back();
        if (code == ENGINE_NOTIFY_GAME_FOUND || m_pending.empty() || m_pending.back().code != code)
            m_pending.push_back(Pending{code, name, format});
    }
    Pump();
}

void EngineBase::Pump()
{
    // A post that fails (no window) drops its code and the next one goes.
    while (!m_outstanding && (!m_pending.empty() || m_framePending)) {
        if (!m_pending.empty()) {
            const Pending p = m_pending.front();
            m_pending.pop_front();
            PostNow(p);
        } else {
            m_framePending = false;
            PostNow(Pending{ENGINE_NOTIFY_FRAME, {}, {}});
        }
    }
}

void EngineBase::PostNow(const Pending& p)
{
    if (p.code == ENGINE_NOTIFY_GAME_FOUND) {
        m_gameName = p.name;
        // Blank buffers of the new file's format (the held one at its release).
        Reformat(p.format);
    } else if (p.code == ENGINE_NOTIFY_GAME_LEFT) {
        m_gameName.clear();
    }
    // A window that is gone takes nothing; the next code may still go out.
    m_outstanding = m_settings.window != 0 && PostMessage(m_settings.window, WM_ENGINE_NOTIFY, p.code, 0);
}

void EngineBase::EngineAckNotify()
{
    std::lock_guard lock(m_mutex);
    m_outstanding = false;
    Pump();
}

void EngineBase::EngineGetGameName(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    std::lock_guard lock(m_mutex);
    LogCall("EngineGetGameName()");
    size_t n = std::min(m_gameName.size(), size - 1);
    // Never cut a UTF-8 sequence in two.
    while (n > 0 && n < m_gameName.size() && (uint8_t(m_gameName[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, m_gameName.data(), n);
    buffer[n] = '\0';
}

std::string EngineBase::EngineStartError() const
{
    std::lock_guard lock(m_mutex);
    return m_startError;
}

void EngineBase::SetStartError(std::string error)
{
    std::lock_guard lock(m_mutex);
    m_startError = std::move(error);
}

std::string EngineBase::EngineLimitation() const
{
    std::lock_guard lock(m_mutex);
    return m_limitation;
}

void EngineBase::SetLimitation(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_limitation = std::move(text);
}

// ---- frames ---------------------------------------------------------------

bool EngineBase::FramesWanted() const
{
    std::lock_guard lock(m_mutex);
    return FramesWantedLocked();
}

bool EngineBase::FramesWantedLocked() const
{
    // Frames of a new format wait until its code 2 is out.
    const bool announced = std::none_of(m_pending.begin(), m_pending.end(), [](const Pending& p) {
        return p.code == ENGINE_NOTIFY_GAME_FOUND;
    });
    return m_settings.arming.on != 0 && !m_settings.paused && m_game && m_toldGame && m_toldGame->id == m_game->id &&
           m_format && announced && m_toldFormat == m_format;
}

int32_t EngineBase::WritableSlot() const
{
    // The older one when both are free; never the held one or one being written.
    for (const int32_t i : {1 - m_newest, m_newest})
        if (i != m_held && !m_slots[i].writing)
            return i;
    return -1;
}

int32_t EngineBase::ProduceFrame(const PaintFrame& paint, const PaintCursor& cursor, FrameDelivery delivery)
{
    std::lock_guard produce(m_produceMutex);
    bool coded = false;
    {
        std::lock_guard lock(m_mutex);
        if (!FramesWantedLocked())
            return 0;
        coded = m_format->codecMode != 0;
    }
    return coded ? ProduceCoded(paint, cursor, delivery) : ProducePlain(paint, cursor);
}

void EngineBase::PrepareFirstFrame(const PaintFrame& paint, int32_t width, int32_t height)
{
    if (width < 2 || height < 2)
        return;
    std::lock_guard produce(m_produceMutex);
    FrameFormat format;
    format.width = width;
    format.height = height;
    m_source.Reshape(width, height);
    paint(m_source, format, 0);
    m_pool->Prepare(width, height);
}

void EngineBase::DropUnusedPreparation()
{
    bool coded = false;
    EngineArming a;
    {
        std::lock_guard lock(m_mutex);
        coded = m_settings.codecEnable != 0;
        a = m_settings.arming;
    }
    if (!coded)
        m_pool->DropPrepared();
    std::lock_guard produce(m_produceMutex);
    // Plain 32-bit frames of the picture's own size are painted straight
    // into the frame buffers (ProducePlain): the working picture is then
    // as unused as in the codec mode.
    int32_t w = 0, h = 0;
    engine::ScaledSize(m_source.width, m_source.height, a.scaleByPercent == 1, a.percent, a.width, w, h);
    if (coded || (a.colorBits == 32 && w == m_source.width && h == m_source.height))
        m_source = WorkImage{};
}

size_t EngineBase::WorkingPictureBytes()
{
    std::lock_guard produce(m_produceMutex);
    return m_source.pixels.capacity() * sizeof(uint32_t);
}

int32_t EngineBase::ProducePlain(const PaintFrame& paint, const PaintCursor& cursor)
{
    int32_t target = -1;
    FrameFormat format;
    std::shared_ptr<Storage> storage;
    std::shared_ptr<const engine::Overlays> overlays;
    bool drawCursor = false;
    std::function<std::time_t()> wallClock;
    int32_t serial = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!FramesWantedLocked() || m_format->codecMode != 0)
            return 0;
        target = WritableSlot();
        if (target < 0)
            return 0;
        if (!m_slots[target].storage || m_slots[target].storage->generation != m_generation)
            BlankSlot(target);
        m_slots[target].writing = true;
        format = *m_format;
        storage = m_slots[target].storage;
        overlays = m_overlays;
        drawCursor = m_settings.cursor;
        wallClock = m_wallClock;
        serial = m_nextSerial;
    }

    // A 32-bit frame has the picture's own layout, bottom-up: the picture is
    // painted straight into the buffer rather than copied over once made.
    // A painter of another size than the frame's gets a picture of its own
    // (Reshape), scaled and converted as any other.
    if (format.bits == 32)
        m_source.View(reinterpret_cast<uint32_t*>(storage->bits.data()) + size_t(format.height - 1) * size_t(format.width),
                      format.width, format.height, -ptrdiff_t(format.width));
    else
        m_source.Reshape(format.width, format.height);
    const uint32_t takenMs = timeGetTime();
    if (!paint(m_source, format, serial)) {
        // Nothing reached the buffer (a painter that fails writes nothing):
        // it keeps the frame it had.
        m_source.EndView();
        std::lock_guard lock(m_mutex);
        m_slots[target].writing = false;
        return 0;
    }
    WorkImage* picture = &m_source;
    if (drawCursor && cursor)
        cursor(m_source);
    if (m_source.width != format.width || m_source.height != format.height) {
        m_scaled.Reshape(format.width, format.height);
        engine::Scale(m_source, m_scaled);
        picture = &m_scaled;
    }
    engine::DrawOverlays(*picture, *overlays, wallClock());
    if (!picture->Viewing())
        engine::ConvertToDib(*picture, format.bits, storage->bits.data());
    m_source.EndView();
    const size_t size = engine::ImageBytes(format);

    std::lock_guard lock(m_mutex);
    Slot& slot = m_slots[target];
    slot.writing = false;
    const bool current = slot.storage == storage && storage->generation == m_generation && FramesWantedLocked();
    if (!current) {
        // What the buffer holds now is no frame of the current format.
        if (target != m_held)
            BlankSlot(target);
        return 0;
    }
    slot.serial = serial;
    m_nextSerial = NextSerial(serial);
    slot.dataSize = int32_t(size);
    slot.takenMs = takenMs;
    m_newest = target;
    m_lastSerial = slot.serial;
    ++m_delivered;
    if (!m_settings.paused)
        Notify(ENGINE_NOTIFY_FRAME);
    return slot.serial;
}

int32_t EngineBase::ProduceCoded(const PaintFrame& paint, const PaintCursor& cursor, FrameDelivery delivery)
{
    using engine::EncodePool;
    engine::EncodeJob* job = m_pool->Take(delivery == FrameDelivery::Now ? EncodePool::Wait::Yes : EncodePool::Wait::No);
    if (!job)
        return 0; // every coder is busy: this frame is skipped
    std::shared_ptr<const engine::Overlays> overlays;
    bool drawCursor = false;
    std::function<std::time_t()> wallClock;
    {
        std::lock_guard lock(m_mutex);
        if (!FramesWantedLocked() || m_format->codecMode == 0) {
            m_pool->Giveback(job);
            return 0;
        }
        job->format = *m_format;
        job->generation = m_generation;
        job->serial = m_nextSerial;
        m_nextSerial = NextSerial(job->serial);
        overlays = m_overlays;
        drawCursor = m_settings.cursor;
        wallClock = m_wallClock;
    }
    const FrameFormat& format = job->format;
    const int32_t serial = job->serial;
    job->picture.Reshape(format.width, format.height);
    job->takenMs = timeGetTime();
    if (!paint(job->picture, format, serial)) {
        std::lock_guard lock(m_mutex);
        if (job->generation == m_generation && m_nextSerial == NextSerial(serial))
            m_nextSerial = serial;
        m_pool->Giveback(job);
        return 0;
    }
    if (drawCursor && cursor)
        cursor(job->picture);
    job->useScaled = job->picture.width != format.width || job->picture.height != format.height;
    if (job->useScaled) {
        job->scaled.Reshape(format.width, format.height);
        engine::Scale(job->picture, job->scaled);
    }
    engine::DrawOverlays(job->useScaled ? job->scaled : job->picture, *overlays, wallClock());
    const size_t capacity = engine::BitsCapacity(format);
    if (job->capacity < capacity) {
        // Not cleared: the coder writes what is read back.
        job->out.reset(new uint8_t[capacity]);
        job->capacity = capacity;
    }
    m_pool->Submit(job);
    if (delivery == FrameDelivery::Queued)
        return serial;
    m_pool->Drain();
    std::lock_guard lock(m_mutex);
    return m_lastSerial == serial ? serial : 0;
}

void EngineBase::Publish(engine::EncodeJob& job)
{
    int32_t target = -1;
    std::shared_ptr<Storage> storage;
    {
        std::unique_lock lock(m_mutex);
        // Frames finish in bursts when several coders end at once: the
        // newest one waits a little for the capture side to take it rather
        // than being overwritten unseen. A capture side that stalls longer
        // loses frames, as plain frames are lost.
        const auto fresh = [&] {
            return m_slots[m_newest].fresh && job.generation == m_generation && FramesWantedLocked();
        };
        if (fresh())
            m_taken.wait_for(lock, std::chrono::milliseconds(kPublishWaitMs), [&] { return !fresh(); });
        const bool wanted = job.size > 0 && job.generation == m_generation && FramesWantedLocked();
        target = wanted ? WritableSlot() : -1;
        if (target >= 0 && (!m_slots[target].storage || m_slots[target].storage->generation != m_generation))
            BlankSlot(target);
        if (target < 0 || job.size > m_slots[target].storage->bits.size() || job.size > size_t(INT32_MAX)) {
            // Lost on the way; its serial is free again unless later ones are queued.
            if (job.generation == m_generation && m_nextSerial == NextSerial(job.serial))
                m_nextSerial = job.serial;
            return;
        }
        m_slots[target].writing = true;
        storage = m_slots[target].storage;
    }
    std::memcpy(storage->bits.data(), job.out.get(), job.size);

    std::lock_guard lock(m_mutex);
    Slot& slot = m_slots[target];
    slot.writing = false;
    if (slot.storage != storage || storage->generation != m_generation || !FramesWantedLocked()) {
        if (target != m_held)
            BlankSlot(target);
        return;
    }
    slot.serial = job.serial;
    slot.dataSize = int32_t(job.size);
    slot.takenMs = job.takenMs;
    slot.fresh = true;
    m_slots[1 - target].fresh = false; // the query hands out the newest only
    m_newest = target;
    m_lastSerial = job.serial;
    ++m_delivered;
    if (!m_settings.paused)
        Notify(ENGINE_NOTIFY_FRAME);
}

int32_t EngineBase::FpsInUse() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.fps;
}

void EngineBase::StopNotifying()
{
    std::lock_guard lock(m_mutex);
    m_settings.window = 0;
    m_settings.arming = {};
    m_settings.fps = 0;
    m_toldGame.reset();
    m_toldFormat.reset();
    m_pending.clear();
    m_framePending = false;
    m_outstanding = false;
}

// ---- observation ----------------------------------------------------------

EngineSettings EngineBase::Settings() const
{
    std::lock_guard lock(m_mutex);
    return m_settings;
}

bool EngineBase::Armed() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.arming.on != 0;
}

bool EngineBase::NotifyOutstanding() const
{
    std::lock_guard lock(m_mutex);
    return m_outstanding;
}

std::vector<WPARAM> EngineBase::PendingNotifications() const
{
    std::lock_guard lock(m_mutex);
    std::vector<WPARAM> codes;
    for (const Pending& p : m_pending)
        codes.push_back(p.code);
    if (m_framePending)
        codes.push_back(ENGINE_NOTIFY_FRAME);
    return codes;
}

std::vector<std::string> EngineBase::CallLog() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void EngineBase::ClearCallLog()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

std::optional<FrameFormat> EngineBase::CurrentFormat() const
{
    std::lock_guard lock(m_mutex);
    return m_format;
}

int32_t EngineBase::HeldBuffer() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

int32_t EngineBase::LastSerial() const
{
    std::lock_guard lock(m_mutex);
    return m_lastSerial;
}

uint64_t EngineBase::FramesDelivered() const
{
    std::lock_guard lock(m_mutex);
    return m_delivered;
}

void EngineBase::SetWallClock(std::function<std::time_t()> clock)
{
    std::lock_guard lock(m_mutex);
    m_wallClock = std::move(clock);
}

} // namespace plat
