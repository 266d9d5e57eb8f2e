// EngineBase: construction, arming, the game seen, the notifications and
// what tests observe.
#include "platform/engine/EngineBase.h"

#include "platform/engine/EngineBaseParts.h"
#include "platform/engine/EncodePool.h"
#include "platform/engine/EngineTexts.h"
#include "platform/messages/Clock.h"

#include <algorithm>
#include <cstring>

namespace plat {

using engine::FrameFormat;
using engine::WorkImage;
using namespace enginebase;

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

// ---- arming ---------------------------------------------------------------

void EngineBase::EngineSetCapture(int32_t on, int32_t fps, int32_t colorBits, int32_t scaleByPercent,
                                  int32_t percent, int32_t width, int32_t reserved6, int32_t reserved1)
{
    {
        MutexLock lock(m_mutex);
        LogCall(Call("EngineSetCapture", on, fps, colorBits, scaleByPercent, percent, width, reserved6, reserved1));
        if (on == 0) {
            Disarm();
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
        MutexLock lock(m_mutex);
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
        MutexLock lock(m_mutex);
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
    f.topDown = m_topDownFrames && f.codecMode == 0 && f.bits == 32 && f.width == m_game->width &&
                f.height == m_game->height;
    return f;
}

void EngineBase::SetTopDownFrames(bool topDown)
{
    MutexLock lock(m_mutex);
    m_topDownFrames = topDown;
    Evaluate();
}

std::unique_ptr<engine::PixelBlock> EngineBase::NewPictureMemory(size_t bytes)
{
    return std::make_unique<engine::ZeroedBytes>(bytes);
}

void EngineBase::SetGame(const std::optional<EngineGame>& game, bool formatReady)
{
    // Told at once: a coder's first frame costs no more than the next (its
    // packet buffer is cleared lazily, see the codec layer), so coders start
    // as frames come.
    MutexLock lock(m_mutex);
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
    if (m_settings.window == 0 && p.code != ENGINE_NOTIFY_FRAME)
        m_unheardSegment = true;
}

void EngineBase::EngineAckNotify()
{
    MutexLock lock(m_mutex);
    m_outstanding = false;
    Pump();
}

void EngineBase::EngineGetGameName(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    MutexLock lock(m_mutex);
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
    MutexLock lock(m_mutex);
    return m_startErrorKey.empty() ? std::string() : EngineText(m_startErrorKey, m_startErrorDetail);
}

void EngineBase::SetStartError(std::string_view key, std::string detail)
{
    MutexLock lock(m_mutex);
    m_startErrorKey = key;
    m_startErrorDetail = std::move(detail);
}

std::string EngineBase::EngineLimitation() const
{
    MutexLock lock(m_mutex);
    return m_limitationKey.empty() ? m_limitation : EngineText(m_limitationKey, m_limitation);
}

void EngineBase::SetLimitation(std::string_view key, std::string detail)
{
    MutexLock lock(m_mutex);
    m_limitationKey = key;
    m_limitation = std::move(detail);
}

void EngineBase::SetLimitationText(std::string text)
{
    MutexLock lock(m_mutex);
    m_limitationKey.clear();
    m_limitation = std::move(text);
}

int32_t EngineBase::FpsInUse() const
{
    MutexLock lock(m_mutex);
    return m_settings.fps;
}

void EngineBase::StopNotifying()
{
    MutexLock lock(m_mutex);
    m_settings.window = 0;
    Disarm();
    m_outstanding = false;
}

void EngineBase::Disarm()
{
    m_settings.arming = {};
    m_unheardSegment = false;
    m_settings.fps = 0;
    m_toldGame.reset();
    m_toldFormat.reset();
    m_pending.clear();
    m_framePending = false;
}

// ---- observation ----------------------------------------------------------

EngineSettings EngineBase::Settings() const
{
    MutexLock lock(m_mutex);
    return m_settings;
}

bool EngineBase::Armed() const
{
    MutexLock lock(m_mutex);
    return m_settings.arming.on != 0;
}

bool EngineBase::NotifyOutstanding() const
{
    MutexLock lock(m_mutex);
    return m_outstanding;
}

std::vector<WPARAM> EngineBase::PendingNotifications() const
{
    MutexLock lock(m_mutex);
    std::vector<WPARAM> codes;
    for (const Pending& p : m_pending)
        codes.push_back(p.code);
    if (m_framePending)
        codes.push_back(ENGINE_NOTIFY_FRAME);
    return codes;
}

std::vector<std::string> EngineBase::CallLog() const
{
    MutexLock lock(m_mutex);
    return m_calls;
}

void EngineBase::ClearCallLog()
{
    MutexLock lock(m_mutex);
    m_calls.clear();
}

std::optional<FrameFormat> EngineBase::CurrentFormat() const
{
    MutexLock lock(m_mutex);
    return m_format;
}

int32_t EngineBase::HeldBuffer() const
{
    MutexLock lock(m_mutex);
    return m_held;
}

int32_t EngineBase::LastSerial() const
{
    MutexLock lock(m_mutex);
    return m_lastSerial;
}

uint64_t EngineBase::FramesDelivered() const
{
    MutexLock lock(m_mutex);
    return m_delivered;
}

void EngineBase::SetWallClock(std::function<std::time_t()> clock)
{
    MutexLock lock(m_mutex);
    m_wallClock = std::move(clock);
}

} // namespace plat
