#include "platform/vfw/CodecState.h"

#include "platform/riff/RiffBytes.h"

namespace plat {

using riff::AppendU16;
using riff::AppendU32;
using riff::GetU16;
using riff::GetU32;

std::vector<uint8_t> EncodeCodecState(FourCC handler, const CodecSettings& s)
{
    std::vector<uint8_t> v;
    v.reserve(kCodecStateSize);
    AppendU32(v, kCodecStateMagic);
    AppendU32(v, LowerFourCC(handler));
    AppendU16(v, kCodecStateVersion);
    AppendU16(v, uint16_t(kCodecStatePayloadSize));
    AppendU32(v, s.mode);
    AppendU32(v, s.bitrate);
    AppendU32(v, s.maxKeyInterval);
    AppendU32(v, s.motionSearch);
    AppendU32(v, s.tools);
    return v;
}

int32_t DecodeCodecState(FourCC handler, const void* data, size_t size, CodecSettings& out)
{
    if (!data || size < kCodecStateHeaderSize)
        return ICERR_BADSIZE;
    const auto* p = static_cast<const uint8_t*>(data);
    if (GetU32(p) != kCodecStateMagic || GetU32(p + 4) != LowerFourCC(handler))
        return ICERR_BADPARAM;
    if (GetU16(p + 8) != kCodecStateVersion)
        return ICERR_BADPARAM;
    if (GetU16(p + 10) != kCodecStatePayloadSize || size != kCodecStateSize)
        return ICERR_BADSIZE;
    CodecSettings s;
    s.mode = GetU32(p + 12);
    s.bitrate = GetU32(p + 16);
    s.maxKeyInterval = GetU32(p + 20);
    s.motionSearch = GetU32(p + 24);
    s.tools = GetU32(p + 28);
    if (s.motionSearch > 6 || s.tools > 7 || s.maxKeyInterval > 100000)
        return ICERR_BADPARAM;
    out = s;
    return ICERR_OK;
}

} // namespace plat
