// The movie encoder: the layer's start, the set-up, the movie's open and
// finish, and its user data. Video, sound, the codec lists and the MP3
// variant have files of their own (QtEncoderClass_*.cpp).
#include "media/QtEncoderClass.h"

#include "core/SystemInfo.h"
#include "core/TextTrim.h"
#include "media/MediaFileName.h"

#include <algorithm>
#include <cmath>

namespace qt = plat::qt;
using qt::Fcc;

// Starts and stops the QuickTime layer, then drives one movie from its settings to a closed file.
// The setters derive the figures that the open steps work from. Open creates the movie, opens
// video and then sound under the lock, and tags what exists. Close marks the movie as closing,
// runs Finish to drain the coders and place the media in the tracks, and then calls Release.
// Release saves the movie's error, frame count and length before destroying it, so the query
// methods can still answer afterwards.
bool QtAvailable = false;

bool QtSdkStartup()
{
    // Drops whatever an earlier start left, so a repeated call begins from the stopped state.
    QtSdkShutdown();
    const qt::OSErr a = qt::InitializeLayer(0);
    const qt::OSErr b = qt::EnterMovies();
    int32_t version = 0;
    const qt::OSErr c = qt::GetFeature(Fcc("qtim"), version);
    // All three calls are made even if the first fails; one failure is enough to shut the layer
    // down again.
    const bool ok = a == qt::noErr && b == qt::noErr && c == qt::noErr && QtLayerVersionFits(version);
    QtAvailable = ok;
    if (!ok)
        QtSdkShutdown();
    return ok;
}

// The major version sits in the top byte, so 7.0 (0x07000000) is the lowest that passes.
bool QtLayerVersionFits(int32_t version) { return version >= 0x07000000; }

void QtSdkShutdown()
{
    try {
        qt::ExitMovies();
    } catch (...) {
    }
    // Has a try block of its own, so that an exception from ExitMovies does not keep the layer
    // from being terminated.
    try {
        qt::TerminateLayer();
    } catch (...) {
    }
    QtAvailable = false;
}

namespace {

// Same order as the texts array in WriteUserData, which pairs the two by index; change both
// together.
constexpr uint32_t kUserDataTypes[5] = {0xA96E616D /* ©nam */, 0xA9617574 /* ©aut */, 0xA9637079 /* ©cpy */,
                                        0xA9696E66 /* ©inf */, 0xA9636D74 /* ©cmt */};

} // namespace

TQtEncoderClass::TQtEncoderClass()
{
    processorCount = std::max(GetProcessorCount(), 1);
    ResetAffinityAndFpu();
}

// The derived part is already gone here, so only this class's Release can run; a derived class has
// to release its own objects in its own destructor.
TQtEncoderClass::~TQtEncoderClass() { TQtEncoderClass::Release(); }

// ---- set-up ----

uint32_t TQtEncoderClass::QualityForPercent(int32_t qualityPercent)
{
    // Rounds to the nearest quarter: 50 gives 2.49, so step 2 and 512; 100 gives 4.49, so step 4
    // and 1023. Step 5 takes a percentage of 113 or more, and anything outside the steps, such as
    // a negative one that wraps to a large uint16_t, falls to 512.
    const uint16_t step = uint16_t(int32_t(std::trunc(double(qualityPercent) * 4 * 0.01 + 0.49)));
    switch (step) {
    case 0: return 0;
    case 1: return 256;
    case 2: return 512;
    case 3: return 768;
    case 4: return 1023;
    case 5: return 1024;
    default: return 512;
    }
}

void TQtEncoderClass::SetVideoFormat(int32_t w, int32_t h, int32_t bitrate, int32_t d, int32_t f, uint32_t codec,
                                     int32_t keySeconds, int32_t qualityPercent, plat::pixels::RowOrder rows)
{
    videoBitrate = bitrate;
    averageDataRate = int32_t(uint32_t(bitrate) >> 3);
    quality = QualityForPercent(qualityPercent);
    width = w;
    height = h;
    depth = d;
    fps = f;
    videoCodec = codec;
    keyFrameInterval = keySeconds * f;
    // Whole units only: a time scale of 1000 at 15 fps gives 66. A rate of zero or less gives 0
    // instead of a division by zero.
    frameDuration = f > 0 ? timeScale / f : 0;
    bottomUp = rows == plat::pixels::RowOrder::BottomUp;
    sourceStride = int32_t(plat::pixels::DibRowBytesOf(width, uint16_t(depth)));
    // Offset of the last row in memory: a stride of 1280 and 240 rows give 305920.
    lastRowOffset = sourceStride * height - sourceStride;
    pixelRowBytes = 0;
    videoEnabled = true;
}

bool TQtEncoderClass::SetAudioFormat(uint32_t codec, const plat::riff::WaveFormatEx* format)
{
    // Stored before the checks, so the codec changes even when the format is refused.
    audioCodec = codec;
    if (!format || format->wFormatTag != plat::riff::kWaveFormatPcm
        || (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) || format->nChannels == 0
        || format->nSamplesPerSec == 0)
        return false;
    pcmFormat = {};
    pcmFormat.wFormatTag = plat::riff::kWaveFormatPcm;
    pcmFormat.nChannels = format->nChannels;
    pcmFormat.nSamplesPerSec = format->nSamplesPerSec;
    pcmFormat.wBitsPerSample = format->wBitsPerSample;
    // Block size and byte rate are computed, not taken from the caller: 16-bit stereo at 44100 Hz
    // gives 4 and 176400.
    pcmFormat.nBlockAlign = uint16_t(pcmFormat.nChannels * pcmFormat.wBitsPerSample / 8);
    pcmFormat.nAvgBytesPerSec = pcmFormat.nBlockAlign * pcmFormat.nSamplesPerSec;
    pcmFormat.cbSize = 0;
    audioEnabled = true;
    return true;
}

void TQtEncoderClass::SetMetadata(const std::string& t, const std::string& a, const std::string& c,
                                  const std::string& cm, const std::string& i)
{
    title = TrimBlanks(t);
    author = TrimBlanks(a);
    copyright = TrimBlanks(c);
    comment = TrimBlanks(cm);
    information = TrimBlanks(i);
}

// ---- open ----

int16_t TQtEncoderClass::Open(const std::string& name)
{
    plat::MutexLock lock(m_lock);
    m_closing = false;
    fileName = TrimBlanks(name);
    fileName = WithDefaultExtension(fileName, ".mov");
    if (!QtAvailable)
        return -1;
    if (int16_t s = CreateMovie(); s != 0)
        return s;
    if (int16_t s = OpenVideo(); s != 0)
        return s;
    if (int16_t s = OpenAudio(); s != 0)
        return s;
    // Comes last because the texts also go into the tracks, which the two open steps make.
    WriteUserData();
    return 0;
}

int16_t TQtEncoderClass::CreateMovie()
{
    return qt::CreateMovieFile(fileName, Fcc("TVOD"), -2, 0x90000000, movie);
}

// ---- finish ----

int16_t TQtEncoderClass::FinishTracks()
{
    int64_t d = 0, scale = 1;
    if (videoEnabled && videoMedia) {
        if (int16_t s = videoMedia->EndMediaEdits(); s != 0)
            return s;
        d = videoMedia->GetMediaDuration();
        scale = std::max(videoMedia->GetMediaTimeScale(), 1);
        int16_t s = -1;
        // If the full duration is refused, retries one time unit shorter each time, for at most
        // one second's worth of units (600 tries at a scale of 600). The rate 0x10000 is 1.0 in
        // 16.16 fixed point.
        for (int64_t tries = 0, dur = d; tries < scale && dur >= 0; ++tries, --dur)
            if ((s = videoTrack->InsertMediaIntoTrack(0, 0, dur, 0x10000)) == 0)
                break;
        if (s != 0)
            return s;
    }
    if (audioEnabled && audioMedia) {
        if (int16_t s = audioMedia->EndMediaEdits(); s != 0)
            return s;
        int64_t a = audioMedia->GetMediaDuration();
        const int64_t r = std::max(audioMedia->GetMediaTimeScale(), 1);
        // The sound track is cut to the length of the video.
        if (d > 0 && double(d) / double(scale) < double(a) / double(r))
            a = int64_t(std::trunc(double(d) / double(scale) * double(r)));
        int16_t s = -1;
        for (int64_t tries = 0; tries < r && a >= 0; ++tries, --a)
            if ((s = audioTrack->InsertMediaIntoTrack(0, 0, a, 0x10000)) == 0)
                break;
        if (s != 0)
            return s;
    }
    return movie ? movie->AddMovieResource() : 0;
}

int16_t TQtEncoderClass::Finish()
{
    if (int16_t s = CompleteFrames(); s != 0)
        return s;
    plat::MutexLock lock(m_lock);
    // Must precede FinishTracks, which ends the sound media's edits; no samples can be added after
    // that.
    if (int16_t s = FlushAudio(); s != 0)
        return s;
    return FinishTracks();
}

int16_t TQtEncoderClass::Close()
{
    if (!QtAvailable)
        return -1;
    {
        // The finish takes the lock step by step; sound that comes in
        // between finds the movie closing, as it would find it closed.
        plat::MutexLock lock(m_lock);
        m_closing = true;
        m_closeFailed = false;
    }
    const int16_t s = Finish();
    // Runs even when Finish failed, so the file is closed and the objects are freed either way.
    Release();
    plat::MutexLock lock(m_lock);
    // An error from Finish takes precedence; a failure while closing the file is reported only
    // when Finish succeeded.
    return s != 0 ? s : m_closeFailed ? qt::ioErr : int16_t(0);
}

bool TQtEncoderClass::HasMovie()
{
    plat::MutexLock lock(m_lock);
    return movie != nullptr;
}

int TQtEncoderClass::WriteErrorNumber()
{
    plat::MutexLock lock(m_lock);
    return movie ? movie->WriteErrorNumber() : m_writeErrorNumber;
}

int64_t TQtEncoderClass::FramesInFile()
{
    plat::MutexLock lock(m_lock);
    return movie ? movie->VideoSamplesInFile() : m_framesInFile;
}

double TQtEncoderClass::SecondsInFile()
{
    plat::MutexLock lock(m_lock);
    return movie ? movie->VideoSecondsInFile() : m_secondsInFile;
}

void TQtEncoderClass::Release()
{
    plat::MutexLock lock(m_lock);
    soundConverter.reset();
    outputBuffer.clear();
    soundDescription.reset();
    compressionSession.reset();
    pixelView.reset();
    // With no movie the saved results stay as they are, so the destructor's Release after Close
    // does not wipe them.
    if (movie) {
        const plat::ErrorOr<void> closed = movie->CloseMovieFile();
        m_writeErrorNumber = movie->WriteErrorNumber();
        if (closed.IsError()) {
            m_closeFailed = true;
            // The movie's own write error is kept if there is one; the error of the close only
            // fills the gap.
            if (m_writeErrorNumber == 0)
                m_writeErrorNumber = closed.GetError().ErrnoOr();
        }
        m_framesInFile = movie->VideoSamplesInFile();
        m_secondsInFile = movie->VideoSecondsInFile();
    }
    movie.reset();
    // Tracks and media belong to the movie, so these pointers dangle once it is reset and must be
    // cleared with it.
    videoTrack = audioTrack = nullptr;
    videoMedia = audioMedia = nullptr;
}

void TQtEncoderClass::WriteUserData()
{
    const std::string* texts[5] = {&title, &author, &copyright, &information, &comment};
    for (int i = 0; i < 5; ++i) {
        if (texts[i]->empty())
            continue;
        if (movie)
            movie->AddUserDataText(*texts[i], kUserDataTypes[i]);
        if (videoTrack)
            videoTrack->AddUserDataText(*texts[i], kUserDataTypes[i]);
        if (audioTrack)
            audioTrack->AddUserDataText(*texts[i], kUserDataTypes[i]);
    }
}
