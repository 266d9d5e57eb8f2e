// Compressed AVI files from end to end: numbered frames through the own AVI
// writer's compressing stream and the real compressors, read back by ffprobe
// and decoded whole by ffmpeg.
#include "media/AVIOutFile.h"
#include "media/AVIOutStm.h"
#include "media/CompressOptions.h"

#include "platform/Platform.h"
#include "platform/vfw/VideoCodecs.h"
#include "support/MapRegistry.h"
#include "support/TestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "support/BuildTreeSystem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The system layer for every test here: compressor calls give the processor affinity back to the system layer.
const auto* const kSystem = testsupport::InstallBuildTreeSystem();

using Bytes = std::vector<uint8_t>;

// Builds the 40 header bytes handed to AddVideoStream as the stream's source format. For 96 x 64
// at 32 bits a row takes 96 * 4 = 384 bytes, so biSizeImage becomes 384 * 64 = 24576, the same
// size as the buffer Picture returns for that format. The two must stay in step.
Bytes Format(int32_t w, int32_t h, uint16_t bits)
{
    plat::BitmapInfoHeader bh;
    bh.biWidth = w;
    bh.biHeight = h;
    bh.biBitCount = bits;
    bh.biSizeImage = uint32_t(plat::DibImageSize(w, h, bits));
    Bytes b(40);
    plat::WriteBitmapInfoHeader(bh, b.data());
    return b;
}

// Fills a 32-bit picture that depends on nothing but n, so frames differ from one another and each
// run feeds the compressors the same input. The sums wrap at 256 through the uint8_t casts. For x
// = 5, y = 3, n = 2 the bytes are 5 + 16 = 21, 6 + 2 = 8, (5 ^ 3) + 6 = 12 and 0.
Bytes Picture(int32_t w, int32_t h, int n)
{
    const uint64_t row = plat::DibRowBytes(w, 32);
    Bytes f(row * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = f.data() + y * row + x * 4;
            p[0] = uint8_t(x + n * 8);
            p[1] = uint8_t(y * 2 + n);
            p[2] = uint8_t((x ^ y) + n * 3);
            p[3] = 0;
        }
    return f;
}

// One codec to run: handler is the four-character code asked for, tag the one ffprobe must report
// from the finished file. They are separate because they can differ in more than case, as tqmx is
// stored as FFV1. ffv1 marks a codec expected to write key frames only.
struct Case {
    const char* handler;
    const char* tag;
    bool ffv1;
};

TEST(VfwAviFile, CompressedFilesReadBackWithOutsideTools)
{
    if (!testsupport::HaveProgram("ffprobe") || !testsupport::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffprobe/ffmpeg not installed";
    // The declaration order matters: the platform borrows codecs, and codecs was given the
    // registry's address. Destruction runs backwards, so each user goes before what it points to.
    testsupport::MapRegistry reg;
    auto codecs = plat::CreateAvVideoCodecs(&reg);
    plat::ScopedPlatform p({.registry = &reg, .videoCodecs = codecs.get()});
    testsupport::TempDir dir;

    std::vector<Case> cases = {{"mjpg", "MJPG", false}, {"xvid", "XVID", false}, {"tqmx", "FFV1", true}};
    // libx264 is an optional part of FFmpeg builds, so H.264 joins the list only where its encoder
    // is present.
    if (avcodec_find_encoder_by_name("libx264"))
        cases.push_back({"h264", "H264", false});
    constexpr int kFrames = 12;
    const int32_t w = 96, h = 64;
    const Bytes format = Format(w, h, 32);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.handler);
        AVICOMPRESSOPTIONS o;
        o.fccType = plat::MakeFourCC("vids");
        o.fccHandler = plat::MakeFourCC(k.handler[0], k.handler[1], k.handler[2], k.handler[3]);
        o.dwQuality = 7500;
        o.dwKeyFrameEvery = 5;
        const std::string path = dir.file(std::string(k.handler) + ".avi");
        {
            // The inner block destroys the writer before the outside tools open the path. Close is
            // still called explicitly, because its result has to be checked.
            TAVIOutFile file;
            TAVIOutStmBase* video = file.AddVideoStream(&o, format.data(), format.size(), 30000, true);
            ASSERT_NE(video, nullptr);
            ASSERT_EQ(file.Open(path), 0);
            for (int i = 0; i < kFrames; ++i) {
                const Bytes pic = Picture(w, h, i);
                ASSERT_EQ(video->Write(0, pic.data(), uint32_t(pic.size()), 1), 0) << "frame " << i;
            }
            ASSERT_EQ(AviOutResult(file.Close()), kAviOutOk);
        }
        EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=codec_tag_string"), k.tag);
        // nb_frames is the count the container states, without decoding; the later -count_frames
        // run decodes the stream and must arrive at the same 12.
        EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=nb_frames"), std::to_string(kFrames));
        EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=width"), std::to_string(w));
        EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=height"), std::to_string(h));

        // With no decoder named: TQMX files play in any FFmpeg-based player.
        const testsupport::ProcessResult r = testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // ffmpeg can report damaged frames and still exit with 0, so the error output, limited to
        // real errors by -v error, must be empty too.
        EXPECT_EQ(r.err, "");

        // Every frame decodes: count what ffmpeg hands on.
        const testsupport::ProcessResult count = testsupport::RunProgram(
            {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=nb_read_frames", "-of", "default=nw=1:nk=1", path});
        EXPECT_EQ(count.out, std::to_string(kFrames) + "\n") << count.err;

        // Key frames as the index marks them: temporal codecs at 0, K-1, 2K-1.
        const testsupport::ProcessResult packets = testsupport::RunProgram(
            {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags", "-of", "csv=p=0",
             path});
        std::string keys;
        // ffprobe prints one line of flags per packet, and a key frame's line starts with K. The
        // first character of each line becomes one character of keys; a last line without a
        // newline ends the loop by moving pos to the end.
        for (size_t pos = 0; pos < packets.out.size();) {
            const size_t end = packets.out.find('\n', pos);
            keys += packets.out[pos] == 'K' ? 'K' : '.';
            pos = end == std::string::npos ? packets.out.size() : end + 1;
        }
        const bool intra = std::string(k.handler) == "mjpg" || k.ffv1;
        // With dwKeyFrameEvery = 5 and 12 frames, the temporal codecs must give keys at 0, 4 and
        // 9: the first gap is four frames, the next one five.
        EXPECT_EQ(keys, intra ? std::string(kFrames, 'K') : std::string("K...K....K.."));
    }
}

} // namespace
