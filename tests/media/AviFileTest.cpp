/*
 * Drives the AVIFile-style writer through its C functions, then reads the finished file back with
 * the RIFF walker and, where installed, ffprobe and ffmpeg. A file goes through a fixed order of
 * calls: open, create the streams, set their formats, append samples, release. The small builders
 * at the top supply stream headers and format blocks whose numbers must agree with each other,
 * since the expected times, lengths and index counts are worked out from them. One test runs the
 * writer in a forked child so that a lowered file size limit stays out of the test process.
 */
#include "platform/avifile/AviFile.h"

#include "support/RiffWalker.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>

using namespace plat::avi;
using namespace testsupport;
using plat::riff::FieldWriter;

namespace {

// Rate over scale is 25000 / 1000 = 25 frames a second, or 40 ms a frame. The expected times and
// the 40000 microseconds per frame rest on this. The suggested buffer is one 32-bit picture, for
// example 16 * 8 * 4 = 512 bytes.
AVISTREAMINFOA VideoInfo(int32_t w, int32_t h)
{
    AVISTREAMINFOA i;
    i.fccType = streamtypeVIDEO;
    i.fccHandler = mmioFOURCC('D', 'I', 'B', ' ');
    i.dwScale = 1000;
    i.dwRate = 25000;
    i.dwSuggestedBufferSize = uint32_t(w * h * 4);
    i.dwQuality = 10000;
    i.rcFrame = {0, 0, w, h};
    std::strcpy(i.szName, "Video Stream");
    return i;
}

std::vector<uint8_t> Bitmap(int32_t w, int32_t h)
{
    std::vector<uint8_t> f(40);
    // The named fields take 24 bytes and the 16 zeros fill the last four 32-bit ones, which makes
    // the 40 that the first field claims. Rows of 32-bit pixels need no padding, so w * h * 4 is
    // the exact picture size.
    FieldWriter(f.data()).u32(40).i32(w).i32(h).u16(1).u16(32).u32(0).u32(uint32_t(w * h * 4)).zeros(16);
    return f;
}

std::vector<uint8_t> Pcm()
{
    std::vector<uint8_t> f(16);
    // Two channels of 16 bits make a 4-byte block, and 22050 * 4 = 88200 bytes a second. The audio
    // headers in the tests carry the same pair as scale 4 and rate 88200.
    FieldWriter(f.data()).u16(1).u16(2).u32(22050).u32(88200).u16(4).u16(16);
    return f;
}

// An MP3 stream as a capture describes it: its own scale and rate, a
// 30-byte MPEG layer 3 format. Both must reach the file untouched.
AVISTREAMINFOA Mp3Info()
{
    AVISTREAMINFOA i;
    i.fccType = streamtypeAUDIO;
    i.fccHandler = 0;
    i.dwScale = 1;
    i.dwRate = 16000;
    // A sample is one byte here, so lengths and positions of this stream count bytes, and 16000 of
    // them last one second.
    i.dwSampleSize = 1;
    i.dwQuality = 0xFFFFFFFF;
    i.dwSuggestedBufferSize = 2000;
    std::strcpy(i.szName, "Audio Stream");
    return i;
}

std::vector<uint8_t> Mp3Format()
{
    std::vector<uint8_t> f(30);
    // The first seven fields take 18 bytes, and the 12 in the seventh announces the 12 bytes of
    // layer 3 data that follow, 30 in all. The 16000 bytes a second match dwRate in Mp3Info.
    FieldWriter(f.data()).u16(0x55).u16(2).u32(44100).u32(16000).u16(1).u16(0).u16(12).u16(1).u32(2).u16(417).u16(1).u16(
        1393);
    return f;
}

} // namespace

TEST(AviFileLayer, CallersHeadersAndFormatsSurvive)
{
    TempDir dir;
    const std::string path = dir.file("a.avi");
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    PAVISTREAM video = nullptr, audio = nullptr;
    const AVISTREAMINFOA vi = VideoInfo(16, 8), ai = Mp3Info();
    ASSERT_EQ(AVIFileCreateStreamA(file, &video, &vi), AVIERR_OK);
    ASSERT_EQ(AVIFileCreateStreamA(file, &audio, &ai), AVIERR_OK);
    const auto vf = Bitmap(16, 8), af = Mp3Format();
    ASSERT_EQ(AVIStreamSetFormat(video, 0, vf.data(), int32_t(vf.size())), AVIERR_OK);
    ASSERT_EQ(AVIStreamSetFormat(audio, 0, af.data(), int32_t(af.size())), AVIERR_OK);
    std::vector<uint8_t> frame(16 * 8 * 4, 7), mp3(417, 0xFF);
    for (int i = 0; i < 10; ++i) {
        // Writes must land exactly at the end of the stream, so the position is asked for before
        // each frame instead of being counted here.
        const int32_t at = AVIStreamStart(video) + AVIStreamLength(video);
        // The fifth frame has no data. It still takes a place in the stream: the length grows to
        // 10, the index gets an entry for it and its chunk has size 0.
        if (i == 4)
            ASSERT_EQ(AVIStreamWrite(video, at, 1, nullptr, 0, 0, nullptr, nullptr), AVIERR_OK);
        else
            ASSERT_EQ(AVIStreamWrite(video, at, 1, frame.data(), int32_t(frame.size()), AVIIF_KEYFRAME, nullptr,
                                     nullptr),
                      AVIERR_OK);
        // Samples and bytes are both 417 because a sample of this stream is one byte.
        ASSERT_EQ(AVIStreamWrite(audio, AVIStreamLength(audio), 417, mp3.data(), 417, 0, nullptr, nullptr),
                  AVIERR_OK);
    }
    EXPECT_EQ(AVIStreamLength(video), 10);
    // 10 frames * 1000 / 25000 is 0.4 seconds. The position is one past the last frame, so the
    // result is the length of the whole stream.
    EXPECT_EQ(AVIStreamSampleToTime(video, 10), 400);
    EXPECT_EQ(AVIStreamSampleToTime(audio, 16000), 1000);
    // The streams go first, so that the file's own release is the last reference and returns 0.
    EXPECT_EQ(AVIStreamRelease(video), 0u);
    EXPECT_EQ(AVIStreamRelease(audio), 0u);
    EXPECT_EQ(AVIFileRelease(file), 0u); // finishes the file

    const AviLayout l = ReadAviLayout(path);
    std::string errors;
    for (const auto& e : l.errors)
        errors += e + "\n";
    // Stops here when the walker found faults, because the checks below index into the streams and
    // chunks it collected.
    ASSERT_TRUE(l.errors.empty()) << errors;
    EXPECT_EQ(l.riffSegments, 1);
    // 10 video chunks, the empty one included, and 10 audio chunks.
    EXPECT_EQ(l.idx1Entries, 20u);
    EXPECT_EQ(l.totalFrames, 10u);
    EXPECT_EQ(l.microSecPerFrame, 40000u);
    ASSERT_EQ(l.stream.size(), 2u);
    EXPECT_EQ(l.stream[0].length, 10u);
    EXPECT_EQ(l.stream[0].chunkId, FourCCOf("00db"));
    EXPECT_EQ(l.stream[0].chunks[4].size, 0u);
    EXPECT_EQ(l.stream[1].chunkId, FourCCOf("01wb"));
    EXPECT_EQ(l.stream[1].scale, 1u);
    EXPECT_EQ(l.stream[1].rate, 16000u);
    EXPECT_EQ(l.stream[1].sampleSize, 1u);
    // 10 writes of 417 one-byte samples.
    EXPECT_EQ(l.stream[1].length, 4170u);
    EXPECT_EQ(l.stream[1].format, std::string(af.begin(), af.end()));
    EXPECT_EQ(l.stream[0].format, std::string(vf.begin(), vf.end()));
    if (HaveProgram("ffprobe")) {
        EXPECT_EQ(FfprobeEntry(path, "a:0", "stream=codec_name"), "mp3");
        EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=nb_frames"), "10");
        EXPECT_EQ(FfprobeEntry(path, "v:0", "stream_tags=title"), "Video Stream");
    }
}

// Both streams cover 10 seconds: 250 frames at 25 a second, and 250 * 882 = 220500 samples at
// 22050 a second. Each thread appends to its own stream, so nobody else moves the end between
// asking for the length and writing there.
TEST(AviFileLayer, PcmFromTwoThreadsDecodes)
{
    TempDir dir;
    const std::string path = dir.file("b.avi");
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    PAVISTREAM video = nullptr, audio = nullptr;
    const AVISTREAMINFOA vi = VideoInfo(32, 16);
    AVISTREAMINFOA ai;
    ai.fccType = streamtypeAUDIO;
    ai.dwScale = 4;
    ai.dwRate = 88200;
    ai.dwSampleSize = 4;
    ASSERT_EQ(AVIFileCreateStreamA(file, &video, &vi), AVIERR_OK);
    ASSERT_EQ(AVIFileCreateStreamA(file, &audio, &ai), AVIERR_OK);
    const auto vf = Bitmap(32, 16), af = Pcm();
    ASSERT_EQ(AVIStreamSetFormat(video, 0, vf.data(), 40), AVIERR_OK);
    ASSERT_EQ(AVIStreamSetFormat(audio, 0, af.data(), 16), AVIERR_OK);
    std::thread sound([&] {
        std::vector<uint8_t> pcm(3528, 0);
        for (int i = 0; i < 250; ++i)
            EXPECT_EQ(AVIStreamWrite(audio, AVIStreamLength(audio), 882, pcm.data(), 3528, 0, nullptr, nullptr),
                      AVIERR_OK);
    });
    std::vector<uint8_t> frame(32 * 16 * 4, 1);
    for (int i = 0; i < 250; ++i)
        EXPECT_EQ(AVIStreamWrite(video, AVIStreamLength(video), 1, frame.data(), int32_t(frame.size()),
                                 AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_OK);
    // The sound thread must be done before the file is finished, because a write after that is
    // refused with AVIERR_FILEWRITE.
    sound.join();
    // Finishing apart from the release gives a status to check and leaves the stream handles
    // usable for the late write below.
    EXPECT_TRUE(AviFileFinish(file).Ok());
    // 250 is the correct append position, so the refusal comes from the finished file and not from
    // the position.
    EXPECT_EQ(AVIStreamWrite(video, 250, 1, frame.data(), 4, 0, nullptr, nullptr), AVIERR_FILEWRITE);
    AVIStreamRelease(video);
    AVIStreamRelease(audio);
    AVIFileRelease(file);
    const AviLayout l = ReadAviLayout(path);
    EXPECT_TRUE(l.errors.empty());
    EXPECT_EQ(l.idx1Entries, 500u);
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    // The second run ignores the index and has to find the chunks by walking the file, so the
    // index and the chunk layout are both put to the test.
    for (const char* flags : {"+genpts", "+ignidx"}) {
        const ProcessResult r = RunProgram({"ffmpeg", "-v", "error", "-fflags", flags, "-i", path, "-f", "null", "-"});
        EXPECT_EQ(r.exitCode, 0) << flags;
        EXPECT_EQ(r.err, "") << flags;
    }
    EXPECT_EQ(FfprobeEntry(path, "", "format=duration"), "10.000000");
}

// The order of the checks matters, as one stream is taken from no format to a set format to a
// written header, and the refusals change with that state.
TEST(AviFileLayer, Refusals)
{
    TempDir dir;
    PAVIFILE file = nullptr;
    EXPECT_EQ(AVIFileOpenA(&file, "/nonexistent-folder/x.avi", OF_WRITE | OF_CREATE, nullptr), AVIERR_FILEOPEN);
    EXPECT_EQ(AVIFileOpenA(&file, dir.file("r.avi").c_str(), 0, nullptr), AVIERR_UNSUPPORTED); // reading
    ASSERT_EQ(AVIFileOpenA(&file, dir.file("w.avi").c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    PAVISTREAM video = nullptr;
    const AVISTREAMINFOA vi = VideoInfo(4, 4);
    ASSERT_EQ(AVIFileCreateStreamA(file, &video, &vi), AVIERR_OK);
    auto vf = Bitmap(4, 4);
    struct Case {
        const char* what;
        int32_t size;
        uint32_t biSize;
    };
    // The first case passes too few bytes for a header. The others pass 40 bytes but claim 44,
    // which would run past the block, or 12, which is less than the header itself.
    for (const Case c : {Case{"short", 39, 40}, Case{"biSize past the block", 40, 44}, Case{"biSize below 40", 40, 12}}) {
        plat::riff::PutU32(vf.data(), c.biSize);
        EXPECT_EQ(AVIStreamSetFormat(video, 0, vf.data(), c.size), AVIERR_BADFORMAT) << c.what;
    }
    uint8_t b[4] = {};
    EXPECT_EQ(AVIStreamWrite(video, 0, 1, b, 4, 0, nullptr, nullptr), AVIERR_BADFORMAT); // no format yet
    // The cases above overwrote the size field in this shared buffer, so it has to be put back
    // before the format can be accepted.
    plat::riff::PutU32(vf.data(), 40);
    ASSERT_EQ(AVIStreamSetFormat(video, 0, vf.data(), 40), AVIERR_OK);
    // The stream is empty, so position 0 is the one that appends; 3 would leave a gap.
    EXPECT_EQ(AVIStreamWrite(video, 3, 1, b, 4, 0, nullptr, nullptr), AVIERR_BADPARAM); // not an append
    EXPECT_EQ(AVIStreamWrite(video, 0, 1, b, 4, 0, nullptr, nullptr), AVIERR_OK);
    PAVISTREAM late = nullptr;
    EXPECT_EQ(AVIFileCreateStreamA(file, &late, &vi), AVIERR_UNSUPPORTED); // the header is written
    EXPECT_EQ(AVIStreamSetFormat(video, 0, vf.data(), 40), AVIERR_UNSUPPORTED);
    EXPECT_EQ(AVIStreamWrite(nullptr, 0, 1, b, 4, 0, nullptr, nullptr), AVIERR_BADHANDLE);
    // The count left is the reference held by the open stream; releasing that stream next brings
    // it to 0.
    EXPECT_EQ(AVIFileRelease(file), 1u); // the stream still holds it
    EXPECT_EQ(AVIStreamRelease(video), 0u);
}

// A file that stops taking bytes part way (the process's file size limit):
// the first failed write names its reason, and the file, finished after it,
// holds an index of exactly the frames in it and decodes.
TEST(AviFileLayer, AFileThatStopsIsFinishedWithWhatItHolds)
{
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffprobe and ffmpeg are needed";
    TempDir dir;
    const std::string path = dir.file("limit.avi");
    // A round writes 40960 bytes of picture and 3528 of sound, so 3145728 bytes are used up after
    // about 70 rounds, far below the loop's 1000.
    constexpr rlim_t kLimit = 3u << 20;
    int pipeFds[2];
    // The child's results travel through this pipe, because test failures recorded in a forked
    // process would not reach the parent.
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only the child gets the limit; the frames are 40 KiB, 2 channels of sound go beside them.
        signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // process.
        rlimit lower{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &lower);
        PAVIFILE file = nullptr;
        PAVISTREAM video = nullptr, audio = nullptr;
        const AVISTREAMINFOA vi = VideoInfo(80, 128);
        AVISTREAMINFOA ai;
        ai.fccType = streamtypeAUDIO;
        ai.dwScale = 4;
        ai.dwRate = 88200;
        ai.dwSampleSize = 4;
        const std::vector<uint8_t> bitmap = Bitmap(80, 128), pcm = Pcm();
        if (AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK ||
            AVIFileCreateStreamA(file, &video, &vi) != AVIERR_OK ||
            AVIFileCreateStreamA(file, &audio, &ai) != AVIERR_OK ||
            AVIStreamSetFormat(video, 0, bitmap.data(), int32_t(bitmap.size())) != AVIERR_OK ||
            AVIStreamSetFormat(audio, 0, pcm.data(), int32_t(pcm.size())) != AVIERR_OK)
            _exit(2);
        const std::vector<uint8_t> frame(80 * 128 * 4, 0x40), sound(3528, 0);
        HRESULT r = AVIERR_OK;
        for (int i = 0; i < 1000 && r == AVIERR_OK; ++i) {
            r = AVIStreamWrite(video, i, 1, frame.data(), int32_t(frame.size()), AVIIF_KEYFRAME, nullptr, nullptr);
            // Sound is written after a successful picture only, so r keeps the code of the first
            // failure.
            if (r == AVIERR_OK)
                r = AVIStreamWrite(audio, AVIStreamLength(audio), 882, sound.data(), 3528, 0, nullptr, nullptr);
        }
        int32_t report[3] = {int32_t(r), AviFileWriteError(file), 0};
        // The length is read after finishing and is the frame count the file should hold. If
        // finishing reports success despite the failed write, -1 is sent and the parent's check
        // fails.
        report[2] = AviFileFinish(file).IsError() ? AVIStreamLength(video) : -1;
        if (write(pipeFds[1], report, sizeof report) != ssize_t(sizeof report))
            _exit(3);
        AVIStreamRelease(video);
        AVIStreamRelease(audio);
        AVIFileRelease(file);
        _exit(0);
    }
    // Without closing its own write end, the parent would wait forever in read() if the child
    // ended without sending a report.
    close(pipeFds[1]);
    int32_t report[3] = {};
    const ssize_t got = read(pipeFds[0], report, sizeof report);
    close(pipeFds[0]);
    int status = 0;
    // The report is sent before the child releases the file, so the parent waits for its exit
    // before looking at the file.
    waitpid(child, &status, 0);
    ASSERT_EQ(got, ssize_t(sizeof report));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(report[0], AVIERR_FILEWRITE);
    EXPECT_EQ(report[1], EFBIG);
    ASSERT_GT(report[2], 10) << "the frames in the file are kept";
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_LE(uint64_t(st.st_size), uint64_t(kLimit));
    EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=nb_frames"), std::to_string(report[2]));
    const ProcessResult decoded = RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(decoded.err, "");
}
