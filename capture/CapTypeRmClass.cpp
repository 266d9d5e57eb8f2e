#include "capture/CapTypeRmClass.h"

#include "capture/AudioFormatUtil.h"
#include "capture/CaptureStart.h"
#include "capture/EncoderCaptureStart.h"
#include "core/MessageBoxes.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "media/AudioBitrateEstimates.h"
#include "media/AutoBitrate.h"
#include "media/RmEncoderClass.h"

#include <algorithm>
#include <cstring>

// Sound as media samples: each piece starts where the sound written so far
// ends and lasts its bytes at the format's rate.
class TCapTypeRootRmClass::Sink final : public TAudioPositionSink {
public:
    explicit Sink(TCapTypeRootRmClass& owner) : m_owner(owner) {}
    const plat::riff::WaveFormatEx* format = nullptr;

protected:
    bool WriteAt(const uint8_t* data, uint32_t bytes, uint64_t position100ns) override
    {
        TRmEncoderClass* encoder = m_owner.Encoder.get();
        if (!encoder || !data || bytes == 0 || !format || format->nAvgBytesPerSec == 0)
            return false;
        plat::rm::SamplePtr sample;
        if (plat::rm::Failed(encoder->AllocSample(bytes, sample)) || !sample || !sample->Data())
            return false;
        std::memcpy(sample->Data(), data, bytes);
        const uint64_t end = position100ns + uint64_t(bytes) * 10000000ull / format->nAvgBytesPerSec;
        sample->SetTime(int64_t(position100ns / 10000), int64_t(end / 10000));
        return !plat::rm::Failed(encoder->WriteAudioSample(sample));
    }

private:
    TCapTypeRootRmClass& m_owner;
};

namespace {

// The sink with the format of what is appended.
class FormatSink final : public IAudioTimelineSink {
public:
    explicit FormatSink(TAudioPositionSink& inner, const plat::riff::WaveFormatEx*& slot) : m_inner(inner), m_slot(slot) {}
    int64_t WrittenEndMs() override { return m_inner.WrittenEndMs(); }
    bool Append(const uint8_t* data, uint32_t bytes, const plat::riff::WaveFormatEx& format) override
    {
        m_slot = &format;
        return m_inner.Append(data, bytes, format);
    }

private:
    TAudioPositionSink& m_inner;
    const plat::riff::WaveFormatEx*& m_slot;
};

} // namespace

TCapTypeRootRmClass::TCapTypeRootRmClass() : m_sink(std::make_unique<Sink>(*this))
{
    TypeCode = kTypeCodeRootRm;
    Encoder = std::make_unique<TRmEncoderClass>();
}

TCapTypeRootRmClass::~TCapTypeRootRmClass() = default;

uint64_t TCapTypeRootRmClass::AudioPosition() const { return m_sink->AudioPosition(); }

void TCapTypeRootRmClass::AdjustColorDepth() { ColorBits = std::clamp<int32_t>(ColorBits, 16, 32); }

void TCapTypeRootRmClass::SelectAudioFormat()
{
    if (plat::riff::ReadWaveFormat(RmWaveFormat, kRecFormatBytes).wFormatTag == plat::riff::kWaveFormatPcm)
        std::memcpy(RecFormat.data(), RmWaveFormat, kRecFormatBytes);
    else
        SetDefaultPcmFormat(RecFormat.data(), RecFormat.size());
}

void TCapTypeRootRmClass::ApplyAutoBitrate()
{
    if (!IsVideo)
        return;
    AvgBitrate = RmAvgBps;
    MaxBitrate = RmMaxBps;
    KeyInterval = RmKeyInterval;
    int32_t bitrate = AvgBitrate, keySeconds = KeyInterval;
    if (GetAutoRmSettings(OutWidth * OutHeight, bitrate, keySeconds)) {
        AvgBitrate = bitrate;
        KeyInterval = keySeconds;
        MaxBitrate = 2 * AvgBitrate;
    }
    if (AudioRec || MouseSoundAdd) {
        // The sound's share as the RealAudio table gives it for the stored choices.
        const int32_t audio = std::max(RmAudioBitrate(RmAudioCodecId, RmAudioEncodingMode, RmAudioBitrateType,
                                                      plat::riff::ReadWaveFormat(RmWaveFormat, kRecFormatBytes)),
                                       0);
        AvgBitrate += audio;
        MaxBitrate += audio;
    }
}

void TCapTypeRootRmClass::WriteAudioBuffer(plat::WAVEHDR* header)
{
    if (!Encoder)
        return;
    FormatSink sink(*m_sink, m_sink->format);
    TimelineWriteAudioBuffer(*this, sink, header);
}

void TCapTypeRootRmClass::FinishRmEncoder()
{
    if (!Encoder)
        return;
    const plat::rm::HRESULT r = Encoder->Close(double(ElapsedMs / 1000 + 1), 0);
    if (plat::rm::Failed(r) && Recording.load())
        FinishError = "The RealMedia file " + FileName + " could not be finished properly. "
                      + Encoder->LastError();
}

void TCapTypeRootRmClass::CloseRmEncoder()
{
    FinishRmEncoder();
    Encoder.reset();
}

void TCapTypeRootRmClass::ShutdownCapture()
{
    const bool ending = Recording && Started();
    const int64_t stopMs = ending ? StopTimeMs() : 0;
    StopAudioCapture(); // the last buffers are in before the end of the streams
    if (ending && AudioRecording && Encoder) {
        FormatSink sink(*m_sink, m_sink->format);
        TimelineFillToStop(*this, sink, stopMs);
    }
    ReleaseCaptureResources();
    CloseRmEncoder();
    if (!FinishError.empty())
        ShowInfoBox(FinishError);
    PlayStopSound();
    TCapTypeRootClass::ShutdownCapture();
}

// ---- the RealMedia type ----

TCapTypeRmClass::TCapTypeRmClass()
{
    TypeCode = kTypeCodeRm;
    IsVideo = true;
}

void TCapTypeRmClass::SetFileName(const std::string& name)
{
    TCapTypeRootClass::SetFileName(name);
    FileName += ".rm";
}

void TCapTypeRmClass::StartRecording()
{
    if (!PrepareCapture())
        return;
    FrameBytes = ((OutWidth * ColorBits + 31) / 32) * 4 * OutHeight;
    FrameMs = 1000 / std::max<int32_t>(CapFps, 1);
    if (!Encoder) {
        ReportStartFailure(*this, "");
        return;
    }
    PrepareEncoderSound(*this);
    Encoder->SetBitrateParams(RmEncodingTypeV, AvgBitrate, MaxBitrate, RmVbrQuality);
    Encoder->SetVideoParams(OutWidth, OutHeight, ColorBits, CapFps, RmVideoCodecId, RmVideoEncodingMode, KeyInterval,
                            RmCodecSpeed);
    if (AudioRecording || ClickReady) {
        const plat::riff::WaveFormatEx sound = EncoderSoundFormat(*this);
        Encoder->SetAudioParams(RmAudioCodecId, RmAudioEncodingMode, RmAudioBitrateType, &sound);
    }
    Encoder->SetMetadata(InfoTitle, InfoAuthor, InfoCopyright);
    if (plat::rm::Failed(Encoder->Open(FileName))) {
        ReportStartFailure(*this, Encoder->LastError());
        StopAudioCapture();
        return;
    }
    BeginRecording();
}

void TCapTypeRmClass::WriteVideoFrame()
{
    if (!Encoder)
        return;
    // Only a frame of the output size and depth is copied, never past its end.
    if (FrameBits && FrameMatchesOutput() && FrameImageBytes() >= size_t(FrameBytes) && FrameBytes > 0) {
        plat::rm::SamplePtr sample;
        if (!plat::rm::Failed(Encoder->AllocSample(uint32_t(FrameBytes), sample)) && sample && sample->Data()) {
            std::memcpy(sample->Data(), FrameBits, size_t(FrameBytes));
            sample->SetTime(PlaceMs, PlaceMs + FrameMs / 2);
            if (!plat::rm::Failed(Encoder->WriteVideoSample(sample)))
                FramesWritten += 1;
        }
    }
    if (ClickReady)
        CheckMouseClick();
}

void TCapTypeRmClass::WriteClickSound(bool newClick)
{
    if (!Encoder)
        return;
    FormatSink sink(*m_sink, m_sink->format);
    TimelineWriteClickSound(*this, sink, newClick);
}

void InstallRmCaptureTypes()
{
    SetCaptureTypeFactory(CaptureClassKind::Rm,
                          [](const CaptureClassChoice&) { return std::make_unique<TCapTypeRmClass>(); });
}
