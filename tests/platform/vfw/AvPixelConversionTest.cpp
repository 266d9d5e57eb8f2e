// The conversion in front of the coders: TQMX frames through our own YUV
// 4:2:0 converter decode to a picture as close to the source as the same
// lossless coding of the scaler's precise conversion gives, at the levels of
// video and of JPEG alike.
#include "platform/vfw/AvPixelConversion.h"
#include "platform/vfw/VideoCodecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

namespace {

using namespace plat;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kWidth = 96, kHeight = 64;

Bytes Format(int32_t w, int32_t h, uint16_t bits)
{
    BitmapInfoHeader bh;
    bh.biWidth = w;
    bh.biHeight = h;
    bh.biBitCount = bits;
    bh.biSizeImage = uint32_t(DibImageSize(w, h, bits));
    Bytes b(kBitmapInfoHeaderSize);
    WriteBitmapInfoHeader(bh, b.data());
    return b;
}

// A bottom-up picture of what games show: smooth gradients, hard edges of
// saturated colours (where 4:2:0 loses most), thin lines and noise.
Bytes Fixture(uint16_t bits)
{
    const int px = bits / 8;
    const uint64_t row = DibRowBytes(kWidth, bits);
    Bytes f(row * kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = f.data() + y * row + x * px;
            const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 26;
            int r, g, b;
            if (x < kWidth / 3) {
                r = x * 8, g = y * 4, b = 255 - x * 4;
            } else if (x < 2 * kWidth / 3) {
                const bool cell = ((x / 3) + (y / 5)) & 1;
                r = cell ? 250 : 10, g = cell ? 20 : 230, b = (y % 7 == 0) ? 255 : 40;
            } else {
                r = 128 + int(noise), g = (x + y) & 1 ? 200 : 60, b = 90 + int(noise) * 2;
            }
            p[0] = uint8_t(std::clamp(b, 0, 255));
            p[1] = uint8_t(std::clamp(g, 0, 255));
            p[2] = uint8_t(std::clamp(r, 0, 255));
            if (px == 4)
                p[3] = uint8_t(x * 7); // junk, as a grab has there
        }
    return f;
}

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

FramePtr Yuv420Frame(int w, int h, AVPixelFormat format = AV_PIX_FMT_YUV420P)
{
    FramePtr f(av_frame_alloc());
    f->format = format;
    f->width = w;
    f->height = h;
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    return f;
}

// The picture TQMX (mode 402) codes and the layer decodes, as 24 bits.
Bytes ThroughTqmx(IVideoCodecs& codecs, const Bytes& picture, uint16_t bits)
{
    auto enc = codecs.Open(kVideoCodecType, MakeFourCC("TQMX"), CodecMode::Compress);
    EXPECT_NE(enc, nullptr);
    if (!enc)
        return {};
    const Bytes state = TqmxStateBlock(402);
    EXPECT_EQ(enc->SetState(state.data(), state.size()), ICERR_OK);
    const Bytes in = Format(kWidth, kHeight, bits);
    Bytes out(size_t(enc->CompressGetFormatSize(in)));
    EXPECT_EQ(enc->CompressGetFormat(in, out), ICERR_OK);
    EXPECT_EQ(enc->CompressBegin(in, out), ICERR_OK);
    Bytes coded(size_t(enc->CompressGetSize(in, out)));
    CompressRequest rq;
    rq.flags = ICCOMPRESS_KEYFRAME;
    rq.inFormat = in;
    rq.input = picture;
    rq.outFormat = out;
    rq.output = coded;
    CompressResult r;
    EXPECT_EQ(enc->Compress(rq, r), ICERR_OK);
    enc->CompressEnd();
    coded.resize(r.size);

    auto dec = codecs.Open(kVideoCodecType, MakeFourCC("TQMX"), CodecMode::Decompress);
    EXPECT_NE(dec, nullptr);
    if (!dec)
        return {};
    const Bytes rgb = Format(kWidth, kHeight, 24);
    Bytes back(DibImageSize(kWidth, kHeight, 24));
    EXPECT_EQ(dec->DecompressBegin(out, rgb), ICERR_OK);
    EXPECT_EQ(dec->Decompress(0, out, coded, rgb, back), ICERR_OK);
    dec->DecompressEnd();
    return back;
}

// The same picture converted to YUV 4:2:0 (`format`: video or JPEG levels)
// and back as the decoder turns it into a DIB (FFV1 is lossless: what it
// decodes is these planes).
// `own`: through ConvertInto (our converter where it applies), else the
// scaler's precise path alone.
Bytes ThroughPlanes(const Bytes& picture, uint16_t bits, AVPixelFormat format = AV_PIX_FMT_YUV420P, bool own = false)
{
    const AVPixelFormat from = av::DibInputPixFmt(bits);
    av::SwsPtr sws(av::EncodeScaler(kWidth, kHeight, from, format, 1));
    FramePtr in(av_frame_alloc());
    FramePtr yuv = Yuv420Frame(kWidth, kHeight, format);
    const int stride = int(DibRowBytes(kWidth, bits));
    const uint8_t* top = picture.data() + size_t(kHeight - 1) * size_t(stride);
    EXPECT_TRUE(own ? av::ConvertInto(sws.get(), in.get(), top, -stride, picture.size(), from, kWidth, kHeight, yuv.get())
                    : av::ScaleInto(sws.get(), in.get(), top, -stride, picture.size(), from, kWidth, kHeight, yuv.get()));

    Bytes back(DibImageSize(kWidth, kHeight, 24));
    const int outStride = int(DibRowBytes(kWidth, 24));
    uint8_t* dst = back.data() + size_t(kHeight - 1) * size_t(outStride);
    const int dstStride = -outStride;
    av::SwsPtr toDib(sws_getContext(kWidth, kHeight, format, kWidth, kHeight, AV_PIX_FMT_BGR24,
                                    SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    sws_scale(toDib.get(), yuv->data, yuv->linesize, 0, kHeight, &dst, &dstStride);
    return back;
}

struct Error {
    double mean = 0;
    int max = 0;
};

// Per channel, against the source's colour bytes, in columns [x0, x1).
Error ErrorOf(const Bytes& source, uint16_t bits, const Bytes& decoded, int x0, int x1)
{
    Error e;
    const int px = bits / 8;
    const uint64_t inRow = DibRowBytes(kWidth, bits), outRow = DibRowBytes(kWidth, 24);
    long sum = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(source[y * inRow + x * px + c]) - int(decoded[y * outRow + x * 3 + c]));
                sum += d;
                e.max = std::max(e.max, d);
            }
    e.mean = double(sum) / ((x1 - x0) * kHeight * 3);
    return e;
}

TEST(AvPixelConversion, TqmxDecodesAsCloseToTheSourceAsThePreciseConversion)
{
    std::unique_ptr<IVideoCodecs> codecs = CreateAvVideoCodecs();
    for (const uint16_t bits : {32, 24}) {
        SCOPED_TRACE(bits);
        const Bytes picture = Fixture(bits);
        const Bytes own = ThroughTqmx(*codecs, picture, bits);
        const Bytes precise = ThroughPlanes(picture, bits);
        ASSERT_EQ(own.size(), precise.size());
        // The smooth part alone, where a wrong level shows, and the edges,
        // where 4:2:0 loses most.
        for (const auto& [name, x0, x1] : {std::tuple{"gradients", 0, kWidth / 3}, std::tuple{"edges", kWidth / 3, kWidth}}) {
            const Error ownError = ErrorOf(picture, bits, own, x0, x1);
            const Error preciseError = ErrorOf(picture, bits, precise, x0, x1);
            std::printf("%u bits, %s: mean error %.3f (precise %.3f), largest %d (precise %d)\n", unsigned(bits), name,
                        ownError.mean, preciseError.mean, ownError.max, preciseError.max);
            // Within half a level of rounding on average, and no pixel further off.
            EXPECT_LE(ownError.mean, preciseError.mean + 0.5) << name;
            EXPECT_LE(ownError.max, preciseError.max + 2) << name;
        }
    }
}

// The compressors that code 4:2:0 at the levels of JPEG (MJPG) take our
// converter too: turned back the same way, its planes are as close to the
// source as the precise path's, and the colours at the ends of the scale
// come out where the scaler puts them (a pure blue's U rounds past 255).
TEST(AvPixelConversion, OwnConversionAtJpegLevelsIsAsCloseAsThePreciseOne)
{
    for (const uint16_t bits : {32, 24}) {
        SCOPED_TRACE(bits);
        const Bytes picture = Fixture(bits);
        const Bytes own = ThroughPlanes(picture, bits, AV_PIX_FMT_YUVJ420P, true);
        const Bytes precise = ThroughPlanes(picture, bits, AV_PIX_FMT_YUVJ420P);
        for (const auto& [name, x0, x1] : {std::tuple{"gradients", 0, kWidth / 3}, std::tuple{"edges", kWidth / 3, kWidth}}) {
            const Error ownError = ErrorOf(picture, bits, own, x0, x1);
            const Error preciseError = ErrorOf(picture, bits, precise, x0, x1);
            EXPECT_LE(ownError.mean, preciseError.mean + 0.5) << name;
            EXPECT_LE(ownError.max, preciseError.max + 2) << name;
        }
    }
    const struct {
        const char* name;
        uint8_t b, g, r;
    } colours[] = {{"blue", 255, 0, 0}, {"red", 0, 0, 255}, {"white", 255, 255, 255}, {"black", 0, 0, 0},
                   {"yellow", 0, 255, 255}, {"cyan", 255, 255, 0}};
    for (const auto& c : colours) {
        SCOPED_TRACE(c.name);
        const int w = 4, h = 2;
        const Bytes pixels = {c.b, c.g, c.r, 0, c.b, c.g, c.r, 0, c.b, c.g, c.r, 0, c.b, c.g, c.r, 0,
                              c.b, c.g, c.r, 0, c.b, c.g, c.r, 0, c.b, c.g, c.r, 0, c.b, c.g, c.r, 0};
        const auto planes = [&](bool own) {
            av::SwsPtr sws(av::EncodeScaler(w, h, AV_PIX_FMT_BGR0, AV_PIX_FMT_YUVJ420P, 1));
            FramePtr in(av_frame_alloc());
            FramePtr yuv = Yuv420Frame(w, h, AV_PIX_FMT_YUVJ420P);
            EXPECT_TRUE(own ? av::ConvertInto(nullptr, in.get(), pixels.data(), w * 4, pixels.size(), AV_PIX_FMT_BGR0, w,
                                              h, yuv.get())
                            : av::ScaleInto(sws.get(), in.get(), pixels.data(), w * 4, pixels.size(), AV_PIX_FMT_BGR0, w,
                                            h, yuv.get()));
            return std::vector<int>{yuv->data[0][0], yuv->data[1][0], yuv->data[2][0]};
        };
        const std::vector<int> own = planes(true);
        const std::vector<int> precise = planes(false);
        for (size_t p = 0; p < 3; ++p)
            EXPECT_NEAR(own[p], precise[p], 1) << "plane " << p;
    }
}

// Sizes the converter does not take (odd ones) still convert, through the
// scaler, to what the precise path gives there.
TEST(AvPixelConversion, OddSizesGoThroughTheScaler)
{
    const int w = 15, h = 9;
    Bytes picture(size_t(w) * h * 4);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = uint8_t(i * 37);
    const auto convert = [&](bool own) {
        av::SwsPtr sws(av::EncodeScaler(w, h, AV_PIX_FMT_BGR0, AV_PIX_FMT_YUV420P, 1));
        FramePtr in(av_frame_alloc());
        FramePtr yuv = Yuv420Frame(w, h);
        EXPECT_TRUE(own ? av::ConvertInto(sws.get(), in.get(), picture.data(), w * 4, picture.size(), AV_PIX_FMT_BGR0, w,
                                          h, yuv.get())
                        : av::ScaleInto(sws.get(), in.get(), picture.data(), w * 4, picture.size(), AV_PIX_FMT_BGR0, w,
                                        h, yuv.get()));
        Bytes planes;
        for (int p = 0; p < 3; ++p) {
            const int rows = p == 0 ? h : (h + 1) / 2, cols = p == 0 ? w : (w + 1) / 2;
            for (int y = 0; y < rows; ++y)
                planes.insert(planes.end(), yuv->data[p] + y * yuv->linesize[p],
                              yuv->data[p] + y * yuv->linesize[p] + cols);
        }
        return planes;
    };
    EXPECT_FALSE(av::OwnConverts(AV_PIX_FMT_BGR0, AV_PIX_FMT_YUV420P, w, h));
    EXPECT_EQ(convert(true), convert(false));
    // Without the scaler such a frame cannot be converted, and says so.
    FramePtr in(av_frame_alloc());
    FramePtr yuv = Yuv420Frame(w, h);
    EXPECT_FALSE(av::ConvertInto(nullptr, in.get(), picture.data(), w * 4, picture.size(), AV_PIX_FMT_BGR0, w, h, yuv.get()));
}

} // namespace
