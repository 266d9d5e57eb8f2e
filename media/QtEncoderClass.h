#pragma once
// The QuickTime movie encoder: one .mov file from bottom-up video frames and
// PCM sound. Video goes through a compression session, sound through a sound
// converter, or, in TQtMp3EncoderClass with the codec "tam3", through the
// program's MP3 encoder. The layer is started with QtSdkStartup; without it
// Open, Close and the finishing steps give -1.
//
// Order of use: SetVideoFormat, SetAudioFormat, SetMetadata, Open; frames and
// sound in any interleaving; Close; destroy. A failed Open leaves what it made
// for Close or the destructor.
//
// Threads: AddVideoFrame comes from the capture's coder thread (one thread,
// between Open and Close) and AddAudio from an audio thread; the movie and
// the sound path are reached only under the encoder's lock (m_lock), so the
// movie sees one caller at a time, while the coding of a frame holds no lock:
// the session hands each coded frame to the movie under the lock itself, on
// the thread that codes or completes. The lock is never taken twice: Close
// completes the frames before it takes it for the rest of the finish, and
// sound that comes once the close has begun is refused. FrameFits and
// PlanFrame take no lock either: the frame tick asks them while a frame is
// being coded. The set-up fields are written before Open and only read after.
#include "platform/pixels/DibRows.h"
#include "platform/quicktime/QuickTime.h"
#include "platform/riff/RiffFormats.h"
#include "platform/ThreadSafety.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TMp3VbrEncoderClass;

// The layer's state: true only after a successful QtSdkStartup.
extern bool QtAvailable;
bool QtSdkStartup(); // the answer is kept in QtAvailable too
void QtSdkShutdown();
// Whether the movie services of `version` (GetFeature 'qtim') are new enough.
bool QtLayerVersionFits(int32_t version);

// One entry of a codec list: name (at most 29 characters) and FourCC.
struct QtCodecRecord {
    std::string name;
    uint32_t code = 0;
};
using QtCodecList = std::vector<QtCodecRecord>;

inline constexpr uint32_t kQtMp3Codec = plat::qt::Fcc("tam3");

class TQtEncoderClass {
public:
    TQtEncoderClass();
    virtual ~TQtEncoderClass();
    TQtEncoderClass(const TQtEncoderClass&) = delete;
    TQtEncoderClass& operator=(const TQtEncoderClass&) = delete;

    // ---- virtual operations, in slot order ----
    [[nodiscard]] virtual int16_t Finish() EXCLUDES(m_lock);                                 // 0
    virtual void Release() EXCLUDES(m_lock);                                                 // 1
    [[nodiscard]] virtual int16_t OpenVideo() REQUIRES(m_lock);                              // 2
    [[nodiscard]] virtual int16_t OpenAudio() REQUIRES(m_lock);                              // 3
    [[nodiscard]] virtual int16_t AddAudio(const uint8_t* data, uint32_t bytes) EXCLUDES(m_lock); // 4
    [[nodiscard]] virtual int16_t AddVideoFrame(const uint8_t* bits, int32_t timeMs);        // 5
    virtual void BuildAudioCodecList(QtCodecList* list);                 // 6
    virtual int GetDefaultAudioCodecIndex(const QtCodecList* list);      // 7

    // `rows`: the order of the rows of the frames AddVideoFrame takes.
    void SetVideoFormat(int32_t width, int32_t height, int32_t bitrate, int32_t depth, int32_t fps, uint32_t codec,
                        int32_t keySeconds, int32_t qualityPercent,
                        plat::pixels::RowOrder rows = plat::pixels::RowOrder::BottomUp);
    // Takes only PCM of 8 or 16 bits; anything else leaves the sound off
    // (false).
    [[nodiscard]] bool SetAudioFormat(uint32_t codec, const plat::riff::WaveFormatEx* format);
    void SetMetadata(const std::string& title, const std::string& author, const std::string& copyright,
                     const std::string& comment, const std::string& information);
    [[nodiscard]] int16_t Open(const std::string& fileName) EXCLUDES(m_lock);
    [[nodiscard]] int16_t Close() EXCLUDES(m_lock);
    // Whether Open made a movie that a Close must finish.
    bool HasMovie() EXCLUDES(m_lock);
    // The steps of the finish. The frames are completed without the lock:
    // each one the session hands on takes it.
    [[nodiscard]] int16_t FlushAudio() REQUIRES(m_lock);
    [[nodiscard]] int16_t CompleteFrames() EXCLUDES(m_lock);
    [[nodiscard]] int16_t FinishTracks() REQUIRES(m_lock);
    // After a failed add or close: the system's error of the failed write
    // (0 when none is known).
    [[nodiscard]] int WriteErrorNumber() EXCLUDES(m_lock);
    // The frames that are whole in the file (after Close: in the finished file).
    int64_t FramesInFile() EXCLUDES(m_lock);
    // Where the video of those frames ends, in seconds.
    double SecondsInFile() EXCLUDES(m_lock);
    // The movie's frame grid at `fps`: the place of a frame taken at timeMs
    // after the frame at `lastSlot` (-1: none), its own or, when that is
    // taken, the one after the last.
    static int64_t GridSlot(int64_t lastSlot, int32_t fps, int32_t timeMs);
    // The frame's place on the grid, after the frames planned so far, has
    // begun by nowMs (the recording's time). A frame pushed further would put
    // the picture ahead of the sound, and the movie would hold more frames
    // than its time. The caller that hands frames on plans each one it hands
    // on (PlanFrame), so that the answer does not wait for the coder; both
    // come from that one thread.
    bool FrameFits(int32_t timeMs, int32_t nowMs) const;
    void PlanFrame(int32_t timeMs);

    static uint32_t EstimateAudioBitrate(uint32_t codec, const plat::riff::WaveFormatEx& format);
    // The quality for a percentage (0, 256, 512, 768, 1023 or 1024).
    static uint32_t QualityForPercent(int32_t qualityPercent);

    // ---- codec lists ----
    void BuildVideoCodecList(QtCodecList* list);
    int GetDefaultVideoCodecIndex(const QtCodecList* list) const;
    // kind 1 audio, 2 video; 0 when there is none (name untouched).
    uint32_t GetDefaultCodec(int32_t kind, std::string* name);
    static int FindCodecIndex(const QtCodecList* list, uint32_t code);
    static uint32_t GetCodecCode(const QtCodecList* list, int index);
    static void FreeCodecList(QtCodecList* list);
    static void AddCodecRecord(QtCodecList* list, const std::string& name, uint32_t code);
    static void AddCodecIfAvailable(QtCodecList* list, uint32_t code, const std::string& name,
                                    const uint32_t* available, int count);

    // ---- fields ----
    int32_t processorCount = 1;
    std::string fileName;
    std::string title, author, copyright, comment, information;
    bool videoEnabled = false;
    bool audioEnabled = false;
    int32_t videoBitrate = 75000;
    int32_t averageDataRate = 9375;
    uint32_t quality = 512;
    int32_t depth = 32;
    int32_t width = 320, height = 240;
    int32_t timeScale = 1000;
    int32_t fps = 15;
    uint32_t videoCodec = plat::qt::Fcc("avc1");
    int32_t keyFrameInterval = 60;
    int64_t frameDuration = 66;
    // The coder thread's between Open and Close, as the session is.
    int64_t lastDisplayTime = 0;
    int64_t frameSlot = -1; // the grid place of the last frame (-1: none yet)
    int64_t plannedSlot = -1; // the same for the last frame planned (the caller's thread)
    uint32_t audioCodec = plat::qt::Fcc("MAC3");
    plat::riff::WaveFormatEx pcmFormat{};
    bool bottomUp = false;
    int32_t sourceStride = 0;
    int32_t lastRowOffset = 0;
    int32_t pixelRowBytes = 0;

    // sound
    plat::qt::SoundComponentData sourceSound GUARDED_BY(m_lock);
    plat::qt::SoundComponentData targetSound GUARDED_BY(m_lock);
    uint32_t audioTimeScale GUARDED_BY(m_lock) = 0; // 16.16
    plat::qt::CompressionInfo compressionInfo GUARDED_BY(m_lock);
    std::unique_ptr<plat::qt::SoundDescription> soundDescription GUARDED_BY(m_lock);
    bool vbrOutput GUARDED_BY(m_lock) = false;
    std::vector<uint8_t> outputBuffer GUARDED_BY(m_lock);
    uint32_t inputFrames GUARDED_BY(m_lock) = 0;
    uint32_t outputFrames GUARDED_BY(m_lock) = 0;
    uint32_t outputBytes GUARDED_BY(m_lock) = 0;
    int32_t durationPerSample GUARDED_BY(m_lock) = 0;
    int32_t sampleCount GUARDED_BY(m_lock) = 0;

    // QuickTime objects (tracks and media belong to the movie)
    std::unique_ptr<plat::qt::Movie> movie GUARDED_BY(m_lock);
    plat::qt::Track* videoTrack GUARDED_BY(m_lock) = nullptr;
    plat::qt::Track* audioTrack GUARDED_BY(m_lock) = nullptr;
    plat::qt::Media* videoMedia GUARDED_BY(m_lock) = nullptr;
    plat::qt::Media* audioMedia GUARDED_BY(m_lock) = nullptr;
    // The coder thread's between Open and Close; Close completes it.
    std::unique_ptr<plat::qt::CompressionSession> compressionSession;
    std::unique_ptr<plat::qt::PixelBuffer> pixelView; // the frame being coded, where it lies
    std::unique_ptr<plat::qt::SoundConverter> soundConverter GUARDED_BY(m_lock);

protected:
    [[nodiscard]] int16_t CreateMovie() REQUIRES(m_lock);
    [[nodiscard]] int16_t CreateCompressionSession() REQUIRES(m_lock);
    [[nodiscard]] int16_t QueryTargetFormat() REQUIRES(m_lock);
    [[nodiscard]] int16_t OpenSoundConverter() REQUIRES(m_lock);
    [[nodiscard]] int16_t NewSoundTrack() REQUIRES(m_lock);
    [[nodiscard]] int16_t BuildSoundDescription() REQUIRES(m_lock);
    [[nodiscard]] int16_t AllocAudioBuffers() REQUIRES(m_lock);
    // The PCM path of AddAudio: the converter and the sound track.
    [[nodiscard]] int16_t ConvertAudio(const uint8_t* data, uint32_t bytes) REQUIRES(m_lock);
    [[nodiscard]] int16_t AddSoundSample(const uint8_t* data, uint32_t bytes) REQUIRES(m_lock);
    void WriteUserData() REQUIRES(m_lock);
    // Announces the sound format to the movie before the first sample.
    [[nodiscard]] int16_t AnnounceSoundFormat() REQUIRES(m_lock);

    plat::Mutex m_lock;
    // From the start of Close on: the movie takes no more sound.
    bool m_closing GUARDED_BY(m_lock) = false;
    // What the movie said of its file when it was released.
    int m_writeErrorNumber GUARDED_BY(m_lock) = 0;
    bool m_closeFailed GUARDED_BY(m_lock) = false; // the movie's cut or close failed in Release
    int64_t m_framesInFile GUARDED_BY(m_lock) = 0;
    double m_secondsInFile GUARDED_BY(m_lock) = 0;
};

class TQtMp3EncoderClass : public TQtEncoderClass {
public:
    TQtMp3EncoderClass();
    ~TQtMp3EncoderClass() override;

    [[nodiscard]] int16_t Finish() EXCLUDES(m_lock) override;                                      // 0
    void Release() EXCLUDES(m_lock) override;                                                      // 1
    [[nodiscard]] int16_t OpenAudio() REQUIRES(m_lock) override;                                   // 3
    [[nodiscard]] int16_t AddAudio(const uint8_t* data, uint32_t bytes) EXCLUDES(m_lock) override; // 4
    void BuildAudioCodecList(QtCodecList* list) override;           // 6
    int GetDefaultAudioCodecIndex(const QtCodecList* list) override; // 7

    [[nodiscard]] bool SetAudioFormat(uint32_t codec, const plat::riff::WaveFormatEx* format, uint16_t bitrateKbps,
                                      uint16_t qualityStep);
    [[nodiscard]] bool OpenMp3Encoder() REQUIRES(m_lock);
    [[nodiscard]] int16_t OpenMp3Audio() REQUIRES(m_lock);
    [[nodiscard]] int16_t BuildMp3SoundDescription() REQUIRES(m_lock);
    [[nodiscard]] int16_t EncodeMp3Audio(const uint8_t* data, uint32_t bytes) REQUIRES(m_lock);
    [[nodiscard]] int16_t FlushMp3() REQUIRES(m_lock);

    std::unique_ptr<TMp3VbrEncoderClass> mp3Encoder GUARDED_BY(m_lock);
    std::vector<uint8_t> packetBuffer GUARDED_BY(m_lock);
    uint32_t packetSize GUARDED_BY(m_lock) = 0;
    uint32_t packetFill GUARDED_BY(m_lock) = 0;
    bool mp3Mode = false;
    uint16_t mp3Bitrate = 64;
    uint16_t mp3Quality = 7;
    uint32_t encoderDelayMs = 0; // set by Open, before any sound comes

private:
    // Packs the MP3 encoder's pending output into packets.
    [[nodiscard]] int16_t PackMp3Output() REQUIRES(m_lock);
};
