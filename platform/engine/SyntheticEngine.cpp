/*
 * Feeds EngineBase with painted frames, each carrying its serial number as a row of 32 black or
 * white cells along the bottom, which the two Read functions decode again. While capture is armed,
 * a 1 ms timer calls Tick, which works out from the time since an epoch whether a frame is due;
 * DeliverFrame makes one at once, outside that pacing. The game, the switches and the pacing state
 * are shared with the timer callback under m_paceMutex, which is released before SetGame or
 * ProduceFrame is called.
 */
#include "platform/engine/SyntheticEngine.h"

#include "platform/messages/Clock.h"
#include "platform/messages/PeriodicTimer.h"

#include <algorithm>

namespace plat {

using engine::FrameFormat;
using engine::WorkImage;

namespace {

struct SerialLayout {
    int32_t cellWidth = 0;
    int32_t bandHeight = 0;
};

// The painter and both readers take their geometry from here, so they agree only while all use it.
// 640 x 480 gives cells 20 wide in a band 20 high. Below 32 pixels of width the cells no longer
// all fit, which is why the readers refuse such pictures.
SerialLayout Layout(int32_t width, int32_t height)
{
    SerialLayout l;
    l.cellWidth = std::max(1, width / 32);
    l.bandHeight = std::max(1, std::min(l.cellWidth, height / 4));
    return l;
}

void PaintPattern(WorkImage& p, int32_t serial)
{
    const SerialLayout l = Layout(p.width, p.height);
    const unsigned s = unsigned(serial);
    for (int32_t y = 0; y < p.height; ++y) {
        uint32_t* row = p.Row(y);
        const bool band = y >= p.height - l.bandHeight;
        for (int32_t x = 0; x < p.width; ++x) {
            if (band) {
                // Cell 0 holds the highest bit. Columns left over after the 32nd cell stay black:
                // at width 650 these are columns 640 to 649.
                const int32_t cell = x / l.cellWidth;
                const bool bit = cell < 32 && ((s >> (31 - cell)) & 1);
                row[x] = bit ? 0xFFFFFF : 0;
            } else {
                // Mid-range colours only, so no pixel reads as a serial cell.
                row[x] = engine::Rgb(64 + (unsigned(x) * 4 + s * 16) % 128, 64 + (unsigned(y) * 3 + s * 8) % 128,
                                     64 + (s * 40) % 128);
            }
        }
    }
}

bool Bright(uint32_t p)
{
    // The weights add up to 1000, so the result runs from 0 to 255 and is split in the middle.
    // That leaves room for the levels lost in conversion to a lower depth.
    return (engine::R(p) * 299 + engine::G(p) * 587 + engine::B(p) * 114) / 1000 >= 128;
}

} // namespace

SyntheticEngine::SyntheticEngine(IVideoCodecs* codecs) : EngineBase(codecs) {}

SyntheticEngine::~SyntheticEngine()
{
    // The timer callback holds `this`, so the timer is stopped here, while the members it uses
    // still exist.
    EngineShutdown();
}

void SyntheticEngine::EngineShutdown()
{
    // The exchange hands the id to one caller only; a second shutdown finds 0 and does not kill
    // the timer again.
    if (const uint32_t id = m_timer.exchange(0))
        timeKillEvent(id);
    StopNotifying();
}

void SyntheticEngine::GameAppears(std::string name, int32_t width, int32_t height)
{
    EngineGame g;
    g.id = m_nextGameId++;
    g.name = std::move(name);
    g.width = width;
    g.height = height;
    bool ready;
    {
        std::lock_guard lock(m_paceMutex);
        m_game = g;
        ready = m_formatReady;
    }
    // Called with the mutex released, so that code reached from here can take it, as RestartPacing
    // does next.
    SetGame(g, ready);
    RestartPacing();
}

void SyntheticEngine::GameLeaves()
{
    {
        std::lock_guard lock(m_paceMutex);
        m_game.reset();
    }
    SetGame(std::nullopt);
}

void SyntheticEngine::ChangeGameSize(int32_t width, int32_t height)
{
    std::optional<EngineGame> g;
    bool ready;
    {
        std::lock_guard lock(m_paceMutex);
        if (!m_game)
            return;
        // The id and name stay, so this is the same game in a new size.
        m_game->width = width;
        m_game->height = height;
        g = m_game;
        ready = m_formatReady;
    }
    SetGame(g, ready);
    RestartPacing();
}

void SyntheticEngine::SetFormatReady(bool ready)
{
    std::optional<EngineGame> g;
    {
        std::lock_guard lock(m_paceMutex);
        // Remembered even without a game; the next GameAppears passes it on.
        m_formatReady = ready;
        g = m_game;
    }
    if (g)
        SetGame(g, ready);
    RestartPacing();
}

void SyntheticEngine::Stall(bool stalled)
{
    {
        std::lock_guard lock(m_paceMutex);
        m_stalled = stalled;
    }
    RestartPacing();
}

void SyntheticEngine::SetAutoFrames(bool on)
{
    {
        std::lock_guard lock(m_paceMutex);
        m_auto = on;
    }
    RestartPacing();
}

int32_t SyntheticEngine::DeliverFrame()
{
    return Produce(FrameDelivery::Now);
}

int32_t SyntheticEngine::Produce(FrameDelivery delivery)
{
    return ProduceFrame(
        [](WorkImage& picture, const FrameFormat&, int32_t serial) {
            PaintPattern(picture, serial);
            return true;
        },
        {}, delivery);
}

void SyntheticEngine::RestartPacing()
{
    // Asked before the lock is taken, as in Tick, so that no base class call is made while holding
    // the mutex.
    const int32_t fps = FpsInUse();
    std::lock_guard lock(m_paceMutex);
    m_paceValid = true;
    m_paceFps = fps;
    m_epochMs = timeGetTime();
    m_framesPaced = 0;
}

void SyntheticEngine::OnCaptureChanged()
{
    RestartPacing();
    if (Armed()) {
        // A change while already armed keeps the running timer; a second one would overwrite its
        // id and could no longer be stopped.
        if (m_timer.load() == 0)
            m_timer = timeSetEvent(1, [this](uint32_t) { Tick(); });
    } else if (const uint32_t id = m_timer.exchange(0)) {
        timeKillEvent(id);
    }
}

void SyntheticEngine::Tick()
{
    const bool wanted = FramesWanted();
    const int32_t fps = FpsInUse();
    {
        std::lock_guard lock(m_paceMutex);
        if (!wanted || !m_auto || m_stalled || fps <= 0) {
            // Drops the epoch, so that the idle time is not counted as frames due once frames are
            // wanted again.
            m_paceValid = false;
            return;
        }
        const uint32_t now = timeGetTime();
        if (!m_paceValid || m_paceFps != fps) {
            // Frames count from here, the first one a whole period later.
            m_paceValid = true;
            m_paceFps = fps;
            m_epochMs = now;
            m_framesPaced = 0;
            return;
        }
        // At 30 fps, 33 ms give 990 / 1000 = 0 and 34 ms give 1. Counting from the epoch keeps
        // rounding errors from adding up, and the 32-bit subtraction stays right when the clock
        // wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
        const uint64_t due = uint64_t(uint32_t(now - m_epochMs)) * uint64_t(fps) / 1000;
        if (due <= m_framesPaced)
            return;
        // A late tick makes one frame, not a burst: the missed ones are dropped.
        m_framesPaced = due;
    }
    Produce(FrameDelivery::Queued);
}

int32_t SyntheticEngine::ReadPictureSerial(const uint32_t* pixels, int32_t width, int32_t height)
{
    if (!pixels || width < 32 || height < 1)
        return -1;
    const SerialLayout l = Layout(width, height);
    // Samples the middle row of the band, and below the middle of each cell, away from edges that
    // scaling may have blurred. At height 480 with a band of 20 this is row 469.
    const uint32_t* row = pixels + size_t(height - 1 - l.bandHeight / 2) * size_t(width);
    uint32_t s = 0;
    for (int32_t i = 0; i < 32; ++i)
        s = s << 1 | (Bright(row[i * l.cellWidth + l.cellWidth / 2]) ? 1u : 0u);
    return int32_t(s);
}

int32_t SyntheticEngine::ReadFrameSerial(const uint8_t* info, const uint8_t* bits)
{
    if (!info || !bits)
        return -1;
    auto u32 = [&](size_t o) { return uint32_t(info[o]) | uint32_t(info[o + 1]) << 8 | uint32_t(info[o + 2]) << 16 | uint32_t(info[o + 3]) << 24; };
    const int32_t w = int32_t(u32(4)), h = int32_t(u32(8));
    const uint16_t bpp = uint16_t(info[14] | info[15] << 8);
    // A nonzero compression field, as WriteInfo sets for the codec mode, means that the bits are
    // not plain pixels.
    if (u32(16) != 0 || w < 32 || h == 0)
        return -1;
    const int32_t rows = h < 0 ? -h : h;
    const SerialLayout l = Layout(w, rows);
    // The band is at the picture's bottom: memory row r from the start for
    // bottom-up frames, from the end for top-down ones.
    const int32_t r = h > 0 ? l.bandHeight / 2 : rows - 1 - l.bandHeight / 2;
    const uint8_t* row = bits + engine::RowBytes(w, bpp) * size_t(r);
    uint32_t s = 0;
    for (int32_t i = 0; i < 32; ++i) {
        const int32_t x = i * l.cellWidth + l.cellWidth / 2;
        uint32_t p = 0;
        switch (bpp) {
        case 8: {
            // The colour table follows the header, whose size is its own first field; entries are
            // stored B, G, R.
            const uint8_t* e = info + u32(0) + size_t(row[x]) * 4;
            p = engine::Rgb(e[2], e[1], e[0]);
            break;
        }
        case 16: {
            const unsigned v = unsigned(row[x * 2] | row[x * 2 + 1] << 8);
            // White comes back as 248 rather than 255, still well on the bright side.
            p = engine::Rgb((v >> 10 & 31) << 3, (v >> 5 & 31) << 3, (v & 31) << 3);
            break;
        }
        case 24:
        case 32: {
            const uint8_t* q = row + size_t(x) * (bpp / 8);
            p = engine::Rgb(q[2], q[1], q[0]);
            break;
        }
        default:
            return -1;
        }
        s = s << 1 | (Bright(p) ? 1u : 0u);
    }
    return int32_t(s);
}

} // namespace plat
