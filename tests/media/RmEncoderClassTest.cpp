// The RealMedia encoder: the job it builds, bag by bag, and files written
// through the rm muxer read back with ffprobe, a 1080p one among them.
#include "media/RmEncoderClass.h"
#include "platform/realmedia/RmPictures.h"

#include "core/Settings.h"
#include "media/AutoBitrate.h"
#include "support/BusyPictures.h"
#include "support/FfprobePackets.h"
#include "support/TestSupport.h"

#include "support/BuildTreeSystem.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// The system layer for every test here: the producer's program folder is the program's.
const auto* const kSystem = testsupport::InstallBuildTreeSystem();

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
    EXPECT_EQ(e.job->Outputs().at(0)->GetProfile(profile), rm::S_OK);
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
    EXPECT_EQ(e.job->Outputs().at(0)->GetProfile(profile), rm::S_OK);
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
    EXPECT_EQ(e.job->GetMetadata(meta), rm::S_OK);
    EXPECT_EQ(Dump(*meta), "Title=Lap\nCopyright=(c) me\n");
    EXPECT_TRUE(e.Close(2, 0).Ok()) << e.LastError();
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
        EXPECT_TRUE(e.Close(1, 0).Ok()) << e.LastError();
    }
    {
        TRmEncoderClass e;
        e.SetVideoParams(320, 240, 32, 30, 1, 0, 10, 76);
        ASSERT_EQ(e.Open(tmp.file("v")), rm::S_OK) << e.LastError();
        EXPECT_EQ(e.audioPin, nullptr);
        std::shared_ptr<rm::MediaProfile> profile;
        EXPECT_EQ(e.job->Outputs().at(0)->GetProfile(profile), rm::S_OK);
        EXPECT_EQ(profile->AudioMode(), "music");
        const rm::Audience& audience = AudienceOf(e);
        ASSERT_EQ(audience.Streams().size(), 1u);
        EXPECT_EQ(audience.Streams()[0]->Text("encodingComplexity"), "high");
        EXPECT_EQ(audience.Streams()[0]->Text("codecName"), "rv9");
        EXPECT_EQ(audience.Streams()[0]->Text("encodingType"), "cbr");
        EXPECT_TRUE(e.Close(1, 0).Ok()) << e.LastError();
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
    EXPECT_EQ(tiny.LastFailure().fault, rm::JobFault::FrameSize);
    EXPECT_EQ(tiny.LastFailure().detail, "8x8");
    // The reason's text is the language file's, with the size after it.
    const std::string text = tiny.LastError();
    ASSERT_GT(text.size(), 4u);
    EXPECT_EQ(text.substr(text.size() - 4), " 8x8");
    EXPECT_TRUE(tiny.Close(1, 0).IsError()); // no allocator after a failed open

    // A link planted in the file's place is not followed: the start fails
    // with the file's name, and what the link points at stays as it was.
    const std::string victim = tmp.file("victim");
    std::ofstream(victim) << "kept";
    std::filesystem::create_symlink(victim, tmp.file("linked.rm"));
    TRmEncoderClass linked;
    linked.SetVideoParams(320, 240, 24, 15, 0, 0, 4, 50);
    EXPECT_EQ(linked.Open(tmp.file("linked")), rm::E_FAIL);
    EXPECT_EQ(linked.LastFailure().fault, rm::JobFault::FileNotWritable);
    const std::string refused = linked.LastError();
    EXPECT_NE(refused.find(tmp.file("linked.rm")), std::string::npos) << refused;
    EXPECT_EQ(testsupport::ReadFileBytes(victim), "kept");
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

// The sizes of the video packets of a file, as ffprobe reads them.
std::vector<int64_t> VideoPacketSizes(const std::string& path)
{
    const testsupport::ProcessResult r = testsupport::RunProgram(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size", "-of", "csv=p=0", path});
    std::istringstream lines(r.out);
    std::vector<int64_t> sizes;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            sizes.push_back(std::atoll(line.c_str()));
    return sizes;
}

// The producer refuses a picture while its queue is full: this waits for room.
rm::HRESULT WriteWhenRoom(TRmEncoderClass& e, const rm::SamplePtr& s)
{
    rm::HRESULT r = rm::S_FALSE;
    testsupport::WaitFor([&] { return (r = e.WriteVideoSample(s)) != rm::S_FALSE; }, 60000);
    return r;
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
            ASSERT_EQ(s->SetTime(n * 1000 / fps, n * 1000 / fps + 1000 / fps / 2), rm::S_OK);
            ASSERT_EQ(WriteWhenRoom(e, s), rm::S_OK);
            if (n % fps == 0) {
                std::vector<uint8_t> sound(22050 * 4);
                for (size_t i = 0; i < sound.size() / 2; ++i) {
                    const int16_t v = int16_t(6000 * std::sin(double(i / 2) * 2 * M_PI * 1000 / 22050));
                    sound[2 * i] = uint8_t(v), sound[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
                }
                rm::SamplePtr a;
                ASSERT_EQ(e.AllocSample(uint32_t(sound.size()), a), rm::S_OK);
                std::copy(sound.begin(), sound.end(), a->Data());
                ASSERT_EQ(a->SetTime(n * 1000 / fps, n * 1000 / fps + 1000), rm::S_OK);
                ASSERT_EQ(e.WriteAudioSample(a), rm::S_OK);
            }
        }
        ASSERT_TRUE(e.Close(seconds + 1, 0).Ok()) << e.LastError();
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


uint32_t Be32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8
           | uint8_t(b[at + 3]);
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The chunks from the start: each lies inside the file, the last ends with
// it. Their ids in order.
std::vector<std::string> WalkChunks(const std::string& path)
{
    const std::string b = FileText(path);
    std::vector<std::string> ids;
    size_t at = 0;
    while (at + 8 <= b.size()) {
        const uint32_t size = Be32(b, at + 4);
        ids.push_back(b.substr(at, 4));
        EXPECT_GE(size, 8u) << ids.back() << " at " << at;
        EXPECT_LE(at + size, b.size()) << ids.back() << " at " << at << " runs past the end";
        if (size < 8 || at + size > b.size())
            return ids;
        at += size;
    }
    EXPECT_EQ(at, b.size()) << "bytes after the last chunk";
    return ids;
}

// A picture that moves, with fresh noise in every frame: the coder always
// has something to spend its rate on.
std::vector<uint8_t> MovingNoisyPicture(int w, int h, int n)
{
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bits(size_t(stride) * h);
    uint32_t seed = 2463534242u + uint32_t(n) * 7919u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
            const int noise = int(seed % 17) - 8;
            const int base = ((x + 3 * n) / 8 + y / 8) % 2 ? 170 : 80;
            uint8_t* p = bits.data() + size_t(y) * stride + x * 3;
            p[0] = uint8_t(base + noise), p[1] = uint8_t(base / 2 + noise + x / 8), p[2] = uint8_t(200 - base / 2 + noise);
        }
    return bits;
}

struct RateCase {
    const char* name;
    int32_t averageBps;  // 0: the automatic rule's rate
    int slotsPerPicture; // 3: a game that draws a third of the frame rate
    // Full HD pictures of 16x16 blocks in fresh colours, which cost about a
    // packet each at the coarsest quantiser, more than the rate pays: some
    // are left out (their frames repeat the one before), key frames never.
    bool costlierThanTheRate = false;
};

class RmEncoderRate : public ::testing::TestWithParam<RateCase> {
protected:
    testsupport::TempDir tmp;
};

// The stream carries the rate asked, and the header tells what it carries,
// whatever share of the slots the game fills; key frames come by time.
TEST_P(RmEncoderRate, StreamAndHeaderCarryTheAskedRate)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    const bool costly = GetParam().costlierThanTheRate;
    const int w = costly ? 1920 : 640, h = costly ? 1080 : 480, fps = 25, frames = 200;
    int32_t asked = GetParam().averageBps;
    if (asked == 0) {
        ResetSettingsToDefaults();
        RmVideoAutoOpt = true;
        RmEncodingTypeV = 0;
        RmAutoBpsLevel = 5;
        int32_t key = 4;
        ASSERT_TRUE(GetAutoRmSettings(w * h, asked, key));
        ResetSettingsToDefaults();
    }
    const std::string path = tmp.file("rate.rm");
    {
        TRmEncoderClass e;
        e.SetBitrateParams(0, asked, 2 * asked, 90);
        e.SetVideoParams(w, h, 24, fps, 0, 0, 4, 50);
        ASSERT_EQ(e.Open(path), rm::S_OK) << e.LastError();
        const int every = GetParam().slotsPerPicture;
        int64_t refused = 0;
        for (int n = 0; n < frames; n += every) {
            const std::vector<uint8_t> bits = costly ? testsupport::BusyBlocks(w, h, 24, n) : MovingNoisyPicture(w, h, n);
            rm::SamplePtr s;
            ASSERT_EQ(e.AllocSample(uint32_t(bits.size()), s), rm::S_OK);
            std::copy(bits.begin(), bits.end(), s->Data());
            ASSERT_EQ(s->SetTime(n * 1000 / fps, n * 1000 / fps + 1000 / fps / 2), rm::S_OK);
            rm::HRESULT r = rm::S_FALSE;
            testsupport::WaitFor([&] { return (r = e.WriteVideoSample(s)) != rm::S_FALSE || (++refused, false); },
                                 60000);
            ASSERT_EQ(r, rm::S_OK);
        }
        const std::shared_ptr<rm::Job> job = e.job; // read once it has coded all
        ASSERT_TRUE(e.Close(frames / fps + 1, 0).Ok()) << e.LastError();
        // The skipped pictures: those refused for want of room, which came
        // again, and those left out.
        const int64_t leftOut = job->PicturesSkipped() - refused;
        EXPECT_EQ(e.PicturesInFile() + leftOut, (frames + every - 1) / every);
        if (costly)
            EXPECT_GT(leftOut, 0);
        else
            EXPECT_EQ(leftOut, 0);
        EXPECT_EQ(e.FileError(), 0);
    }
    const std::vector<int64_t> sizes = VideoPacketSizes(path);
    int64_t bytes = 0;
    for (const int64_t n : sizes)
        bytes += n;
    // Every slot up to the last picture has its frame, repeats included.
    ASSERT_LE(int64_t(sizes.size()), frames);
    ASSERT_GT(int64_t(sizes.size()), frames - GetParam().slotsPerPicture);
    const double measured = double(bytes) * 8 / (double(sizes.size()) / fps);
    EXPECT_NEAR(measured, asked, 0.2 * asked) << "asked " << asked;
    EXPECT_LE(testsupport::PaceOf(path, "v:0").longestKeyGap, 4.0 + 1.0 / fps);

    const std::vector<std::string> chunks = WalkChunks(path);
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks.front(), ".RMF");
    EXPECT_EQ(chunks[1], "PROP");
    EXPECT_EQ(chunks.back(), "DATA");
    const std::string b = FileText(path);
    const double header = Be32(b, 18 + 14); // PROP's average bit rate
    EXPECT_NEAR(header, measured, 0.2 * measured);
    EXPECT_NEAR(header, asked, 0.2 * asked);
    RecordProperty("asked_bps", std::to_string(asked));
    RecordProperty("measured_bps", std::to_string(int64_t(measured)));
    RecordProperty("header_bps", std::to_string(int64_t(header)));
    EXPECT_NEAR(Be32(b, 18 + 30) / 1000.0, double(sizes.size()) / fps, 0.05); // duration
    const testsupport::ProcessResult decode =
        testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0) << decode.err;
    EXPECT_EQ(decode.err, "");
}

INSTANTIATE_TEST_SUITE_P(Rates, RmEncoderRate,
                         ::testing::Values(RateCase{"OneMbit", 1000000, 1}, RateCase{"FourMbit", 4000000, 1},
                                           RateCase{"Automatic", 0, 1}, RateCase{"OneMbitThirdOfSlots", 1000000, 3},
                                           RateCase{"FourMbitThirdOfSlots", 4000000, 3},
                                           RateCase{"FullHdCostlierThanTheRate", 3000000, 3, true}),
                         [](const ::testing::TestParamInfo<RateCase>& i) { return std::string(i.param.name); });

// A coder that takes each picture only when the test lets it: the queue
// holds kMaxQueuedPictures, every picture beyond is refused as a skipped
// frame, and the file still has a frame in each slot of the grid.
TEST_F(RmEncoderJob, SlowCoderSkipsFramesInsteadOfHoldingThem)
{
    const int fps = 30, frames = 20;
    const std::string path = tmp.file("slow.rm");
    TRmEncoderClass e;
    e.SetVideoParams(320, 240, 24, fps, 0, 0, 4, 50);
    ASSERT_EQ(e.Open(path), rm::S_OK) << e.LastError();
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;
    e.job->SetBeforeCoding([&] {
        std::unique_lock l(lock);
        ++entered;
        changed.notify_all();
        changed.wait(l, [&] { return open; });
    });
    std::set<const uint8_t*> memory; // of every sample handed out
    const auto write = [&](int n) {
        const std::vector<uint8_t> bits = Picture(320, 240, n);
        rm::SamplePtr s;
        EXPECT_EQ(e.AllocSample(uint32_t(bits.size()), s), rm::S_OK);
        memory.insert(s->Data());
        std::copy(bits.begin(), bits.end(), s->Data());
        EXPECT_EQ(s->SetTime(n * 1000 / fps, n * 1000 / fps + 16), rm::S_OK);
        return e.WriteVideoSample(s);
    };
    ASSERT_EQ(write(0), rm::S_OK);
    {
        std::unique_lock l(lock);
        ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(30), [&] { return entered == 1; }));
    }
    std::vector<rm::HRESULT> results;
    for (int n = 1; n < frames; ++n)
        results.push_back(write(n));
    for (int n = 0; n < frames - 1; ++n)
        EXPECT_EQ(results[size_t(n)], size_t(n) < rm::kMaxQueuedPictures ? rm::S_OK : rm::S_FALSE) << n;
    EXPECT_EQ(e.job->QueuedPictures(), rm::kMaxQueuedPictures);
    EXPECT_EQ(e.job->PicturesSkipped(), frames - 1 - int(rm::kMaxQueuedPictures));
    {
        std::lock_guard l(lock);
        open = true;
    }
    changed.notify_all();
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return e.PicturesInFile() == 1 + int(rm::kMaxQueuedPictures); }, 30000));
    EXPECT_EQ(e.job->QueuedPictures(), 0u);
    EXPECT_EQ(e.job->MostQueuedPictures(), rm::kMaxQueuedPictures);
    // The memory of the pictures came back and goes out again: a frame is
    // queued as its converted picture, so its own block is free at once and
    // one block served every frame while the coder was held.
    EXPECT_LT(memory.size(), size_t(frames));
    EXPECT_EQ(memory.size(), 1u);
    rm::SamplePtr again;
    ASSERT_EQ(e.AllocSample(320 * 240 * 3, again), rm::S_OK);
    EXPECT_EQ(memory.count(again->Data()), 1u);
    again.reset();
    // The next picture after the skipped ones: the gap is filled.
    ASSERT_EQ(write(frames), rm::S_OK);
    ASSERT_TRUE(testsupport::WaitFor([&] { return e.PicturesInFile() == 2 + int(rm::kMaxQueuedPictures); }, 30000));
    ASSERT_TRUE(e.Close(2, 0).Ok()) << e.LastError();
    EXPECT_EQ(e.PicturesInFile(), 2 + int(rm::kMaxQueuedPictures));
    if (!testsupport::HaveProgram("ffprobe"))
        return;
    // Every slot of the grid up to the last picture has a frame.
    const testsupport::ProcessResult packets = testsupport::RunProgram(
        {"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
         "stream=nb_read_packets", "-of", "csv=p=0", path});
    EXPECT_EQ(std::atoi(packets.out.c_str()), frames); // the late picture takes the slot before its own
    const testsupport::ProcessResult decode =
        testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0) << decode.err;
    EXPECT_EQ(decode.err, "");
}

// The queue is bounded by the memory of its pictures as well: of 1080p
// frames it holds two, of small ones kMaxQueuedPictures.
TEST_F(RmEncoderJob, LargePicturesQueueFewer)
{
    struct Row {
        int width, height;
        size_t queued;
    };
    for (const Row row : {Row{1920, 1080, 2}, Row{1280, 720, rm::kMaxQueuedPictures}, Row{320, 240, rm::kMaxQueuedPictures}}) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        EXPECT_EQ(rm::MaxQueuedPicturesOf({row.width, row.height, 2, 30}), row.queued);
        TRmEncoderClass e;
        e.SetVideoParams(row.width, row.height, 32, 30, 0, 0, 4, 50);
        ASSERT_EQ(e.Open(tmp.file("queue" + std::to_string(row.width))), rm::S_OK) << e.LastError();
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
        int entered = 0;
        e.job->SetBeforeCoding([&] {
            std::unique_lock l(lock);
            ++entered;
            changed.notify_all();
            changed.wait(l, [&] { return open; });
        });
        const uint32_t bytes = uint32_t(row.width * row.height * 4);
        const auto write = [&](int n) {
            rm::SamplePtr s;
            EXPECT_EQ(e.AllocSample(bytes, s), rm::S_OK);
            std::fill(s->Data(), s->Data() + bytes, uint8_t(n * 40));
            EXPECT_EQ(s->SetTime(n * 33, n * 33 + 16), rm::S_OK);
            return e.WriteVideoSample(s);
        };
        ASSERT_EQ(write(0), rm::S_OK);
        {
            std::unique_lock l(lock);
            ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(30), [&] { return entered == 1; }));
        }
        size_t taken = 0;
        for (int n = 1; n <= 6; ++n)
            taken += write(n) == rm::S_OK;
        EXPECT_EQ(taken, row.queued);
        EXPECT_EQ(e.job->QueuedPictures(), row.queued);
        {
            std::lock_guard l(lock);
            open = true;
        }
        changed.notify_all();
        ASSERT_TRUE(e.Close(1, 0).Ok()) << e.LastError();
        EXPECT_EQ(e.PicturesInFile(), int64_t(1 + row.queued));
    }
}

} // namespace

namespace {

// A frame whose bytes the caller lends is made a picture before the pin
// returns: what the caller then does with its memory (the engine's next
// frame) does not reach the file.
TEST_F(RmEncoderJob, LentFrameIsTakenBeforeThePinReturns)
{
    if (!testsupport::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const int w = 320, h = 240, fps = 10, frames = 10;
    const std::string path = tmp.file("lent.rm");
    {
        TRmEncoderClass e;
        e.SetBitrateParams(0, 1000000, 2000000, 90);
        e.SetVideoParams(w, h, 32, fps, 0, 0, 4, 50);
        ASSERT_EQ(e.Open(path), rm::S_OK) << e.LastError();
        std::vector<uint8_t> frame(size_t(w) * h * 4);
        for (int n = 0; n < frames; ++n) {
            std::fill(frame.begin(), frame.end(), uint8_t(200)); // light grey
            const auto s = std::make_shared<rm::MediaSample>(rm::MediaSample::Lent{}, frame.data(),
                                                             uint32_t(frame.size()));
            ASSERT_EQ(s->SetTime(n * 1000 / fps, n * 1000 / fps + 1000 / fps / 2), rm::S_OK);
            ASSERT_EQ(WriteWhenRoom(e, s), rm::S_OK);
            std::fill(frame.begin(), frame.end(), uint8_t(0)); // the memory goes on to black
        }
        ASSERT_TRUE(e.Close(frames / fps + 1, 0).Ok()) << e.LastError();
        EXPECT_EQ(e.PicturesInFile(), frames);
    }
    const testsupport::ProcessResult grey = testsupport::RunProgram(
        {"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    ASSERT_EQ(grey.exitCode, 0) << grey.err;
    ASSERT_EQ(grey.out.size(), size_t(w) * h * frames);
    uint64_t sum = 0;
    for (const char c : grey.out)
        sum += uint8_t(c);
    const double mean = double(sum) / double(grey.out.size());
    EXPECT_NEAR(mean, 200, 8); // read back at full range: nowhere near black
}

} // namespace

namespace {

// What the coder itself makes of a picture with nothing changed: a grey key
// picture, then the same again as a P picture at quantiser 8.
std::vector<uint8_t> CodedRepeat(int w, int h)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("rv20");
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* grey = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> out;
    if (c && grey && packet) {
        c->width = w, c->height = h, c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, 30}, c->framerate = AVRational{30, 1};
        c->gop_size = 300, c->max_b_frames = 0;
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 8;
        grey->format = AV_PIX_FMT_YUV420P, grey->width = w, grey->height = h;
        bool ok = avcodec_open2(c, codec, nullptr) >= 0 && av_frame_get_buffer(grey, 0) >= 0;
        for (int p = 0; ok && p < 3; ++p)
            for (int y = 0; y < (p ? h / 2 : h); ++y)
                std::memset(grey->data[p] + size_t(y) * grey->linesize[p], 128, size_t(p ? w / 2 : w));
        for (int n = 0; ok && n < 2; ++n) {
            grey->pts = n;
            grey->quality = c->global_quality;
            av_packet_unref(packet);
            ok = avcodec_send_frame(c, grey) >= 0 && avcodec_receive_packet(c, packet) >= 0;
        }
        if (ok && !(packet->flags & AV_PKT_FLAG_KEY))
            out.assign(packet->data, packet->data + packet->size);
    }
    av_packet_free(&packet);
    av_frame_free(&grey);
    avcodec_free_context(&c);
    return out;
}

// A grey bottom-up BGR picture of squares with a busy disc in the middle:
// as a key picture it takes most of a packet of the muxer.
std::vector<uint8_t> FirstPictureDetail(int w, int h)
{
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bits(size_t(stride) * h);
    const int radius = 300;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dx = x - w / 2, dy = y - h / 2;
            const int v = dx * dx + dy * dy < radius * radius ? (x * 5 + y * 3) & 255 : (x / 40 + y / 40) % 2 ? 200 : 20;
            uint8_t* p = bits.data() + size_t(y) * stride + x * 3;
            p[0] = p[1] = p[2] = uint8_t(v);
        }
    return bits;
}

} // namespace

// The repeat is written out, not coded, and is still the coder's own
// picture for every count of blocks: each length of the first block's
// address, blocks cut by the edge, the largest size.
TEST(RmRepeatPicture, IsWhatTheCoderMakesOfAnUnchangedPicture)
{
    for (const auto& [w, h] : {std::pair{16, 16}, {100, 52}, {112, 96}, {160, 128}, {320, 240}, {640, 480},
                              {1280, 720}, {1920, 1080}, {2560, 1440}, {4092, 2160}, {20, 4096}, {4096, 4096}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::vector<uint8_t> coded = CodedRepeat(w, h);
        ASSERT_FALSE(coded.empty());
        EXPECT_EQ(rm::RepeatPicture({w, h}), coded);
    }
    EXPECT_TRUE(rm::RepeatPicture({12, 16}).empty());
    EXPECT_TRUE(rm::RepeatPicture({4100, 16}).empty());
}

// The start codes nothing: a job of the largest size opens in less time
// than the coder takes for the two pictures of a repeat of that size,
// which the open used to code before the first frame could be taken.
TEST_F(RmEncoderJob, OpenCodesNoPicture)
{
    using Clock = std::chrono::steady_clock;
    // The shortest of three each way, so that a busy machine's pauses
    // weigh on neither side.
    auto codingTime = Clock::duration::max();
    for (int run = 0; run < 3; ++run) {
        const auto coding = Clock::now();
        ASSERT_FALSE(CodedRepeat(4096, 4096).empty());
        codingTime = std::min(codingTime, Clock::now() - coding);
    }
    auto openTime = Clock::duration::max();
    for (int run = 0; run < 3; ++run) {
        TRmEncoderClass e;
        e.SetVideoParams(4096, 4096, 32, 30, 0, 0, 4, 50);
        const auto start = Clock::now();
        ASSERT_EQ(e.Open(tmp.file("large" + std::to_string(run) + ".rm")), rm::S_OK) << e.LastError();
        openTime = std::min(openTime, Clock::now() - start);
        ASSERT_TRUE(e.Close(1, 0).Ok()) << e.LastError();
    }
    EXPECT_LT(openTime, codingTime / 2);
}

// The first picture is a key picture and the largest of a recording: the
// rate's buffer starts full, so it is coded once at its first quality and
// may take more than three quarters of the buffer (which the coder met by
// coding it again, coarser, before the first frame reached the file).
TEST_F(RmEncoderJob, FirstKeyPictureTakesTheWholeBuffer)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    const int w = 1920, h = 1080, fps = 60, bitrate = 3078740;
    const std::string path = tmp.file("first.rm");
    {
        TRmEncoderClass e;
        e.SetBitrateParams(0, bitrate, 2 * bitrate, 90);
        e.SetVideoParams(w, h, 24, fps, 0, 0, 4, 50);
        ASSERT_EQ(e.Open(path), rm::S_OK) << e.LastError();
        const std::vector<uint8_t> bits = FirstPictureDetail(w, h);
        rm::SamplePtr s;
        ASSERT_EQ(e.AllocSample(uint32_t(bits.size()), s), rm::S_OK);
        std::copy(bits.begin(), bits.end(), s->Data());
        ASSERT_EQ(s->SetTime(0, 8), rm::S_OK);
        ASSERT_EQ(e.WriteVideoSample(s), rm::S_OK);
        ASSERT_TRUE(e.Close(1, 0).Ok()) << e.LastError();
    }
    const std::vector<int64_t> sizes = VideoPacketSizes(path);
    ASSERT_EQ(sizes.size(), 1u);
    // The buffer is one packet of the muxer; three quarters of it in bytes.
    EXPECT_GT(sizes[0], int64_t(rm::kMaxPictureBytes) * 3 / 4);
    EXPECT_LE(sizes[0], int64_t(rm::kMaxPictureBytes));
}
