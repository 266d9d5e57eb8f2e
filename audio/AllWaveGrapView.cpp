/*
 * Turns a PCM buffer into vertical bars and paints them, with a timer that ends the picture when
 * no further buffer comes. ReDrawSample reads samples through GetIData, fills m_bars, sets m_shows
 * and repaints; Paint draws from those two alone, so the caller's buffer is not kept. The format
 * has to be set before the buffer it describes. DrawClear leaves the flat line, while DrawClose
 * stops the timer and leaves the bare background.
 */
#include "audio/AllWaveGrapView.h"

#include "platform/riff/RiffBytes.h"
#include "platform/vcl/FormLoader.h"
#include "platform/vcl/Timer.h"

#include <QPainter>
#include <QWidget>

#include <cmath>
#include <cstdlib>

TAllWaveGrapView::TAllWaveGrapView(plat::TComponent* owner) : plat::TGraphicControl(owner)
{
    SetWidth(100);
    SetHeight(50);
    SetColor(plat::clBlack);
    m_format.wFormatTag = 1;
    m_format.nChannels = 1;
    m_format.nSamplesPerSec = 11025;
    m_format.nAvgBytesPerSec = 11025;
    m_format.nBlockAlign = 1;
    m_format.wBitsPerSample = 8;
    m_clearTimer = new plat::TTimer(this);
    m_clearTimer->SetEnabled(false);
    m_clearTimer->SetInterval(kClearAfterMs);
    m_clearTimer->OnTimer = [this](plat::TObject* s) { OnClearTimer(s); };
}

bool TAllWaveGrapView::SetProperty(const std::string& name, const plat::PropValue& value, plat::LoadContext& ctx)
{
    if (name == "LineColor")
        SetLineColor(value.AsColor());
    else
        return plat::TGraphicControl::SetProperty(name, value, ctx);
    return true;
}

void TAllWaveGrapView::SetWaveFormat(const plat::riff::WaveFormatEx& format)
{
    m_format = format;
}

void TAllWaveGrapView::SetLineColor(plat::TColor color)
{
    if (color == m_lineColor)
        return;
    m_lineColor = color;
    Widget()->update();
}

int32_t TAllWaveGrapView::GetIData(const uint8_t* buffer, uint32_t frame)
{
    int32_t v = 0;
    const bool eight = m_format.wBitsPerSample == 8;
    if (m_format.nChannels == 1) {
        // Eight-bit PCM is unsigned with silence at 128: 128 gives 0, 255 gives 32512 and 0 gives
        // -32768.
        v = eight ? buffer[frame] * 256 - 32768 : int16_t(plat::riff::GetU16(buffer + size_t(frame) * 2));
    } else if (m_format.nChannels == 2) {
        if (eight) {
            const int32_t l = buffer[size_t(frame) * 2], r = buffer[size_t(frame) * 2 + 1];
            const int32_t b = std::abs(l - 128) > std::abs(r - 128) ? l : r;
            v = b * 256 - 32768;
        } else {
            const int32_t l = int16_t(plat::riff::GetU16(buffer + size_t(frame) * 4));
            const int32_t r = int16_t(plat::riff::GetU16(buffer + size_t(frame) * 4 + 2));
            v = std::abs(l) > std::abs(r) ? l : r;
        }
    }
    // Peak hold: a loud bar falls off by halves while the sound stays loud.
    int32_t a = std::abs(v);
    int32_t result = v;
    // After a peak of 20000 a sample of 10000 shows as 15000, and the next one is held against
    // that 15000. At 3000 or below the hold ends at once. A held value comes out positive,
    // whatever the sample's sign.
    if (a > 3000 && a < m_previous) {
        a = a + (m_previous - a) / 2;
        result = a;
    }
    m_previous = a;
    return result;
}

void TAllWaveGrapView::ReDrawSample(const uint8_t* buffer, uint32_t bytes)
{
    // Other sample sizes leave the earlier picture and its running timer untouched.
    if (m_format.wBitsPerSample != 8 && m_format.wBitsPerSample != 16)
        return;
    m_clearTimer->SetEnabled(false);
    const uint32_t frameBits = uint32_t(m_format.nChannels) * m_format.wBitsPerSample;
    // 1000 bytes of 16-bit stereo are 8000 / 32 = 250 frames; the 64-bit product keeps a large
    // byte count from overflowing.
    const uint32_t frames = frameBits ? uint32_t(uint64_t(bytes) * 8 / frameBits) : 0;
    const int w = ClientWidth(), h = ClientHeight();
    // At most one bar a pixel: 250 frames in a width of 100 give 100 bars, each 2.5 frames on, so
    // bar 3 reads frame 7. With 25 frames the bars stand 4 pixels apart.
    const uint32_t points = frames <= uint32_t(std::max(w, 0)) ? frames : uint32_t(w);
    m_bars.clear();
    m_shows = Shows::Background;
    if (points > 0 && buffer && m_format.nChannels > 0) {
        const float framesPerPoint = float(frames) / float(points);
        const float pixelsPerPoint = float(w) / float(points);
        const int middle = h / 2;
        const float scale = float(middle) / 32768.0f;
        for (uint32_t i = 0; i < points; ++i) {
            int x = int(std::trunc(float(i) * pixelsPerPoint));
            const int32_t v = GetIData(buffer, uint32_t(std::trunc(float(i) * framesPerPoint)));
            int y = int(std::trunc(float(v) * scale + float(middle)));
            if (x >= w) {
                x = w - 1;
                y = middle;
            } else {
                y = std::clamp(y, 0, std::max(h - 1, 0));
            }
            // In a height of 50 the middle is 25: a value of 16384 gives y = 37 and its mirror 13.
            // Silence gives 25 twice, and y2 moves to 26 so that the bar still has a length.
            int y2 = 2 * middle - y;
            if (y2 == y)
                y2 = y + 1;
            m_bars.push_back(Bar{x, y, y2});
        }
        m_shows = Shows::Bars;
    }
    Widget()->repaint();
    // Off at the start and on again here, so the wait runs from the newest buffer.
    m_clearTimer->SetEnabled(true);
}

void TAllWaveGrapView::DrawClear()
{
    m_bars.clear();
    m_shows = Shows::FlatLine;
    Widget()->repaint();
}

void TAllWaveGrapView::DrawClose()
{
    m_clearTimer->SetEnabled(false);
    m_bars.clear();
    m_shows = Shows::Background;
    Widget()->repaint();
}

void TAllWaveGrapView::OnClearTimer(plat::TObject*)
{
    // A tick that still arrives after DrawClose has stopped the timer must not bring the flat line
    // back.
    if (!m_clearTimer->Enabled())
        return;
    m_clearTimer->SetEnabled(false);
    DrawClear();
}

void TAllWaveGrapView::Paint(QPainter& painter)
{
    const int w = ClientWidth(), h = ClientHeight();
    painter.fillRect(0, 0, w, h, plat::ColorToQColor(Color()));
    painter.setPen(QPen(plat::ColorToQColor(m_lineColor), 1));
    if (m_shows == Shows::FlatLine)
        painter.drawLine(0, h / 2, w - 1, h / 2);
    else if (m_shows == Shows::Bars)
        for (const Bar& b : m_bars)
            painter.drawLine(b.x, b.y, b.x, b.y2);
}
