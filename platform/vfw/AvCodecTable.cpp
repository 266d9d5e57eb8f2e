/*
 * Holds the fixed list of compressors and works out the settings a new instance begins with.
 * DefaultSettings branches on the entry's kind; two kinds read the current user's registry through
 * ReadDWordOr, the others take constants. Each registry read has its own fallback, so a null
 * registry still gives complete settings.
 */
#include "platform/vfw/AvCodecTable.h"

#include "platform/registry/Registry.h"

#include <algorithm>

namespace plat::av {

// AvCodec::KeyCap returns 1 for an entry without VIDCF_TEMPORAL, so its frames are all key frames
// and StartPace sets up no pace.
constexpr uint32_t kTemporal = VIDCF_QUALITY | VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC;

// AvCodec holds a reference to its entry and KeptFits compares entries by address, so two entries
// with the same encoder, such as Xvid and Divx, never share a kept coder.
const Entry kEntries[9] = {
    {Kind::Mjpeg, MakeFourCC("mjpg"), MakeFourCC("MJPG"), "MJPEG", "Motion JPEG", VIDCF_QUALITY, "mjpeg",
     AV_CODEC_ID_MJPEG},
    {Kind::Xvid, MakeFourCC("xvid"), MakeFourCC("XVID"), "XviD", "XviD MPEG-4 Codec", kTemporal, "mpeg4",
     AV_CODEC_ID_MPEG4},
    {Kind::Divx, MakeFourCC("divx"), MakeFourCC("DIVX"), "DivX", "DivX MPEG-4 Codec", kTemporal, "mpeg4",
     AV_CODEC_ID_MPEG4},
    {Kind::MsMpeg4v2, MakeFourCC("mp42"), MakeFourCC("MP42"), "MPEG-4 V2", "MPEG-4 Video V2", kTemporal, "msmpeg4v2",
     AV_CODEC_ID_MSMPEG4V2},
    {Kind::MsMpeg4v3, MakeFourCC("mp43"), MakeFourCC("MP43"), "MPEG-4 V3", "MPEG-4 Video V3", kTemporal, "msmpeg4",
     AV_CODEC_ID_MSMPEG4V3},
    {Kind::Huffyuv, MakeFourCC("hfyu"), MakeFourCC("HFYU"), "Huffyuv", "Huffyuv lossless codec", 0, "huffyuv",
     AV_CODEC_ID_HUFFYUV},
    {Kind::Ffv1, MakeFourCC("ffv1"), MakeFourCC("FFV1"), "FFV1", "FFV1 lossless codec", 0, "ffv1", AV_CODEC_ID_FFV1},
    {Kind::H264, MakeFourCC("h264"), MakeFourCC("H264"), "H.264", "H.264 Video Codec", kTemporal, "libx264",
     AV_CODEC_ID_H264},
    {Kind::Tqmx, MakeFourCC("tqmx"), kTqmxFileFourCC, "TQMX", "TQMX lossless codec", 0, "ffv1", AV_CODEC_ID_FFV1},
};

const Entry kDibEntry = {Kind::Dib, MakeFourCC("dib "), MakeFourCC("DIB "), "DIB", "Full frames (Uncompressed)", 0,
                         nullptr, AV_CODEC_ID_NONE};


namespace {

const char* const kXvidKey = "Software\\GNU\\XviD\\";
const char* const kDivxKey = "Software\\DivXNetworks\\DivX4Windows\\";

// A null registry and a failed read both end in the fallback; v counts only when the read returns
// Ok.
uint32_t ReadDWordOr(IRegistry* reg, const char* key, const char* name, uint32_t fallback)
{
    uint32_t v = 0;
    if (reg && reg->ReadDWord(RegRoot::CurrentUser, key, name, v) == RegResult::Ok)
        return v;
    return fallback;
}

} // namespace

CodecSettings DefaultSettings(Kind kind, IRegistry* reg)
{
    CodecSettings s;
    switch (kind) {
    case Kind::Xvid:
        s.mode = ReadDWordOr(reg, kXvidKey, "mode", 0);
        // The value is capped before it is multiplied, so the largest product, 4,000,000,000,
        // still fits in 32 bits. The fallback of 1000 becomes 1,000,000 bits a second.
        s.bitrate = std::min<uint32_t>(ReadDWordOr(reg, kXvidKey, "bitrate", 1000), 4000000u) * 1000u;
        s.maxKeyInterval = std::min<uint32_t>(ReadDWordOr(reg, kXvidKey, "max_key_interval", 300), 100000u);
        s.motionSearch = std::min<uint32_t>(ReadDWordOr(reg, kXvidKey, "motion_search", 6), 6u);
        s.tools = (ReadDWordOr(reg, kXvidKey, "vhq_mode", 1) ? kCodecToolHighQuality : 0) |
                  (ReadDWordOr(reg, kXvidKey, "chromame", 1) ? kCodecToolChromaMotion : 0) |
                  (ReadDWordOr(reg, kXvidKey, "trellis_quant", 1) ? kCodecToolTrellis : 0);
        break;
    case Kind::Divx:
        s.mode = ReadDWordOr(reg, kDivxKey, "VBR Mode", 0);
        // Already in bits a second, so it is not multiplied as the XviD value is.
        s.bitrate = ReadDWordOr(reg, kDivxKey, "Bitrate", 1000000);
        s.maxKeyInterval = std::min<uint32_t>(ReadDWordOr(reg, kDivxKey, "Max Keyframe Interval", 300), 100000u);
        s.motionSearch = 6;
        break;
    case Kind::Tqmx:
        s.mode = kTqmxYuv;
        break;
    default:
        s.motionSearch = 6;
        break;
    }
    return s;
}

} // namespace plat::av
