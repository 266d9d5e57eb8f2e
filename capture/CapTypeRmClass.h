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
// down; WriteAudioBuffer runs on an audio thread. The two feed different
// pins of the encoder's job, which queues them under one lock.

#include "capture/AudioTimeline.h"
#include "capture/CapTypeRootClass.h"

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
