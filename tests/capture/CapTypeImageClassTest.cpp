/*
 * Drives the still-image capture type through a CaptureRig whose clock, game window and frames the
 * tests move by hand, then reads back the files it wrote. Two plain tests check depth and name
 * choices on bare objects; the fixture tests cover numbering, stopping, odd frame sizes, palette
 * reduction and write errors. A frame goes from DeliverFrame to OnFrameTick, and in a sequence on
 * to a writer thread, so WaitFramesWritten has to come before a file or counter is checked. Stops
 * are posted as messages, so they take effect when RunUntilIdle runs, and a pointer to the capture
 * object must not be used after that.
 */
#include "capture/CapTypeImageClass.h"
#include "capture/CaptureStart.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "support/FileSizeLimit.h"
#include "support/TestSupport.h"

#include "CaptureRig.h"

#include "capture/FileStop.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>

using capturetest::CaptureRig;
namespace fs = std::filesystem;

namespace {

TEST(ImageColorDepth, ByFormatAndPaletteSettings)
{
    // wantBits is the depth the capture has to work with, and reduce says whether the picture is
    // brought down to 8 bits on saving. The two go together in the palette cases: format 2 at 8
    // bits with an optimized palette is captured at 24 and reduced later, while the same format
    // without a palette choice stays at 8 and needs no reduction.
    struct Case {
        int32_t format, bits;
        bool optimized, dither;
        int32_t wantBits;
        bool reduce;
    } cases[] = {
        {1, 8, false, false, 24, false},  {1, 32, true, true, 24, false}, // JPEG: always 24
        {2, 16, false, false, 16, false}, {2, 32, false, false, 32, false}, {2, 15, false, false, 24, false},
        {2, 8, false, false, 8, false},   {2, 8, true, false, 24, true},
        {0, 16, false, false, 24, false}, {0, 32, false, false, 24, false}, {0, 24, false, false, 24, false},
        {0, 8, false, false, 8, false},   {0, 8, false, true, 24, true},  {0, 8, true, true, 24, true},
        {3, 8, true, false, 8, false}, // other codes are BMP but not reduced
    };
    for (const Case& c : cases) {
        // AdjustColorDepth reads both palette choices from global settings, so they are set before
        // the call in each round, together with the format and depth of the object.
        ImgOptimizedPalette = c.optimized;
        ImageDither = c.dither;
        TCapTypeImageClass cap;
        cap.ImageFormat = c.format;
        cap.ColorBits = c.bits;
        cap.AdjustColorDepth();
        EXPECT_EQ(cap.ColorBits, c.wantBits) << c.format << "/" << c.bits;
        EXPECT_EQ(cap.Reduce8Bit, c.reduce) << c.format << "/" << c.bits;
        cap.Shutdown();
    }
    // The settings outlive the test, and the last case leaves ImgOptimizedPalette true; without
    // this line later tests in the same process would start with it.
    ImgOptimizedPalette = ImageDither = false;
}

TEST(ImageFileName, ExtensionByFormat)
{
    // Code 7 stands for a format without an extension of its own and falls back to .bmp, as code 0
    // does.
    for (auto [format, ext] : {std::pair{0, ".bmp"}, {1, ".jpg"}, {2, ".png"}, {7, ".bmp"}}) {
        TCapTypeImageClass cap;
        cap.ImageFormat = format;
        // The .png in the given name has no say: SetFileName cuts it off and takes the extension
        // from ImageFormat, which therefore has to be set first.
        cap.SetFileName("/shots/Game.png");
        EXPECT_EQ(cap.FileName, "/shots/Game");
        EXPECT_EQ(cap.ImageExt, ext);
        cap.Shutdown();
    }
}

class ImageCaptureTest : public ::testing::Test {
protected:
    CaptureRig rig;
    testsupport::TempDir tmp;
    CaptureStopReason stopped; // what the last capture handed over with its stop

    void SetUp() override
    {
        // With automatic frames off, a frame arrives when a test calls DeliverFrame, so each test
        // knows exactly how many there were.
        rig.engine.SetAutoFrames(false);
        CapColorBits = 24;
        // Ten frames a second make 100 ms per frame, the step by which the tests advance the
        // clock.
        CapFps = 10;
        rig.nextFileName = [this] { return tmp.file("Game.png"); };
    }
    // Arms, lets the game appear, and returns the recording image object.
    TCapTypeImageClass* Start(int32_t typeCode, int32_t format)
    {
        // Settings and the stop handler are put in place before BeginCapture, which receives the
        // handler as an argument. The capture object appears once the game's messages have been
        // run, so CurrentCapType is asked after RunUntilIdle. The rig keeps the object; callers
        // get a borrowed pointer that ends with the capture.
        ImgSaveFmt = format;
        rig.onStopped = [this](CaptureStopReason reason) { stopped = std::move(reason); };
        BeginCapture(rig.window, tmp.file("Game.png"), typeCode, true, rig.onStopped);
        rig.engine.GameAppears("Game", 64, 48);
        plat::RunUntilIdle();
        auto* cap = dynamic_cast<TCapTypeImageClass*>(CurrentCapType());
        // GoogleTest's ASSERT macros work only in functions returning void, so this one reports
        // and carries on; the null check below and the ASSERT_NE in the callers do the rest.
        EXPECT_NE(cap, nullptr);
        if (cap) {
            EXPECT_TRUE(cap->Recording);
        }
        return cap;
    }
    void Frame()
    {
        // One full frame step: a frame's worth of time, the frame, the messages it caused, then a
        // wait until the writer has finished. The capture is looked up again after RunUntilIdle
        // because this very frame may have stopped it, as happens when the numbers run out.
        rig.clock.Advance(100);
        rig.engine.DeliverFrame();
        plat::RunUntilIdle();
        if (auto* cap = dynamic_cast<TCapTypeImageClass*>(CurrentCapType()))
            cap->WaitFramesWritten();
    }
    std::string Bytes(const std::string& name) { return testsupport::ReadFileBytes(tmp.file(name)); }
};

TEST_F(ImageCaptureTest, SequenceSkipsNumbersThatAreTaken)
{
    testsupport::WriteFileBytes(tmp.file("Game_0001.bmp"), "old1");
    testsupport::WriteFileBytes(tmp.file("Game_0002.bmp"), "old2");
    // A plain exists() follows links and answers false for this one, so a check of that kind would
    // hand out number 4 and write through the link to "nowhere".
    fs::create_symlink(tmp.file("nowhere"), tmp.file("Game_0004.bmp")); // dangling: still taken
    TCapTypeImageClass* cap = Start(6, 0);
    ASSERT_NE(cap, nullptr);
    Frame();
    Frame();
    // Two frames give numbers 3 and 5: 1 and 2 are passed over for the first frame, 4 for the
    // second. The count is of pictures written, not of the highest number.
    EXPECT_EQ(cap->FramesWritten, 2);
    EXPECT_EQ(Bytes("Game_0001.bmp"), "old1");
    EXPECT_EQ(Bytes("Game_0002.bmp"), "old2");
    EXPECT_EQ(Bytes("Game_0003.bmp").substr(0, 2), "BM");
    EXPECT_TRUE(fs::is_symlink(tmp.file("Game_0004.bmp")));
    EXPECT_EQ(Bytes("Game_0005.bmp").substr(0, 2), "BM");
}

TEST_F(ImageCaptureTest, ExhaustedNumbersStopInsteadOfOverwriting)
{
    TCapTypeImageClass* cap = Start(6, 0);
    ASSERT_NE(cap, nullptr);
    // SeqNumber holds the last number used, so the next one tried is 9999. That file exists, and
    // 10000 would not fit the four digits, which leaves no number for this frame.
    cap->SeqNumber = 9998;
    testsupport::WriteFileBytes(tmp.file("Game_9999.bmp"), "last");
    Frame();
    EXPECT_EQ(Bytes("Game_9999.bmp"), "last");
    // Frame has already run the posted stop request, so cap is not touched from here on.
    EXPECT_EQ(rig.stopRequests, 1);
    EXPECT_EQ(CurrentCapType(), nullptr);
    EXPECT_FALSE(fs::exists(tmp.file("Game_10000.bmp")));
}

TEST_F(ImageCaptureTest, SingleImageWritesOneFileAndAsksToStop)
{
    TCapTypeImageClass* cap = Start(7, 0);
    ASSERT_NE(cap, nullptr);
    // The tick itself leaves the object alive; the posted request stops it.
    rig.clock.Advance(100);
    // The frame is delivered and ticked by hand rather than through Frame, which would run the
    // messages and end the capture before its state could be checked.
    rig.engine.DeliverFrame();
    cap->OnFrameTick(plat::timeGetTime());
    EXPECT_EQ(CurrentCapType(), cap);
    EXPECT_TRUE(cap->Recording);
    // A single image is on disk when the tick returns, without a wait for a writer, and its name
    // carries no number.
    EXPECT_EQ(Bytes("Game.bmp").substr(0, 2), "BM");
    // Replacing the content with a marker makes a second write visible even though it would go to
    // the same name.
    testsupport::WriteFileBytes(tmp.file("Game.bmp"), "first");
    rig.clock.Advance(2000);
    cap->OnFrameTick(plat::timeGetTime()); // a late tick writes no second image
    EXPECT_EQ(Bytes("Game.bmp"), "first");
    plat::RunUntilIdle();
    EXPECT_EQ(rig.stopRequests, 1);
    EXPECT_EQ(CurrentCapType(), nullptr);
    // Counting the folder's files catches a stray picture under another name, such as a numbered
    // one.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(tmp.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(ImageCaptureTest, OnlyTheSequencePlaysTheStartSound)
{
    // Passive keeps the rig from making a capture object of its own when the game appears; the
    // test builds its own objects instead.
    rig.passive = true;
    rig.engine.EngineSetCapture(1, 10, 24, 1, 100, 320, 6, 1);
    rig.engine.GameAppears("Game", 64, 48);
    plat::RunUntilIdle();
    const std::string sound = tmp.file("start.wav");
    // The file has to exist, since a missing sound is not played and the test could not tell the
    // two types apart.
    testsupport::WriteFileBytes(sound, "x");
    for (int32_t format : {7, 6}) {
        TCapTypeImageClass cap;
        cap.FormatCode = format;
        cap.StartSoundName = sound;
        cap.StartRecording();
        EXPECT_TRUE(cap.Recording);
        cap.Shutdown();
    }
    // Both objects named the same sound and the list covers both rounds, so a single entry means
    // that type 7 stayed silent.
    EXPECT_EQ(rig.SoundsPlayed(), std::vector<std::string>{sound});
}

TEST_F(ImageCaptureTest, AFrameOfAnotherSizeIsSavedWithoutReadingPastIt)
{
    rig.passive = true; // the size change's notification starts no new object
    rig.engine.EngineSetCapture(1, 10, 24, 1, 100, 320, 6, 1);
    rig.engine.GameAppears("Game", 64, 48);
    plat::RunUntilIdle();
    for (int32_t format : {1, 0}) {
        TCapTypeImageClass cap;
        cap.FormatCode = 6;
        cap.ImageFormat = format;
        cap.ColorBits = 24;
        // The output stays at 64x48 while the game shrinks to 32x16 below. A copy sized by the
        // output would need 9216 bytes, but the frame has just 32 * 16 * 3 = 1536.
        cap.OutWidth = 64;
        cap.OutHeight = 48;
        cap.SetFileName(tmp.file(format == 1 ? "Big.jpg" : "Big.bmp"));
        cap.StartRecording();
        ASSERT_TRUE(cap.Recording);
        EXPECT_TRUE(cap.FrameMatchesOutput());
        rig.engine.ChangeGameSize(32, 16);
        plat::RunUntilIdle();
        rig.clock.Advance(100);
        rig.engine.DeliverFrame();
        cap.OnFrameTick(plat::timeGetTime());
        EXPECT_FALSE(cap.FrameMatchesOutput());
        EXPECT_EQ(cap.FrameImageBytes(), 32u * 16u * 3u);
        cap.Shutdown();
        // The next round expects a matching frame right after StartRecording, so the game goes
        // back to the output size first.
        rig.engine.ChangeGameSize(64, 48);
        plat::RunUntilIdle();
    }
    EXPECT_EQ(uint8_t(Bytes("Big_0001.jpg")[0]), 0xFF);
    const std::string bmp = Bytes("Big_0001.bmp");
    // Width and height are read from the info header after the 14-byte file header: width at 18,
    // height at 22, four bytes each, so 26 bytes must be there. Both sizes are under 256 and show
    // in the lowest byte.
    ASSERT_GE(bmp.size(), 26u);
    EXPECT_EQ(uint8_t(bmp[18]), 32); // saved at the frame's own size
    EXPECT_EQ(uint8_t(bmp[22]), 16);
}

TEST_F(ImageCaptureTest, EightBitBmpWithAPaletteChoiceIsReducedOnSaving)
{
    CapColorBits = 8;
    ImgOptimizedPalette = true;
    TCapTypeImageClass* cap = Start(6, 0);
    ASSERT_NE(cap, nullptr);
    // The object and the engine both work at 24 bits although 8 was set, because the palette is
    // chosen from the full colours when the picture is saved.
    EXPECT_EQ(cap->ColorBits, 24);
    EXPECT_EQ(rig.engine.Settings().arming.colorBits, 24);
    Frame();
    const std::string bmp = Bytes("Game_0001.bmp");
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(uint8_t(bmp[28]), 8); // biBitCount
    // File header, info header, a palette of 256 four-byte entries, then one byte per pixel: 14 +
    // 40 + 1024 + 3072 = 4150. Rows of 64 bytes need no padding.
    EXPECT_EQ(bmp.size(), 14u + 40u + 1024u + 64u * 48u);
}

// A sequence whose writer is held at its first picture until `open` is set.
class HeldImages : public TCapTypeImageClass {
public:
    std::promise<void> entered;
    // Has to be assigned before the first picture arrives, as waiting on an empty shared_future is
    // undefined.
    std::shared_future<void> open;

protected:
    bool SavePicture(const std::string& name, const Dib& dib, int& errorNumber) override
    {
        // Only the first picture is held; the flag also keeps set_value from being called twice,
        // which would throw. Signalling before the wait lets the test know that the writer is
        // busy.
        if (!m_held) {
            m_held = true;
            entered.set_value();
            open.wait();
        }
        return TCapTypeImageClass::SavePicture(name, dib, errorNumber);
    }

private:
    bool m_held = false; // writer thread only
};

// A writer that is behind never holds the frame tick: frames that find every
// queued picture still on its way are skipped and counted, and their numbers
// go to the next pictures that are written. The queue carries a 1080p
// sequence over a run of slow writes (page-cache write-back: 8 frames at 60
// a second) and keeps within its bytes.
TEST_F(ImageCaptureTest, FramesBeyondTheWritersQueueAreSkippedAndCounted)
{
    struct Case {
        int32_t width, height;
        size_t carried; // frames a held writer must not lose
    } cases[] = {{64, 48, 8}, {1920, 1080, 8}};
    rig.passive = true;
    rig.engine.EngineSetCapture(1, 10, 24, 1, 100, 320, 6, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // An empty folder makes the numbering of the second case begin at 1 again.
        fs::remove_all(tmp.path());
        fs::create_directories(tmp.path());
        rig.engine.GameAppears("Game", c.width, c.height);
        plat::RunUntilIdle();
        std::promise<void> opener;
        HeldImages cap;
        cap.open = opener.get_future().share();
        std::future<void> entered = cap.entered.get_future();
        cap.FormatCode = 6;
        cap.ImageFormat = 0;
        cap.SetFileName(tmp.file("Held.bmp"));
        cap.StartRecording();
        ASSERT_TRUE(cap.Recording);
        const size_t queued = cap.QueuedPictures();
        // A queued picture is its 40-byte header plus padded rows: 40 + 192 * 48 = 9256 bytes for
        // the small case, 40 + 5760 * 1080 = 6220840 for 1080p. The queue may exceed kQueueBytes
        // only as far as its minimum number of pictures requires.
        const size_t pictureBytes = 40 + size_t(plat::DibRowBytes(c.width, 24)) * size_t(c.height);
        EXPECT_GE(queued, c.carried);
        EXPECT_LE(queued * pictureBytes, std::max(TCapTypeImageClass::kQueueBytes,
                                                  TCapTypeImageClass::kMinQueuedPictures * pictureBytes));
        const auto tick = [&] {
            rig.clock.Advance(100);
            rig.engine.DeliverFrame();
            cap.OnFrameTick(plat::timeGetTime());
        };
        tick();
        // Without this wait the ticks below could run before the writer had taken up its first
        // picture.
        entered.wait(); // the first picture is being written
        const int32_t beyond = 2;
        // Counting starts at 1 because the first tick is already in. That makes queued + 2 frames
        // in total; the held picture still occupies its place in the queue, so exactly the last
        // two find none free.
        for (size_t i = 1; i < queued + beyond; ++i)
            tick();
        EXPECT_EQ(cap.PicturesSkipped, beyond);
        EXPECT_EQ(cap.FramesWritten, 0);
        opener.set_value();
        cap.WaitFramesWritten();
        EXPECT_EQ(cap.FramesWritten, int32_t(queued));
        // A frame after the gap takes the next free number. With a queue of 8 the files would be 1
        // to 9, not 1 to 8 and 11, and the loop below also checks that the number after the last
        // is absent.
        tick();
        cap.WaitFramesWritten();
        cap.Shutdown();
        const int32_t written = int32_t(queued) + 1;
        EXPECT_EQ(cap.FramesWritten, written);
        for (int32_t n = 1; n <= written + 1; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "Held_%04d.bmp", int(n));
            if (n <= written)
                EXPECT_EQ(Bytes(name).substr(0, 2), "BM") << name;
            else
                EXPECT_FALSE(fs::exists(tmp.file(name))) << name;
        }
        rig.engine.GameLeaves();
        plat::RunUntilIdle();
    }
}

using testsupport::ScopedFileSizeLimit;

// A picture that cannot be written stops the capture at once with the
// system's reason and names that picture; it leaves no file, and only the
// pictures in the folder were counted.
TEST_F(ImageCaptureTest, APictureThatCannotBeWrittenStopsTheCaptureNamingIt)
{
    struct Case {
        int32_t type, format;
        int kept; // pictures written before the limit
        const char* failed;
    } cases[] = {
        {6, 0, 2, "Game_0003.bmp"}, {6, 1, 2, "Game_0003.jpg"}, {6, 2, 0, "Game_0001.png"},
        {7, 0, 0, "Game.bmp"},      {7, 1, 0, "Game.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failed);
        fs::remove_all(tmp.path());
        fs::create_directories(tmp.path());
        // The stop reason and request count live in the fixture and the rig, so they are cleared
        // or the second case would see those of the first.
        stopped = {};
        rig.stopRequests = 0;
        TCapTypeImageClass* cap = Start(c.type, c.format);
        ASSERT_NE(cap, nullptr);
        for (int i = 0; i < c.kept; ++i)
            Frame();
        int32_t counted = -1;
        {
            // A hundred bytes is less than these pictures need; the BMP alone takes 54 + 9216. The
            // inner scope lifts the limit again before the checks.
            ScopedFileSizeLimit limit(100);
            ASSERT_TRUE(limit.Set());
            rig.clock.Advance(100);
            rig.engine.DeliverFrame();
            cap->OnFrameTick(plat::timeGetTime());
            cap->WaitFramesWritten();
            // Read before RunUntilIdle, which handles the stop request and takes the capture
            // object away.
            counted = cap->FramesWritten;
        }
        EXPECT_EQ(counted, c.kept);
        plat::RunUntilIdle();
        EXPECT_EQ(rig.stopRequests, 1);
        EXPECT_EQ(CurrentCapType(), nullptr);
        const FileStopNote note = stopped.file;
        EXPECT_EQ(note.reason, FileStopReason::FileSystemLimit);
        EXPECT_EQ(note.errorNumber, EFBIG);
        EXPECT_EQ(note.path, tmp.file(c.failed));
        // The picture that failed is not in the folder: nothing of it was finished.
        EXPECT_EQ(note.subject, FileStopSubject::Picture);
        EXPECT_EQ(FileStopText(note).find("finished"), std::string::npos) << FileStopText(note);
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(tmp.path())) {
            // Each entry counts, hidden ones too, so a temporary file left behind shows up both
            // here and by its leading dot.
            ++files;
            EXPECT_NE(e.path().filename().string()[0], '.') << "a half picture is left";
        }
        EXPECT_EQ(files, size_t(c.kept));
        EXPECT_FALSE(fs::exists(tmp.file(c.failed)));
    }
}

TEST_F(ImageCaptureTest, JpegAndPngFiles)
{
    TCapTypeImageClass* cap = Start(6, 1);
    ASSERT_NE(cap, nullptr);
    ASSERT_NE(cap->JpegBitmap, nullptr);
    Frame();
    const std::string jpg = Bytes("Game_0001.jpg");
    ASSERT_GE(jpg.size(), 2u);
    EXPECT_EQ(uint8_t(jpg[0]), 0xFF);
    // FF D8 is the marker that opens a JPEG stream. A PNG begins with a non-text byte followed by
    // the letters, hence the substr from 1 further down.
    EXPECT_EQ(uint8_t(jpg[1]), 0xD8);

    // The JPEG capture is ended before the next one starts, and cap is assigned anew because the
    // old pointer is no longer valid.
    rig.Stop();
    cap = Start(6, 2);
    ASSERT_NE(cap, nullptr);
    Frame();
    EXPECT_EQ(Bytes("Game_0001.png").substr(1, 3), "PNG");
}

} // namespace
