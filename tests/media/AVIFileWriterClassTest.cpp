// The AVIFile writer: set-up stages and their result codes, raw and
// compressed frames, sound streams, and write failures that must not pass
// for success.
#include "media/AVIFileWriterClass.h"

#include "platform/Platform.h"
#include "platform/riff/RiffBytes.h"
#include "platform/system/RecordingSystem.h"
#include "platform/vfw/FakeVideoCodecs.h"
#include "support/RiffWalker.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace avi = plat::avi;
using plat::riff::FieldWriter;
using plat::riff::GetU32;
using testsupport::FourCCOf;
using testsupport::ReadAviLayout;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds a 40-byte BITMAPINFOHEADER followed by palette bytes filled with 0x11. The palette size
// is in bytes, so a full 8-bit table is 256 * 4 = 1024. A negative height marks a top-down
// picture. The colour count is given separately, so a header can say 0 while a table follows it.
Bytes Bitmap(int32_t w, int32_t h, uint16_t bits, uint32_t clrUsed = 0, size_t palette = 0)
{
    Bytes f(40 + palette, 0x11);
    FieldWriter(f.data())
        .u32(40)
        .i32(w)
        .i32(h)
        .u16(1)
        .u16(bits)
        .u32(0)
        .u32(uint32_t(plat::DibImageSize(w, h, bits)))
        .zeros(8)
        .u32(clrUsed)
        .u32(0);
    return f;
}

// The 16 bytes that PCM needs, without the extra-size field of longer formats. At 22050 Hz stereo
// they hold a block size of 4 and 88200 bytes per second.
Bytes Pcm16(uint32_t rate, uint16_t channels)
{
    Bytes f(16);
    FieldWriter(f.data()).u16(1).u16(channels).u32(rate).u32(rate * channels * 2).u16(uint16_t(channels * 2)).u16(16);
    return f;
}

// Video options for a four-character handler; the quality is on the usual scale that ends at
// 10000.
AVICOMPRESSOPTIONS Options(const char (&handler)[5], uint32_t quality = 7500)
{
    AVICOMPRESSOPTIONS o;
    o.fccType = plat::MakeFourCC("vids");
    o.fccHandler = plat::MakeFourCC(handler);
    o.dwQuality = quality;
    return o;
}

// Joins the reader's complaints so that a failed check prints them all.
std::string Errors(const testsupport::AviLayout& l)
{
    std::string s;
    for (const auto& e : l.errors)
        s += e + "\n";
    return s;
}

// The idx1 flags of every entry, in file order.
std::vector<uint32_t> IndexFlags(const std::string& path)
{
    testsupport::RiffWalker w;
    EXPECT_TRUE(w.Walk(path));
    std::vector<uint32_t> flags;
    // An idx1 entry has 16 bytes: chunk id, flags, offset and size, so the flags are at byte 4.
    // The loop condition leaves out an incomplete entry at the end.
    for (const auto* c : w.Find(FourCCOf("idx1"))) {
        const std::string d = w.Data(*c);
        for (size_t i = 0; i + 16 <= d.size(); i += 16)
            flags.push_back(GetU32(reinterpret_cast<const uint8_t*>(d.data()) + i + 4));
    }
    return flags;
}

// The platform holds pointers to the two fakes, so they are declared before it and outlive it.
// Files go to a temporary folder that belongs to the single test.
class AviFileWriter : public ::testing::Test {
protected:
    plat::FakeVideoCodecs m_codecs;
    plat::RecordingSystem m_system;
    plat::ScopedPlatform m_platform{{.system = &m_system, .videoCodecs = &m_codecs}};
    testsupport::TempDir m_dir;
};

} // namespace

// A failed set-up call is told by two things together, its result code and the stage at which the
// writer stopped.
TEST_F(AviFileWriter, SetUpFailuresLeaveTheirStageAndCode)
{
    const Bytes format = Bitmap(32, 16, 24);
    const AVICOMPRESSOPTIONS dib = Options("DIB ");
    struct Case {
        const char* what;
        std::function<avi::HRESULT(TAVIFileWriterClass&)> call;
        avi::HRESULT result;
        int stage;
    };
    // This codec is registered but refuses to open, which separates a compressor that fails to
    // start from a bad format.
    plat::FakeCodecScript refusing;
    refusing.handler = plat::MakeFourCC("fake");
    refusing.opens = false;
    m_codecs.Add(refusing);
    const AVICOMPRESSOPTIONS fake = Options("fake");

    // The length rows are one byte short: 39 of the 40 header bytes for video, and 29 of 30 for
    // sound. Only the refused compressor gets past creating the stream, so it alone ends at the
    // later stage.
    const std::vector<Case> cases = {
        {"no options", [&](auto& w) { return w.CreateVideoStream(nullptr, format.data(), format.size(), 25000, 32, 16); },
         avi::AVIERR_BADFORMAT, kAviStageCreateStream},
        {"no format", [&](auto& w) { return w.CreateVideoStream(&dib, nullptr, 40, 25000, 32, 16); },
         avi::AVIERR_BADFORMAT, kAviStageCreateStream},
        {"format shorter than its header", [&](auto& w) { return w.CreateVideoStream(&dib, format.data(), 39, 25000, 32, 16); },
         avi::AVIERR_BADFORMAT, kAviStageCreateStream},
        {"compressor does not open", [&](auto& w) { return w.CreateVideoStream(&fake, format.data(), format.size(), 25000, 32, 16); },
         avi::AVIERR_NOCOMPRESSOR, kAviStageOpenCompressor},
        {"no sound format", [&](auto& w) { return w.CreateAudioStream(nullptr, nullptr, 16); },
         avi::AVIERR_BADFORMAT, kAviStageCreateStream},
        {"sound format shorter than its extra bytes",
         [&](auto& w) {
             Bytes mp3(30);
             // These are 18 bytes of header whose last field announces 12 extra bytes, 30 in
             // total. Passing 29 makes the format claim one byte more than the caller gives.
             FieldWriter(mp3.data()).u16(0x55).u16(2).u32(44100).u32(16000).u16(1).u16(0).u16(12);
             return w.CreateAudioStream(nullptr, mp3.data(), 29);
         },
         avi::AVIERR_BADFORMAT, kAviStageCreateStream},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each row gets a new writer, and the previous one is destroyed before the same file name
        // is opened again.
        TAVIFileWriterClass w;
        ASSERT_EQ(w.Open(m_dir.file("stage.avi")), avi::AVIERR_OK);
        // The stage is the same after a successful Open as after the failed one below, so the
        // stage alone does not tell success; the result code does.
        EXPECT_EQ(w.Stage(), kAviStageCreateFile);
        EXPECT_EQ(k.call(w), k.result);
        EXPECT_EQ(w.Stage(), k.stage);
        // After a failure neither stream may be left behind half made.
        EXPECT_EQ(w.VideoStream(), nullptr);
        EXPECT_EQ(w.AudioStream(), nullptr);
    }

    TAVIFileWriterClass w;
    // Open does not create missing folders; it reports the failure.
    EXPECT_EQ(w.Open(m_dir.file("missing/folder/x.avi")), avi::AVIERR_FILEOPEN);
    EXPECT_EQ(w.Stage(), kAviStageCreateFile);
}

// A writer serves one file. The second Open must be refused before it creates anything, and the
// first file must remain fully usable.
TEST_F(AviFileWriter, SecondOpenFailsAndLeavesTheFirstFile)
{
    const std::string first = m_dir.file("first.avi"), second = m_dir.file("second.avi");
    TAVIFileWriterClass w;
    ASSERT_EQ(w.Open(first), avi::AVIERR_OK);
    EXPECT_EQ(w.Open(second), avi::E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(second));
    const Bytes format = Bitmap(16, 8, 32);
    const AVICOMPRESSOPTIONS dib = Options("DIB ");
    // The rate is in thousandths of a frame per second, so 10000 means 10 fps.
    ASSERT_EQ(w.CreateVideoStream(&dib, format.data(), format.size(), 10000, 16, 8), avi::AVIERR_OK);
    const Bytes frame(16 * 8 * 4, 3);
    ASSERT_EQ(w.WriteVideoFrame(frame.data(), uint32_t(frame.size())), avi::AVIERR_OK);
    EXPECT_TRUE(w.Close().Ok());
    // Close keeps its result, so a caller may close again without turning a good file into an
    // error.
    EXPECT_TRUE(w.Close().Ok()) << "closing again repeats the result";
    // The file is read back after Close, and the one frame must be there despite the refused Open.
    const auto l = ReadAviLayout(first);
    EXPECT_TRUE(l.errors.empty()) << Errors(l);
    ASSERT_EQ(l.stream.size(), 1u);
    EXPECT_EQ(l.stream[0].length, 1u);
}

// A missing picture is written as an empty chunk, so it still takes one frame time and later
// frames keep their moment.
TEST_F(AviFileWriter, RawFramesAreKeyFramesAndEmptyFramesKeepTheirPlace)
{
    const std::string path = m_dir.file("raw.avi");
    // An 8-bit format whose colour count says 0: the file gets the whole
    // table, the caller's bytes stay as they were.
    Bytes format = Bitmap(16, 8, 8, 0, 1024);
    const Bytes given = format;
    // The handler is in lower case here and must be taken as uncompressed just like "DIB ".
    const AVICOMPRESSOPTIONS dib = Options("dib ");
    {
        TAVIFileWriterClass w;
        ASSERT_EQ(w.Open(path), avi::AVIERR_OK);
        ASSERT_EQ(w.CreateVideoStream(&dib, format.data(), format.size(), 15000, 16, 8), avi::AVIERR_OK);
        EXPECT_EQ(w.Stage(), kAviStageSetFormat);
        EXPECT_FALSE(w.Compressing());
        EXPECT_EQ(format, given);
        // One byte per pixel, and 16 is a multiple of 4, so rows have no padding and the picture
        // has 16 * 8 = 128 bytes.
        const Bytes frame(16 * 8, 9);
        for (int i = 0; i < 6; ++i) {
            // Odd turns pass null with size 0, the way to write an empty frame; it succeeds and
            // the stream length still grows by one.
            const avi::HRESULT r = i % 2 ? w.WriteVideoFrame(nullptr, 0) : w.WriteVideoFrame(frame.data(), 128);
            ASSERT_EQ(r, avi::AVIERR_OK) << i;
            EXPECT_EQ(avi::AVIStreamLength(w.VideoStream()), i + 1);
        }
        // The destructor finishes the file.
    }
    const auto l = ReadAviLayout(path);
    ASSERT_TRUE(l.errors.empty()) << Errors(l);
    ASSERT_EQ(l.stream.size(), 1u);
    const auto& s = l.stream[0];
    // Uncompressed pictures go into "db" chunks; compressed ones use "dc".
    EXPECT_EQ(s.chunkId, FourCCOf("00db"));
    // Rate over scale is the frame rate: 15000 / 1000 = 15 fps.
    EXPECT_EQ(s.scale, 1000u);
    EXPECT_EQ(s.rate, 15000u);
    EXPECT_EQ(s.length, 6u);
    ASSERT_EQ(s.format.size(), 40u + 1024u);
    // Offset 32 of the header is the colour count, which the writer has replaced in the file with
    // the real 256.
    EXPECT_EQ(GetU32(reinterpret_cast<const uint8_t*>(s.format.data()) + 32), 256u);
    ASSERT_EQ(s.chunks.size(), 6u);
    EXPECT_EQ(s.chunks[0].size, 128u);
    EXPECT_EQ(s.chunks[1].size, 0u);
    // 0x10 marks a key frame. Every full picture has it since each stands alone, and the empty
    // ones do not.
    EXPECT_EQ(IndexFlags(path), (std::vector<uint32_t>{0x10, 0, 0x10, 0, 0x10, 0}));
}

// Takes frames through a scripted codec and checks what happens to the count when one fails, one
// is empty and one has the wrong size.
TEST_F(AviFileWriter, CompressedFramesCarryTheCompressorsOutput)
{
    plat::FakeCodecScript s;
    s.handler = plat::MakeFourCC("fake");
    s.flags = plat::VIDCF_QUALITY;
    s.frameSizes = {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52};
    // Makes one picture fail on purpose. The loop below counts the failures instead of tying them
    // to a turn of its own.
    s.failFrames = {3};
    m_codecs.Add(s);
    const std::string path = m_dir.file("fake.avi");
    const Bytes format = Bitmap(32, 16, 24);
    const AVICOMPRESSOPTIONS o = Options("fake", 8000);
    const Bytes frame(plat::DibImageSize(32, 16, 24), 5);
    {
        TAVIFileWriterClass w;
        ASSERT_EQ(w.Open(path), avi::AVIERR_OK);
        ASSERT_EQ(w.CreateVideoStream(&o, format.data(), format.size(), 30000, 32, 16), avi::AVIERR_OK);
        EXPECT_TRUE(w.Compressing());
        int failed = 0;
        for (int i = 0; i < 6; ++i) {
            // An empty frame must be accepted with a compressor too, although there is no picture
            // to compress.
            if (i == 4) {
                EXPECT_EQ(w.WriteVideoFrame(nullptr, 0), avi::AVIERR_OK);
                continue;
            }
            const avi::HRESULT r = w.WriteVideoFrame(frame.data(), uint32_t(frame.size()));
            if (r != 0) {
                ++failed;
                EXPECT_EQ(r, plat::ICERR_ERROR);
            }
        }
        EXPECT_EQ(failed, 1);
        // A picture shorter than the format's is refused, not read past.
        EXPECT_EQ(w.WriteVideoFrame(frame.data(), 100), plat::ICERR_BADSIZE);
        // Of the six turns one failed, which leaves four pictures and the empty frame. Neither the
        // failed picture nor the refused short one takes a place in the stream.
        EXPECT_EQ(avi::AVIStreamLength(w.VideoStream()), 5);
        EXPECT_TRUE(w.Close().Ok());
    }
    const auto l = ReadAviLayout(path);
    ASSERT_TRUE(l.errors.empty()) << Errors(l);
    ASSERT_EQ(l.stream.size(), 1u);
    EXPECT_EQ(l.stream[0].handler, plat::MakeFourCC("fake"));
    EXPECT_EQ(l.stream[0].chunkId, FourCCOf("00dc"));
    ASSERT_EQ(l.stream[0].chunks.size(), 5u);
    EXPECT_GT(l.stream[0].chunks[0].size, 0u);
    // Four turns come before the empty frame and one of them failed, so three chunks precede it
    // and it has index 3.
    EXPECT_EQ(l.stream[0].chunks[3].size, 0u) << "the empty frame after the failed one";
}

// With null passed for the stream information, the writer has to work out the timing from the
// sound format itself.
TEST_F(AviFileWriter, SoundStreamFromTheFormatOrTheCallersInformation)
{
    const std::string path = m_dir.file("pcm.avi");
    const Bytes format = Bitmap(16, 8, 32);
    const AVICOMPRESSOPTIONS dib = Options("DIB ");
    Bytes pcm = Pcm16(22050, 2);
    // PCM has no extra-size field, so the 0xAB bytes after the first 16 must not be read as one,
    // nor end up in the file.
    pcm.resize(129, 0xAB); // a settings block: only 16 bytes belong to PCM
    {
        TAVIFileWriterClass w;
        ASSERT_EQ(w.Open(path), avi::AVIERR_OK);
        ASSERT_EQ(w.CreateVideoStream(&dib, format.data(), format.size(), 10000, 16, 8), avi::AVIERR_OK);
        ASSERT_EQ(w.CreateAudioStream(nullptr, pcm.data(), pcm.size()), avi::AVIERR_OK);
        EXPECT_EQ(w.Stage(), kAviStageSetFormat);
        const Bytes sound(8820, 0);
        // One sample covers both channels and takes 4 bytes, so 8820 bytes are 2205 samples, a
        // tenth of a second at 22050 Hz.
        ASSERT_EQ(w.WriteAudio(2205, sound.data(), int32_t(sound.size())), avi::AVIERR_OK);
        ASSERT_EQ(w.WriteAudio(2205, sound.data(), int32_t(sound.size())), avi::AVIERR_OK);
        EXPECT_EQ(avi::AVIStreamLength(w.AudioStream()), 4410);
        // 4410 samples at 22050 Hz last 0.2 seconds, given in milliseconds.
        EXPECT_EQ(avi::AVIStreamSampleToTime(w.AudioStream(), 4410), 200);
        ASSERT_TRUE(w.Close().Ok());
    }
    const auto l = ReadAviLayout(path);
    ASSERT_TRUE(l.errors.empty()) << Errors(l);
    ASSERT_EQ(l.stream.size(), 2u);
    // Streams are numbered in the order they were created, so the sound comes second.
    const auto& a = l.stream[1];
    EXPECT_EQ(a.type, avi::streamtypeAUDIO);
    // The stream counts in sample blocks: 88200 / 4 = 22050 per second. Were the scale wrong,
    // sound and picture would drift apart in a player.
    EXPECT_EQ(a.scale, 4u);
    EXPECT_EQ(a.rate, 88200u);
    EXPECT_EQ(a.sampleSize, 4u);
    EXPECT_EQ(a.length, 4410u);
    EXPECT_EQ(a.format, std::string(pcm.begin(), pcm.begin() + 16));
    // An outside reader confirms the codec and the stream names where it is installed; without it
    // the test still passes on the checks above.
    if (testsupport::HaveProgram("ffprobe")) {
        EXPECT_EQ(testsupport::FfprobeEntry(path, "a:0", "stream=codec_name"), "pcm_s16le");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "a:0", "stream_tags=title"), "Audio Stream");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream_tags=title"), "Video Stream");
    }

    // A format that says PCM but has no block size cannot time its stream.
    Bytes broken = Pcm16(22050, 2);
    // Byte 12 is the block size. It becomes the scale of the stream, and a scale of 0 would leave
    // no usable rate.
    FieldWriter(broken.data() + 12).u16(0);
    TAVIFileWriterClass w;
    ASSERT_EQ(w.Open(m_dir.file("broken.avi")), avi::AVIERR_OK);
    EXPECT_EQ(w.CreateAudioStream(nullptr, broken.data(), broken.size()), avi::AVIERR_BADFORMAT);
}

// Once a write has failed, the file is damaged for good, so the error must stay and come back from
// each later write and from Close.
TEST_F(AviFileWriter, AFailedWriteSticksAndCloseReportsIt)
{
    const Bytes format = Bitmap(320, 240, 32);
    const AVICOMPRESSOPTIONS dib = Options("DIB ");
    TAVIFileWriterClass w;
    // This Linux device opens normally but answers every write with "no space left", which gives a
    // full disk without filling one.
    ASSERT_EQ(w.Open("/dev/full"), avi::AVIERR_OK);
    ASSERT_EQ(w.CreateVideoStream(&dib, format.data(), format.size(), 30000, 320, 240), avi::AVIERR_OK);
    const Bytes pcm = Pcm16(44100, 2);
    ASSERT_EQ(w.CreateAudioStream(nullptr, pcm.data(), pcm.size()), avi::AVIERR_OK);
    const Bytes frame(320 * 240 * 4, 1);
    avi::HRESULT r = avi::AVIERR_OK;
    int written = 0;
    // The error need not show on the very first frame, so the loop goes on until it does. The
    // limit of 200 frames of 307200 bytes, about 61 MB, keeps the test finite if it never comes.
    for (; written < 200 && r == avi::AVIERR_OK; ++written)
        r = w.WriteVideoFrame(frame.data(), uint32_t(frame.size()));
    ASSERT_EQ(r, avi::AVIERR_FILEWRITE) << "a full disk must show";
    EXPECT_EQ(w.WriteResult(), avi::AVIERR_FILEWRITE);
    // Remembered so that the check below can show that refused writes no longer lengthen the
    // stream.
    const int32_t length = avi::AVIStreamLength(w.VideoStream());
    // Later writes, small or empty, on either stream, fail the same way.
    EXPECT_EQ(w.WriteVideoFrame(nullptr, 0), avi::AVIERR_FILEWRITE);
    // 16 bytes are 4 stereo samples of 16 bits. The failure came from the video stream, yet sound
    // is refused as well because both share the file.
    const Bytes sound(16, 0);
    EXPECT_EQ(w.WriteAudio(4, sound.data(), 16), avi::AVIERR_FILEWRITE);
    EXPECT_EQ(avi::AVIStreamLength(w.VideoStream()), length);
    const plat::ErrorOr<void> closed = w.Close();
    ASSERT_TRUE(closed.IsError());
    // The system's reason must survive up to Close, so that a caller can tell a full disk from
    // other write errors.
    EXPECT_TRUE(closed.GetError().IsDiskFull()) << closed.GetError().Describe(); // /dev/full: ENOSPC
    EXPECT_TRUE(w.Close().IsError()) << "closing again repeats the result";
}

// Uncompressed frames are stored bottom-up with a positive height and the
// fourth byte of 32-bit pixels 0, whichever way they come (a grabbed frame
// comes top-down with junk in that byte).
TEST_F(AviFileWriter, RawFramesAreStoredBottomUpWithTheFourthByteCleared)
{
    // A width of 6 makes the 24-bit rows uneven: 18 bytes of pixels are padded to 20, while a
    // 32-bit row has 24.
    constexpr int32_t kW = 6, kH = 4;
    struct Case {
        const char* name;
        int32_t biHeight;
        uint16_t bits;
    };
    for (const Case c : {Case{"top-down 32", -kH, 32}, Case{"bottom-up 32", kH, 32}, Case{"top-down 24", -kH, 24},
                         Case{"bottom-up 24", kH, 24}}) {
        SCOPED_TRACE(c.name);
        const uint32_t rowBytes = uint32_t(plat::DibRowBytes(kW, c.bits));
        // Byte i of the row shown y-th from the top; 0xC3 in every fourth byte.
        auto value = [&](int32_t y, uint32_t i) { return uint8_t(c.bits == 32 && i % 4 == 3 ? 0xC3 : y * 40 + i + 1); };
        Bytes frame(size_t(rowBytes) * kH);
        // Lays out the same picture either way: with a negative height row y is stored as the
        // y-th, otherwise rows are mirrored, so the top row 0 lands at index 3.
        for (int32_t y = 0; y < kH; ++y)
            for (uint32_t i = 0; i < rowBytes; ++i)
                frame[size_t(c.biHeight < 0 ? y : kH - 1 - y) * rowBytes + i] = value(y, i);

        const std::string path = m_dir.file(std::string(c.name) + ".avi");
        TAVIFileWriterClass w;
        ASSERT_EQ(w.Open(path), avi::AVIERR_OK);
        const Bytes format = Bitmap(kW, c.biHeight, c.bits);
        const AVICOMPRESSOPTIONS dib = Options("DIB ");
        ASSERT_EQ(w.CreateVideoStream(&dib, format.data(), format.size(), 10000, kW, kH), avi::AVIERR_OK);
        ASSERT_EQ(w.WriteVideoFrame(frame.data(), uint32_t(frame.size())), avi::AVIERR_OK);
        ASSERT_TRUE(w.Close().Ok());

        const auto l = ReadAviLayout(path);
        ASSERT_TRUE(l.errors.empty()) << Errors(l);
        ASSERT_EQ(l.stream.size(), 1u);
        const auto* stored = reinterpret_cast<const uint8_t*>(l.stream[0].format.data());
        // Offset 8 is the height, positive in the file even when the caller's was negative. Offset
        // 20 is the picture size, 96 bytes for 32 bits and 80 for 24.
        EXPECT_EQ(int32_t(GetU32(stored + 8)), kH);
        EXPECT_EQ(GetU32(stored + 20), rowBytes * kH);
        EXPECT_EQ(l.height, uint32_t(kH));
        ASSERT_EQ(l.stream[0].chunks.size(), 1u);
        testsupport::RiffWalker walker;
        ASSERT_TRUE(walker.Walk(path));
        // Skips the chunk's 8-byte head, its id and its size, to reach the pixels.
        const std::string bits = walker.ReadAt(l.stream[0].chunks[0].offset + 8, l.stream[0].chunks[0].size);
        ASSERT_EQ(bits.size(), frame.size());
        for (int32_t k = 0; k < kH; ++k)
            for (uint32_t i = 0; i < rowBytes; ++i) {
                // Stored row k is the row 3 - k from the top, so the file begins with the bottom
                // row, whose first byte is 3 * 40 + 0 + 1 = 121. For 24 bits the fourth byte is
                // ordinary colour data and must not be cleared; the row padding is compared too.
                const uint8_t want = c.bits == 32 && i % 4 == 3 ? 0 : value(kH - 1 - k, i);
                ASSERT_EQ(uint8_t(bits[size_t(k) * rowBytes + i]), want) << "stored row " << k << " byte " << i;
            }
    }
}
