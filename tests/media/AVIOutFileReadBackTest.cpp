// Files of the writer read back by ffprobe and decoded whole by ffmpeg, with
// the index and with a sequential scan; every frame's number read back.
#include "media/AVIOutFile.h"

#include "AviTestFormats.h"
#include "support/RiffWalker.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace testsupport;

namespace {

// "pos size" of every video packet, as ffprobe finds them.
std::string PacketList(const std::string& path, bool ignoreIndex)
{
    // With +ignidx the demuxer leaves the index alone and finds the packets by walking the chunks,
    // so the two variants of this list come from independent sources.
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    if (ignoreIndex)
        argv.insert(argv.end(), {"-fflags", "+ignidx"});
    argv.insert(argv.end(), {"-select_streams", "v:0", "-show_entries", "packet=pos,size", "-of", "csv=p=0", path});
    return RunProgram(argv).out;
}

} // namespace

// The parameter is the bit depth. It goes into the format block, the fill pattern and the
// decoder's pixel format alike, so what is written and what is read back have the same pixel
// layout.
class AVIOutReadBack : public ::testing::TestWithParam<uint16_t> {};

TEST_P(AVIOutReadBack, UncompressedVideoWithPcm)
{
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    const uint16_t bits = GetParam();
    constexpr int32_t W = 64, H = 48;
    constexpr uint32_t kFrames = 60; // 2 s at 30 fps
    TempDir dir;
    const std::string path = dir.file("rb.avi");
    {
        TAVIOutFile f;
        const AVICOMPRESSOPTIONS o = Uncompressed();
        const auto fmt = BitmapFormat(W, H, bits);
        // The rate counts frames per 1000 seconds: 30000 has to come back from ffprobe as 30/1.
        TAVIOutStmBase* v = f.AddVideoStream(&o, fmt.data(), fmt.size(), 30000, false);
        const auto pcm = PcmFormat(44100, 2, 16);
        TAVIOutStmBase* a = f.AddAudioStream(nullptr, pcm.data(), pcm.size());
        // A refused stream is a null pointer, and the loop below writes through both.
        ASSERT_TRUE(v && a);
        ASSERT_EQ(f.Open(path), kAviOutOk);
        // 1470 samples are 44100 / 30, one video frame's worth of sound. At 2 channels of 16 bits
        // a sample takes 4 bytes, so each buffer is 5880 bytes.
        std::vector<uint8_t> frame, sound(1470 * 4);
        for (uint32_t i = 0; i < kFrames; ++i) {
            for (size_t k = 0; k < sound.size(); ++k)
                sound[k] = uint8_t(k + i);
            ASSERT_EQ(a->Write(0, sound.data(), uint32_t(sound.size()), 1470), 0);
            FillFrame(frame, W, H, bits, i);
            ASSERT_EQ(v->Write(AVIIF_KEYFRAME, frame.data(), uint32_t(frame.size()), 1), 0);
        }
        // The file is complete only after Close, so its result is checked here and all reading
        // happens behind this scope.
        ASSERT_EQ(AviOutResult(f.Close()), kAviOutOk);
    }
    const AviLayout l = ReadAviLayout(path);
    EXPECT_TRUE(l.errors.empty());

    EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=codec_name"), "rawvideo");
    EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=codec_tag"), "0x0000");
    EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=r_frame_rate"), "30/1");
    EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=nb_frames"), std::to_string(kFrames));
    EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=width"), std::to_string(W));
    EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=duration"), "2.000000");
    EXPECT_EQ(FfprobeEntry(path, "a:0", "stream=codec_name"), "pcm_s16le");
    EXPECT_EQ(FfprobeEntry(path, "a:0", "stream=sample_rate"), "44100");
    // 60 buffers of 1470 samples make 88200, exactly the two seconds of the video.
    EXPECT_EQ(FfprobeEntry(path, "a:0", "stream=nb_frames"), "88200"); // dwLength in samples
    EXPECT_EQ(FfprobeEntry(path, "", "format=duration"), "2.000000");
    const ProcessResult sound = RunProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-"});
    EXPECT_EQ(sound.out.size(), 88200u * 4); // every sample decoded

    // The first flag leaves the index in use, the second ignores it. At log level "error" ffmpeg
    // prints nothing for a sound file, so stderr has to be empty both times.
    for (const char* flags : {"+discardcorrupt", "+ignidx"}) {
        const ProcessResult r = RunProgram({"ffmpeg", "-v", "error", "-fflags", flags, "-i", path, "-f", "null", "-"});
        EXPECT_EQ(r.exitCode, 0) << flags;
        EXPECT_EQ(r.err, "") << flags;
    }
    const std::string indexed = PacketList(path, false);
    // ffprobe prints one line per packet, so the newlines count the packets.
    EXPECT_EQ(std::count(indexed.begin(), indexed.end(), '\n'), long(kFrames));
    // An index entry with a wrong offset or size would make the two lists differ.
    EXPECT_EQ(indexed, PacketList(path, true));

    // one pixel of every frame, in display order
    const ProcessResult r = RunProgram({"ffmpeg", "-v", "error", "-i", path, "-vf", "crop=1:1:0:0", "-f", "rawvideo",
                                        "-pix_fmt", RawPixelFormat(bits), "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // 2, 3 or 4 bytes a pixel. The crop leaves one pixel per frame, so at 24 bits the output is 60
    // * 3 = 180 bytes and frame i starts at byte 3 * i.
    const size_t px = bits / 8;
    ASSERT_EQ(r.out.size(), kFrames * px);
    for (uint32_t i = 0; i < kFrames; ++i)
        EXPECT_EQ(FrameNumberOfPixel(reinterpret_cast<const uint8_t*>(r.out.data()) + i * px, bits), i);
}

INSTANTIATE_TEST_SUITE_P(Depths, AVIOutReadBack, ::testing::Values(uint16_t(16), uint16_t(24), uint16_t(32)));

// Empty (drop) frames keep their place in time: players see a gap, not a
// shorter file.
TEST(AVIOutReadBackDrops, EmptyFramesKeepTime)
{
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    const std::string path = dir.file("drops.avi");
    {
        TAVIOutFile f;
        const AVICOMPRESSOPTIONS o = Uncompressed();
        const auto fmt = BitmapFormat(32, 16, 32);
        // 10000 is 10 frames a second, which makes the 20 frames below last two seconds.
        TAVIOutStmBase* v = f.AddVideoStream(&o, fmt.data(), fmt.size(), 10000, false);
        ASSERT_EQ(f.Open(path), kAviOutOk);
        std::vector<uint8_t> frame;
        for (uint32_t i = 0; i < 20; ++i) {
            FillFrame(frame, 32, 16, 32, i);
            // Frames 1, 5, 9, 13 and 17 are empty. They carry no bytes but still a length of 1,
            // and that length is what moves the stream's time on.
            if (i % 4 == 1)
                v->Write(0, nullptr, 0, 1);
            else
                v->Write(AVIIF_KEYFRAME, frame.data(), uint32_t(frame.size()), 1);
        }
        ASSERT_EQ(AviOutResult(f.Close()), kAviOutOk);
    }
    // The five empty frames count too. Were they left out, this would be 15 frames and 1.5
    // seconds.
    EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=nb_frames"), "20");
    EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=duration"), "2.000000");
    const ProcessResult r = RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
}
