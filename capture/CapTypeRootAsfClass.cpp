/*
 * Records into an ASF file through a Windows Media writer. The profile is built first, then the
 * writer's inputs are told what they will be fed, which also fixes the input numbers that later
 * samples are sent to. Frames arrive by way of the frame queue's thread and sound by way of the
 * time line and its sink; both end in one locked write call, where a failure stops the capture.
 * Closing drains the frames, finishes the file, drops the writer and only then adds the markers.
 */
#include "capture/CapTypeRootAsfClass.h"

#include "capture/AudioFormatUtil.h"
#include "capture/AudioTimeline.h"
#include "core/Settings.h"
#include "media/AsfMarkerListClass.h"
#include "media/AutoBitrate.h"
#include "media/WmFormatUtil.h"
#include "platform/acm/WaveFormat.h"
#include "platform/riff/RiffBytes.h"

#include <algorithm>
#include <filesystem>

#include <cstring>

using namespace plat::wm;

// Looks up AudioInput at each write rather than at construction, because the number is not known
// until ConfigureAsfInputs has run.
class TCapTypeRootAsfClass::Sink final : public TAudioPositionSink {
public:
    explicit Sink(TCapTypeRootAsfClass& owner) : m_owner(owner) {}

protected:
    bool WriteAt(const uint8_t* data, uint32_t bytes, uint64_t position100ns) override
    {
        return m_owner.WriteWriterSample(m_owner.AudioInput, position100ns, data, bytes);
    }

private:
    TCapTypeRootAsfClass& m_owner;
};

TCapTypeRootAsfClass::TCapTypeRootAsfClass() : m_sink(std::make_unique<Sink>(*this))
{
    TypeCode = kTypeCodeRootAsf;
    MarkerList = new TAsfMarkerListClass();
}

TCapTypeRootAsfClass::~TCapTypeRootAsfClass()
{
    delete MarkerList; // only when the teardown never ran
    MarkerList = nullptr;
}

uint64_t TCapTypeRootAsfClass::AudioPosition() const { return m_sink->AudioPosition(); }
IAudioTimelineSink& TCapTypeRootAsfClass::AudioSink() { return *m_sink; }

// ---- configuration ----

void TCapTypeRootAsfClass::ApplyAutoBitrate()
{
    if (!IsVideo)
        return;
    // The members are set from the settings again on each call, so a repeated call does not build
    // on what GetAutoAsfSettings left the last time. The output size has to be settled before
    // this.
    VideoBitrate = AsfVideoBps;
    Smoothness = AsfSmoothness;
    KeyInterval = AsfKeyInterval;
    GetAutoAsfSettings(OutWidth * OutHeight, VideoBitrate, Smoothness, KeyInterval);
}

void TCapTypeRootAsfClass::SelectAudioFormat()
{
    // ConfigureAsfInputs declares the sound input as PCM, so a stored format with another tag is
    // replaced by the default PCM one.
    if (plat::riff::ReadWaveFormat(AsfWaveFormat, plat::riff::kWaveFormatExBytes).wFormatTag ==
        plat::riff::kWaveFormatPcm)
        std::memcpy(RecFormat.data(), AsfWaveFormat, kRecFormatBytes);
    else
        SetDefaultPcmFormat(RecFormat.data(), RecFormat.size());
}

void TCapTypeRootAsfClass::AdjustColorDepth()
{
    // Raw video has no subtype below 16 bits: BuildAsfProfile would label 8-bit frames RGB555.
    // Coded video keeps the depth it was given.
    if (AsfEncodingModeV == 0 && ColorBits < 16)
        ColorBits = 16;
}

// ---- the profile ----

HRESULT TCapTypeRootAsfClass::BuildAsfProfile(std::unique_ptr<WmProfile>& profile)
{
    // Cleared first and filled only at the very end, so the caller holds either a complete profile
    // or null, never one that lacks a stream.
    profile.reset();
    std::unique_ptr<IWMCodecInfo3> codecInfo;
    if (Failed(WexCreateCodecInfo(codecInfo)) || !codecInfo)
        return E_FAIL;
    std::unique_ptr<WmProfile> p = CreateEmptyProfile(WMT_VER_9_0);
    if (!p)
        return E_FAIL;

    std::unique_ptr<WmStreamConfig> config;
    HRESULT r;
    // Mode 0 stores the pictures raw; other modes code them with the chosen codec.
    if (AsfEncodingModeV == 0) {
        GUID subtype;
        uint32_t fourCC = 0;
        uint16_t bits = uint16_t(ColorBits);
        if (AsfUncFormat == 0) {
            subtype = ColorBits == 24   ? WMMEDIASUBTYPE_RGB24
                      : ColorBits == 32 ? WMMEDIASUBTYPE_RGB32
                                        : WMMEDIASUBTYPE_RGB555;
        } else if (AsfUncFormat == 1) {
            // The YUV layouts have a fixed depth, 12 bits a pixel here and 16 for YUY2, so
            // ColorBits is overridden.
            subtype = WMMEDIASUBTYPE_IYUV, fourCC = Fcc("IYUV"), bits = 12;
        } else {
            subtype = WMMEDIASUBTYPE_YUY2, fourCC = Fcc("YUY2"), bits = 16;
        }
        r = WexMakeRawVideoStream(config, p.get(), subtype, fourCC, bits, 0, 0, OutWidth, OutHeight, CapFps);
    } else {
        r = WexMakeVideoStream(config, codecInfo.get(), p.get(), AsfVideoCodecId, VideoBitrate, 5000, OutWidth,
                               OutHeight, CapFps, Smoothness, KeyInterval, AsfEncodingModeV != 1, 1, AsfVbrQuality,
                               3 * VideoBitrate, 5000);
        // The speed's result replaces r, so a refused speed fails the whole profile just as a
        // refused codec does.
        if (!Failed(r) && config)
            r = WexSetCodecSpeed(config.get(), codecInfo.get(), AsfVideoCodecId, AsfCodecSpeed);
    }
    if (Failed(r) || !config)
        return E_FAIL;
    config->SetStreamNumber(1);
    if (Failed(r = p->AddStream(*config)))
        return r;

    if (HasSound()) {
        const plat::riff::WaveFormatEx sound = SoundFormat();
        if (AsfEncodingModeA == 0) {
            r = WexMakePcmStream(config, p.get(), sound.nSamplesPerSec, sound.nChannels, sound.wBitsPerSample);
        } else {
            // One setting carries two numbers. An index of 10003 is passed on as 3, true and 2; an
            // index below 5000 goes through unchanged with false and 0.
            const int32_t f = AsfAudioFormatIndex;
            r = WexMakeAudioStream(config, codecInfo.get(), p.get(), 1500, AsfAudioCodecId, f % 5000, f / 5000 > 0,
                                   f / 5000);
        }
        if (Failed(r) || !config)
            return E_FAIL;
        config->SetStreamNumber(2);
        if (Failed(r = p->AddStream(*config)))
            return r;
    }
    profile = std::move(p);
    return S_OK;
}

HRESULT TCapTypeRootAsfClass::ConfigureAsfInputs(IWMWriter* writer)
{
    if (!writer)
        return E_FAIL;
    // Has to succeed before samples are written: AudioInput and VideoInput are set in this loop,
    // and WriteWriterSample refuses an input that is still kNoAsfInput.
    uint32_t count = 0;
    if (HRESULT r = writer->GetInputCount(count); Failed(r))
        return r;
    for (uint32_t i = 0; i < count; ++i) {
        WM_MEDIA_TYPE props;
        if (HRESULT r = writer->GetInputProps(i, props); Failed(r))
            return r;
        WM_MEDIA_TYPE type;
        type.majortype = props.majortype;
        type.bFixedSizeSamples = true;
        type.bTemporalCompression = false;
        if (props.majortype == WMMEDIATYPE_Audio && HasSound()) {
            const plat::riff::WaveFormatEx sound = SoundFormat();
            type.subtype = WMMEDIASUBTYPE_PCM;
            type.lSampleSize = sound.nBlockAlign;
            type.formattype = WMFORMAT_WaveFormatEx;
            type.format = plat::FormatBytes(sound);
            AudioInput = i;
        } else if (props.majortype == WMMEDIATYPE_Video) {
            const size_t infoBytes = FrameInfoBytes();
            // The video input is described from the header of the frames themselves, so FrameInfo
            // must already be filled when this runs.
            if (!FrameInfo || infoBytes < plat::riff::kBitmapInfoHeaderBytes)
                return E_FAIL;
            VideoInfo v;
            v.width = int32_t(plat::riff::GetU32(FrameInfo + plat::riff::kBiWidth));
            v.height = int32_t(plat::riff::GetU32(FrameInfo + plat::riff::kBiHeight));
            v.bitCount = plat::riff::GetU16(FrameInfo + plat::riff::kBiBitCount);
            v.compression = plat::riff::GetU32(FrameInfo + plat::riff::kBiCompression);
            v.sizeImage = plat::riff::GetU32(FrameInfo + plat::riff::kBiSizeImage);
            const int32_t fps = std::max<int32_t>(CapFps, 1);
            // Computed in 64 bits and capped: 1920x1080 at 32 bits is 8294400 bytes a frame, which
            // at 60 fps gives 3981312000 bits a second, but at 120 fps no longer fits 32 bits.
            v.bitRate = uint32_t(std::min<uint64_t>(uint64_t(v.sizeImage) * 8 * uint64_t(fps), UINT32_MAX));
            v.avgTimePerFrame100ns = 10000000 / fps;
            if (v.compression != plat::riff::kBiRgb)
                type.subtype = GUID_NULL;
            else
                switch (v.bitCount) {
                case 1: type.subtype = WMMEDIASUBTYPE_RGB1; break;
                case 4: type.subtype = WMMEDIASUBTYPE_RGB4; break;
                case 8: type.subtype = WMMEDIASUBTYPE_RGB8; break;
                case 16: type.subtype = WMMEDIASUBTYPE_RGB555; break;
                case 24: type.subtype = WMMEDIASUBTYPE_RGB24; break;
                case 32: type.subtype = WMMEDIASUBTYPE_RGB32; break;
                default: type.subtype = GUID_NULL; break;
                }
            type.lSampleSize = v.sizeImage;
            type.formattype = WMFORMAT_VideoInfo;
            type.format = MakeVideoInfoFormat(v, FrameInfo, infoBytes);
            VideoInput = i;
        } else {
            // An audio input also lands here when HasSound() is false, so the profile and
            // HasSound() must agree.
            return E_FAIL;
        }
        if (HRESULT r = writer->SetInputProps(i, type); Failed(r))
            return r;
    }
    return S_OK;
}

void TCapTypeRootAsfClass::SetAsfAttributes()
{
    const std::pair<const char*, const std::string*> texts[] = {
        {"Title", &InfoTitle}, {"Author", &InfoAuthor}, {"Copyright", &InfoCopyright}, {"Description", &InfoDescription}};
    for (const auto& [name, text] : texts)
        if (!text->empty())
            SetWmStringAttribute(Writer.get(), name, 0, *text);
}

// ---- writing ----

bool TCapTypeRootAsfClass::WriteWriterSample(uint32_t input, uint64_t time100ns, const uint8_t* data, size_t bytes)
{
    // The frame thread and the sound both write through here, and CloseAsfWriter drops the writer
    // under the same lock, so Writer cannot vanish between the test and the write.
    plat::MutexLock lock(SinkLock);
    if (!Writer || input == kNoAsfInput || FileStopped())
        return false;
    const HRESULT r = Writer->WriteSample(input, time100ns, 0, data, bytes);
    if (r == S_OK)
        return true;
    if (!Failed(r))
        return false; // left out for the rate: not in the file, nothing failed
    ReportWriterFailure();
    return false;
}

void TCapTypeRootAsfClass::ReportWriterFailure()
{
    // Takes no lock although it reads Writer: WriteWriterSample and EndAsfWriting call it with
    // SinkLock held. Without a system error number the stop is reported as a plain write error.
    const int error = Writer ? Writer->WriteErrorNumber() : 0;
    ReportFileStop(error ? FileStopReasonOfErrno(error) : FileStopReason::WriteError, error);
}

void TCapTypeRootAsfClass::SetWriter(std::unique_ptr<plat::wm::IWMWriter> writer)
{
    // The caller holds SinkLock, as CloseAsfWriter does, so that the writer and its open flag
    // change together.
    Writer = std::move(writer);
    m_writerOpen = Writer != nullptr;
}

void TCapTypeRootAsfClass::WriteAudioBuffer(plat::WAVEHDR* header)
{
    // WriteWriterSample tests again under SinkLock, which catches a writer that goes away after
    // this point.
    if (!HasWriter() || AudioInput == kNoAsfInput)
        return;
    Timeline.WriteAudioBuffer(*m_sink, header);
}

// ---- the end ----

void TCapTypeRootAsfClass::EndAsfWriting()
{
    plat::MutexLock lock(SinkLock);
    if (!Writer)
        return;
    // Both run even when the flush failed: the end keeps what is whole.
    const plat::ErrorOr<void> flushed = Writer->Flush();
    const plat::ErrorOr<void> ended = Writer->EndWriting();
    if (flushed.IsError() || ended.IsError())
        ReportWriterFailure();
    // What the file holds once it is finished, lost tail and all.
    if (VideoInput != kNoAsfInput && FileStopped()) {
        // Asked only after EndWriting, when the file has its final length. A negative answer falls
        // back to the elapsed time.
        const int64_t keptMs = Writer->KeptMs();
        CountWhatTheFileHolds(int64_t(std::min<uint64_t>(Writer->SamplesWritten(VideoInput), INT32_MAX)),
                              keptMs >= 0 ? keptMs : ElapsedMs.load());
    }
}

void TCapTypeRootAsfClass::StartFrameCoder()
{
    m_frames.Start([this](TFrameQueue::Frame& frame) {
        // Milliseconds become 100-ns units: 1500 gives 15000000. The product is taken in 64 bits,
        // as 32 would overflow after about 429 seconds. A frame the writer leaves out is not
        // counted.
        if (WriteWriterSample(VideoInput, uint64_t(uint32_t(frame.placeMs)) * 10000, frame.bits.data(),
                              frame.bits.size()))
            FramesWritten += 1;
    });
}

void TCapTypeRootAsfClass::CloseAsfWriter()
{
    // The queue's thread writes through Writer, so the waiting frames must be through before the
    // writing is ended.
    m_frames.Stop(TFrameQueue::AtStop::Drain);
    EndAsfWriting();
    {
        plat::MutexLock lock(SinkLock);
        SetWriter(nullptr);
    }
    if (MarkerList) {
        // A file the failed write left nothing of has no markers to take.
        std::error_code error;
        // With the error code this does not throw, and a status that cannot be read counts as no
        // file, so the user gets no message about markers then.
        const bool there = std::filesystem::exists(std::filesystem::symlink_status(FileName, error));
        // The recording stays as it was: the user hears its markers are not in it.
        if (!MarkerList->WriteMarkersToFile(false, FileName) && there)
            ReportFileStop(FileStopReason::MarkersNotAdded);
        delete MarkerList;
        // Nulled so that neither a second close nor the destructor touches the list again.
        MarkerList = nullptr;
    }
}

void TCapTypeRootAsfClass::ShutdownCapture()
{
    const bool ending = Recording && Started();
    // Taken before the sound is stopped, so the time that stopping takes does not lengthen the
    // recording.
    const int64_t stopMs = ending ? StopTimeMs() : 0;
    StopAudioCapture();
    // Comes after the last captured buffers, so the fill starts where the real sound ends, and
    // before CloseAsfWriter, while the writer still takes samples.
    if (ending && AudioRecording && HasWriter() && AudioInput != kNoAsfInput)
        Timeline.FillToStop(*m_sink, stopMs);
    ReleaseCaptureResources();
    CloseAsfWriter();
    TCapTypeRootClass::ShutdownCapture();
}
