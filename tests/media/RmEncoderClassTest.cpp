// The RealMedia encoder: the job it builds, bag by bag, and files written
// through the rm muxer read back with ffprobe, a 1080p one among them.
#include "media/RmEncoderClass.h"

#include "support/FfprobePackets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

namespace rm = plat::rm;

plat::riff::WaveFormatEx Pcm(uint32_t rate, uint16_t channels, uint16_t bits)
{
    return {1, channels, rate, rate * channels * bits / 8, uint16_t(channels * bits / 8), bits, 0};
}

// Every entry of a bag as "name=value" lines, nested bags indented.
std::string Dump(const rm::PropertyBag& bag, const std::string& indent = "")
{
    std::string s;
    for (const auto& [name, value] : bag.Entries()) {
        s += indent + name + "=";
        if (const auto* t = std::get_if<std::string>(&value))
            s += *t + "\n";
        else if (const auto* b = std::get_if<bool>(&value))
            s += std::string(*b ? "true" : "false") + "\n";
        else if (const auto* u = std::get_if<uint32_t>(&value))
            s += std::to_string(*u) + "u\n";
        else if (const auto* d = std::get_if<double>(&value))
            s += std::to_string(*d) + "\n";
        else
            s += "{\n" + Dump(*std::get<rm::BagPtr>(value), indent + "  ") + indent + "}\n";
    }
    return s;
}

const rm::Audience& AudienceOf(const TRmEncoderClass& e)
{
    std::shared_ptr<rm::MediaProfile> profile;
    e.job->Outputs().at(0)->GetProfile(profile);
    return *profile->Audiences().at(0);
}

class RmEncoderJob : public ::testing::Test {
protected:
    testsupport::TempDir tmp;
};

TEST_F(RmEncoderJob, BuildsTheJobAsTheBagsSay)
{
    TRmEncoderClass e;
    e.SetBitrateParams(1, 532000, 1032000, 77);
    e.SetVideoParams(320, 240, 24, 15, 0, 2, 4, 50);
    const plat::riff::WaveFormatEx pcm = Pcm(44100, 2, 16);
    e.SetAudioParams(0, 0, 1, &pcm);
    e.SetMetadata(" Lap ", "", "(c) me");
    ASSERT_EQ(e.Open(tmp.file("clip")), rm::S_OK) << e.LastError();
    EXPECT_EQ(e.outputFileName, tmp.file("clip.rm"));

    EXPECT_EQ(Dump(*e.job->InputObject()->Bag()), "pluginType=mediaSinkInput\nisRealTime=false\n");
    EXPECT_EQ(e.audioPin->audio.sampleRate, 44100u);
    EXPECT_EQ(e.audioPin->audio.sampleFormat, 0x408u);
    EXPECT_EQ(e.audioPin->audio.channelFormat, 3u);
    EXPECT_EQ(e.videoPin->video.colorFormat, 0u);
    EXPECT_EQ(e.videoPin->video.frameRate, 15.0);
    EXPECT_EQ(Dump(*e.job->Outputs().at(0)->Destinations().at(0)),
              "pluginType=fileDestination\npluginName=rn-file-realmedia\nfilename=" + tmp.file("clip.rm") + "\n");
    std::shared_ptr<rm::MediaProfile> profile;
    e.job->Outputs().at(0)->GetProfile(profile);
    EXPECT_EQ(profile->VideoMode(), "sharp");
    EXPECT_EQ(profile->AudioMode(), "music");
    const rm::Audience& audience = AudienceOf(e);
    EXPECT_EQ(Dump(*audience.Bag()), "name=Custom audience\navgBitrate=532000u\nmaxBitrate=1032000u\n");
    ASSERT_EQ(audience.Streams().size(), 2u);
    EXPECT_EQ(Dump(*audience.Streams()[0]), "pluginType=audioStream\npluginName=rn-audiocodec-realaudio\n"
                                            "codecName=cook\ncodecFlavor=23u\nencodingComplexity=high\n"
                                            "encodingType=cbr\nstreamContext={\n"
                                            "  presentationType=audio-video\n  audioMode=music\n}\n");
    EXPECT_EQ(Dump(*audience.Streams()[1]),
              "encodingType=vbrBitrate\npluginType=videoStream\npluginName=rn-videocodec-realvideo\n"
              "avgBitrate=0u\nmaxBitrate=0u\ncodecName=rv10\nquality=77u\nmaxFrameRate=15.000000\n"
              "maxStartupLatency=4.000000\nmaxKeyFrameInterval=4.000000\nencodingComplexity=medium\n");
    EXPECT_EQ(Dump(*e.job->Properties()), "enableTwoPass=false\n");
    rm::BagPtr meta;
    e.job->GetMetadata(meta);
    EXPECT_EQ(Dump(*meta), "Title=Lap\nCopyright=(c) me\n");
    EXPECT_EQ(e.Close(2, 0), rm::S_OK) << e.LastError();
}

TEST_F(RmEncoderJob, AudioOnlyAndVideoOnly)
{
    {
        TRmEncoderClass e;
        const plat::riff::WaveFormatEx pcm = Pcm(22050, 1, 16);
        e.SetAudioParams(0, 1, 1, &pcm);
        ASSERT_EQ(e.Open(tmp.file("a.mp4")), rm::S_OK) << e.LastError();
        EXPECT_EQ(e.outputFileName, tmp.file("a.mp4"));
        EXPECT_EQ(e.videoPin, nullptr);
        const rm::Audience& audience = AudienceOf(e);
        ASSERT_EQ(audience.Streams().size(), 1u);
        EXPECT_EQ(audience.Streams()[0]->Bag("streamContext")->Text("presentationType"), "audio-only");
        EXPECT_EQ(audience.Streams()[0]->Text("codecName"), "cook");
        EXPECT_EQ(audience.Streams()[0]->UInt("codecFlavor"), 7u);
        e.Close(1, 0);
    }
    {
        TRmEncoderClass e;
        e.SetVideoParams(320, 240, 32, 30, 1, 0, 10, 76);
        ASSERT_EQ(e.Open(tmp.file("v")), rm::S_OK) << e.LastError();
        EXPECT_EQ(e.audioPin, nullptr);
        std::shared_ptr<rm::MediaProfile> profile;
        e.job->Outputs().at(0)->GetProfile(profile);
        EXPECT_EQ(profile->AudioMode(), "music");
        const rm::Audience& audience = AudienceOf(e);
        ASSERT_EQ(audience.Streams().size(), 1u);
        EXPECT_EQ(audience.Streams()[0]->Text("encodingComplexity"), "high");
        EXPECT_EQ(audience.Streams()[0]->Text("codecName"), "rv9");
        EXPECT_EQ(audience.Streams()[0]->Text("encodingType"), "cbr");
        e.Close(1, 0);
    }
}

TEST_F(RmEncoderJob, RefusalsAndLimits)
{
    const std::pair<int32_t, const char*> levels[] = {{0, "low"}, {25, "low"}, {26, "medium"}, {75, "medium"},
                                                      {76, "high"}, {100, "high"}};
    for (const auto& [level, name] : levels) {
        TRmEncoderClass e;
        e.SetVideoParams(320, 240, 24, 15, 0, 0, 4, level);
        EXPECT_EQ(TRmEncoderClass::ComplexityName(e.videoComplexity), name) << level;
    }
    TRmEncoderClass e24;
    const plat::riff::WaveFormatEx f24 = Pcm(44100, 2, 24);
    e24.SetAudioParams(0, 0, 1, &f24);
    EXPECT_FALSE(e24.audioEnabled);

    TRmEncoderClass eight;
    const plat::riff::WaveFormatEx f8ch = Pcm(44100, 8, 16);
    eight.SetAudioParams(0, 0, 1, &f8ch);
    EXPECT_TRUE(eight.audioEnabled);
    EXPECT_EQ(eight.Open(tmp.file("eight")), rm::E_FAIL);

    TRmEncoderClass depth8;
    depth8.SetVideoParams(320, 240, 8, 15, 0, 0, 4, 50);
    EXPECT_EQ(depth8.Open(tmp.file("depth8")), rm::E_FAIL);

    // A size the coder cannot take: the start fails in time and says why.
    TRmEncoderClass tiny;
    tiny.SetVideoParams(8, 8, 24, 15, 0, 0, 4, 50);
    EXPECT_EQ(tiny.Open(tmp.file("tiny")), rm::E_FAIL);
    EXPECT_EQ(tiny.LastError(), "RealVideo cannot code frames of 8x8.");
    EXPECT_EQ(tiny.Close(1, 0), rm::E_FAIL); // no allocator after a failed open
}

// A busy bottom-up BGR picture that changes with n.
std::vector<uint8_t> Picture(int w, int h, int n)
{
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bits(size_t(stride) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = bits.data() + size_t(y) * stride + x * 3;
            p[0] = uint8_t((x * y) ^ (n * 7)), p[1] = uint8_t(x * 3 + n), p[2] = uint8_t((y ^ x) + n * 5);
        }
    return bits;
}

TEST_F(RmEncoderJob, FullHdKeyFramesFitThePacketLimit)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    const int w = 1920, h = 1080, fps = 15, seconds = 3;
    const std::string path = tmp.file("hd.rm");
    {
        TRmEncoderClass e;
        e.SetBitrateParams(0, 8000000, 16000000, 90);
        e.SetVideoParams(w, h, 24, fps, 0, 0, 1, 50);
        const plat::riff::WaveFormatEx pcm = Pcm(22050, 2, 16); // resampled for AC-3
        e.SetAudioParams(0, 0, 1, &pcm);
        e.SetMetadata("Title one", "Author two", "Copyright three");
        ASSERT_EQ(e.Open(path), rm::S_OK) << e.LastError();
        for (int n = 0; n < fps * seconds; ++n) {
            const std::vector<uint8_t> bits = Picture(w, h, n);
            rm::SamplePtr s;
            ASSERT_EQ(e.AllocSample(uint32_t(bits.size()), s), rm::S_OK);
            std::copy(bits.begin(), bits.end(), s->Data());
            s->SetTime(n * 1000 / fps, n * 1000 / fps + 1000 / fps / 2);
            ASSERT_EQ(e.WriteVideoSample(s), rm::S_OK);
            if (n % fps == 0) {
                std::vector<uint8_t> sound(22050 * 4);
                for (size_t i = 0; i < sound.size() / 2; ++i) {
                    const int16_t v = int16_t(6000 * std::sin(double(i / 2) * 2 * M_PI * 1000 / 22050));
                    sound[2 * i] = uint8_t(v), sound[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
                }
                rm::SamplePtr a;
                ASSERT_EQ(e.AllocSample(uint32_t(sound.size()), a), rm::S_OK);
                std::copy(sound.begin(), sound.end(), a->Data());
                a->SetTime(n * 1000 / fps, n * 1000 / fps + 1000);
                ASSERT_EQ(e.WriteAudioSample(a), rm::S_OK);
            }
        }
        ASSERT_EQ(e.Close(seconds + 1, 0), rm::S_OK) << e.LastError();
    }
    EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=codec_name"), "rv20");
    EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=width"), "1920");
    EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=height"), "1080");
    const testsupport::ProcessResult packets = testsupport::RunProgram(
        {"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
         "stream=nb_read_packets", "-of", "csv=p=0", path});
    EXPECT_EQ(std::stoi(packets.out), fps * seconds);
    EXPECT_EQ(testsupport::FfprobeEntry(path, "a:0", "stream=codec_name"), "ac3");
    EXPECT_EQ(testsupport::FfprobeEntry(path, "a:0", "stream=sample_rate"), "44100");
    EXPECT_EQ(testsupport::FfprobeEntry(path, "", "format_tags=title"), "Title one");
    EXPECT_EQ(testsupport::FfprobeEntry(path, "", "format_tags=author"), "Author two");
    EXPECT_EQ(testsupport::FfprobeEntry(path, "", "format_tags=copyright"), "Copyright three");
    const testsupport::ProcessResult decode =
        testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0) << decode.err;
}

} // namespace
