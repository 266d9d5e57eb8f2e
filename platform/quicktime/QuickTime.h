#pragma once
// The QuickTime movie services, over libavformat's mov muxer and libavcodec's
// encoders: the layer's start and version, movie files with tracks, media and
// user data, compression sessions for video, the standard sound compression
// choice and sound converters, and the lists of what really encodes here.
//
// Statuses are 16-bit, 0 meaning success. A FourCC holds its first character
// in the most significant byte.
//
// How the muxer is driven: tracks and media are all made before the first
// sample; samples are kept per medium until every medium knows its format,
// then the file's header is written, with an empty index: the samples follow
// as movie fragments, the first after the first frame, then about every half
// second of video, so a file that is never finished still plays up to its
// last fragment. Sound is released to the file only up to the end of the
// video written so far, so that the sound
// inserted into its track at the finish can be cut to the video's length
// (InsertMediaIntoTrack) before AddMovieResource writes the rest. The first
// failed write ends the writing; the file is then cut back to its last whole
// fragment when it is closed.
//
// Threads: a movie and its parts take no lock; a caller that feeds one movie
// from two threads serialises the calls itself.
#include "platform/ErrorOr.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::qt {

using OSErr = int16_t;
inline constexpr OSErr noErr = 0;
inline constexpr OSErr paramErr = -50;
inline constexpr OSErr ioErr = -36;
inline constexpr OSErr memFullErr = -108;
inline constexpr OSErr badFormatErr = -206;      // a format the muxer or encoder refuses
inline constexpr OSErr noCodecErr = -8961;       // no encoder for the code
inline constexpr OSErr codecSizeErr = -8967;     // the codec does not take the frame size
inline constexpr OSErr invalidDurationErr = -2014;

constexpr uint32_t Fcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8
           | uint32_t(uint8_t(s[3]));
}
std::string FccText(uint32_t code);

// ---- the layer ----
[[nodiscard]] OSErr InitializeLayer(int32_t flags);
[[nodiscard]] OSErr EnterMovies();
// 'qtim': the version of the movie services (at least 0x07000000 here).
[[nodiscard]] OSErr GetFeature(uint32_t selector, int32_t& value);
void ExitMovies();
void TerminateLayer();

// ---- what encodes here ----
// The video compressor types that have an encoder (the installed list).
std::vector<uint32_t> InstalledVideoCodecs();
// The sound formats the standard audio compression offers.
std::vector<uint32_t> AvailableAudioFormats();
// Why the codec cannot code frames of that size (Fits when it can).
enum class VideoSizeProblem {
    Fits,
    NoEncoder,     // nothing codes this compressor type here
    OutOfRange,    // no side of 1 to 8192 pixels
    DvNtscOnly,    // 720x480 only
    DvPalOnly,     // 720x576 only
    H263SizesOnly, // 128x96, 176x144, 352x288, 704x576 or 1408x1152 only
    EvenSizeOnly,  // both sides even
};
VideoSizeProblem VideoSizeProblemOf(uint32_t codec, int32_t width, int32_t height);

// ---- pixel buffers ----
// Formats 16 (RGB 5-5-5 big-endian), 24 (RGB), 32 (ARGB), and in the byte
// order frames are captured in: 5-5-5 little-endian, BGR and BGRA.
inline constexpr uint32_t k16LE555PixelFormat = Fcc("L555");
inline constexpr uint32_t k24BGRPixelFormat = Fcc("24BG");
inline constexpr uint32_t k32BGRAPixelFormat = Fcc("BGRA");

class PixelBuffer {
public:
    // With pixels of its own, or (owned false) a view that Wrap points at
    // pixels the caller keeps.
    PixelBuffer(int32_t width, int32_t height, uint32_t format, bool owned = true);
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    uint32_t Format() const { return m_format; }
    uint8_t* BaseAddress() { return m_bytes.data(); }
    // The first row, as the coder reads it.
    const uint8_t* Pixels() const { return m_view ? m_view : m_bytes.data(); }
    // Rows this far apart; negative when the rows lie bottom-up in memory.
    int32_t BytesPerRow() const { return m_rowBytes; }
    // A view shows the rows from `firstRow` on, `rowBytes` apart.
    void Wrap(const uint8_t* firstRow, int32_t rowBytes)
    {
        m_view = firstRow;
        m_rowBytes = rowBytes;
    }

private:
    int32_t m_width, m_height;
    uint32_t m_format;
    int32_t m_rowBytes;
    std::vector<uint8_t> m_bytes;
    const uint8_t* m_view = nullptr;
};
[[nodiscard]] OSErr PixelBufferCreate(int32_t width, int32_t height, uint32_t format, std::unique_ptr<PixelBuffer>& out);
// A view without pixels of its own (see PixelBuffer::Wrap).
[[nodiscard]] OSErr PixelBufferCreateView(int32_t width, int32_t height, uint32_t format,
                                          std::unique_ptr<PixelBuffer>& out);
[[nodiscard]] OSErr PixelBufferLock(PixelBuffer* buffer, uint64_t flags);
[[nodiscard]] OSErr PixelBufferUnlock(PixelBuffer* buffer, uint64_t flags);

// ---- compression sessions ----
struct SessionOptions {
    bool allowTemporal = false;
    bool allowReordering = false;
    int32_t maxKeyInterval = 0; // frames, 0: the codec's choice
    bool allowTimeChanges = false;
    bool durationsNeeded = false;
    uint32_t averageDataRate = 0; // "aver": bytes per second
    uint32_t quality = 512;       // "qual": 0 ... 1024 (lossless)
    uint32_t expectedFrameRate = 0; // "expr": frames per second, 16.16 fixed (0: not known)
};
[[nodiscard]] OSErr SessionOptionsSetProperty(SessionOptions& options, uint32_t propertyClass, uint32_t id, uint32_t size,
                                const void* value);

struct EncodedFrame; // one coded frame, valid during the callback
using EncodedFrameCallback = std::function<OSErr(OSErr status, const EncodedFrame& frame)>;

class CompressionSession {
public:
    virtual ~CompressionSession() = default;
    // A picture the stream's rate cannot pay for is left out: noErr and no
    // frame (the one before stays on until the next).
    [[nodiscard]] virtual OSErr EncodeFrame(const PixelBuffer& buffer, int64_t displayTime, int64_t displayDuration,
                              uint32_t validTimeFlags) = 0;
    // Emits every pending frame through the callback.
    [[nodiscard]] virtual OSErr CompleteFrames(bool completeAll, int64_t untilTime, int64_t nextDisplayTime) = 0;
};
[[nodiscard]] OSErr SessionCreate(int32_t width, int32_t height, uint32_t codec, int32_t timeScale, const SessionOptions& options,
                    EncodedFrameCallback callback, std::unique_ptr<CompressionSession>& out);

// ---- sound ----
// Sound component data: a format and its PCM-side shape.
struct SoundComponentData {
    uint32_t flags = 0;
    uint32_t format = 0; // "raw ", "sowt", "ima4", "alaw", "ulaw", "NONE"
    uint16_t channels = 0;
    uint16_t sampleSize = 0;
    uint32_t sampleRate = 0; // 16.16 fixed
    uint32_t sampleCount = 0;
};

// The packet shape of a coded sound format ("cmfa").
struct CompressionInfo {
    uint32_t recordSize = 20;
    uint32_t format = 0;
    int16_t compressionId = 0; // -1 fixed compression, -2 variable
    uint16_t samplesPerPacket = 1;
    uint16_t bytesPerPacket = 0;
    uint16_t bytesPerFrame = 0;
    uint16_t bytesPerSample = 0;
};

// The description of a sound track's samples.
struct SoundDescription {
    uint32_t dataFormat = 0; // a sound format, or 'ms' + 0x0055 for MPEG Layer 3
    uint16_t version = 1;
    uint16_t channels = 0;
    uint16_t sampleSize = 0;
    int16_t compressionId = 0;
    uint32_t sampleRate = 0; // 16.16 fixed
    uint32_t samplesPerPacket = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t bytesPerSample = 0;
    std::vector<uint8_t> waveExtension; // the "wave" atoms, as the writer built them
};
inline constexpr uint32_t kMp3SoundFormat = 0x6D730055;

// The standard sound compression: the target format it picks for a source and
// a wanted codec (refused: badFormatErr).
[[nodiscard]] OSErr ChooseSoundTarget(const SoundComponentData& source, uint32_t codec, SoundComponentData& target);

class SoundConverter {
public:
    virtual ~SoundConverter() = default;
    [[nodiscard]] virtual OSErr Begin() = 0;
    // "cort" output rate (16.16), "cmfa" compression info, "cmxp" largest packet.
    [[nodiscard]] virtual OSErr GetInfo(uint32_t selector, void* result) = 0;
    [[nodiscard]] virtual OSErr BufferSizes(uint32_t inputBytes, uint32_t& outputBytes) = 0;
    // Codes whole packets; a part packet waits for the next call or End.
    [[nodiscard]] virtual OSErr Convert(const void* input, uint32_t inputFrames, void* output, uint32_t outputCapacity,
                          uint32_t& outputFrames, uint32_t& outputBytes) = 0;
    // The part packet, padded with silence.
    [[nodiscard]] virtual OSErr End(void* output, uint32_t outputCapacity, uint32_t& outputFrames, uint32_t& outputBytes) = 0;
};
[[nodiscard]] OSErr SoundConverterOpen(const SoundComponentData& source, const SoundComponentData& target,
                         std::unique_ptr<SoundConverter>& out);

// ---- movies ----
class Movie;
class Media;

class Track {
public:
    virtual ~Track() = default;
    virtual Media* NewTrackMedia(uint32_t mediaType, int32_t timeScale) = 0;
    // Makes [0, duration) of the medium the track's content; sound beyond it is
    // dropped. invalidDurationErr for a duration past the medium's end.
    [[nodiscard]] virtual OSErr InsertMediaIntoTrack(int64_t trackStart, int64_t mediaTime, int64_t duration, int32_t rate) = 0;
    virtual void AddUserDataText(const std::string& text, uint32_t type) = 0;
};

class Media {
public:
    virtual ~Media() = default;
    [[nodiscard]] virtual OSErr BeginMediaEdits() = 0;
    [[nodiscard]] virtual OSErr EndMediaEdits() = 0;
    virtual int64_t GetMediaDuration() const = 0;
    virtual int32_t GetMediaTimeScale() const = 0;
    // A frame of the session that codes this medium's pictures.
    [[nodiscard]] virtual OSErr AddEncodedFrame(const EncodedFrame& frame) = 0;
    // Sound bytes: sampleCount samples of durationPerSample units each.
    [[nodiscard]] virtual OSErr AddMediaSample(const uint8_t* data, uint32_t size, int32_t durationPerSample,
                                 const SoundDescription& description, int32_t sampleCount, uint32_t flags) = 0;
};

class Movie {
public:
    virtual ~Movie() = default;
    // volume 0 for video, 0x100 for sound; width and height 16.16 fixed.
    virtual Track* NewMovieTrack(int32_t width, int32_t height, int16_t volume) = 0;
    [[nodiscard]] virtual OSErr GetMoviesError() const = 0;
    virtual void AddUserDataText(const std::string& text, uint32_t type) = 0;
    // Writes what is kept and the movie index; the file is complete after it.
    [[nodiscard]] virtual OSErr AddMovieResource() = 0;
    // The file is closed. Without AddMovieResource it still plays up to the
    // last fragment written; after a failed write it is cut back to there.
    // Fails when the cut or the close failed (a failed write is told where it came).
    [[nodiscard]] virtual plat::ErrorOr<void> CloseMovieFile() = 0;
    // The system's error of the first failed write (0: none, or not known).
    [[nodiscard]] virtual int WriteErrorNumber() const = 0;
    // The video samples that are whole in the file so far.
    virtual int64_t VideoSamplesInFile() const = 0;
    // Where the video of those samples ends, in seconds of the movie.
    virtual double VideoSecondsInFile() const = 0;
};
// flags 0x80000000: an older file of that name is replaced.
[[nodiscard]] OSErr CreateMovieFile(const std::string& path, uint32_t creator, int16_t scriptCode, uint32_t flags,
                      std::unique_ptr<Movie>& out);

inline int32_t FixRatio(int16_t numerator, int16_t denominator)
{
    return denominator == 0 ? 0 : int32_t((int64_t(numerator) << 16) / denominator);
}

} // namespace plat::qt
