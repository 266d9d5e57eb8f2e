#pragma once
// The audio time line of the capture types. Recorded sound is placed by the
// count of samples delivered: each buffer goes on at the end of the sound
// written so far (E), however late it came, and none is dropped. Silence
// stands only for time the source had no sound: a loopback period without
// sound (the marker kNoDataMarker) is filled up to its time while more than
// 10 ms are missing, and the sound after such a period gets silence up to
// where it began when that is 150 ms or more after E (at most 1000 ms per
// buffer). Sound the source lost reaches the time line as silence of its
// length. A pending click is mixed into whatever is written. Without
// recorded sound the click alone forms the track.
//
// The time line is a part of its capture object (Timeline): it keeps the
// output format and its second of silence, and reads the capture's clock,
// its click sound and its level feed. Each capture type gives its writer as
// a sink. The operations run on the thread that calls them
// (WriteAudioBuffer: an audio thread; the click-only branch: the
// user-interface thread); a sink that is also fed frames from another
// thread locks its writer itself.

#include "platform/riff/RiffFormats.h"
#include "platform/wave/WaveTypes.h"

#include <atomic>
#include <cstdint>
#include <vector>

class TCapTypeRootClass;

inline constexpr int32_t kTimelineGapCapMs = 1000;
inline constexpr int32_t kTimelineSilenceMs = 150; // silence from this gap on
inline constexpr int32_t kTimelineDropMs = -150;   // dropped below this gap
inline constexpr int32_t kTimelineFillStopMs = 10; // a marker fills while more is missing

class IAudioTimelineSink {
public:
    virtual ~IAudioTimelineSink() = default;
    // End of the sound written so far, in ms of the recording.
    virtual int64_t WrittenEndMs() = 0;
    // Appends `bytes` of PCM in `format` (the capture's OutFormat, or the
    // click's format on the click-only track); false when nothing went in.
    [[nodiscard]] virtual bool Append(const uint8_t* data, uint32_t bytes, const plat::riff::WaveFormatEx& format) = 0;
};

// How a type treats the edges of the click-only track: the encoder types
// write a click exactly 150 ms early and stop filling a silent period at a
// failed append; the AVI types drop it and keep filling.
enum class TimelineEdge { WriteAt150, DropAt150 };
enum class TimelineFillFailure { StopFilling, KeepFilling };

struct AudioTimelineRules {
    TimelineEdge edge = TimelineEdge::WriteAt150;
    TimelineFillFailure fillFailure = TimelineFillFailure::StopFilling;
};
inline constexpr AudioTimelineRules kAviTimelineRules{TimelineEdge::DropAt150, TimelineFillFailure::KeepFilling};

// (start - writtenEnd), capped at 1000 ms above.
int32_t TimelineGapMs(int64_t startMs, int64_t writtenEndMs);
// Bytes of silence for a gap: trunc(gap x 0.001 x silenceSize) cut down to
// whole blocks; 0 for no gap, no silence or no block size.
uint32_t TimelineSilenceBytes(int32_t gapMs, int32_t silenceSize, uint16_t blockAlign);

class TAudioTimeline {
public:
    explicit TAudioTimeline(TCapTypeRootClass& capture) : m_capture(capture) {}
    TAudioTimeline(const TAudioTimeline&) = delete;
    TAudioTimeline& operator=(const TAudioTimeline&) = delete;

    // The root's slot 2: the output format and one second of silence in it
    // (none for a format whose rate is 0 or implausibly high).
    void SetAudioFormat(const plat::riff::WaveFormatEx& format);
    // One recorded buffer (slot 6 of the capture types). Sets AudioBufStart.
    void WriteAudioBuffer(IAudioTimelineSink& sink, plat::WAVEHDR* header, const AudioTimelineRules& rules = {});
    // At a stop: silence after the last buffer up to `stopMs`, so the sound
    // lasts as long as the picture.
    void FillToStop(IAudioTimelineSink& sink, int64_t stopMs);
    // After each written frame while a click is prepared (slot 5). On the
    // click-only track a press first gets silence up to its own time.
    void WriteClickSound(IAudioTimelineSink& sink, bool clicked, const AudioTimelineRules& rules = {});
    // Frees the silence block.
    void Release();

    // Set before the start (SetAudioFormat), read by the writing thread.
    plat::riff::WaveFormatEx OutFormat{};
    std::vector<uint8_t> Silence;
    int32_t SilenceSize = 0;
    // Start of the buffer being written, ms of the recording; the click
    // mixing of the same thread reads it.
    std::atomic<int32_t> AudioBufStart{0};
    // The last buffer taken was a period without sound.
    std::atomic<bool> AudioAfterNoData{false};

private:
    void FillSilentPeriod(IAudioTimelineSink& sink, plat::WAVEHDR* header, int32_t gapMs,
                          const AudioTimelineRules& rules);
    void FillSilenceTo(IAudioTimelineSink& sink, int64_t toMs, const plat::riff::WaveFormatEx& format);

    TCapTypeRootClass& m_capture;
};

// A sink for writers that stamp sound with its time: it keeps the 100-ns
// position of the end of what was written and moves it on by each append.
class TAudioPositionSink : public IAudioTimelineSink {
public:
    int64_t WrittenEndMs() override { return int64_t(m_position100ns / 10000); }
    [[nodiscard]] bool Append(const uint8_t* data, uint32_t bytes, const plat::riff::WaveFormatEx& format) override;
    uint64_t AudioPosition() const { return m_position100ns; }

protected:
    // Writes the bytes at `position100ns`; false when nothing was written.
    [[nodiscard]] virtual bool WriteAt(const uint8_t* data, uint32_t bytes, uint64_t position100ns) = 0;

private:
    uint64_t m_position100ns = 0;
};
