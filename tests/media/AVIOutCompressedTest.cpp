// Compressed video through the installed compressors, read back from outside.
#include "media/AVIOutFile.h"

#include "AviTestFormats.h"
#include "platform/Platform.h"
#include "platform/vfw/VideoCodecs.h"
#include "support/BuildTreeSystem.h"
#include "support/RiffWalker.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

// Encodes the same short clip with each of three real codecs through the AVI writer, then judges
// the result only from the finished file. The layout reader checks the chunk structure, ffprobe
// reports codec, tag, frame count and rate, and ffmpeg decodes the whole stream. The writer has to
// be closed before any of these readers opens the path.
TEST(AVIOutCompressed, CodecsReadBack)
{
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    // Declared before the scope, as the platform holds plain pointers to both objects: they must
    // outlive it.
    auto codecs = plat::CreateAvVideoCodecs();
    BuildTreeSystem system;
    plat::Platform p;
    p.system = &system;
    p.videoCodecs = codecs.get();
    plat::ScopedPlatform scope(p);

    struct Case {
        const char* handler;
        const char* codec;
        const char* tag;
    };
    for (const Case c : {Case{"mjpg", "mjpeg", "MJPG"}, Case{"xvid", "mpeg4", "XVID"}, Case{"hfyu", "huffyuv", "HFYU"}}) {
        TempDir dir;
        const std::string path = dir.file("c.avi");
        constexpr uint32_t kFrames = 45;
        {
            TAVIOutFile f;
            AVICOMPRESSOPTIONS o = Uncompressed();
            // The handler picks the compressor in lower case; the tag expected back from the file
            // is upper case.
            o.fccHandler = MakeFourCC(c.handler[0], c.handler[1], c.handler[2], c.handler[3]);
            o.dwQuality = 7500;
            o.dwKeyFrameEvery = 10;
            const auto fmt = BitmapFormat(64, 48, 24);
            // The rate is in thousandths of a frame per second: 15000 must read back as 15/1.
            TAVIOutStmBase* v = f.AddVideoStream(&o, fmt.data(), fmt.size(), 15000, true);
            ASSERT_NE(v, nullptr) << c.handler;
            ASSERT_EQ(f.Open(path), kAviOutOk);
            std::vector<uint8_t> frame;
            for (uint32_t i = 0; i < kFrames; ++i) {
                FillFrame(frame, 64, 48, 24, i * 5);
                // Frames 4, 13, 22, 31 and 40 are written empty, yet still count towards the 45
                // that ffprobe must find.
                if (i % 9 == 4)
                    ASSERT_EQ(v->Write(0, nullptr, 0, 1), 0);
                else
                    ASSERT_EQ(v->Write(AVIIF_KEYFRAME, frame.data(), uint32_t(frame.size()), 1), 0) << c.handler;
            }
            ASSERT_EQ(AviOutResult(f.Close()), kAviOutOk);
        }
        const AviLayout l = ReadAviLayout(path);
        EXPECT_TRUE(l.errors.empty()) << c.handler;
        EXPECT_EQ(l.stream.at(0).chunkId, FourCCOf("00dc")) << c.handler;
        EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=codec_name"), c.codec) << c.handler;
        EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=codec_tag_string"), c.tag) << c.handler;
        EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=nb_frames"), std::to_string(kFrames)) << c.handler;
        EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=r_frame_rate"), "15/1") << c.handler;
        // With ignidx ffmpeg disregards the index, so the chunks must also be readable without it.
        for (const char* flags : {"+genpts", "+ignidx"}) {
            const ProcessResult r =
                RunProgram({"ffmpeg", "-v", "error", "-fflags", flags, "-i", path, "-f", "null", "-"});
            EXPECT_EQ(r.exitCode, 0) << c.handler << flags;
            EXPECT_EQ(r.err, "") << c.handler << flags;
        }
        const std::string keys = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "packet=flags", "-of", "csv=p=0", path})
                                     .out;
        // Only the first packet's leading two flags are compared; empty output fails here too.
        EXPECT_EQ(keys.substr(0, 2), "K_") << c.handler; // the first frame is a key frame
    }
}
