#include "platform/vfw/CodecState.h"

namespace plat {

namespace {

void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

std::vector<uint8_t> EncodeCodecState(FourCC handler, const CodecSettings& s)
{
    std::vector<uint8_t> v;
    v.reserve(kCodecStateSize);
    Put32(v, kCodecStateMagic);
    Put32(v, LowerFourCC(handler));
    Put16(v, kCodecStateVersion);
    Put16(v, uint16_t(kCodecStatePayloadSize));
    Put32(v, s.mode);
    Put32(v, s.bitrate);
    Put32(v, s.maxKeyInterval);
    Put32(v, s.motionSearch);
    Put32(v, s.tools);
    return v;
}

int32_t DecodeCodecState(FourCC handler, const void* data, size_t size, CodecSettings& out)
{
    if (!data || size < kCodecStateHeaderSize)
        return ICERR_BADSIZE;
    const auto* p = static_cast<const uint8_t*>(data);
    if (Get32(p) != kCodecStateMagic || Get32(p + 4) != LowerFourCC(handler))
        return ICERR_BADPARAM;
    if (Get16(p + 8) != kCodecStateVersion)
        return ICERR_BADPARAM;
    if (Get16(p + 10) != kCodecStatePayloadSize || size != kCodecStateSize)
        return ICERR_BADSIZE;
    CodecSettings s;
    s.mode = Get32(p + 12);
    s.bitrate = Get32(p + 16);
    s.maxKeyInterval = Get32(p + 20);
    s.motionSearch = Get32(p + 24);
    s.tools = Get32(p + 28);
    if (s.motionSearch > 6 || s.tools > 7 || s.maxKeyInterval > 100000)
        return ICERR_BADPARAM;
    out = s;
    return ICERR_OK;
}

} // namespace plat
