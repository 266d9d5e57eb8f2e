#include "capture/CapTypeRmClass.h"

#include "capture/AudioFormatUtil.h"
#include "capture/CaptureResources.h"
#include "capture/CaptureStart.h"
#include "capture/EncoderCaptureStart.h"
#include "core/MessageBoxes.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "media/AutoBitrate.h"
#include "media/RealAudioCodec.h"
#include "media/RmEncoderClass.h"
#include "platform/acm/PcmConverter.h"
#include "platform/acm/WaveFormat.h"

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
        if (m_owner.FileStopped())
            return false;
        plat::rm::SamplePtr sample;
        if (plat::rm::Failed(encoder->AllocSample(bytes, sample)) || !sample || !sample->Data())
            return false;
        std::memcpy(sample->Data(), data, bytes);
        const uint64_t end = position100ns + uint64_t(bytes) * 10000000ull / format->nAvgBytesPerSec;
        if (plat::rm::Failed(sample->SetTime(int64_t(position100ns / 10000), int64_t(end / 10000))))
            return false;
        // S_FALSE: the encoder is behind; the time line fills the piece later.
        const plat::rm::HRESULT r = encoder->WriteAudioSample(sample);
        if (plat::rm::Failed(r))
            m_owner.CheckEncoderFile();
        return r == plat::rm::S_OK;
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
        // The sound's share as the file carries it: the producer writes AC-3
        // at a rate of its own, and gives the picture what the audience has
        // beyond that share.
        plat::riff::WaveFormatEx sound = plat::riff::ReadWaveFormat(RmWaveFormat, kRecFormatBytes);
        if (!AudioRec) {
            sound = ClickSoundFormat;
            (void)ChooseRealAudioCodec(RmAudioCodecId, RmAudioEncodingMode, RmAudioBitrateType, sound, true);
        } else if (sound.wFormatTag != plat::riff::kWaveFormatPcm) {
            SetDefaultPcmFormat(&sound);
        }
        const int32_t audio = plat::rm::SoundAsWritten(sound.nChannels, sound.nSamplesPerSec).bitRate;
        AvgBitrate += audio;
        MaxBitrate += audio;
    }
}

bool TCapTypeRootRmClass::CopyClickSound()
{
    if (ClickSoundSize < 1 || ClickSoundData.size() < size_t(ClickSoundSize)
        || ClickSoundFormat.wFormatTag != plat::riff::kWaveFormatPcm)
        return false;
    // The click goes in as the encoder takes sound: the RealAudio choice's
    // channels, 16 or 32 bits and rate, whatever the click file holds.
    plat::riff::WaveFormatEx target = ClickSoundFormat;
    target.cbSize = 0;
    (void)ChooseRealAudioCodec(RmAudioCodecId, RmAudioEncodingMode, RmAudioBitrateType, target, true);
    const std::vector<uint8_t> to = plat::FormatBytes(target);
    return Click.ConvertLoaded(to.data(), to.size());
}

void TCapTypeRootRmClass::CheckEncoderFile()
{
    if (!Encoder || FileStopped())
        return;
    if (const int error = Encoder->FileError(); error != 0)
        ReportFileStop(error > 0 ? FileStopReasonOfErrno(error) : FileStopReason::WriteError, std::max(error, 0));
}

void TCapTypeRootRmClass::WriteAudioBuffer(plat::WAVEHDR* header)
{
    if (!Encoder)
        return;
    FormatSink sink(*m_sink, m_sink->format);
    Timeline.WriteAudioBuffer(sink, header);
}

void TCapTypeRootRmClass::HandToEncoder(TFrameQueue::Frame& frame)
{
    if (!Encoder || FileStopped())
        return;
    // The pin makes its picture of the frame before it returns, so the
    // slot's bytes are lent rather than copied again.
    const auto sample = std::make_shared<plat::rm::MediaSample>(
        plat::rm::MediaSample::Lent{}, static_cast<const uint8_t*>(frame.bits.data()), uint32_t(frame.bits.size()));
    if (plat::rm::Failed(sample->SetTime(frame.placeMs, frame.placeMs + FrameMs / 2)))
        return;
    // S_FALSE: the encoder is behind and the frame is skipped, not counted.
    const plat::rm::HRESULT r = Encoder->WriteVideoSample(sample);
    if (r == plat::rm::S_OK)
        FramesWritten += 1;
    else if (plat::rm::Failed(r))
        CheckEncoderFile();
}

void TCapTypeRootRmClass::FinishRmEncoder()
{
    m_frames.Stop(FileStopped() ? TFrameQueue::AtStop::Drop : TFrameQueue::AtStop::Drain);
    if (!Encoder)
        return;
    const plat::ErrorOr<void> closed = Encoder->Close(double(ElapsedMs / 1000 + 1), 0);
    // What the file holds, not what was handed over.
    FramesWritten = int32_t(Encoder->PicturesInFile());
    CheckEncoderFile();
    // A file that could not be finished is told of also when the stop has
    // already ended Recording; a start that made no file has nothing to tell.
    if (closed.IsError() && Encoder->Opened() && !FileStopped())
        ReportFileStop(FileStopReason::WriteError); // a write's errno was told just above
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
        Timeline.FillToStop(sink, stopMs);
    }
    ReleaseCaptureResources();
    CloseRmEncoder();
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
                            RmCodecSpeed, OutRowOrder);
    if (AudioRecording || Click.ClickReady) {
        const plat::riff::WaveFormatEx sound = EncoderSoundFormat(*this);
        Encoder->SetAudioParams(RmAudioCodecId, RmAudioEncodingMode, RmAudioBitrateType, &sound);
    }
    Encoder->SetMetadata(InfoTitle, InfoAuthor, InfoCopyright);
    if (plat::rm::Failed(Encoder->Open(FileName))) {
        ReportStartFailure(*this, Encoder->LastError());
        StopAudioCapture();
        return;
    }
    m_frames.Start([this](TFrameQueue::Frame& frame) { HandToEncoder(frame); });
    BeginRecording();
}

void TCapTypeRmClass::WriteVideoFrame()
{
    if (!Encoder || FileStopped())
        return;
    CheckEncoderFile(); // a write of the encode thread may have failed
    // Only a frame of the output size and depth is handed on, never past its
    // end; its picture is made on the frame thread.
    if (!FileStopped() && FrameBits && FrameMatchesOutput() && FrameImageBytes() >= size_t(FrameBytes)
        && FrameBytes > 0)
        HandFrameOn(m_frames, size_t(FrameBytes));
    if (Click.ClickReady)
        CheckMouseClick();
}

void TCapTypeRmClass::WriteClickSound(bool newClick)
{
    if (!Encoder)
        return;
    FormatSink sink(*m_sink, m_sink->format);
    Timeline.WriteClickSound(sink, newClick);
}

std::unique_ptr<TCapTypeRootClass> MakeRmCaptureType(const CaptureClassChoice&)
{
    return std::make_unique<TCapTypeRmClass>();
}
