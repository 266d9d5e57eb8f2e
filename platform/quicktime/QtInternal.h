#pragma once
// What the parts of the QuickTime layer share; not for callers.
#include "platform/quicktime/QuickTime.h"

#include <string>
#include <utility>
#include <vector>

struct AVPacket;
struct AVCodecContext;

namespace plat::qt {

struct EncodedFrame {
    AVPacket* packet;              // times in the session's time scale
    const AVCodecContext* context; // the coder, for the medium's format
    int32_t timeScale;
    // Every frame shown before this one has been emitted: a file that ends
    // here has no frame that waits for one after it.
    bool closesGroup = true;
};

// A sound format this layer codes: the encoder behind it (null: PCM kept as
// it is), and whether the standard compression lists it.
struct SoundCodecRow {
    uint32_t code;
    const char* encoder;
    bool listed;
};
const std::vector<SoundCodecRow>& SoundCodecRows();

// The H.264 coder's frame threads: as many as the cores, 2 to 8 (the bench
// gives ffmpeg the same).
int H264FrameThreads();

// User data texts by type, in the order they are added.
using UserTexts = std::vector<std::pair<uint32_t, std::string>>;

// What the movie header gets beyond the muxer's own: texts for the movie
// and for each track (in the header's track order), and a sound sample
// description that replaces the muxer's (empty: the muxer's stays).
struct HeaderAdditions {
    UserTexts movieTexts;
    std::vector<UserTexts> trackTexts;
    std::vector<uint8_t> soundEntry;
};
// The header bytes (ftyp, moov, ...) with the additions; false when they
// cannot be read as atoms, the header then stays as it is.
[[nodiscard]] bool CompleteMovieHeader(std::vector<uint8_t>& header, const HeaderAdditions& add);
// Captured pixels (k32BGRAPixelFormat or k24BGRPixelFormat rows from
// `firstRow` on, `rowBytes` apart, negative for bottom-up) into YUV 4:2:0 of
// studio range; false for other formats and odd sizes, which the scaler
// takes.
[[nodiscard]] bool ConvertToYuv420(const uint8_t* firstRow, int32_t rowBytes, uint32_t format, int32_t width,
                                   int32_t height, uint8_t* const planes[3], const int strides[3]);

// A sound description as a sample description entry, with its "wave"
// extension when it has one.
std::vector<uint8_t> SoundDescriptionEntry(const SoundDescription& d);

} // namespace plat::qt
