// Every output type takes the engine's frames in either row order: a grabbed
// 32-bit frame comes top-down (negative biHeight) with the server's junk in
// its fourth byte, the others bottom-up. The synthetic engine's frames go
// through an engine in front of it that hands them out top-down when told;
// each recording's first picture is read back from outside (ffmpeg) and
// must be upright, in the colours the engine drew, with no alpha from the
// fourth byte. Uncompressed AVI frames are also read as stored: bottom-up,
// a positive height, the fourth byte 0.
#include "capture/CapTypeAviClass.h"
#include "capture/CapTypeMovClass.h"
#include "capture/CapTypeRmClass.h"
#include "capture/CapTypeWmvClass.h"
#include "capture/CaptureStart.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "media/QtEncoderClass.h"
#include "platform/acm/WaveFormat.h"
#include "platform/pixels/DibRows.h"
#include "platform/vfw/VideoCodecs.h"
#include "platform/wmformat/WmFormat.h"
#include "support/CaptureTypes.h"
#include "support/RiffWalker.h"
#include "support/TestSupport.h"

#include "CaptureRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using capturetest::CaptureRig;
namespace fs = std::filesystem;

namespace {

// The game is drawn at this size and FirstPicture scales to it, so the size checks below all
// expect 320 * 240 * 4 = 307200 bytes at 32 bits.
constexpr int32_t kWidth = 320, kHeight = 240;

// BottomUp hands out the inner engine's frames untouched; TopDown changes the 32-bit ones only.
enum class Order { BottomUp, TopDown };

// The synthetic engine, with its 32-bit frames turned top-down (and junk in
// their fourth byte) as the grabbing engine hands them. It keeps every
// frame's upright picture (0x00RRGGBB words, top row first) by its serial.
class TopDownEngine final : public plat::IEngine {
public:
    TopDownEngine(plat::SyntheticEngine& inner, Order order) : m_inner(inner), m_order(order) {}

    // Filled in both orders. Look a serial up with count() first, since operator[] would add an
    // empty picture for an unknown one.
    std::map<int32_t, std::vector<uint32_t>> pictures;
    // Shows that a top-down run really went through turned frames; without it such a run could
    // pass on ordinary bottom-up ones.
    int framesTurned = 0;

    // The inner engine fills both references first; for a turned frame they are then pointed at
    // this class's copies, so the inner buffer itself is never written to.
    void EngineGetFrameBits(int32_t buffer, const uint8_t*& info, uint8_t*& bits) override
    {
        m_inner.EngineGetFrameBits(buffer, info, bits);
        if (!info || !bits)
            return;
        const auto h = plat::pixels::DibRowsOfHeader(info, 40, bits, SIZE_MAX);
        // Offset 16 of a BITMAPINFOHEADER is biCompression, where 0 means plain RGB. Frames in
        // another format, or not bottom-up, go through as they came and are not kept.
        const uint32_t compression = plat::riff::GetU32(info + 16);
        if (!h || compression != 0 || h->order != plat::pixels::RowOrder::BottomUp)
            return;
        // Kept before the order is looked at, so both orders have a reference, and read from the
        // inner frame, before any junk is put in.
        Keep(info, *h);
        // A 24-bit frame has no fourth byte and is never turned, so the 24-bit case gets the same
        // kind of frames in both orders.
        if (m_order != Order::TopDown || h->bitCount != 32)
            return;
        // One copy for each buffer index: the pointers handed out for one buffer stay good while
        // another is fetched. Fetching the same buffer again overwrites its copy.
        Turned& t = m_turned[buffer];
        t.info.assign(info, info + 40);
        // Offset 8 is biHeight. Its negative marks the rows as top-down, so 240 is stored as -240;
        // the rest of the header stays the same.
        plat::riff::PutU32(t.info.data() + 8, uint32_t(-h->height));
        t.bits.resize(h->ImageBytes());
        // Row(y) counts from the top of the picture, while the source holds its bottom row first.
        // Copying row y to y * rowBytes therefore reverses the rows in memory.
        for (int32_t y = 0; y < h->height; ++y) {
            uint8_t* row = t.bits.data() + size_t(y) * h->rowBytes;
            std::memcpy(row, h->Row(y), h->rowBytes);
            // The junk differs from pixel to pixel and wraps at 256: in the top row it is 90 at x
            // = 0, 255 at x = 165 and 0 at x = 166. A coder that takes it for alpha then shows
            // pixels that are not opaque.
            for (int32_t x = 0; x < h->width; ++x)
                row[size_t(x) * 4 + 3] = uint8_t(0x5A + x + 3 * y); // what a server leaves there
        }
        info = t.info.data();
        bits = t.bits.data();
        ++framesTurned;
    }

    // From here on each call goes straight to the inner engine, so the frame bits are the one
    // thing the capture code sees differently.
    void EngineClearHotKeys() override { m_inner.EngineClearHotKeys(); }
    void EngineAddHotKey(uint32_t k, uint32_t m, uint32_t a) override { m_inner.EngineAddHotKey(k, m, a); }
    void EngineSetOsd(int32_t c, int32_t x, int32_t y) override { m_inner.EngineSetOsd(c, x, y); }
    void EngineAttachWindow(plat::HWND w) override { m_inner.EngineAttachWindow(w); }
    void EngineSetCodecMode(int32_t e, int32_t m) override { m_inner.EngineSetCodecMode(e, m); }
    void EngineSetCursorFlag(bool d) override { m_inner.EngineSetCursorFlag(d); }
    void EngineSetLogo(int32_t b, int32_t w, int32_t h, const void* p, int32_t o, bool ol, bool t, bool i) override
    {
        m_inner.EngineSetLogo(b, w, h, p, o, ol, t, i);
    }
    void EngineSetLogoText(bool add, std::string_view text, std::string_view font, int32_t size, int32_t style,
                           int32_t color, bool outline, int32_t outlineColor, bool shadow, int32_t shadowSize,
                           int32_t shadowColor, int32_t alignH, int32_t alignV, int32_t marginX, int32_t marginY,
                           int32_t vertPos, int32_t spacing) override
    {
        m_inner.EngineSetLogoText(add, text, font, size, style, color, outline, outlineColor, shadow, shadowSize,
                                  shadowColor, alignH, alignV, marginX, marginY, vertPos, spacing);
    }
    void EngineSetTimeStamp(bool add, int32_t type, std::string_view font, int32_t size, int32_t style,
                            int32_t color, bool outline, int32_t outlineColor, bool shadow, int32_t shadowSize,
                            int32_t shadowColor, int32_t alignH, int32_t alignV, int32_t marginX,
                            int32_t marginY) override
    {
        m_inner.EngineSetTimeStamp(add, type, font, size, style, color, outline, outlineColor, shadow, shadowSize,
                                   shadowColor, alignH, alignV, marginX, marginY);
    }
    void EngineSetCapture(int32_t on, int32_t fps, int32_t bits, int32_t byPercent, int32_t percent, int32_t width,
                          int32_t r6, int32_t r1) override
    {
        m_inner.EngineSetCapture(on, fps, bits, byPercent, percent, width, r6, r1);
    }
    void EngineSetPaused(int32_t p) override { m_inner.EngineSetPaused(p); }
    void EngineSetFps(int32_t f) override { m_inner.EngineSetFps(f); }
    void EngineCreateFrameBuffers(std::unique_ptr<plat::EngineFrameBuffer>& a,
                                  std::unique_ptr<plat::EngineFrameBuffer>& b) override
    {
        m_inner.EngineCreateFrameBuffers(a, b);
    }
    void EngineQueryFrame(int32_t& buffer, int32_t& serial, int32_t& size) override
    {
        m_inner.EngineQueryFrame(buffer, serial, size);
    }
    void EngineReleaseFrame(int32_t buffer) override { m_inner.EngineReleaseFrame(buffer); }
    uint32_t EngineFrameTime(int32_t buffer) override { return m_inner.EngineFrameTime(buffer); }
    void EngineGetGameName(char* buffer, size_t size) override { m_inner.EngineGetGameName(buffer, size); }
    void EngineAckNotify() override { m_inner.EngineAckNotify(); }
    void EngineShutdown() override { m_inner.EngineShutdown(); }
    std::string EngineStartError() const override { return m_inner.EngineStartError(); }
    std::string EngineLimitation() const override { return m_inner.EngineLimitation(); }

private:
    // The 40 header bytes and the image rows that EngineGetFrameBits points its caller to; they
    // must live on after the call returns.
    struct Turned {
        std::vector<uint8_t> info, bits;
    };

    // Expects an uncompressed bottom-up frame, which the caller has checked.
    void Keep(const uint8_t* info, const plat::pixels::DibRows& h)
    {
        // The lowest row is stored first in a bottom-up frame, so its address is the start of the
        // image bits.
        const int32_t serial = plat::SyntheticEngine::ReadFrameSerial(info, h.Row(h.height - 1));
        // The same frame may be fetched more than once, and its first copy is enough. Below 24
        // bits a pixel has no separate colour bytes to read.
        if (serial <= 0 || pictures.count(serial) || h.bitCount < 24)
            return;
        std::vector<uint32_t>& p = pictures[serial];
        p.resize(size_t(h.width) * size_t(h.height));
        // 3 or 4 bytes a pixel. The fourth byte is never read, so both depths give the same words.
        const int step = h.bitCount / 8;
        for (int32_t y = 0; y < h.height; ++y)
            for (int32_t x = 0; x < h.width; ++x) {
                const uint8_t* px = h.Row(y) + size_t(x) * step;
                // The bytes lie in memory as blue, green, red: 10 20 30 in hex becomes 0x00302010.
                p[size_t(y) * size_t(h.width) + size_t(x)] = uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
            }
    }

    // Not owned: the inner engine must outlive this one, which the fixture ensures by declaring
    // its rig first.
    plat::SyntheticEngine& m_inner;
    Order m_order;
    std::map<int32_t, Turned> m_turned;
};

// The first picture of a recording as ffmpeg decodes it: B, G, R, A bytes,
// top row first.
std::vector<uint8_t> FirstPicture(const std::string& path)
{
    // The output is asked for as bgra, not bgr0, so that any alpha in the file reaches the test.
    // Output that is cut short or empty shows in the size the caller checks.
    const auto r = testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-frames:v", "1",
                                            "-vf", "scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight),
                                            "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    return {r.out.begin(), r.out.end()};
}

// Mean difference per colour byte between a decoded picture and an upright
// one (or that one upside down).
double MeanDifference(const std::vector<uint8_t>& bgra, const std::vector<uint32_t>& picture, bool flipped)
{
    // Both pictures must hold kWidth * kHeight pixels. Alpha is left out: if each blue byte is off
    // by 3 and green and red match, the result is 1.
    uint64_t sum = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t* d = bgra.data() + (size_t(y) * kWidth + size_t(x)) * 4;
            // Flipped, decoded row 0 is compared with row 239 of the drawn picture, row 1 with row
            // 238, and so on.
            const uint32_t s = picture[size_t(flipped ? kHeight - 1 - y : y) * kWidth + size_t(x)];
            sum += uint64_t(std::abs(int(d[0]) - int(s & 0xFF)) + std::abs(int(d[1]) - int(s >> 8 & 0xFF)) +
                            std::abs(int(d[2]) - int(s >> 16 & 0xFF)));
        }
    return double(sum) / (3.0 * kWidth * kHeight);
}

struct Case {
    const char* name;
    int32_t typeCode;
    const char* file; // the output name; for a sequence its first picture is found in the folder
    int32_t colorBits;
    double tolerance; // mean colour difference a lossy coder may leave
    bool rawAvi;      // uncompressed AVI: the stored frame is read as well
    // A plain function pointer, so the lambdas in the table can capture nothing; they work by
    // setting the global settings, which SetUp does before the capture begins.
    void (*configure)();
};

// Sets all three values each time, so that no AVI case depends on what the one before it left in
// these globals.
void AviSettings(uint32_t handler, bool openDml)
{
    AviCompressOptions.fccHandler = handler;
    AviCodecColorMask = 0x200; // the coder takes 32 bits
    AviOpenDml = openDml;
}

// Tolerance 0 goes with the lossless coders, which must return the drawn colours but for rounding;
// the lossy ones get 8 to 14 levels. AllParams runs each row in both orders.
const Case kCases[] = {
    {"OwnAviUncompressed", 1, "run.avi", 32, 0, true, [] { AviSettings(MakeFourCC('D', 'I', 'B', ' '), false); }},
    {"OwnAviCompressed", 1, "run.avi", 32, 0, false, [] { AviSettings(MakeFourCC('H', 'F', 'Y', 'U'), true); }},
    {"AviFileStyleCompressed", 1, "run.avi", 32, 0, false,
     [] { AviSettings(MakeFourCC('H', 'F', 'Y', 'U'), false); }},
    {"AviFileStyleLossy", 1, "run.avi", 32, 8, false, [] { AviSettings(MakeFourCC('M', 'J', 'P', 'G'), false); }},
    {"Wmv", 3, "run.wmv", 32, 12, false,
     [] {
         AsfEncodingModeV = 1;
         AsfVideoCodecId = 1;
         AsfVideoBps = 4000000;
         AsfVideoAutoOpt = false;
     }},
    {"MovPng", 13, "run.mov", 32, 0, false,
     [] {
         MovVideoAutoOpt = false;
         MovVideoCodecType = int32_t(plat::qt::Fcc("png "));
     }},
    {"MovH264", 13, "run.mov", 32, 8, false,
     [] {
         MovVideoAutoOpt = false;
         MovAvgBps = 4000000;
         MovVideoCodecType = int32_t(plat::qt::Fcc("avc1"));
     }},
    {"RealMedia", 11, "run.rm", 32, 14, false,
     [] {
         RmVideoAutoOpt = false;
         RmEncodingTypeV = 0;
         RmAvgBps = 4000000;
         RmMaxBps = 8000000;
     }},
    {"ImageSequencePng", 6, "Seq.png", 32, 0, false, [] { ImgSaveFmt = 2; }},
    {"SingleImagePng", 7, "Shot.png", 32, 0, false, [] { ImgSaveFmt = 2; }},
    {"SingleImageJpeg", 7, "Shot.jpg", 24, 8, false, [] { ImgSaveFmt = 1; }},
};

struct Param {
    Case c;
    Order order;
};
// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; otherwise it
// would dump the bytes of the struct.
void PrintTo(const Param& p, std::ostream* os) { *os << p.c.name << (p.order == Order::TopDown ? " top-down" : " bottom-up"); }

class FrameOrientation : public ::testing::TestWithParam<Param> {
protected:
    // The order of these members matters. The engine wraps rig.engine, and withEngine holds plain
    // pointers to the engine, codecs and wm, so it has to be built after them and is destroyed
    // before them.
    CaptureRig rig;
    TopDownEngine engine{rig.engine, GetParam().order};
    std::unique_ptr<plat::IVideoCodecs> codecs = plat::CreateAvVideoCodecs();
    std::unique_ptr<plat::wm::IWmFormat> wm = plat::wm::CreateAvWmFormat();
    // The capture code reaches the engine through the platform and so gets the turning one, while
    // the test goes on driving rig.engine behind it.
    plat::ScopedPlatform withEngine{
        plat::Platform{.videoCodecs = codecs.get(), .engine = &engine, .wmFormat = wm.get()}};
    testsupport::TempDir tmp;

    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running; TearDown is still called.
        if (!testsupport::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is not installed";
        testsupport::InstallAviCaptureTypes();
        testsupport::InstallWmvCaptureType();
        testsupport::InstallMovCaptureTypes();
        testsupport::InstallRmCaptureTypes();
        CapFps = 10;
        AudioRec = false;
        CapColorBits = GetParam().c.colorBits;
        GetParam().c.configure();
        // A name asked for during the run lands in the same temporary folder, which is where
        // Output looks.
        rig.nextFileName = [this] { return tmp.file(GetParam().c.file); };
    }
    void TearDown() override { QtSdkShutdown(); }

    // Searches the folder instead of relying on the case's file name, because a sequence names its
    // pictures itself. Empty when nothing was written.
    std::string Output() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp.path()))
            names.push_back(e.path().string());
        // A directory is listed in no particular order; sorting makes the choice of the first file
        // repeatable.
        std::sort(names.begin(), names.end());
        return names.empty() ? std::string() : names.front();
    }
};

TEST_P(FrameOrientation, FirstPictureIsUprightInTheEngineColours)
{
    const Case& c = GetParam().c;
    // The capture is begun before the game appears, and the short run after that lets the
    // recording start; the asserts below depend on it.
    BeginCapture(rig.window, tmp.file(c.file), c.typeCode, true);
    rig.engine.GameAppears("Game", kWidth, kHeight);
    rig.Run(20);
    TCapTypeRootClass* cap = CurrentCapType();
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(cap->Recording) << cap->StartError;
    // Had the type settled on another depth, a top-down run could go by without a turned frame.
    ASSERT_EQ(cap->ColorBits, c.colorBits);
    rig.Run(1500);
    // The recording has to be ended before its file is read back.
    rig.Stop();
    if (GetParam().order == Order::TopDown && c.colorBits == 32) {
        ASSERT_GT(engine.framesTurned, 0);
    }

    const std::string path = Output();
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> picture = FirstPicture(path);
    ASSERT_EQ(picture.size(), size_t(kWidth) * kHeight * 4) << path;
    std::vector<uint32_t> words(size_t(kWidth) * kHeight);
    // Puts the decoded bytes into the same 0x00RRGGBB form as the kept pictures, leaving the alpha
    // for its own check.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(picture[i * 4 + 2]) << 16 | uint32_t(picture[i * 4 + 1]) << 8 | picture[i * 4];
    // Which engine frame became the first picture is not fixed, so the picture itself tells by the
    // serial drawn in it.
    const int32_t serial = plat::SyntheticEngine::ReadPictureSerial(words.data(), kWidth, kHeight);
    ASSERT_EQ(engine.pictures.count(serial), 1u) << "no frame with the serial the picture shows: " << serial;
    const std::vector<uint32_t>& drawn = engine.pictures[serial];
    const double upright = MeanDifference(picture, drawn, false);
    // The extra 0.5 leaves room for rounding in colour conversion: a lossless case may differ by
    // 0.5 on average, RealMedia by 14.5.
    EXPECT_LE(upright, c.tolerance + 0.5);
    // A picture that looks much the same both ways up would prove nothing. With an upright
    // difference of 3, the flipped one must be above 13.
    EXPECT_GT(MeanDifference(picture, drawn, true), upright + 10);
    size_t transparent = 0;
    // Starts at the first alpha byte and goes from pixel to pixel; anything but 255 counts as not
    // opaque.
    for (size_t i = 3; i < picture.size(); i += 4)
        transparent += picture[i] != 255;
    if (!c.rawAvi) { // a raw 32-bit AVI decodes with its fourth byte, 0, as alpha
        EXPECT_EQ(transparent, 0u) << "the fourth byte came out as alpha";
    }

    if (c.rawAvi) {
        const testsupport::AviLayout avi = testsupport::ReadAviLayout(path);
        ASSERT_FALSE(avi.stream.empty());
        // The stream's format data begins with a BITMAPINFOHEADER, hence the 40 bytes required
        // before its fields are read.
        const std::string& format = avi.stream[0].format;
        ASSERT_GE(format.size(), 40u);
        const auto* header = reinterpret_cast<const uint8_t*>(format.data());
        // Compared as a signed number, so a header stored top-down would show up as -240.
        EXPECT_EQ(int32_t(plat::riff::GetU32(header + 8)), kHeight);
        // Offset 20 is biSizeImage, here 307200; rows of 320 * 4 bytes need no padding.
        EXPECT_EQ(plat::riff::GetU32(header + 20), uint32_t(kWidth) * kHeight * 4);
        testsupport::RiffWalker walker;
        walker.Walk(path);
        // An empty chunk holds no picture, so the first one with data is taken.
        const auto chunk = std::find_if(avi.stream[0].chunks.begin(), avi.stream[0].chunks.end(),
                                        [](const testsupport::AviStreamChunk& k) { return k.size > 0; });
        ASSERT_NE(chunk, avi.stream[0].chunks.end());
        // The 8 bytes skipped are the chunk's id and size, four each, which come before its data.
        const std::string bits = walker.ReadAt(chunk->offset + 8, chunk->size);
        ASSERT_EQ(bits.size(), size_t(kWidth) * kHeight * 4);
        // The serial is read anew from the stored bytes, so this check does not lean on what
        // ffmpeg decoded.
        const int32_t stored = plat::SyntheticEngine::ReadFrameSerial(header, reinterpret_cast<const uint8_t*>(bits.data()));
        ASSERT_EQ(engine.pictures.count(stored), 1u);
        size_t wrong = 0, fourth = 0;
        for (int32_t k = 0; k < kHeight; ++k)
            for (int32_t x = 0; x < kWidth; ++x) {
                const auto* p = reinterpret_cast<const uint8_t*>(bits.data()) + (size_t(k) * kWidth + size_t(x)) * 4;
                // Stored row k is row 239 - k of the upright picture: the first row in the file is
                // the bottom one.
                const uint32_t want = engine.pictures[stored][size_t(kHeight - 1 - k) * kWidth + size_t(x)];
                // Compares the three colour bytes exactly, as nothing was compressed; the fourth
                // is counted apart so that a failure tells which of the two went wrong.
                wrong += (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) != want;
                fourth += p[3] != 0;
            }
        EXPECT_EQ(wrong, 0u) << "stored rows are not the picture bottom-up";
        EXPECT_EQ(fourth, 0u) << "the fourth byte is stored";
    }
}

std::vector<Param> AllParams()
{
    std::vector<Param> out;
    for (const Case& c : kCases)
        for (Order o : {Order::BottomUp, Order::TopDown})
            out.push_back({c, o});
    return out;
}

// GoogleTest allows only letters, digits and underscores in these names and they must be unique,
// so the order is added without the space and hyphen that PrintTo uses.
INSTANTIATE_TEST_SUITE_P(EveryType, FrameOrientation, ::testing::ValuesIn(AllParams()), [](const auto& info) {
    return std::string(info.param.c.name) + (info.param.order == Order::TopDown ? "TopDown" : "BottomUp");
});

} // namespace
