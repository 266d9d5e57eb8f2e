#include "platform/vfw/AvCoderDescription.h"

#include "platform/vfw/AvPixelConversion.h"

#include "platform/Diagnostics.h"
#include "platform/Platform.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace plat::av {

// What an open coder does per frame, as the options of the ffmpeg command
// line that would code alike: benchmarks give them to ffmpeg so that both
// sides do the same work. `qscale` is the frame's quantiser when the coder
// codes at a fixed one.
std::string DescribeCoder(const AVCodecContext* c, AVPixelFormat input, int qscale)
{
    std::string s = "-c:v " + std::string(c->codec->name);
    const auto add = [&s](const char* name, const std::string& value) { s += std::string(" ") + name + " " + value; };
    add("-pix_fmt", av_get_pix_fmt_name(c->pix_fmt));
    if (c->color_range == AVCOL_RANGE_JPEG)
        add("-color_range", "pc");
    if (c->flags & AV_CODEC_FLAG_QSCALE) {
        add("-q:v", std::to_string(qscale));
    } else if (c->bit_rate > 0) {
        add("-b:v", std::to_string(c->bit_rate));
        if (c->rc_max_rate > 0)
            add("-maxrate", std::to_string(c->rc_max_rate));
        if (c->rc_buffer_size > 0)
            add("-bufsize", std::to_string(c->rc_buffer_size));
    }
    add("-g", std::to_string(c->gop_size));
    add("-bf", std::to_string(c->max_b_frames));
    const std::string family = c->codec->name;
    if (family == "mpeg4" || family == "msmpeg4" || family == "msmpeg4v2" || family == "mjpeg") {
        add("-qmin", std::to_string(c->qmin));
        add("-qmax", std::to_string(c->qmax));
        add("-mbd", std::to_string(c->mb_decision));
        add("-cmp", std::to_string(c->me_cmp));
        add("-subq", std::to_string(c->me_subpel_quality));
        int64_t trellis = 0;
        if (av_opt_get_int(const_cast<AVCodecContext*>(c), "trellis", AV_OPT_SEARCH_CHILDREN, &trellis) >= 0)
            add("-trellis", std::to_string(trellis));
    }
    add("-thread_type", c->active_thread_type == FF_THREAD_SLICE   ? "slice"
                        : c->active_thread_type == FF_THREAD_FRAME ? "frame"
                                                                   : "slice");
    add("-threads", std::to_string(std::max(c->thread_count, 1)));
    std::string sws = "bicubic";
    if (kEncodeSwsFlags & SWS_ACCURATE_RND)
        sws += "+accurate_rnd";
    if (kEncodeSwsFlags & SWS_FULL_CHR_H_INT)
        sws += "+full_chroma_int";
    add("-sws_flags", sws);
    add("-filter_threads", std::to_string(ScalerThreads(c))); // the conversion's, as EncodeScaler is given
    return std::string(av_get_pix_fmt_name(input)) + "\t" + s;
}

void NoteCoderSettings(FourCC handler, const std::string& text)
{
    if (IDiagnostics* diagnostics = CurrentPlatform().diagnostics)
        diagnostics->CoderSettings(handler, text);
}

} // namespace plat::av
