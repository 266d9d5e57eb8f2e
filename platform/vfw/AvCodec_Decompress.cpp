// Decompressing the frames of an entry back into DIBs (AvCodec.h).
#include "platform/vfw/AvCodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>

namespace plat::av {

// An empty output format asks only whether the input can be decoded. Otherwise the output must be
// an RGB format of the same size; heights are compared without sign, since the sign of biHeight
// tells only the row order.
int32_t AvCodec::DecompressQuery(ConstBytes in, ConstBytes out)
{
    BitmapInfoHeader h;
    if (!ParseCompressed(in, h))
        return ICERR_BADFORMAT;
    if (out.empty())
        return ICERR_OK;
    InputFormat o;
    if (!ParseRgbFormat(out, o) || o.width != h.biWidth || o.height != std::abs(h.biHeight))
        return ICERR_BADFORMAT;
    return ICERR_OK;
}

int32_t AvCodec::DecompressBegin(ConstBytes in, ConstBytes out)
{
    // A second start without an end between them must first let go of the decoder that the
    // previous one opened.
    DecompressEnd();
    BitmapInfoHeader h;
    InputFormat o;
    if (!ParseCompressed(in, h) || !ParseRgbFormat(out, o) || o.width != h.biWidth ||
        o.height != std::abs(h.biHeight))
        return ICERR_BADFORMAT;
    m_decOut = o;
    if (m_entry.kind != Kind::Dib) {
        const AVCodec* codec = avcodec_find_decoder(m_entry.decoder);
        if (!codec)
            return ICERR_UNSUPPORTED;
        m_dec = avcodec_alloc_context3(codec);
        m_decFrame = av_frame_alloc();
        m_decPacket = av_packet_alloc();
        if (!m_dec || !m_decFrame || !m_decPacket) {
            DecompressEnd();
            return ICERR_MEMORY;
        }
        // Some of these streams, Huffyuv among them, do not carry the picture size, so the decoder
        // has to get it from the header before it is opened.
        m_dec->width = h.biWidth;
        m_dec->height = std::abs(h.biHeight);
        m_dec->codec_tag = h.biCompression;
        m_dec->bits_per_coded_sample = h.biBitCount;
        // Decompress expects the picture of a packet right after sending it. Frame threads would
        // delay it by some calls, and the low-delay flag keeps the decoder from holding pictures
        // back for reordering.
        m_dec->thread_count = 1;
        m_dec->flags |= AV_CODEC_FLAG_LOW_DELAY;
        // CompressGetFormat counts the extradata in biSize and puts it right behind the header, so
        // a biSize of 60 means 40 bytes of header and 20 of extradata.
        const size_t extra = h.biSize - kBitmapInfoHeaderSize;
        if (extra > 0) {
            // The context takes ownership and frees this with libavutil's allocator, so it must
            // come from av_mallocz, not new. The zeroed padding is there because bit readers may
            // read past the end.
            m_dec->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!m_dec->extradata) {
                DecompressEnd();
                return ICERR_MEMORY;
            }
            std::memcpy(m_dec->extradata, in.data() + kBitmapInfoHeaderSize, extra);
            m_dec->extradata_size = int(extra);
        }
        if (avcodec_open2(m_dec, codec, nullptr) < 0) {
            DecompressEnd();
            return ICERR_BADFORMAT;
        }
    }
    m_decompressing = true;
    return ICERR_OK;
}

// Decodes one packet into one picture. The output format must agree with the one given to
// DecompressBegin in size, depth and row order; a decoder that has no picture ready counts as an
// error.
int32_t AvCodec::Decompress(uint32_t /*flags*/, ConstBytes inFormat, ConstBytes input, ConstBytes outFormat,
                            MutableBytes output)
{
    if (!m_decompressing)
        return ICERR_ERROR;
    InputFormat o;
    BitmapInfoHeader h;
    if (!ParseCompressed(inFormat, h) || !ParseRgbFormat(outFormat, o) || o.width != m_decOut.width ||
        o.height != m_decOut.height || o.h.biBitCount != m_decOut.h.biBitCount ||
        o.bottomUp != m_decOut.bottomUp)
        return ICERR_BADFORMAT;
    // Checked up front because sws_scale is given only a pointer and a stride and cannot tell
    // where the buffer ends.
    if (output.size() < o.imageBytes)
        return ICERR_BADSIZE;
    if (m_entry.kind == Kind::Dib)
        return ConvertDib(h, input, o, output);

    // The packet needs zeroed padding behind its data.
    m_decBuffer.assign(input.begin(), input.end());
    m_decBuffer.resize(input.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    av_packet_unref(m_decPacket);
    // The packet only borrows m_decBuffer: it has no buffer reference of its own, so libavcodec
    // copies the data when it needs to keep it, and av_packet_unref does not free it.
    m_decPacket->data = m_decBuffer.data();
    m_decPacket->size = int(input.size());
    if (avcodec_send_packet(m_dec, m_decPacket) < 0)
        return ICERR_ERROR;
    // Drops the borrowed pointer, since the next call refills m_decBuffer and may move it.
    m_decPacket->data = nullptr;
    m_decPacket->size = 0;
    if (avcodec_receive_frame(m_dec, m_decFrame) < 0)
        return ICERR_ERROR;
    const int32_t rc = ToDib(m_decFrame, o, output);
    av_frame_unref(m_decFrame);
    return rc;
}

// A DIB entry accepts whatever ParseRgbFormat does; the others go by FourCC, in either case and as
// handler or tag. A negative height passes, a zero one does not.
bool AvCodec::ParseCompressed(ConstBytes in, BitmapInfoHeader& h) const
{
    if (!ReadBitmapInfoHeader(in.data(), in.size(), h))
        return false;
    if (h.biWidth < 1 || h.biWidth > kMaxSide || h.biHeight == 0 || std::abs(h.biHeight) > kMaxSide)
        return false;
    if (m_entry.kind == Kind::Dib) {
        InputFormat f;
        return ParseRgbFormat(in, f);
    }
    const FourCC c = LowerFourCC(h.biCompression);
    return c == m_entry.handler || c == LowerFourCC(m_entry.tag);
}

int32_t AvCodec::ToDib(const AVFrame* frame, const InputFormat& o, MutableBytes output)
{
    // A stream whose real size differs from the header's is refused rather than scaled to fit.
    if (frame->width != o.width || frame->height != o.height)
        return ICERR_BADFORMAT;
    // Kept between frames; made anew only when the decoded format changes.
    m_decSws.reset(sws_getCachedContext(m_decSws.release(), frame->width, frame->height,
                                        AVPixelFormat(frame->format), o.width, o.height, DibPixFmt(o.h.biBitCount),
                                        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                        nullptr));
    if (!m_decSws)
        return ICERR_BADFORMAT;
    uint8_t* dst = output.data();
    int dstStride = int(o.rowBytes);
    // Bottom-up rows are written by starting at the last row in memory and stepping back. With 4
    // rows of 12 bytes, the top row of the picture goes to offset 36 and the stride is -12.
    if (o.bottomUp) {
        dst += (o.height - 1) * o.rowBytes;
        dstStride = -dstStride;
    }
    sws_scale(m_decSws.get(), frame->data, frame->linesize, 0, frame->height, &dst, &dstStride);
    return ICERR_OK;
}

// Converts between uncompressed formats without a decoder. The header is written back to bytes
// because ParseRgbFormat, which works out the row size and order, takes them in that form.
int32_t AvCodec::ConvertDib(const BitmapInfoHeader& inH, ConstBytes input, const InputFormat& o, MutableBytes output)
{
    InputFormat i;
    uint8_t hdr[kBitmapInfoHeaderSize];
    WriteBitmapInfoHeader(inH, hdr);
    if (!ParseRgbFormat(ConstBytes(hdr, sizeof hdr), i) || input.size() < i.imageBytes)
        return ICERR_BADSIZE;
    // The old context is released first because sws_getCachedContext either returns that same one
    // or frees it; if m_decSws still owned it, reset would free it a second time.
    m_decSws.reset(sws_getCachedContext(m_decSws.release(), i.width, i.height, DibPixFmt(i.h.biBitCount), o.width,
                                        o.height, DibPixFmt(o.h.biBitCount), SWS_POINT, nullptr, nullptr, nullptr));
    if (!m_decSws)
        return ICERR_BADFORMAT;
    const uint8_t* src = input.data();
    int srcStride = int(i.rowBytes);
    // Source and output are turned separately, so equal row orders keep the rows in place in
    // memory and different ones reverse them.
    if (i.bottomUp) {
        src += (i.height - 1) * i.rowBytes;
        srcStride = -srcStride;
    }
    uint8_t* dst = output.data();
    int dstStride = int(o.rowBytes);
    if (o.bottomUp) {
        dst += (o.height - 1) * o.rowBytes;
        dstStride = -dstStride;
    }
    sws_scale(m_decSws.get(), &src, &srcStride, 0, i.height, &dst, &dstStride);
    return ICERR_OK;
}

} // namespace plat::av
