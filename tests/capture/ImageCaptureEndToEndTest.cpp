// Image captures from the start command to the files on disk, with the
// synthetic engine on the manual clock; the files are read back by outside
// tools (ffprobe, python3).
#include "capture/CapTypeImageClass.h"
#include "capture/CaptureStart.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "support/TestSupport.h"

#include "CaptureRig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using capturetest::CaptureRig;
namespace fs = std::filesystem;

namespace {

size_t CountFiles(const fs::path& dir)
{
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        n += e.is_regular_file();
    return n;
}

class ImageEndToEnd : public ::testing::Test {
protected:
    CaptureRig rig;
    testsupport::TempDir tmp;

    void SetUp() override
    {
        CapFps = 10;
        CapColorBits = 24;
        rig.nextFileName = [this] { return tmp.file(m_name); };
    }
    // The start command: arm, wait for the game, which then appears.
    void StartCapture(const std::string& name, int32_t typeCode)
    {
        m_name = name;
        BeginCapture(rig.window, tmp.file(name), typeCode, true);
        ASSERT_EQ(CurrentCapType()->TypeCode, kTypeCode3D);
        rig.Run(300); // waiting: nothing written
        for (const auto& e : fs::directory_iterator(tmp.path()))
            ADD_FAILURE() << "unexpected " << e.path();
        rig.engine.GameAppears("Game", 320, 240);
        plat::RunUntilIdle();
        ASSERT_NE(dynamic_cast<TCapTypeImageClass*>(CurrentCapType()), nullptr);
        ASSERT_TRUE(CurrentCapType()->Recording);
    }

    std::string m_name;
};

TEST_F(ImageEndToEnd, SingleImageInEachFormat)
{
    if (!testsupport::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    struct Case {
        int32_t format;
        const char* name;
        const char* file;
        const char* codec;
    } cases[] = {{2, "Shot.png", "Shot.png", "png"}, {1, "Shot.jpg", "Shot.jpg", "mjpeg"},
                 {0, "Shot.bmp", "Shot.bmp", "bmp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImgSaveFmt = c.format;
        const int stopsBefore = rig.stopRequests;
        StartCapture(c.name, 7);
        rig.Run(2000);
        EXPECT_EQ(rig.stopRequests, stopsBefore + 1);
        EXPECT_EQ(CurrentCapType(), nullptr);
        EXPECT_FALSE(rig.engine.Armed());
        ASSERT_EQ(CountFiles(tmp.path()), 1u);
        const std::string path = tmp.file(c.file);
        EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=codec_name"), c.codec);
        EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=width"), "320");
        EXPECT_EQ(testsupport::FfprobeEntry(path, "v:0", "stream=height"), "240");
        fs::remove(path);
        rig.engine.GameLeaves();
        plat::RunUntilIdle();
    }
}

// Reads every file of a folder as a BMP: name, file size, width, height,
// depth, and the serial the synthetic engine drew into its bottom band.
constexpr const char* kReadBmps = R"PY(
import os, struct, sys
d = sys.argv[1]
for name in sorted(os.listdir(d)):
    b = open(os.path.join(d, name), 'rb').read()
    if b[:2] != b'BM':
        print(name, len(b), 'notbmp'); continue
    off, = struct.unpack_from('<I', b, 10)
    w, h, planes, bpp = struct.unpack_from('<iiHH', b, 18)
    row = (w * bpp + 31) // 32 * 4
    cell = max(1, w // 32)
    band = max(1, min(cell, abs(h) // 4))
    serial = 0
    for i in range(32):
        p = off + (band // 2) * row + (i * cell + cell // 2) * 3
        bright = (b[p] + b[p + 1] + b[p + 2]) / 3
        serial = serial * 2 + (1 if bright > 128 else 0)
    print(name, len(b), w, h, bpp, serial)
)PY";

TEST_F(ImageEndToEnd, TenSecondSequenceWithAPause)
{
    if (!testsupport::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    ImgSaveFmt = 0;
    StartCapture("Seq.bmp", 6);
    auto* cap = CurrentCapType();

    rig.Run(3000);
    cap->TogglePause(); // the engine goes on delivering; nothing may be written
    const size_t beforePause = CountFiles(tmp.path());
    rig.Run(2000);
    EXPECT_EQ(CountFiles(tmp.path()), beforePause);
    cap->TogglePause();
    rig.Run(5000);
    EXPECT_NEAR(cap->ElapsedMs, 8000, 150); // ten seconds less the pause
    const size_t total = CountFiles(tmp.path());
    EXPECT_EQ(size_t(cap->FramesWritten), total);
    rig.Stop();

    const testsupport::ProcessResult r = testsupport::RunProgram({"python3", "-c", kReadBmps, tmp.str()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<int> serials;
    std::string name;
    size_t size;
    int w, h, bpp, serial;
    int index = 0;
    while (lines >> name >> size >> w >> h >> bpp >> serial) {
        ++index;
        char want[32];
        std::snprintf(want, sizeof want, "Seq_%04d.bmp", index);
        EXPECT_EQ(name, want);
        EXPECT_EQ(size, 54u + 320u * 240u * 3u);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        EXPECT_EQ(bpp, 24);
        serials.push_back(serial);
    }
    ASSERT_EQ(serials.size(), total);
    // About ten frames a second for eight seconds of recording.
    EXPECT_GE(total, 78u);
    EXPECT_LE(total, 82u);
    // Each delivered frame once, in order, except the ones of the pause.
    int jumps = 0;
    for (size_t i = 1; i < serials.size(); ++i) {
        ASSERT_GT(serials[i], serials[i - 1]) << "file " << i + 1;
        if (serials[i] - serials[i - 1] != 1) {
            ++jumps;
            EXPECT_EQ(i, beforePause); // the first file after the pause
            EXPECT_GE(serials[i] - serials[i - 1], 19);
            EXPECT_LE(serials[i] - serials[i - 1], 21);
        }
    }
    EXPECT_EQ(jumps, 1);
}

} // namespace
