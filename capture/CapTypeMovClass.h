#pragma once
// MOV captures (output type 13): frames go to the QuickTime movie encoder
// with the elapsed recording time, sound as a byte stream kept on the
// recording's time line, as a QuickTime sound format or as MP3 ("tam3").
// Output type 14 (sound only) is turned into AVI by the start driver, as
// every sound-only type is, so it has no class here.
//
// Threads: the user-interface thread starts, ticks and shuts the object
// down; WriteAudioBuffer runs on an audio thread; the frames are coded on
// the type's coder thread, which the tick hands them to (FrameQueue.h). The
// encoder takes its own lock, so its feeds never overlap.

#include "capture/AudioTimeline.h"
#include "capture/CapTypeRootClass.h"
#include "capture/FrameQueue.h"

#include <cstdint>
#include <memory>
#include <string>

class TQtMp3EncoderClass;

class TCapTypeRootMovClass : public TCapTypeRootClass {
public:
    TCapTypeRootMovClass();
    ~TCapTypeRootMovClass() override;

    bool CopyClickSound() override;                                                       // 1
    void GetAudioBufferSize(int32_t& size, bool& exact, int32_t buffersPerSecond) override; // 3
    void WriteAudioBuffer(plat::WAVEHDR* header) override;                                // 6
    void AdjustColorDepth() override;                                                     // 11
    void SelectAudioFormat() override;                                                    // 12
    void ApplyAutoBitrate() override;                                                     // 14

    // The frames on their way to the coder are coded first.
    void CloseMovEncoder();
    void WaitFramesWritten() override { m_frames.WaitWritten(); }
    // Frames queued for the coder at most: enough to ride over a slow frame,
    // few enough that the picture stays near the sound.
    static constexpr size_t kQueuedFrames = 3;
    // End of the sound written so far, in 100-ns units.
    uint64_t AudioPosition() const;

    // A failed write (any thread): the capture stops with the system's reason.
    void ReportWriteFailure();

    std::unique_ptr<TQtMp3EncoderClass> Encoder;
    bool Mp3Audio = false;
    int32_t VideoBitrate = 1000000;
    int32_t KeyInterval = 4;

protected:
    void ShutdownCapture() override;
    bool PictureEndsWithLastFrame() const override { return true; }

    class Sink;
    std::unique_ptr<Sink> m_sink;
    // The coder's thread; it goes before the encoder it feeds.
    void CodeFrame(TFrameQueue::Frame& frame);
    TFrameQueue m_frames{kQueuedFrames};
};

class TCapTypeMovClass : public TCapTypeRootMovClass {
public:
    TCapTypeMovClass();

    void WriteVideoFrame() override;             // 4
    void WriteClickSound(bool newClick) override; // 5
    void SetFileName(const std::string& name) override; // 7
    void StartRecording() override;              // 15
};

// Installs the MOV type's factory with the capture start driver.
void InstallMovCaptureTypes();
