#pragma once
// The waveform view: the PCM buffer it was last given as vertical bars
// symmetric about the middle line; half a second after the last buffer it
// falls back to the flat middle line. The test engine sets its format,
// hands it each recorded or played buffer and clears or closes it.
//
// Threads: the UI thread.
#include "platform/riff/RiffFormats.h"
#include "platform/vcl/Control.h"
#include "platform/vcl/Graphics.h"

#include <QPoint>

#include <cstdint>
#include <vector>

namespace plat {
class TTimer;
}

class TAllWaveGrapView : public plat::TGraphicControl {
public:
    static constexpr int kClearAfterMs = 500;

    explicit TAllWaveGrapView(plat::TComponent* owner);
    const char* ClassName() const override { return "TAllWaveGrapView"; }
    bool SetProperty(const std::string& name, const plat::PropValue& value, plat::LoadContext& ctx) override;

    void SetWaveFormat(const plat::riff::WaveFormatEx& format);
    const plat::riff::WaveFormatEx& WaveFormat() const { return m_format; }
    virtual void SetLineColor(plat::TColor color);
    plat::TColor LineColor() const { return m_lineColor; }
    virtual void ReDrawSample(const uint8_t* buffer, uint32_t bytes);
    void DrawClear();
    void DrawClose();
    void OnClearTimer(plat::TObject* sender);
    void Paint(QPainter& painter) override;

    // What the view shows, for tests: the bars as (x, y, y') lines.
    enum class Shows { Background, FlatLine, Bars };
    Shows Showing() const { return m_shows; }
    struct Bar {
        int x, y, y2;
    };
    const std::vector<Bar>& Bars() const { return m_bars; }
    plat::TTimer* ClearTimer() const { return m_clearTimer; }
    // Sample i of the current buffer as a signed 16-bit value, with the
    // peak hold (advances the held magnitude).
    int32_t GetIData(const uint8_t* buffer, uint32_t frame);

private:
    plat::riff::WaveFormatEx m_format{};
    plat::TTimer* m_clearTimer = nullptr;
    int32_t m_previous = 0;
    plat::TColor m_lineColor = 0x00FF00;
    Shows m_shows = Shows::Background;
    std::vector<Bar> m_bars;
};
