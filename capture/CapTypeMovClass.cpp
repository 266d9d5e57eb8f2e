#include "capture/CapTypeMovClass.h"

#include "capture/AudioFormatUtil.h"
#include "capture/CaptureResources.h"
#include "capture/CaptureStart.h"
#include "capture/EncoderCaptureStart.h"
#include "capture/FileStop.h"
#include "capture/WaveConvertClass.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "media/AutoBitrate.h"
#include "media/Mp3VbrEncoderClass.h"
#include "media/QtEncoderClass.h"
#include "platform/acm/WaveFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The encoder as the audio time line sees it: sound is appended in order and
// its end is counted from the bytes; with MP3 the encoder's own delay counts
// as written.
class TCapTypeRootMovClass::Sink final : public TAudioPositionSink {
public:
    explicit Sink(TCapTypeRootMovClass& owner) : m_owner(owner) {}

    int64_t WrittenEndMs() override
    {
        int64_t end = TAudioPositionSink::WrittenEndMs();
        if (m_owner.Mp3Audio && m_owner.Encoder)
            end += m_owner.Encoder->encoderDelayMs;
        return end;
    }
    // The click-only track has no MP3 delay.
    int64_t PlainEndMs() { return TAudioPositionSink::WrittenEndMs(); }

protected:
    bool WriteAt(const uint8_t* data, uint32_t bytes, uint64_t) override
    {
        if (!m_owner.Encoder || m_owner.FileStopped())
            return false;
        if (m_owner.Encoder->AddAudio(data, bytes) != 0) {
            m_owner.ReportWriteFailure();
            return false;
        }
        return true;
    }

private:
    TCapTypeRootMovClass& m_owner;
};

namespace {

// A click-only track: the time line's click rules without the MP3 delay.
// The end moves on with each append (a press fills silence up to itself).
class PlainEndSink final : public IAudioTimelineSink {
public:
    PlainEndSink(IAudioTimelineSink& inner, int64_t end) : m_inner(inner), m_delay(inner.WrittenEndMs() - end) {}
    int64_t WrittenEndMs() override { return m_inner.WrittenEndMs() - m_delay; }
    bool Append(const uint8_t* data, uint32_t bytes, const plat::riff::WaveFormatEx& format) override
    {
        return m_inner.Append(data, bytes, format);
    }

private:
    IAudioTimelineSink& m_inner;
    int64_t m_delay;
};

// What the user reads when the movie's codec cannot code the capture size.
std::string SizeProblemText(plat::qt::VideoSizeProblem problem, uint32_t codec, int32_t width, int32_t height)
{
    using P = plat::qt::VideoSizeProblem;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    switch (problem) {
    case P::NoEncoder: return LangStr("QX_Faults", "MovNoEncoder") + " " + plat::qt::FccText(codec);
    case P::OutOfRange: return LangStr("QX_Faults", "MovSizeOutOfRange") + " " + size;
    case P::DvNtscOnly: return LangStr("QX_Faults", "MovSizeDvNtsc") + " " + size;
    case P::DvPalOnly: return LangStr("QX_Faults", "MovSizeDvPal") + " " + size;
    case P::H263SizesOnly: return LangStr("QX_Faults", "MovSizeH263") + " " + size;
    case P::EvenSizeOnly: return LangStr("QX_Faults", "MovSizeEven") + " " + size;
    case P::Fits: break;
    }
    return "";
}

} // namespace

TCapTypeRootMovClass::TCapTypeRootMovClass() : m_sink(std::make_unique<Sink>(*this))
{
    TypeCode = kTypeCodeRootMov;
    Encoder = std::make_unique<TQtMp3EncoderClass>();
    Mp3Audio = uint32_t(MovAudioCodecType) == kQtMp3Codec;
}

TCapTypeRootMovClass::~TCapTypeRootMovClass() = default;

uint64_t TCapTypeRootMovClass::AudioPosition() const { return m_sink->AudioPosition(); }

void TCapTypeRootMovClass::AdjustColorDepth() { ColorBits = std::clamp<int32_t>(ColorBits, 16, 32); }

void TCapTypeRootMovClass::SelectAudioFormat()
{
    if (!Mp3Audio) {
        const plat::riff::WaveFormatEx stored = plat::riff::ReadWaveFormat(MovWaveFormat, kRecFormatBytes);
        if (stored.wFormatTag == plat::riff::kWaveFormatPcm)
            std::memcpy(RecFormat.data(), MovWaveFormat, kRecFormatBytes);
        else
            SetPcmFormat(RecFormat.data(), RecFormat.size(), 24000);
        return;
    }
    std::memcpy(RecFormat.data(), Mp3WaveFormat, kRecFormatBytes);
    plat::riff::WaveFormatEx f = RecFormatFields();
    // MP3 frames at these rates have no padding, so packets stay whole.
    struct Step {
        uint32_t from, to;
        uint16_t mono, stereo;
    };
    static const Step steps[] = {{11025, 12000, 16, 32}, {22050, 24000, 32, 64}, {44100, 48000, 64, 128}};
    for (const Step& s : steps) {
        if (f.nSamplesPerSec != s.from)
            continue;
        f.nSamplesPerSec = s.to;
        Mp3Bitrate = std::max<uint16_t>(Mp3Bitrate, f.nChannels <= 1 ? s.mono : s.stereo);
        f.nBlockAlign = uint16_t(f.nChannels * f.wBitsPerSample / 8);
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
        plat::riff::WriteWaveFormat(RecFormat.data(), f, plat::riff::kWaveFormatExBytes);
        break;
    }
}

void TCapTypeRootMovClass::GetAudioBufferSize(int32_t& size, bool& exact, int32_t buffersPerSecond)
{
    if (!Mp3Audio) {
        TCapTypeRootClass::GetAudioBufferSize(size, exact, buffersPerSecond);
        return;
    }
    const plat::riff::WaveFormatEx f = RecFormatFields();
    TMp3VbrEncoderClass probe;
    if (!probe.Open(f, Mp3Bitrate))
        return;
    const int64_t bytes = int64_t(f.wBitsPerSample / 8) * probe.SamplesPerChunk();
    if (bytes <= 0 || f.nAvgBytesPerSec == 0)
        return;
    size = int32_t(bytes);
    MsPerAudioBuffer = int32_t(std::trunc(1000.0 / (double(f.nAvgBytesPerSec) / double(bytes))));
    exact = true;
}

bool TCapTypeRootMovClass::CopyClickSound()
{
    const plat::riff::WaveFormatEx& from = ClickSoundFormat;
    if (ClickSoundSize < 1 || ClickSoundData.size() < size_t(ClickSoundSize)
        || from.wFormatTag != plat::riff::kWaveFormatPcm || from.wBitsPerSample == 8 || from.wBitsPerSample == 16)
        return TCapTypeRootClass::CopyClickSound();
    // The movie's sound takes 8 or 16 bits only: other clicks become 16-bit.
    plat::riff::WaveFormatEx to{};
    to.wFormatTag = plat::riff::kWaveFormatPcm;
    to.nChannels = from.nChannels;
    to.nSamplesPerSec = from.nSamplesPerSec;
    to.wBitsPerSample = 16;
    to.nBlockAlign = uint16_t(to.nChannels * 2);
    to.nAvgBytesPerSec = to.nBlockAlign * to.nSamplesPerSec;
    to.cbSize = 0;
    const std::vector<uint8_t> source = plat::FormatBytes(from);
    const std::vector<uint8_t> target = plat::FormatBytes(to);
    TWaveConvertClass converter;
    if (!converter.OpenConversion(source.data(), source.size(), target.data(), target.size(), uint32_t(ClickSoundSize))
        || !converter.ConvertChunk(uint32_t(ClickSoundSize), ClickSoundData.data()) || converter.ConvertedSize() == 0)
        return false;
    Click.Take({converter.ConvertedData(), converter.ConvertedData() + converter.ConvertedSize()}, to);
    return true;
}

void TCapTypeRootMovClass::ReportWriteFailure()
{
    const int error = Encoder ? Encoder->WriteErrorNumber() : 0;
    ReportFileStop(error != 0 ? FileStopReasonOfErrno(error) : FileStopReason::WriteError, error);
}

void TCapTypeRootMovClass::ApplyAutoBitrate()
{
    if (!IsVideo)
        return;
    VideoBitrate = MovAvgBps;
    KeyInterval = MovKeyInterval;
    int32_t bitrate = VideoBitrate, keySeconds = KeyInterval;
    if (GetAutoMovSettings(OutWidth * OutHeight, bitrate, keySeconds)) {
        VideoBitrate = bitrate;
        KeyInterval = keySeconds;
    }
}

void TCapTypeRootMovClass::WriteAudioBuffer(plat::WAVEHDR* header)
{
    if (!Encoder)
        return;
    Timeline.WriteAudioBuffer(*m_sink, header);
}

void TCapTypeRootMovClass::CodeFrame(TFrameQueue::Frame& frame)
{
    if (!Encoder || FileStopped())
        return;
    if (Encoder->AddVideoFrame(frame.bits.data(), frame.placeMs) == 0)
        FramesWritten += 1;
    else
        ReportWriteFailure();
}

void TCapTypeRootMovClass::CloseMovEncoder()
{
    m_frames.Stop(TFrameQueue::AtStop::Drain);
    if (!Encoder)
        return;
    // An object that only carried a start's settings opened no movie: its
    // close finishes nothing and has nothing to report.
    if (!Encoder->HasMovie() && !FileStopped()) {
        Encoder.reset();
        return;
    }
    // A movie that could not be finished keeps its whole fragments; the
    // user hears of it once, as of any file that stopped taking data, also
    // when the stop has already ended Recording.
    const bool failed = Encoder->Close() != 0 || FileStopped();
    if (failed)
        ReportWriteFailure();
    if (failed) {
        // What the recording counts is what the file keeps (the stop has
        // already ended Recording when the failure came during the capture).
        CountWhatTheFileHolds(Encoder->FramesInFile(), int64_t(Encoder->SecondsInFile() * 1000.0 + 0.5));
    } else if (Encoder->videoEnabled) {
        // The pictures in the movie, not those handed over: the coder
        // leaves out some that the rate cannot pay for.
        FramesWritten = int32_t(std::min<int64_t>(Encoder->FramesInFile(), INT32_MAX));
    }
    Encoder.reset();
}

void TCapTypeRootMovClass::ShutdownCapture()
{
    const bool ending = Recording && Started();
    const int64_t stopMs = ending ? StopTimeMs() : 0;
    StopAudioCapture(); // the last buffers are in before the close
    if (ending && AudioRecording && Encoder)
        Timeline.FillToStop(*m_sink, stopMs);
    ReleaseCaptureResources();
    CloseMovEncoder();
    PlayStopSound();
    TCapTypeRootClass::ShutdownCapture();
}

// ---- the MOV type ----

TCapTypeMovClass::TCapTypeMovClass()
{
    TypeCode = kTypeCodeMov;
    IsVideo = true;
}

void TCapTypeMovClass::SetFileName(const std::string& name)
{
    TCapTypeRootClass::SetFileName(name);
    FileName += ".mov";
}

void TCapTypeMovClass::StartRecording()
{
    if (!PrepareCapture())
        return;
    if (!Encoder) {
        ReportStartFailure(*this, "");
        return;
    }
    // The layer is started here when nobody did; on this system it is
    // always there.
    if (!QtAvailable && !QtSdkStartup()) {
        ReportStartFailure(*this, "");
        return;
    }
    const uint32_t codec = uint32_t(MovVideoCodecType);
    if (const auto problem = plat::qt::VideoSizeProblemOf(codec, OutWidth, OutHeight);
        problem != plat::qt::VideoSizeProblem::Fits) {
        ReportStartFailure(*this, SizeProblemText(problem, codec, OutWidth, OutHeight));
        return;
    }
    PrepareEncoderSound(*this);
    Encoder->SetVideoFormat(OutWidth, OutHeight, VideoBitrate, ColorBits, CapFps, codec, KeyInterval, MovCodecSpeed,
                            OutRowOrder);
    if (AudioRecording || Click.ClickReady) {
        const plat::riff::WaveFormatEx sound = EncoderSoundFormat(*this);
        // A recording whose sound the movie cannot take does not start silent.
        if (!Encoder->SetAudioFormat(uint32_t(MovAudioCodecType), &sound, Mp3Bitrate, Mp3EncModeMov)) {
            ReportStartFailure(*this, LangStr("QX_Faults", "MovSoundFormatRefused"));
            StopAudioCapture();
            return;
        }
    }
    Encoder->SetMetadata(InfoTitle, InfoAuthor, InfoCopyright, InfoDescription, InfoInformation);
    if (Encoder->Open(FileName) != 0) {
        ReportStartFailure(*this, "");
        StopAudioCapture();
        return;
    }
    m_frames.Start([this](TFrameQueue::Frame& frame) { CodeFrame(frame); });
    BeginRecording();
}

void TCapTypeMovClass::WriteVideoFrame()
{
    // A frame of another size or depth than the movie's is not read; only
    // a frame the movie took counts. Frames the engine made close together
    // may find their grid place taken: one whose next place lies ahead of
    // the recording's time is left out (the movie shows it skipped).
    // The frame is coded on the coder's thread; with the coder behind it is
    // skipped and counted, and its place stays to the frame before.
    if (Encoder && !FileStopped() && FrameBits && FrameMatchesOutput() && Encoder->FrameFits(PlaceMs, ElapsedMs)
        && HandFrameOn(m_frames, OutputFrameBytes()))
        Encoder->PlanFrame(PlaceMs);
    if (Click.ClickReady)
        CheckMouseClick();
}

void TCapTypeMovClass::WriteClickSound(bool newClick)
{
    if (!Encoder)
        return;
    PlainEndSink sink(*m_sink, m_sink->PlainEndMs());
    Timeline.WriteClickSound(sink, newClick);
}

std::unique_ptr<TCapTypeRootClass> MakeMovCaptureType(const CaptureClassChoice&)
{
    return std::make_unique<TCapTypeMovClass>();
}
