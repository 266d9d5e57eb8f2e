#pragma once
// The MP3 encoder library. A stream is opened with a 331-byte configuration
// record, fed 16-bit samples in chunks of at most the size it asks for,
// flushed and closed; the caller writes the encoded bytes into its own file.
//
// The library is loaded at run time (LoadMp3Module) and its five entry points
// are looked up by name, as any outside library's would be. The module behind
// them is libmp3lame, itself loaded by its file name: first through the
// system's search, then from the program folder. A module whose library lacks
// a function an entry point needs gives no such entry point.
//
// Threads: a stream is used by one thread at a time; different streams may be
// used on different threads at once. Loading and the name settings belong to
// the thread that creates encoders.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat::mp3 {

inline constexpr size_t kConfigBytes = 331;
inline constexpr uint32_t kConfigKindLhv1 = 256;
inline constexpr uint32_t kConfigVersion = 1;

// Results of the entry points; 0 is success.
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kErrInvalidFormat = 1;
inline constexpr uint32_t kErrInvalidFormatParameters = 2;
inline constexpr uint32_t kErrNoMoreHandles = 3;
inline constexpr uint32_t kErrInvalidHandle = 4;
inline constexpr uint32_t kErrTooManySamples = 5; // more values than one chunk
inline constexpr uint32_t kErrEncoder = 6;        // the encoder itself failed

// Channel modes of the record.
inline constexpr int32_t kModeStereo = 0;
inline constexpr int32_t kModeJointStereo = 1;
inline constexpr int32_t kModeDualChannel = 2;
inline constexpr int32_t kModeMono = 3;

inline constexpr int32_t kVbrMethodDefault = 0;
inline constexpr int32_t kVbrMethodAbr = 4;

// The configuration record, field by field (offsets in the comments).
struct Mp3Config {
    uint32_t kind = kConfigKindLhv1;    // 0
    uint32_t version = kConfigVersion;  // 4
    uint32_t size = kConfigBytes;       // 8
    uint32_t inputRate = 0;             // 12, samples per second
    uint32_t outputRate = 0;            // 16, 0: the encoder decides
    int32_t mode = kModeJointStereo;    // 20
    uint32_t bitrateKbps = 0;           // 24
    uint32_t maxBitrateKbps = 0;        // 28
    int32_t preset = -1;                // 32
    uint32_t mpegVersion = 0;           // 36, 1: MPEG-1
    uint32_t psyModel = 0;              // 40
    uint32_t emphasis = 0;              // 44
    uint32_t privateBit = 0;            // 48
    uint32_t crc = 0;                   // 52
    uint32_t copyright = 0;             // 56
    uint32_t original = 0;              // 60
    uint32_t writeVbrHeader = 0;        // 64
    uint32_t vbrEnabled = 0;            // 68
    int32_t vbrQuality = 0;             // 72
    uint32_t abrBps = 0;                // 76, bits per second
    int32_t vbrMethod = 0;              // 80
    uint32_t noReservoir = 0;           // 84
    uint32_t strictIso = 0;             // 88
    uint16_t qualityWord = 0;           // 92, q + 256 x (255 - q)
    // 94: 237 reserved bytes, always written as zeros
};

void WriteConfig(const Mp3Config& config, uint8_t* out); // kConfigBytes bytes
// False when the block is shorter than the record, or its kind, version or
// size field is not the one above.
[[nodiscard]] bool ReadConfig(const void* data, size_t size, Mp3Config& out);

// The five entry points (C calling convention).
extern "C" {
using Mp3InitStreamFn = uint32_t (*)(const uint8_t* config, uint32_t* samplesPerChunk, uint32_t* outputBufferSize,
                                     uint32_t* stream);
using Mp3EncodeChunkFn = uint32_t (*)(uint32_t stream, uint32_t count, const int16_t* values, uint8_t* output,
                                      uint32_t* written);
using Mp3DeinitStreamFn = uint32_t (*)(uint32_t stream, uint8_t* output, uint32_t* written);
using Mp3CloseStreamFn = uint32_t (*)(uint32_t stream);
using Mp3WriteVbrTagFn = uint32_t (*)(uint32_t stream, const char* fileName);
}

inline constexpr const char* kInitStreamName = "Mp3InitStream";
inline constexpr const char* kEncodeChunkName = "Mp3EncodeChunk";
inline constexpr const char* kDeinitStreamName = "Mp3DeinitStream";
inline constexpr const char* kCloseStreamName = "Mp3CloseStream";
inline constexpr const char* kWriteVbrTagName = "Mp3WriteVbrTag";

// A loaded library; unloaded when destroyed. Streams that are still open
// keep what they need loaded until they are closed.
class Mp3Module {
public:
    virtual ~Mp3Module() = default;
    // An entry point by its export name; null when the library has none.
    virtual void* Symbol(const char* name) const = 0;
};

inline constexpr const char* kDefaultLibraryFileName = "libmp3lame.so.0";

// The file name LoadMp3Module is given by the encoders; an empty name restores
// the default. Tests point it at a library that does not exist.
std::string LibraryFileName();
void SetLibraryFileName(const std::string& fileName);

// Loads `fileName` through the system's search, and when that fails
// programFolder + fileName (programFolder ends with '/'). Null when neither loads.
std::unique_ptr<Mp3Module> LoadMp3Module(const std::string& fileName, const std::string& programFolder);

// How one path is opened; null for a path that does not load. Tests put in
// libraries of their own; null restores the real loader.
using Mp3ModuleOpener = std::function<std::unique_ptr<Mp3Module>(const std::string& path)>;
void SetMp3ModuleOpener(Mp3ModuleOpener opener);

// The real loader for one path: libmp3lame (or whatever lies there) through dlopen.
std::unique_ptr<Mp3Module> OpenLameModule(const std::string& path);

} // namespace plat::mp3
