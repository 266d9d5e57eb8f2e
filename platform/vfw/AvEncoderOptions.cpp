/*
 * Lists an encoder's private libavcodec options for a settings window, checks single values
 * against them, and gathers the about box's facts. Listing and checking share one filter, so an
 * option that is not listed is also refused when checked. Both work on a scratch context that is
 * allocated but not opened, because allocation already fills in the defaults, and they let
 * libavutil parse and print the values as text. Each context lives only for its call.
 */
#include "platform/vfw/AvEncoderOptions.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

namespace plat::av {

namespace {

// Set by the compressors themselves, or against their one-frame-in,
// one-frame-out rule, or not settings at all (file names, free lists).
const char* const kNotOffered[] = {
    "tune", "forced-idr", "crf", "crf_max", "qp", "rc-lookahead", "x264opts", "x264-params", "passlogfile",
    "stats", "fastfirstpass", "b-bias", "b-pyramid", "weightb", "direct-pred", "b_strategy", "b_sensitivity",
    "brd_scale", "skip_threshold", "skip_factor", "skip_exp", "skip_cmp", "error_rate", "intra-refresh",
    "avcintra-class", "a53cc", "udu_sei", "mb_info", "ssim", "stats_out",
};

bool Offered(const AVOption& o)
{
    // Named constants sit in the same table as the options they belong to; OfferedOptions collects
    // them as choices instead.
    if (o.type == AV_OPT_TYPE_CONST || (o.flags & AV_OPT_FLAG_DEPRECATED) || (o.flags & AV_OPT_FLAG_READONLY))
        return false;
    if (!(o.flags & AV_OPT_FLAG_ENCODING_PARAM) || !(o.flags & AV_OPT_FLAG_VIDEO_PARAM))
        return false;
    // Types stopped here have no CodecOptionKind, so the default case in OfferedOptions is reached
    // by strings alone.
    switch (o.type) {
    case AV_OPT_TYPE_INT:
    case AV_OPT_TYPE_INT64:
    case AV_OPT_TYPE_FLAGS:
    case AV_OPT_TYPE_DOUBLE:
    case AV_OPT_TYPE_FLOAT:
    case AV_OPT_TYPE_BOOL:
    case AV_OPT_TYPE_STRING:
        break;
    default:
        return false;
    }
    // Whole names are compared, so barring `crf` does not bar `crf_max`; each needs its own entry.
    for (const char* n : kNotOffered)
        if (std::strcmp(o.name, n) == 0)
            return false;
    return true;
}

struct ContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using ContextPtr = std::unique_ptr<AVCodecContext, ContextDeleter>;

// A context with the encoder's defaults, never opened: its private part
// holds the option values.
ContextPtr Scratch(const AVCodec* codec) { return ContextPtr(avcodec_alloc_context3(codec)); }

// Reads an option back in libavutil's own spelling. A failed read and an empty value both come
// back as an empty string.
std::string ValueText(void* priv, const char* name)
{
    uint8_t* text = nullptr;
    if (av_opt_get(priv, name, 0, &text) < 0 || !text)
        return {};
    std::string s(reinterpret_cast<const char*>(text));
    // av_opt_get allocates the text and leaves it to the caller, so it is copied first and then
    // freed with libavutil's own call.
    av_free(text);
    return s;
}

const AVOption* FindOffered(const AVCodec* codec, const std::string& name)
{
    if (!codec || !codec->priv_class)
        return nullptr;
    // av_opt_next expects an object whose first member is a class pointer. The address of this
    // local pointer serves as one, so the table can be walked without a context.
    const AVClass* cls = codec->priv_class;
    for (const AVOption* o = nullptr; (o = av_opt_next(&cls, o));)
        if (name == o->name && Offered(*o))
            return o;
    return nullptr;
}

} // namespace

std::vector<CodecOption> OfferedOptions(const char* encoder, const CodecPrivateOptions& current)
{
    std::vector<CodecOption> out;
    const AVCodec* codec = encoder ? avcodec_find_encoder_by_name(encoder) : nullptr;
    if (!codec || !codec->priv_class)
        return out;
    const ContextPtr defaults = Scratch(codec);
    if (!defaults || !defaults->priv_data)
        return out;
    const AVClass* cls = codec->priv_class;
    for (const AVOption* o = nullptr; (o = av_opt_next(&cls, o));) {
        if (!Offered(*o))
            continue;
        CodecOption c;
        c.name = o->name;
        c.help = o->help ? o->help : "";
        c.minimum = o->min;
        c.maximum = o->max;
        switch (o->type) {
        case AV_OPT_TYPE_INT:
        // A unit ties an integer to named constants, which makes it a choice rather than a free
        // number.
        case AV_OPT_TYPE_INT64: c.kind = o->unit ? CodecOptionKind::Choice : CodecOptionKind::Integer; break;
        case AV_OPT_TYPE_FLAGS: c.kind = CodecOptionKind::Flags; break;
        case AV_OPT_TYPE_DOUBLE:
        case AV_OPT_TYPE_FLOAT: c.kind = CodecOptionKind::Real; break;
        case AV_OPT_TYPE_BOOL: c.kind = CodecOptionKind::Switch; break;
        default: c.kind = CodecOptionKind::Text; break;
        }
        if (o->unit) {
            // A second walk over the whole table finds the constants with the same unit. Flags get
            // theirs here too, as the bits that can be combined.
            for (const AVOption* k = nullptr; (k = av_opt_next(&cls, k));)
                if (k->type == AV_OPT_TYPE_CONST && k->unit && std::strcmp(k->unit, o->unit) == 0)
                    c.choices.push_back({k->name, k->help ? k->help : "", k->default_val.i64});
            // A unit without constants would leave an empty list to choose from, so the option
            // goes back to a plain number.
            if (c.choices.empty() && c.kind == CodecOptionKind::Choice)
                c.kind = CodecOptionKind::Integer;
        }
        if (c.kind == CodecOptionKind::Switch) {
            // A minimum below zero means the switch has a third state, -1, which libavutil prints
            // as `auto`. The three names match the text ValueText returns.
            if (o->min < 0)
                c.choices.push_back({"auto", "", -1});
            c.choices.push_back({"false", "", 0});
            c.choices.push_back({"true", "", 1});
        }
        c.defaultValue = ValueText(defaults->priv_data, o->name);
        c.value = c.defaultValue;
        // Stored values are taken as they are, without a check; if a name occurs twice, the last
        // one wins.
        for (const auto& [name, value] : current)
            if (name == c.name)
                c.value = value;
        out.push_back(std::move(c));
    }
    return out;
}

bool CheckOptionValue(const char* encoder, const std::string& name, const std::string& value, std::string& normal,
                      bool& isDefault)
{
    const AVCodec* codec = encoder ? avcodec_find_encoder_by_name(encoder) : nullptr;
    // This also catches an unknown encoder, since FindOffered answers null for a null codec.
    if (!FindOffered(codec, name))
        return false;
    const ContextPtr ctx = Scratch(codec);
    if (!ctx || !ctx->priv_data)
        return false;
    // The default must be read before the set below, which overwrites it in the same context.
    const std::string before = ValueText(ctx->priv_data, name.c_str());
    if (av_opt_set(ctx->priv_data, name.c_str(), value.c_str(), 0) < 0)
        return false;
    // Comparing the text read back, not the text given, ignores spelling: `1` for a switch reads
    // back as `true` and counts as the default if that is `true`.
    normal = ValueText(ctx->priv_data, name.c_str());
    isDefault = normal == before;
    return true;
}

void DescribeEncoder(const char* encoder, CodecAboutInfo& out)
{
    const AVCodec* codec = encoder ? avcodec_find_encoder_by_name(encoder) : nullptr;
    // An unknown encoder leaves both names as the caller had them; version and licence are filled
    // in regardless.
    if (codec) {
        out.encoder = codec->name ? codec->name : "";
        out.encoderLongName = codec->long_name ? codec->long_name : "";
    }
    // The version is packed as major, minor and micro, the last two a byte each: 0x010203 gives
    // 1.2.3.
    const unsigned v = avcodec_version();
    out.version = "libavcodec " + std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." +
                  std::to_string(v & 0xFF);
    out.licence = avcodec_license();
}

} // namespace plat::av
