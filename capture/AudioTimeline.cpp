#include "capture/AudioTimeline.h"

#include "capture/AudioDrawClass.h"
#include "core/RunState.h"
#include "platform/Diagnostics.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool Written(int32_t gapMs, const AudioTimelineRules& rules)
{
    return rules.edge == TimelineEdge::WriteAt150 ? gapMs >= kTimelineDropMs : gapMs > kTimelineDropMs;
}

void FillSilentPeriod(TCapTypeRootClass& capture, IAudioTimelineSink& sink, plat::WAVEHDR* header, int32_t gapMs,
                      const AudioTimelineRules& rules)
{
    const int32_t silenceSize = capture.SilenceSize;
    if (silenceSize <= 0 || capture.Silence.size() < size_t(silenceSize))
        return;
    const uint16_t block = std::max<uint16_t>(uint16_t(capture.OutFormat.nBlockAlign), 1);
    while (gapMs > kTimelineFillStopMs) {
        int64_t c = int64_t(std::trunc(double(gapMs) * 0.001 * double(silenceSize)));
        if (c > int64_t(header->dwBufferLength)) {
            c = header->dwBufferLength;
            gapMs = int32_t(std::trunc(double(gapMs) - double(c) * 1000.0 / double(silenceSize)));
        } else {
            gapMs = 0;
        }
        c -= c % block;
        if (c <= 0)
            break; // no whole block fits: nothing would ever be filled
        bool ok;
        if (capture.ClickMixTime() > -1 && header->lpData) {
            header->dwBytesRecorded = uint32_t(c);
            std::memcpy(header->lpData, capture.Silence.data(), size_t(c));
            capture.MixClickSound(header);
            ok = sink.Append(header->lpData, uint32_t(c), capture.OutFormat);
        } else {
            ok = sink.Append(capture.Silence.data(), uint32_t(c), capture.OutFormat);
        }
        if (!ok && rules.fillFailure == TimelineFillFailure::StopFilling)
            break;
    }
}

// Silence until the written end reaches `toMs` (to within a block); a gap
// counts up to a second at a time.
void FillSilenceTo(TCapTypeRootClass& capture, IAudioTimelineSink& sink, int64_t toMs,
                   const plat::riff::WaveFormatEx& format)
{
    for (int i = 0; i < 64; ++i) {
        const uint32_t bytes =
            TimelineSilenceBytes(TimelineGapMs(toMs, sink.WrittenEndMs()), capture.SilenceSize, format.nBlockAlign);
        if (bytes == 0 || bytes > capture.Silence.size() || !sink.Append(capture.Silence.data(), bytes, format))
            break;
    }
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

void TimelineWriteAudioBuffer(TCapTypeRootClass& capture, IAudioTimelineSink& sink, plat::WAVEHDR* header,
                              const AudioTimelineRules& rules)
{
    if (!header)
        return;
    const int32_t msPerBuffer = capture.MsPerAudioBuffer;
    const int32_t bufStart = int32_t(uint32_t(header->dwUser) - capture.StartTime.load() - uint32_t(msPerBuffer));
    capture.AudioBufStart = bufStart;
    const int32_t gap = TimelineGapMs(bufStart, sink.WrittenEndMs());

    if (VistaOrLater && header->dwBytesRecorded == uint32_t(kNoDataMarker)) {
        capture.AudioAfterNoData = true;
        FillSilentPeriod(capture, sink, header, gap, rules);
        return;
    }
    // A count past the buffer is not ours to read.
    const uint32_t bytes = std::min(header->dwBytesRecorded, header->dwBufferLength);

    // Sound goes on where the sound before it ended: however late it came,
    // nothing of it was missing (what the source lost reaches us as silence
    // of its length). Only where the source had no sound before it does
    // silence stand up to where it began.
    if (capture.AudioAfterNoData.exchange(false) && gap >= kTimelineSilenceMs) {
        const uint32_t c = TimelineSilenceBytes(gap, capture.SilenceSize, capture.OutFormat.nBlockAlign);
        // a failed append was reported by the sink's writer (ReportFileStop)
        if (c > 0 && c <= capture.Silence.size())
            (void)sink.Append(capture.Silence.data(), c, capture.OutFormat);
    }
    if (capture.ClickMixTime() > -1)
        capture.MixClickSound(header);
    if (TAudioDrawClass* feed = capture.LevelFeed(); feed && feed->Active())
        feed->FeedWaveBuffer(header, msPerBuffer);
    if (bytes > 0 && header->lpData)
        (void)sink.Append(header->lpData, bytes, capture.OutFormat); // reported like the silence's
}

void TimelineWriteClickSound(TCapTypeRootClass& capture, IAudioTimelineSink& sink, bool clicked,
                             const AudioTimelineRules& rules)
{
    if (capture.AudioRecording) {
        if (clicked)
            capture.SetClickMix(capture.ElapsedMs, 0);
        return;
    }
    const int32_t gap = TimelineGapMs(capture.ElapsedMs, sink.WrittenEndMs());
    if (clicked && Written(gap, rules)) {
        // The click goes where it was pressed: silence up to the press, however
        // small or large the gap, or it lands up to 150 ms (after a stalled
        // frame, seconds) early.
        FillSilenceTo(capture, sink, capture.ElapsedMs, capture.ClickFormat);
    } else if (gap >= kTimelineSilenceMs) {
        const uint32_t c = TimelineSilenceBytes(gap, capture.SilenceSize, capture.ClickFormat.nBlockAlign);
        // a failed append was reported by the sink's writer (ReportFileStop)
        if (c > 0 && c <= capture.Silence.size())
            (void)sink.Append(capture.Silence.data(), c, capture.ClickFormat);
    }
    if (Written(gap, rules) && clicked && capture.ClickSize > 0
        && capture.ClickData.size() >= size_t(capture.ClickSize)) {
        const int64_t placedMs = sink.WrittenEndMs();
        // a failed append was reported as above
        if (sink.Append(capture.ClickData.data(), uint32_t(capture.ClickSize), capture.ClickFormat))
            if (plat::IDiagnostics* diagnostics = plat::CurrentPlatform().diagnostics)
                diagnostics->ClickPlaced(int32_t(capture.ElapsedMs.load()), placedMs);
    }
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

void TimelineFillToStop(TCapTypeRootClass& capture, IAudioTimelineSink& sink, int64_t stopMs)
{
    FillSilenceTo(capture, sink, stopMs, capture.OutFormat);
}
