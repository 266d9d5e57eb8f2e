#include "capture/CapTypeRootClass.h"

#include "core/MainWindowServices.h"
#include "core/MessageBoxes.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/messages/Clock.h"
#include "platform/wave/Wave.h"
#include "platform/vcl/Control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

std::string StripFileExtension(const std::string& name)
{
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return name;
    return name.substr(0, dot);
}

int32_t FrameIndexForElapsed(int32_t elapsedMs, int32_t fps)
{
    return int32_t(std::trunc(double(elapsedMs) * 0.001 * double(fps) + 0.05));
}

TCapTypeRootClass::TCapTypeRootClass() = default;

TCapTypeRootClass::~TCapTypeRootClass()
{
    // The owner shuts the object down before delete; this only catches a
    // missed call for the root's own resources (no thread is joined here).
    ReleaseCaptureResources();
}

TCapTypeRootClass::Hold::~Hold()
{
    if (--m_object.m_holds > 0 || !m_object.m_deleteWhenReleased)
        return;
    m_object.Shutdown();
    delete &m_object; // nothing of the object is touched after this
}

void TCapTypeRootClass::ReportStartError(const std::string& text)
{
    StartError = text;
    StartErrorShown = true;
    ShowInfoBox(text);
}

void TCapTypeRootClass::BeginRecording()
{
    PlayStartSound();
    UpdateElapsedTime();
    if (AudioRecording)
        StartAudioCapture();
    if (ReadyToRecord())
        Recording = true;
}

void TCapTypeRootClass::Shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    ShutdownCapture();
    if (const int32_t at = m_soundLostAt.load(), dropped = m_soundDroppedMs.load(); at >= 0 || dropped > 0) {
        plat::MutexLock lock(m_stopLock);
        m_stopReason.soundLoss.push_back({FileName, at, dropped});
    }
    // The recording's own account, for whoever reads the log: its length by
    // the capture clock and the frames that reached the file.
    if (Started())
        std::fprintf(stderr, "recorded %s: %d ms, %d frames\n", FileName.c_str(), int(ElapsedMs.load()),
                     int(FramesWritten.load()));
    if (OnStopped)
        OnStopped(StopReason());
}

CaptureStopReason TCapTypeRootClass::StopReason() const
{
    plat::MutexLock lock(m_stopLock);
    return m_stopReason;
}

void TCapTypeRootClass::ReportSoundDropped(int32_t ms)
{
    if (ms > 0)
        m_soundDroppedMs += ms;
}

void TCapTypeRootClass::ReportSoundLost()
{
    int32_t none = -1;
    m_soundLostAt.compare_exchange_strong(none, std::max<int32_t>(ElapsedMs.load(), 0));
}

void TCapTypeRootClass::ShutdownCapture()
{
    StopAudioCapture();
    ReleaseCaptureResources();
    if (FramesSkipped > 0)
        std::fprintf(stderr, "%s: %d frames skipped, the coder still busy with the ones before\n",
                     FileName.c_str(), int(FramesSkipped));
}

// ---- slots ----

void TCapTypeRootClass::SetAudioFormat(const plat::riff::WaveFormatEx& format) { Timeline.SetAudioFormat(format); }

void TCapTypeRootClass::GetAudioBufferSize(int32_t& size, bool& exact, int32_t buffersPerSecond)
{
    exact = false;
    const plat::riff::WaveFormatEx f = RecFormatFields();
    if (f.wFormatTag != plat::riff::kWaveFormatPcm || buffersPerSecond <= 0 || f.nAvgBytesPerSec == 0)
        return;
    int64_t s = int64_t(f.nAvgBytesPerSec) / buffersPerSecond;
    if (f.nBlockAlign > 0)
        s -= s % f.nBlockAlign;
    if (s <= 0)
        return;
    size = int32_t(s);
    MsPerAudioBuffer = int32_t(std::trunc(1000.0 / (double(f.nAvgBytesPerSec) / double(s))));
}

void TCapTypeRootClass::WriteVideoFrame() {}
void TCapTypeRootClass::WriteClickSound(bool) {}
void TCapTypeRootClass::WriteAudioBuffer(plat::WAVEHDR*) {}

void TCapTypeRootClass::SetFileName(const std::string& name) { FileName = StripFileExtension(name); }

void TCapTypeRootClass::AlignFrameSize(int32_t& width, int32_t& height, int32_t* xOffset, int32_t* yOffset)
{
    if (!AdjustAreaSizeAuto)
        return;
    switch (FormatCode) {
    case 2: case 4: case 5: case 6: case 7: case 9: case 10: case 12: case 14:
        return;
    default:
        break;
    }
    const int32_t rw = width % 4;
    if (rw != 0) {
        width -= rw;
        if (xOffset)
            *xOffset += rw / 2;
    }
    const int32_t rh = height % 4;
    if (rh != 0) {
        height -= rh;
        if (yOffset)
            *yOffset += rh / 2;
    }
}

void TCapTypeRootClass::CalcOutputSize()
{
    if (ResampleType != 1)
        AlignFrameSize(CapAreaWidth, CapAreaHeight, &CapAreaLeft, &CapAreaTop);
    if (ResampleType == 1) {
        OutWidth = int32_t(int64_t(CapAreaWidth) * ResamplePercent / 100000);
        OutHeight = int32_t(int64_t(CapAreaHeight) * ResamplePercent / 100000);
    } else if (ResampleType == 2) {
        if (!ResampleKeepRatio || CapAreaWidth <= 0 || CapAreaHeight <= 0) {
            // An empty region has no ratio to keep.
            OutWidth = ResampleWidth;
            OutHeight = ResampleHeight;
        } else {
            const float rw = float(ResampleWidth) / float(CapAreaWidth);
            const float rh = float(ResampleHeight) / float(CapAreaHeight);
            if (rw >= rh) {
                OutWidth = int32_t(float(CapAreaWidth) * rh);
                OutHeight = ResampleHeight;
            } else {
                OutWidth = ResampleWidth;
                OutHeight = int32_t(float(CapAreaHeight) * rw);
            }
        }
    } else {
        OutWidth = CapAreaWidth;
        OutHeight = CapAreaHeight;
    }
    AlignFrameSize(OutWidth, OutHeight);
}

void TCapTypeRootClass::PrepareLensPreview()
{
    // Only the centring is kept: this system draws no frame into the panel.
    LensSrcX = LensSrcY = LensDstX = LensDstY = 0;
    LensWidth = OutWidth;
    LensHeight = OutHeight;
    IMainWindowServices* main = MainWindowServices();
    plat::TControl* pan = main ? main->LensPan() : nullptr;
    if (!pan)
        return;
    const int32_t pw = pan->Width();
    const int32_t ph = pan->Height();
    if (OutWidth >= pw) {
        LensSrcX = (OutWidth - pw) / 2;
        LensWidth = pw;
    } else {
        LensDstX = (pw - OutWidth) / 2;
    }
    if (OutHeight >= ph) {
        LensSrcY = (OutHeight - ph) / 2;
        LensHeight = ph;
    } else {
        LensDstY = (ph - OutHeight) / 2;
    }
}

// The engine draws the cursor into the frames.
void TCapTypeRootClass::PrepareCursor() {}
void TCapTypeRootClass::AdjustColorDepth() {}
void TCapTypeRootClass::SelectAudioFormat() {}

void TCapTypeRootClass::NormalizeAudioFormat()
{
    if (!VistaOrLater)
        return;
    plat::riff::WaveFormatEx f = RecFormatFields();
    if (f.nChannels == 2 && f.wBitsPerSample == 16)
        return;
    f.nChannels = 2;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = f.nSamplesPerSec * 4;
    f.cbSize = 0;
    plat::riff::WriteWaveFormat(RecFormat.data(), f, 18);
}

void TCapTypeRootClass::ApplyAutoBitrate() {}
void TCapTypeRootClass::StartRecording() {}

// ---- audio hooks ----

void TCapTypeRootClass::SetupAudioCapture()
{
    if (!AudioRec || !AudioPath)
        return;
    AudioPath->Setup(*this);
}

void TCapTypeRootClass::StartAudioCapture()
{
    if (AudioRecording && AudioPath)
        AudioPath->Start(*this);
}

void TCapTypeRootClass::StopAudioCapture()
{
    // Sound still on its way at the stop goes in before the recording ends.
    if (AudioPath && Recording)
        AudioPath->Stop(*this);
    Recording = false;
    if (AudioPath)
        AudioPath->Stop(*this);
}

void TCapTypeRootClass::OnWaveBufferDone(plat::WAVEHDR* header)
{
    if (Recording && !Paused)
        WriteAudioBuffer(header);
    if (AudioPath)
        AudioPath->Requeue(*this, header);
    // The main form ends or splits a capture only from its own thread, never
    // under the audio thread that belongs to it. Refused only when the form
    // is gone, and its close stops the capture.
    if (!IsVideo) {
        (void)plat::PostMessage(OwnerWindow, WM_CAPTURE_SHOWTIME, 0, 0);
        (void)plat::PostMessage(OwnerWindow, WM_CAPTURE_LIMITREQUEST, CaptureCookie, 0);
    }
}

// ---- time ----

void TCapTypeRootClass::UpdateElapsedTime()
{
    const uint32_t now = plat::timeGetTime();
    if (!m_started) {
        StartTime = now;
        ElapsedMs = 0;
        m_started = true;
        return;
    }
    // A file that stopped taking data holds nothing after that tick: the
    // recording's time ends there, not when the window serves the stop.
    if (m_fileStopped.load())
        return;
    ElapsedMs = int32_t(now - StartTime.load());
}

int64_t TCapTypeRootClass::StopTimeMs()
{
    if (Paused)
        return int64_t(int32_t(PauseStart.load() - StartTime.load()));
    UpdateElapsedTime();
    WriteWaitingFrames();
    return ElapsedMs.load();
}

void TCapTypeRootClass::TogglePause()
{
    if (!Paused) {
        PauseStart = plat::timeGetTime();
        Paused = true;
        PlaySoundFile(PauseSoundName);
    } else {
        const uint32_t now = plat::timeGetTime();
        const uint32_t pausedMs = now - PauseStart.load();
        StartTime += pausedMs;
        LastPauseBeganMs = PauseStart.load();
        LastPauseEndedMs = now;
        Paused = false;
        // The span cut out of the recording, for whoever reads the log.
        std::fprintf(stderr, "paused %s: %u ms\n", FileName.c_str(), unsigned(pausedMs));
    }
}

// ---- sounds and texts ----

void TCapTypeRootClass::PlaySoundFile(const std::string& name)
{
    if (name.empty())
        return;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name, ec))
        return;
    plat::IWave& wave = plat::Wave();
    wave.PlaySound(nullptr, plat::SND_PURGE);
    // Synchronous: the call returns when the sound has ended.
    wave.PlaySound(name.c_str(), plat::SND_FILENAME | plat::SND_NOWAIT | plat::SND_NODEFAULT);
}

void TCapTypeRootClass::CopyFileInfoStrings()
{
    InfoTitle = MediaTitle;
    InfoAuthor = MediaAuthor;
    InfoCopyright = MediaCopyright;
    InfoInformation = MediaInformation;
    InfoDescription = MediaDescription;
}

void TCapTypeRootClass::ReleaseCaptureResources()
{
    if (AudioPath) {
        AudioPath->Stop(*this); // nothing left to do when the teardown ran
        AudioPath.reset();
    }
    CurBuffer = nullptr;
    BufferA.reset();
    BufferB.reset();
    FrameInfo = nullptr;
    FrameBits = nullptr;
    Click.Release();
    Timeline.Release();
}

// ---- a file that stops taking data ----

void TCapTypeRootClass::CountWhatTheFileHolds(int64_t frames, int64_t ms)
{
    FramesWritten = int32_t(std::clamp<int64_t>(frames, 0, std::max<int32_t>(FramesWritten.load(), 0)));
    ElapsedMs = int32_t(std::clamp<int64_t>(ms, 0, std::max<int32_t>(ElapsedMs.load(), 0)));
}

void TCapTypeRootClass::ReportFileStop(FileStopReason reason, int errorNumber, const std::string& path,
                                       FileStopSubject subject)
{
    if (reason == FileStopReason::None || m_fileStopped.exchange(true))
        return;
    {
        plat::MutexLock lock(m_stopLock);
        m_stopReason.file = {reason, path.empty() ? FileName : path, errorNumber, subject};
    }
    CaptureStopRequested = true;
    // Stopping here could delete this object inside its own frame tick or
    // under an audio thread: the main window stops it from its queue.
    // Refused only when the main window is gone, and its close stops the capture.
    (void)plat::PostMessage(OwnerWindow, WM_CAPTURE_STOPREQUEST, 0, 0);
}

bool TCapTypeRootClass::CheckFileStillThere()
{
    // The types with one file keep its whole path in FileName; the image
    // type keeps the stem its pictures are named after.
    const bool oneFile = TypeCode == kTypeCodeAvi || TypeCode == kTypeCodeWmv || TypeCode == kTypeCodeMov
                         || TypeCode == kTypeCodeRm;
    if ((!oneFile && TypeCode != kTypeCodeImage) || !Recording || FileName.empty() || m_fileStopped.load())
        return true;
    const auto gone = [](const std::filesystem::path& p) {
        std::error_code error;
        return !std::filesystem::exists(p, error) && (!error || error == std::errc::no_such_file_or_directory);
    };
    const std::filesystem::path path(FileName);
    bool missing = path.has_parent_path() && gone(path.parent_path());
    // A writer may make its file at the first data: the file counts once seen.
    if (!missing && oneFile) {
        if (!gone(path))
            m_fileSeen = true;
        else
            missing = m_fileSeen;
    }
    if (!missing)
        return true;
    ReportFileStop(FileStopReason::Gone);
    return false;
}
