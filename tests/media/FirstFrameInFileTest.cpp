// A recording's first picture is in the file as soon as the writer has it,
// not when the writer's buffer fills (which takes a second and more of small
// compressed frames): the ring under the own AVI writer, the own writer, and
// the AVIFile layer's writer. No timing is asserted: the bytes must arrive
// while nothing more is written, within a limit far above their cost.
#include "media/AVIOutFile.h"
#include "media/FileASync.h"
#include "platform/avifile/AviFile.h"

#include "AviTestFormats.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using namespace testsupport;

namespace {

constexpr auto kLimit = std::chrono::seconds(10);

std::string Pattern(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = char((x >> 23) | 1); // never zero: a cleared block does not pass for data
    }
    return s;
}

bool FileStartsWith(const std::string& path, const std::string& bytes)
{
    return ReadFileBytes(path).compare(0, bytes.size(), bytes) == 0;
}

// The chunk (id, size, data) stands somewhere in the file.
bool FileHoldsChunk(const std::string& path, const char* id, const std::string& data)
{
    std::string chunk(id, 4);
    const uint32_t size = uint32_t(data.size());
    chunk.append(reinterpret_cast<const char*>(&size), 4);
    chunk += data;
    return ReadFileBytes(path).find(chunk) != std::string::npos;
}

} // namespace

// The queued bytes of a buffer that is not full reach the file when asked,
// once; the buffer's own write later puts the same bytes there again, so the
// file ends as written.
TEST(FirstFrameInFile, RingWritesWhatIsQueuedWhenAskedAndTheFileStaysExact)
{
    TempDir dir;
    const std::string path = dir.file("ring.bin");
    auto out = CreateFileAsync(2);
    out->SetPreallocate(true);
    ASSERT_EQ(out->Open(path, 4, 262144), 0);
    const std::string header = Pattern(16384 + 100, 1), frame = Pattern(45000, 2);
    ASSERT_TRUE(out->Write(header.data(), uint32_t(header.size())));
    ASSERT_TRUE(out->Write(frame.data(), uint32_t(frame.size())));
    out->WriteFirstFrameSoon();
    EXPECT_TRUE(WaitFor([&] { return FileStartsWith(path, header + frame); }, kLimit))
        << "the first frame waits in the ring for its buffer to fill";

    // More frames across buffers; a second call does nothing more.
    std::string expect = header + frame;
    for (uint32_t i = 3; i < 20; ++i) {
        const std::string more = Pattern(40000 + i * 977, i);
        ASSERT_TRUE(out->Write(more.data(), uint32_t(more.size())));
        out->WriteFirstFrameSoon();
        expect += more;
    }
    out->Flush();
    out->Truncate(expect.size());
    EXPECT_EQ(out->GetError(), 0);
    out->Close();
    EXPECT_TRUE(ReadFileBytes(path) == expect) << "the early write left other bytes in the file";
}

// Frames larger than a buffer: the whole buffers go as usual, the tail of
// the first frame goes when asked.
TEST(FirstFrameInFile, RingWritesTheTailOfAFrameLargerThanItsBuffers)
{
    TempDir dir;
    const std::string path = dir.file("large.bin");
    auto out = CreateFileAsync(2);
    ASSERT_EQ(out->Open(path, 4, 262144), 0);
    const std::string frame = Pattern(3 * 262144 + 5000, 7);
    ASSERT_TRUE(out->Write(frame.data(), uint32_t(frame.size())));
    out->WriteFirstFrameSoon();
    EXPECT_TRUE(WaitFor([&] { return FileStartsWith(path, frame); }, kLimit));
    out->Close();
}

// The own AVI writer asks for it after its first picture.
TEST(FirstFrameInFile, OwnAviWriterPutsTheFirstPictureInTheFile)
{
    TempDir dir;
    const std::string path = dir.file("own.avi");
    TAVIOutFile file;
    const AVICOMPRESSOPTIONS options = Uncompressed();
    const auto format = BitmapFormat(64, 48, 24);
    TAVIOutStmBase* video = file.AddVideoStream(&options, format.data(), format.size(), 30000, true);
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(file.Open(path), kAviOutOk);
    const std::string picture = Pattern(FrameBytes(64, 48, 24), 3);
    ASSERT_EQ(video->Write(0, nullptr, 0, 1), 0); // an empty frame first, as after a late start
    ASSERT_EQ(video->Write(0x10, picture.data(), uint32_t(picture.size()), 1), 0);
    EXPECT_TRUE(WaitFor([&] { return FileHoldsChunk(path, "00db", picture); }, kLimit))
        << "the own writer holds its first picture until a buffer fills";
    EXPECT_EQ(AviOutResult(file.Close()), kAviOutOk);
}

// The AVIFile layer's writer has it in the file when the write returns.
TEST(FirstFrameInFile, AviFileLayerPutsTheFirstPictureInTheFile)
{
    using namespace plat::avi;
    TempDir dir;
    const std::string path = dir.file("layer.avi");
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    AVISTREAMINFOA info;
    info.fccType = streamtypeVIDEO;
    info.fccHandler = mmioFOURCC('M', 'J', 'P', 'G');
    info.dwScale = 1000;
    info.dwRate = 30000;
    PAVISTREAM video = nullptr;
    ASSERT_EQ(AVIFileCreateStreamA(file, &video, &info), AVIERR_OK);
    const auto format = BitmapFormat(64, 48, 24, MakeFourCC('M', 'J', 'P', 'G'));
    ASSERT_EQ(AVIStreamSetFormat(video, 0, format.data(), int32_t(format.size())), AVIERR_OK);
    const std::string picture = Pattern(3001, 4);
    ASSERT_EQ(AVIStreamWrite(video, 0, 1, nullptr, 0, 0, nullptr, nullptr), AVIERR_OK);
    ASSERT_EQ(AVIStreamWrite(video, 1, 1, picture.data(), int32_t(picture.size()), AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_OK);
    EXPECT_TRUE(FileHoldsChunk(path, "00dc", picture)) << "the first picture waits in the writer's buffer";
    EXPECT_EQ(AVIStreamRelease(video), 0u);
    EXPECT_EQ(AVIFileRelease(file), 0u);
}
