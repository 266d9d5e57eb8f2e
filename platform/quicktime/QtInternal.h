#pragma once
// What the parts of the QuickTime layer share; not for callers.
#include "platform/quicktime/QuickTime.h"

#include <vector>

struct AVPacket;
struct AVCodecContext;

namespace plat::qt {

struct EncodedFrame {
    AVPacket* packet;              // times in the session's time scale
    const AVCodecContext* context; // the coder, for the medium's format
    int32_t timeScale;
};

// A sound format this layer codes: the encoder behind it (null: PCM kept as
// it is), and whether the standard compression lists it.
struct SoundCodecRow {
    uint32_t code;
    const char* encoder;
    bool listed;
};
const std::vector<SoundCodecRow>& SoundCodecRows();

} // namespace plat::qt
