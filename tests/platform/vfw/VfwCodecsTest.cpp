// The libavcodec compressors: listing, opening, state blocks, settings from the
// registry, and frames that really decode (checked with libavcodec directly).
#include "platform/vfw/CodecState.h"
#include "platform/vfw/VideoCodecs.h"
#include "platform/Platform.h"
#include "support/BusyPictures.h"
#include "support/CoderSettingsFile.h"
#include "support/MapRegistry.h"
#include "support/TestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace plat;
using Bytes = std::vector<uint8_t>;

// Builds the bare 40-byte header the codecs take as a format: no palette and no private data
// follow it. A negative `h` is kept in the header and means rows stored top-down. `biCompression`
// is not set here, so it keeps the default of the struct.
Bytes RgbFormat(int32_t w, int32_t h, uint16_t bits)
{
    BitmapInfoHeader bh;
    bh.biWidth = w;
    bh.biHeight = h;
    bh.biBitCount = bits;
    bh.biSizeImage = uint32_t(DibImageSize(w, h, bits));
    Bytes b(40);
    WriteBitmapInfoHeader(bh, b.data());
    return b;
}

// A numbered picture: a gradient moved by the frame number, with some noise so
// that the compressed size follows the quality.
Bytes NumberedFrame(int32_t w, int32_t h, uint16_t bits, int n)
{
    // Rows lie at the DIB row distance, not at `w * bits / 8`. Should a row be longer than its
    // pixels, the extra bytes keep the zero of the fill, so two frames made with the same
    // arguments compare equal byte for byte.
    const uint64_t row = DibRowBytes(w, bits);
    // Only the row count depends on the sign of `h`. The bytes for `h` and `-h` are identical, so
    // the same buffer read under a top-down header shows the picture flipped;
    // TopDownInputKeepsItsOrientation builds on that.
    const int32_t rows = h < 0 ? -h : h;
    Bytes f(row * rows, 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps here by design, and the shift by 27 leaves a value from 0
            // to 31, which is added to red alone.
            const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(n) * 97u) >> 27;
            // The casts let each gradient wrap at 256: red has passed through its range once by x
            // = 64. For x = 10, y = 3, n = 2 green is 12 + 2 = 14 and blue is 26 + 10 = 36. The
            // values do not depend on `bits`, so a 32-bit frame can be checked against the 24-bit
            // one of the same number.
            const uint8_t r = uint8_t(x * 4 + n * 3 + noise), g = uint8_t(y * 4 + n), b = uint8_t((x + y) * 2 + n * 5);
            uint8_t* p = f.data() + y * row + x * (bits / 8);
            if (bits == 16) {
                // Five bits per channel with red on top, the layout of an uncompressed 16-bit DIB.
                // Pure red (255, 0, 0) gives 0x7C00, stored low byte first as 00 7C.
                const uint16_t v = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
            } else {
                // DIB pixels are stored blue first.
                p[0] = b;
                p[1] = g;
                p[2] = r;
                if (bits == 32)
                    p[3] = 0;
            }
        }
    return f;
}

// What one compression run leaves behind. `keys[i]` belongs to `frames[i]`; EncodeFrames fills
// both together, while a test that only compares bytes may leave `keys` empty.
struct Encoded {
    // The 40-byte bitmap header followed by the codec's private data, if it has some. Decoding
    // needs both parts, so this is handed on whole.
    Bytes outFormat;
    std::vector<Bytes> frames;
    std::vector<bool> keys;
};

// Opens `handler`, compresses `count` numbered frames and ends; failures are test failures.
Encoded EncodeFrames(IVideoCodecs& codecs, FourCC handler, int32_t w, int32_t h, uint16_t bits, int count,
                     const std::set<int>& forcedKeys = {}, uint32_t quality = 0, const Bytes& state = {},
                     uint32_t keyRate = 0)
{
    // This function returns a value, so it can use only the EXPECT macros, which do not stop it.
    // After a failure the result may be empty or cut short, which is why callers check the number
    // of frames before they index into them.
    Encoded e;
    auto codec = codecs.Open(kVideoCodecType, handler, CodecMode::Compress);
    EXPECT_NE(codec, nullptr) << FourCCText(handler);
    if (!codec)
        return e;
    // An empty `state` is not passed on, because SetState with null and size 0 resets an instance
    // to the defaults. Skipped, the codec keeps what it had when it was opened, including what it
    // read from the registry.
    if (!state.empty()) {
        EXPECT_EQ(codec->SetState(state.data(), state.size()), ICERR_OK);
    }
    const Bytes in = RgbFormat(w, h, bits);
    FramesInfo fi;
    // Rate over scale is the frame rate: 30000 / 1000 = 30 frames a second. A `quality` or
    // `keyRate` of 0 stands for "none given".
    fi.rate = 30000;
    fi.scale = 1000;
    fi.quality = quality;
    fi.keyRate = keyRate;
    EXPECT_EQ(codec->CompressFramesInfo(fi), ICERR_OK);
    EXPECT_EQ(codec->CompressQuery(in, {}), ICERR_OK) << FourCCText(handler) << " " << bits;
    // The size comes back signed because a negative value is an error code. The check below keeps
    // such a value from being turned into a huge `size_t` in the resize, and 40 is the least a
    // bitmap header takes.
    const int32_t fs = codec->CompressGetFormatSize(in);
    EXPECT_GE(fs, 40);
    if (fs < 40)
        return e;
    e.outFormat.resize(size_t(fs));
    EXPECT_EQ(codec->CompressGetFormat(in, e.outFormat), ICERR_OK);
    // Asked for after the output format is filled in, since that format is an argument. It bounds
    // one compressed frame, so a single buffer of this size serves the whole run.
    const int32_t maxSize = codec->CompressGetSize(in, e.outFormat);
    EXPECT_GT(maxSize, 0);
    EXPECT_EQ(codec->CompressBegin(in, e.outFormat), ICERR_OK);
    // A failed size query has only been noted by the EXPECT above, so a negative result is brought
    // to 0 here instead of wrapping.
    Bytes out(size_t(std::max(maxSize, 0)));
    for (int i = 0; i < count; ++i) {
        const Bytes pic = NumberedFrame(w, h, bits, i);
        CompressRequest rq;
        // Only the frames named in `forcedKeys` ask for a key frame; for the others the codec
        // decides alone, which lets tests see its own interval.
        rq.flags = forcedKeys.count(i) ? ICCOMPRESS_KEYFRAME : 0;
        rq.frameNumber = uint32_t(i);
        rq.quality = quality;
        rq.inFormat = in;
        rq.input = pic;
        rq.outFormat = e.outFormat;
        rq.output = out;
        CompressResult r;
        EXPECT_EQ(codec->Compress(rq, r), ICERR_OK) << FourCCText(handler) << " frame " << i;
        // An empty frame counts as a failure here. A coder whose bit rate cannot pay for the
        // pictures does return empty ones, so the paced test below runs a loop of its own, and
        // tests that set a low rate choose one that still suffices.
        EXPECT_GT(r.size, 0u);
        // `out` is overwritten by the next frame, so just the bytes in use are copied out of it.
        e.frames.emplace_back(out.begin(), out.begin() + r.size);
        e.keys.push_back((r.flags & AVIIF_KEYFRAME) != 0);
    }
    EXPECT_EQ(codec->CompressEnd(), ICERR_OK);
    return e;
}

size_t TotalBytes(const Encoded& e)
{
    size_t n = 0;
    for (const Bytes& f : e.frames)
        n += f.size();
    return n;
}

// Chooses the libavcodec decoder that checks a file format. The lookup is by exact tag, so letter
// case counts, and a tag outside the table gives AV_CODEC_ID_NONE, which DecodeEach turns into a
// failure. TQMX shares the FFV1 decoder because its frames are FFV1 frames.
AVCodecID DecoderFor(FourCC tag)
{
    static const std::map<FourCC, AVCodecID> m = {
        {MakeFourCC("MJPG"), AV_CODEC_ID_MJPEG},     {MakeFourCC("XVID"), AV_CODEC_ID_MPEG4},
        {MakeFourCC("DIVX"), AV_CODEC_ID_MPEG4},     {MakeFourCC("MP42"), AV_CODEC_ID_MSMPEG4V2},
        {MakeFourCC("MP43"), AV_CODEC_ID_MSMPEG4V3}, {MakeFourCC("HFYU"), AV_CODEC_ID_HUFFYUV},
        {MakeFourCC("FFV1"), AV_CODEC_ID_FFV1},      {MakeFourCC("H264"), AV_CODEC_ID_H264},
        {MakeFourCC("TQMX"), AV_CODEC_ID_FFV1},
    };
    auto it = m.find(tag);
    return it == m.end() ? AV_CODEC_ID_NONE : it->second;
}

// Decodes every packet with libavcodec itself; each must give one picture at once.
// Returns the pixel format of the pictures, or AV_PIX_FMT_NONE on failure.
AVPixelFormat DecodeEach(const Encoded& e, int32_t w, int32_t h)
{
    // Goes round the layer under test on purpose: an error shared by its compressor and
    // decompressor would cancel out in DecodeThroughLayer but shows up here.
    BitmapInfoHeader bh;
    if (!ReadBitmapInfoHeader(e.outFormat.data(), e.outFormat.size(), bh))
        return AV_PIX_FMT_NONE;
    const AVCodec* codec = avcodec_find_decoder(DecoderFor(bh.biCompression));
    if (!codec)
        return AV_PIX_FMT_NONE;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = bh.biWidth;
    c->height = bh.biHeight;
    // These fields are what a demuxer would supply from the file's header. The tag and the bit
    // depth matter as well as the size, since some decoders choose their variant of the format by
    // them.
    c->codec_tag = bh.biCompression;
    c->bits_per_coded_sample = bh.biBitCount;
    // Without low delay a decoder may hold a picture back in case later ones must be reordered
    // before it. The loop below expects one picture for each packet at once, so a held picture
    // would count as a failure.
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    const size_t extra = e.outFormat.size() - 40;
    if (extra) {
        // The context takes ownership and frees this block in avcodec_free_context, so it has to
        // come from libavutil's allocator. The zeroed padding is required because libavcodec's
        // readers may read a little beyond the data.
        c->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(c->extradata, e.outFormat.data() + 40, extra);
        c->extradata_size = int(extra);
    }
    AVPixelFormat fmt = AV_PIX_FMT_NONE;
    if (avcodec_open2(c, codec, nullptr) == 0) {
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        bool ok = true;
        for (const Bytes& f : e.frames) {
            // Packets need the same zeroed padding as the private data. The packet's size stays
            // that of the frame, so the padding is not taken for content.
            Bytes padded(f);
            padded.resize(f.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            pkt->data = padded.data();
            pkt->size = int(f.size());
            // `ok` comes first in the chain, so after one failure nothing more is sent and the
            // result stays a failure. A picture of the wrong size fails like a decoding error
            // does.
            ok = ok && avcodec_send_packet(c, pkt) == 0 && avcodec_receive_frame(c, frame) == 0 &&
                 frame->width == w && frame->height == h;
            if (ok)
                fmt = AVPixelFormat(frame->format);
            av_frame_unref(frame);
        }
        if (!ok)
            fmt = AV_PIX_FMT_NONE;
        av_frame_free(&frame);
        // The packet only borrowed the bytes of `padded`, which is gone once the loop has ended.
        // The pointer is cleared so that the packet is not freed while holding a dangling one.
        pkt->data = nullptr;
        pkt->size = 0;
        av_packet_free(&pkt);
    }
    avcodec_free_context(&c);
    return fmt;
}

// libx264 is an optional part of a libavcodec build. Tests ask here and add the h264 cases or
// leave them out, so that the suite passes with either build.
bool HaveX264() { return avcodec_find_encoder_by_name("libx264") != nullptr; }

// Each test gets an empty registry and codecs of its own, so settings written by one test do not
// reach the next.
class VfwCodecs : public ::testing::Test {
protected:
    // Declared before `m_codecs`, which is given its address: members are built in this order and
    // destroyed in reverse, so the registry exists for as long as the codecs that may read it.
    testsupport::MapRegistry m_registry;
    std::unique_ptr<IVideoCodecs> m_codecs = CreateAvVideoCodecs(&m_registry);
};

TEST_F(VfwCodecs, ListsTheCompressorsThatReallyEncodeInAFixedOrder)
{
    std::vector<std::string> handlers;
    CodecInfo info;
    // Indices run from 0 until Info returns false, so this also proves that the list ends. A gap
    // in the numbering would cut the list short and fail the comparison below.
    for (uint32_t i = 0; m_codecs->Info(kVideoCodecType, i, info); ++i) {
        handlers.push_back(FourCCText(info.fccHandler));
        EXPECT_FALSE(info.name.empty());
        // The name field of Video for Windows holds 16 characters with the closing zero, so 15 is
        // the longest that fits.
        EXPECT_LE(info.name.size(), 15u);
        EXPECT_FALSE(info.description.empty());
    }
    std::vector<std::string> want = {"mjpg", "xvid", "divx", "mp42", "mp43", "hfyu", "ffv1"};
    if (HaveX264())
        want.push_back("h264");
    want.push_back("tqmx");
    EXPECT_EQ(handlers, want);
    // The type is checked as well as the index: under the audio type even index 0 gives nothing.
    EXPECT_FALSE(m_codecs->Info(MakeFourCC("auds"), 0, info));
}

TEST_F(VfwCodecs, OpensByHandlerInAnyLetterCase)
{
    // Both the type, given as "VIDC" here, and the handler are matched without regard to case.
    // What the instance reports back is the lower-case form, so callers can compare handlers
    // directly.
    for (const char* h : {"XVID", "xvid", "XviD", "Mp43", "TQMX", "DIB ", "dib "}) {
        auto c = m_codecs->Open(MakeFourCC("VIDC"), MakeFourCC(h[0], h[1], h[2], h[3]), CodecMode::Compress);
        ASSERT_NE(c, nullptr) << h;
        CodecInfo info;
        EXPECT_EQ(c->GetInfo(info), ICERR_OK);
        EXPECT_EQ(info.fccHandler, LowerFourCC(MakeFourCC(h[0], h[1], h[2], h[3])));
    }
    EXPECT_EQ(m_codecs->Open(kVideoCodecType, MakeFourCC("ASV1"), CodecMode::Compress), nullptr);
    // Handler 0 is not a request for some default codec: it opens nothing, as an unknown handler
    // does.
    EXPECT_EQ(m_codecs->Open(kVideoCodecType, 0, CodecMode::Compress), nullptr);
    EXPECT_EQ(m_codecs->Open(MakeFourCC("auds"), MakeFourCC("xvid"), CodecMode::Compress), nullptr);
}

TEST_F(VfwCodecs, CapabilitiesAndDefaults)
{
    // Quality runs up to 10000, and -1 means the codec has no such default. mjpg has a quality but
    // no key-frame rate, because each of its frames is a key frame; the lossless hfyu and tqmx
    // have neither.
    struct Case {
        const char* handler;
        uint32_t flags;
        int32_t quality, keyRate;
        bool configurable; // the encoder's own options; the TQMX mode is the engine's
    } cases[] = {
        {"mjpg", VIDCF_QUALITY, 7500, -1, true},
        {"xvid", VIDCF_QUALITY | VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC, 7500, 300, true},
        {"mp42", VIDCF_QUALITY | VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC, 7500, 300, true},
        {"hfyu", 0, -1, -1, true},
        {"tqmx", 0, -1, -1, false},
    };
    // A precondition for the results below: Configure and About can give ICERR_ERROR only while no
    // dialogs are installed. tqmx has nothing to configure, so its Configure gives
    // ICERR_UNSUPPORTED, but it still has an about box and fails there like the others.
    ASSERT_EQ(plat::CurrentPlatform().codecDialogs, nullptr);
    for (const Case& k : cases) {
        auto c = m_codecs->Open(kVideoCodecType, MakeFourCC(k.handler[0], k.handler[1], k.handler[2], k.handler[3]),
                                CodecMode::Compress);
        ASSERT_NE(c, nullptr);
        CodecInfo info;
        ASSERT_EQ(c->GetInfo(info), ICERR_OK) << k.handler;
        EXPECT_EQ(info.flags, k.flags) << k.handler;
        EXPECT_EQ(c->GetDefaultQuality(), k.quality) << k.handler;
        EXPECT_EQ(c->GetDefaultKeyFrameRate(), k.keyRate) << k.handler;
        EXPECT_EQ(c->QueryConfigure(), k.configurable) << k.handler;
        EXPECT_EQ(!c->Options().empty(), k.configurable) << k.handler;
        // Without the program's windows installed a settings window cannot show: an error, not a cancel.
        EXPECT_EQ(c->Configure(nullptr), k.configurable ? ICERR_ERROR : ICERR_UNSUPPORTED) << k.handler;
        EXPECT_TRUE(c->QueryAbout()) << k.handler;
        EXPECT_EQ(c->About(nullptr), ICERR_ERROR) << k.handler;
    }
}

// Every compressor, every input depth: the frames decode to the right size.
TEST_F(VfwCodecs, EveryCompressorMakesFramesThatDecode)
{
    std::vector<const char*> handlers = {"mjpg", "xvid", "divx", "mp42", "mp43", "hfyu", "ffv1", "tqmx"};
    if (HaveX264())
        handlers.push_back("h264");
    for (const char* h : handlers)
        for (uint16_t bits : {16, 24, 32}) {
            SCOPED_TRACE(std::string(h) + " " + std::to_string(bits));
            const FourCC fcc = MakeFourCC(h[0], h[1], h[2], h[3]);
            // Six frames with number 3 forced. For the temporal codecs this puts delta frames on
            // both sides of the forced key frame, so a decoder has to cope with the restart in
            // mid-stream.
            const Encoded e = EncodeFrames(*m_codecs, fcc, 64, 48, bits, 6, {3});
            // Has to be an ASSERT: the lines below index `keys` up to 3, which would run off the
            // end if the encoding had stopped early.
            ASSERT_EQ(e.frames.size(), 6u);
            EXPECT_TRUE(e.keys[0]);
            EXPECT_TRUE(e.keys[3]) << "forced key frame";
            BitmapInfoHeader oh;
            ASSERT_TRUE(ReadBitmapInfoHeader(e.outFormat.data(), e.outFormat.size(), oh));
            EXPECT_EQ(LowerFourCC(oh.biCompression), LowerFourCC(FileHandlerOf(fcc))); // TQMX is stored as FFV1
            EXPECT_EQ(oh.biWidth, 64);
            EXPECT_EQ(oh.biHeight, 48);
            EXPECT_NE(DecodeEach(e, 64, 48), AV_PIX_FMT_NONE);
        }
}

TEST_F(VfwCodecs, TemporalCompressorsCodeDeltaFramesBetweenKeyFrames)
{
    // No key-frame rate is given, so the codec's own interval applies. It is far longer than five
    // frames, which leaves frame 0 as the only key frame.
    const Encoded e = EncodeFrames(*m_codecs, MakeFourCC("mp43"), 64, 48, 24, 5);
    ASSERT_EQ(e.keys.size(), 5u);
    EXPECT_TRUE(e.keys[0]);
    EXPECT_FALSE(e.keys[1]);
    EXPECT_FALSE(e.keys[4]);
    // The key-frame rate of the frames information caps the distance.
    const Encoded capped = EncodeFrames(*m_codecs, MakeFourCC("mp42"), 64, 48, 24, 7, {}, 0, {}, 3);
    // With a rate of 3 the key frames fall on 0, 3 and 6. Seven frames are the fewest that show
    // two full intervals.
    EXPECT_EQ(capped.keys, (std::vector<bool>{true, false, false, true, false, false, true}));
    const Encoded intra = EncodeFrames(*m_codecs, MakeFourCC("mjpg"), 64, 48, 24, 3);
    EXPECT_EQ(intra.keys, (std::vector<bool>{true, true, true}));
}

TEST_F(VfwCodecs, QualityChangesTheFrameSize)
{
    // Nothing differs between the two runs but the quality, 10000 against 3000. The larger total
    // has to be over one and a half times the smaller, so a quality that is accepted but has
    // hardly any effect still fails.
    const size_t high = TotalBytes(EncodeFrames(*m_codecs, MakeFourCC("mjpg"), 64, 48, 24, 3, {}, 10000));
    const size_t low = TotalBytes(EncodeFrames(*m_codecs, MakeFourCC("mjpg"), 64, 48, 24, 3, {}, 3000));
    EXPECT_GT(high, low * 3 / 2);
}

// Decompresses through the layer into a bottom-up bitmap of `bits`.
std::vector<Bytes> DecodeThroughLayer(IVideoCodecs& codecs, const Encoded& e, int32_t w, int32_t h, uint16_t bits)
{
    std::vector<Bytes> out;
    BitmapInfoHeader bh;
    EXPECT_TRUE(ReadBitmapInfoHeader(e.outFormat.data(), e.outFormat.size(), bh));
    // Opened by the FourCC stored in the format rather than by the compressor's handler, the way a
    // player finds its codec. This is what lets a TQMX file be tested under either of its codes.
    auto d = codecs.Open(kVideoCodecType, bh.biCompression, CodecMode::Decompress);
    EXPECT_NE(d, nullptr);
    if (!d)
        return out;
    const Bytes of = RgbFormat(w, h, bits);
    // The query is given the full stored format with the private data behind the header, and the
    // same two formats are then used for the begin and for each frame.
    EXPECT_EQ(d->DecompressQuery(e.outFormat, of), ICERR_OK);
    EXPECT_EQ(d->DecompressBegin(e.outFormat, of), ICERR_OK);
    for (const Bytes& f : e.frames) {
        // A new buffer of exactly one picture for each frame. It starts zeroed, so a frame the
        // codec left unwritten would not pass for the one before it.
        Bytes pic(DibImageSize(w, h, bits));
        EXPECT_EQ(d->Decompress(0, e.outFormat, f, of, pic), ICERR_OK);
        out.push_back(pic);
    }
    d->DecompressEnd();
    return out;
}

TEST_F(VfwCodecs, LosslessCompressorsGiveBackTheSamePictures)
{
    for (const char* h : {"hfyu", "ffv1"}) {
        for (uint16_t bits : {24, 32}) {
            SCOPED_TRACE(std::string(h) + " " + std::to_string(bits));
            // At a width of 32 a 24-bit row is 96 bytes, a multiple of four, so no row padding
            // enters the byte comparison.
            const Encoded e = EncodeFrames(*m_codecs, MakeFourCC(h[0], h[1], h[2], h[3]), 32, 16, bits, 3);
            const std::vector<Bytes> back = DecodeThroughLayer(*m_codecs, e, 32, 16, bits);
            ASSERT_EQ(back.size(), 3u);
            for (int i = 0; i < 3; ++i) {
                Bytes want = NumberedFrame(32, 16, bits, i);
                Bytes got = back[i];
                if (bits == 32) // the fourth byte is padding
                    for (size_t p = 3; p < want.size(); p += 4)
                        want[p] = got[p] = 0;
                EXPECT_EQ(got, want) << "frame " << i;
            }
        }
    }
}

TEST_F(VfwCodecs, TqmxModesCodeYuvOrRgbAndReadBack)
{
    struct Case {
        uint32_t mode;
        AVPixelFormat coded;
    } cases[] = {{402, AV_PIX_FMT_YUV420P}, {102, AV_PIX_FMT_0RGB32}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        // The input is 32 bits deep in both modes. The mode travels in the state block alone, and
        // the pixel format reported by libavcodec shows whether it reached the coder.
        const Encoded e = EncodeFrames(*m_codecs, MakeFourCC("TQMX"), 64, 48, 32, 4, {}, 0, TqmxStateBlock(k.mode));
        EXPECT_EQ(e.keys, (std::vector<bool>{true, true, true, true}));
        EXPECT_EQ(DecodeEach(e, 64, 48), k.coded);
        // Stored under FFV1's FourCC, which players decode.
        BitmapInfoHeader stored;
        ASSERT_TRUE(ReadBitmapInfoHeader(e.outFormat.data(), e.outFormat.size(), stored));
        EXPECT_EQ(stored.biCompression, MakeFourCC("FFV1"));
        const std::vector<Bytes> back = DecodeThroughLayer(*m_codecs, e, 64, 48, 24);
        ASSERT_EQ(back.size(), 4u);
        // Only the RGB mode can be compared exactly. The 4:2:0 mode stores chroma at a quarter of
        // the resolution, so its pictures come back close but not equal.
        if (k.mode == 102) {
            EXPECT_EQ(back[2], NumberedFrame(64, 48, 24, 2));
        }
        // A file written under the codec's own FourCC reads back alike.
        Encoded older = e;
        stored.biCompression = MakeFourCC("TQMX");
        WriteBitmapInfoHeader(stored, older.outFormat.data());
        EXPECT_EQ(DecodeThroughLayer(*m_codecs, older, 64, 48, 24), back);
        // And the TQMX decompressor takes either.
        for (const Encoded* file : {&e, static_cast<const Encoded*>(&older)}) {
            auto d = m_codecs->Open(kVideoCodecType, MakeFourCC("TQMX"), CodecMode::Decompress);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->DecompressQuery(file->outFormat, RgbFormat(64, 48, 24)), ICERR_OK);
        }
    }
    auto c = m_codecs->Open(kVideoCodecType, MakeFourCC("tqmx"), CodecMode::Compress);
    const Bytes bad = TqmxStateBlock(999);
    // A mode the codec does not know is refused when the block is set, before it could reach a
    // begin.
    EXPECT_EQ(c->SetState(bad.data(), bad.size()), ICERR_BADPARAM);
}

// The coder a query opened is handed to the begin that follows only when
// nothing changed in between: settings or frame information changed after
// the query must reach the frames, and an unchanged start must code exactly
// as a coder opened afresh.
TEST_F(VfwCodecs, ABeginAfterAQueryCodesWithTheSettingsInForceAtTheBegin)
{
    // `queryState` and `queryQuality` are in force at the query, the `begin` pair at the begin. In
    // the two "changed" cases a coder opened for the query must not be used; in the "unchanged"
    // ones using it must make no difference to the bytes.
    struct Case {
        const char* name;
        FourCC handler;
        Bytes queryState, beginState;
        uint32_t queryQuality, beginQuality;
    } cases[] = {
        {"TQMX mode changed", MakeFourCC("TQMX"), TqmxStateBlock(402), TqmxStateBlock(102), 0, 0},
        {"MJPG quality changed", MakeFourCC("MJPG"), {}, {}, 10000, 3000},
        {"MJPG unchanged", MakeFourCC("MJPG"), {}, {}, 6000, 6000},
        {"TQMX unchanged", MakeFourCC("TQMX"), TqmxStateBlock(102), TqmxStateBlock(102), 0, 0},
    };
    const int32_t w = 64, h = 48;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The reference run has the begin's settings from the start, with no change between its
        // query and its begin. Its format and frames are what the interrupted sequence below must
        // reproduce exactly.
        const Encoded fresh = EncodeFrames(*m_codecs, k.handler, w, h, 32, 3, {}, k.beginQuality, k.beginState);
        ASSERT_EQ(fresh.frames.size(), 3u);

        auto codec = m_codecs->Open(kVideoCodecType, k.handler, CodecMode::Compress);
        ASSERT_NE(codec, nullptr);
        const Bytes in = RgbFormat(w, h, 32);
        FramesInfo fi;
        fi.rate = 30000;
        fi.scale = 1000;
        if (!k.queryState.empty()) {
            ASSERT_EQ(codec->SetState(k.queryState.data(), k.queryState.size()), ICERR_OK);
        }
        fi.quality = k.queryQuality;
        ASSERT_EQ(codec->CompressFramesInfo(fi), ICERR_OK);
        ASSERT_EQ(codec->CompressQuery(in, {}), ICERR_OK);
        if (!k.beginState.empty()) {
            ASSERT_EQ(codec->SetState(k.beginState.data(), k.beginState.size()), ICERR_OK);
        }
        fi.quality = k.beginQuality;
        // Sent a second time, after the query, to put the begin's quality in force. With this call
        // missing, the MJPG case that goes from 10000 to 3000 would code at the quality of the
        // query.
        ASSERT_EQ(codec->CompressFramesInfo(fi), ICERR_OK);
        Encoded e;
        e.outFormat.resize(size_t(codec->CompressGetFormatSize(in)));
        ASSERT_EQ(codec->CompressGetFormat(in, e.outFormat), ICERR_OK);
        // The format is asked for after the change, so it must describe the new settings. A format
        // left over from the query would differ in its private data or would not fit the frames
        // that follow.
        EXPECT_EQ(e.outFormat, fresh.outFormat);
        Bytes out(size_t(codec->CompressGetSize(in, e.outFormat)));
        // Twice: the second begin opens a coder of its own.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(codec->CompressBegin(in, e.outFormat), ICERR_OK);
            // The format is kept from round to round but the frames are not, since each round is
            // compared with the same three reference frames.
            e.frames.clear();
            for (int i = 0; i < 3; ++i) {
                const Bytes pic = NumberedFrame(w, h, 32, i);
                CompressRequest rq;
                rq.frameNumber = uint32_t(i);
                rq.quality = k.beginQuality;
                rq.inFormat = in;
                rq.input = pic;
                rq.outFormat = e.outFormat;
                rq.output = out;
                CompressResult r;
                ASSERT_EQ(codec->Compress(rq, r), ICERR_OK);
                e.frames.emplace_back(out.begin(), out.begin() + r.size);
            }
            EXPECT_EQ(codec->CompressEnd(), ICERR_OK);
            EXPECT_EQ(e.frames, fresh.frames) << "round " << round;
        }
    }
}

// Opens `handler` for w x h at 24 bits (30 fps, no quality or key rate
// given, as EncodeFrames does), codes a black frame and keeps the coder:
// what the program does before the start key.
void KeepPrimed(IVideoCodecs& codecs, FourCC handler, int32_t w, int32_t h)
{
    // The ASSERTs leave only this function. A caller goes on after a failure here, and its own
    // check of the open count then fails as well.
    auto codec = codecs.Open(kVideoCodecType, handler, CodecMode::Compress);
    ASSERT_NE(codec, nullptr);
    FramesInfo fi;
    fi.rate = 30000;
    fi.scale = 1000;
    ASSERT_EQ(codec->CompressFramesInfo(fi), ICERR_OK);
    const Bytes in = RgbFormat(w, h, 24);
    // An empty output format is allowed here and in the size query below: the codec then works
    // from the input format alone.
    ASSERT_EQ(codec->CompressBegin(in, {}), ICERR_OK);
    const Bytes black(size_t(DibImageSize(w, h, 24)), 0);
    Bytes out(size_t(std::max(codec->CompressGetSize(in, {}), 0)));
    CompressRequest rq;
    rq.inFormat = in;
    rq.input = black;
    rq.output = out;
    CompressResult r;
    ASSERT_EQ(codec->Compress(rq, r), ICERR_OK);
    // CompressKeep takes the place of CompressEnd. The instance is destroyed on return, so the
    // kept coder has to live outside it for the next instance to find.
    ASSERT_EQ(codec->CompressKeep(), ICERR_OK);
}

// The kept coder is the one the next start of the same compressor, format
// and settings uses, in another instance: the start's query, format and
// begin open no coder, its first frame is a key frame and every frame
// decodes. It serves that one start; another size opens its own and leaves
// the kept one for the size it was made for.
TEST_F(VfwCodecs, AKeptCoderServesTheNextStartWithoutOpeningAnother)
{
    constexpr int32_t w = 64, h = 48;
    std::vector<FourCC> handlers = {MakeFourCC("mjpg"), MakeFourCC("xvid"), MakeFourCC("mp42"), MakeFourCC("hfyu")};
    if (HaveX264())
        handlers.push_back(MakeFourCC("h264"));
    for (const FourCC handler : handlers) {
        SCOPED_TRACE(FourCCText(handler));
        KeepPrimed(*m_codecs, handler, w, h);
        // Read after the priming, whose own open must not count. Only differences from this value
        // are tested, so coders opened earlier in the process do not matter.
        const int opens = AvCoderOpens();
        const Encoded e = EncodeFrames(*m_codecs, handler, w, h, 24, 4);
        EXPECT_EQ(AvCoderOpens(), opens) << "the start opened a coder although one was kept for it";
        ASSERT_EQ(e.frames.size(), 4u);
        EXPECT_TRUE(e.keys[0]) << "the first frame after the kept coder's black one is no key frame";
        EXPECT_NE(DecodeEach(e, w, h), AV_PIX_FMT_NONE);
        // The same start again. The kept coder was used up by the run before, so exactly one open
        // is expected here.
        EncodeFrames(*m_codecs, handler, w, h, 24, 1);
        EXPECT_EQ(AvCoderOpens(), opens + 1) << "a kept coder served two starts";
    }

    // A single kept coder goes through the next three starts, so their order matters. The 32x16
    // start and the one at quality 5000 must each open their own and leave it alone; the last
    // start has the matching size and settings and must still find it.
    KeepPrimed(*m_codecs, MakeFourCC("mjpg"), w, h);
    int opens = AvCoderOpens();
    EXPECT_NE(DecodeEach(EncodeFrames(*m_codecs, MakeFourCC("mjpg"), 32, 16, 24, 2), 32, 16), AV_PIX_FMT_NONE);
    EXPECT_EQ(AvCoderOpens(), opens + 1) << "a coder kept for another size was used";
    opens = AvCoderOpens();
    EncodeFrames(*m_codecs, MakeFourCC("mjpg"), w, h, 24, 2, {}, 5000);
    EXPECT_EQ(AvCoderOpens(), opens + 1) << "a coder kept for other settings was used";
    opens = AvCoderOpens();
    EncodeFrames(*m_codecs, MakeFourCC("mjpg"), w, h, 24, 2);
    EXPECT_EQ(AvCoderOpens(), opens);

    // Primed on bottom-up frames, it serves a start whose frames come
    // top-down (the engine's grab in place).
    KeepPrimed(*m_codecs, MakeFourCC("mjpg"), w, h);
    opens = AvCoderOpens();
    // DecodeEach uses libavcodec directly and does not add to the count. It gets the positive
    // height because the coded picture has no row order.
    EXPECT_NE(DecodeEach(EncodeFrames(*m_codecs, MakeFourCC("mjpg"), w, -h, 24, 2), w, h), AV_PIX_FMT_NONE);
    EXPECT_EQ(AvCoderOpens(), opens) << "a coder kept for the other row order was not used";
}

// The highest resident size the process has reached so far, which Linux reports in KiB. It does
// not fall when memory is freed, so a test can measure growth only by reading it before and after.
long PeakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// libavcodec's packet buffers come cleared from libavutil; a large one reads
// as zero (also where freed memory full of data was before) without becoming
// resident, and the small ones are as before.
TEST(VfwZeroedBlocks, LargeBlocksReadAsZeroWithoutTakingMemory)
{
    constexpr size_t kSize = size_t(96) << 20;
    // Fills a block of the largest tested size and frees it, so that the allocator holds used
    // memory of that size. If the later block came from there without being cleared, the 0xAB
    // bytes would show.
    void* dirty = av_malloc(kSize);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xAB, kSize);
    av_free(dirty);

    for (const size_t size : {size_t(1000), size_t(5) << 20, kSize}) {
        SCOPED_TRACE(size);
        const long before = testsupport::ResidentMb();
        // A null block with capacity 0 forces av_fast_padded_malloc to allocate; with enough
        // capacity it would keep the old block and its contents.
        uint8_t* block = nullptr;
        unsigned capacity = 0;
        av_fast_padded_malloc(&block, &capacity, size); // libavcodec's call, as its encoders make it
        ASSERT_NE(block, nullptr);
        EXPECT_GE(capacity, size + AV_INPUT_BUFFER_PADDING_SIZE);
        if (size == kSize) {
            // Measured before the block is read or written by the test itself. Clearing 96 MB by
            // writing would make all of it resident, far over the 16 MB allowed here.
            EXPECT_LT(testsupport::ResidentMb() - before, 16) << "the block is not written to clear it";
        }
        EXPECT_TRUE(std::all_of(block, block + size + AV_INPUT_BUFFER_PADDING_SIZE, [](uint8_t b) { return b == 0; }));
        block[size - 1] = 1; // still writable
        // The block belongs to libavutil's allocator. av_freep also sets the pointer to null.
        av_freep(&block);
    }
    // The plain zeroing call at an odd, small size, to show that ordinary allocations still come
    // back cleared.
    void* small = av_mallocz(77);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(std::all_of(static_cast<uint8_t*>(small), static_cast<uint8_t*>(small) + 77, [](uint8_t b) { return b == 0; }));
    av_free(small);
}

// A TQMX coder at 1920x1080: its first frame takes tens of MB, not the
// packet buffer's full worst case (over 300 MB at this size).
TEST_F(VfwCodecs, AFullSizeCoderTakesLittleMemoryForItsFirstFrame)
{
    // The peak counts: the coder gives its buffer back when it ends. (CTest
    // runs each test in a process of its own, so the peak is this test's.)
    const long before = PeakMb();
    // A 32-bit picture of this size is 1920 * 1080 * 4 = 8294400 bytes, so the test's own frames
    // add about 8 MB each to the growth and leave most of the 150 MB allowance to the coder.
    const Encoded e = EncodeFrames(*m_codecs, MakeFourCC("TQMX"), 1920, 1080, 32, 2, {}, 0, TqmxStateBlock(402));
    ASSERT_EQ(e.frames.size(), 2u);
    EXPECT_LT(PeakMb() - before, 150);
    // Decoding comes after the measurement, because the decoder's memory would raise the peak too.
    // It shows that the frames made with little memory are whole.
    EXPECT_EQ(DecodeEach(e, 1920, 1080), AV_PIX_FMT_YUV420P);
}

TEST_F(VfwCodecs, TopDownInputKeepsItsOrientation)
{
    // The same picture given bottom-up and top-down decodes the same.
    Encoded up = EncodeFrames(*m_codecs, MakeFourCC("ffv1"), 16, 8, 24, 1);
    // Same bytes as for `up`, but the header says that row 0 is the top. Decoded to bottom-up,
    // `down` therefore has its rows reversed: its first row is input row 7, which is also the last
    // row of `a`.
    Encoded down = EncodeFrames(*m_codecs, MakeFourCC("ffv1"), 16, -8, 24, 1);
    const std::vector<Bytes> a = DecodeThroughLayer(*m_codecs, up, 16, 8, 24);
    const std::vector<Bytes> b = DecodeThroughLayer(*m_codecs, down, 16, 8, 24);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    const uint64_t row = DibRowBytes(16, 24);
    // Row 0 of the top-down frame is the top row, which is the last row bottom-up.
    EXPECT_TRUE(std::equal(b[0].begin(), b[0].begin() + row, a[0].end() - row));
}

TEST_F(VfwCodecs, RefusesFormatsItCannotRead)
{
    auto c = m_codecs->Open(kVideoCodecType, MakeFourCC("mjpg"), CodecMode::Compress);
    Bytes bitfields = RgbFormat(64, 48, 16);
    // Byte 16 is the low byte of `biCompression`, and 3 is BI_BITFIELDS: a 16-bit format whose
    // channel masks would follow the header, where this one has none.
    bitfields[16] = 3;
    Bytes eight = RgbFormat(64, 48, 8);
    Bytes truncated = RgbFormat(64, 48, 24);
    // One byte short of a header, so a codec that read the fields before checking the length would
    // read past the end.
    truncated.resize(39);
    Bytes sizeBeyond = RgbFormat(64, 48, 24);
    // Byte 0 is the low byte of `biSize`. The header now claims 44 bytes while the block holds 40,
    // so the claim must be checked against the real length.
    sizeBeyond[0] = 44;
    const Bytes cases[] = {bitfields, eight, truncated, sizeBeyond, RgbFormat(0, 48, 24), RgbFormat(64, 0, 24),
                           RgbFormat(100000, 48, 24)};
    for (const Bytes& f : cases) {
        // Query, format size and begin each get the bad format on their own, since a caller may go
        // straight to a begin without asking first.
        EXPECT_EQ(c->CompressQuery(f, {}), ICERR_BADFORMAT);
        EXPECT_LT(c->CompressGetFormatSize(f), 0);
        EXPECT_EQ(c->CompressBegin(f, {}), ICERR_BADFORMAT);
    }
    if (HaveX264()) {
        auto h = m_codecs->Open(kVideoCodecType, MakeFourCC("h264"), CodecMode::Compress);
        // 63 is odd. The h264 coder refuses the width at the query, before a begin is tried.
        EXPECT_EQ(h->CompressQuery(RgbFormat(63, 48, 24), {}), ICERR_BADFORMAT);
    }
}

TEST_F(VfwCodecs, ShortBuffersAreRefusedNotOverrun)
{
    auto c = m_codecs->Open(kVideoCodecType, MakeFourCC("ffv1"), CodecMode::Compress);
    const Bytes in = RgbFormat(32, 16, 24);
    Bytes of(size_t(c->CompressGetFormatSize(in)));
    ASSERT_EQ(c->CompressGetFormat(in, of), ICERR_OK);
    ASSERT_EQ(c->CompressBegin(in, of), ICERR_OK);
    const Bytes pic = NumberedFrame(32, 16, 24, 0);
    // 80 bytes, of which the codec is offered the first 64. The other 16 are a guard area whose
    // 0xAB must survive.
    Bytes out(64 + 16, 0xAB);
    CompressRequest rq;
    rq.inFormat = in;
    rq.outFormat = of;
    // One byte less than the picture needs. The length is checked against the format's size, so
    // even a single missing byte has to be noticed.
    rq.input = std::span(pic).first(pic.size() - 1);
    rq.output = std::span(out).first(64);
    CompressResult r;
    EXPECT_EQ(c->Compress(rq, r), ICERR_BADSIZE) << "input shorter than the picture";
    rq.input = pic;
    // The picture holds 32 * 16 * 3 = 1536 bytes, and its lossless frame does not fit into 64. The
    // codec must report that and write nothing beyond the span it was given.
    EXPECT_EQ(c->Compress(rq, r), ICERR_BADSIZE) << "output smaller than the frame";
    for (size_t i = 64; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xAB);
    Bytes small(10);
    EXPECT_EQ(c->CompressGetFormat(in, small), ICERR_BADSIZE);
}

TEST_F(VfwCodecs, UncompressedPassThroughCopiesFrames)
{
    const Encoded e = EncodeFrames(*m_codecs, MakeFourCC("DIB "), 20, 10, 24, 2);
    ASSERT_EQ(e.frames.size(), 2u);
    // "DIB " stores the pixels as they come: each frame is a key frame of the full 20 * 3 * 10 =
    // 600 bytes, equal to the input. With nothing to set, its state size is 0.
    EXPECT_EQ(e.frames[1], NumberedFrame(20, 10, 24, 1));
    EXPECT_EQ(e.keys, (std::vector<bool>{true, true}));
    const std::vector<Bytes> back = DecodeThroughLayer(*m_codecs, e, 20, 10, 24);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1], NumberedFrame(20, 10, 24, 1));
    auto c = m_codecs->Open(kVideoCodecType, MakeFourCC("DIB "), CodecMode::Compress);
    EXPECT_EQ(c->GetStateSize(), 0u);
}

// ---- state blocks -----------------------------------------------------------

Bytes StateOf(IVideoCodec& c)
{
    // The size is asked of the instance each time, because a state block grows with the encoder
    // options that are set.
    Bytes b(c.GetStateSize());
    EXPECT_EQ(c.GetState(b.data(), b.size()), ICERR_OK);
    return b;
}

TEST_F(VfwCodecs, StateBlocksRoundTripBetweenInstances)
{
    auto a = m_codecs->Open(kVideoCodecType, MakeFourCC("xvid"), CodecMode::Compress);
    ASSERT_EQ(a->GetStateSize(), kCodecStateSize);
    CodecSettings s;
    s.mode = 0;
    s.bitrate = 123000;
    s.maxKeyInterval = 17;
    s.motionSearch = 2;
    s.tools = kCodecToolTrellis;
    // Built under the upper-case code and accepted by an instance opened as "xvid". The block read
    // back is identical, so the case of the handler leaves no trace in it.
    const Bytes block = EncodeCodecState(MakeFourCC("XVID"), s);
    ASSERT_EQ(a->SetState(block.data(), block.size()), ICERR_OK);
    const Bytes got = StateOf(*a);
    EXPECT_EQ(got, block);
    auto b = m_codecs->Open(kVideoCodecType, MakeFourCC("xvid"), CodecMode::Compress);
    ASSERT_EQ(b->SetState(got.data(), got.size()), ICERR_OK);
    EXPECT_EQ(StateOf(*b), block);
    // Null gives the defaults back.
    ASSERT_EQ(b->SetState(nullptr, 0), ICERR_OK);
    EXPECT_NE(StateOf(*b), block);
    // One byte too small: GetState must refuse rather than fill in part of the block.
    Bytes shortBuf(kCodecStateSize - 1);
    EXPECT_EQ(b->GetState(shortBuf.data(), shortBuf.size()), ICERR_BADSIZE);
}

TEST_F(VfwCodecs, HostileStateBlocksAreRefusedAndChangeNothing)
{
    auto c = m_codecs->Open(kVideoCodecType, MakeFourCC("divx"), CodecMode::Compress);
    const Bytes before = StateOf(*c);
    CodecSettings s;
    s.bitrate = 5;
    const Bytes good = EncodeCodecState(MakeFourCC("divx"), s);
    // Returns a copy of the valid block with one byte changed, so each case differs in a single
    // thing. The offsets used: 0 the magic, 8 the version, 10 the payload length after the 12-byte
    // header, 24 the motion search, 28 the tool bits.
    auto patched = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // `result` tells two kinds of refusal apart: ICERR_BADSIZE when the lengths do not agree,
    // ICERR_BADPARAM when the block is long enough but says something the codec does not accept.
    // The version-2 case is of the first kind, because that version calls for an option list the
    // block does not have.
    struct Case {
        const char* what;
        Bytes block;
        int32_t result;
    } cases[] = {
        {"empty", {}, ICERR_BADSIZE},
        {"header only", Bytes(good.begin(), good.begin() + 12), ICERR_BADSIZE},
        {"one byte short", Bytes(good.begin(), good.end() - 1), ICERR_BADSIZE},
        {"one byte long", [&] { Bytes b = good; b.push_back(0); return b; }(), ICERR_BADSIZE},
        {"foreign magic", patched(0, 'X'), ICERR_BADPARAM},
        {"other codec", EncodeCodecState(MakeFourCC("xvid"), s), ICERR_BADPARAM},
        {"newer version", patched(8, 3), ICERR_BADPARAM},
        {"options version without options", patched(8, 2), ICERR_BADSIZE},
        {"payload length beyond block", patched(10, 200), ICERR_BADSIZE},
        {"motion search out of range", patched(24, 7), ICERR_BADPARAM},
        {"unknown tools", patched(28, 8), ICERR_BADPARAM},
    };
    for (const Case& k : cases) {
        // An exact-size copy, so that a read past the end is seen by the sanitizers.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[k.block.size() + 1]);
        if (!k.block.empty())
            std::memcpy(exact.get(), k.block.data(), k.block.size());
        EXPECT_EQ(c->SetState(exact.get(), k.block.size()), k.result) << k.what;
        // Checked after each refusal, so a block that is turned down halfway must not leave its
        // first fields behind.
        EXPECT_EQ(StateOf(*c), before) << k.what;
    }
}

// ---- settings from the registry ----------------------------------------------

TEST_F(VfwCodecs, XvidTakesBitrateAndKeyIntervalFromItsRegistryKey)
{
    const char* key = "Software\\GNU\\XviD\\";
    // Mode 0 is the one that codes by bit rate; the `bitrate` value counts only in it. An instance
    // takes these values when it is opened, so each change below is made before the next
    // EncodeFrames.
    m_registry.Set(key, "mode", uint32_t(0));
    m_registry.Set(key, "bitrate", uint32_t(150)); // kbit/s: pays for every picture at the coarsest quantiser
    const Encoded low = EncodeFrames(*m_codecs, MakeFourCC("xvid"), 160, 120, 24, 30);
    m_registry.Set(key, "bitrate", uint32_t(5000));
    const Encoded high = EncodeFrames(*m_codecs, MakeFourCC("xvid"), 160, 120, 24, 30);
    EXPECT_GT(TotalBytes(high), TotalBytes(low) * 2);
    // 30 pictures with one key frame: none of the extra size comes from additional key frames.
    EXPECT_EQ(std::count(high.keys.begin(), high.keys.end(), true), 1);

    m_registry.Set(key, "max_key_interval", uint32_t(4));
    const Encoded keyed = EncodeFrames(*m_codecs, MakeFourCC("xvid"), 160, 120, 24, 10);
    // An interval of 4 puts key frames on 0, 4 and 8, so ten pictures hold three of them.
    EXPECT_EQ(keyed.keys, (std::vector<bool>{true, false, false, false, true, false, false, false, true, false}));
    m_registry.Set(key, "max_key_interval", uint32_t(300));

    // The instance's state carries what it read.
    auto c = m_codecs->Open(kVideoCodecType, MakeFourCC("xvid"), CodecMode::Compress);
    CodecSettings s;
    const Bytes st = StateOf(*c);
    ASSERT_EQ(DecodeCodecState(MakeFourCC("xvid"), st.data(), st.size(), s), ICERR_OK);
    // The registry value is in kbit/s and the state block in bit/s: 5000 becomes 5000000.
    EXPECT_EQ(s.bitrate, 5000000u);
    EXPECT_EQ(s.maxKeyInterval, 300u);
}

struct VfwPaceCase {
    const char* name;
    FourCC handler;
    int slotsPerPicture; // 3: a game that draws a third of the frame rate
    int32_t bps = 1000000;
    // The pictures cost more than the rate pays even at the coarsest
    // quantiser: some come back empty (left out), as a skipped frame's place.
    bool costlierThanTheRate = false;
};

class VfwPacedCodecs : public VfwCodecs, public ::testing::WithParamInterface<VfwPaceCase> {};

// A compressor given a bit rate keeps it per second and its key-frame
// interval in frames of the stream (the frame numbers), whatever share of
// the slots the game fills: the skipped ones are empty frames of the file.
TEST_P(VfwPacedCodecs, KeepTheRateAndKeyIntervalPerSecond)
{
    // At 30 frames a second, 60 frames make a key frame due every two seconds, and ten seconds
    // give 300 slots.
    const VfwPaceCase c = GetParam();
    const int32_t w = 320, h = 240, fps = 30, seconds = 10, bps = c.bps, keyFrames = 60;
    // XviD's value is in kbit/s and DivX's in bit/s, so a `bps` of 1000000 is written as 1000 here
    // and unchanged below. Both keys are filled in whichever handler the case uses.
    m_registry.Set("Software\\GNU\\XviD\\", "bitrate", uint32_t(bps / 1000)); // kbit/s
    m_registry.Set("Software\\GNU\\XviD\\", "max_key_interval", uint32_t(keyFrames));
    m_registry.Set("Software\\DivXNetworks\\DivX4Windows\\", "Bitrate", uint32_t(bps));
    m_registry.Set("Software\\DivXNetworks\\DivX4Windows\\", "Max Keyframe Interval", uint32_t(keyFrames));
    auto codec = m_codecs->Open(kVideoCodecType, c.handler, CodecMode::Compress);
    ASSERT_NE(codec, nullptr);
    const Bytes in = RgbFormat(w, h, 24);
    FramesInfo fi;
    fi.rate = fps * 1000;
    fi.scale = 1000;
    ASSERT_EQ(codec->CompressFramesInfo(fi), ICERR_OK);
    Bytes outFormat(size_t(codec->CompressGetFormatSize(in)));
    ASSERT_EQ(codec->CompressGetFormat(in, outFormat), ICERR_OK);
    ASSERT_EQ(codec->CompressBegin(in, outFormat), ICERR_OK);
    Bytes out(size_t(codec->CompressGetSize(in, outFormat)));
    uint64_t bytes = 0;
    int lastKey = -1, longestKeyGap = 0, empty = 0;
    // With three slots per picture only slots 0, 3, 6 and so on are coded, 100 pictures in place
    // of 300, yet the bytes are still judged over the full ten seconds.
    for (int slot = 0; slot < fps * seconds; slot += c.slotsPerPicture) {
        const Bytes pic = testsupport::BusyBlocks(w, h, 24, slot, 8);
        CompressRequest rq;
        // The slot number, not a count of the pictures. The jumps are what tells the coder how
        // much time passed, and so how many bits it may spend and when a key frame is due.
        rq.frameNumber = uint32_t(slot);
        rq.inFormat = in;
        rq.input = pic;
        rq.outFormat = outFormat;
        rq.output = out;
        CompressResult r;
        ASSERT_EQ(codec->Compress(rq, r), ICERR_OK) << "frame " << slot;
        bytes += r.size;
        if (r.size == 0) {
            // A picture left out for want of bits is a valid answer with no bytes. It cannot be a
            // key frame, since there is nothing in it to start decoding from.
            ++empty;
            EXPECT_FALSE(r.flags & AVIIF_KEYFRAME) << "frame " << slot;
        }
        if (r.flags & AVIIF_KEYFRAME) {
            // Distances are counted in slots, so skipped ones are included. `lastKey` is -1 until
            // the first key frame, which has no distance.
            if (lastKey >= 0)
                longestKeyGap = std::max(longestKeyGap, slot - lastKey);
            lastKey = slot;
        }
    }
    EXPECT_EQ(codec->CompressEnd(), ICERR_OK);
    // Within a fifth of the target: for 1000000 bit/s the measured rate must lie from 800000 to
    // 1200000.
    EXPECT_NEAR(double(bytes) * 8 / seconds, bps, 0.2 * bps);
    EXPECT_LE(longestKeyGap, keyFrames);
    // The interval must be nearly used up as well as kept. With three slots per picture the
    // longest gap has to be over 54 and at most 60, so 57 or 60; a coder that counted pictures
    // would go 180 slots and fail the limit above.
    EXPECT_GT(longestKeyGap, keyFrames - 2 * c.slotsPerPicture);
    if (c.costlierThanTheRate)
        EXPECT_GT(empty, 0);
    else
        EXPECT_EQ(empty, 0);
}

INSTANTIATE_TEST_SUITE_P(Games, VfwPacedCodecs,
                         ::testing::Values(VfwPaceCase{"XvidEverySlot", MakeFourCC("xvid"), 1},
                                           VfwPaceCase{"XvidThirdOfSlots", MakeFourCC("xvid"), 3},
                                           VfwPaceCase{"DivxThirdOfSlots", MakeFourCC("divx"), 3},
                                           VfwPaceCase{"XvidCostlierThanTheRate", MakeFourCC("xvid"), 3, 100000, true}),
                         [](const ::testing::TestParamInfo<VfwPaceCase>& i) { return std::string(i.param.name); });

TEST_F(VfwCodecs, DivxTakesItsBitrateAndAQualityModeIgnoresIt)
{
    const char* key = "Software\\DivXNetworks\\DivX4Windows\\";
    // Low, but enough for every picture at the coarsest quantiser.
    m_registry.Set(key, "Bitrate", uint32_t(150000));
    const size_t low = TotalBytes(EncodeFrames(*m_codecs, MakeFourCC("divx"), 160, 120, 24, 30));
    m_registry.Set(key, "Bitrate", uint32_t(8000000));
    const size_t high = TotalBytes(EncodeFrames(*m_codecs, MakeFourCC("divx"), 160, 120, 24, 30));
    EXPECT_GT(high, low * 2);
    // Another rate mode codes by quality.
    m_registry.Set(key, "VBR Mode", uint32_t(1));
    const size_t q1 = TotalBytes(EncodeFrames(*m_codecs, MakeFourCC("divx"), 160, 120, 24, 4, {}, 10000));
    const size_t q2 = TotalBytes(EncodeFrames(*m_codecs, MakeFourCC("divx"), 160, 120, 24, 4, {}, 3000));
    EXPECT_GT(q1, q2);
}

} // namespace

namespace {

// The engine hands the coders 32-bit frames (the X server's own layout); a
// coder fed them must make the picture it makes of the same frame in 24 bits.
TEST_F(VfwCodecs, ThirtyTwoBitFramesCodeTheSamePictureAsTwentyFourBit)
{
    constexpr int32_t w = 64, h = 48;
    for (const FourCC handler : {MakeFourCC("mjpg"), MakeFourCC("xvid"), MakeFourCC("divx"), MakeFourCC("mp42"),
                                 MakeFourCC("mp43"), MakeFourCC("tqmx")}) {
        SCOPED_TRACE(FourCCText(handler));
        const Encoded from24 = EncodeFrames(*m_codecs, handler, w, h, 24, 3, {}, 9000);
        const Encoded from32 = EncodeFrames(*m_codecs, handler, w, h, 32, 3, {}, 9000);
        // Both streams are decoded to 24 bits, so the bytes line up one to one although the inputs
        // had different pixel sizes.
        const std::vector<Bytes> a = DecodeThroughLayer(*m_codecs, from24, w, h, 24);
        const std::vector<Bytes> b = DecodeThroughLayer(*m_codecs, from32, w, h, 24);
        ASSERT_EQ(a.size(), 3u);
        ASSERT_EQ(b.size(), 3u);
        for (size_t i = 0; i < a.size(); ++i) {
            int worst = 0;
            for (size_t k = 0; k < a[i].size(); ++k)
                worst = std::max(worst, std::abs(int(a[i][k]) - int(b[i][k])));
            // A difference of 2 per channel is allowed for rounding on the two conversion paths.
            // Swapped channels or a shifted row would exceed it by far.
            EXPECT_LE(worst, 2) << "frame " << i;
        }
    }
}

// With diagnostics installed, a coder's first frame notes what it does
// as ffmpeg options, once per coder, and ffmpeg takes those options as they
// stand (a benchmark hands them over to code alike).
TEST_F(VfwCodecs, CodersNoteTheirSettingsAsOptionsFfmpegTakes)
{
    testsupport::TempDir dir;
    const std::string noted = dir.file("coders.txt");
    {
        // Declared before `reporting`, which installs it, so it outlives the installation. The
        // file is read only after this scope, when both objects are gone.
        testsupport::CoderSettingsFile probe(noted);
        plat::ScopedPlatform reporting({.diagnostics = &probe});
        EncodeFrames(*m_codecs, MakeFourCC("mjpg"), 64, 48, 32, 2, {}, 8500);
        EncodeFrames(*m_codecs, MakeFourCC("xvid"), 64, 48, 24, 2, {}, 8500, {}, 15);
    }
    std::ifstream in(noted);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Two coders with two frames each give two lines, not four: the note is made at the first
    // frame only.
    ASSERT_EQ(lines.size(), 2u);
    // Quality 8500 is turned into the quantiser scale by the program's own function, so the text
    // follows if that mapping changes.
    const std::string q = " -q:v " + std::to_string(QualityToQscale(8500)) + " ";
    // `rfind` with position 0 tests for a prefix. A line holds the handler, the input pixel format
    // and the options, separated by tabs.
    EXPECT_EQ(lines[0].rfind("mjpg\tbgr0\t-c:v mjpeg -pix_fmt yuvj420p -color_range pc" + q, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("xvid\tbgr24\t-c:v mpeg4 -pix_fmt yuv420p", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" -g 15 -bf 0 "), std::string::npos) << lines[1];
    // The registry's defaults: full motion search, macroblocks by rate and
    // distortion, chroma in the motion search, trellis.
    EXPECT_NE(lines[1].find(" -mbd 2 -cmp 256 -subq 8 -trellis 1 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" -thread_type slice "), std::string::npos) << lines[1];
    // Coders of several threads convert in bands on every core, as ffmpeg's scaler.
    EXPECT_NE(lines[0].find(" -filter_threads 0"), std::string::npos) << lines[0];
    // Placed after the checks of the text, so those run even on a machine without ffmpeg and only
    // the trial run is skipped.
    if (!testsupport::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    for (const std::string& line : lines) {
        // A generated source of the coders' size: 0.2 seconds at 30 frames a second, so about six
        // pictures and no input file.
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=64x48:r=30:d=0.2"};
        // Only the part after the last tab is handed on, split at white space. An option value
        // with a space in it would fall apart here, so the noted options must not hold one.
        std::istringstream words(line.substr(line.rfind('\t') + 1));
        for (std::string word; words >> word;)
            argv.push_back(word);
        argv.insert(argv.end(), {"-f", "null", "-"});
        const testsupport::ProcessResult r = testsupport::RunProgram(argv);
        EXPECT_EQ(r.exitCode, 0) << line << "\n" << r.err;
    }
}

} // namespace

// ---- the encoders' own options ------------------------------------------------

namespace {

// The result points into the vector that was passed in and is good only as long as that lives.
// Null means the option is not offered.
const CodecOption* FindOption(const std::vector<CodecOption>& options, const std::string& name)
{
    for (const CodecOption& o : options)
        if (o.name == name)
            return &o;
    return nullptr;
}

// profile_idc of the first sequence parameter set in an H.264 frame.
int H264Profile(const Bytes& frame)
{
    // Looks for the start code 00 00 01 followed by a unit of type 7 and returns the byte after
    // its header. For 00 00 00 01 67 42 the match is at i = 1: 0x67 & 0x1F is 7, and 0x42 gives
    // 66, the baseline profile. The bound `i + 4` keeps the last read inside the frame, and -1
    // means that no such unit was found.
    for (size_t i = 0; i + 4 < frame.size(); ++i)
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && (frame[i + 3] & 0x1F) == 7)
            return frame[i + 4];
    return -1;
}

} // namespace

TEST_F(VfwCodecs, TheSettingsWindowOffersTheEncodersOwnOptionsButNotTheProgramsRules)
{
    struct Case {
        const char* handler;
        // `withheld` names options that must stay out of the list because the program sets or
        // rules them itself; SetOption refuses such names too, as the next test shows.
        std::vector<const char*> offered, withheld;
    };
    std::vector<Case> cases = {
        {"xvid", {"sc_threshold", "mpeg_quant", "data_partitioning", "mpv_flags"},
         {"skip_threshold", "skip_factor", "b_strategy", "error_rate"}},
        {"mjpg", {"huffman"}, {"skip_threshold"}},
        {"hfyu", {"pred"}, {}},
    };
    if (HaveX264())
        cases.push_back({"h264", {"profile", "preset", "aq-mode"},
                         {"tune", "crf", "x264-params", "x264opts", "rc-lookahead", "stats", "passlogfile", "forced-idr"}});
    for (const Case& k : cases) {
        auto c = m_codecs->Open(kVideoCodecType, MakeFourCC(k.handler[0], k.handler[1], k.handler[2], k.handler[3]),
                                CodecMode::Compress);
        ASSERT_NE(c, nullptr) << k.handler;
        const std::vector<CodecOption> options = c->Options();
        for (const char* name : k.offered)
            EXPECT_NE(FindOption(options, name), nullptr) << k.handler << " " << name;
        for (const char* name : k.withheld)
            EXPECT_EQ(FindOption(options, name), nullptr) << k.handler << " " << name;
        for (const CodecOption& o : options)
            EXPECT_EQ(o.value, o.defaultValue) << k.handler << " " << o.name << ": a fresh instance has the defaults";
    }
    auto xvid = m_codecs->Open(kVideoCodecType, MakeFourCC("xvid"), CodecMode::Compress);
    const std::vector<CodecOption> options = xvid->Options();
    // Points into `options`, which is therefore held in a variable here and not taken from a
    // temporary.
    const CodecOption* sc = FindOption(options, "sc_threshold");
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->kind, CodecOptionKind::Integer);
    EXPECT_EQ(sc->defaultValue, "0");
    EXPECT_LT(sc->minimum, -1e9);
    EXPECT_GT(sc->maximum, 1e9);
    const CodecOption* me = FindOption(options, "motion_est");
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->kind, CodecOptionKind::Choice);
    ASSERT_EQ(me->choices.size(), 3u);
    // The order is part of what is checked: the choices come as a list, and "epzs" is the second
    // of the three.
    EXPECT_EQ(me->choices[1].name, "epzs");
    EXPECT_EQ(FindOption(options, "data_partitioning")->kind, CodecOptionKind::Switch);
    // The about box's facts come from the library itself.
    const CodecAboutInfo about = xvid->AboutInfo();
    EXPECT_EQ(about.description, "XviD MPEG-4 Codec");
    EXPECT_EQ(about.encoder, "mpeg4");
    EXPECT_EQ(about.licence, avcodec_license());
    // Only the major version is compared, taken from the headers this test was built with. The
    // rest of the text may differ between builds.
    EXPECT_EQ(about.version.rfind("libavcodec " + std::to_string(LIBAVCODEC_VERSION_MAJOR) + ".", 0), 0u) << about.version;
}

TEST_F(VfwCodecs, AnOptionSetTravelsInTheStateBlockAndReachesTheFrames)
{
    auto a = m_codecs->Open(kVideoCodecType, MakeFourCC("xvid"), CodecMode::Compress);
    const Bytes plain = StateOf(*a);
    // Refused values and names change nothing.
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"sc_threshold", "many"}, {"mpeg_quant", "5"}, {"no_such_option", "1"}, {"skip_threshold", "10"},
             {"b_strategy", "1"}}) {
        // Refused for different reasons: "many" is not a number, 5 is out of range for a switch,
        // one name does not exist, and the last two belong to the encoder but are withheld. The
        // result is the same for each, with the state untouched.
        EXPECT_EQ(a->SetOption(name, value), ICERR_BADPARAM) << name << "=" << value;
        EXPECT_EQ(StateOf(*a), plain) << name;
    }
    // A scene-change threshold far below zero makes every picture a key frame.
    ASSERT_EQ(a->SetOption("sc_threshold", "-1000000000"), ICERR_OK);
    // The temporary vector lives until the end of this statement, so the pointer into it is still
    // good when the value is compared.
    EXPECT_EQ(FindOption(a->Options(), "sc_threshold")->value, "-1000000000");
    const Bytes block = StateOf(*a);
    // Options are added behind the fixed part, so only a block that carries some is longer than
    // `kCodecStateSize`.
    EXPECT_GT(block.size(), kCodecStateSize);
    CodecSettings decoded;
    ASSERT_EQ(DecodeCodecState(MakeFourCC("xvid"), block.data(), block.size(), decoded), ICERR_OK);
    EXPECT_EQ(decoded.options, (CodecPrivateOptions{{"sc_threshold", "-1000000000"}}));

    // Both runs have a key-frame rate of 300, so within twelve frames the interval causes no key
    // frame after the first. All twelve in the second run must come from the option, which reaches
    // it through the block alone.
    const Encoded plainFrames = EncodeFrames(*m_codecs, MakeFourCC("xvid"), 64, 48, 24, 12, {}, 0, {}, 300);
    const Encoded keyed = EncodeFrames(*m_codecs, MakeFourCC("xvid"), 64, 48, 24, 12, {}, 0, block, 300);
    EXPECT_EQ(std::count(plainFrames.keys.begin(), plainFrames.keys.end(), true), 1);
    EXPECT_EQ(std::count(keyed.keys.begin(), keyed.keys.end(), true), 12);

    // Back at its default, the option leaves the block: a plain block again.
    ASSERT_EQ(a->SetOption("sc_threshold", "0"), ICERR_OK);
    EXPECT_EQ(StateOf(*a), plain);
}

TEST_F(VfwCodecs, AnH264ProfileIsCheckedByTheEncoderAndCarried)
{
    if (!HaveX264())
        GTEST_SKIP() << "no libx264";
    auto a = m_codecs->Open(kVideoCodecType, MakeFourCC("h264"), CodecMode::Compress);
    const Bytes plain = StateOf(*a);
    // A profile is free text as far as the option list goes, so the value can be judged only by
    // opening the encoder with it. The refusal must leave the state as it was.
    EXPECT_EQ(a->SetOption("profile", "no-such-profile"), ICERR_BADPARAM) << "x264 refuses it when it opens";
    EXPECT_EQ(StateOf(*a), plain);
    ASSERT_EQ(a->SetOption("profile", "baseline"), ICERR_OK);
    const Encoded base = EncodeFrames(*m_codecs, MakeFourCC("h264"), 64, 48, 24, 3, {}, 0, StateOf(*a), 300);
    const Encoded normal = EncodeFrames(*m_codecs, MakeFourCC("h264"), 64, 48, 24, 3, {}, 0, {}, 300);
    // The checks below read the first frame, so an empty run has to stop the test here.
    ASSERT_FALSE(base.frames.empty());
    ASSERT_FALSE(normal.frames.empty());
    EXPECT_EQ(H264Profile(base.frames[0]), 66);
    EXPECT_NE(H264Profile(normal.frames[0]), 66);
}

TEST_F(VfwCodecs, AStateBlocksOptionsAreCheckedWhole)
{
    auto c = m_codecs->Open(kVideoCodecType, MakeFourCC("xvid"), CodecMode::Compress);
    const Bytes before = StateOf(*c);
    CodecSettings s;
    const struct {
        const char* what;
        CodecPrivateOptions options;
    } cases[] = {
        {"an option the encoder does not have", {{"no_such_option", "1"}}},
        {"an option not offered", {{"skip_threshold", "5"}}},
        {"a value the encoder refuses", {{"mpeg_quant", "9"}}},
    };
    for (const auto& k : cases) {
        s.options = k.options;
        const Bytes block = EncodeCodecState(MakeFourCC("xvid"), s);
        // Makes sure the block could be built. If it came back empty, SetState would be refusing a
        // missing block and not the option in it.
        ASSERT_FALSE(block.empty()) << k.what;
        EXPECT_EQ(c->SetState(block.data(), block.size()), ICERR_BADPARAM) << k.what;
        EXPECT_EQ(StateOf(*c), before) << k.what;
    }
    // Damaged option lists: lengths running past the block, names the layout does not allow.
    s.options = {{"sc_threshold", "5"}};
    Bytes good = EncodeCodecState(MakeFourCC("xvid"), s);
    // The undamaged block must be accepted first. Otherwise the refusals below could have another
    // cause than the damage.
    ASSERT_EQ(c->SetState(good.data(), good.size()), ICERR_OK);
    Bytes longName = good;
    // Byte 34 is the length of the first option's name and byte 35 its first letter. 200 reaches
    // far beyond the block; the capital S set further down is a letter the layout does not allow
    // in a name.
    longName[34] = 200;
    Bytes badChar = good;
    badChar[35] = 'S';
    Bytes shortBlock(good.begin(), good.end() - 1);
    // The payload length is corrected to the shortened block, leaving out the 12 header bytes. The
    // header's own length check then passes, and the missing byte has to be noticed while the
    // option list is read.
    shortBlock[10] = uint8_t(shortBlock.size() - 12);
    for (const Bytes& b : {longName, badChar, shortBlock})
        EXPECT_NE(c->SetState(b.data(), b.size()), ICERR_OK);
    // The limits on the list itself: a value one character over the maximum does not fit, and
    // neither does the same name given twice, which would leave open which value counts.
    EXPECT_FALSE(CodecOptionsFit({{"a", std::string(kCodecOptionValueMax + 1, 'x')}}));
    EXPECT_FALSE(CodecOptionsFit({{"a", "1"}, {"a", "2"}}));
}
