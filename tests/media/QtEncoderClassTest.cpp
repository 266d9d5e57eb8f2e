// The QuickTime movie encoder: its rules as tables, and movies written
// through the mov muxer read back with ffprobe.
#include "media/QtEncoderClass.h"

#include "support/BusyPictures.h"
#include "support/FfprobePackets.h"
#include "support/TestSupport.h"

#include "support/BuildTreeSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <tuple>
#include <vector>

namespace {

// The system layer for every test here: the encoder asks for the processor count and the program folder.
const auto* const kSystem = testsupport::InstallBuildTreeSystem();

using plat::qt::Fcc;

struct QtLayer {
    QtLayer() { EXPECT_TRUE(QtSdkStartup()); }
    ~QtLayer() { QtSdkShutdown(); }
};

// The packets of a stream, counted by reading them (a fragmented movie's
// header holds no sample count).
std::string PacketCount(const std::string& file, const std::string& stream)
{
    return testsupport::RunProgram({"ffprobe", "-v", "error", "-count_packets", "-select_streams", stream,
                                    "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", file})
        .out;
}

std::vector<uint32_t> Codes(const QtCodecList& list)
{
    std::vector<uint32_t> codes;
    for (const auto& r : list)
        codes.push_back(r.code);
    return codes;
}

TEST(QtEncoderRules, QualityStepsFromPercent)
{
    const std::pair<int32_t, uint32_t> cases[] = {{60, 512},  {88, 1023}, {150, 512}, {-50, 512}, {-10, 0},
                                                  {12, 0},    {13, 256},  {37, 256},  {38, 512},  {62, 512},
                                                  {63, 768},  {112, 1023}, {113, 1024}, {137, 1024}, {138, 512}};
    for (const auto& [percent, quality] : cases)
        EXPECT_EQ(TQtEncoderClass::QualityForPercent(percent), quality) << percent;
}

TEST(QtEncoderRules, VideoFormatFieldsAndNames)
{
    TQtEncoderClass e;
    e.SetVideoFormat(641, 480, 1000000, 24, 30, Fcc("mp4v"), 4, 60);
    EXPECT_EQ(e.frameDuration, 33);
    EXPECT_EQ(e.keyFrameInterval, 120);
    EXPECT_EQ(e.averageDataRate, 125000);
    EXPECT_EQ(e.sourceStride, 1924);
    EXPECT_EQ(e.lastRowOffset, 1924 * 479);
    EXPECT_TRUE(e.videoEnabled);

    // Without the layer nothing opens or closes.
    QtSdkShutdown();
    EXPECT_EQ(e.Open("  /nowhere/capture "), -1);
    EXPECT_EQ(e.fileName, "/nowhere/capture.mov");
    EXPECT_EQ(e.Close(), -1);
    TQtEncoderClass other;
    EXPECT_EQ(other.Open("/nowhere/a.b/capture.avi"), -1);
    EXPECT_EQ(other.fileName, "/nowhere/a.b/capture.avi");
}

// Frames made close together (an engine that woke late) meet on one grid
// place; the later one goes on the next. Pushed on without a bound, every
// such meeting put the rest of the movie a frame further ahead of its
// sound: a frame whose next place has not begun by the recording's time
// does not fit.
TEST(QtEncoderRules, AFrameFitsTheGridOnlyWhereItsPlaceHasBegun)
{
    struct Case {
        const char* what;
        int64_t lastSlot;
        int32_t timeMs, nowMs;
        int64_t slot;
        bool fits;
    } cases[] = {
        {"the first frame", -1, 0, 0, 0, true},
        {"its own place", 3, 300, 300, 4, true},
        {"a late tick: its own place", 3, 300, 900, 4, true},
        {"its place taken, the next begun", 4, 300, 334, 5, true},
        {"its place taken, the next not yet begun", 4, 300, 320, 5, false},
        {"two places ahead of the time", 6, 300, 400, 7, false},
        {"before the start", -1, -40, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TQtEncoderClass::GridSlot(c.lastSlot, 15, c.timeMs), c.slot);
        TQtEncoderClass e;
        e.SetVideoFormat(320, 240, 1000000, 24, 15, Fcc("avc1"), 4, 60);
        e.plannedSlot = c.lastSlot;
        EXPECT_EQ(e.FrameFits(c.timeMs, c.nowMs), c.fits);
    }
}

TEST(QtEncoderRules, AudioFormatTakesOnlyPcm8Or16)
{
    plat::riff::WaveFormatEx f{1, 2, 44100, 44100 * 6, 6, 24, 0};
    TQtEncoderClass e;
    EXPECT_FALSE(e.SetAudioFormat(Fcc("ima4"), &f));
    EXPECT_EQ(e.audioCodec, Fcc("ima4"));
    EXPECT_FALSE(e.audioEnabled);
    f = {1, 2, 44100, 0, 0, 16, 22};
    EXPECT_TRUE(e.SetAudioFormat(Fcc("alaw"), &f));
    EXPECT_TRUE(e.audioEnabled);
    EXPECT_EQ(e.pcmFormat.nBlockAlign, 4);
    EXPECT_EQ(e.pcmFormat.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(e.pcmFormat.cbSize, 0);
}

TEST(QtEncoderRules, EstimatedAudioBitrates)
{
    const plat::riff::WaveFormatEx f{1, 2, 44100, 176400, 4, 16, 0};
    EXPECT_EQ(TQtEncoderClass::EstimateAudioBitrate(Fcc("MAC3"), f), 235200u);
    EXPECT_EQ(TQtEncoderClass::EstimateAudioBitrate(Fcc("MAC6"), f), 117600u);
    EXPECT_EQ(TQtEncoderClass::EstimateAudioBitrate(Fcc("ima4"), f), 374850u);
    EXPECT_EQ(TQtEncoderClass::EstimateAudioBitrate(Fcc("alaw"), f), 705600u);
    EXPECT_EQ(TQtEncoderClass::EstimateAudioBitrate(Fcc("ulaw"), f), 705600u);
    EXPECT_EQ(TQtEncoderClass::EstimateAudioBitrate(kQtMp3Codec, f), 0u);
}

TEST(QtEncoderRules, LayerStartNeedsVersionSeven)
{
    const std::pair<int32_t, bool> versions[] = {
        {0x06508000, false}, {0x06FFFFFF, false}, {0x07000000, true}, {0x07608000, true}, {-1, false}};
    for (const auto& [version, fits] : versions)
        EXPECT_EQ(QtLayerVersionFits(version), fits) << std::hex << version;
    EXPECT_TRUE(QtSdkStartup());
    EXPECT_TRUE(QtSdkStartup());
    EXPECT_TRUE(QtAvailable);
    QtSdkShutdown();
    QtSdkShutdown();
    EXPECT_FALSE(QtAvailable);
}

TEST(QtEncoderRules, ListsWithoutTheLayerHoldEveryEntry)
{
    QtSdkShutdown();
    TQtMp3EncoderClass e;
    QtCodecList audio, video;
    e.BuildAudioCodecList(&audio);
    e.BuildVideoCodecList(&video);
    EXPECT_EQ(Codes(audio), (std::vector<uint32_t>{Fcc("MAC3"), Fcc("ima4"), Fcc("alaw"), Fcc("ulaw"), Fcc("MAC6"),
                                                   kQtMp3Codec}));
    EXPECT_EQ(video.size(), 19u);
    EXPECT_EQ(TQtEncoderClass::GetCodecCode(&video, -1), 0u);
    EXPECT_EQ(TQtEncoderClass::GetCodecCode(&video, int(video.size())), 0u);
    EXPECT_EQ(TQtEncoderClass::GetCodecCode(nullptr, 0), 0u);
    EXPECT_EQ(TQtEncoderClass::FindCodecIndex(nullptr, Fcc("avc1")), -1);
    TQtEncoderClass base;
    QtCodecList baseAudio;
    base.BuildAudioCodecList(&baseAudio);
    EXPECT_EQ(base.GetDefaultAudioCodecIndex(&baseAudio), 0); // MACE 3:1
}

TEST(QtEncoderRules, ListsWithTheLayerHoldWhatEncodes)
{
    QtLayer layer;
    TQtMp3EncoderClass e;
    QtCodecList audio, video;
    e.BuildAudioCodecList(&audio);
    e.BuildVideoCodecList(&video);
    EXPECT_EQ(Codes(audio), (std::vector<uint32_t>{Fcc("ima4"), Fcc("alaw"), Fcc("ulaw"), kQtMp3Codec}));
    EXPECT_EQ(audio.back().name, "MPEG Layer 3");
    EXPECT_EQ(Codes(video),
              (std::vector<uint32_t>{Fcc("avc1"), Fcc("h263"), Fcc("mp4v"), Fcc("rle "), Fcc("mjpa"), Fcc("jpeg"),
                                     Fcc("tga "), Fcc("png "), Fcc("tiff"), Fcc("yuv2"), Fcc("dvc "), Fcc("dvcp"),
                                     Fcc("dvpp")}));
    std::string name = "kept";
    EXPECT_EQ(e.GetDefaultCodec(1, &name), kQtMp3Codec);
    EXPECT_EQ(name, "MPEG Layer 3");
    e.processorCount = 1;
    EXPECT_EQ(e.GetDefaultCodec(2, &name), Fcc("mp4v"));
    EXPECT_EQ(name, "MPEG-4 Video");
    e.processorCount = 2;
    EXPECT_EQ(e.GetDefaultCodec(2, &name), Fcc("avc1"));
    EXPECT_EQ(e.GetDefaultCodec(3, &name), 0u);
    EXPECT_EQ(name, "H.264");
    TQtEncoderClass base;
    QtCodecList baseAudio;
    base.BuildAudioCodecList(&baseAudio);
    EXPECT_EQ(TQtEncoderClass::GetCodecCode(&baseAudio, base.GetDefaultAudioCodecIndex(&baseAudio)), Fcc("ima4"));
}

// ---- movies read back ----

// A bottom-up frame whose rows and columns step with the frame number.
std::vector<uint8_t> Frame(int w, int h, int depth, int n)
{
    const int stride = ((w * depth + 31) / 32) * 4;
    std::vector<uint8_t> bits(size_t(stride) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = bits.data() + y * stride + x * (depth / 8);
            p[0] = uint8_t(x + n * 3), p[1] = uint8_t(y + n);
            if (depth >= 24) // a 16-bit pixel has two bytes
                p[2] = uint8_t(x ^ y);
        }
    return bits;
}

std::vector<uint8_t> Tone(uint32_t rate, uint16_t channels, double seconds)
{
    std::vector<uint8_t> pcm(size_t(rate * seconds) * channels * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        const int16_t v = int16_t(8000 * std::sin(double(i / channels) * 2 * M_PI * 1000 / rate));
        pcm[2 * i] = uint8_t(v), pcm[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    return pcm;
}

// ffprobe's average frame rate "n/d" as a number.
double FrameRate(const std::string& file)
{
    const std::string r = testsupport::FfprobeEntry(file, "v:0", "stream=avg_frame_rate");
    const size_t slash = r.find('/');
    const double d = slash == std::string::npos ? 1 : std::atof(r.c_str() + slash + 1);
    return d > 0 ? std::atof(r.c_str()) / d : -1;
}

struct MovieCase {
    const char* label;
    uint32_t video;
    int width, height, depth;
    uint32_t audio;
    const char* videoCodec; // ffprobe's names
    const char* audioCodec;
    uint32_t rate;
};

class QtMovieReadBack : public ::testing::TestWithParam<MovieCase> {
protected:
    void SetUp() override
    {
        if (!testsupport::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffprobe is not installed";
    }
    QtLayer layer;
    testsupport::TempDir tmp;
};

TEST_P(QtMovieReadBack, FramesSoundCutAndUserData)
{
    const MovieCase& c = GetParam();
    const std::string path = tmp.file("movie");
    const int fps = 15;
    {
        TQtMp3EncoderClass e;
        e.SetVideoFormat(c.width, c.height, 800000, c.depth, fps, c.video, 2, 60);
        const plat::riff::WaveFormatEx pcm{1, 2, c.rate, c.rate * 4, 4, 16, 0};
        ASSERT_TRUE(e.SetAudioFormat(c.audio, &pcm, 128, 7));
        e.SetMetadata(" A title ", "An author", "(c) us", "a comment", "info");
        ASSERT_EQ(e.Open(path), 0);
        // Two seconds of frames, three of sound fed in buffers from the other thread's side.
        for (int n = 0; n < 2 * fps; ++n)
            ASSERT_EQ(e.AddVideoFrame(Frame(c.width, c.height, c.depth, n).data(), n * 1000 / fps), 0) << n;
        const std::vector<uint8_t> sound = Tone(c.rate, 2, 3.0);
        const uint32_t buffer = c.rate / 10 * 4;
        for (size_t at = 0; at < sound.size(); at += buffer)
            ASSERT_EQ(e.AddAudio(sound.data() + at, uint32_t(std::min<size_t>(buffer, sound.size() - at))), 0);
        ASSERT_EQ(e.Close(), 0);
    }
    const std::string file = path + ".mov";
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=codec_name"), c.videoCodec);
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=width"), std::to_string(c.width));
    EXPECT_EQ(testsupport::FfprobeEntry(file, "v:0", "stream=height"), std::to_string(c.height));
    EXPECT_EQ(PacketCount(file, "v:0"), "30\n");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "a:0", "stream=codec_name"), c.audioCodec);
    EXPECT_EQ(testsupport::FfprobeEntry(file, "a:0", "stream=sample_rate"), std::to_string(c.rate));
    // Packets of reordered video carry no durations; the stream's own tells.
    const double videoEnd = testsupport::ParseNumber(testsupport::FfprobeEntry(file, "v:0", "stream=duration"));
    EXPECT_NEAR(FrameRate(file), fps, 0.1);
    const double audioEnd = testsupport::EndOfLastPacket(file, "a:0");
    EXPECT_NEAR(videoEnd, 2.0, 0.07);
    // The three seconds of sound are cut to the picture's two.
    EXPECT_NEAR(audioEnd, videoEnd, 0.05);
    EXPECT_EQ(testsupport::FfprobeEntry(file, "", "format_tags=title"), "A title");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "", "format_tags=artist"), "An author"); // how ffprobe names ©aut
    EXPECT_EQ(testsupport::FfprobeEntry(file, "", "format_tags=copyright"), "(c) us");
    EXPECT_EQ(testsupport::FfprobeEntry(file, "", "format_tags=comment"), "a comment");
    const testsupport::ProcessResult decode = testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, QtMovieReadBack,
    ::testing::Values(MovieCase{"H264Mp3", Fcc("avc1"), 320, 240, 32, kQtMp3Codec, "h264", "mp3", 48000},
                      MovieCase{"Mpeg4Ima4", Fcc("mp4v"), 320, 240, 24, Fcc("ima4"), "mpeg4", "adpcm_ima_qt", 22050},
                      MovieCase{"MjpegAlaw", Fcc("mjpa"), 320, 240, 24, Fcc("alaw"), "mjpeg", "pcm_alaw", 22050},
                      MovieCase{"JpegUlaw", Fcc("jpeg"), 322, 240, 32, Fcc("ulaw"), "mjpeg", "pcm_mulaw", 44100},
                      MovieCase{"PngPcm", Fcc("png "), 160, 120, 24, Fcc("sowt"), "png", "pcm_s16le", 22050},
                      MovieCase{"AnimationMp3", Fcc("rle "), 160, 120, 16, kQtMp3Codec, "qtrle", "mp3", 24000},
                      MovieCase{"YuvIma4", Fcc("yuv2"), 160, 120, 32, Fcc("ima4"), "rawvideo", "adpcm_ima_qt", 44100},
                      MovieCase{"H263Alaw", Fcc("h263"), 352, 288, 24, Fcc("alaw"), "h263", "pcm_alaw", 8000},
                      MovieCase{"DvPalMp3", Fcc("dvcp"), 720, 576, 24, kQtMp3Codec, "dvvideo", "mp3", 48000}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- the movie header, atom by atom ----

uint32_t Be32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8
           | uint8_t(b[at + 3]);
}

// The atoms of b[from, to) whose path of types is `path`, as (offset, size).
std::vector<std::pair<size_t, size_t>> Atoms(const std::string& b, size_t from, size_t to,
                                             std::vector<uint32_t> path)
{
    std::vector<std::pair<size_t, size_t>> found;
    for (size_t at = from; at + 8 <= to;) {
        const size_t size = Be32(b, at);
        if (size < 8 || at + size > to)
            break;
        if (Be32(b, at + 4) == path.front()) {
            if (path.size() == 1)
                found.emplace_back(at, size);
            else
                for (auto& f : Atoms(b, at + 8, at + size, {path.begin() + 1, path.end()}))
                    found.push_back(f);
        }
        at += size;
    }
    return found;
}

// The text of a user data item (16-bit length, 16-bit language, text).
std::string TextOf(const std::string& b, std::pair<size_t, size_t> atom)
{
    const size_t length = size_t(uint8_t(b[atom.first + 8])) << 8 | uint8_t(b[atom.first + 9]);
    return b.substr(atom.first + 12, length);
}

struct QtPaceCase {
    const char* name;
    uint32_t codec;
    int slotsPerPicture; // 3: a game that draws a third of the frame rate
    int block;           // of the busy picture: smaller for the better coder; 0: a calm
                         // picture, for the key frames only (a busy one is all scene cuts)
    int bps = 2000000;
    // The pictures cost more than the rate pays even at the coarsest
    // quantiser: some are left out of the movie, never a key frame.
    bool costlierThanTheRate = false;
};

class QtMoviePace : public ::testing::TestWithParam<QtPaceCase> {};

// Every rate-steered codec carries the asked rate and key interval per
// second, whatever share of the slots the game fills.
TEST_P(QtMoviePace, CarriesTheAskedRateAndKeyInterval)
{
    const QtPaceCase c = GetParam();
    const int w = 352, h = 288, fps = 30, seconds = 10, bps = c.bps;
    QtLayer layer;
    testsupport::TempDir tmp;
    const std::string path = tmp.file("pace.mov");
    int64_t inFile = 0;
    {
        TQtEncoderClass e;
        e.SetVideoFormat(w, h, bps, 32, fps, c.codec, 2, 60);
        ASSERT_EQ(e.Open(path), 0);
        for (int slot = 0; slot < fps * seconds; slot += c.slotsPerPicture)
            ASSERT_EQ(e.AddVideoFrame((c.block ? testsupport::BusyBlocks(w, h, 32, slot, c.block) : Frame(w, h, 32, slot))
                                          .data(),
                                      slot * 1000 / fps),
                      0);
        ASSERT_EQ(e.Close(), 0);
        inFile = e.FramesInFile();
    }
    const testsupport::PacketPace pace = testsupport::PaceOf(path, "v:0");
    const int handedOver = (fps * seconds + c.slotsPerPicture - 1) / c.slotsPerPicture;
    EXPECT_EQ(inFile, pace.packets);
    if (c.costlierThanTheRate)
        EXPECT_LT(pace.packets, handedOver);
    else
        EXPECT_EQ(pace.packets, handedOver);
    if (c.block) {
        EXPECT_NEAR(pace.bitsPerSecond, bps, 0.2 * bps);
    }
    EXPECT_LE(pace.longestKeyGap, 2.0 + 1.0 / fps);
    RecordProperty("measured_bps", std::to_string(int64_t(pace.bitsPerSecond)));
}

INSTANTIATE_TEST_SUITE_P(Codecs, QtMoviePace,
                         ::testing::Values(QtPaceCase{"H264EverySlot", Fcc("avc1"), 1, 4},
                                           QtPaceCase{"H264ThirdOfSlots", Fcc("avc1"), 3, 4},
                                           QtPaceCase{"H264KeysThirdOfSlots", Fcc("avc1"), 3, 0},
                                           QtPaceCase{"Mpeg4EverySlot", Fcc("mp4v"), 1, 8},
                                           QtPaceCase{"Mpeg4ThirdOfSlots", Fcc("mp4v"), 3, 8},
                                           QtPaceCase{"H263ThirdOfSlots", Fcc("h263"), 3, 8},
                                           QtPaceCase{"Mpeg4CostlierThanTheRate", Fcc("mp4v"), 3, 8, 300000, true}),
                         [](const ::testing::TestParamInfo<QtPaceCase>& i) { return std::string(i.param.name); });

TEST(QtMovieHeader, TimeScaleUserDataAndMp3Description)
{
    QtLayer layer;
    testsupport::TempDir tmp;
    const std::string path = tmp.file("header.mov");
    {
        TQtMp3EncoderClass e;
        e.SetVideoFormat(160, 120, 400000, 32, 15, Fcc("avc1"), 2, 60);
        const plat::riff::WaveFormatEx pcm{1, 2, 48000, 192000, 4, 16, 0};
        ASSERT_TRUE(e.SetAudioFormat(kQtMp3Codec, &pcm, 128, 7));
        e.SetMetadata("Title", "Author", "Copyright", "Comment", "Information");
        ASSERT_EQ(e.Open(path), 0);
        const std::vector<uint8_t> sound = Tone(48000, 2, 1.0);
        for (int n = 0; n < 15; ++n)
            ASSERT_EQ(e.AddVideoFrame(Frame(160, 120, 32, n).data(), n * 1000 / 15), 0);
        ASSERT_EQ(e.AddAudio(sound.data(), uint32_t(sound.size())), 0);
        ASSERT_EQ(e.Close(), 0);
    }
    std::string b;
    {
        std::ifstream in(path, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto moov = Atoms(b, 0, b.size(), {Fcc("moov")});
    ASSERT_EQ(moov.size(), 1u);
    const size_t from = moov[0].first + 8, to = moov[0].first + moov[0].second;
    constexpr uint32_t kNam = 0xA96E616D, kAut = 0xA9617574, kCpy = 0xA9637079, kInf = 0xA9696E66, kCmt = 0xA9636D74;
    const auto info = Atoms(b, from, to, {Fcc("udta"), kInf});
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(TextOf(b, info[0]), "Information");
    const auto traks = Atoms(b, from, to, {Fcc("trak")});
    ASSERT_EQ(traks.size(), 2u);
    const std::pair<uint32_t, const char*> texts[] = {
        {kNam, "Title"}, {kAut, "Author"}, {kCpy, "Copyright"}, {kInf, "Information"}, {kCmt, "Comment"}};
    for (const auto& trak : traks) {
        const size_t tf = trak.first + 8, tt = trak.first + trak.second;
        for (const auto& [type, text] : texts) {
            const auto item = Atoms(b, tf, tt, {Fcc("udta"), type});
            ASSERT_EQ(item.size(), 1u) << plat::qt::FccText(type);
            EXPECT_EQ(TextOf(b, item[0]), text);
        }
        const auto hdlr = Atoms(b, tf, tt, {Fcc("mdia"), Fcc("hdlr")});
        ASSERT_EQ(hdlr.size(), 1u);
        const uint32_t handler = Be32(b, hdlr[0].first + 16);
        const auto mdhd = Atoms(b, tf, tt, {Fcc("mdia"), Fcc("mdhd")});
        ASSERT_EQ(mdhd.size(), 1u);
        const uint32_t scale = Be32(b, mdhd[0].first + 20); // version 0: after the two dates
        if (handler == Fcc("vide")) {
            EXPECT_EQ(scale, 1000u);
            continue;
        }
        EXPECT_EQ(handler, Fcc("soun"));
        EXPECT_EQ(scale, 48000u);
        const auto stsd = Atoms(b, tf, tt, {Fcc("mdia"), Fcc("minf"), Fcc("stbl"), Fcc("stsd")});
        ASSERT_EQ(stsd.size(), 1u);
        const size_t entry = stsd[0].first + 16;
        EXPECT_EQ(Be32(b, entry + 4), 0x6D730055u); // "ms" 0x0055
        EXPECT_EQ(uint8_t(b[entry + 17]), 1);         // version 1
        // After the 16 bytes of version 1: the "wave" extension of 68 bytes.
        const auto wave = Atoms(b, entry + 52, entry + Be32(b, entry), {Fcc("wave")});
        ASSERT_EQ(wave.size(), 1u);
        EXPECT_EQ(wave[0].second, 8u + 68u);
        EXPECT_EQ(Be32(b, wave[0].first + 12), Fcc("frma"));
    }
    // Still a movie that plays, with its length.
    EXPECT_NEAR(testsupport::ParseNumber(testsupport::FfprobeEntry(path, "", "format=duration")), 1.0, 0.1);
    EXPECT_EQ(testsupport::FfprobeEntry(path, "a:0", "stream=codec_name"), "mp3");
    const testsupport::ProcessResult decode = testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "");
}

// Frames taken on a real clock come a little early or late: the movie
// still plays them one after another at its rate.
TEST(QtMovieTimes, FramesTakenLateOrEarlyDecodeInOrder)
{
    QtLayer layer;
    testsupport::TempDir tmp;
    const std::string path = tmp.file("jitter.mov");
    const int fps = 30;
    {
        TQtMp3EncoderClass e;
        e.SetVideoFormat(160, 120, 400000, 32, fps, Fcc("avc1"), 2, 60);
        ASSERT_EQ(e.Open(path), 0);
        // Late by up to two thirds of a frame, every third frame.
        for (int n = 0; n < 3 * fps; ++n)
            ASSERT_EQ(e.AddVideoFrame(Frame(160, 120, 32, n).data(), n * 1000 / fps + (n % 3 == 1 ? 22 : 0)), 0);
        ASSERT_EQ(e.Close(), 0);
    }
    EXPECT_EQ(PacketCount(path, "v:0"), "90\n");
    // The level is the one of 160x120 at 30 frames a second (1.3), not at
    // the time scale's 1000 (3.1).
    EXPECT_LT(std::atoi(testsupport::FfprobeEntry(path, "v:0", "stream=level").c_str()), 30);
    const testsupport::ProcessResult decode = testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "");
}

// A session that keeps its first frame in the coding (or the close's
// completion) until the test lets it go, then codes it as the real one does.
class HeldSession final : public plat::qt::CompressionSession {
public:
    enum class HoldAt { FirstFrame, Completion };
    explicit HeldSession(std::unique_ptr<plat::qt::CompressionSession> inner, HoldAt at = HoldAt::FirstFrame)
        : m_inner(std::move(inner)), m_at(at)
    {
    }
    std::promise<void> entered;
    std::shared_future<void> open;

    plat::qt::OSErr EncodeFrame(const plat::qt::PixelBuffer& buffer, int64_t displayTime, int64_t duration,
                                uint32_t flags) override
    {
        if (m_at == HoldAt::FirstFrame)
            Hold();
        return m_inner->EncodeFrame(buffer, displayTime, duration, flags);
    }
    plat::qt::OSErr CompleteFrames(bool all, int64_t until, int64_t next) override
    {
        if (m_at == HoldAt::Completion)
            Hold();
        return m_inner->CompleteFrames(all, until, next);
    }

private:
    void Hold()
    {
        if (m_held)
            return;
        m_held = true;
        entered.set_value();
        open.wait_for(std::chrono::seconds(5)); // bounded: a lock held here fails the test, not hangs it
    }
    std::unique_ptr<plat::qt::CompressionSession> m_inner;
    HoldAt m_at;
    bool m_held = false;
};

// The capture codes frames on a thread of its own: sound going in meanwhile
// (the audio thread, or the click sound of the frame tick) does not wait for
// the coding of a frame, and both reach the file.
TEST(QtMovieThreads, SoundGoesInWhileAFrameIsBeingCoded)
{
    QtLayer layer;
    testsupport::TempDir tmp;
    const std::string path = tmp.file("threads.mov");
    {
        TQtMp3EncoderClass e;
        e.SetVideoFormat(160, 120, 400000, 32, 15, Fcc("avc1"), 2, 60);
        const plat::riff::WaveFormatEx pcm{1, 2, 22050, 22050 * 4, 4, 16, 0};
        ASSERT_TRUE(e.SetAudioFormat(Fcc("sowt"), &pcm, 128, 7));
        ASSERT_EQ(e.Open(path), 0);
        auto held = std::make_unique<HeldSession>(std::move(e.compressionSession));
        HeldSession* session = held.get();
        e.compressionSession = std::move(held);
        std::promise<void> opener;
        session->open = opener.get_future().share();
        std::future<void> entered = session->entered.get_future();
        std::future<int16_t> frame = std::async(std::launch::async, [&] {
            int16_t s = 0;
            for (int n = 0; n < 15 && s == 0; ++n)
                s = e.AddVideoFrame(Frame(160, 120, 32, n).data(), n * 1000 / 15);
            return s;
        });
        entered.wait();
        const std::vector<uint8_t> sound = Tone(22050, 2, 1.0);
        std::future<int16_t> added = std::async(std::launch::async, [&] {
            return e.AddAudio(sound.data(), uint32_t(sound.size()));
        });
        EXPECT_EQ(added.wait_for(std::chrono::seconds(4)), std::future_status::ready)
            << "the sound waited for the coder";
        opener.set_value();
        EXPECT_EQ(added.get(), 0);
        EXPECT_EQ(frame.get(), 0);
        ASSERT_EQ(e.Close(), 0);
    }
    EXPECT_EQ(PacketCount(path, "v:0"), "15\n");
    EXPECT_NEAR(testsupport::EndOfLastPacket(path, "a:0"), 1.0, 0.1);
}

// The close completes the coder's last frames without holding the movie:
// sound that comes meanwhile is refused at once, as after the close, and
// never reaches a sound track that is being finished. Both sound paths.
TEST(QtMovieThreads, SoundThatComesWhileTheMovieClosesIsRefused)
{
    for (const uint32_t codec : {Fcc("sowt"), kQtMp3Codec}) {
        SCOPED_TRACE(plat::qt::FccText(codec));
        QtLayer layer;
        testsupport::TempDir tmp;
        const std::string path = tmp.file("closing.mov");
        const std::vector<uint8_t> sound = Tone(22050, 2, 1.0);
        {
            TQtMp3EncoderClass e;
            e.SetVideoFormat(160, 120, 400000, 32, 15, Fcc("avc1"), 2, 60);
            const plat::riff::WaveFormatEx pcm{1, 2, 22050, 22050 * 4, 4, 16, 0};
            ASSERT_TRUE(e.SetAudioFormat(codec, &pcm, 128, 7));
            ASSERT_EQ(e.Open(path), 0);
            for (int n = 0; n < 15; ++n)
                ASSERT_EQ(e.AddVideoFrame(Frame(160, 120, 32, n).data(), n * 1000 / 15), 0);
            ASSERT_EQ(e.AddAudio(sound.data(), uint32_t(sound.size())), 0);
            auto held = std::make_unique<HeldSession>(std::move(e.compressionSession), HeldSession::HoldAt::Completion);
            HeldSession* session = held.get();
            e.compressionSession = std::move(held);
            std::promise<void> opener;
            session->open = opener.get_future().share();
            std::future<void> entered = session->entered.get_future();
            std::future<int16_t> closed = std::async(std::launch::async, [&] { return e.Close(); });
            entered.wait();
            std::future<int16_t> late = std::async(std::launch::async, [&] {
                return e.AddAudio(sound.data(), uint32_t(sound.size()));
            });
            EXPECT_EQ(late.wait_for(std::chrono::seconds(4)), std::future_status::ready)
                << "the sound waited for the close";
            opener.set_value();
            EXPECT_EQ(late.get(), -1);
            EXPECT_EQ(closed.get(), 0);
        }
        EXPECT_EQ(PacketCount(path, "v:0"), "15\n");
        EXPECT_NEAR(testsupport::EndOfLastPacket(path, "a:0"), 1.0, 0.1);
    }
}

// The file as a kill would leave it, at any moment of a recording with
// reordered frames and sound: it decodes without a word, up to shortly
// before that moment.
TEST(QtMovieFragments, FileAsLeftMidRecordingDecodesToNearItsEnd)
{
    QtLayer layer;
    testsupport::TempDir tmp;
    const std::string path = tmp.file("growing.mov");
    const int fps = 30;
    TQtMp3EncoderClass e;
    e.SetVideoFormat(160, 120, 400000, 32, fps, Fcc("avc1"), 2, 60);
    const plat::riff::WaveFormatEx pcm{1, 2, 48000, 192000, 4, 16, 0};
    ASSERT_TRUE(e.SetAudioFormat(kQtMp3Codec, &pcm, 128, 7));
    ASSERT_EQ(e.Open(path), 0);
    const std::vector<uint8_t> second = Tone(48000, 2, 1.0);
    for (int n = 0; n < 4 * fps; ++n) {
        ASSERT_EQ(e.AddVideoFrame(Frame(160, 120, 32, n).data(), n * 1000 / fps), 0);
        if (n % 3 == 0) {
            ASSERT_EQ(e.AddAudio(second.data(), 192000 / 10), 0);
        }
        if (n % 20 != 19 || n < 30)
            continue;
        SCOPED_TRACE(n);
        const std::string copy = tmp.file("copy.mov");
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        const testsupport::ProcessResult decode =
            testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", copy, "-f", "null", "-"});
        EXPECT_EQ(decode.exitCode, 0);
        EXPECT_EQ(decode.err, "");
        // Behind by the coder's delay (its look-ahead and reordering, half
        // a second here) and at most one fragment.
        const double at = double(n + 1) / fps;
        EXPECT_GT(testsupport::ReachOf(copy, "v:0"), at - 1.5);
        EXPECT_GT(testsupport::ReachOf(copy, "a:0"), at - 1.5);
    }
    EXPECT_EQ(e.Close(), 0);
}

// The video samples of a fragmented movie as its fragments give them:
// start (the fragment's base time, then the durations before) and duration,
// in the track's time scale.
struct Sample {
    int64_t start, duration;
};

std::vector<Sample> VideoSamples(const std::string& b)
{
    uint32_t video = 0;
    for (const auto& trak : Atoms(b, 0, b.size(), {Fcc("moov"), Fcc("trak")})) {
        const size_t tf = trak.first + 8, tt = trak.first + trak.second;
        const auto hdlr = Atoms(b, tf, tt, {Fcc("mdia"), Fcc("hdlr")});
        const auto tkhd = Atoms(b, tf, tt, {Fcc("tkhd")});
        if (hdlr.size() == 1 && tkhd.size() == 1 && Be32(b, hdlr[0].first + 16) == Fcc("vide"))
            video = Be32(b, tkhd[0].first + (b[tkhd[0].first + 8] == 1 ? 28 : 20));
    }
    std::vector<Sample> samples;
    for (const auto& traf : Atoms(b, 0, b.size(), {Fcc("moof"), Fcc("traf")})) {
        const size_t from = traf.first + 8, to = traf.first + traf.second;
        const auto tfhd = Atoms(b, from, to, {Fcc("tfhd")});
        const auto tfdt = Atoms(b, from, to, {Fcc("tfdt")});
        if (tfhd.size() != 1 || tfdt.size() != 1 || Be32(b, tfhd[0].first + 12) != video)
            continue;
        const uint32_t hf = Be32(b, tfhd[0].first + 8) & 0xFFFFFF;
        const size_t fields = tfhd[0].first + 16 + (hf & 0x1 ? 8 : 0) + (hf & 0x2 ? 4 : 0);
        const int64_t byDefault = hf & 0x8 ? Be32(b, fields) : -1;
        const size_t base = tfdt[0].first + 12;
        int64_t at = b[tfdt[0].first + 8] == 1 ? int64_t(Be32(b, base)) << 32 | Be32(b, base + 4) : Be32(b, base);
        for (const auto& trun : Atoms(b, from, to, {Fcc("trun")})) {
            const uint32_t rf = Be32(b, trun.first + 8) & 0xFFFFFF, n = Be32(b, trun.first + 12);
            size_t p = trun.first + 16 + (rf & 0x1 ? 4 : 0) + (rf & 0x4 ? 4 : 0);
            const size_t step = 4 * size_t(!!(rf & 0x100) + !!(rf & 0x200) + !!(rf & 0x400) + !!(rf & 0x800));
            for (uint32_t i = 0; i < n; ++i, p += step) {
                const int64_t d = rf & 0x100 ? int64_t(Be32(b, p)) : byDefault;
                samples.push_back({at, d});
                at += d;
            }
        }
    }
    return samples;
}

// The recording is in the file from its first frame on: the movie writes
// the first frame as soon as it is coded and ends the first fragment with
// it (H.264 codes frames side by side without look-ahead: the first comes
// out after the few its threads hold). A second frame that comes late (a
// slow game) still stands at its own time, and the first frame's duration
// reaches it: the durations add up to the movie's length.
TEST(QtMovieFragments, FirstFrameIsInTheFileAtOnceAndTheNextKeepsItsTime)
{
    struct Case {
        const char* what;
        uint32_t codec;
        bool sound;
        int secondSlot; // the frame grid's place of the second frame
        int frames;     // frames given, enough for the coder to give the first
    } cases[] = {
        {"JPEG with sound, the next frame on the next place", Fcc("jpeg"), true, 1, 3},
        {"JPEG with sound, the next frame five places later", Fcc("jpeg"), true, 5, 3},
        {"PNG without sound, the next frame five places later", Fcc("png "), false, 5, 3},
        {"H.264 with sound, the next frame five places later", Fcc("avc1"), true, 5, 12},
    };
    constexpr int kFps = 30;
    QtLayer layer;
    testsupport::TempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp.file("first.mov"), copy = tmp.file("copy.mov");
        TQtMp3EncoderClass e;
        e.SetVideoFormat(160, 120, 400000, 32, kFps, c.codec, 2, 60);
        const plat::riff::WaveFormatEx pcm{1, 2, 48000, 192000, 4, 16, 0};
        const std::vector<uint8_t> sound = Tone(48000, 2, 1.0);
        if (c.sound) {
            ASSERT_TRUE(e.SetAudioFormat(kQtMp3Codec, &pcm, 128, 7));
        }
        ASSERT_EQ(e.Open(path), 0);
        if (c.sound) {
            ASSERT_EQ(e.AddAudio(sound.data(), uint32_t(sound.size())), 0);
        }
        // Frames taken on their places of the grid; the movie has them at the places' times.
        std::vector<int64_t> times;
        bool first = false;
        for (int n = 0; n < c.frames; ++n) {
            const int slot = n == 0 ? 0 : c.secondSlot + n - 1;
            times.push_back(slot * 1000 / kFps);
            ASSERT_EQ(e.AddVideoFrame(Frame(160, 120, 32, n).data(), (slot * 1000 + kFps - 1) / kFps), 0);
            if (first || e.FramesInFile() == 0)
                continue;
            // The coder has given its first frame, and the file already
            // decodes to it; the coders of single pictures give each at once.
            first = true;
            if (c.codec != Fcc("avc1")) {
                EXPECT_EQ(n, 0);
            }
            EXPECT_EQ(e.FramesInFile(), 1);
            std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
            EXPECT_EQ(testsupport::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                               "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", copy})
                          .out,
                      "1\n");
            const testsupport::ProcessResult early =
                testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", copy, "-f", "null", "-"});
            EXPECT_EQ(early.exitCode, 0);
            EXPECT_EQ(early.err, "");
        }
        EXPECT_TRUE(first);
        ASSERT_EQ(e.Close(), 0);
        const size_t count = times.size();
        const std::vector<testsupport::PacketTime> packets = testsupport::PacketTimes(path, "v:0");
        ASSERT_EQ(packets.size(), count);
        for (size_t i = 0; i < count; ++i)
            EXPECT_NEAR(packets[i].pts, double(times[i]) / 1000, 1e-6) << i;
        // Each sample lasts up to the next one's time (the video time scale is
        // the medium's 1000), the last one a frame.
        std::string b;
        {
            std::ifstream in(path, std::ios::binary);
            b.assign(std::istreambuf_iterator<char>(in), {});
        }
        const std::vector<Sample> samples = VideoSamples(b);
        ASSERT_EQ(samples.size(), count);
        std::vector<int64_t> ends(times.begin() + 1, times.end());
        ends.push_back(times.back() + 1000 / kFps);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(samples[i].start, times[i]) << i;
            EXPECT_EQ(samples[i].start + samples[i].duration, ends[i]) << i;
        }
        const testsupport::ProcessResult decode =
            testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
        EXPECT_EQ(decode.exitCode, 0);
        EXPECT_EQ(decode.err, "");
        if (c.sound) {
            EXPECT_NEAR(testsupport::EndOfLastPacket(path, "a:0"), double(ends.back()) / 1000, 0.03);
        }
    }
}

TEST(QtMovieRefusal, CodecAtASizeItCannotCodeDoesNotOpen)
{
    QtLayer layer;
    testsupport::TempDir tmp;
    for (uint32_t code : {Fcc("dvc "), Fcc("dvcp"), Fcc("h263"), Fcc("SVQ3")}) {
        TQtMp3EncoderClass e;
        e.SetVideoFormat(640, 480, 800000, 24, 15, code, 2, 60);
        EXPECT_NE(e.Open(tmp.file("refused")), 0) << plat::qt::FccText(code);
        EXPECT_NE(e.Close(), 0);
    }
    using P = plat::qt::VideoSizeProblem;
    const std::tuple<uint32_t, int32_t, int32_t, P> sizes[] = {
        {Fcc("dvc "), 640, 480, P::DvNtscOnly},  {Fcc("dvc "), 720, 480, P::Fits},
        {Fcc("dvcp"), 720, 480, P::DvPalOnly},   {Fcc("h263"), 640, 480, P::H263SizesOnly},
        {Fcc("h263"), 176, 144, P::Fits},        {Fcc("avc1"), 641, 480, P::EvenSizeOnly},
        {Fcc("avc1"), 0, 480, P::OutOfRange},    {Fcc("jpeg"), 641, 481, P::Fits},
        {Fcc("SVQ3"), 640, 480, P::NoEncoder},
    };
    for (const auto& [code, w, h, problem] : sizes)
        EXPECT_EQ(plat::qt::VideoSizeProblemOf(code, w, h), problem) << plat::qt::FccText(code) << " " << w << "x" << h;
}

TEST(QtMovieRefusal, NoFramesLeavesTheSoundWhole)
{
    QtLayer layer;
    testsupport::TempDir tmp;
    const std::string path = tmp.file("sound.mov");
    {
        TQtMp3EncoderClass e;
        e.SetVideoFormat(160, 120, 800000, 24, 15, Fcc("mp4v"), 2, 60);
        const plat::riff::WaveFormatEx pcm{1, 2, 22050, 88200, 4, 16, 0};
        ASSERT_TRUE(e.SetAudioFormat(Fcc("ima4"), &pcm, 64, 7));
        ASSERT_EQ(e.Open(path), 0);
        const std::vector<uint8_t> sound = Tone(22050, 2, 1.0);
        ASSERT_EQ(e.AddAudio(sound.data(), uint32_t(sound.size())), 0);
        ASSERT_EQ(e.Close(), 0);
    }
    EXPECT_NEAR(testsupport::EndOfLastPacket(path, "a:0"), 1.0, 0.01);
}

} // namespace
