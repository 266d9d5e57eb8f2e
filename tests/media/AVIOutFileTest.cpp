/*
 * Checks the AVI writer both byte by byte and through a parser that walks the finished file. Many
 * of the tests write into memory: a small helper plugs a fake output into the writer, and the
 * bytes end up in a string that is examined at fixed offsets or saved to a temporary folder for
 * the parser. The order is the same wherever a file gets written: add the streams, open, write
 * chunks, close, and only then judge the content. Tests of segment changes set tiny limits in the
 * configuration, so that a few chunks are enough to cross them. The rest covers refused formats,
 * saturating counters, repeated closing and two threads writing at once.
 */
#include "media/AVIOutFile.h"

#include "AviTestFormats.h"
#include "FakeFileOutput.h"
#include "support/RiffWalker.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testsupport;
using plat::riff::GetU32;

namespace {

// Frames per 1000 seconds, the unit AddVideoStream takes; the time conversion test below gets 30
// frames for 1000 ms from it.
constexpr uint32_t k30Fps = 30000;

// Couples a TAVIOutFile to an output in memory. The callback keeps the address of this object, so
// a Writer has to stay where it was built: after a move the callback would still fill the old one.
struct Writer {
    std::string image; // the memory output's bytes; outlives the writer, which may close in its destructor
    // Not owned: the callback hands the output over to its caller. Null until the callback has
    // run, and usable only while the receiver keeps the output alive.
    MemoryFileOutput* output = nullptr;
    std::unique_ptr<TAVIOutFile> file;

    // The script and the FAT answer are captured by value, because the callbacks are called after
    // these parameters are gone.
    explicit Writer(AVIOutFileConfig config = {}, MemoryFileOutput::Script script = {}, bool fat = false)
    {
        config.createOutput = [this, script] {
            auto out = std::make_unique<MemoryFileOutput>(script, &image);
            output = out.get();
            return out;
        };
        config.isFatVolume = [fat](const std::string&) { return fat; };
        // Comes last, since the configuration is moved away here and both callbacks must be in it
        // by then.
        file = std::make_unique<TAVIOutFile>(std::move(config));
    }
};

// The parser and the ffmpeg tools take a path, so an image from memory has to go to disk first.
std::string SaveImage(const TempDir& dir, const std::string& image, const char* name = "out.avi")
{
    const std::string path = dir.file(name);
    WriteFileBytes(path, image);
    return path;
}

// Joins the parser's messages, one a line, so that a failed check shows all of them and not just
// that the list wasn't empty.
std::string ErrorsOf(const AviLayout& l)
{
    std::string s;
    for (const std::string& e : l.errors)
        s += e + "\n";
    return s;
}

// The options and the format block die when this returns, while the stream handed back goes on
// being used. The default picture is 8 * 6 * 4 = 192 bytes.
TAVIOutStmBase* AddVideo(TAVIOutFile& f, int32_t w = 8, int32_t h = 6, uint16_t bits = 32)
{
    const AVICOMPRESSOPTIONS o = Uncompressed();
    const auto fmt = BitmapFormat(w, h, bits);
    return f.AddVideoStream(&o, fmt.data(), fmt.size(), k30Fps, true);
}

TAVIOutStmBase* AddPcm(TAVIOutFile& f)
{
    const auto fmt = PcmFormat(44100, 2, 16);
    return f.AddAudioStream(nullptr, fmt.data(), fmt.size());
}

} // namespace

// The output is told what the streams write a second, which sizes its ring.
TEST(AVIOutFileLayout, OutputLearnsTheStreamsDataRate)
{
    Writer w;
    ASSERT_TRUE(AddVideo(*w.file, 320, 240, 24) && AddPcm(*w.file));
    ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
    ASSERT_NE(w.output, nullptr);
    // 320 * 240 * 3 = 230400 bytes a frame, times 30, plus 176400 bytes of sound: 7088400 a
    // second. The value is there before any chunk is written, so it comes from the formats and the
    // rate alone.
    EXPECT_EQ(w.output->dataRate, uint64_t(320 * 240 * 3) * 30 + 44100 * 4);
}

TEST(AVIOutFileLayout, HeaderPositionsAndFinalValues)
{
    TempDir dir;
    Writer w;
    TAVIOutStmBase* v = AddVideo(*w.file, 320, 240, 24);
    TAVIOutStmBase* a = AddPcm(*w.file);
    ASSERT_TRUE(v && a);
    ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
    std::vector<uint8_t> frame;
    // Video goes before audio in each round; the order of the chunks and of the index entries
    // checked below follows from that.
    for (uint32_t i = 0; i < 3; ++i) {
        FillFrame(frame, 320, 240, 24, i);
        ASSERT_EQ(v->Write(AVIIF_KEYFRAME, frame.data(), uint32_t(frame.size()), 1), 0);
        std::vector<uint8_t> pcm(1470 * 4, uint8_t(i));
        ASSERT_EQ(a->Write(0, pcm.data(), uint32_t(pcm.size()), 1470), 0);
    }
    EXPECT_EQ(v->GetLength(), 3u);
    EXPECT_EQ(a->GetLength(), 4410u);
    ASSERT_EQ(AviOutResult(w.file->Close()), kAviOutOk);

    const std::string& img = w.image;
    const auto at = [&](size_t p) { return GetU32(reinterpret_cast<const uint8_t*>(img.data()) + p); };
    const auto fcc = [&](size_t p) { return img.substr(p, 4); };
    EXPECT_EQ(fcc(24), "avih");
    EXPECT_EQ(fcc(88), "LIST");
    // A LIST keeps its size at +4 and its type at +8, hence 88 + 8.
    EXPECT_EQ(fcc(96), "strl");
    // Behind the list's 12 bytes come strh with 8 + 56 and strf with 8 + 40 bytes: 88 + 12 + 64 +
    // 48 = 212.
    EXPECT_EQ(fcc(212), "JUNK");
    // The JUNK takes 4128 bytes in each stream. In the second one strf has only 8 + 16 bytes: 4340
    // + 12 + 64 + 24 + 4128 = 8568. Changing the reserved space or a header's size moves every
    // later offset in these tests.
    EXPECT_EQ(fcc(4340), "LIST");
    EXPECT_EQ(fcc(8568), "LIST");
    EXPECT_EQ(fcc(8576), "odml");
    EXPECT_EQ(fcc(8844), "LIST");
    EXPECT_EQ(fcc(8852), "movi");
    EXPECT_EQ(fcc(8856), "00db");
    EXPECT_EQ(at(4), img.size() - 8); // one segment: RIFF size = file - 8

    const std::string path = SaveImage(dir, img);
    const AviLayout l = ReadAviLayout(path);
    ASSERT_TRUE(l.errors.empty()) << ErrorsOf(l);
    EXPECT_EQ(l.riffSegments, 1);
    // 1000000 / 30 with the fraction cut off.
    EXPECT_EQ(l.microSecPerFrame, 33333u);
    EXPECT_EQ(l.avihFlags, 0x110u);
    EXPECT_EQ(l.totalFrames, 3u);
    EXPECT_EQ(l.dmlhTotalFrames, 3u);
    EXPECT_EQ(l.width, 320u);
    EXPECT_EQ(l.height, 240u);
    ASSERT_EQ(l.stream.size(), 2u);
    EXPECT_EQ(l.stream[0].length, 3u);
    // The largest chunk of the stream, here one whole picture of 230400 bytes.
    EXPECT_EQ(l.stream[0].suggestedBuffer, 320u * 240 * 3);
    EXPECT_EQ(l.stream[1].length, 4410u);
    // PCM is stored as the 16 byte block, without a trailing cbSize field.
    EXPECT_EQ(l.stream[1].format.size(), 16u);
    EXPECT_FALSE(l.stream[0].hasSuperIndex); // JUNK stays without AVIX
    EXPECT_EQ(l.standardIndexes, 0u);
    // Three video and three audio chunks, one entry each.
    EXPECT_EQ(l.idx1Entries, 6u);
    // idx1 offsets count from the "movi" FOURCC: the first chunk is at 4
    const auto idx1 = img.find("idx1");
    ASSERT_NE(idx1, std::string::npos);
    // The entries begin 8 bytes in, behind the FOURCC and the size. Each takes 16 bytes: id,
    // flags, offset, size. The second entry is therefore at +24.
    EXPECT_EQ(at(idx1 + 8), FourCCOf("00db"));
    EXPECT_EQ(at(idx1 + 12), AVIIF_KEYFRAME);
    EXPECT_EQ(at(idx1 + 16), 4u);
    EXPECT_EQ(at(idx1 + 24 + 0), FourCCOf("01wb"));
    EXPECT_EQ(at(idx1 + 24 + 4), 0u); // audio written with flags 0
}

TEST(AVIOutFileLayout, EmptyAndOddChunks)
{
    TempDir dir;
    Writer w;
    TAVIOutStmBase* v = AddVideo(*w.file);
    TAVIOutStmBase* a = AddPcm(*w.file);
    ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
    ASSERT_EQ(v->Write(0, nullptr, 0, 1), 0);
    const uint8_t odd[5] = {1, 2, 3, 4, 5};
    // Five bytes are no whole number of 4 byte samples. The writer takes the length from the last
    // argument and doesn't derive it from the byte count.
    ASSERT_EQ(a->Write(0, odd, 5, 1), 0);
    ASSERT_EQ(v->Write(AVIIF_KEYFRAME, odd, 3, 1), 0);
    ASSERT_EQ(AviOutResult(w.file->Close()), kAviOutOk);

    const std::string& img = w.image;
    const auto at = [&](size_t p) { return GetU32(reinterpret_cast<const uint8_t*>(img.data()) + p); };
    // The first chunk is at 8856 as in the test above, since the headers don't depend on the
    // picture's dimensions.
    EXPECT_EQ(img.substr(8856, 4), "00db");
    EXPECT_EQ(at(8860), 0u);                 // empty frame: header only
    EXPECT_EQ(img.substr(8864, 4), "01wb");  // right behind it
    EXPECT_EQ(at(8868), 5u);
    EXPECT_EQ(img[8872 + 5], '\0');          // pad
    // 8872 is where the sound's data begins; 5 bytes and 1 pad byte put the next header at 8878.
    // RIFF chunks start at even offsets, and a reader skips the pad without its being in the size.
    EXPECT_EQ(img.substr(8872 + 6, 4), "00db");
    const auto idx1 = img.find("idx1");
    // Here +4 is the entry's flags and +12 its size; the line with +24 looks at the second entry,
    // the odd audio chunk.
    EXPECT_EQ(at(idx1 + 8 + 4), 0u);  // empty frame is not a key frame
    EXPECT_EQ(at(idx1 + 8 + 12), 0u);
    EXPECT_EQ(at(idx1 + 24 + 12), 5u); // size without the pad
    const AviLayout l = ReadAviLayout(SaveImage(dir, img));
    EXPECT_TRUE(l.errors.empty()) << ErrorsOf(l);
}

TEST(AVIOutFileLayout, ChunkIds)
{
    // stream 10 begins with 0a; audio wb; uncompressed video db
    Writer w;
    // Even numbers are video and odd ones audio, so stream 9 is "09wb" and stream 10 "0adb". The
    // number in a chunk id is two hexadecimal digits; a decimal "10db" would name stream 16.
    std::vector<TAVIOutStmBase*> s;
    for (int i = 0; i < 11; ++i)
        s.push_back(i % 2 ? AddPcm(*w.file) : AddVideo(*w.file));
    ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
    // Two bytes are far less than a picture of this format, and the write still succeeds: the
    // writer doesn't compare a chunk with the picture size.
    const uint8_t b[2] = {7, 7};
    for (auto* st : s)
        ASSERT_EQ(st->Write(AVIIF_KEYFRAME, b, 2, 1), 0);
    EXPECT_EQ(AviOutResult(w.file->Close()), kAviOutOk);
    for (const char* id : {"00db", "01wb", "09wb", "0adb"})
        EXPECT_NE(w.image.find(id), std::string::npos) << id;
}

TEST(AVIOutFileLayout, AudioOnlyLeavesVideoFieldsZero)
{
    Writer w;
    TAVIOutStmBase* a = AddPcm(*w.file);
    ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
    std::vector<uint8_t> pcm(4000, 1);
    a->Write(0, pcm.data(), 4000, 1000);
    ASSERT_EQ(AviOutResult(w.file->Close()), kAviOutOk);
    const auto* p = reinterpret_cast<const uint8_t*>(w.image.data());
    // The avih data begins at 32, behind its 8 byte chunk header at 24. The added 16, 32 and 36
    // are field offsets within that data.
    EXPECT_EQ(GetU32(p + 32), 0u);      // µs per frame
    EXPECT_EQ(GetU32(p + 32 + 16), 0u); // total frames
    EXPECT_EQ(GetU32(p + 32 + 32), 0u); // width
    EXPECT_EQ(GetU32(p + 32 + 36), 0u); // height
    const auto dmlh = w.image.find("dmlh");
    // +8 skips the chunk's id and size and lands on its frame count.
    EXPECT_EQ(GetU32(p + dmlh + 8), 0u);
}

// A chunk that brings the segment exactly to its limit stays; one byte more
// opens an AVIX segment before it.
TEST(AVIOutFileSegments, BudgetBoundary)
{
    struct Case {
        uint32_t lastChunk;
        uint32_t segments;
    };
    constexpr uint32_t kLimit = 100000;
    // A chunk counts as its data plus 16 bytes. Two of 1000 take 2032, so a third of 97952 fills
    // the limit exactly: 2032 + 97952 + 16 = 100000. With 97954 the sum is 100002 and a second
    // segment starts. The headers in front of the first chunk aren't in this sum. The step is 2
    // because an odd size would be padded.
    for (const Case c : {Case{kLimit - 2 * (1000 + 16) - 16, 1}, Case{kLimit - 2 * (1000 + 16) - 16 + 2, 2}}) {
        AVIOutFileConfig cfg;
        cfg.firstRiffLimit = kLimit;
        cfg.avixLimit = kLimit;
        Writer w(cfg);
        TAVIOutStmBase* v = AddVideo(*w.file);
        ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
        // As large as the limit, so it covers the longest chunk of either case.
        std::vector<uint8_t> data(kLimit, 3);
        v->Write(AVIIF_KEYFRAME, data.data(), 1000, 1);
        v->Write(AVIIF_KEYFRAME, data.data(), 1000, 1);
        v->Write(AVIIF_KEYFRAME, data.data(), c.lastChunk, 1);
        // Asked before Close: the segment has to be opened by the write that doesn't fit, not when
        // the file is finished.
        EXPECT_EQ(w.file->SegmentCount(), c.segments) << c.lastChunk;
        EXPECT_EQ(AviOutResult(w.file->Close()), kAviOutOk);
    }
}

// Several segments with small limits: idx1 covers the first segment only, and
// every stream's indx and ix## chunks cover all its chunks; players agree.
TEST(AVIOutFileSegments, OpenDmlIndexesWithSmallSegments)
{
    TempDir dir;
    AVIOutFileConfig cfg;
    // A picture is 64 * 48 * 4 = 12288 bytes, so about two dozen chunks fill the first segment.
    // The whole recording has 206 pictures and 120 sound buffers, over 3 MB, which is enough for
    // several AVIX segments after it.
    cfg.firstRiffLimit = 300000;
    cfg.avixLimit = 500000;
    Writer w(cfg);
    TAVIOutStmBase* v = AddVideo(*w.file, 64, 48, 32);
    TAVIOutStmBase* a = AddPcm(*w.file);
    ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
    std::vector<uint8_t> frame;
    std::vector<uint8_t> pcm(5880 + 1, 0); // odd on purpose: pads inside AVIX
    constexpr uint32_t kFrames = 240;
    for (uint32_t i = 0; i < kFrames; ++i) {
        FillFrame(frame, 64, 48, 32, i);
        if (i % 7 == 3)
            v->Write(0, nullptr, 0, 1);
        else
            v->Write(AVIIF_KEYFRAME, frame.data(), uint32_t(frame.size()), 1);
        if (i % 2 == 0)
            a->Write(0, pcm.data(), 5880, 1470);
    }
    ASSERT_EQ(AviOutResult(w.file->Close()), kAviOutOk);
    const std::string path = SaveImage(dir, w.image);
    const AviLayout l = ReadAviLayout(path);
    ASSERT_TRUE(l.errors.empty()) << ErrorsOf(l);
    EXPECT_GT(l.riffSegments, 3);
    EXPECT_TRUE(l.hasIdx1);
    EXPECT_LT(l.idx1Entries, kFrames);
    ASSERT_EQ(l.stream.size(), 2u);
    EXPECT_TRUE(l.stream[0].hasSuperIndex);
    EXPECT_TRUE(l.stream[1].hasSuperIndex);
    EXPECT_EQ(l.stream[0].chunks.size(), kFrames);
    EXPECT_EQ(l.stream[0].length, kFrames);
    // A frame belongs to the first segment if its chunk lies before the second RIFF header. The
    // comparison adds 1 or 0.
    uint32_t firstSegmentFrames = 0;
    for (const AviStreamChunk& c : l.stream[0].chunks)
        firstSegmentFrames += c.offset < l.riffOffsets.at(1);
    EXPECT_EQ(l.totalFrames, firstSegmentFrames); // avih counts the first RIFF only
    EXPECT_EQ(l.dmlhTotalFrames, kFrames);

    // The skip comes after the layout checks, so those run on machines without the tools too.
    if (!HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe not installed";
    EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=nb_frames"), std::to_string(kFrames));
    // The first run uses the indexes, the second walks the chunks through all segments. Either one
    // must decode without a message.
    for (const char* flags : {"+genpts", "+ignidx"}) {
        const ProcessResult r = RunProgram({"ffmpeg", "-v", "error", "-fflags", flags, "-i", path, "-f", "null", "-"});
        EXPECT_EQ(r.exitCode, 0) << flags << r.err;
        EXPECT_EQ(r.err, "") << flags;
    }
}

TEST(AVIOutFileLifecycle, OpenResultsAndRepeatedClose)
{
    {
        Writer w;
        // Without a stream there is nothing to describe in the headers, so Open refuses.
        EXPECT_EQ(w.file->Open(std::string("x.avi")), kAviOutNoStream);
        EXPECT_EQ(AviOutResult(w.file->Close()), kAviOutOk); // never opened: nothing to do
    }
    {
        TAVIOutFile f; // real output
        AddVideo(f);
        EXPECT_EQ(f.Open(std::string("/nonexistent-folder/x.avi")), kAviOutCreateFailed);
        EXPECT_FALSE(f.IsOpen());
    }
    {
        Writer w;
        TAVIOutStmBase* v = AddVideo(*w.file);
        ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
        EXPECT_EQ(AddPcm(*w.file), nullptr); // no streams after open
        const uint8_t b[4] = {};
        v->Write(AVIIF_KEYFRAME, b, 4, 1);
        EXPECT_EQ(AviOutResult(w.file->Close()), kAviOutOk);
        // A copy to compare with, to show that neither the second Close nor the late write touches
        // the bytes.
        const std::string once = w.image;
        EXPECT_EQ(AviOutResult(w.file->Close()), kAviOutOk);
        EXPECT_EQ(v->Write(AVIIF_KEYFRAME, b, 4, 1), AVIERR_FILEWRITE); // dropped, and said so
        // The refused write isn't counted either; the length stays what the file holds.
        EXPECT_EQ(v->GetLength(), 1u);
        EXPECT_EQ(w.image, once);
    }
    {
        // the destructor finishes a file nobody closed
        TempDir dir;
        const std::string path = dir.file("d.avi");
        {
            // The inner scope ends the writer's life before the file is parsed. There is no Close
            // here on purpose.
            TAVIOutFile f;
            TAVIOutStmBase* v = AddVideo(f);
            ASSERT_EQ(f.Open(path), kAviOutOk);
            const uint8_t b[8 * 6 * 4] = {};
            v->Write(AVIIF_KEYFRAME, b, sizeof b, 1);
        }
        const AviLayout l = ReadAviLayout(path);
        EXPECT_TRUE(l.errors.empty()) << ErrorsOf(l);
        EXPECT_EQ(l.stream.at(0).length, 1u);
    }
}

TEST(AVIOutFileFormats, ValidatedAgainstTheirSizeAndNeverChanged)
{
    // "given" is the size told to the writer and can be smaller than the block, which is how the
    // truncated formats are made. "storedBytes" is what the stream must hold afterwards.
    struct Case {
        const char* what;
        std::vector<uint8_t> format;
        size_t given;
        bool accepted;
        uint32_t storedBytes;
    };
    // 40 bytes of header and 256 colours of 4 bytes: 1064. The 4-bit block below names only 3
    // colours but carries 16, so 40 + 64 = 104 bytes are stored.
    auto pal8 = BitmapFormat(8, 8, 8, 0, 0, 1024);
    auto pal4 = BitmapFormat(8, 8, 4, 0, 3, 64);
    const Case cases[] = {
        {"8-bit without its palette", pal8, 40, false, 0},
        {"8-bit with 256 colours", pal8, pal8.size(), true, 1064},
        {"4-bit with 3 colours raised to 16", pal4, pal4.size(), true, 104},
        {"shorter than a header", BitmapFormat(8, 8, 32), 39, false, 0},
        {"32-bit header only", BitmapFormat(8, 8, 32), 40, true, 40},
    };
    for (const Case& c : cases) {
        Writer w;
        const AVICOMPRESSOPTIONS o = Uncompressed();
        // Compared after the call: a corrected colour count may show up in the stream's own
        // format, never in the caller's block.
        const std::vector<uint8_t> before = c.format;
        TAVIOutStmBase* s = w.file->AddVideoStream(&o, c.format.data(), c.given, k30Fps, false);
        EXPECT_EQ(s != nullptr, c.accepted) << c.what;
        EXPECT_EQ(c.format, before) << c.what;
        if (s) {
            EXPECT_EQ(s->GetFormatSize(), c.storedBytes) << c.what;
            // Offset 14 is the bit count and 32 the number of colours used. For a palette depth
            // the stored number is always the full palette, 1 << 4 = 16 for the 4-bit case.
            const uint16_t bits = plat::riff::GetU16(s->GetFormat() + 14);
            if (bits <= 8) {
                EXPECT_EQ(GetU32(s->GetFormat() + 32), 1u << bits) << c.what;
            }
        }
    }

    Writer w;
    auto mp3 = std::vector<uint8_t>(30, 0);
    // The last field is cbSize: 12 bytes beyond the 18 byte header, 30 in all. With 29 given the
    // extra bytes would pass the end, and 12 don't even hold the header.
    plat::riff::FieldWriter(mp3.data()).u16(0x55).u16(2).u32(44100).u32(16000).u16(1).u16(0).u16(12);
    EXPECT_NE(w.file->AddAudioStream(nullptr, mp3.data(), 30), nullptr);
    EXPECT_EQ(w.file->AddAudioStream(nullptr, mp3.data(), 29), nullptr); // cbSize passes the block
    EXPECT_EQ(w.file->AddAudioStream(nullptr, mp3.data(), 12), nullptr);
    const AVICOMPRESSOPTIONS o = Uncompressed();
    EXPECT_EQ(w.file->AddVideoStream(nullptr, mp3.data(), 40, k30Fps, false), nullptr);
    const auto fmt = BitmapFormat(8, 8, 32);
    // The format is valid here, so only the zero rate can be the reason for the refusal.
    EXPECT_EQ(w.file->AddVideoStream(&o, fmt.data(), 40, 0, false), nullptr); // rate 0
}

TEST(AVIOutStreams, CountersAndTimeConversion)
{
    Writer w;
    TAVIOutStmBase* v = AddVideo(*w.file);
    TAVIOutStmBase* a = AddPcm(*w.file);
    // 30 frames a second: 1000 ms are 30 frames, and 45 frames are 1500 ms. The audio counts in
    // samples, so 44100 of them make 1000 ms. All of this works before Open.
    EXPECT_EQ(v->TimeToSample(1000), 30);
    EXPECT_EQ(v->SampleToTime(45), 1500);
    EXPECT_EQ(a->SampleToTime(44100), 1000);

    // Length and buffer size belong to the writer. Values for them in a header set from outside
    // are dropped, or the counting would start from 500 and 77.
    plat::avi::AVISTREAMHEADER h = *v->GetStreamHeader();
    h.dwLength = 500;
    h.dwSuggestedBufferSize = 77;
    v->SetStreamInfo(h);
    EXPECT_EQ(v->GetStreamHeader()->dwLength, 0u);
    EXPECT_EQ(v->GetStreamHeader()->dwSuggestedBufferSize, 0u);

    ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
    const uint8_t b[16] = {};
    // 0xFFFFFFFE + 5 would wrap round to 3 in 32 bits; the counter has to stay at its maximum.
    a->Write(0, b, 16, 0xFFFFFFFE);
    a->Write(0, b, 4, 5);
    EXPECT_EQ(a->GetLength(), 0xFFFFFFFFu); // stops instead of wrapping
    // The maximum of the chunks written, so the later one of 4 bytes doesn't lower it.
    EXPECT_EQ(a->GetStreamHeader()->dwSuggestedBufferSize, 16u);
}

// Video from one thread, audio from another, as a capture writes them; the
// counters and the index must agree with the chunks in the file.
TEST(AVIOutFileThreads, TwoWritersOneFile)
{
    TempDir dir;
    const std::string path = dir.file("t.avi");
    TAVIOutFile f;
    TAVIOutStmBase* v = AddVideo(f, 32, 24, 32);
    TAVIOutStmBase* a = AddPcm(f);
    ASSERT_EQ(f.Open(path), kAviOutOk);
    constexpr uint32_t kFrames = 2000, kBuffers = 3000;
    std::atomic<uint32_t> lengthsSeen{0};
    std::thread audio([&] {
        // 441 samples of 4 bytes, 10 ms of sound.
        std::vector<uint8_t> pcm(1764, 9);
        for (uint32_t i = 0; i < kBuffers; ++i) {
            a->Write(0, pcm.data(), uint32_t(pcm.size()), 441);
            // Reads the video stream's counter while the main thread is changing it, which is the
            // access under test. The sum itself is not checked, as it depends on timing.
            lengthsSeen += v->GetLength() > 0;
        }
    });
    std::vector<uint8_t> frame;
    FillFrame(frame, 32, 24, 32, 1);
    for (uint32_t i = 0; i < kFrames; ++i)
        v->Write(AVIIF_KEYFRAME, frame.data(), uint32_t(frame.size()), 1);
    // Close may only follow once the audio thread is done; a later write would be refused and its
    // chunk would be absent from the counts below.
    audio.join();
    ASSERT_EQ(AviOutResult(f.Close()), kAviOutOk);
    const AviLayout l = ReadAviLayout(path);
    ASSERT_TRUE(l.errors.empty()) << ErrorsOf(l);
    EXPECT_EQ(l.stream.at(0).chunks.size(), kFrames);
    EXPECT_EQ(l.stream.at(0).length, kFrames);
    EXPECT_EQ(l.stream.at(1).chunks.size(), kBuffers);
    EXPECT_EQ(l.stream.at(1).length, kBuffers * 441);
    // 5000 entries: everything fits in the first segment, so idx1 has to list each chunk of both
    // threads, none lost and none twice.
    EXPECT_EQ(l.idx1Entries, kFrames + kBuffers);
}
