// The writer's early finishes: each one ends the file properly, drops the
// chunk, says so to the caller, and never leaves a writer waiting.
#include "media/AVIOutFile.h"
#include "core/ProgramServices.h"

#include "AviTestFormats.h"
#include "FakeFileOutput.h"
#include "platform/Platform.h"
#include "platform/vfw/FakeVideoCodecs.h"
#include "support/BuildTreeSystem.h"
#include "support/FileSizeLimit.h"
#include "support/RiffWalker.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <sys/mount.h>

#include <filesystem>
#include <utility>

using namespace testsupport;
using plat::riff::GetU32;

namespace {

constexpr uint32_t k30Fps = 30000;

struct FakeWriter {
    std::string image; // the memory output's bytes; outlives the writer, which may close in its destructor
    MemoryFileOutput* output = nullptr;
    std::unique_ptr<TAVIOutFile> file;

    FakeWriter(MemoryFileOutput::Script script, bool fat)
    {
        AVIOutFileConfig config;
        config.createOutput = [this, script] {
            auto out = std::make_unique<MemoryFileOutput>(script, &image);
            output = out.get();
            return out;
        };
        config.isFatVolume = [fat](const std::string&) { return fat; };
        file = std::make_unique<TAVIOutFile>(std::move(config));
    }
};

TAVIOutStmBase* AddVideo(TAVIOutFile& f, int32_t w = 8, int32_t h = 6)
{
    const AVICOMPRESSOPTIONS o = Uncompressed();
    const auto fmt = BitmapFormat(w, h, 32);
    return f.AddVideoStream(&o, fmt.data(), fmt.size(), k30Fps, false);
}

std::string ErrorsOf(const AviLayout& l)
{
    std::string s;
    for (const std::string& e : l.errors)
        s += e + "\n";
    return s;
}

// A 4 MiB tmpfs at `at` while it lives (mounting needs the right to).
struct SmallDisk {
    explicit SmallDisk(std::string folder) : at(std::move(folder))
    {
        std::filesystem::create_directory(at);
        mounted = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4m") == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            umount2(at.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    std::string at;
    bool mounted = false;
};

// Writes frames until one is refused; the number written.
uint32_t WriteUntilRefused(TAVIOutStmBase* v, const void* data, uint32_t size, uint32_t most)
{
    for (uint32_t i = 0; i < most; ++i)
        if (v->Write(AVIIF_KEYFRAME, data, size, 1) != 0)
            return i;
    return most;
}

} // namespace

// A stream whose chunks lie 2 GiB apart fits 3 entries in a standard index,
// so its 256 super index entries hold 768 chunks; the next one ends the file.
TEST(AVIOutFileFaults, SuperIndexFullFinishesTheFile)
{
    MemoryFileOutput::Script script;
    script.keepBytes = 65536; // the header region
    FakeWriter w(script, false);
    TAVIOutStmBase* big = AddVideo(*w.file);
    TAVIOutStmBase* small = AddVideo(*w.file);
    ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
    std::vector<uint8_t> data(65536, 1);
    constexpr uint32_t kBig = 0x7F000000 - 16 - 40;
    uint32_t written = 0;
    int refused = 0;
    for (; written < 2000; ++written) {
        refused = big->Write(AVIIF_KEYFRAME, data.data(), kBig, 1);
        if (refused)
            break;
        refused = small->Write(AVIIF_KEYFRAME, data.data(), 16, 1);
        if (refused)
            break;
    }
    EXPECT_EQ(refused, AVIERR_FILEWRITE);
    EXPECT_EQ(written, 768u);
    EXPECT_FALSE(w.file->IsOpen());
    EXPECT_EQ(w.file->FinishReason(), AviFinishReason::IndexFull);
    EXPECT_EQ(AviOutResult(w.file->Close()), kAviOutIndexFull);

    // every chunk of both streams is in their super index, within its 256 entries
    const auto* p = reinterpret_cast<const uint8_t*>(w.image.data());
    size_t at = 0;
    for (TAVIOutStmBase* s : {big, small}) {
        at = w.image.find("indx", at + 1);
        ASSERT_NE(at, std::string::npos);
        const uint32_t used = GetU32(p + at + 12);
        EXPECT_LE(used, TAVIOutFile::kSuperIndexEntries);
        uint64_t frames = 0;
        for (uint32_t e = 0; e < TAVIOutFile::kSuperIndexEntries; ++e)
            frames += GetU32(p + at + 8 + 24 + 16 * e + 12);
        EXPECT_EQ(frames, s->GetLength());
    }
}

TEST(AVIOutFileFaults, FatVolumeStopsBelowFourGiB)
{
    MemoryFileOutput::Script script;
    script.keepBytes = 65536;
    FakeWriter w(script, true);
    TAVIOutStmBase* v = AddVideo(*w.file);
    ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
    std::vector<uint8_t> data(65536, 1);
    const uint32_t frames = WriteUntilRefused(v, data.data(), 64 << 20, 200);
    EXPECT_GT(frames, 55u);
    EXPECT_LT(frames, 64u);
    EXPECT_EQ(v->GetLength(), frames);
    EXPECT_EQ(w.file->FinishReason(), AviFinishReason::FatLimit);
    EXPECT_EQ(AviOutResult(w.file->Close()), kAviOutFatLimit);
    EXPECT_LT(w.output->GetFileSize(), 0xFDFFFFFFull);
    EXPECT_EQ(v->Write(AVIIF_KEYFRAME, data.data(), 16, 1), AVIERR_FILEWRITE);
}

// Once reserving ahead has failed, each chunk first reserves the file's final
// size; when that fails the file ends, complete with its index.
TEST(AVIOutFileFaults, NoSpaceForTheFinalSizeFinishesTheFile)
{
    TempDir dir;
    MemoryFileOutput::Script script;
    script.preallocate = false;
    script.capacity = 2 << 20;
    FakeWriter w(script, false);
    TAVIOutStmBase* v = AddVideo(*w.file, 64, 48);
    ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
    std::vector<uint8_t> frame;
    FillFrame(frame, 64, 48, 32, 5);
    const uint32_t frames = WriteUntilRefused(v, frame.data(), uint32_t(frame.size()), 1000);
    EXPECT_GT(frames, 100u);
    EXPECT_LT(frames, 200u);
    EXPECT_EQ(AviOutResult(w.file->Close()), kAviOutDiskFull);
    EXPECT_LE(w.image.size(), size_t(2 << 20));
    const std::string path = dir.file("full.avi");
    WriteFileBytes(path, w.image);
    const AviLayout l = ReadAviLayout(path);
    EXPECT_TRUE(l.errors.empty()) << ErrorsOf(l);
    EXPECT_EQ(l.stream.at(0).chunks.size(), frames);
    EXPECT_EQ(l.stream.at(0).length, frames);
}

// A disk that fills while the ring still takes data: the chunks queued past
// the full point never reach the file. The finished file indexes and counts
// only the chunks wholly in it, and the writer's lengths say the same, so a
// capture can tell what the file keeps. Cases: the loss in the only segment,
// with sound beside the video, in the first segment after an AVIX segment
// was begun, in an AVIX segment, and leftover room too small for the index.
TEST(AVIOutFileFaults, ChunksLostBehindTheRingAreNotCounted)
{
    struct Case {
        const char* name;
        uint32_t segmentLimit; // 0: the format's
        uint64_t diskBytes;
        bool sound;
    };
    constexpr uint32_t kW = 64, kH = 48;
    for (const Case c : {Case{"one segment", 0, (1u << 20) + 5000, false},
                         Case{"one segment, little room left", 0, (1u << 20) + 100, false},
                         Case{"with sound", 0, (1u << 20) + 5000, true},
                         Case{"AVIX begun, lost in the first", 600u << 10, 590u << 10, true},
                         Case{"lost in an AVIX segment", 300u << 10, (1u << 20) + 5000, true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        MemoryFileOutput::Script script;
        script.diskBytes = c.diskBytes;
        script.noticedAfter = 256u << 10; // what the ring takes before the failure shows
        std::string image;
        AVIOutFileConfig config;
        if (c.segmentLimit)
            config.firstRiffLimit = config.avixLimit = c.segmentLimit;
        config.createOutput = [&] { return std::make_unique<MemoryFileOutput>(script, &image); };
        config.isFatVolume = [](const std::string&) { return false; };
        TAVIOutFile f(std::move(config));
        TAVIOutStmBase* v = AddVideo(f, kW, kH);
        TAVIOutStmBase* a = nullptr;
        const auto pcm = PcmFormat(8000, 1, 8);
        if (c.sound)
            a = f.AddAudioStream(nullptr, pcm.data(), pcm.size());
        ASSERT_EQ(f.Open(std::string("x.avi")), kAviOutOk);
        std::vector<uint8_t> frame;
        const std::vector<uint8_t> sound(267, 0x80); // an odd count of bytes: the chunk has its pad byte
        uint32_t taken = 0;
        for (; taken < 5000; ++taken) {
            FillFrame(frame, kW, kH, 32, taken);
            if (v->Write(AVIIF_KEYFRAME, frame.data(), uint32_t(frame.size()), 1) != 0)
                break;
            if (a && taken % 3 == 0 && a->Write(0, sound.data(), uint32_t(sound.size()), 267) != 0)
                break;
        }
        EXPECT_EQ(AviOutResult(f.Close()), kAviOutDiskFull);
        const std::string path = dir.file("full.avi");
        WriteFileBytes(path, image);
        EXPECT_LE(image.size(), c.diskBytes);
        const AviLayout l = ReadAviLayout(path);
        EXPECT_TRUE(l.errors.empty()) << ErrorsOf(l);
        ASSERT_FALSE(l.stream.empty());
        const auto kept = uint32_t(l.stream[0].chunks.size());
        EXPECT_GT(kept, 10u);
        EXPECT_LT(kept, taken) << "nothing was lost: the case proves nothing";
        EXPECT_EQ(l.stream[0].length, kept);
        EXPECT_EQ(f.StreamLength(0), kept) << "the writer counts frames the file does not hold";
        if (c.segmentLimit) {
            EXPECT_EQ(l.dmlhTotalFrames, kept);
        }
        // The last frame kept is the one written in its place.
        if (kept > 0) {
            const RiffWalker w = [&] {
                RiffWalker r;
                r.Walk(path);
                return r;
            }();
            FillFrame(frame, kW, kH, 32, kept - 1);
            EXPECT_EQ(w.ReadAt(l.stream[0].chunks.back().offset + 8, frame.size()),
                      std::string(frame.begin(), frame.end()));
        }
        if (a) {
            ASSERT_EQ(l.stream.size(), 2u);
            uint64_t bytes = 0;
            for (const AviStreamChunk& ch : l.stream[1].chunks)
                bytes += ch.size;
            EXPECT_EQ(l.stream[1].length, bytes);
            EXPECT_EQ(f.StreamLength(1), bytes);
        }
    }
}

TEST(AVIOutFileFaults, FailedWriteIsReportedNotSwallowed)
{
    struct Case {
        int error;
        int closeResult;
        AviFinishReason reason;
    };
    for (const Case c : {Case{EIO, kAviOutWriteError, AviFinishReason::WriteError},
                         Case{ENOSPC, kAviOutDiskFull, AviFinishReason::DiskFull},
                         Case{EFBIG, kAviOutFatLimit, AviFinishReason::FatLimit}}) {
        SCOPED_TRACE(c.error);
        MemoryFileOutput::Script script;
        script.failWriteAfter = 500000;
        script.failError = c.error;
        FakeWriter w(script, false);
        TAVIOutStmBase* v = AddVideo(*w.file, 64, 48);
        ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
        std::vector<uint8_t> frame(64 * 48 * 4, 1);
        const uint32_t frames = WriteUntilRefused(v, frame.data(), uint32_t(frame.size()), 1000);
        EXPECT_LT(frames, 50u);
        EXPECT_EQ(w.file->FinishReason(), c.reason);
        EXPECT_EQ(w.file->WriteErrorNumber(), c.error); // the system's reason goes on to the message
        EXPECT_EQ(AviOutResult(w.file->Close()), c.closeResult);
        EXPECT_EQ(v->Write(AVIIF_KEYFRAME, frame.data(), 16, 1), AVIERR_FILEWRITE);
    }
}

// The end of a file that fails only as it is closed (its last size, or the
// close itself) is a failed file, not a finished one.
TEST(AVIOutFileFaults, CloseAndFinalSizeAreChecked)
{
    struct Case {
        const char* name;
        int closeError;
        bool truncateSticks;
        int errorNumber;
    };
    for (const Case c : {Case{"close", EIO, true, EIO}, Case{"close, disk full", ENOSPC, true, ENOSPC},
                         Case{"final size", 0, false, EIO}}) {
        SCOPED_TRACE(c.name);
        MemoryFileOutput::Script script;
        script.closeError = c.closeError;
        script.truncateSticks = c.truncateSticks;
        FakeWriter w(script, false);
        TAVIOutStmBase* v = AddVideo(*w.file, 64, 48);
        ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
        std::vector<uint8_t> frame(64 * 48 * 4, 1);
        EXPECT_EQ(WriteUntilRefused(v, frame.data(), uint32_t(frame.size()), 10), 10u);
        EXPECT_NE(AviOutResult(w.file->Close()), kAviOutOk);
        EXPECT_NE(w.file->FinishReason(), AviFinishReason::None);
        EXPECT_EQ(w.file->WriteErrorNumber(), c.errorNumber);
    }
}

// 64x48 frames into a new file at `path` until it refuses one; 0 when it
// does not open.
static uint32_t FillUntilFinished(TAVIOutFile& f, const std::string& path)
{
    TAVIOutStmBase* v = AddVideo(f, 64, 48);
    if (f.Open(path) != kAviOutOk)
        return 0;
    std::vector<uint8_t> frame;
    FillFrame(frame, 64, 48, 32, 1);
    return WriteUntilRefused(v, frame.data(), uint32_t(frame.size()), 100000);
}

// A file finished early: whole structure, every chunk, and ffmpeg reads it.
static void ExpectFinishedWith(const std::string& path, uint32_t frames)
{
    const AviLayout l = ReadAviLayout(path);
    EXPECT_TRUE(l.errors.empty()) << ErrorsOf(l);
    ASSERT_FALSE(l.stream.empty()) << path;
    EXPECT_EQ(l.stream.at(0).chunks.size(), frames);
    if (HaveProgram("ffprobe")) {
        EXPECT_EQ(FfprobeEntry(path, "v:0", "stream=nb_frames"), std::to_string(frames));
        const ProcessResult r = RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

// A real file size limit (ulimit -f, no mount needed): the write past it
// fails with EFBIG instead of a signal, and the file is finished and plays.
TEST(AVIOutFileFaults, RealFileSizeLimit)
{
    TempDir dir;
    const std::string path = dir.file("limited.avi");
    static constexpr rlim_t kLimit = 1 << 20;
    uint32_t frames = 0;
    {
        const testsupport::ScopedFileSizeLimit limit(kLimit);
        TAVIOutFile f;
        frames = FillUntilFinished(f, path);
        EXPECT_EQ(f.FinishReason(), AviFinishReason::FatLimit);
        EXPECT_EQ(f.WriteErrorNumber(), EFBIG);
        EXPECT_EQ(AviOutResult(f.Close()), kAviOutFatLimit);
    }
    EXPECT_GT(frames, 10u);
    EXPECT_LE(std::filesystem::file_size(path), uint64_t(kLimit));
    ExpectFinishedWith(path, frames);
}

// A real full disk: a 4 MiB tmpfs (needs the right to mount; skipped without).
TEST(AVIOutFileFaults, RealFullDisk)
{
    TempDir dir;
    const SmallDisk disk(dir.file("mnt"));
    if (!disk.mounted)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    const std::string& mnt = disk.at;
    const std::string path = mnt + "/full.avi";
    uint32_t frames = 0;
    {
        TAVIOutFile f;
        frames = FillUntilFinished(f, path);
        EXPECT_EQ(f.FinishReason(), AviFinishReason::DiskFull);
        EXPECT_EQ(AviOutResult(f.Close()), kAviOutDiskFull);
    }
    EXPECT_GT(frames, 100u);
    ExpectFinishedWith(path, frames);
}

// The ring on a real file, standing for a file system that reserved the space
// ahead: the writer leaves the check of the space to it, so the full disk
// shows in the ring's own writes, a part of them taken.
class RingThatReserves final : public TFileAsyncBase {
public:
    void SetPreallocate(bool on) override { m_ring.SetPreallocate(on); }
    void SetDataRate(uint64_t rate) override { m_ring.SetDataRate(rate); }
    bool GetPreallocate() override { return true; }
    bool IsOpen() override { return m_ring.IsOpen(); }
    int Open(const std::string& path, uint32_t count, uint32_t size) override { return m_ring.Open(path, count, size); }
    void Close() override { m_ring.Close(); }
    bool Write(const void* data, uint32_t n) override { return m_ring.Write(data, n); }
    void WriteFirstFrameSoon() override { m_ring.WriteFirstFrameSoon(); }
    void Flush() override { m_ring.Flush(); }
    bool WriteAt(uint64_t pos, const void* data, uint32_t n) override { return m_ring.WriteAt(pos, data, n); }
    bool SetFileSize(uint64_t size) override { return m_ring.SetFileSize(size); }
    void Truncate(uint64_t size) override { m_ring.Truncate(size); }
    void Finish(uint64_t size) override { m_ring.Finish(size); }
    uint64_t GetFileSize() override { return m_ring.GetFileSize(); }
    uint64_t BytesInFile() override { return m_ring.BytesInFile(); }
    int GetError() override { return m_ring.GetError(); }

private:
    TFileRingWriter m_ring{true};
};

// A real disk that fills under the ring (a 4 MiB tmpfs; needs the right to
// mount): the file keeps every chunk that reached it whole, as far as the
// room for their index allows, in the first segment and in an AVIX segment,
// and the writer counts the same chunks.
TEST(AVIOutFileFaults, RealFullDiskUnderTheRingKeepsWhatReachedIt)
{
    TempDir dir;
    const SmallDisk disk(dir.file("mnt"));
    if (!disk.mounted)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    const std::string& mnt = disk.at;
    constexpr uint32_t kW = 64, kH = 48;
    for (const uint32_t segmentLimit : {0u, 1u << 20}) {
        SCOPED_TRACE(segmentLimit ? "AVIX segments" : "one segment");
        const std::string path = mnt + "/full.avi";
        AVIOutFileConfig config;
        if (segmentLimit)
            config.firstRiffLimit = config.avixLimit = segmentLimit;
        config.createOutput = [] { return std::make_unique<RingThatReserves>(); };
        uint32_t taken = 0;
        uint32_t counted = 0;
        {
            TAVIOutFile f(std::move(config));
            TAVIOutStmBase* v = AddVideo(f, kW, kH);
            ASSERT_EQ(f.Open(path), kAviOutOk);
            std::vector<uint8_t> frame;
            for (; taken < 2000; ++taken) {
                FillFrame(frame, kW, kH, 32, taken);
                if (v->Write(AVIIF_KEYFRAME, frame.data(), uint32_t(frame.size()), 1) != 0)
                    break;
            }
            EXPECT_EQ(AviOutResult(f.Close()), kAviOutDiskFull);
            counted = f.StreamLength(0);
        }
        const AviLayout l = ReadAviLayout(path);
        EXPECT_TRUE(l.errors.empty()) << ErrorsOf(l);
        ASSERT_FALSE(l.stream.empty());
        const auto kept = uint32_t(l.stream[0].chunks.size());
        EXPECT_LT(kept, taken) << "nothing was lost: the case proves nothing";
        EXPECT_EQ(counted, kept) << "the writer counts frames the file does not hold";
        EXPECT_EQ(l.stream[0].length, kept);
        if (segmentLimit) {
            EXPECT_GT(l.riffSegments, 2);
        }
        // The disk took 4 MiB: the file holds them, but for the room the
        // index of its chunks takes and the last chunk cut in two.
        const uint64_t frameBytes = kW * kH * 4 + 8;
        const uint64_t indexBytes = 32 * uint64_t(kept) + (64u << 10);
        EXPECT_GE(std::filesystem::file_size(path) + indexBytes + frameBytes, uint64_t(4u << 20))
            << kept << " frames of " << taken << " kept";
        if (kept > 0) {
            RiffWalker w;
            w.Walk(path);
            std::vector<uint8_t> frame;
            FillFrame(frame, kW, kH, 32, kept - 1);
            EXPECT_EQ(w.ReadAt(l.stream[0].chunks.back().offset + 8, frame.size()),
                      std::string(frame.begin(), frame.end()));
        }
        std::filesystem::remove(path);
    }
}

// ---- the compressing stream ------------------------------------------------

namespace {

struct EncoderLog {
    int opens = 0;
    int nextFrames = 0;
    int compressed = 0;
    bool failOpen = false;
    int failFrame = -1; // CompressFrame fails for this call
    uint64_t expectedFrameBytes = 0;
};

class FakeEncoder : public IAviFrameEncoder {
public:
    explicit FakeEncoder(EncoderLog& log) : m_log(log) {}
    plat::avi::HRESULT Open(const AVICOMPRESSOPTIONS*, const uint8_t* format, uint32_t formatSize, uint32_t) override
    {
        ++m_log.opens;
        if (m_log.failOpen)
            return plat::avi::AVIERR_BADFORMAT;
        m_format.assign(format, format + formatSize);
        plat::riff::PutU32(m_format.data() + 16, MakeFourCC('F', 'A', 'K', 'E'));
        return 0;
    }
    void NextFrame() override { ++m_frame; ++m_log.nextFrames; }
    int CompressFrame(const void* data) override
    {
        if (m_log.compressed++ == m_log.failFrame)
            return -100;
        m_out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + 7);
        m_out.push_back(uint8_t(m_frame));
        return 0;
    }
    const uint8_t* OutputFormat() const override { return m_format.data(); }
    uint32_t OutputFormatSize() const override { return uint32_t(m_format.size()); }
    const uint8_t* OutputBuffer() const override { return m_out.data(); }
    uint32_t OutputSize() const override { return uint32_t(m_out.size()); }
    uint32_t OutputFlags() const override { return m_frame % 2 == 0 ? AVIIF_KEYFRAME : 0; }
    uint64_t ExpectedFrameBytes() const override { return m_log.expectedFrameBytes; }

private:
    EncoderLog& m_log;
    std::vector<uint8_t> m_format;
    std::vector<uint8_t> m_out;
    int m_frame = -1;
};

struct EncoderFactoryScope {
    explicit EncoderFactoryScope(EncoderLog& log)
    {
        ProgramServicesBundle().aviFrameEncoder = [&log] { return std::make_unique<FakeEncoder>(log); };
    }
    ~EncoderFactoryScope() { ProgramServicesBundle().aviFrameEncoder.Clear(); }
};

AVICOMPRESSOPTIONS Compressed()
{
    AVICOMPRESSOPTIONS o = Uncompressed();
    o.fccHandler = MakeFourCC('f', 'a', 'k', 'e');
    return o;
}

} // namespace

// A lossy coder's frames are a fraction of the raw picture: the output's
// ring is sized by what the coder expects, by the raw size when it does not say.
TEST(AVIOutCompressStream, OutputLearnsTheCodersDataRate)
{
    for (const uint64_t expected : {uint64_t(0), uint64_t(5000)}) {
        EncoderLog log;
        log.expectedFrameBytes = expected;
        EncoderFactoryScope scope(log);
        FakeWriter w({}, false);
        const AVICOMPRESSOPTIONS o = Compressed();
        const auto fmt = BitmapFormat(320, 240, 32);
        ASSERT_NE(w.file->AddVideoStream(&o, fmt.data(), fmt.size(), k30Fps, true), nullptr);
        ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
        ASSERT_NE(w.output, nullptr);
        EXPECT_EQ(w.output->dataRate, (expected ? expected : uint64_t(320 * 240 * 4)) * 30) << expected;
    }
}

TEST(AVIOutCompressStream, EncoderDecidesFramesAndFailuresWriteNothing)
{
    EncoderLog log;
    log.failFrame = 2;
    EncoderFactoryScope scope(log);
    FakeWriter w({}, false);
    const AVICOMPRESSOPTIONS o = Compressed();
    const auto fmt = BitmapFormat(8, 6, 32);
    TAVIOutStmBase* v = w.file->AddVideoStream(&o, fmt.data(), fmt.size(), k30Fps, true);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(GetU32(v->GetFormat() + 16), MakeFourCC('F', 'A', 'K', 'E')); // the encoder's output format
    ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
    std::vector<uint8_t> frame(8 * 6 * 4, 0x42);
    EXPECT_EQ(v->Write(0, frame.data(), uint32_t(frame.size()), 9), 0); // caller's flags and samples unused
    EXPECT_EQ(v->Write(AVIIF_KEYFRAME, nullptr, 0, 1), 0);              // empty: no compression
    EXPECT_EQ(v->Write(0, frame.data(), uint32_t(frame.size()), 1), 0);
    EXPECT_EQ(v->Write(0, frame.data(), uint32_t(frame.size()), 1), -100); // the failing call
    EXPECT_EQ(v->Write(0, frame.data(), uint32_t(frame.size()), 1), 0);
    EXPECT_EQ(log.nextFrames, 5);
    EXPECT_EQ(log.compressed, 4);
    EXPECT_EQ(v->GetLength(), 4u);
    ASSERT_EQ(AviOutResult(w.file->Close()), kAviOutOk);

    const auto* p = reinterpret_cast<const uint8_t*>(w.image.data());
    const size_t idx1 = w.image.find("idx1");
    const uint32_t expectFlags[] = {AVIIF_KEYFRAME, 0, AVIIF_KEYFRAME, AVIIF_KEYFRAME}; // frames 0, 1 (empty), 2, 4
    const uint32_t expectSize[] = {8, 0, 8, 8};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(GetU32(p + idx1 + 8 + 16 * i), MakeFourCC('0', '0', 'd', 'c'));
        EXPECT_EQ(GetU32(p + idx1 + 12 + 16 * i), expectFlags[i]) << i;
        EXPECT_EQ(GetU32(p + idx1 + 20 + 16 * i), expectSize[i]) << i;
    }
}

TEST(AVIOutCompressStream, EncoderThatDoesNotOpenLeavesNoStream)
{
    EncoderLog log;
    log.failOpen = true;
    EncoderFactoryScope scope(log);
    FakeWriter w({}, false);
    const AVICOMPRESSOPTIONS o = Compressed();
    const auto fmt = BitmapFormat(8, 6, 32);
    EXPECT_EQ(w.file->AddVideoStream(&o, fmt.data(), fmt.size(), k30Fps, true), nullptr);
    EXPECT_EQ(log.opens, 1);
    const auto pcm = PcmFormat(22050, 1, 16);
    TAVIOutStmBase* a = w.file->AddAudioStream(nullptr, pcm.data(), pcm.size());
    ASSERT_EQ(w.file->Open(std::string("x.avi")), kAviOutOk);
    const uint8_t b[2] = {};
    a->Write(0, b, 2, 1);
    EXPECT_EQ(AviOutResult(w.file->Close()), kAviOutOk);
    EXPECT_NE(w.image.find("00wb"), std::string::npos); // the audio stream is stream 0
    const auto* p = reinterpret_cast<const uint8_t*>(w.image.data());
    EXPECT_EQ(GetU32(p + 32 + 24), 1u); // dwStreams
}

TEST(AVIOutCompressStream, NoCompressorInstalled)
{
    plat::FakeVideoCodecs none;
    testsupport::BuildTreeSystem system;
    plat::ScopedPlatform scope(plat::Platform{.system = &system, .videoCodecs = &none});
    FakeWriter w({}, false);
    const AVICOMPRESSOPTIONS o = Compressed();
    const auto fmt = BitmapFormat(8, 6, 32);
    EXPECT_EQ(w.file->AddVideoStream(&o, fmt.data(), fmt.size(), k30Fps, true), nullptr);
    // "DIB " never compresses, whatever the caller asks
    const AVICOMPRESSOPTIONS raw = Uncompressed();
    EXPECT_NE(w.file->AddVideoStream(&raw, fmt.data(), fmt.size(), k30Fps, true), nullptr);
}
