#pragma once
// The compressors of the libavcodec backend: what each entry is called, the
// FourCCs it answers to, its capabilities, its encoder and decoder, and the
// settings a fresh instance starts with.
#include "platform/vfw/CodecState.h"
#include "platform/vfw/VideoCodecs.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <cstdint>

namespace plat {
class IRegistry;
}

namespace plat::av {

enum class Kind { Dib, Mjpeg, Xvid, Divx, MsMpeg4v2, MsMpeg4v3, Huffyuv, Ffv1, H264, Tqmx };

struct Entry {
    Kind kind;
    FourCC handler; // lower case
    FourCC tag;     // biCompression of the compressed frames
    const char* name;
    const char* description;
    uint32_t flags;
    const char* encoder;
    AVCodecID decoder;
};

// The listing order; H264 only when the encoder is present.
extern const Entry kEntries[9];
extern const Entry kDibEntry;

inline constexpr uint32_t kTqmxYuv = 402;
inline constexpr uint32_t kTqmxRgb = 102;
inline constexpr int32_t kMaxSide = 8192;
inline constexpr uint32_t kDefaultQuality = 7500;
inline constexpr uint32_t kDefaultKeyRate = 300;

// The settings a fresh instance starts with. The XviD and DivX entries take
// them from their registry keys; the fallbacks are those the settings override
// also assumes for missing values.
CodecSettings DefaultSettings(Kind kind, IRegistry* reg);

} // namespace plat::av
