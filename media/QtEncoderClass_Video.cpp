// The movie encoder's video: the track, the compression session, and the
// frames handed to it.
#include "media/QtEncoderClass.h"

#include "core/SystemInfo.h"

#include <algorithm>
#include <exception>

namespace qt = plat::qt;
using qt::Fcc;

int16_t TQtEncoderClass::OpenVideo()
{
    if (!videoEnabled)
        return 0;
    if (!movie)
        return -1;
    videoTrack = movie->NewMovieTrack(qt::FixRatio(int16_t(width), 1), qt::FixRatio(int16_t(height), 1), 0);
    if (!videoTrack)
        return -1;
    if (int16_t s = movie->GetMoviesError(); s != 0)
        return s;
    videoMedia = videoTrack->NewTrackMedia(Fcc("vide"), 1000);
    if (!videoMedia)
        return -1;
    if (int16_t s = movie->GetMoviesError(); s != 0)
        return s;
    if (int16_t s = videoMedia->BeginMediaEdits(); s != 0)
        return s;
    return CreateCompressionSession();
}

int16_t TQtEncoderClass::CreateCompressionSession()
{
    qt::SessionOptions options;
    options.allowTemporal = true;
    options.allowReordering = true;
    options.maxKeyInterval = keyFrameInterval;
    options.allowTimeChanges = true;
    options.durationsNeeded = true;
    const uint32_t aver = uint32_t(averageDataRate);
    if (int16_t s = qt::SessionOptionsSetProperty(options, Fcc("icso"), Fcc("aver"), 4, &aver); s != 0)
        return s;
    if (int16_t s = qt::SessionOptionsSetProperty(options, Fcc("icso"), Fcc("qual"), 4, &quality); s != 0)
        return s;
    // The rate the frames come at, for the coder's level.
    const uint32_t expected = fps > 0 ? uint32_t(fps) << 16 : 0;
    if (int16_t s = qt::SessionOptionsSetProperty(options, Fcc("icso"), Fcc("expr"), 4, &expected); s != 0)
        return s;
    // The movie is reached under the lock; the coding before it is not.
    return qt::SessionCreate(width, height, videoCodec, timeScale, options,
                             [this](qt::OSErr, const qt::EncodedFrame& frame) -> qt::OSErr {
                                 plat::MutexLock lock(m_lock);
                                 return videoMedia ? videoMedia->AddEncodedFrame(frame) : qt::paramErr;
                             },
                             compressionSession);
}

// ---- frames ----

int64_t TQtEncoderClass::GridSlot(int64_t lastSlot, int32_t fps, int32_t timeMs)
{
    const int64_t slot = std::max<int64_t>(timeMs, 0) * fps / 1000;
    return lastSlot >= 0 && slot <= lastSlot ? lastSlot + 1 : slot;
}

bool TQtEncoderClass::FrameFits(int32_t timeMs, int32_t nowMs) const
{
    if (!videoEnabled || fps <= 0)
        return true;
    return GridSlot(plannedSlot, fps, timeMs) * 1000 <= int64_t(std::max(nowMs, timeMs)) * fps;
}

void TQtEncoderClass::PlanFrame(int32_t timeMs)
{
    if (videoEnabled && fps > 0)
        plannedSlot = GridSlot(plannedSlot, fps, timeMs);
}

int16_t TQtEncoderClass::AddVideoFrame(const uint8_t* bits, int32_t timeMs)
{
    // Frames come from one thread, and the session is that thread's until
    // Close. The lock is taken only where the movie is written (the
    // session's callback), so that sound going in meanwhile does not wait
    // for the coding of a frame.
    if (!videoEnabled)
        return 0;
    if (!compressionSession || !bits)
        return -1;
    uint32_t format;
    switch (depth) {
    case 16: format = qt::k16LE555PixelFormat; break;
    case 24: format = qt::k24BGRPixelFormat; break;
    case 32: format = qt::k32BGRAPixelFormat; break;
    default: return -1;
    }
    // The coder reads the frame where it lies, from its top row and in its
    // own byte order, through one view kept for the movie.
    if (!pixelView || pixelView->Format() != format)
        if (int16_t s = qt::PixelBufferCreateView(width, height, format, pixelView); s != 0)
            return s;
    if (bottomUp)
        pixelView->Wrap(bits + lastRowOffset, -sourceStride);
    else
        pixelView->Wrap(bits, sourceStride);
    qt::PixelBuffer* buffer = pixelView.get();
    if (int16_t s = qt::PixelBufferLock(buffer, 0); s != 0)
        return s;
    int16_t s = qt::PixelBufferUnlock(buffer, 0);
    if (s != 0)
        return s;
    // Frames go onto the movie's frame grid, each on its own place: one
    // taken a little late or early is neither shown twice nor overtaken.
    if (fps > 0) {
        const int64_t slot = GridSlot(frameSlot, fps, timeMs);
        frameSlot = slot;
        lastDisplayTime = slot * timeScale / fps;
    } else {
        lastDisplayTime = int64_t(timeMs) * timeScale / 1000;
    }
    try {
        s = compressionSession->EncodeFrame(*buffer, lastDisplayTime, frameDuration, 3);
    } catch (...) {
        // A coder that threw coded nothing: the frame is not in the movie.
        s = qt::badFormatErr;
    }
    return s;
}

int16_t TQtEncoderClass::CompleteFrames()
{
    if (!videoEnabled || !compressionSession)
        return 0;
    if (!QtAvailable)
        return -1;
    return compressionSession->CompleteFrames(true, 0, lastDisplayTime + frameDuration);
}
