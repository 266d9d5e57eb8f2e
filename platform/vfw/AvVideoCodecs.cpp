// The installed compressors over libavcodec: the set of entries that encode
// and decode here, and the calls of the layer around them. An open instance
// is AvCodec (AvCodec.h); the table of entries, the pixel conversion, the
// kept coder, the coder descriptions and libavutil's allocation overrides
// have files of their own (AvCodecTable, AvPixelConversion, AvKeptCoders,
// AvCoderDescription, AvAllocation).

#include "platform/Platform.h"
#include "platform/registry/Registry.h"
#include "platform/vfw/AvAllocation.h"
#include "platform/vfw/AvCodec.h"
#include "platform/vfw/AvCodecTable.h"
#include "platform/vfw/CodecState.h"
#include "platform/vfw/VideoCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

namespace {

using namespace av;

class AvVideoCodecs final : public IVideoCodecs {
public:
    explicit AvVideoCodecs(IRegistry* settings) : m_settings(settings)
    {
        for (const Entry& e : kEntries)
            if (avcodec_find_encoder_by_name(e.encoder) && avcodec_find_decoder(e.decoder))
                m_listed.push_back(&e);
    }

    bool Info(FourCC type, uint32_t index, CodecInfo& out) override
    {
        if (LowerFourCC(type) != kVideoCodecType || index >= m_listed.size())
            return false;
        const Entry& e = *m_listed[index];
        out = CodecInfo{kVideoCodecType, e.handler, e.flags, e.name, e.description};
        return true;
    }

    std::unique_ptr<IVideoCodec> Open(FourCC type, FourCC handler, CodecMode mode) override
    {
        const FourCC t = LowerFourCC(type);
        if (t != kVideoCodecType && t != kVideoStreamType)
            return nullptr;
        const FourCC h = LowerFourCC(handler);
        IRegistry* reg = m_settings ? m_settings : CurrentPlatform().registry;
        // Uncompressed frames carry compression 0 in their format.
        if (h == kDibEntry.handler || (h == BI_RGB && mode == CodecMode::Decompress))
            return std::make_unique<AvCodec>(kDibEntry, reg, mode);
        for (const Entry* e : m_listed)
            if (e->handler == h || (mode == CodecMode::Decompress && LowerFourCC(e->tag) == h))
                return std::make_unique<AvCodec>(*e, reg, mode);
        return nullptr;
    }

private:
    IRegistry* m_settings;
    std::vector<const Entry*> m_listed;
};

} // namespace

IVideoCodecs& VideoCodecs() { return InstalledBackend(&Platform::videoCodecs, "video-codec"); }

std::unique_ptr<IVideoCodecs> CreateAvVideoCodecs(IRegistry* settings)
{
    av::LinkAllocationOverrides();
    // libavcodec's informational lines (encoder banners) would go to stderr on every open.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        if (av_log_get_level() == AV_LOG_INFO)
            av_log_set_level(AV_LOG_ERROR);
    });
    return std::make_unique<AvVideoCodecs>(settings);
}

int AvCoderOpens() { return g_coderOpens.load(); }


int QualityToQscale(uint32_t quality)
{
    quality = std::min<uint32_t>(quality, 10000);
    return av::Clamp(2 + int((10000 - quality) * 29 / 10000), 2, 31);
}

std::vector<uint8_t> TqmxStateBlock(uint32_t mode)
{
    CodecSettings s;
    s.mode = mode;
    return EncodeCodecState(MakeFourCC("tqmx"), s);
}

} // namespace plat
