// AVI files with MP3 sound, encoded by the real encoder library and written by
// both AVI writers the way the AVI captures drive them, then read back by
// ffprobe and decoded whole by ffmpeg; and video through the AVIFile writer.
#include "media/AVIFileWriterClass.h"
#include "media/AVIOutFile.h"
#include "media/AVIOutStm.h"
#include "media/Mp3VbrEncoderClass.h"

#include "platform/Platform.h"
#include "platform/acm/WaveFormat.h"
#include "platform/riff/RiffBytes.h"
#include "platform/vfw/VideoCodecs.h"
#include "support/MapRegistry.h"
#include "support/TestSupport.h"

#include "support/BuildTreeSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace riff = plat::riff;
using Bytes = std::vector<uint8_t>;
using testsupport::FfprobeEntry;
using testsupport::RunProgram;

namespace {

// The system layer for every test here: the MP3 library is looked for in the program folder.
const auto* const kSystem = testsupport::InstallBuildTreeSystem();

// At four bytes a pixel a picture is 32 * 16 * 4 = 2048 bytes. The bitmap header, the picture
// buffers and the frame writes must all agree on that size, and 32-bit rows need no padding.
constexpr int32_t kWidth = 32, kHeight = 16;
// Frames a second. The writers take the rate in thousandths, hence kFps * 1000 where the video
// streams are made.
constexpr int kFps = 10;

// A bitmap header built field by field: 4 + 4 + 4 + 2 + 2 + 4 + 4 + 16 bytes make up the 40 that
// it also states as its own size. A field added or widened here must be taken out of the zeros at
// the end.
Bytes Bitmap32()
{
    Bytes f(40);
    riff::FieldWriter(f.data()).u32(40).i32(kWidth).i32(kHeight).u16(1).u16(32).u32(0).u32(kWidth * kHeight * 4).zeros(16);
    return f;
}

riff::WaveFormatEx Pcm(uint32_t rate, uint16_t channels, uint16_t bits) { return plat::MakePcmFormat(rate, channels, bits); }

// `frames` sample frames of a sweeping tone in the format's layout.
Bytes Tone(const riff::WaveFormatEx& f, uint32_t frames)
{
    Bytes b(size_t(frames) * f.nBlockAlign);
    for (uint32_t i = 0; i < frames; ++i) {
        // The factor grows while i grows, so the pitch heard climbs from 300 Hz to 700 Hz, twice
        // the rise that 200 suggests. That stays below half of the lowest rate used, 8000 Hz, and
        // the 0.4 keeps the peaks far from clipping.
        const double v = std::sin(2 * M_PI * (300 + 200.0 * i / frames) * i / f.nSamplesPerSec) * 0.4;
        for (uint16_t c = 0; c < f.nChannels; ++c) {
            uint8_t* p = b.data() + size_t(i) * f.nBlockAlign + c * (f.wBitsPerSample / 8);
            // 8-bit PCM is unsigned with silence at 128, so the tone runs from 78 to 178; 16-bit
            // PCM is signed and reaches about 13106 either side of zero. Every channel gets the
            // same value.
            if (f.wBitsPerSample == 8)
                *p = uint8_t(128 + int(v * 127));
            else
                riff::PutU16(p, uint16_t(int16_t(v * 32767)));
        }
    }
    return b;
}

// What both writers offer the pump: append sound (samples, bytes) and a frame.
struct Sink {
    // For MP3 the sample count equals the byte count, because the stream's headers declare
    // one-byte samples. False makes Pump give up.
    std::function<bool(uint32_t samples, const void* data, uint32_t bytes)> audio;
    std::function<bool()> frame;
};

// Drives the encoder as the AVI captures do: headers, configure, open, prime,
// one chunk per buffer, the tail at the end; one frame per 1/kFps second.
// Returns false on the first failure.
bool Pump(TMp3VbrEncoderClass& enc, const riff::WaveFormatEx& pcm, uint16_t kbps, const Bytes& sound,
          const Sink& sink)
{
    // Open must get the same format and bit rate as the caller's Configure, or it falls back to
    // its own settings. Priming comes before any sound: it feeds silence to a stream that is then
    // replaced.
    if (!enc.Open(pcm, kbps) || !enc.PrimeEncoder())
        return false;
    // SamplesPerChunk counts values over all channels, so it is multiplied by the bytes of one
    // value and not by the block alignment: 2304 * 2 = 4608 bytes for 16-bit stereo at 44100 Hz.
    // It is known only after Open.
    const size_t chunkBytes = size_t(enc.SamplesPerChunk()) * (pcm.wBitsPerSample / 8);
    uint64_t framesWritten = 0;
    for (size_t at = 0; at < sound.size(); at += chunkBytes) {
        // The last piece is usually shorter than a chunk; the encoder takes it as it is.
        const size_t n = std::min(chunkBytes, sound.size() - at);
        if (!enc.EncodeBytes(sound.data() + at, n))
            return false;
        // The encoder may hold sound back and give no bytes for a call. That is no failure, and no
        // empty chunk is written for it.
        if (enc.OutputLength() > 0 && !sink.audio(enc.OutputLength(), enc.OutputBuffer(), enc.OutputLength()))
            return false;
        // Time is measured by the PCM consumed, not by the MP3 bytes written, which lag behind. At
        // 44100 Hz stereo a chunk lasts 0.026 s, so the first picture is due after the fourth
        // chunk (0.1045 s * 10 = 1.045).
        const double seconds = double(at + n) / pcm.nAvgBytesPerSec;
        // A loop and not a single test, so that pictures catch up if one chunk spans several of
        // them.
        while (framesWritten < uint64_t(seconds * kFps)) {
            if (!sink.frame())
                return false;
            ++framesWritten;
        }
    }
    // Close pushes out the sound still held in the encoder and leaves it in the output buffer.
    // Without the write that follows, the end of the sound would be lost.
    if (!enc.Close())
        return false;
    return enc.OutputLength() == 0 || sink.audio(enc.OutputLength(), enc.OutputBuffer(), enc.OutputLength());
}

double ToNumber(const std::string& text)
{
    // ffprobe may leave a value out or print text such as N/A, on which stod throws. The failure
    // is recorded and 0 returned, so the remaining checks of the case still run.
    try {
        return std::stod(text);
    } catch (const std::exception&) {
        ADD_FAILURE() << "not a number: '" << text << "'";
        return 0;
    }
}

// The sound stream's entries as ffprobe gives them, its frames counted
// (nb_read_packets) by reading the whole stream; nb_frames is the header's
// length, in bytes for MP3.
std::map<std::string, std::string> AudioProbe(const std::string& path)
{
    // nw=1 drops the section wrappers, which leaves plain key=value lines for the loop below.
    const testsupport::ProcessResult r =
        RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-count_packets", "-show_entries",
                    "stream=codec_name,sample_rate,channels,nb_frames,nb_read_packets", "-of", "default=nw=1", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> out;
    // Each key asked for starts out empty, so the callers' at() finds it even when ffprobe failed
    // or left it out.
    for (const char* key : {"codec_name", "sample_rate", "channels", "nb_frames", "nb_read_packets"})
        out[key] = "";
    size_t pos = 0;
    while (pos < r.out.size()) {
        // With no newline left, find gives npos and the minimum turns it into the end of the text;
        // pos then moves past the size and the loop ends.
        const size_t end = std::min(r.out.find('\n', pos), r.out.size());
        const std::string line = r.out.substr(pos, end - pos);
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
        pos = end + 1;
    }
    return out;
}

void ExpectDecodesWhole(const std::string& path)
{
    // Decoded once by way of the index and once with the index ignored, so that the chunks in the
    // file have to make sense on their own as well as through the index.
    for (bool ignoreIndex : {false, true}) {
        std::vector<std::string> argv = {"ffmpeg", "-v", "error"};
        if (ignoreIndex)
            argv.insert(argv.end(), {"-fflags", "+ignidx"});
        // -fflags is an input option and works only in front of -i, so it has to be in the list
        // already. The null output decodes everything and keeps nothing.
        argv.insert(argv.end(), {"-i", path, "-f", "null", "-"});
        const testsupport::ProcessResult r = RunProgram(argv);
        EXPECT_EQ(r.exitCode, 0) << (ignoreIndex ? "+ignidx: " : "") << r.err;
        // ffmpeg can report damaged frames and still exit with 0, so its error output must be
        // empty too.
        EXPECT_EQ(r.err, "") << (ignoreIndex ? "+ignidx" : "with index");
    }
}

class Mp3AviReadBack : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running.
        if (!testsupport::HaveProgram("ffprobe") || !testsupport::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffprobe/ffmpeg not installed";
        // The constructor already looks for the library, so an unopened encoder is enough to ask.
        // The skip applies to the whole fixture, the test with uncompressed sound included.
        TMp3VbrEncoderClass probe;
        if (!probe.IsEncoderLoaded())
            GTEST_SKIP() << "libmp3lame.so.0 is not installed";
    }
    testsupport::TempDir m_dir;
};

struct Case {
    uint32_t rate;
    uint16_t channels, bits, kbps;
    uint32_t frames; // sample frames of PCM given
};

// Two rates with 1152-sample frames and three with 576, mono and stereo, and one 8-bit source. No
// length is a whole number of chunks (132300 / 1152 = 114.8), so every case ends on a short one.
const std::vector<Case> kCases = {
    {44100, 2, 16, 128, 44100 * 3},
    {48000, 2, 16, 192, 48000 * 2 + 1000},
    {22050, 1, 16, 64, 22050 * 3 + 77},
    {8000, 1, 16, 16, 8000 * 3},
    {11025, 1, 8, 32, 11025 * 2},
};

} // namespace

TEST_F(Mp3AviReadBack, BothWritersGiveMp3ThatReadsBackWithItsDuration)
{
    const Bytes bitmap = Bitmap32();
    const Bytes picture(kWidth * kHeight * 4, 0x40);
    // Pictures handled as DIB are stored raw, so this test sets up no video codecs, unlike the
    // next one.
    AVICOMPRESSOPTIONS dib;
    dib.fccType = plat::MakeFourCC("vids");
    dib.fccHandler = plat::MakeFourCC("DIB ");

    for (const Case& k : kCases) {
        for (bool ownWriter : {true, false}) {
            const std::string name = std::to_string(k.rate) + "-" + std::to_string(k.channels) + "-" +
                                     std::to_string(k.bits) + (ownWriter ? "-own.avi" : "-avifile.avi");
            SCOPED_TRACE(name);
            const std::string path = m_dir.file(name);
            const riff::WaveFormatEx pcm = Pcm(k.rate, k.channels, k.bits);
            uint8_t pcmBytes[18];
            riff::WriteWaveFormat(pcmBytes, pcm, 18);
            plat::avi::AVISTREAMINFO info;
            uint8_t mp3[kMpegLayer3FormatBytes];
            // Both writers take these two records when the sound stream is made, so they come
            // before any stream.
            ASSERT_TRUE(TMp3EncoderClass::MakeMp3AviHeaders(&info, mp3, pcmBytes, 18, k.kbps));
            TMp3VbrEncoderClass enc;
            // Constant bit rate is what lets the byte count be turned into a duration below;
            // Abr::On has no effect with it. Pump's Open keeps these settings because format and
            // bit rate match.
            ASSERT_TRUE(enc.Configure(pcm, k.kbps, Mp3RateMode::Cbr, Mp3Abr::On, 2));
            const Bytes sound = Tone(pcm, k.frames);

            if (ownWriter) {
                // This writer is given its streams first and then opened; the AVIFile writer below
                // is opened first and then given its streams.
                TAVIOutFile file;
                TAVIOutStmBase* video = file.AddVideoStream(&dib, bitmap.data(), bitmap.size(), kFps * 1000, false);
                TAVIOutStmBase* audio = file.AddAudioStream(&info, mp3, sizeof mp3);
                ASSERT_NE(video, nullptr);
                ASSERT_NE(audio, nullptr);
                ASSERT_EQ(file.Open(path), 0);
                const Sink sink{[&](uint32_t samples, const void* d, uint32_t n) { return audio->Write(0, d, n, samples) == 0; },
                                [&] { return video->Write(0x10, picture.data(), uint32_t(picture.size()), 1) == 0; }};
                ASSERT_TRUE(Pump(enc, pcm, k.kbps, sound, sink));
                // Close has to succeed before the file is probed, since the probe reads what is on
                // disk.
                ASSERT_EQ(AviOutResult(file.Close()), kAviOutOk);
            } else {
                TAVIFileWriterClass w;
                ASSERT_EQ(w.Open(path), 0);
                ASSERT_EQ(w.CreateVideoStream(&dib, bitmap.data(), bitmap.size(), kFps * 1000, kWidth, kHeight), 0);
                ASSERT_EQ(w.CreateAudioStream(&info, mp3, sizeof mp3), 0);
                const Sink sink{[&](uint32_t samples, const void* d, uint32_t n) {
                                    return w.WriteAudio(int32_t(samples), d, int32_t(n)) == 0;
                                },
                                [&] { return w.WriteVideoFrame(picture.data(), uint32_t(picture.size())) == 0; }};
                ASSERT_TRUE(Pump(enc, pcm, k.kbps, sound, sink));
                ASSERT_TRUE(w.Close().Ok());
            }

            const auto probe = AudioProbe(path);
            EXPECT_EQ(probe.at("codec_name"), "mp3");
            EXPECT_EQ(probe.at("sample_rate"), std::to_string(k.rate));
            EXPECT_EQ(probe.at("channels"), std::to_string(k.channels));
            // All of the sound, and at most one frame beyond it and the codec's
            // fixed delays (576 samples in the encoder, 529 in the decoder): the
            // priming silence must not reach the file.
            const double frame = (k.rate >= 32000 ? 1152.0 : 576.0) / k.rate;
            // For the first case this is (132300 + 576) / 44100 = 3.013 s, and the upper bound
            // comes to 3.051 s. Only 116 whole frames (3.030 s) fit between them, so one lost or
            // extra frame is noticed.
            const double least = double(k.frames + 576) / k.rate;
            const double most = double(k.frames + 576 + 529) / k.rate + frame;
            // One kbit/s is 125 bytes a second: at 128 kbit/s the header's length is divided by
            // 16000.
            const double byHeader = ToNumber(probe.at("nb_frames")) / (k.kbps * 125.0);
            const double byFrames = ToNumber(probe.at("nb_read_packets")) * frame;
            for (double d : {byHeader, byFrames}) {
                // The millisecond allows for frames of uneven length: at 44100 Hz they are 417 or
                // 418 bytes, so bytes give the time only nearly.
                EXPECT_GE(d, least - 0.001) << (d == byHeader ? "by the stream header" : "by the frames");
                EXPECT_LT(d, most) << (d == byHeader ? "by the stream header" : "by the frames");
            }
            ExpectDecodesWhole(path);
        }
    }
}

TEST_F(Mp3AviReadBack, UncompressedAndMjpgVideoThroughTheAviFileWriter)
{
    testsupport::MapRegistry reg;
    auto codecs = plat::CreateAvVideoCodecs(&reg);
    // Declared after the registry and the codecs that it points to, so it is destroyed before
    // them.
    plat::ScopedPlatform platform({.registry = &reg, .videoCodecs = codecs.get()});
    const Bytes bitmap = Bitmap32();
    // The handler is asked of the writer; codec is the name ffprobe must report, and also names
    // the file.
    struct VideoCase {
        const char* handler;
        const char* codec;
    };
    for (const VideoCase& v : {VideoCase{"DIB ", "rawvideo"}, VideoCase{"mjpg", "mjpeg"}}) {
        SCOPED_TRACE(v.handler);
        const std::string path = m_dir.file(std::string(v.codec) + ".avi");
        AVICOMPRESSOPTIONS o;
        o.fccType = plat::MakeFourCC("vids");
        o.fccHandler = plat::MakeFourCC(v.handler[0], v.handler[1], v.handler[2], v.handler[3]);
        o.dwQuality = 8000;
        const riff::WaveFormatEx pcm = Pcm(22050, 2, 16);
        // The 16-byte PCM record without the extra-size field, where the MP3 test passes the
        // 18-byte one.
        uint8_t pcmBytes[16];
        riff::WriteWaveFormat(pcmBytes, pcm, 16);
        // At 15 pictures a second this makes one second, the same length as the tone.
        constexpr int kFrames = 15;
        {
            // The scope destroys the writer before the file is read back.
            TAVIFileWriterClass w;
            ASSERT_EQ(w.Open(path), 0);
            ASSERT_EQ(w.CreateVideoStream(&o, bitmap.data(), bitmap.size(), 15000, kWidth, kHeight), 0);
            // PCM sound needs no stream information of its own, so null is passed where the MP3
            // test gives a filled record.
            ASSERT_EQ(w.CreateAudioStream(nullptr, pcmBytes, sizeof pcmBytes), 0);
            const Bytes sound = Tone(pcm, 22050);
            for (int i = 0; i < kFrames; ++i) {
                Bytes picture(kWidth * kHeight * 4);
                // The sums wrap at 256. The i * 17 makes each picture differ from the one before.
                for (size_t p = 0; p < picture.size(); ++p)
                    picture[p] = uint8_t(p * 3 + i * 17);
                ASSERT_EQ(w.WriteVideoFrame(picture.data(), uint32_t(picture.size())), 0) << i;
                // 22050 / 15 = 1470 sample frames of 4 bytes go with each picture, and 15 such
                // pieces use up the tone exactly.
                ASSERT_EQ(w.WriteAudio(1470, sound.data() + size_t(i) * 1470 * 4, 1470 * 4), 0);
            }
            ASSERT_TRUE(w.Close().Ok());
        }
        EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=codec_name"), v.codec);
        EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=nb_frames"), std::to_string(kFrames));
        EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=width"), std::to_string(kWidth));
        EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=r_frame_rate"), "15/1");
        EXPECT_EQ(FfprobeEntry(path, "a:0", "stream=codec_name"), "pcm_s16le");
        // nb_frames above is the count stated in the file; this one comes from decoding the
        // pictures. nk=1 leaves out the key, so the output is the bare number and a newline.
        const testsupport::ProcessResult count = RunProgram(
            {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=nb_read_frames", "-of", "default=nw=1:nk=1", path});
        EXPECT_EQ(count.out, std::to_string(kFrames) + "\n") << count.err;
        ExpectDecodesWhole(path);
    }
}
