#pragma once
// The Windows Media capture base: the writer of one recording, the profile
// built from the WMV settings (one video stream, uncompressed or through a
// Windows Media video codec, and with sound one PCM or Windows Media audio
// stream), the writer's inputs and header texts, the sound on its time line
// stamped by the end of what was written, and at the end the file finished
// and the markers of the recording written into it. Only TCapTypeWmvClass
// (CapTypeWmvClass.h) is ever created.
//
// Threads: the user-interface thread starts, hands frames on and shuts the
// object down; the frames are coded on the type's coder thread (FrameQueue.h)
// and WriteAudioBuffer runs on an audio thread. Every writer call takes
// SinkLock (and the writer serialises itself too), so the writer is fed by
// one thread at a time.

#include "capture/CapTypeRootClass.h"
#include "capture/FrameQueue.h"
#include "platform/wmformat/WmFormat.h"

#include <atomic>
#include <cstdint>
#include <memory>

class IAudioTimelineSink;

inline constexpr uint32_t kNoAsfInput = 0x0FFFFFFF;

class TCapTypeRootAsfClass : public TCapTypeRootClass {
public:
    TCapTypeRootAsfClass();
    ~TCapTypeRootAsfClass() override;

    void WriteAudioBuffer(plat::WAVEHDR* header) override; // 6
    void AdjustColorDepth() override;                      // 11
    void SelectAudioFormat() override;                     // 12
    void ApplyAutoBitrate() override;                      // 14

    plat::wm::HRESULT BuildAsfProfile(std::unique_ptr<plat::wm::WmProfile>& profile);
    plat::wm::HRESULT ConfigureAsfInputs(plat::wm::IWMWriter* writer);
    void SetAsfAttributes() REQUIRES(SinkLock);
    void EndAsfWriting() EXCLUDES(SinkLock);
    // Codes the frames still on their way, finishes the file, releases the
    // writer, then writes the markers into the file and drops the list.
    // Safe to repeat.
    void CloseAsfWriter() EXCLUDES(SinkLock);
    void WaitFramesWritten() override { m_frames.WaitWritten(); }
    // Frames queued for the coder at most.
    static constexpr size_t kQueuedFrames = 3;

    // Sound is recorded, or the click sound alone forms the track; its
    // format is RecFormat or Click.ClickFormat.
    bool HasSound() const { return AudioRecording || Click.ClickReady; }
    plat::riff::WaveFormatEx SoundFormat() const { return AudioRecording ? RecFormatFields() : Click.ClickFormat; }
    // End of the sound written so far, 100-ns units.
    uint64_t AudioPosition() const;

    std::unique_ptr<plat::wm::IWMWriter> Writer GUARDED_BY(SinkLock);
    // The writer is there (any thread). Without the lock: the tick must
    // never wait for a sample the coder's thread is writing.
    bool HasWriter() const { return m_writerOpen.load(); }
    int32_t VideoBitrate = 1000000;
    int32_t Smoothness = 80;
    int32_t KeyInterval = 4;
    int32_t FrameBytes = 0;
    uint32_t VideoInput = kNoAsfInput;
    uint32_t AudioInput = kNoAsfInput;

protected:
    void ShutdownCapture() override;
    bool PictureEndsWithLastFrame() const override { return true; }
    // One sample through SinkLock; false when it did not go in. The first
    // failure stops the capture with the writer's reason; nothing is
    // written after it.
    [[nodiscard]] bool WriteWriterSample(uint32_t input, uint64_t time100ns, const uint8_t* data, size_t bytes)
        EXCLUDES(SinkLock);
    // The file stopped taking data: the stop with the system's reason.
    void ReportWriterFailure() REQUIRES(SinkLock);
    class Sink;
    IAudioTimelineSink& AudioSink();
    // Starts the coder's thread once the writer is open; the frame tick hands
    // frames to it (HandFrameOn).
    void StartFrameCoder();
    TFrameQueue& Frames() { return m_frames; }

    // Writer is given or taken (with SinkLock held).
    void SetWriter(std::unique_ptr<plat::wm::IWMWriter> writer) REQUIRES(SinkLock);

private:
    std::atomic<bool> m_writerOpen{false};
    std::unique_ptr<Sink> m_sink;
    TFrameQueue m_frames{kQueuedFrames};
};
