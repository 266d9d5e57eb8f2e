#include "media/FileASync.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <numeric>

using namespace testsupport;

namespace {

constexpr uint32_t kBuffer = 262144;

std::string Pattern(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 23);
    }
    return s;
}

uint64_t SizeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Bytes of the blocks the file holds, reserved ones included.
uint64_t BlockBytesOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_blocks) * 512 : 0;
}

} // namespace

TEST(FileASync, FlushPadsToPagesAndTruncateCuts)
{
    TempDir dir;
    const std::string path = dir.file("a.bin");
    auto out = CreateFileAsync(2);
    ASSERT_EQ(out->Open(path, 4, kBuffer), 0);
    ASSERT_TRUE(out->Write("0123456789", 10));
    out->Flush();
    EXPECT_EQ(SizeOf(path) % 4096, 0u);
    EXPECT_GE(SizeOf(path), 4096u);
    const std::string flushed = ReadFileBytes(path);
    EXPECT_EQ(flushed.substr(0, 10), "0123456789");
    EXPECT_EQ(flushed.substr(10, 4086), std::string(4086, '\0'));
    out->Truncate(10);
    out->Close();
    EXPECT_EQ(ReadFileBytes(path), "0123456789");
}

// Odd-sized writes across buffer and ring boundaries, zeros from null data,
// and a header patched at the end: the file holds exactly what was written.
TEST(FileASync, ContentSurvivesTheRing)
{
    struct Case {
        const char* folder;
        int mode;
    };
    for (const Case c : {Case{"", 2}, Case{"/dev/shm", 2}, Case{"", 0}}) {
        TempDir tmp;
        std::string path = tmp.file("b.bin");
        if (*c.folder) {
            if (!std::filesystem::is_directory(c.folder))
                continue;
            path = std::string(c.folder) + "/orvanta-fileasync-" + std::to_string(getpid());
        }
        auto out = CreateFileAsync(c.mode);
        out->SetPreallocate(true);
        ASSERT_EQ(out->Open(path, 4, kBuffer), 0) << path;
        std::string expect;
        const size_t sizes[] = {1, 600 * 1024, 4095, 0, 1 << 20, 262144, 77777, 3 << 20, 13};
        uint32_t seed = 0;
        for (size_t n : sizes) {
            if (seed % 3 == 2) {
                ASSERT_TRUE(out->Write(nullptr, uint32_t(n)));
                expect.append(n, '\0');
            } else {
                const std::string p = Pattern(n, seed);
                ASSERT_TRUE(out->Write(p.data(), uint32_t(p.size())));
                expect += p;
            }
            ++seed;
        }
        out->Flush();
        if (c.mode != 0) {
            // Space is reserved ahead, but the length stays at the data, so
            // a file left by a crash ends where its data ends.
            EXPECT_GE(out->GetFileSize(), expect.size());
            EXPECT_LT(out->GetFileSize(), expect.size() + 4096) << "the reservation shows in the length";
            EXPECT_GE(BlockBytesOf(path), expect.size() + 1048576) << "not reserved ahead";
        }
        out->Truncate(expect.size());
        ASSERT_TRUE(out->WriteAt(0, "HEAD", 4));
        expect.replace(0, 4, "HEAD");
        EXPECT_EQ(out->GetError(), 0);
        out->Close();
        EXPECT_TRUE(ReadFileBytes(path) == expect) << path << " mode " << c.mode;
        if (*c.folder)
            std::filesystem::remove(path);
    }
}

// More than the deep ring holds, in frame-sized writes that do not divide it:
// every wrap of the ring keeps the bytes in order.
TEST(FileASync, ContentSurvivesTheDeepRingWrapping)
{
    // The ring of an unknown rate (64 MiB) and of a slow stream (16 MiB), each wrapped.
    for (const uint64_t rate : {uint64_t(0), uint64_t(1) << 20}) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        TempDir dir;
        const std::string path = dir.file("deep.bin");
        auto out = CreateFileAsync(2);
        out->SetPreallocate(true);
        out->SetDataRate(rate);
        ASSERT_EQ(out->Open(path, 4, kBuffer), 0);
        const size_t frame = 1920 * 1080 * 3 + 8; // a chunk header's worth more
        std::string expect;
        for (uint32_t i = 0; expect.size() < (rate ? 40u << 20 : 150u << 20); ++i) {
            const std::string p = Pattern(frame, i);
            ASSERT_TRUE(out->Write(p.data(), uint32_t(p.size())));
            expect += p;
        }
        out->Flush();
        out->Truncate(expect.size());
        EXPECT_EQ(out->GetError(), 0);
        out->Close();
        EXPECT_TRUE(ReadFileBytes(path) == expect);
    }
}

TEST(FileASync, RingIsSizedByTheRateWithinBounds)
{
    constexpr uint64_t MiB = 1u << 20;
    struct Case {
        uint64_t asked, rate, ring;
    } cases[] = {
        {MiB, 0, 64 * MiB},               // rate not known: as deep as ever
        {MiB, 2 * MiB, 16 * MiB},         // sound only or a small picture: the floor
        {MiB, 100 * MiB, 50 * MiB},       // half a second
        {MiB, 373 * MiB, 64 * MiB},       // uncompressed 1080p60: bounded
        {200 * MiB, 2 * MiB, 200 * MiB},  // never less than asked
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsyncRingBytes(c.asked, c.rate), c.ring) << c.asked << " asked, " << c.rate << " a second";
}

TEST(FileASync, DirectModeWritesAtOnce)
{
    TempDir dir;
    const std::string path = dir.file("c.bin");
    auto out = CreateFileAsync(0);
    ASSERT_EQ(out->Open(path, 4, kBuffer), 0);
    ASSERT_TRUE(out->Write("abc", 3));
    ASSERT_TRUE(out->Write(nullptr, 5000));
    EXPECT_EQ(SizeOf(path), 5003u); // no thread, no ring: already on the file
    out->Close();
}

TEST(FileASync, UsesDirectIoWhereTheFileSystemTakesIt)
{
    TempDir dir;
    TFileRingWriter out(true);
    ASSERT_EQ(out.Open(dir.file("d.bin"), 4, kBuffer), 0);
    const std::string p = Pattern(kBuffer, 1);
    ASSERT_TRUE(out.Write(p.data(), kBuffer));
    out.Flush();
    // /tmp here is a disk file system that accepts O_DIRECT
    EXPECT_TRUE(out.UsesDirectIo());
    out.Close();
}

TEST(FileASync, OpenFailures)
{
    auto out = CreateFileAsync(2);
    EXPECT_EQ(out->Open("/nonexistent-folder/x.bin", 4, kBuffer), -2001);
    EXPECT_FALSE(out->IsOpen());
    EXPECT_FALSE(out->Write("x", 1));
    out->Close(); // harmless when never opened
    TempDir dir;
    EXPECT_EQ(out->Open(dir.file("y.bin"), 4, 1000), -2002); // buffers must be whole pages
}

// A writer thread that fails must not leave the producer waiting for space:
// every write to /dev/full fails, and the producer learns it at once.
TEST(FileASync, FailingWriterThreadReleasesTheProducer)
{
    auto out = CreateFileAsync(2);
    out->SetPreallocate(true);
    ASSERT_EQ(out->Open("/dev/full", 4, kBuffer), 0);
    auto producer = std::async(std::launch::async, [&] {
        const std::string p = Pattern(kBuffer, 3);
        for (int i = 0; i < 64; ++i)
            if (!out->Write(p.data(), kBuffer))
                return i;
        return -1;
    });
    ASSERT_EQ(producer.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "producer hangs";
    const int refusedAt = producer.get();
    EXPECT_GE(refusedAt, 0);
    EXPECT_LT(refusedAt, 8);
    EXPECT_NE(out->GetError(), 0);
    out->Flush(); // returns although the thread is gone
    out->Close();
}

// A disk that fills under the output: BytesInFile is the longest start of
// the file that holds the bytes written, every one of them, and what the
// output took after them is not counted. Ring (with and without space
// reserved ahead) and direct mode, on a 4 MiB tmpfs (needs the right to
// mount), and on a disk with room, where every byte counts.
TEST(FileASync, BytesInFileAreTheBytesTheFileHolds)
{
    TempDir dir;
    const std::string mnt = dir.file("mnt");
    std::filesystem::create_directory(mnt);
    const bool small = mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=4m") == 0;
    struct Unmount {
        std::string at;
        bool on;
        ~Unmount()
        {
            if (on)
                umount2(at.c_str(), MNT_DETACH);
        }
    } unmount{mnt, small};
    const std::string p = Pattern(64 * kBuffer, 9);
    struct Case {
        int mode;
        bool reserve;
    };
    for (const Case c : {Case{2, false}, Case{2, true}, Case{0, false}}) {
        for (const bool full : {true, false}) {
            if (full && !small)
                continue; // no small disk here
            SCOPED_TRACE(std::string(c.mode == 2 ? "ring" : "direct") + (c.reserve ? ", reserving" : "") +
                         (full ? ", full disk" : ", room"));
            const std::string path = (full ? mnt : dir.path().string()) + "/f" + std::to_string(c.mode) + ".bin";
            auto out = CreateFileAsync(c.mode);
            out->SetPreallocate(c.reserve);
            ASSERT_EQ(out->Open(path, 4, kBuffer), 0);
            uint64_t taken = 0;   // accepted by Write
            uint64_t offered = 0; // handed to Write, the refused piece too
            for (uint32_t n = 0; taken < p.size(); taken += n) {
                // odd pieces, across the ring's buffers
                n = uint32_t(std::min<uint64_t>(kBuffer / 2 + 4096, p.size() - taken));
                offered = taken + n;
                if (!out->Write(p.data() + taken, n))
                    break;
            }
            out->Flush();
            const uint64_t inFile = out->BytesInFile();
            out->Close();
            const std::string bytes = ReadFileBytes(path);
            ASSERT_LE(inFile, bytes.size());
            const size_t data = size_t(std::min(inFile, offered)); // the flush pads behind the data
            EXPECT_EQ(bytes.compare(0, data, p, 0, data), 0) << "the counted bytes differ";
            if (full) {
                EXPECT_LE(inFile, offered);
                // Where the written bytes stop in the file (past a few that
                // equal what follows them there by chance).
                size_t held = 0;
                while (held < std::min(bytes.size(), size_t(offered)) && bytes[held] == p[held])
                    ++held;
                EXPECT_GE(inFile + 32, held) << "bytes that reached the file are not counted";
                // Nothing else is on the small disk: it fills with this file's data.
                EXPECT_GT(held, 3u << 20);
            } else {
                EXPECT_EQ(taken, p.size());
                EXPECT_GE(inFile, taken);
            }
            std::filesystem::remove(path);
        }
    }
}

// A slow stream fills a buffer only after many seconds: what is queued
// reaches the file without a full buffer, a flush or a request, again and
// again as more comes, with and without space reserved ahead, and the file
// still ends exactly as written. No timing is asserted: the bytes must
// arrive while nothing more is written, within a limit far above their cost.
TEST(FileASync, QueuedBytesReachTheFileWhileTheBufferIsNotFull)
{
    for (const bool reserve : {false, true}) {
        SCOPED_TRACE(reserve ? "reserving" : "not reserving");
        TempDir dir;
        const std::string path = dir.file("slow.bin");
        auto out = CreateFileAsync(2);
        out->SetPreallocate(reserve);
        out->SetDataRate(20000);
        ASSERT_EQ(out->Open(path, 4, kBuffer), 0);
        std::string expect;
        // Pieces across a buffer's end, so that the hand-over also follows
        // a whole buffer's write.
        for (uint32_t i = 0; i < 5; ++i) {
            const std::string piece = Pattern(70001 + i * 313, 20 + i);
            ASSERT_TRUE(out->Write(piece.data(), uint32_t(piece.size())));
            expect += piece;
            EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(path).compare(0, expect.size(), expect) == 0; },
                                std::chrono::seconds(30)))
                << "piece " << i << " waits in the ring for its buffer to fill";
        }
        out->Flush();
        if (reserve) { // the buffers' own writes after the early ones keep the space reserved ahead
            EXPECT_GE(BlockBytesOf(path), expect.size() + 1048576) << "not reserved ahead";
        }
        out->Truncate(expect.size());
        EXPECT_EQ(out->GetError(), 0);
        out->Close();
        EXPECT_EQ(ReadFileBytes(path), expect);
    }
}

TEST(FileASync, FatVolumeDetection)
{
    TempDir dir;
    EXPECT_FALSE(IsFatVolume(dir.file("not-there-yet.avi")));
    EXPECT_FALSE(IsFatVolume(dir.str()));
    EXPECT_FALSE(IsFatVolume("relative/name.avi"));
}
