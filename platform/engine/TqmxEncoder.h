#pragma once
// Internal to the engine layer: frames compressed with the TQMX codec of the
// compressor layer, for the engine's own-codec mode. One thread at a time.

#include "platform/engine/FrameImage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {
class IVideoCodec;
class IVideoCodecs;
}

namespace plat::engine {

class TqmxEncoder {
public:
    // codecs: the compressors to use; null means the installed set.
    explicit TqmxEncoder(IVideoCodecs* codecs);
    ~TqmxEncoder();
    TqmxEncoder(const TqmxEncoder&) = delete;
    TqmxEncoder& operator=(const TqmxEncoder&) = delete;

    // One key frame of `image` in `mode` (402 or 102) into `out`; its size,
    // or 0 when the codec failed or `out` is too small.
    size_t Encode(const WorkImage& image, int32_t mode, uint8_t* out, size_t capacity);

private:
    bool Open(const WorkImage& image, int32_t mode);
    void Close();

    IVideoCodecs* m_codecs;
    std::unique_ptr<IVideoCodec> m_codec;
    int32_t m_width = 0, m_height = 0, m_mode = 0;
    std::vector<uint8_t> m_inFormat, m_outFormat;
    uint32_t m_frameNumber = 0;
};

} // namespace plat::engine
