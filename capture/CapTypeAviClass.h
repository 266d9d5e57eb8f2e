#pragma once
// AVI captures. TCapTypeAviClass writes through the AVIFile writer
// (TAVIFileWriterClass), which compresses with the compressor chosen in
// AviCompressOptions; TCapTypeAvi2Class (CapTypeAvi2Class.h) writes through
// the own AVI writer. Both place each frame by the elapsed recording time,
// fill missing frames with empty ones, and ask the main window to stop
// (CaptureStopRequested, MainMsgCode 1002) when the capture cannot keep up.
// Sound is PCM or MP3; without recorded sound the click sound alone can form
// the sound track. The DivX and XviD settings are overridden around the
// recording and restored when the writer closes.
//
// Threads: the user-interface thread starts, ticks and shuts the object
// down; WriteAudioBuffer runs on an audio thread. A stream that compresses
// is fed by the type's coder thread: the tick hands each frame on with the
// places it fills (FrameQueue.h) and never waits for the coder; a frame with
// no room is skipped and counted, its places repeat the picture before it.
// Other streams are written on the tick. The video stream has one writing
// thread at a time, which the writers allow beside the sound's; the tick's
// and the sound's writer calls take SinkLock. The MP3 encoder is only used
// by the audio thread, and by the shutdown after the audio threads were
// joined.

#include "capture/AudioTimeline.h"
#include "capture/CapTypeRootClass.h"
#include "capture/FrameQueue.h"
#include "core/Settings.h"
#include "platform/avifile/AviTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TAVIFileWriterClass;
class TMp3VbrEncoderClass;

// MainMsgCode of a capture that cannot keep up.
inline constexpr int32_t kMainMsgCannotKeepUp = 1002;

enum class AviStreamKind { Video, Audio };

class TCapTypeAviClass : public TCapTypeRootClass {
public:
    TCapTypeAviClass();
    ~TCapTypeAviClass() override;

    void GetAudioBufferSize(int32_t& size, bool& exact, int32_t buffersPerSecond) override; // 3
    void WriteVideoFrame() override;                                                      // 4
    void WriteClickSound(bool newClick) override;                                         // 5
    void WriteAudioBuffer(plat::WAVEHDR* header) override;                                // 6
    void SetFileName(const std::string& name) override;                                   // 7
    void AdjustColorDepth() override;                                                     // 11
    void SelectAudioFormat() override;                                                    // 12
    void StartRecording() override;                                                       // 15
    virtual void FlushAudioEncoder();                                                     // 16

    void WaitFramesWritten() override { m_frames.WaitWritten(); }
    // Frames queued for a compressing stream's coder at most: enough to ride
    // over a slow frame, few enough that the picture stays near the sound.
    static constexpr size_t kQueuedFrames = 3;

    void SetVideoFps();
    void ApplyDivxXvidOverrides();
    void RestoreDivxXvidOverrides();
    void CloseAviFileWriter() EXCLUDES(SinkLock);
    // The "auds" stream information and the 30-byte MP3 format of the
    // sound stream; true also when no MP3 is wanted. Shows "Fail to open
    // MP3 Encoder" on failure.
    [[nodiscard]] bool OpenMp3AudioEncoder(plat::avi::AVISTREAMINFO& info, std::array<uint8_t, 30>& mp3Format);
    // What both types do for the sound as a capture begins: the MP3 encoder
    // (as OpenMp3AudioEncoder), the audio input, the recording set-up and the
    // click sound. False when the encoder failed.
    [[nodiscard]] bool PrepareSound(plat::avi::AVISTREAMINFO& mp3Info, std::array<uint8_t, 30>& mp3Format);
    // Shows the failure of an AVIFile writer step; true for every non-zero
    // result (the start is abandoned).
    bool ReportAviError(int stage, plat::avi::HRESULT result, AviStreamKind kind);
    // The message ReportAviError shows ("" for none).
    std::string AviErrorText(int stage, plat::avi::HRESULT result, AviStreamKind kind) const;

    std::unique_ptr<TAVIFileWriterClass> AviFileWriter;
    std::unique_ptr<TMp3VbrEncoderClass> Mp3Encoder;
    bool CodecOverridden = false;
    int32_t VideoFps = 6;
    bool Lagging = false;
    bool UseMp3 = false;
    int32_t VideoLength = 0;
    int32_t TargetFrame = 0;
    int32_t AudioLength = 0;
    bool EndedAtStop = false;

protected:
    // ---- the writer primitives (the own-writer type has its own) ----
    // Stream lengths in samples and the time of a sample position in ms;
    // the sound's are read with the sound's writes held off.
    virtual int64_t VideoStreamLength() EXCLUDES(SinkLock);
    virtual int64_t AudioStreamLength() REQUIRES(SinkLock);
    virtual int64_t AudioSampleToTime(int64_t sample) REQUIRES(SinkLock);
    virtual bool HasAudioStream() const;
    // Whether the video stream compresses its frames: they are coded on the
    // coder's thread then.
    virtual bool VideoStreamCodes() const;
    // The bytes of the current engine frame a real frame takes; 0 when it
    // cannot be written.
    virtual size_t RealFrameBytes() const;
    // One video chunk, a picture or (null) an empty frame, without SinkLock:
    // 0, or the writer's error when nothing was written. A failure that
    // stops the file is reported.
    [[nodiscard]] virtual int WriteVideoChunk(const uint8_t* data, uint32_t bytes);
    virtual void WriteAudioSamples(uint32_t samples, const uint8_t* data, uint32_t bytes) EXCLUDES(SinkLock);
    // The current engine frame on the tick; false when it was not written.
    [[nodiscard]] bool WriteRealFrame() EXCLUDES(SinkLock);
    void WriteEmptyFrame() EXCLUDES(SinkLock);

    // After the file is open: a stream that compresses gets its coder thread.
    void StartCoder();
    // The frames on their way are written (given up once the file stopped)
    // and the coder thread ends; before anything else writes video or the
    // file closes. Safe to repeat.
    void StopCoder();

    void ShutdownCapture() override;
    // The first step of the teardown of a recording file: the picture ends
    // where the sound ends. The sound the devices still hold is written
    // (the audio path is stopped while Recording is still set), a sound
    // track short of the stop time is filled with silence up to it, and
    // the picture is filled with repeated frames up to the end of the sound,
    // as the gap fill between frames does. Runs once; stops the audio path.
    void EndAtStop();

    // After the close of a file that stopped on a failure: the recording
    // counts what the file kept, its frames with a picture and the time
    // its video covers (frames the output took after the failure are lost).
    void CountWhatTheFileKept(int64_t videoFrames, int64_t framesWithData);
    // After the close of a file that did not stop: the recording counts
    // the frames with a picture its file holds.
    void CountFramesWithData(int64_t framesWithData);

    // Whether the sound stream carries MP3 (recorded sound with UseMp3).
    bool Mp3Stream() const;
    // Encodes PCM and appends what the encoder gives (audio thread).
    void EncodeAndAppend(const uint8_t* pcm, uint32_t bytes);

private:
    // A failed write's result passed on; a write the file refused is
    // reported with its reason (any thread).
    int32_t CheckedWrite(int32_t result);

    // The tick's side of a compressing stream: the frame goes to the coder
    // with `places` places (after those of frames skipped before it).
    void HandPlacesOn(int32_t places);
    // The coder's thread: one handed-on frame and its places, in order.
    void WriteQueuedFrame(TFrameQueue::Frame& frame);

    class Sink;
    friend class Sink;
    std::unique_ptr<Sink> m_sink;

    TFrameQueue m_frames{kQueuedFrames};
    // UI thread, while the coder runs: the places handed on so far, which
    // the file holds once the coder is through, and those of skipped frames
    // the next frame handed on goes after.
    int64_t m_placesHandedOn = 0;
    int32_t m_repeatsHeld = 0;
};

// The dialog of the codec-choice mode (output type 2) is the optional slot
// `aviSaveOptionsDialog` of the program-services bundle.

struct CaptureClassChoice;
// The factories of both AVI types (the `aviType` and `avi2Type` slots of
// the program-services bundle).
std::unique_ptr<TCapTypeRootClass> MakeAviCaptureType(const CaptureClassChoice& choice);
std::unique_ptr<TCapTypeRootClass> MakeAvi2CaptureType(const CaptureClassChoice& choice);
