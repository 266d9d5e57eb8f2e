// The Windows Media layer from outside: files the asf writer makes are read
// back with ffprobe (codecs, sizes, sample times, header texts), every listed
// WMA 8 format really encodes, and the marker pass leaves markers that
// ffprobe reads as chapters.
#include "platform/wmformat/WmFormat.h"

#include "platform/Platform.h"
#include "platform/riff/RiffFormats.h"
#include "support/BusyPictures.h"
#include "support/FileSizeLimit.h"
#include "support/FfprobePackets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <random>
#include <sstream>
#include <thread>

using namespace plat::wm;
using testsupport::FfprobeEntry;

namespace {

// Describes uncompressed RGB input the way a capture would hand it to the writer. No palette is
// passed, whatever the depth.
WM_MEDIA_TYPE RgbInput(int32_t width, int32_t height, uint16_t bits)
{
    VideoInfo v;
    v.width = width;
    v.height = height;
    v.bitCount = bits;
    // Rows are padded to 4 bytes: 321 pixels of 24 bits are 963 bytes, and (7704 + 31) / 32 * 4
    // makes 964. Times 241 rows this gives 232324 bytes.
    v.sizeImage = uint32_t(((width * bits + 31) / 32) * 4 * height);
    WM_MEDIA_TYPE t;
    t.majortype = WMMEDIATYPE_Video;
    // Depths other than 24 and 32 fall to RGB555. The refusal test's 8-bit input therefore carries
    // that subtype with a bit count of 8.
    t.subtype = bits == 24 ? WMMEDIASUBTYPE_RGB24 : bits == 32 ? WMMEDIASUBTYPE_RGB32 : WMMEDIASUBTYPE_RGB555;
    t.formattype = WMFORMAT_VideoInfo;
    t.format = MakeVideoInfoFormat(v, nullptr, 0);
    return t;
}

WM_MEDIA_TYPE PcmInput(uint32_t rate, uint16_t channels)
{
    // Always 16-bit samples: stereo at 22050 gives frames of 4 bytes and 88200 bytes a second.
    plat::riff::WaveFormatEx w{1, channels, rate, rate * channels * 2, uint16_t(channels * 2), 16, 0};
    WM_MEDIA_TYPE t;
    t.majortype = WMMEDIATYPE_Audio;
    t.subtype = WMMEDIASUBTYPE_PCM;
    t.formattype = WMFORMAT_WaveFormatEx;
    // 18 bytes are the 16 of the basic format plus the extension length, which stays 0 for PCM.
    t.format.assign(18, 0);
    plat::riff::WriteWaveFormat(t.format.data(), w, 18);
    return t;
}

class WmFormatFiles : public ::testing::Test {
protected:
    // Declared before platform, which keeps a raw pointer to it: members are destroyed in reverse
    // order, so the runtime goes after its user.
    std::unique_ptr<IWmFormat> runtime = CreateAvWmFormat();
    plat::ScopedPlatform platform{plat::Platform{.wmFormat = runtime.get()}};
    testsupport::TempDir tmp;

    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running, so the tests need no check
        // of their own.
        if (!testsupport::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffprobe is not installed";
    }

    // Makes a compressed stream by the codec's index in the installed list, 0 or 1. It uses EXPECT
    // because GoogleTest's ASSERT macros cannot return from a function with a result; after a
    // failure the config may be null, so some callers check it.
    std::unique_ptr<WmStreamConfig> VideoStream(int codec, int32_t w, int32_t h, int32_t fps, int32_t bps = 1000000)
    {
        std::unique_ptr<IWMCodecInfo3> info;
        EXPECT_EQ(WexCreateCodecInfo(info), S_OK);
        std::unique_ptr<WmStreamConfig> config;
        WmProfile scratch(WMT_VER_9_0);
        EXPECT_EQ(WexMakeVideoStream(config, info.get(), &scratch, codec, bps, 5000, w, h, fps, 80, 4, false, 1,
                                     0, 3 * bps, 5000),
                  S_OK);
        return config;
    }

    // The counterpart for uncompressed 16-bit sound, with the same need to check the result.
    std::unique_ptr<WmStreamConfig> PcmStream(uint32_t rate, uint16_t channels)
    {
        std::unique_ptr<WmStreamConfig> config;
        WmProfile scratch(WMT_VER_9_0);
        EXPECT_EQ(WexMakePcmStream(config, &scratch, rate, channels, 16), S_OK);
        return config;
    }

    // A profile of the given streams, numbered from 1.
    static WmProfile Profile(std::vector<WmStreamConfig*> streams)
    {
        // The order of the list matters to the callers: they address the first stream as input 0
        // and the second as input 1. The numbers are written into the caller's own configs.
        WmProfile p(WMT_VER_9_0);
        uint16_t n = 1;
        for (WmStreamConfig* s : streams) {
            s->SetStreamNumber(n++);
            EXPECT_EQ(p.AddStream(*s), S_OK);
        }
        return p;
    }
};

// A bottom-up 24-bit frame whose colour tells the frame.
std::vector<uint8_t> Frame(int32_t w, int32_t h, int k)
{
    // The same padding as in RgbInput, so the size handed to the writer agrees with the sizeImage
    // it was told.
    const int stride = ((w * 24 + 31) / 32) * 4;
    std::vector<uint8_t> bits(size_t(stride) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Bytes go blue, green, red, and the casts let values wrap: frame 37 has blue 259,
            // stored as 3. Neighbouring frames always differ, so none is a plain repeat of the
            // last.
            uint8_t* p = &bits[size_t(y) * stride + size_t(x) * 3];
            p[0] = uint8_t(k * 7), p[1] = uint8_t(x + k), p[2] = uint8_t(y);
        }
    return bits;
}

// ffprobe's lines of one entry for the stream's packets.
std::vector<std::string> PacketLines(const std::string& path, const std::string& stream, const std::string& entry)
{
    // The entry may name several fields, such as "pts_time,flags"; the csv output then puts them
    // on one line with a comma between.
    const auto r = testsupport::RunProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                            "packet=" + entry, "-of", "csv=p=0", path});
    std::istringstream in(r.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The order is part of the contract, since other tests pick the codecs by index: 0 for version 7
// and 1 for version 8.
TEST(WmCodecList, ListsOnlyWhatEncodesInAFixedOrder)
{
    auto info = CreateInstalledCodecInfo();
    uint32_t n = 0;
    ASSERT_EQ(info->GetCodecInfoCount(WMMEDIATYPE_Video, n), S_OK);
    ASSERT_EQ(n, 2u);
    std::string name;
    info->GetCodecName(WMMEDIATYPE_Video, 0, name);
    EXPECT_EQ(name, "Windows Media Video 7");
    info->GetCodecName(WMMEDIATYPE_Video, 1, name);
    EXPECT_EQ(name, "Windows Media Video 8");
    ASSERT_EQ(info->GetCodecInfoCount(WMMEDIATYPE_Audio, n), S_OK);
    ASSERT_EQ(n, 1u);
    info->GetCodecName(WMMEDIATYPE_Audio, 0, name);
    EXPECT_EQ(name, "Windows Media Audio 8");
    // WMA 8 has no variable-bit-rate formats here.
    ASSERT_EQ(info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 0, kVbrEnabledSetting, true), S_OK);
    // With the setting on, the list is empty rather than the call failing.
    ASSERT_EQ(info->GetCodecFormatCount(WMMEDIATYPE_Audio, 0, n), S_OK);
    EXPECT_EQ(n, 0u);
    // An unknown setting name is reported as such and not silently taken.
    EXPECT_EQ(info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 0, "_OTHER", true), NS_E_UNSUPPORTED_PROPERTY);
}

TEST_F(WmFormatFiles, EveryListedWmaFormatEncodes)
{
    std::unique_ptr<IWMCodecInfo3> info;
    ASSERT_EQ(WexCreateCodecInfo(info), S_OK);
    uint32_t formats = 0;
    ASSERT_EQ(info->GetCodecFormatCount(WMMEDIATYPE_Audio, 0, formats), S_OK);
    // Guards the loop below, which would pass without testing anything if the list were empty.
    ASSERT_GT(formats, 10u);
    for (uint32_t f = 0; f < formats; ++f) {
        std::unique_ptr<WmStreamConfig> config;
        std::string desc;
        ASSERT_EQ(info->GetCodecFormatDesc(WMMEDIATYPE_Audio, 0, f, config, desc), S_OK);
        SCOPED_TRACE(desc);
        // The listed format is what the file has to show in the end; the stream that is written is
        // made separately, from the index alone.
        const auto wf = plat::riff::ReadWaveFormat(config->GetMediaType().format.data(), 18);
        WmProfile scratch(WMT_VER_9_0);
        std::unique_ptr<WmStreamConfig> audio;
        ASSERT_EQ(WexMakeAudioStream(audio, info.get(), &scratch, 1500, 0, int32_t(f), false, 0), S_OK);
        WmProfile profile = Profile({audio.get()});
        auto writer = runtime->CreateWriter();
        const std::string path = tmp.file("a" + std::to_string(f) + ".wma");
        ASSERT_EQ(writer->SetProfile(profile), S_OK);
        ASSERT_EQ(writer->SetOutputFilename(path), S_OK);
        // The input is 22050 Hz stereo for every format, so where the listed rate or channel count
        // differs the writer has to convert.
        ASSERT_EQ(writer->SetInputProps(0, PcmInput(22050, 2)), S_OK);
        ASSERT_EQ(writer->BeginWriting(), S_OK);
        // Half a second of sound: 22050 frames of 4 bytes, halved, are 44100 bytes.
        std::vector<uint8_t> pcm(22050 * 4 / 2, 0x11);
        ASSERT_EQ(writer->WriteSample(0, 0, 0, pcm.data(), pcm.size()), S_OK);
        ASSERT_TRUE(writer->EndWriting().Ok());
        const auto r = testsupport::RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                                "stream=codec_name,sample_rate,channels,bit_rate", "-of", "csv=p=0",
                                                path});
        // Rate, channels and bit rate are all compared with the list, so an encoder that quietly
        // picks a neighbouring bit rate fails here.
        EXPECT_EQ(r.out, "wmav2," + std::to_string(wf.nSamplesPerSec) + "," + std::to_string(wf.nChannels) + "," +
                             std::to_string(config->GetBitrate()) + "\n");
    }
}

// One way to store the picture and what ffprobe should say of it. rawSubtype matters only when
// codec is -1, and the wanted size can be smaller than the given one.
struct VideoCase {
    int codec; // -1: uncompressed
    GUID rawSubtype;
    int32_t width, height;
    const char* codecName;
    const char* tag;
    int32_t wantWidth, wantHeight;
};

TEST_F(WmFormatFiles, VideoAndSoundAreStampedAndReadBack)
{
    const VideoCase cases[] = {
        {1, GUID_NULL, 320, 240, "wmv2", "WMV2", 320, 240},
        {0, GUID_NULL, 320, 240, "wmv1", "WMV1", 320, 240},
        {1, GUID_NULL, 321, 241, "wmv2", "WMV2", 320, 240}, // odd sizes lose a column and a row
        {-1, WMMEDIASUBTYPE_YUY2, 160, 120, "rawvideo", "YUY2", 160, 120},
        {-1, WMMEDIASUBTYPE_IYUV, 160, 120, "rawvideo", "IYUV", 160, 120},
        {-1, WMMEDIASUBTYPE_RGB24, 160, 120, "rawvideo", "YUY2", 160, 120}, // RGB is stored as YUY2
    };
    int n = 0;
    for (const VideoCase& c : cases) {
        // Names the case in a failure message, as all cases share the loop.
        SCOPED_TRACE(c.codecName + std::string(" ") + std::to_string(c.width));
        std::unique_ptr<WmStreamConfig> video;
        if (c.codec >= 0) {
            video = VideoStream(c.codec, c.width, c.height, 15);
        } else {
            WmProfile scratch(WMT_VER_9_0);
            ASSERT_EQ(WexMakeRawVideoStream(video, &scratch, c.rawSubtype, 0, 24, 0, 0, c.width, c.height, 15), S_OK);
        }
        ASSERT_TRUE(video);
        std::unique_ptr<WmStreamConfig> audio = PcmStream(22050, 2);
        ASSERT_TRUE(audio);
        WmProfile profile = Profile({video.get(), audio.get()});
        auto writer = runtime->CreateWriter();
        const std::string path = tmp.file("v" + std::to_string(n++) + ".wmv");
        ASSERT_EQ(writer->SetProfile(profile), S_OK);
        ASSERT_EQ(writer->SetOutputFilename(path), S_OK);
        uint32_t inputs = 0;
        ASSERT_EQ(writer->GetInputCount(inputs), S_OK);
        ASSERT_EQ(inputs, 2u);
        WM_MEDIA_TYPE t;
        ASSERT_EQ(writer->GetInputProps(0, t), S_OK);
        EXPECT_TRUE(t.majortype == WMMEDIATYPE_Video);
        // The input is 24-bit RGB whatever the stream stores, so the conversion to the stored
        // layout happens inside the writer.
        ASSERT_EQ(writer->SetInputProps(0, RgbInput(c.width, c.height, 24)), S_OK);
        ASSERT_EQ(writer->SetInputProps(1, PcmInput(22050, 2)), S_OK);
        // The letter outside ASCII checks that the text survives the change of encoding, as ASF
        // keeps its texts in UTF-16.
        ASSERT_EQ(writer->SetAttribute(0, "Title", WMT_ATTR_DATATYPE::WMT_TYPE_STRING, "Run ä"), S_OK);
        ASSERT_EQ(writer->SetAttribute(0, "Author", WMT_ATTR_DATATYPE::WMT_TYPE_STRING, "Me"), S_OK);
        ASSERT_EQ(writer->SetAttribute(0, "Copyright", WMT_ATTR_DATATYPE::WMT_TYPE_STRING, "(c) us"), S_OK);
        ASSERT_EQ(writer->SetAttribute(0, "Description", WMT_ATTR_DATATYPE::WMT_TYPE_STRING, "level 2"), S_OK);
        ASSERT_EQ(writer->SetSyncTolerance(500), S_OK);
        ASSERT_EQ(writer->BeginWriting(), S_OK);
        // Video at irregular times: 2 s of 15 fps with one frame late.
        std::vector<int64_t> timesMs;
        // Frame 10 would be due at 10 * 1000 / 15 = 666 ms and is handed in at 686.
        for (int k = 0; k < 30; ++k)
            timesMs.push_back(k * 1000 / 15 + (k == 10 ? 20 : 0));
        // Sound from a thread of its own, as the audio side delivers it.
        std::thread sound([&] {
            // 2205 frames at 22050 Hz are 100 ms. The sample times count in units of 100 ns, so
            // the step of 1000000 is 100 ms too, and 20 pieces make 2 s without a gap.
            std::vector<uint8_t> pcm(2205 * 4, 0x22);
            for (int b = 0; b < 20; ++b)
                EXPECT_EQ(writer->WriteSample(1, uint64_t(b) * 1000000, 0, pcm.data(), pcm.size()), S_OK);
        });
        for (int k = 0; k < 30; ++k) {
            const std::vector<uint8_t> bits = Frame(c.width, c.height, k);
            // Milliseconds times 10000 gives the 100 ns units the writer takes.
            EXPECT_EQ(writer->WriteSample(0, uint64_t(timesMs[size_t(k)]) * 10000, 0, bits.data(), bits.size()), S_OK);
        }
        // Both inputs must be finished before the flush and the end, or the counts below would
        // depend on the timing.
        sound.join();
        EXPECT_TRUE(writer->Flush().Ok());
        ASSERT_TRUE(writer->EndWriting().Ok());
        // Samples are counted by input, one for each accepted call: 30 pictures and 20 pieces of
        // sound.
        EXPECT_EQ(writer->SamplesWritten(0), 30u);
        EXPECT_EQ(writer->SamplesWritten(1), 20u);

        const auto streams = testsupport::RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                                      "stream=codec_name,codec_tag_string,width,height", "-of",
                                                      "csv=p=0", path});
        // Raw PCM has no four-letter tag, so ffprobe spells out the bytes of format tag 1. The
        // sound's line has no width or height.
        EXPECT_EQ(streams.out, std::string(c.codecName) + "," + c.tag + "," + std::to_string(c.wantWidth) + "," +
                                   std::to_string(c.wantHeight) + "\npcm_s16le,[1][0][0][0]\n");
        const auto tags = testsupport::RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                                   "format_tags=title,artist,copyright,comment", "-of",
                                                   "default=nw=1", path});
        // The attributes come back under ffprobe's names, Author as artist and Description as
        // comment, and in the order in which it prints them.
        EXPECT_EQ(tags.out, "TAG:copyright=(c) us\nTAG:comment=level 2\nTAG:artist=Me\nTAG:title=Run ä\n");
        // Each frame on its place of the frame grid, the late one on its own.
        std::vector<int64_t> placesMs;
        // The plain grid without the 20 ms: the late frame is expected at 666, not 686. The
        // division drops fractions, so frame 1 is at 66.
        for (int k = 0; k < 30; ++k)
            placesMs.push_back(k * 1000 / 15);
        const auto r = testsupport::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                "packet=pts_time", "-of", "csv=p=0", path});
        std::istringstream lines(r.out);
        std::vector<int64_t> got;
        // Rounded after the conversion, because a decimal such as 0.066 has no exact double and
        // cutting it could lose a millisecond.
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                got.push_back(std::llround(std::stod(line) * 1000));
        EXPECT_EQ(got, placesMs);
        // The end of the last packet is measured, not its start, so the full 2 s of sound must be
        // there.
        EXPECT_NEAR(testsupport::EndOfLastPacket(path, "a:0"), 2.0, 0.05);
        // Reading the headers proves little about the payload, so ffmpeg also decodes every stream
        // and throws the result away.
        const auto decode = testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
        EXPECT_EQ(decode.exitCode, 0) << decode.err;
    }
}

// Shows two moments of refusal: an input format is turned down when it is set, while a picture
// size that leaves nothing to code comes out at BeginWriting. In both cases no file may appear.
TEST_F(WmFormatFiles, AFormatTheEncoderRefusesFailsAtTheStartAndLeavesNoFile)
{
    std::unique_ptr<WmStreamConfig> video = VideoStream(1, 320, 240, 15);
    WmProfile profile = Profile({video.get()});
    auto writer = runtime->CreateWriter();
    const std::string path = tmp.file("bad.wmv");
    ASSERT_EQ(writer->SetProfile(profile), S_OK);
    ASSERT_EQ(writer->SetOutputFilename(path), S_OK);
    // 8-bit palette input is not taken.
    EXPECT_LT(writer->SetInputProps(0, RgbInput(320, 240, 8)), 0);
    // With its one input refused the writer has no format to start with, so the start fails as
    // well.
    EXPECT_LT(writer->BeginWriting(), 0);
    EXPECT_FALSE(std::filesystem::exists(path));

    // A picture of 1 x 1 has no even size left.
    std::unique_ptr<WmStreamConfig> tiny = VideoStream(1, 1, 1, 15);
    WmProfile p2 = Profile({tiny.get()});
    auto w2 = runtime->CreateWriter();
    ASSERT_EQ(w2->SetProfile(p2), S_OK);
    ASSERT_EQ(w2->SetOutputFilename(path), S_OK);
    // The input itself is accepted here; cutting 1 to an even size leaves 0, which is noticed only
    // at the start.
    ASSERT_EQ(w2->SetInputProps(0, RgbInput(1, 1, 24)), S_OK);
    EXPECT_LT(w2->BeginWriting(), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Covers the whole life of markers: an edit without changes, adding, reading back, removing, and
// then the paths that must not open.
TEST_F(WmFormatFiles, MarkersAddedAfterTheCloseAreReadBackAsChapters)
{
    std::unique_ptr<WmStreamConfig> video = VideoStream(1, 160, 120, 15);
    WmProfile profile = Profile({video.get()});
    const std::string path = tmp.file("m.wmv");
    {
        auto writer = runtime->CreateWriter();
        ASSERT_EQ(writer->SetProfile(profile), S_OK);
        ASSERT_EQ(writer->SetOutputFilename(path), S_OK);
        ASSERT_EQ(writer->SetInputProps(0, RgbInput(160, 120, 24)), S_OK);
        ASSERT_EQ(writer->SetAttribute(0, "Title", WMT_ATTR_DATATYPE::WMT_TYPE_STRING, "kept"), S_OK);
        ASSERT_EQ(writer->BeginWriting(), S_OK);
        // 45 frames at 15 a second make 3 s, so all marker times used below lie inside the
        // recording.
        for (int k = 0; k < 45; ++k) {
            const auto bits = Frame(160, 120, k);
            ASSERT_EQ(writer->WriteSample(0, uint64_t(k) * 10000000 / 15, 0, bits.data(), bits.size()), S_OK);
        }
        ASSERT_TRUE(writer->EndWriting().Ok());
    }
    // Kept to compare byte for byte after an edit that changes nothing.
    const std::string before = testsupport::ReadFileBytes(path);

    // Nothing changed: the file stays as it is.
    auto editor = runtime->CreateEditor();
    ASSERT_EQ(editor->Open(path), S_OK);
    // Starts at a wrong value so that a call which leaves it alone is noticed.
    uint16_t count = 99;
    ASSERT_EQ(editor->GetMarkerCount(count), S_OK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(editor->Flush(), S_OK);
    ASSERT_EQ(editor->Close(), S_OK);
    EXPECT_EQ(testsupport::ReadFileBytes(path), before);

    ASSERT_EQ(editor->Open(path), S_OK);
    // Added out of order on purpose; they are expected sorted by time. In units of 100 ns,
    // 25000000 is 2.5 s and 12340000 is 1.234 s.
    ASSERT_EQ(editor->AddMarker("third", 25000000), S_OK);
    ASSERT_EQ(editor->AddMarker("first", 5000000), S_OK);
    ASSERT_EQ(editor->AddMarker("Mörker 2", 12340000), S_OK);
    ASSERT_EQ(editor->Flush(), S_OK);
    ASSERT_EQ(editor->Close(), S_OK);

    const auto r = testsupport::RunProgram({"ffprobe", "-v", "error", "-show_chapters", "-show_entries",
                                            "chapter=start_time:chapter_tags=title", "-of", "csv=p=0", path});
    EXPECT_EQ(r.out, "0.500000,first\n1.234000,Mörker 2\n2.500000,third\n");
    // The title set by the writer must survive the marker pass, and so must all 45 pictures
    // counted below.
    EXPECT_EQ(FfprobeEntry(path, "", "format_tags=title"), "kept");
    EXPECT_EQ(testsupport::RunProgram({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                       "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path})
                  .out,
              "45\n");

    // Read back, one removed.
    ASSERT_EQ(editor->Open(path), S_OK);
    ASSERT_EQ(editor->GetMarkerCount(count), S_OK);
    ASSERT_EQ(count, 3);
    std::string name;
    uint64_t t = 0;
    // Indexes start at 0 and follow the time order, so 1 is the marker at 1.234 s although it was
    // added last.
    ASSERT_EQ(editor->GetMarker(1, name, t), S_OK);
    EXPECT_EQ(name, "Mörker 2");
    EXPECT_EQ(t, 12340000u);
    // Index 0 is "first", which leaves the other two in the list read back below.
    ASSERT_EQ(editor->RemoveMarker(0), S_OK);
    ASSERT_EQ(editor->Flush(), S_OK);
    ASSERT_EQ(editor->Close(), S_OK);
    const auto r2 = testsupport::RunProgram({"ffprobe", "-v", "error", "-show_entries", "chapter_tags=title", "-of", "csv=p=0", path});
    EXPECT_EQ(r2.out, "Mörker 2\nthird\n");
    // No private copy is left beside the file.
    size_t files = 0;
    // Compares the start of the name, so a working copy called "m.wmv" plus some ending would
    // raise the count to 2.
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
        files += e.path().filename().string().rfind("m.wmv", 0) == 0;
    EXPECT_EQ(files, 1u);

    EXPECT_LT(editor->Open(tmp.file("missing.wmv")), 0);

    // A link in the recording's place is neither read nor replaced.
    const std::string link = tmp.file("link.wmv");
    std::filesystem::create_symlink(path, link);
    // The link leads to a valid recording that opened a moment ago, so the refusal is for the link
    // and not for the content.
    EXPECT_LT(editor->Open(link), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

} // namespace

namespace {

// A game that delivers 10 frames a second to a profile of 30 with a key
// frame every 2 s: the key frames still come every 2 s of its time.
TEST_F(WmFormatFiles, KeyFramesComeByTheFramesTimeWhateverTheRate)
{
    for (int codec : {0, 1}) {
        SCOPED_TRACE(codec);
        std::unique_ptr<IWMCodecInfo3> info;
        ASSERT_EQ(WexCreateCodecInfo(info), S_OK);
        std::unique_ptr<WmStreamConfig> video;
        WmProfile scratch(WMT_VER_9_0);
        // The profile says 30 frames a second and a key frame every 2 s, which is 60 frames. An
        // encoder that counted frames would place them 6 s apart at the 10 frames a second
        // delivered below.
        ASSERT_EQ(WexMakeVideoStream(video, info.get(), &scratch, codec, 1000000, 5000, 160, 120, 30, 80, 2, false,
                                     1, 0, 3000000, 5000),
                  S_OK);
        WmProfile profile = Profile({video.get()});
        auto writer = runtime->CreateWriter();
        const std::string path = tmp.file("keys" + std::to_string(codec) + ".wmv");
        ASSERT_EQ(writer->SetProfile(profile), S_OK);
        ASSERT_EQ(writer->SetOutputFilename(path), S_OK);
        ASSERT_EQ(writer->SetInputProps(0, RgbInput(160, 120, 24)), S_OK);
        ASSERT_EQ(writer->BeginWriting(), S_OK);
        // Steps of 1000000 are 0.1 s, so the last of the 100 frames is at 9.9 s.
        for (int k = 0; k < 100; ++k) {
            const std::vector<uint8_t> bits = Frame(160, 120, k);
            ASSERT_EQ(writer->WriteSample(0, uint64_t(k) * 1000000, 0, bits.data(), bits.size()), S_OK);
        }
        ASSERT_TRUE(writer->EndWriting().Ok());

        std::vector<double> keys;
        // Lines look like a time followed by the flags, where K marks a key frame; the part before
        // the comma is the time.
        for (const std::string& line : PacketLines(path, "v:0", "pts_time,flags"))
            if (line.find(",K") != std::string::npos)
                keys.push_back(std::stod(line.substr(0, line.find(','))));
        ASSERT_FALSE(keys.empty());
        EXPECT_NEAR(keys.front(), 0.0, 0.001);
        keys.push_back(9.9); // the last frame: the gap before the end counts too
        // The slack of half a second covers frames that miss the exact moment, yet stays far below
        // the 6 s that counting frames would give.
        for (size_t i = 1; i < keys.size(); ++i)
            EXPECT_LE(keys[i] - keys[i - 1], 2.5) << "key frames at " << keys[i - 1] << " and " << keys[i];
    }
}

// Sound goes in while a frame is being coded: a frame is coded outside the
// writer's lock, so the sound's writes (the click track's come from the
// frame tick) never wait for the coder. With the coding under the lock the
// sound takes, no sound write could begin and end well inside a video
// write's call.
TEST_F(WmFormatFiles, SoundGoesInWhileAFrameIsCoded)
{
    // Large pictures make one coding call last much longer than a 1 ms pause between sound writes,
    // so several of them can fall inside it.
    const int32_t w = 1920, h = 1080;
    // A rate that pays for every busy picture, so that each one is coded.
    std::unique_ptr<WmStreamConfig> video = VideoStream(1, w, h, 30, 60000000);
    ASSERT_TRUE(video);
    std::unique_ptr<WmStreamConfig> audio = PcmStream(22050, 2);
    ASSERT_TRUE(audio);
    WmProfile profile = Profile({video.get(), audio.get()});
    auto writer = runtime->CreateWriter();
    const std::string path = tmp.file("beside.wmv");
    ASSERT_EQ(writer->SetProfile(profile), S_OK);
    ASSERT_EQ(writer->SetOutputFilename(path), S_OK);
    ASSERT_EQ(writer->SetInputProps(0, RgbInput(w, h, 24)), S_OK);
    ASSERT_EQ(writer->SetInputProps(1, PcmInput(22050, 2)), S_OK);
    ASSERT_EQ(writer->BeginWriting(), S_OK);

    using Clock = std::chrono::steady_clock;
    // The start and end of one WriteSample call on the steady clock, which both threads share, so
    // spans from the two can be compared.
    struct Span {
        Clock::time_point from, to;
    };
    const int frames = 8;
    // Drawn before the threads start, so that the coder's time goes into WriteSample and not into
    // making pictures.
    std::vector<std::vector<uint8_t>> pictures;
    for (int k = 0; k < frames; ++k)
        pictures.push_back(testsupport::BusyBlocks(w, h, 24, k));
    // Written by the coder thread alone and read after the join, so it needs no lock.
    std::vector<Span> coded;
    std::atomic<bool> done{false};
    std::thread coder([&] {
        for (int k = 0; k < frames; ++k) {
            const std::vector<uint8_t>& bits = pictures[size_t(k)];
            Span s{Clock::now(), {}};
            EXPECT_EQ(writer->WriteSample(0, uint64_t(k) * 10000000 / 30, 0, bits.data(), bits.size()), S_OK);
            s.to = Clock::now();
            coded.push_back(s);
        }
        // Ends the sound loop. The flag is atomic because it is the one thing both threads touch
        // here besides the writer.
        done = true;
    });
    // Sound as an audio thread writes it: a piece, then a pause.
    const std::vector<uint8_t> pcm(22 * 4, 0x22); // 1 ms
    std::vector<Span> sound;
    // The sample time counts pieces and not the clock: piece 5 is stamped 5 ms even if the pauses
    // ran longer. The sound thus stays free of gaps however slow the machine is.
    for (uint64_t ms = 0; !done; ++ms) {
        Span s{Clock::now(), {}};
        ASSERT_EQ(writer->WriteSample(1, ms * 10000, 0, pcm.data(), pcm.size()), S_OK);
        s.to = Clock::now();
        sound.push_back(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    coder.join();
    ASSERT_TRUE(writer->EndWriting().Ok());
    EXPECT_EQ(writer->SamplesWritten(0), uint64_t(frames));

    // A sound write that had to wait for the lock would end about when the video write ends. The
    // margin keeps out those that merely touch either edge of the call.
    const auto margin = std::chrono::milliseconds(1);
    int inside = 0;
    // Every video call is held against every sound call; a sound write counts when it lies inside
    // with the margin on both sides.
    for (const Span& v : coded)
        for (const Span& a : sound)
            inside += a.from > v.from + margin && a.to + margin < v.to;
    // The total is what counts, 16 for the 8 frames, so a single quick frame with fewer sound
    // writes inside does not fail the test.
    EXPECT_GE(inside, 2 * frames) << "the sound waited for the coder";
}

struct WmPaceCase {
    const char* name;
    int codec;
    int slotsPerPicture; // 3: a game that draws a third of the frame rate
    int bps = 1000000;
    // The pictures cost more than the rate pays even at the coarsest
    // quantiser: some are left out (S_FALSE), never a key frame.
    bool costlierThanTheRate = false;
};

// Joins the fixture and the parameters, so these cases share the stream helpers and the skip when
// ffprobe is absent.
class WmPacedFiles : public WmFormatFiles, public ::testing::WithParamInterface<WmPaceCase> {};

// The stream carries the asked rate and key interval per second, whatever
// share of the slots the game fills.
TEST_P(WmPacedFiles, CarryTheAskedRateWhateverShareOfSlotsIsFilled)
{
    const WmPaceCase c = GetParam();
    // 10 s at 30 slots a second are 300 slots, long enough for the average rate to settle.
    const int w = 320, h = 240, fps = 30, seconds = 10, bps = c.bps;
    std::unique_ptr<IWMCodecInfo3> info;
    ASSERT_EQ(WexCreateCodecInfo(info), S_OK);
    std::unique_ptr<WmStreamConfig> video;
    WmProfile scratch(WMT_VER_9_0);
    ASSERT_EQ(WexMakeVideoStream(video, info.get(), &scratch, c.codec, bps, 5000, w, h, fps, 80, 2, false, 1, 0,
                                 2 * bps, 5000),
              S_OK);
    WmProfile profile = Profile({video.get()});
    auto writer = runtime->CreateWriter();
    const std::string path = tmp.file(std::string(c.name) + ".wmv");
    ASSERT_EQ(writer->SetProfile(profile), S_OK);
    ASSERT_EQ(writer->SetOutputFilename(path), S_OK);
    ASSERT_EQ(writer->SetInputProps(0, RgbInput(w, h, 24)), S_OK);
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    int leftOut = 0;
    // The slot number sets both the picture and its time. With 3 slots per picture the game hands
    // in slots 0, 3, 6 and so on, 100 pictures in all.
    for (int slot = 0; slot < fps * seconds; slot += c.slotsPerPicture) {
        const std::vector<uint8_t> bits = testsupport::BusyBlocks(w, h, 24, slot, 8);
        const HRESULT r = writer->WriteSample(0, uint64_t(slot) * 10000000 / fps, 0, bits.data(), bits.size());
        // S_FALSE is a success code: the picture was left out to hold the rate, and the writer
        // goes on.
        ASSERT_TRUE(r == S_OK || r == S_FALSE) << r;
        leftOut += r == S_FALSE ? 1 : 0;
    }
    ASSERT_TRUE(writer->EndWriting().Ok());
    const testsupport::PacketPace pace = testsupport::PaceOf(path, "v:0");
    // Every picture handed in is either a packet or was reported as left out. The division rounds
    // up because slot 0 always has a picture: (300 + 2) / 3 is 100.
    EXPECT_EQ(pace.packets + leftOut, (fps * seconds + c.slotsPerPicture - 1) / c.slotsPerPicture);
    // Pictures left out are not counted as written.
    EXPECT_EQ(writer->SamplesWritten(0), uint64_t(pace.packets));
    if (c.costlierThanTheRate)
        EXPECT_GT(leftOut, 0);
    else
        EXPECT_EQ(leftOut, 0);
    // The rate goes by time and not by frame: with a third of the slots filled, a picture has to
    // get about three times the bits for the total to stay within a fifth of bps.
    EXPECT_NEAR(pace.bitsPerSecond, bps, 0.2 * bps);
    // A key frame can come only with a picture, so one slot is allowed on top of the 2 s, about
    // 2.033 s in all.
    EXPECT_LE(pace.longestKeyGap, 2.0 + 1.0 / fps);
    // Puts the measured rate in the test report, where a drift shows before it breaks the bound.
    RecordProperty("measured_bps", std::to_string(int64_t(pace.bitsPerSecond)));
}

// The costly case has 100000 bits a second for 10 pictures a second, so 10000 bits or 1250 bytes
// for each busy picture of 320 by 240.
INSTANTIATE_TEST_SUITE_P(Games, WmPacedFiles,
                         ::testing::Values(WmPaceCase{"Wmv1EverySlot", 0, 1}, WmPaceCase{"Wmv1ThirdOfSlots", 0, 3},
                                           WmPaceCase{"Wmv2EverySlot", 1, 1}, WmPaceCase{"Wmv2ThirdOfSlots", 1, 3},
                                           WmPaceCase{"Wmv2CostlierThanTheRate", 1, 3, 100000, true}),
                         [](const ::testing::TestParamInfo<WmPaceCase>& i) { return std::string(i.param.name); });

using testsupport::ScopedFileSizeLimit;

// A write that fails (here the file size limit) fails that sample with the
// system's error; the end keeps the file up to its last whole packet, with
// a header of what is in it: it decodes without an error, its duration is
// that of its packets, and the video's count is that of the frames left.
TEST_F(WmFormatFiles, AFailedWriteLeavesAFinishedFileOfWhatWentIn)
{
    // Room for a few pictures beside the sound: at this rate pictures of
    // noise are coded at the coarsest quantiser and some are left out.
    constexpr rlim_t kLimit = 600 << 10;
    // With sound, either stream's write may be the one that hits the limit; without it, the
    // failing write is the video's.
    for (bool withSound : {false, true}) {
        SCOPED_TRACE(withSound);
        std::unique_ptr<WmStreamConfig> video = VideoStream(1, 320, 240, 15);
        std::unique_ptr<WmStreamConfig> audio = PcmStream(22050, 2);
        ASSERT_TRUE(audio);
        WmProfile profile = withSound ? Profile({video.get(), audio.get()}) : Profile({video.get()});
        auto writer = runtime->CreateWriter();
        const std::string path = tmp.file(withSound ? "cut-av.wmv" : "cut.wmv");
        ASSERT_EQ(writer->SetProfile(profile), S_OK);
        ASSERT_EQ(writer->SetOutputFilename(path), S_OK);
        ASSERT_EQ(writer->SetInputProps(0, RgbInput(320, 240, 24)), S_OK);
        if (withSound) {
            ASSERT_EQ(writer->SetInputProps(1, PcmInput(22050, 2)), S_OK);
        }
        // A fixed seed gives the same noise on every run, so the limit is reached at about the
        // same place. Noise hardly compresses.
        std::mt19937 noise(7);
        std::vector<uint8_t> pcm(1470 * 4); // 1/15 s
        HRESULT failed = S_OK;
        int frames = 0;
        {
            // The limit covers just this block. The programs run afterwards would inherit it, and
            // the checks should not depend on it.
            ScopedFileSizeLimit limit(kLimit);
            ASSERT_TRUE(limit.Set());
            ASSERT_EQ(writer->BeginWriting(), S_OK);
            // Noise, so that every frame is large and the limit comes soon.
            for (; frames < 2000 && !Failed(failed); ++frames) {
                std::vector<uint8_t> bits(size_t(320 * 3) * 240);
                for (uint8_t& b : bits)
                    b = uint8_t(noise());
                failed = writer->WriteSample(0, uint64_t(frames) * 10000000 / 15, 0, bits.data(), bits.size());
                // Sound follows only if the picture went in, so the first failure stays in the
                // variable and ends the loop.
                if (withSound && !Failed(failed))
                    failed = writer->WriteSample(1, uint64_t(frames) * 10000000 / 15, 0, pcm.data(), pcm.size());
            }
            EXPECT_TRUE(Failed(failed)) << "the limit was never reached";
            // EFBIG is what the system reports for a write past the file size limit, which shows
            // that the cause is kept and not replaced by a general error.
            EXPECT_EQ(writer->WriteErrorNumber(), EFBIG);
            EXPECT_TRUE(Failed(writer->WriteSample(0, 0, 0, pcm.data(), pcm.size()))) << "a write after the failure";
            // Ending still has work to do after the failure: it returns the error and yet leaves a
            // finished file, as the checks after this block show.
            const plat::ErrorOr<void> ended = writer->EndWriting();
            ASSERT_TRUE(ended.IsError());
            EXPECT_EQ(ended.GetError().ErrnoOr(0), EFBIG) << "the system's reason, for the message";
        }
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_LE(std::filesystem::file_size(path), kLimit);
        const auto decode = testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
        EXPECT_EQ(decode.exitCode, 0) << decode.err;
        // Checked besides the exit code, because ffmpeg can complain about damaged packets and
        // still exit with 0.
        EXPECT_EQ(decode.err, "");
        const size_t videoPackets = PacketLines(path, "v:0", "pts_time").size();
        EXPECT_GT(videoPackets, 5u);
        // The loop also counts the frame that failed, so the file must hold fewer than were handed
        // in, even if none was left out for the rate.
        EXPECT_LT(videoPackets, size_t(frames));
        // The count is corrected to what the file kept, so frames accepted earlier but lost with
        // the last packet are not in it.
        EXPECT_EQ(writer->SamplesWritten(0), videoPackets);
        // The header's duration is what the packets cover.
        const auto format = testsupport::RunProgram(
            {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
        double lastPts = 0;
        // The file without sound gives no lines for a:0, so the same loop serves both runs.
        for (const char* stream : {"v:0", "a:0"})
            for (const std::string& line : PacketLines(path, stream, "pts_time"))
                lastPts = std::max(lastPts, testsupport::ParseNumber(line));
        // Cut at the line end so that only the number is parsed.
        const double duration = testsupport::ParseNumber(format.out.substr(0, format.out.find('\n')));
        // A packet's time is its start, so the duration lies a little beyond the last one. 0.2 s
        // leaves room for that packet's own length, 1/15 s for a picture.
        EXPECT_GE(duration, lastPts);
        EXPECT_LE(duration, lastPts + 0.2);
        // Rules out a file that meets the bounds above with next to nothing in it.
        EXPECT_GT(lastPts, 0.3);
        // The writer tells the same time, for the recording's account.
        EXPECT_NEAR(double(writer->KeptMs()) / 1000, duration, 0.01);
    }
}

} // namespace
