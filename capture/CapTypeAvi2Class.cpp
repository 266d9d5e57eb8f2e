/*
 * Records an AVI file through TAVIOutFile, replacing the base class's stream primitives while the
 * base keeps the timing, the frame placement and the sound. The start adds the video stream, then
 * a sound stream if one is wanted, opens the file, and lets the coder thread and the recording
 * begin. VideoStream and AudioStream point into AviOutFile and must be cleared with it. At the
 * stop the tail and the encoder's rest are written before the file is closed, and the base
 * teardown follows.
 */
#include "capture/CapTypeAvi2Class.h"

#include "core/LanguageFile.h"
#include "core/SettingsStore.h"
#include "media/AVIOutFile.h"
#include "platform/acm/WaveFormat.h"
#include "platform/riff/RiffBytes.h"
#include "platform/vcl/Graphics.h"
#include "platform/vfw/VideoCodecs.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

TCapTypeAvi2Class::TCapTypeAvi2Class()
{
    TypeCode = kTypeCodeAvi;
    IsVideo = true;
}

TCapTypeAvi2Class::~TCapTypeAvi2Class() { StopCoder(); } // its thread writes to the file, which goes first

void TCapTypeAvi2Class::AdjustColorDepth()
{
    if (OwnCodec)
        ColorBits = 32;
    else
        TCapTypeAviClass::AdjustColorDepth();
}

void TCapTypeAvi2Class::SelectAudioFormat()
{
    // Format 8 records 44100 Hz stereo 16-bit PCM whatever the sound settings say. The array is
    // zeroed first because the start passes it on at its full size, beyond the bytes written here.
    if (FormatCode != 8) {
        TCapTypeAviClass::SelectAudioFormat();
        return;
    }
    RecFormat.fill(0);
    plat::riff::WriteWaveFormat(RecFormat.data(), plat::MakePcmFormat(44100, 2, 16), plat::riff::kWaveFormatExBytes);
    UseMp3 = false;
}

void TCapTypeAvi2Class::StartRecording()
{
    SetVideoFps();
    if (!PrepareCapture())
        return;
    AviOutFile.reset(CreateAVIOutFile());
    // Noted before the codec settings are overridden, which the store must
    // not keep: the file reserves space ahead, which a killed run leaves.
    m_notedUnfinished = NoteUnfinishedRecording(FileName);
    if (!m_notedUnfinished)
        std::fprintf(stderr, "%s: not noted as being written; a killed run keeps its reserved space\n",
                     FileName.c_str());
    ApplyDivxXvidOverrides();
    // The rate goes in thousandths of a frame per second: 30 becomes 30000.
    const uint32_t rate = uint32_t(VideoFps) * 1000;

    try {
        if (OwnCodec) {
            AVICOMPRESSOPTIONS options{};
            options.fccType = MakeFourCC('v', 'i', 'd', 's');
            options.fccHandler = MakeFourCC('t', 'q', 'm', 'x');
            options.dwQuality = 10000;
            std::array<uint8_t, plat::DibHeader::Size> format{};
            // Works on a copy, so FrameInfo keeps describing the frame while the stream's format
            // names the codec.
            std::memcpy(format.data(), FrameInfo, format.size());
            plat::riff::PutU32(format.data() + 16, plat::kTqmxFileFourCC); // biCompression
            VideoStream = AddVideoStream(AviOutFile.get(), &options, format.data(), format.size(), rate, false);
        } else {
            VideoStream = AddVideoStream(AviOutFile.get(), &AviCompressOptions, FrameInfo, FrameInfoBytes(), rate, true);
            // Kept for RealFrameBytes, which turns away an uncompressed frame whose size differs
            // from this one.
            m_frameBytes = FrameImageBytes();
        }
    } catch (...) {
        VideoStream = nullptr;
        ReportStartError(LangStr("QX_Update_6", "FailSetFormatCodec"));
        return;
    }
    if (!VideoStream) {
        ReportStartError(LangStr("AVIFile", "StreamCreateFail") + " (Video)");
        return;
    }

    plat::avi::AVISTREAMINFO mp3Info{};
    std::array<uint8_t, 30> mp3Format{};
    if (!PrepareSound(mp3Info, mp3Format))
        return;

    bool wantAudio = false;
    if (AudioRecording) {
        wantAudio = true;
        // Must come before the MP3 branch overwrites RecFormat, while the fields still describe
        // the captured PCM.
        SetAudioFormat(RecFormatFields());
        if (UseMp3) {
            std::memcpy(RecFormat.data(), mp3Format.data(), mp3Format.size());
            AudioStream = AddAudioStream(AviOutFile.get(), &mp3Info, RecFormat.data(), mp3Format.size());
        } else {
            AudioStream = AddAudioStream(AviOutFile.get(), nullptr, RecFormat.data(), RecFormat.size());
        }
    } else if (Click.ClickReady) {
        wantAudio = true;
        SetAudioFormat(Click.ClickFormat);
        const std::vector<uint8_t> click = plat::FormatBytes(Click.ClickFormat);
        AudioStream = AddAudioStream(AviOutFile.get(), nullptr, click.data(), click.size());
    }
    // wantAudio tells a stream that could not be made from a recording that has no sound at all.
    if (wantAudio && !AudioStream) {
        ReportStartError(LangStr("AVIFile", "StreamCreateFail") + " (Audio)");
        return;
    }

    // The streams are added before the file is opened; without one the open reports
    // kAviOutNoStream.
    if (const int r = OpenAVIOutFile(AviOutFile.get(), FileName); r != 0) {
        std::string text = FileName + " " + LangStr("AVIFile", "FileCreateFail") + "\r\n\r\n";
        if (r == kAviOutNoStream)
            text += "Stream Informations Empty.";
        ReportStartError(text);
        return;
    }

    StartCoder();
    BeginRecording();
}

void TCapTypeAvi2Class::CloseOwnAviFile()
{
    // The coder thread writes through VideoStream, so it has to end before the streams are cleared
    // and the file is freed.
    StopCoder();
    if (!AviOutFile)
        return;
    plat::MutexLock lock(SinkLock);
    // The close writes the index and the headers and cuts the file: its
    // failure stops the file like a failed write.
    if (CloseAVIOutFile(AviOutFile.get()).IsError())
        ReportOwnFileStop();
    // Read after the close and before the reset. A stopped file also corrects the recorded length;
    // a complete one corrects just the count of pictures.
    const TAVIOutFile::VideoCount kept = AviOutFile->VideoInFile();
    if (FileStopped())
        CountWhatTheFileKept(kept.frames, kept.withData);
    else
        CountFramesWithData(kept.withData);
    VideoStream = AudioStream = nullptr;
    AviOutFile.reset();
}

// ---- the own writer's primitives ----

int64_t TCapTypeAvi2Class::VideoStreamLength()
{
    plat::MutexLock lock(SinkLock);
    return VideoStream ? int64_t(VideoStream->GetLength()) : 0;
}

int64_t TCapTypeAvi2Class::AudioStreamLength() { return AudioStream ? int64_t(AudioStream->GetLength()) : 0; }

int64_t TCapTypeAvi2Class::AudioSampleToTime(int64_t sample)
{
    return AudioStream ? AudioStream->SampleToTime(sample) : 0;
}

bool TCapTypeAvi2Class::HasAudioStream() const { return AudioStream != nullptr; }

bool TCapTypeAvi2Class::VideoStreamCodes() const
{
    // Own-codec frames arrive compressed and are written in the tick itself, as are uncompressed
    // ones; a compressing stream gets the coder thread.
    return !OwnCodec && dynamic_cast<const TAVIOutVCompressStream*>(VideoStream) != nullptr;
}

size_t TCapTypeAvi2Class::RealFrameBytes() const
{
    // A result of 0 means there is no usable picture, and the callers then write or hold an empty
    // place instead. In own-codec mode the size changes from frame to frame, so it is not compared
    // with m_frameBytes.
    if (!FrameBits)
        return 0;
    if (OwnCodec)
        return FrameDataSize > 0 ? size_t(FrameDataSize) : 0;
    const size_t image = FrameImageBytes();
    return image == m_frameBytes && image <= UINT32_MAX ? image : 0;
}

int TCapTypeAvi2Class::WriteVideoChunk(const uint8_t* data, uint32_t bytes)
{
    if (!VideoStream)
        return kAviOutNoStream;
    // Null data becomes an empty chunk that still takes up one frame in the stream, which keeps
    // the later pictures at their time.
    return Checked(VideoStream->Write(data ? 0x10 : 0, data, data ? bytes : 0, 1));
}

void TCapTypeAvi2Class::WriteAudioSamples(uint32_t samples, const uint8_t* data, uint32_t bytes)
{
    plat::MutexLock lock(SinkLock);
    if (AudioStream)
        Checked(AudioStream->Write(0, data, bytes, samples));
}

int TCapTypeAvi2Class::Checked(int result)
{
    if (result != 0)
        ReportOwnFileStop();
    return result;
}

void TCapTypeAvi2Class::ReportOwnFileStop()
{
    // The first reason reported stands: once the file has stopped, later failures on either stream
    // add nothing.
    if (!AviOutFile || FileStopped())
        return;
    // The system's own reason, when the file knows it, names the fault.
    if (const int error = AviOutFile->WriteErrorNumber(); error != 0) {
        ReportFileStop(FileStopReasonOfErrno(error), error);
        return;
    }
    switch (AviOutFile->FinishReason()) {
    case AviFinishReason::None: break;
    case AviFinishReason::DiskFull: ReportFileStop(FileStopReason::DiskFull); break;
    case AviFinishReason::FatLimit: ReportFileStop(FileStopReason::FileSystemLimit); break;
    case AviFinishReason::IndexFull: ReportFileStop(FileStopReason::FormatLimit); break;
    case AviFinishReason::WriteError: ReportFileStop(FileStopReason::WriteError); break;
    }
}

void TCapTypeAvi2Class::ShutdownCapture()
{
    // The order matters: the tail needs open streams, and the encoder's last output must go in
    // before the close. The base teardown runs these steps again, but by then EndedAtStop is set,
    // the encoder is gone and AviFileWriter was not used, so what is left for it is restoring the
    // codec and freeing.
    EndAtStop();
    StopAudioCapture();
    FlushAudioEncoder();
    CloseOwnAviFile();
    TCapTypeAviClass::ShutdownCapture(); // restores DivX/XviD, frees, stop sound
    if (m_notedUnfinished) {
        // Reached after the close, so a run killed during the close still leaves the note behind.
        m_notedUnfinished = false;
        if (!ForgetUnfinishedRecording())
            std::fprintf(stderr, "%s: the note of it as being written stays; the next start trims it\n",
                         FileName.c_str());
    }
}
