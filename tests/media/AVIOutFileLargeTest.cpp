// A recording past 1 GiB, with the format's real segment limits: the first
// RIFF fills, AVIX segments follow, the OpenDML indexes are used, and every
// frame is in the file in its place.
#include "media/AVIOutFile.h"

#include "AviTestFormats.h"
#include "support/RiffWalker.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(AVIOutFileLarge, PastOneGiBWithAvixSegments)
{
    constexpr int32_t W = 640, H = 480;
    constexpr uint16_t kBits = 32;
    constexpr uint32_t kFrames = 1000; // 1.2 GB of video
    TempDir dir;
    const std::string path = dir.file("large.avi");
    {
        TAVIOutFile f;
        const AVICOMPRESSOPTIONS o = Uncompressed();
        const auto fmt = BitmapFormat(W, H, kBits);
        TAVIOutStmBase* v = f.AddVideoStream(&o, fmt.data(), fmt.size(), 30000, false);
        const auto pcm = PcmFormat(44100, 2, 16);
        TAVIOutStmBase* a = f.AddAudioStream(nullptr, pcm.data(), pcm.size());
        ASSERT_EQ(f.Open(path), kAviOutOk);
        std::vector<uint8_t> frame, sound(1470 * 4, 0);
        for (uint32_t i = 0; i < kFrames; ++i) {
            FillFrame(frame, W, H, kBits, i);
            if (i % 50 == 7)
                ASSERT_EQ(v->Write(0, nullptr, 0, 1), 0); // a dropped frame now and then
            else
                ASSERT_EQ(v->Write(AVIIF_KEYFRAME, frame.data(), uint32_t(frame.size()), 1), 0);
            ASSERT_EQ(a->Write(0, sound.data(), uint32_t(sound.size()), 1470), 0);
        }
        ASSERT_EQ(AviOutResult(f.Close()), kAviOutOk);
    }

    const AviLayout l = ReadAviLayout(path);
    std::string errors;
    for (const auto& e : l.errors)
        errors += e + "\n";
    ASSERT_TRUE(l.errors.empty()) << errors;
    EXPECT_EQ(l.riffSegments, 2);
    EXPECT_LE(l.riffOffsets.at(1), 0x3F000000u + 4096u * 4);
    ASSERT_EQ(l.stream.size(), 2u);
    EXPECT_TRUE(l.stream[0].hasSuperIndex && l.stream[1].hasSuperIndex);
    EXPECT_GE(l.standardIndexes, 2u);
    EXPECT_EQ(l.stream[0].chunks.size(), kFrames);
    EXPECT_EQ(l.stream[0].length, kFrames);
    EXPECT_EQ(l.dmlhTotalFrames, kFrames);
    EXPECT_EQ(l.stream[1].length, kFrames * 1470);

    // every real frame carries its number, read straight from the file
    RiffWalker w;
    ASSERT_TRUE(w.Walk(path));
    for (uint32_t i = 0; i < kFrames; ++i) {
        const AviStreamChunk& c = l.stream[0].chunks[i];
        if (i % 50 == 7) {
            EXPECT_EQ(c.size, 0u) << i;
            continue;
        }
        const std::string px = w.ReadAt(c.offset + 8, 4);
        ASSERT_EQ(px.size(), 4u);
        EXPECT_EQ(FrameNumberOfPixel(reinterpret_cast<const uint8_t*>(px.data()), kBits), i) << i;
    }

    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=nb_frames"), std::to_string(kFrames));
    // and as a player decodes them: through the index and by a sequential scan
    for (bool ignoreIndex : {false, true}) {
        std::vector<std::string> argv = {"ffmpeg", "-v", "error"};
        if (ignoreIndex)
            argv.insert(argv.end(), {"-fflags", "+ignidx"});
        argv.insert(argv.end(), {"-i", path, "-map", "0:v", "-fps_mode", "passthrough", "-vf", "crop=1:1:0:0", "-f",
                                 "rawvideo", "-pix_fmt", "bgra", "-"});
        const ProcessResult r = RunProgram(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<uint32_t> numbers;
        for (size_t k = 0; k + 4 <= r.out.size(); k += 4)
            numbers.push_back(FrameNumberOfPixel(reinterpret_cast<const uint8_t*>(r.out.data()) + k, kBits));
        // the real frames, each once, in order (the dropped ones are gaps)
        std::vector<uint32_t> expect;
        for (uint32_t i = 0; i < kFrames; ++i)
            if (i % 50 != 7)
                expect.push_back(i);
        EXPECT_EQ(numbers, expect) << "ignidx " << ignoreIndex;
    }
    const ProcessResult r = RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
}
