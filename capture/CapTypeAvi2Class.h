#pragma once
// The AVI capture through the own AVI 1.0/OpenDML writer (TAVIOutFile): the
// type for uncompressed video, OpenDML files and the TQMX codec, whose
// frames the engine already delivers compressed (own-codec mode). Frame
// placement, sound and the rest are TCapTypeAviClass's; only the writer
// primitives differ. Threads as there.

#include "capture/CapTypeAviClass.h"

class TAVIOutFile;
class TAVIOutStmBase;

class TCapTypeAvi2Class : public TCapTypeAviClass {
public:
    TCapTypeAvi2Class();
    ~TCapTypeAvi2Class() override;

    void AdjustColorDepth() override;  // 11
    void SelectAudioFormat() override; // 12
    void StartRecording() override;    // 15

    void CloseOwnAviFile() EXCLUDES(SinkLock);

    std::unique_ptr<TAVIOutFile> AviOutFile;
    TAVIOutStmBase* VideoStream = nullptr; // owned by AviOutFile
    TAVIOutStmBase* AudioStream = nullptr;
    bool OwnCodec = false;

protected:
    int64_t VideoStreamLength() EXCLUDES(SinkLock) override;
    int64_t AudioStreamLength() REQUIRES(SinkLock) override;
    int64_t AudioSampleToTime(int64_t sample) REQUIRES(SinkLock) override;
    bool HasAudioStream() const override;
    bool VideoStreamCodes() const override;
    size_t RealFrameBytes() const override;
    [[nodiscard]] int WriteVideoChunk(const uint8_t* data, uint32_t bytes) override;
    void WriteAudioSamples(uint32_t samples, const uint8_t* data, uint32_t bytes) EXCLUDES(SinkLock) override;

    void ShutdownCapture() override;

private:
    // A failed write's result passed on; a file that finished early is
    // reported with its reason (any thread).
    int Checked(int result);
    // The file stopped: its reason to the stop path, once (any writing thread).
    void ReportOwnFileStop();

    // Bytes of an uncompressed frame as the stream's format states them; a
    // frame of another size would not match the file's header.
    size_t m_frameBytes = 0;
    bool m_notedUnfinished = false; // the file is noted in the store as being written
};
