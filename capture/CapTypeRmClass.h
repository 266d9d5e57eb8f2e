#pragma once
// RealMedia captures (output type 11): every frame and piece of sound goes
// to the RealMedia encoder as a media sample stamped in milliseconds; sound
// is kept on the recording's time line. Output type 12 (sound only) is turned
// into AVI by the start driver, as every sound-only type is.
//
// A write that fails stops the capture through ReportFileStop with the
// system's reason; the encoder then finishes the file up to its last whole
// packet. A frame the encoder has no room for is a skipped frame: it is not
// counted, and the file repeats the picture before it in its place. After
// the close FramesWritten is what the file holds.
//
// Threads: the user-interface thread starts, ticks and shuts the object
// down; WriteAudioBuffer runs on an audio thread. The tick hands each frame
// to the type's frame thread (FrameQueue.h), which turns it into the coder's
// picture and hands that to the encoder's job; with no room there the frame
// is skipped and counted. The frame thread and the audio thread feed
// different pins of the job, which queues them under one lock.

#include "capture/AudioTimeline.h"
#include "capture/CapTypeRootClass.h"
#include "capture/FrameQueue.h"

#include <cstdint>
#include <memory>
#include <string>

class TRmEncoderClass;

class TCapTypeRootRmClass : public TCapTypeRootClass {
public:
    TCapTypeRootRmClass();
    ~TCapTypeRootRmClass() override;

    bool CopyClickSound() override;                         // 1
    void WriteAudioBuffer(plat::WAVEHDR* header) override; // 6
    void AdjustColorDepth() override;                      // 11
    void SelectAudioFormat() override;                     // 12
    void ApplyAutoBitrate() override;                      // 14

    void FinishRmEncoder();
    void CloseRmEncoder();
    uint64_t AudioPosition() const;
    // Stops the capture when the encoder's file stopped taking data (any thread).
    void CheckEncoderFile();
    void WaitFramesWritten() override { m_frames.WaitWritten(); }
    // Frames on their way to the encoder at most, as for the other types
    // that hand frames on.
    static constexpr size_t kQueuedFrames = 3;

    std::unique_ptr<TRmEncoderClass> Encoder;
    int32_t AvgBitrate = 1000000;
    int32_t MaxBitrate = 2000000;
    int32_t KeyInterval = 4;
    int32_t FrameBytes = 0;
    int32_t FrameMs = 0;

protected:
    void ShutdownCapture() override;
    bool PictureEndsWithLastFrame() const override { return true; }

    class Sink;
    std::unique_ptr<Sink> m_sink;
    // The frame thread: one frame to the encoder's video pin.
    void HandToEncoder(TFrameQueue::Frame& frame);
    // It goes before the encoder it feeds.
    TFrameQueue m_frames{kQueuedFrames};
};

class TCapTypeRmClass : public TCapTypeRootRmClass {
public:
    TCapTypeRmClass();

    void WriteVideoFrame() override;                     // 4
    void WriteClickSound(bool newClick) override;        // 5
    void SetFileName(const std::string& name) override; // 7
    void StartRecording() override;                      // 15
};

struct CaptureClassChoice;
// The factory of the RealMedia type (the bundle's `rmType` slot).
std::unique_ptr<TCapTypeRootClass> MakeRmCaptureType(const CaptureClassChoice& choice);
