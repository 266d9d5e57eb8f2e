#include "platform/vfw/AvPixelConversion.h"

#include "platform/vfw/AvCodecTable.h"
#include "platform/pixels/Yuv420.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstdint>

namespace plat::av {

bool ParseRgbFormat(ConstBytes block, InputFormat& out)
{
    BitmapInfoHeader h;
    if (!ReadBitmapInfoHeader(block.data(), block.size(), h))
        return false;
    if (h.biCompression != BI_RGB || h.biPlanes != 1)
        return false;
    if (h.biBitCount != 16 && h.biBitCount != 24 && h.biBitCount != 32)
        return false;
    if (h.biWidth < 1 || h.biWidth > kMaxSide || h.biHeight == 0 || h.biHeight > kMaxSide || h.biHeight < -kMaxSide)
        return false;
    out.h = h;
    out.width = h.biWidth;
    out.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    out.bottomUp = h.biHeight > 0;
    out.rowBytes = DibRowBytes(h.biWidth, h.biBitCount);
    out.imageBytes = out.rowBytes * uint64_t(out.height);
    return true;
}

AVPixelFormat DibPixFmt(uint16_t bits)
{
    switch (bits) {
    case 16:
        return AV_PIX_FMT_RGB555LE;
    case 24:
        return AV_PIX_FMT_BGR24;
    default:
        return AV_PIX_FMT_BGRA;
    }
}

AVPixelFormat DibInputPixFmt(uint16_t bits) { return bits == 32 ? AV_PIX_FMT_BGR0 : DibPixFmt(bits); }

// The conversion's threads for a coder: a coder that codes bands of a
// picture on several threads gets a conversion in bands on as many threads
// as there are cores (0), as ffmpeg's own scaler runs; a 1080p frame then
// leaves the calling thread free again in a fraction of the time one thread
// takes, and every band is the picture one thread would make. Coders of
// one thread (the lossless ones, run several at a time by the engine's pool)
// convert on their own thread.
int ScalerThreads(const AVCodecContext* c)
{
    return c->active_thread_type == FF_THREAD_SLICE || c->thread_count > 1 ? 0 : 1;
}

SwsContext* EncodeScaler(int width, int height, AVPixelFormat from, AVPixelFormat to, int threads)
{
    SwsContext* s = sws_alloc_context();
    if (!s)
        return nullptr;
    const bool set = av_opt_set_int(s, "srcw", width, 0) >= 0 && av_opt_set_int(s, "srch", height, 0) >= 0 &&
                     av_opt_set_int(s, "dstw", width, 0) >= 0 && av_opt_set_int(s, "dsth", height, 0) >= 0 &&
                     av_opt_set_pixel_fmt(s, "src_format", from, 0) >= 0 &&
                     av_opt_set_pixel_fmt(s, "dst_format", to, 0) >= 0 &&
                     av_opt_set_int(s, "sws_flags", kEncodeSwsFlags, 0) >= 0 &&
                     av_opt_set_int(s, "threads", threads, 0) >= 0;
    if (!set || sws_init_context(s, nullptr, nullptr) < 0) {
        sws_freeContext(s);
        return nullptr;
    }
    return s;
}

namespace {

void KeepBuffer(void*, uint8_t*) {}

} // namespace

bool ScaleInto(SwsContext* s, AVFrame* in, const uint8_t* first, int stride, size_t bytes, AVPixelFormat format,
               int width, int height, AVFrame* out)
{
    // The scaler reads the lent block only; the cast is for the frame's type.
    in->buf[0] = av_buffer_create(const_cast<uint8_t*>(first), int(std::min<size_t>(bytes, INT32_MAX)), KeepBuffer,
                                  nullptr, AV_BUFFER_FLAG_READONLY);
    if (!in->buf[0])
        return false;
    in->format = format;
    in->width = width;
    in->height = height;
    in->data[0] = const_cast<uint8_t*>(first);
    in->linesize[0] = stride;
    const bool ok = sws_scale_frame(s, out, in) >= 0;
    av_frame_unref(in);
    return ok;
}

bool OwnConverts(AVPixelFormat from, AVPixelFormat to, int width, int height)
{
    return (from == AV_PIX_FMT_BGR0 || from == AV_PIX_FMT_BGR24) && (to == AV_PIX_FMT_YUV420P || to == AV_PIX_FMT_YUVJ420P) &&
           width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0;
}

bool ConvertInto(SwsContext* s, AVFrame* in, const uint8_t* first, int stride, size_t bytes, AVPixelFormat format,
                 int width, int height, AVFrame* out)
{
    const bool own = OwnConverts(format, AVPixelFormat(out->format), width, height) && out->width == width &&
                     out->height == height;
    if (!own)
        return s && ScaleInto(s, in, first, stride, bytes, format, width, height, out);
    const int pixelBytes = format == AV_PIX_FMT_BGR0 ? 4 : 3;
    if (bytes < size_t(std::abs(stride)) * size_t(height - 1) + size_t(width) * size_t(pixelBytes))
        return false;
    const pixels::Levels levels = out->format == AV_PIX_FMT_YUVJ420P ? pixels::Levels::Full : pixels::Levels::Video;
    return format == AV_PIX_FMT_BGR0 ? pixels::BgrxToYuv420(first, stride, width, height, out->data, out->linesize, levels)
                                     : pixels::BgrToYuv420(first, stride, width, height, out->data, out->linesize, levels);
}

} // namespace plat::av
