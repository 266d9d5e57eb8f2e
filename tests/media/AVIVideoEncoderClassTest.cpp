// The compressor wrapper over the scriptable compressors: open rules (quality,
// key-frame interval, formats, reference frames), key-frame placement, errors.
#include "media/AVIVideoEncoderClass.h"

#include "platform/Platform.h"
#include "platform/system/RecordingSystem.h"
#include "platform/vfw/FakeVideoCodecs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace plat;
using Bytes = std::vector<uint8_t>;

// Builds a format block of 40 header bytes and "extra" bytes behind them for a palette. The filler
// 0x5A stays in those extra bytes, since only the header is written over.
Bytes RgbFormat(int32_t w, int32_t h, uint16_t bits, uint32_t clrUsed = 0, size_t extra = 0)
{
    BitmapInfoHeader bh;
    bh.biWidth = w;
    bh.biHeight = h;
    bh.biBitCount = bits;
    bh.biClrUsed = clrUsed;
    bh.biSizeImage = uint32_t(DibImageSize(w, h, bits));
    Bytes b(40 + extra, 0x5A);
    WriteBitmapInfoHeader(bh, b.data());
    return b;
}

// The array of 5 takes just four-character literals with their terminator, so a handler of the
// wrong length doesn't compile. Zero for the interval or the quality means that none was asked
// for.
AVICOMPRESSOPTIONS Options(const char (&handler)[5], uint32_t keyEvery = 0, uint32_t quality = 0)
{
    AVICOMPRESSOPTIONS o;
    o.fccType = MakeFourCC("vids");
    o.fccHandler = MakeFourCC(handler);
    o.dwKeyFrameEvery = keyEvery;
    o.dwQuality = quality;
    return o;
}

// Installs a fake codec list and a recording system for the length of a test. The platform is
// declared after the two fakes it points to and is therefore taken down before them. The default
// format and frame belong together: 32 x 16 at 24 bits, 96 * 16 = 1536 bytes.
class EncoderTest : public ::testing::Test {
protected:
    FakeVideoCodecs m_codecs;
    RecordingSystem m_system;
    ScopedPlatform m_platform{{.system = &m_system, .videoCodecs = &m_codecs}};
    Bytes m_format = RgbFormat(32, 16, 24);
    Bytes m_frame = Bytes(DibImageSize(32, 16, 24), 7);

    // Adds a codec that compresses against earlier frames. With "fast" it keeps the previous frame
    // itself, so the encoder needn't supply one. The reference returned is the installed script,
    // and changes made through it before Open take effect.
    FakeCodecScript& Temporal(const char (&handler)[5], bool fast)
    {
        FakeCodecScript s;
        s.handler = MakeFourCC(handler);
        s.flags = VIDCF_TEMPORAL | VIDCF_QUALITY | (fast ? VIDCF_FASTTEMPORALC : 0);
        return m_codecs.Add(s);
    }
    FakeCodecScript& Intra(const char (&handler)[5], uint32_t flags = 0)
    {
        FakeCodecScript s;
        s.handler = MakeFourCC(handler);
        s.flags = flags;
        return m_codecs.Add(s);
    }
    int32_t Open(TAVIVideoEncoderClass& e, const AVICOMPRESSOPTIONS& o, uint32_t rate = 30000)
    {
        return e.Open(&o, m_format.data(), m_format.size(), rate);
    }
    // Runs `frames` frame slots, each with a picture.
    void Run(TAVIVideoEncoderClass& e, int frames)
    {
        // NextFrame goes first because it moves the frame number from -1 after Open to 0, and the
        // choice of key frames depends on that number. A failed check leaves only this helper, not
        // the test that called it.
        for (int i = 0; i < frames; ++i) {
            e.NextFrame();
            ASSERT_EQ(e.CompressFrame(m_frame.data(), m_frame.size()), 0) << "frame " << i;
        }
    }
};

TEST_F(EncoderTest, KeyFrameIntervalOfTemporalCodecsIsAtMostTwentySeconds)
{
    Temporal("xvid", true);
    struct Case {
        // 20 seconds at 30 frames are 600, at 15 frames 300. Zero or a larger wish settles at that
        // limit, a smaller one is kept.
        uint32_t asked, rate, settled;
    } cases[] = {{0, 30000, 600}, {1000, 30000, 600}, {300, 30000, 300}, {600, 30000, 600}, {0, 15000, 300}};
    for (const Case& k : cases) {
        TAVIVideoEncoderClass e;
        ASSERT_EQ(Open(e, Options("xvid", k.asked), k.rate), 0);
        EXPECT_EQ(e.KeyFrameEvery(), k.settled) << k.asked << " at " << k.rate;
        // The codec has to be told the settled interval, not the one asked for.
        EXPECT_EQ(m_codecs.CallsOf("framesinfo").back().frames.keyRate, k.settled);
        EXPECT_TRUE(e.FrameParameters());
    }
    // A codec without temporal compression keeps what it was given.
    Intra("mjpg", VIDCF_QUALITY);
    // 1000 is beyond the 600 that a temporal codec would get at this rate, so the limit evidently
    // wasn't applied.
    TAVIVideoEncoderClass e;
    ASSERT_EQ(Open(e, Options("mjpg", 1000, 5000)), 0);
    EXPECT_EQ(e.KeyFrameEvery(), 1000u);
}

TEST_F(EncoderTest, QualityIsAtLeast3000AndOnlyForCodecsThatTakeIt)
{
    Intra("mjpg", VIDCF_QUALITY);
    Intra("hfyu");
    struct Case {
        const char* handler;
        uint32_t asked, used;
        bool frameParameters;
    } cases[] = {
        {"mjpg", 1000, 3000, true}, {"mjpg", 8000, 8000, true}, {"mjpg", 0, 0, false}, {"hfyu", 9000, 0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.handler) + " " + std::to_string(k.asked));
        TAVIVideoEncoderClass e;
        AVICOMPRESSOPTIONS o;
        // The handler is a pointer here and not a literal, so Options() can't take it and the code
        // is put together from its four characters.
        o.fccHandler = plat::MakeFourCC(k.handler[0], k.handler[1], k.handler[2], k.handler[3]);
        o.dwQuality = k.asked;
        ASSERT_EQ(e.Open(&o, m_format.data(), m_format.size(), 30000), 0);
        EXPECT_EQ(e.Quality(), k.used);
        EXPECT_EQ(e.FrameParameters(), k.frameParameters);
        // Drops the calls made while opening, so that the two frames are all that remains.
        m_codecs.calls.clear();
        Run(e, 2);
        const auto calls = m_codecs.CallsOf("compress");
        ASSERT_EQ(calls.size(), 2u);
        // A quality of 1000 is raised to 3000, 8000 passes unchanged, and 0 stays 0. For the codec
        // without the quality flag the 9000 is dropped.
        EXPECT_EQ(calls[1].quality, k.used);
        // Without frame parameters no key frame is asked for, not even the first.
        EXPECT_EQ(calls[0].flags, k.frameParameters ? ICCOMPRESS_KEYFRAME : 0u);
    }
}

TEST_F(EncoderTest, TemporalCodecGetsKeyFramesAtZeroThenEveryKMinusOneAndReferencesBetween)
{
    // Not a fast codec, so it needs the previous picture from the encoder; it must be able to
    // decompress to 24 bits for that.
    Temporal("mp42", false).decompressBits = {24};
    TAVIVideoEncoderClass e;
    ASSERT_EQ(Open(e, Options("mp42", 5)), 0);
    ASSERT_TRUE(e.NeedsReference());
    m_codecs.calls.clear();
    Run(e, 15);
    const auto calls = m_codecs.CallsOf("compress");
    ASSERT_EQ(calls.size(), 15u);
    std::vector<int> keys;
    for (const FakeCodecCall& c : calls) {
        const bool key = c.flags & ICCOMPRESS_KEYFRAME;
        if (key)
            keys.push_back(int(c.frameNumber));
        // A key frame must not get a reference, and any other frame must.
        EXPECT_EQ(c.withPrev, !key) << "frame " << c.frameNumber;
        // The reference is the frame just before, decompressed.
        if (!key) {
            EXPECT_EQ(c.prevFrameMark, c.frameNumber - 1);
        }
    }
    // Frame n is a key frame if n is 0 or n + 1 is a multiple of 5. The first gap is therefore 4
    // frames and the later ones are 5.
    EXPECT_EQ(keys, (std::vector<int>{0, 4, 9, 14}));
    // Each frame is decompressed right after it was compressed, key frames included, because the
    // next frame may need it as its reference.
    EXPECT_EQ(m_codecs.CallsOf("decompress").size(), 15u);
    EXPECT_TRUE(e.IsKeyFrame()); // frame 14
}

TEST_F(EncoderTest, FastTemporalCodecNeedsNoReference)
{
    Temporal("xvid", true);
    TAVIVideoEncoderClass e;
    // With an interval of 3 the frames 1 and 3 are not key frames, so the loop below does see
    // frames that could have had a reference.
    ASSERT_EQ(Open(e, Options("xvid", 3)), 0);
    EXPECT_FALSE(e.NeedsReference());
    Run(e, 4);
    for (const FakeCodecCall& c : m_codecs.CallsOf("compress"))
        EXPECT_FALSE(c.withPrev);
    EXPECT_TRUE(m_codecs.CallsOf("dbegin").empty());
    EXPECT_TRUE(m_codecs.CallsOf("decompress").empty());
}

TEST_F(EncoderTest, ReferenceFormatIsTheFirstDepthTheCodecDecompressesTo)
{
    struct Case {
        std::vector<uint16_t> accepted;
        int32_t result;
    } cases[] = {{{32, 24, 16}, 0}, {{16}, 0}, {{}, AVIERR_BADFORMAT}};
    // An empty list means that the codec can't decompress to any depth offered. No reference can
    // be made then, and opening has to fail.
    for (const Case& k : cases) {
        FakeVideoCodecs codecs;
        FakeCodecScript s;
        s.handler = MakeFourCC("cvid");
        s.flags = VIDCF_TEMPORAL;
        s.decompressBits = k.accepted;
        codecs.Add(s);
        // Replaces the fixture's codecs for one round. It is declared before the encoder, so the
        // encoder closes while these codecs are still installed.
        ScopedPlatform p({.videoCodecs = &codecs});
        TAVIVideoEncoderClass e;
        EXPECT_EQ(Open(e, Options("cvid")), k.result);
        EXPECT_EQ(e.IsOpen(), k.result == 0);
        // The codec is opened before the reference format is looked for, so the failing path has
        // to close it again.
        EXPECT_EQ(codecs.openInstances, k.result == 0 ? 1 : 0);
    }
}

TEST_F(EncoderTest, BeginAnsweredUnsupportedStillOpensAndSendsNoEnd)
{
    // This one answer to "begin" isn't an error. Since nothing was begun, no "end" may follow, but
    // the codec must still be closed.
    Intra("msvc").beginResult = ICERR_UNSUPPORTED;
    {
        TAVIVideoEncoderClass e;
        ASSERT_EQ(Open(e, Options("msvc")), 0);
        e.Close();
    }
    EXPECT_EQ(m_codecs.CallsOf("begin").size(), 1u);
    EXPECT_TRUE(m_codecs.CallsOf("end").empty());
    EXPECT_EQ(m_codecs.openInstances, 0);
}

TEST_F(EncoderTest, CloseEndsABegunCompressionOnce)
{
    Intra("mjpg", VIDCF_QUALITY);
    {
        TAVIVideoEncoderClass e;
        ASSERT_EQ(Open(e, Options("mjpg", 0, 5000)), 0);
        e.Close();
        // The second Close finds nothing open and must not send "end" or "close" again.
        e.Close();
    }
    EXPECT_EQ(m_codecs.CallsOf("end").size(), 1u);
    EXPECT_EQ(m_codecs.CallsOf("close").size(), 1u);
}

TEST_F(EncoderTest, HuffyuvBufferCoversItsWorstCase)
{
    // The codec reports far too little on purpose. For this handler the encoder reserves at least
    // 1958400 bytes for 640 x 480, 6.375 a pixel; for another codec the reported 1000 is taken as
    // it is.
    Intra("HFYU").maxSize = 1000;
    m_format = RgbFormat(640, 480, 24);
    TAVIVideoEncoderClass e;
    ASSERT_EQ(Open(e, Options("HFYU")), 0);
    EXPECT_GE(e.OutputBufferSize(), 1958400u);
    Intra("mjpg").maxSize = 1000;
    TAVIVideoEncoderClass other;
    ASSERT_EQ(Open(other, Options("mjpg")), 0);
    EXPECT_EQ(other.OutputBufferSize(), 1000u);
}

TEST_F(EncoderTest, OpenFailuresLeaveItClosedAndSayWhy)
{
    // Each codec breaks one step of Open, from looking it up to "begin". "good" breaks none, so in
    // its cases the arguments alone cause the failure.
    Intra("good");
    Intra("qery").queryResult = ICERR_BADFORMAT;
    Intra("gfmt").getFormatResult = ICERR_BADFORMAT;
    Intra("shrt").formatSize = 12; // answers a format too small to be one
    Intra("zero").maxSize = 0;
    Intra("bgin").beginResult = ICERR_MEMORY;
    Intra("shut").opens = false;
    Intra("stat").stateSize = 6;
    const Bytes wrongState(4, 1); // a block of another size is refused
    Bytes truncated = m_format;
    truncated.resize(39);
    Bytes sizeBeyond = m_format;
    // The first byte is the low byte of biSize: the header now claims 48 bytes while only 40 are
    // there.
    sizeBeyond[0] = 48;
    // 255 colours, one too few: a colour count of 0 at 8 bits means the full 256.
    const Bytes paletteMissing = RgbFormat(32, 16, 8, 0, 4 * 255);
    struct Case {
        const char* what;
        const char* handler;
        const Bytes* format;
        bool nullOptions;
        int32_t result;
        const Bytes* state = nullptr;
    } cases[] = {
        {"null options", "good", &m_format, true, AVIERR_UNSUPPORTED},
        {"null format", "good", nullptr, false, AVIERR_UNSUPPORTED},
        {"truncated format", "good", &truncated, false, AVIERR_BADFORMAT},
        {"biSize beyond the block", "good", &sizeBeyond, false, AVIERR_BADFORMAT},
        {"palette shorter than 256 colours", "good", &paletteMissing, false, AVIERR_BADFORMAT},
        {"not installed", "none", &m_format, false, AVIERR_NOCOMPRESSOR},
        {"refuses to open", "shut", &m_format, false, AVIERR_NOCOMPRESSOR},
        {"refuses the input", "qery", &m_format, false, AVIERR_BADFORMAT},
        {"no output format", "gfmt", &m_format, false, AVIERR_UNSUPPORTED},
        {"output format under 40 bytes", "shrt", &m_format, false, AVIERR_UNSUPPORTED},
        {"no frame size", "zero", &m_format, false, AVIERR_UNSUPPORTED},
        {"begin fails", "bgin", &m_format, false, ICERR_MEMORY},
        {"refuses the settings", "stat", &m_format, false, AVIERR_BADFORMAT, &wrongState},
    };
    for (const Case& k : cases) {
        std::vector<std::string> errors;
        TAVIVideoEncoderClass e;
        // Set before Open, since the message expected below is sent from within it.
        e.SetErrorCallback([&](const std::string& t) { errors.push_back(t); }, 1);
        AVICOMPRESSOPTIONS o;
        o.fccHandler = plat::MakeFourCC(k.handler[0], k.handler[1], k.handler[2], k.handler[3]);
        if (k.state) {
            // The field isn't const, but the block is meant only to be read.
            o.lpParms = const_cast<uint8_t*>(k.state->data());
            o.cbParms = uint32_t(k.state->size());
        }
        const int32_t r = e.Open(k.nullOptions ? nullptr : &o, k.format ? k.format->data() : nullptr,
                                 k.format ? k.format->size() : 0, 30000);
        EXPECT_EQ(r, k.result) << k.what;
        EXPECT_FALSE(e.IsOpen()) << k.what;
        EXPECT_EQ(e.OutputFormat(), nullptr) << k.what;
        // Whichever step failed, the codec opened before it must have been released.
        EXPECT_EQ(m_codecs.openInstances, 0) << k.what;
        // Exactly one message, however far the opening had got.
        EXPECT_EQ(errors, std::vector<std::string>{"    Fail to open a Video Encoder."}) << k.what;
        EXPECT_EQ(e.CompressFrame(m_frame.data()), ICERR_ERROR) << k.what;
    }
}

TEST_F(EncoderTest, PaletteFormatIsCopiedWithItsColoursAndTheCallersBytesStay)
{
    Intra("mjpg").compressBits = {8};
    // The header asks for 0 colours, which stands for all 256, and 10 stray bytes follow the
    // palette.
    Bytes format = RgbFormat(32, 16, 8, 0, 4 * 256 + 10); // full palette and something behind it
    const Bytes before = format;
    TAVIVideoEncoderClass e;
    AVICOMPRESSOPTIONS o = Options("mjpg");
    ASSERT_EQ(e.Open(&o, format.data(), format.size(), 30000), 0);
    EXPECT_EQ(format, before);
    // 40 + 1024 = 1064: the stray bytes are left out of the copy. The count in the copy's header
    // becomes an explicit 256, while the caller's block keeps its 0.
    ASSERT_EQ(e.InputFormatSize(), 40u + 4 * 256);
    BitmapInfoHeader h;
    ASSERT_TRUE(ReadBitmapInfoHeader(e.InputFormat(), e.InputFormatSize(), h));
    EXPECT_EQ(h.biClrUsed, 256u);
}

TEST_F(EncoderTest, StateBlockOfTheOptionsGoesToTheCodec)
{
    // The codec takes a block of exactly this size; the failure table above shows 4 bytes being
    // refused.
    Intra("xvid").stateSize = 6;
    uint8_t block[6] = {1, 2, 3, 4, 5, 6};
    AVICOMPRESSOPTIONS o = Options("xvid");
    o.lpParms = block;
    o.cbParms = 6;
    TAVIVideoEncoderClass e;
    ASSERT_EQ(Open(e, o), 0);
    const auto sets = m_codecs.CallsOf("setstate");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].data, Bytes(block, block + 6));
}

TEST_F(EncoderTest, CompressedFrameSizeFlagsAndFailures)
{
    FakeCodecScript& s = Temporal("xvid", true);
    // 100 bytes for a key frame and 40 for any other. Frame 2 becomes a key frame by the codec's
    // own choice, and frame 3 fails.
    s.frameSizes = {100, 40};
    s.keyFrames = {2};
    s.failFrames = {3};
    s.failResult = ICERR_BADFORMAT;
    std::vector<std::string> errors;
    TAVIVideoEncoderClass e;
    e.SetErrorCallback([&](const std::string& t) { errors.push_back(t); });
    ASSERT_EQ(Open(e, Options("xvid", 100)), 0);
    ASSERT_NE(e.OutputFormat(), nullptr);
    BitmapInfoHeader h;
    struct Expect {
        int32_t result;
        uint32_t size;
        // Frame 0 is a key frame because the encoder asks for it, frame 2 because the codec
        // reports it. So IsKeyFrame has to follow the codec's answer and not the request. After
        // the failure at 3 the size and the key flag are cleared, and frame 4 works again.
        bool key;
    } expect[] = {{0, 100, true}, {0, 40, false}, {0, 100, true}, {ICERR_BADFORMAT, 0, false}, {0, 40, false}};
    for (int i = 0; i < 5; ++i) {
        e.NextFrame();
        EXPECT_EQ(e.CompressFrame(m_frame.data(), m_frame.size()), expect[i].result) << i;
        EXPECT_EQ(e.OutputSize(), expect[i].size) << i;
        EXPECT_EQ(e.IsKeyFrame(), expect[i].key) << i;
        if (expect[i].result == 0) {
            ASSERT_TRUE(ReadBitmapInfoHeader(e.OutputFormat(), e.OutputFormatSize(), h));
            // The size in the output format changes with every frame, so a caller has to read it
            // anew after each one.
            EXPECT_EQ(h.biSizeImage, expect[i].size) << i;
            EXPECT_EQ(e.OutputBuffer()[0], uint8_t(i)); // the fake's frame number
        }
    }
    // One message for the one failed frame; the good frames before and after it report nothing.
    EXPECT_EQ(errors, std::vector<std::string>{"Video Encoder error."});
}

TEST_F(EncoderTest, NewOpenRestartsTheFrameCount)
{
    Temporal("xvid", true);
    TAVIVideoEncoderClass e;
    ASSERT_EQ(Open(e, Options("xvid", 100)), 0);
    Run(e, 3);
    // Opened again without a Close in between. The old codec instance has to go, which the count
    // of 1 at the end shows.
    ASSERT_EQ(Open(e, Options("xvid", 100)), 0);
    EXPECT_EQ(e.FrameNumber(), -1);
    m_codecs.calls.clear();
    Run(e, 1);
    // Frame 0 again, hence a key frame. Had the count gone on at 3 with an interval of 100, none
    // would be requested.
    EXPECT_EQ(m_codecs.CallsOf("compress")[0].flags, ICCOMPRESS_KEYFRAME);
    EXPECT_EQ(m_codecs.openInstances, 1);
}

TEST_F(EncoderTest, AffinityAndFpuAreResetAfterCodecCalls)
{
    Intra("mjpg");
    TAVIVideoEncoderClass e;
    // The constructor already resets once or more, so the later counts are compared with this one
    // and not with zero.
    const int afterConstruct = m_system.AffinityResets();
    EXPECT_GE(afterConstruct, 1);
    ASSERT_EQ(Open(e, Options("mjpg")), 0);
    const int afterOpen = m_system.AffinityResets();
    EXPECT_GT(afterOpen, afterConstruct);
    Run(e, 2);
    // One reset for each frame compressed. The FPU is restored together with the affinity, so both
    // totals stay equal from construction on.
    EXPECT_EQ(m_system.AffinityResets(), afterOpen + 2);
    EXPECT_EQ(m_system.FpuMasks(), m_system.AffinityResets());
}

TEST(AtomicCounters, ChangeByOneAcrossThreads)
{
    int32_t v = 5;
    // Both functions return the new value, not the one before the change.
    EXPECT_EQ(AtomicIncrement(&v), 6);
    EXPECT_EQ(AtomicDecrement(&v), 5);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                AtomicIncrement(&v);
        });
    for (auto& t : threads)
        t.join();
    // 5 + 4 * 10000. An increment that wasn't atomic could lose updates and end lower. The plain
    // read is fine, as the threads have been joined.
    EXPECT_EQ(v, 40005);
}

} // namespace
