// The first picture of a recording is the game's: the shipped program
// records a full-screen OpenGL program in each output type, and the first
// frame of every file (the only one of a single image) is compared with a
// screenshot of the game taken before the start.
#include "ProgramRig.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

constexpr int kWidth = 640, kHeight = 480;

struct FirstFrameRow {
    const char* name;
    int32_t capTypeCode;
    const char* decoder; // forced video decoder ("" for ffmpeg's choice)
    bool stopsByItself;  // a single image ends the capture after its picture
    double tolerance;    // of the mean brightness, as a share of the game's; 0: only "not black"
};

std::ostream& operator<<(std::ostream& out, const FirstFrameRow& row) { return out << row.name; }

// The mean of R, G and B over the screen, 0..255.
double ScreenBrightness(const std::string& displayName)
{
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display)
        return -1;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes a{};
    XGetWindowAttributes(display, root, &a);
    XImage* image = XGetImage(display, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    double sum = 0;
    if (image) {
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                sum += double(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3.0;
            }
        sum /= double(image->width) * double(image->height);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return image ? sum : -1;
}

// The mean of R, G and B of the first picture ffmpeg decodes from the file.
double FirstFrameBrightness(const std::string& file, const std::string& decoder)
{
    std::vector<std::string> argv{"ffmpeg", "-v", "error"};
    if (!decoder.empty())
        argv.insert(argv.end(), {"-c:v", decoder});
    argv.insert(argv.end(), {"-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    const testsupport::ProcessResult r = testsupport::RunProgram(argv);
    if (r.exitCode != 0 || r.out.empty())
        return -1;
    double sum = 0;
    for (unsigned char c : r.out)
        sum += c;
    return sum / double(r.out.size());
}

class FirstFrame : public ::testing::TestWithParam<FirstFrameRow> {
protected:
    ProgramRig rig{std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24"};
};

TEST_P(FirstFrame, IsTheGamesPicture)
{
    const FirstFrameRow& row = GetParam();
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    rig.WriteSettings({{"CapTypeCode", row.capTypeCode}});
    std::unique_ptr<ProgramProcess> app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << "no main window\n" << rig.Log("app.log");

    ASSERT_TRUE(rig.StartGame());
    // The game's own picture, once it has drawn: the gears are lit.
    double game = 0;
    ASSERT_TRUE(testsupport::WaitFor([&] { return (game = ScreenBrightness(rig.DisplayName())) > 3.0; }, kHang))
        << "the game drew nothing: " << game;
    rig.FocusGame();
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
    if (row.stopsByItself) {
        ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "the single image did not end the capture";
    } else {
        std::this_thread::sleep_for(1500ms);
        rig.Key("F6");
        ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "F6 did not stop";
    }
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_FALSE(files.empty());
    const std::string first = rig.SaveFolder() + files.front();
    const double picture = FirstFrameBrightness(first, row.decoder);
    ASSERT_GE(picture, 0) << "ffmpeg cannot read " << first;
    std::printf("%s: first picture's mean brightness %.2f, the game's %.2f\n", row.name, picture, game);
    if (row.tolerance > 0)
        EXPECT_NEAR(picture, game, game * row.tolerance) << first << ": the picture is not the game's";
    else
        EXPECT_GT(picture, game * 0.25) << first << ": the first frame is black";
}

std::string RowName(const ::testing::TestParamInfo<FirstFrameRow>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Types, FirstFrame,
                         ::testing::Values(FirstFrameRow{"SingleImage", 7, "", true, 0.10},
                                           FirstFrameRow{"ImageSequence", 6, "", false, 0},
                                           FirstFrameRow{"Wmv", 3, "", false, 0},
                                           FirstFrameRow{"OwnAviTqmx", 8, "ffv1", false, 0},
                                           FirstFrameRow{"RealMedia", 11, "", false, 0},
                                           FirstFrameRow{"Mov", 13, "", false, 0}),
                         RowName);

} // namespace
