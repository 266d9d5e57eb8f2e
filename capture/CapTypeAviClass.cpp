/*
 * Records the screen into an AVI file through TAVIFileWriterClass and holds the timing, MP3
 * encoding, error texts and teardown that TCapTypeAvi2Class reuses by overriding the stream
 * primitives. Each tick works out how many frame places are due and either writes them or queues
 * them for a coder thread. Sound reaches the file through Timeline and the Sink, which encodes it
 * first for an MP3 stream. SinkLock guards the stream calls made from the tick and the sound path.
 * The coder must be stopped before a writer is closed, and codec settings overridden at the start
 * are put back at the close.
 */
#include "capture/CapTypeAviClass.h"

#include "capture/CapTypeAvi2Class.h"
#include "capture/CaptureAudioInput.h"
#include "capture/AudioTimeline.h"
#include "capture/CaptureStart.h"
#include "core/LanguageFile.h"
#include "core/ProgramServices.h"
#include "core/RunState.h"
#include "media/AVIFileWriterClass.h"
#include "media/AutoBitrate.h"
#include "media/CodecOverride.h"
#include "media/CompressOptions.h"
#include "media/Mp3VbrEncoderClass.h"
#include "platform/acm/WaveFormat.h"
#include "platform/avifile/AviFile.h"
#include "core/Settings.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Application.h"
#include "platform/Platform.h"
#include "media/AVIVideoEncoderClass.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

bool IsDivx(uint32_t fcc) { return fcc == MakeFourCC('D', 'I', 'V', 'X') || fcc == MakeFourCC('d', 'i', 'v', 'x'); }

} // namespace

// The writer as the audio time line sees it: the end of the sound stream
// and appends of PCM, encoded first when the stream carries MP3.
class TCapTypeAviClass::Sink final : public IAudioTimelineSink {
public:
    explicit Sink(TCapTypeAviClass& owner) : m_owner(owner) {}

    int64_t WrittenEndMs() override
    {
        int64_t end;
        {
            // One lock covers both calls, so the time belongs to the length just read. The two
            // primitives expect the lock to be held already, unlike VideoStreamLength, which takes
            // it itself.
            plat::MutexLock lock(m_owner.SinkLock);
            m_owner.AudioLength = int32_t(m_owner.AudioStreamLength());
            end = m_owner.AudioSampleToTime(m_owner.AudioLength);
        }
        // The encoder holds back sound it has already taken; without its delay the time line would
        // see a gap and fill it.
        if (m_owner.Mp3Stream())
            end += m_owner.Mp3Encoder->EncoderDelayMs();
        return end;
    }

    bool Append(const uint8_t* data, uint32_t bytes, const plat::riff::WaveFormatEx& format) override
    {
        // Data that cannot be stored still returns true, so the time line has to measure progress
        // by WrittenEndMs.
        if (!data || bytes == 0 || !m_owner.HasAudioStream())
            return true;
        if (m_owner.Mp3Stream()) {
            m_owner.EncodeAndAppend(data, bytes);
            return true;
        }
        if (format.nBlockAlign == 0)
            return true;
        // Whole blocks go in: with 4-byte blocks, 1002 bytes give 250 samples and 1000 bytes, and
        // the last 2 are left out.
        const uint32_t samples = bytes / format.nBlockAlign;
        if (samples > 0)
            m_owner.WriteAudioSamples(samples, data, samples * format.nBlockAlign);
        return true; // the stream's length tells what went in
    }

private:
    TCapTypeAviClass& m_owner;
};

TCapTypeAviClass::TCapTypeAviClass() : m_sink(std::make_unique<Sink>(*this))
{
    TypeCode = kTypeCodeAvi;
    IsVideo = true;
}

// Ends the coder thread before the members it uses go. Overrides of a derived class are already
// out of reach here, so a class that replaces WriteVideoChunk must stop the coder in its own
// destructor too.
TCapTypeAviClass::~TCapTypeAviClass() { StopCoder(); }

// ---- configuration ----

void TCapTypeAviClass::SetFileName(const std::string& name)
{
    TCapTypeRootClass::SetFileName(name);
    FileName += ".avi";
}

void TCapTypeAviClass::SetVideoFps()
{
    // The rate is kept at 1 or more, as it is used as a divisor, and at 4 or more for DivX.
    VideoFps = std::max<int32_t>(CapFps, 1);
    if (IsDivx(AviCompressOptions.fccHandler))
        VideoFps = std::max<int32_t>(VideoFps, 4);
}

void TCapTypeAviClass::AdjustColorDepth()
{
    auto bitFor = [](int32_t depth) -> int32_t {
        switch (depth) {
        case 8: return 0x001;
        case 16: return 0x010;
        case 24: return 0x100;
        case 32: return 0x200;
        default: return 0;
        }
    };
    // Keeps the depth if the codec's mask has its bit, otherwise takes the deepest one offered: 16
    // with a mask of 0x300 becomes 32. A depth outside the four has no bit and is replaced too,
    // while an empty mask leaves ColorBits as it was.
    if ((AviCodecColorMask & bitFor(ColorBits)) == 0) {
        for (int32_t depth : {32, 24, 16, 8})
            if (AviCodecColorMask & bitFor(depth)) {
                ColorBits = depth;
                break;
            }
    }
    // Applied after the mask, so DivX gets at least 24 bits even where the mask led to 8 or 16.
    if (IsDivx(AviCompressOptions.fccHandler))
        ColorBits = std::max<int32_t>(ColorBits, 24);
}

void TCapTypeAviClass::SelectAudioFormat()
{
    UseMp3 = UseMp3InAvi;
    std::memcpy(RecFormat.data(), UseMp3InAvi ? Mp3WaveFormat : AviWaveFormat, kRecFormatBytes);
}

void TCapTypeAviClass::GetAudioBufferSize(int32_t& size, bool& exact, int32_t buffersPerSecond)
{
    // With MP3, one buffer should hold exactly one encoder chunk. For chunks of 2304 values at 16
    // bits that is 4608 bytes, which at 176400 bytes per second lasts 26 ms.
    if (!UseMp3 || !Mp3Encoder) {
        TCapTypeRootClass::GetAudioBufferSize(size, exact, buffersPerSecond);
        return;
    }
    const plat::riff::WaveFormatEx f = RecFormatFields();
    const int64_t s = int64_t(Mp3Encoder->SamplesPerChunk()) * (f.wBitsPerSample / 8);
    exact = true;
    if (s <= 0 || f.nAvgBytesPerSec == 0)
        return;
    size = int32_t(s);
    MsPerAudioBuffer = int32_t(1000.0 / (double(f.nAvgBytesPerSec) / double(s)));
}

// ---- the DivX / XviD override ----

void TCapTypeAviClass::ApplyDivxXvidOverrides()
{
    if (!IsDivxOrXvid(AviCompressOptions.fccHandler))
        return;
    int32_t bitrate = 0, keySeconds = 0;
    // Without automatic values both go down as 0, so a half-filled pair is not used.
    if (!GetAutoAviSettings(OutWidth * OutHeight, bitrate, keySeconds))
        bitrate = keySeconds = 0;
    // The key frame interval is passed in frames, 10 seconds at 30 fps being 300, so SetVideoFps
    // has to run before this.
    CodecOverridden = ApplyCodecOverrides(kSettingsKey, AviCompressOptions, uint32_t(std::max(bitrate, 0)),
                                          uint32_t(std::max(keySeconds, 0) * VideoFps), AviCodecSpeed, OutWidth,
                                          OutHeight, VideoFps);
}

void TCapTypeAviClass::RestoreDivxXvidOverrides()
{
    // The flag makes this harmless to call at each close, and keeps settings that were not
    // overridden from being changed.
    if (!CodecOverridden)
        return;
    RestoreCodecOverrides(kSettingsKey, AviCompressOptions,
                          AviVideoAutoOpt ? CodecRestore::RateAndKey : CodecRestore::ModeOnly, AviCodecSpeed);
    CodecOverridden = false;
}

void TCapTypeAviClass::CloseAviFileWriter()
{
    // Has to come before the lock and the reset: queued frames are still written through
    // AviFileWriter.
    StopCoder();
    if (AviFileWriter) {
        plat::MutexLock lock(SinkLock);
        // The index and headers go last: a file that fails only then stops too.
        if (AviFileWriter->Close().IsError() && !FileStopped()) {
            const int error = AviFileWriter->WriteErrorNumber();
            ReportFileStop(error ? FileStopReasonOfErrno(error) : FileStopReason::WriteError, error);
        }
        // The writer's own counts replace those kept by the ticks, and must be read before the
        // reset.
        const TAVIFileWriterClass::VideoCount kept = AviFileWriter->VideoInFile();
        if (FileStopped())
            CountWhatTheFileKept(kept.frames, kept.withData);
        else
            CountFramesWithData(kept.withData);
        AviFileWriter.reset();
    }
    // Outside the block above, because TCapTypeAvi2Class comes through here without an
    // AviFileWriter and relies on this for its restore.
    RestoreDivxXvidOverrides();
}

void TCapTypeAviClass::CountFramesWithData(int64_t framesWithData)
{
    // A coder may hand back an empty frame for a picture it was given.
    FramesWritten = int32_t(std::clamp<int64_t>(framesWithData, 0, INT32_MAX));
}

void TCapTypeAviClass::CountWhatTheFileKept(int64_t videoFrames, int64_t framesWithData)
{
    const int64_t fps = std::max<int32_t>(VideoFps, 1);
    // Turns frames into milliseconds, rounded to the nearest: 50 frames at 30 fps give 50015 / 30
    // = 1667.
    CountWhatTheFileHolds(framesWithData, (std::max<int64_t>(videoFrames, 0) * 1000 + fps / 2) / fps);
}

// ---- MP3 ----

bool TCapTypeAviClass::Mp3Stream() const { return UseMp3 && AudioRecording && Mp3Encoder != nullptr; }

bool TCapTypeAviClass::PrepareSound(plat::avi::AVISTREAMINFO& mp3Info, std::array<uint8_t, 30>& mp3Format)
{
    // The encoder comes first, because GetAudioBufferSize takes the buffer size from it once it
    // exists.
    if (!OpenMp3AudioEncoder(mp3Info, mp3Format))
        return false;
    if (AudioRec)
        AudioPath = std::make_unique<TCaptureAudioInput>();
    SetupAudioCapture();
    PrepareClickSound();
    return true;
}

bool TCapTypeAviClass::OpenMp3AudioEncoder(plat::avi::AVISTREAMINFO& info, std::array<uint8_t, 30>& mp3Format)
{
    // No encoder is needed here, which counts as success; Mp3Encoder stays null and Mp3Stream is
    // false.
    if (!AudioRec || !UseMp3)
        return true;
    Mp3Encoder = std::make_unique<TMp3VbrEncoderClass>();
    const size_t formatBytes = std::max<size_t>(plat::FormatBlockBytes(RecFormat.data(), RecFormat.size()), 16);
    // RecFormat still holds the PCM format here. The chain stops at the first step that fails, and
    // priming comes last because it needs the open encoder.
    const bool ok = TMp3EncoderClass::MakeMp3AviHeaders(&info, mp3Format.data(), RecFormat.data(), formatBytes,
                                                        Mp3Bitrate)
                    && Mp3Encoder->Configure(RecFormat.data(), formatBytes, Mp3Bitrate, Mp3RateMode::Cbr,
                                             Mp3Abr::On, Mp3EncModeAvi)
                    && Mp3Encoder->Open(RecFormat.data(), formatBytes, Mp3Bitrate) && Mp3Encoder->PrimeEncoder();
    if (!ok) {
        ReportStartError("Fail to open MP3 Encoder");
        // Dropped at once, so Mp3Stream and GetAudioBufferSize do not use an encoder that is not
        // open.
        Mp3Encoder.reset();
    }
    return ok;
}

void TCapTypeAviClass::EncodeAndAppend(const uint8_t* pcm, uint32_t bytes)
{
    TMp3VbrEncoderClass* encoder = Mp3Encoder.get();
    // The PCM value size comes from Timeline.OutFormat, since RecFormat has held the MP3 format
    // since the start. That is also why the block size for the output is read from RecFormat.
    const uint32_t valueBytes = std::max<uint32_t>(Timeline.OutFormat.wBitsPerSample / 8, 1);
    const uint32_t chunkBytes = encoder->SamplesPerChunk() * valueBytes;
    if (chunkBytes == 0)
        return;
    const uint16_t block = std::max<uint16_t>(uint16_t(RecFormatFields().nBlockAlign), 1);
    auto appendOutput = [&] {
        const uint32_t n = encoder->OutputLength();
        // Less than one block is not written, and a longer output is cut to whole blocks.
        if (n >= block && encoder->OutputBuffer())
            WriteAudioSamples(n / block, encoder->OutputBuffer(), n / block * block);
    };
    for (uint32_t done = 0; done < bytes;) {
        // Feeds at most one chunk at a time: 10000 bytes with chunks of 4608 go in as 4608, 4608
        // and 784.
        const uint32_t n = std::min(chunkBytes, bytes - done);
        // After a refusal the stream is flushed and the same piece is tried once more. If the
        // flush or the second try fails, the piece is skipped and done still moves on, otherwise
        // the loop would not end.
        if (!encoder->EncodeBytes(pcm + done, n)) {
            // Once more on a fresh stream; what the old one held goes first.
            if (encoder->FlushStream()) {
                appendOutput();
                if (!encoder->EncodeBytes(pcm + done, n)) {
                    if (encoder->FlushStream())
                        appendOutput();
                    done += n;
                    continue;
                }
            } else {
                done += n;
                continue;
            }
        }
        appendOutput();
        done += n;
    }
}

void TCapTypeAviClass::FlushAudioEncoder()
{
    if (!Mp3Encoder)
        return;
    // Closing the encoder leaves its last output in the buffer, so this must run while the sound
    // stream is still open. The reset below makes a second call do nothing.
    if (Mp3Encoder->Close() && Mp3Stream() && HasAudioStream()) {
        const uint16_t block = std::max<uint16_t>(uint16_t(RecFormatFields().nBlockAlign), 1);
        const uint32_t n = Mp3Encoder->OutputLength();
        if (n >= block && Mp3Encoder->OutputBuffer())
            WriteAudioSamples(n / block, Mp3Encoder->OutputBuffer(), n / block * block);
    }
    Mp3Encoder.reset();
}

// ---- messages ----

std::string TCapTypeAviClass::AviErrorText(int stage, plat::avi::HRESULT result, AviStreamKind kind) const
{
    if (result == 0)
        return "";
    std::string text;
    switch (stage) {
    case kAviStageCreateFile: text = FileName + " " + LangStr("AVIFile", "FileCreateFail"); break;
    case kAviStageCreateStream: text = LangStr("AVIFile", "StreamCreateFail"); break;
    case kAviStageOpenCompressor: text = LangStr("AVIFile", "CompressStreamFail"); break;
    case kAviStageSetFormat: text = LangStr("AVIFile", "SetFormatFail"); break;
    case kAviStageVideoException: text = LangStr("QX_Update_6", "FailSetFormatCodec"); break;
    default: break;
    }
    // Stages that concern a stream name which one it was; a failed file creation has its path in
    // the text instead.
    if (stage >= kAviStageCreateStream && stage <= kAviStageVideoException)
        text += kind == AviStreamKind::Video ? " (Video)" : " (Audio)";
    std::string reason;
    // Compared as unsigned, since failure codes are negative in the signed type. A code not listed
    // here leaves the text without a reason.
    switch (uint32_t(result)) {
    case 0x80044065: reason = LangStr("AVIFile", "CpStmFail_UNSUPPORTED"); break;
    case 0x80044066: reason = LangStr("AVIFile", "OpenFail_BADFORMAT"); break;
    case 0x80044067: reason = LangStr("AVIFile", "OpenFail_MEMORY"); break;
    case 0x8004406D: reason = LangStr("AVIFile", "OpenFail_FILEREAD"); break;
    case 0x8004406F: reason = LangStr("AVIFile", "OpenFail_FILEOPEN"); break;
    case 0x80044071: reason = LangStr("AVIFile", "CpStmFail_NOCOMPRESSOR"); break;
    case 0x80040154: reason = LangStr("AVIFile", "OpenFail_CLASSNOTREG"); break;
    default: break;
    }
    if (!reason.empty())
        text += "\r\n\r\n" + reason;
    return text;
}

bool TCapTypeAviClass::ReportAviError(int stage, plat::avi::HRESULT result, AviStreamKind kind)
{
    // True means failure and tells the caller to give up the start, even when there was no text to
    // show.
    if (result == 0)
        return false;
    const std::string text = AviErrorText(stage, result, kind);
    if (!text.empty())
        ReportStartError(text);
    return true;
}

// ---- start ----

void TCapTypeAviClass::StartRecording()
{
    SetVideoFps();
    if (!PrepareCapture())
        return;
    AviFileWriter = std::make_unique<TAVIFileWriterClass>();
    if (ReportAviError(AviFileWriter->Stage(), AviFileWriter->Open(FileName), AviStreamKind::Video))
        return;
    const uint32_t rate = uint32_t(VideoFps) * 1000;

    if (FormatCode == 2) {
        // Codec-choice mode: uncompressed video, no sound, the user picks
        // the compressor for later recordings.
        AVICOMPRESSOPTIONS raw{};
        // Changes a copy, so AviCompressOptions keeps the user's compressor while this file is
        // written uncompressed.
        CopyCompressOptions(AviCompressOptions, raw);
        raw.fccHandler = MakeFourCC('D', 'I', 'B', ' ');
        const auto r =
            AviFileWriter->CreateVideoStream(&raw, FrameInfo, FrameInfoBytes(), rate, OutWidth, OutHeight);
        FreeCompressParms(raw.lpParms);
        if (ReportAviError(AviFileWriter->Stage(), r, AviStreamKind::Video))
            return;
        if (const AviSaveOptionsDialog& dialog = ProgramServicesBundle().aviSaveOptionsDialog.Get()) {
            AVICOMPRESSOPTIONS choice{};
            CopyCompressOptions(AviCompressOptions, choice);
            choice.dwFlags |= 8; // AVICOMPRESSF_VALID
            dialog(OwnerWindow, choice);
            // Taken over whatever the dialog returns; its result is not looked at.
            CopyCompressOptions(choice, AviCompressOptions);
            FreeCompressParms(choice.lpParms);
        }
        // Set directly: this mode has no sound and no coder thread, so StartCoder and
        // BeginRecording are passed over.
        Recording = true;
        return;
    }

    // After the uncompressed mode has returned, and before the stream is made, so the compressor
    // opens with the overridden values.
    ApplyDivxXvidOverrides();
    if (ReportAviError(AviFileWriter->Stage(),
                       AviFileWriter->CreateVideoStream(&AviCompressOptions, FrameInfo, FrameInfoBytes(), rate,
                                                        OutWidth, OutHeight),
                       AviStreamKind::Video))
        return;

    plat::avi::AVISTREAMINFO mp3Info{};
    std::array<uint8_t, 30> mp3Format{};
    if (!PrepareSound(mp3Info, mp3Format))
        return;

    if (AudioRecording) {
        // Must precede the copy below, which replaces the PCM fields in RecFormat with the MP3
        // format.
        SetAudioFormat(RecFormatFields());
        plat::avi::HRESULT r;
        if (UseMp3) {
            std::memcpy(RecFormat.data(), mp3Format.data(), mp3Format.size());
            r = AviFileWriter->CreateAudioStream(&mp3Info, RecFormat.data(), mp3Format.size());
        } else {
            r = AviFileWriter->CreateAudioStream(nullptr, RecFormat.data(), RecFormat.size());
        }
        if (ReportAviError(AviFileWriter->Stage(), r, AviStreamKind::Audio))
            return;
    } else if (Click.ClickReady) {
        const std::vector<uint8_t> click = plat::FormatBytes(Click.ClickFormat);
        if (ReportAviError(AviFileWriter->Stage(), AviFileWriter->CreateAudioStream(nullptr, click.data(), click.size()),
                           AviStreamKind::Audio))
            return;
        SetAudioFormat(Click.ClickFormat);
    }

    // The video stream has to exist by now, since StartCoder asks it whether it compresses; the
    // recording begins once the thread can take frames.
    StartCoder();
    BeginRecording();
}

// ---- frames ----

void TCapTypeAviClass::WriteVideoFrame()
{
    const bool coderThread = m_frames.Running();
    // With a coder thread the stream lags behind the queue, so the places already handed on are
    // counted instead; the stream's length would make the same places due twice.
    VideoLength = int32_t(coderThread ? m_placesHandedOn : VideoStreamLength());
    TargetFrame = FrameIndexForElapsed(PlaceMs, VideoFps);
    const int32_t fps = std::max<int32_t>(VideoFps, 1);
    // Places due up to and including the target. At 30 fps with target 100 and length 98 that is
    // 3, less the one held back below, so places 98 and 99 are filled now.
    int64_t count = int64_t(TargetFrame) - VideoLength + 1;
    // More than 5 seconds behind is cut to 3 seconds of places per tick. At 30 fps, 151 or more
    // becomes 90; if a later tick still in the lagging state finds more than 300, the capture is
    // asked to stop.
    if (count > 5 * int64_t(fps)) {
        if (Lagging && count > 10 * int64_t(fps)) {
            MainMsgCode = kMainMsgCannotKeepUp;
            CaptureStopRequested = true;
            return;
        }
        Lagging = true;
        count = 3 * int64_t(fps);
    } else {
        Lagging = false;
    }
    // Leaves the newest place to the next tick, which has a fresher picture for it. A single due
    // place is written at once, and below 3 fps nothing is held back.
    if (fps >= 3 && count >= 2)
        --count;
    if (coderThread) {
        if (count > 0)
            HandPlacesOn(int32_t(count));
        if (Click.ClickReady)
            CheckMouseClick();
        return;
    }
    // Only pictures that reached the file count: a tick whose slot is
    // already written adds nothing, a long gap may add several.
    int32_t written = 0;
    for (int64_t i = 0; i < count; ++i) {
        // In a long gap the picture is repeated once per second of places and the rest stay empty:
        // 90 places at 30 fps get it at 0, 30 and 60.
        if (i % fps == 0)
            written += WriteRealFrame() ? 1 : 0;
        else
            WriteEmptyFrame();
    }
    FramesWritten += written;
    if (Click.ClickReady)
        CheckMouseClick();
}

void TCapTypeAviClass::HandPlacesOn(int32_t places)
{
    // Counted even when no frame can be queued, so the next tick does not ask for the same places
    // again. They are held as repeats and travel with the next frame that is accepted.
    m_placesHandedOn += places;
    const size_t bytes = RealFrameBytes();
    if (!FileStopped() && bytes > 0 && HandFrameOn(m_frames, bytes, m_repeatsHeld, places))
        m_repeatsHeld = 0;
    else
        m_repeatsHeld += places; // the next frame goes after them
}

void TCapTypeAviClass::WriteQueuedFrame(TFrameQueue::Frame& frame)
{
    // The places held before this frame go first, as empty chunks, so the picture lands at its own
    // time.
    for (int32_t i = 0; i < frame.repeatsBefore && !FileStopped(); ++i)
        (void)WriteVideoChunk(nullptr, 0);
    const int32_t fps = std::max<int32_t>(VideoFps, 1);
    const uint32_t bytes = uint32_t(frame.bits.size());
    int32_t written = 0;
    for (int32_t i = 0; i < frame.places && !FileStopped(); ++i) {
        // Uses the same spacing as the direct path, one picture per fps places. A file that has
        // stopped ends both loops.
        if (i % fps == 0 && WriteVideoChunk(frame.bits.data(), bytes) == 0)
            ++written;
        else if (!FileStopped())
            (void)WriteVideoChunk(nullptr, 0); // a refused picture keeps its place, as the tick counted it
    }
    FramesWritten += written;
}

void TCapTypeAviClass::StartCoder()
{
    // Both counters start at zero before the thread exists. If the stream does not compress, the
    // queue is not started, Running stays false and WriteVideoFrame writes by itself.
    m_placesHandedOn = 0;
    m_repeatsHeld = 0;
    if (VideoStreamCodes())
        m_frames.Start([this](TFrameQueue::Frame& frame) { WriteQueuedFrame(frame); });
}

void TCapTypeAviClass::StopCoder()
{
    // Frames still queued are written out, unless the file has stopped and could not take them.
    // The teardown reaches this several times, and the destructor once more.
    m_frames.Stop(FileStopped() ? TFrameQueue::AtStop::Drop : TFrameQueue::AtStop::Drain);
}

// ---- sound ----

void TCapTypeAviClass::WriteAudioBuffer(plat::WAVEHDR* header)
{
    if (!HasAudioStream())
        return;
    Timeline.WriteAudioBuffer(*m_sink, header, kAviTimelineRules);
}

void TCapTypeAviClass::WriteClickSound(bool newClick)
{
    // Clicks need either captured sound or a sound stream of their own; with neither there is
    // nowhere to put them.
    if (!AudioRecording && !HasAudioStream())
        return;
    Timeline.WriteClickSound(*m_sink, newClick, kAviTimelineRules);
}

// ---- the AVIFile writer's primitives ----

int64_t TCapTypeAviClass::VideoStreamLength()
{
    // Takes SinkLock itself, so it must not be called with the lock held.
    plat::MutexLock lock(SinkLock);
    plat::avi::PAVISTREAM s = AviFileWriter ? AviFileWriter->VideoStream() : nullptr;
    // Start plus length is the index after the last sample, which is what the callers compare with
    // target places.
    return s ? int64_t(plat::avi::AVIStreamStart(s)) + plat::avi::AVIStreamLength(s) : 0;
}

int64_t TCapTypeAviClass::AudioStreamLength()
{
    plat::avi::PAVISTREAM s = AviFileWriter ? AviFileWriter->AudioStream() : nullptr;
    return s ? int64_t(plat::avi::AVIStreamStart(s)) + plat::avi::AVIStreamLength(s) : 0;
}

int64_t TCapTypeAviClass::AudioSampleToTime(int64_t sample)
{
    plat::avi::PAVISTREAM s = AviFileWriter ? AviFileWriter->AudioStream() : nullptr;
    // The stream call takes a 32-bit sample number, so larger values are clamped instead of
    // wrapping.
    return s ? plat::avi::AVIStreamSampleToTime(s, int32_t(std::clamp<int64_t>(sample, 0, INT32_MAX))) : 0;
}

bool TCapTypeAviClass::HasAudioStream() const { return AviFileWriter && AviFileWriter->AudioStream(); }

bool TCapTypeAviClass::VideoStreamCodes() const { return AviFileWriter && AviFileWriter->Compressing(); }

size_t TCapTypeAviClass::RealFrameBytes() const
{
    const size_t bytes = FrameImageBytes();
    // 0 stands for no usable picture. The upper limit is there because chunk sizes are passed as
    // 32-bit values.
    return FrameBits && bytes <= UINT32_MAX ? bytes : 0;
}

int TCapTypeAviClass::WriteVideoChunk(const uint8_t* data, uint32_t bytes)
{
    // Does not take SinkLock; WriteRealFrame and WriteEmptyFrame hold it around the call.
    if (!AviFileWriter)
        return plat::avi::AVIERR_BADHANDLE;
    return CheckedWrite(AviFileWriter->WriteVideoFrame(data, bytes));
}

bool TCapTypeAviClass::WriteRealFrame()
{
    const size_t bytes = RealFrameBytes();
    if (bytes == 0)
        return false;
    plat::MutexLock lock(SinkLock);
    // True when the picture went in, which is what WriteVideoFrame counts into FramesWritten.
    return WriteVideoChunk(FrameBits, uint32_t(bytes)) == 0;
}

void TCapTypeAviClass::WriteEmptyFrame()
{
    plat::MutexLock lock(SinkLock);
    (void)WriteVideoChunk(nullptr, 0);
}

void TCapTypeAviClass::WriteAudioSamples(uint32_t samples, const uint8_t* data, uint32_t bytes)
{
    plat::MutexLock lock(SinkLock);
    // The writer takes signed 32-bit sizes, so a larger block is left out instead of turning
    // negative.
    if (AviFileWriter && bytes <= uint32_t(INT32_MAX))
        CheckedWrite(AviFileWriter->WriteAudio(int32_t(samples), data, int32_t(bytes)));
}

int32_t TCapTypeAviClass::CheckedWrite(int32_t result)
{
    // A failed write to the file stops the recording, with the system's error number if the writer
    // has one. Other results are just handed back, so a picture the compressor refuses does not
    // end the capture.
    if (result == plat::avi::AVIERR_FILEWRITE && AviFileWriter && !FileStopped()) {
        const int error = AviFileWriter->WriteErrorNumber();
        ReportFileStop(error ? FileStopReasonOfErrno(error) : FileStopReason::WriteError, error);
    }
    return result;
}

// ---- teardown ----

void TCapTypeAviClass::EndAtStop()
{
    StopCoder(); // the frames on their way go first; the file's length is then its own
    // Read before EndedAtStop is set, so the tail is written once; a second call, or one for a
    // capture that did not start, just stops the sound.
    const bool recording = Recording && Started() && !EndedAtStop;
    EndedAtStop = true;
    if (!recording) {
        StopAudioCapture();
        return;
    }
    // Taken before the sound is stopped, so the time that takes does not lengthen the recording.
    const int64_t stopMs = StopTimeMs();
    if (AudioPath)
        AudioPath->Stop(*this); // what it returns still goes in
    Recording = false;
    StopAudioCapture();

    int64_t endMs = stopMs;
    if (HasAudioStream() && AudioRecording) {
        Timeline.FillToStop(*m_sink, stopMs);
        // The sound may reach past the stop, for example by the encoder's delay; the video is then
        // filled up to the later end.
        endMs = std::max(endMs, m_sink->WrittenEndMs());
    }
    if (IsVideo && VideoFps > 0) {
        // Rounded to the nearest frame: 2520 ms at 30 fps is (75600 + 500) / 1000 = 76.
        const int64_t frames = (endMs * VideoFps + 500) / 1000;
        // The coder is stopped by now, so the stream's length is complete and can be read once and
        // counted on from there.
        for (int64_t have = VideoStreamLength(); have < frames; ++have)
            WriteEmptyFrame();
    }
}

void TCapTypeAviClass::ShutdownCapture()
{
    // The tail, the encoder's rest and the close go in this order, because each step writes to a
    // stream that the close ends.
    EndAtStop();
    StopAudioCapture(); // the last buffers are in before the tail and the close
    FlushAudioEncoder();
    CloseAviFileWriter();
    ReleaseCaptureResources();
    if (FormatCode != 2)
        PlayStopSound();
    TCapTypeRootClass::ShutdownCapture();
}

void PrepareCaptureCoder()
{
    const CaptureClassChoice choice = ChooseCaptureClass(CapTypeCode, AviOpenDml, AviCompressOptions.fccHandler);
    // Setting bit 0x20 in each byte turns capital letters into small ones and leaves a space
    // alone, so DIB matches in either case.
    const uint32_t fcc = AviCompressOptions.fccHandler | 0x20202020u;
    // Nothing to prepare where no compressor will run, or where resampling is on and the frames
    // may differ from the size assumed below.
    if (CapTypeCode != 1 || choice.ownCodec || fcc == MakeFourCC('d', 'i', 'b', ' ') || ResampleType != 0)
        return;
    // As the start configures it: the depth the compressor takes, the rate,
    // the DivX / XviD values for the size; the engine's frames are the
    // game's size rounded down to even numbers.
    TCapTypeAvi2Class object;
    object.FormatCode = 1;
    object.ColorBits = CapColorBits;
    object.AdjustColorDepth();
    // Clearing the lowest bit rounds down to an even number: 1367 becomes 1366.
    object.OutWidth = plat::Screen().Width() & ~1;
    object.OutHeight = plat::Screen().Height() & ~1;
    // Leaves before the codec settings are touched, so there is nothing to restore on this path.
    if (object.OutWidth < 2 || object.OutHeight < 2 || (object.ColorBits != 16 && object.ColorBits != 24 && object.ColorBits != 32))
        return;
    // Comes before the overrides, which multiply the key frame interval by this rate.
    object.SetVideoFps();
    object.ApplyDivxXvidOverrides();
    plat::DibHeader header;
    header.biWidth = object.OutWidth;
    header.biHeight = object.OutHeight;
    header.biBitCount = uint16_t(object.ColorBits);
    header.biSizeImage = uint32_t(plat::DibImageSize(header.biWidth, header.biHeight, header.biBitCount));
    uint8_t format[plat::DibHeader::Size];
    header.Write(format);
    {
        // The inner block ends the encoder before the settings it was opened with are restored.
        TAVIVideoEncoderClass encoder;
        if (encoder.Open(&AviCompressOptions, format, sizeof format, uint32_t(object.VideoFps) * 1000) >= 0)
            (void)encoder.KeepPrimedCoder(); // only a head start: without it the recording opens its own
        encoder.Close();
    }
    // Needed explicitly, because the destructor stops the coder but does not put the codec
    // settings back.
    object.RestoreDivxXvidOverrides();
}

std::unique_ptr<TCapTypeRootClass> MakeAviCaptureType(const CaptureClassChoice&)
{
    return std::make_unique<TCapTypeAviClass>();
}

std::unique_ptr<TCapTypeRootClass> MakeAvi2CaptureType(const CaptureClassChoice& choice)
{
    auto object = std::make_unique<TCapTypeAvi2Class>();
    // Set before the object is handed out, since AdjustColorDepth and StartRecording both branch
    // on it.
    object->OwnCodec = choice.ownCodec;
    return object;
}
