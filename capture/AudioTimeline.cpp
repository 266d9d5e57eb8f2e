#include "capture/AudioTimeline.h"

#include "capture/AudioDrawClass.h"
#include "capture/CapTypeRootClass.h"
#include "core/RunState.h"
#include "platform/Diagnostics.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One second of sound at a plausible rate is far below this; a format
// claiming more is damaged, and its silence block is left out.
constexpr uint32_t kMaxSilenceBytes = 64u * 1024u * 1024u;

bool Written(int32_t gapMs, const AudioTimelineRules& rules)
{
    return rules.edge == TimelineEdge::WriteAt150 ? gapMs >= kTimelineDropMs : gapMs > kTimelineDropMs;
}

} // namespace

int32_t TimelineGapMs(int64_t startMs, int64_t writtenEndMs)
{
    const int64_t g = startMs - writtenEndMs;
    return int32_t(std::max<int64_t>(std::min<int64_t>(g, kTimelineGapCapMs), INT32_MIN));
}

uint32_t TimelineSilenceBytes(int32_t gapMs, int32_t silenceSize, uint16_t blockAlign)
{
    if (gapMs <= 0 || silenceSize <= 0 || blockAlign == 0)
        return 0;
    const int64_t c = int64_t(std::trunc(double(gapMs) * 0.001 * double(silenceSize)));
    return uint32_t(c - c % blockAlign);
}

void TAudioTimeline::SetAudioFormat(const plat::riff::WaveFormatEx& format)
{
    Release();
    OutFormat = format;
    SilenceSize = 0;
    if (format.nAvgBytesPerSec == 0 || format.nAvgBytesPerSec > kMaxSilenceBytes)
        return;
    SilenceSize = int32_t(format.nAvgBytesPerSec);
    Silence.assign(size_t(SilenceSize), format.wBitsPerSample == 8 ? uint8_t(128) : uint8_t(0));
}

void TAudioTimeline::Release()
{
    Silence.clear();
    Silence.shrink_to_fit();
}

void TAudioTimeline::FillSilentPeriod(IAudioTimelineSink& sink, plat::WAVEHDR* header, int32_t gapMs,
                                      const AudioTimelineRules& rules)
{
    if (SilenceSize <= 0 || Silence.size() < size_t(SilenceSize))
        return;
    const uint16_t block = std::max<uint16_t>(uint16_t(OutFormat.nBlockAlign), 1);
    while (gapMs > kTimelineFillStopMs) {
        int64_t c = int64_t(std::trunc(double(gapMs) * 0.001 * double(SilenceSize)));
        if (c > int64_t(header->dwBufferLength)) {
            c = header->dwBufferLength;
            gapMs = int32_t(std::trunc(double(gapMs) - double(c) * 1000.0 / double(SilenceSize)));
        } else {
            gapMs = 0;
        }
        c -= c % block;
        if (c <= 0)
            break; // no whole block fits: nothing would ever be filled
        bool ok;
        if (m_capture.ClickMixTime() > -1 && header->lpData) {
            header->dwBytesRecorded = uint32_t(c);
            std::memcpy(header->lpData, Silence.data(), size_t(c));
            m_capture.MixClickSound(header);
            ok = sink.Append(header->lpData, uint32_t(c), OutFormat);
        } else {
            ok = sink.Append(Silence.data(), uint32_t(c), OutFormat);
        }
        if (!ok && rules.fillFailure == TimelineFillFailure::StopFilling)
            break;
    }
}

// Silence until the written end reaches `toMs` (to within a block); a gap
// counts up to a second at a time.
void TAudioTimeline::FillSilenceTo(IAudioTimelineSink& sink, int64_t toMs, const plat::riff::WaveFormatEx& format)
{
    for (int i = 0; i < 64; ++i) {
        const uint32_t bytes = TimelineSilenceBytes(TimelineGapMs(toMs, sink.WrittenEndMs()), SilenceSize,
                                                    format.nBlockAlign);
        if (bytes == 0 || bytes > Silence.size() || !sink.Append(Silence.data(), bytes, format))
            break;
    }
}

void TAudioTimeline::WriteAudioBuffer(IAudioTimelineSink& sink, plat::WAVEHDR* header, const AudioTimelineRules& rules)
{
    if (!header)
        return;
    const int32_t msPerBuffer = m_capture.MsPerAudioBuffer;
    const int32_t bufStart =
        int32_t(uint32_t(header->dwUser) - m_capture.StartTime.load() - uint32_t(msPerBuffer));
    AudioBufStart = bufStart;
    const int32_t gap = TimelineGapMs(bufStart, sink.WrittenEndMs());

    if (VistaOrLater && header->dwBytesRecorded == uint32_t(kNoDataMarker)) {
        AudioAfterNoData = true;
        FillSilentPeriod(sink, header, gap, rules);
        return;
    }
    // A count past the buffer is not ours to read.
    const uint32_t bytes = std::min(header->dwBytesRecorded, header->dwBufferLength);

    // Sound goes on where the sound before it ended: however late it came,
    // nothing of it was missing (what the source lost reaches us as silence
    // of its length). Only where the source had no sound before it does
    // silence stand up to where it began.
    if (AudioAfterNoData.exchange(false) && gap >= kTimelineSilenceMs) {
        const uint32_t c = TimelineSilenceBytes(gap, SilenceSize, OutFormat.nBlockAlign);
        // a failed append was reported by the sink's writer (ReportFileStop)
        if (c > 0 && c <= Silence.size())
            (void)sink.Append(Silence.data(), c, OutFormat);
    }
    if (m_capture.ClickMixTime() > -1)
        m_capture.MixClickSound(header);
    if (TAudioDrawClass* feed = m_capture.LevelFeed(); feed && feed->Active())
        feed->FeedWaveBuffer(header, msPerBuffer);
    if (bytes > 0 && header->lpData)
        (void)sink.Append(header->lpData, bytes, OutFormat); // reported like the silence's
}

void TAudioTimeline::WriteClickSound(IAudioTimelineSink& sink, bool clicked, const AudioTimelineRules& rules)
{
    if (m_capture.AudioRecording) {
        if (clicked)
            m_capture.SetClickMix(m_capture.ElapsedMs, 0);
        return;
    }
    const TClickSound& click = m_capture.Click;
    const int32_t elapsedMs = m_capture.ElapsedMs;
    const int32_t gap = TimelineGapMs(elapsedMs, sink.WrittenEndMs());
    if (clicked && Written(gap, rules)) {
        // The click goes where it was pressed: silence up to the press, however
        // small or large the gap, or it lands up to 150 ms (after a stalled
        // frame, seconds) early.
        FillSilenceTo(sink, elapsedMs, click.ClickFormat);
    } else if (gap >= kTimelineSilenceMs) {
        const uint32_t c = TimelineSilenceBytes(gap, SilenceSize, click.ClickFormat.nBlockAlign);
        // a failed append was reported by the sink's writer (ReportFileStop)
        if (c > 0 && c <= Silence.size())
            (void)sink.Append(Silence.data(), c, click.ClickFormat);
    }
    if (Written(gap, rules) && clicked && click.ClickSize > 0 && click.ClickData.size() >= size_t(click.ClickSize)) {
        const int64_t placedMs = sink.WrittenEndMs();
        // a failed append was reported as above
        if (sink.Append(click.ClickData.data(), uint32_t(click.ClickSize), click.ClickFormat))
            if (plat::IDiagnostics* diagnostics = plat::CurrentPlatform().diagnostics)
                diagnostics->ClickPlaced(elapsedMs, placedMs);
    }
}

void TAudioTimeline::FillToStop(IAudioTimelineSink& sink, int64_t stopMs)
{
    FillSilenceTo(sink, stopMs, OutFormat);
}

bool TAudioPositionSink::Append(const uint8_t* data, uint32_t bytes, const plat::riff::WaveFormatEx& format)
{
    if (bytes == 0 || !WriteAt(data, bytes, m_position100ns))
        return false;
    // A zero byte rate would divide; such a format cannot be written anyway.
    if (format.nAvgBytesPerSec != 0)
        m_position100ns += uint64_t(bytes) * 10000000ull / format.nAvgBytesPerSec;
    return true;
}
