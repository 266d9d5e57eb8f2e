// The first picture of a recording is the game's: the shipped program
// records a full-screen OpenGL program in each output type, and the first
// frame of every file (the only one of a single image) is compared with a
// screenshot of the game taken before the start: its brightness, and which
// way up it is (the game's top and bottom differ: the blue gear is at the
// top, the red and green ones below).
#include "FileFaults.h"
#include "ProgramRig.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

constexpr int kWidth = 640, kHeight = 480;

struct FirstFrameRow {
    const char* name;
    std::map<std::string, SettingValue> settings;
    const char* decoder; // forced video decoder ("" for ffmpeg's choice)
    bool stopsByItself;  // a single image ends the capture after its picture
    double tolerance;    // of the mean brightness, as a share of the game's; 0: only "not black"
};

// A picture as the mean colour of each cell of a grid over it, top row
// first, R, G, B per cell.
constexpr int kGrid = 4;
using Cells = std::vector<double>;

template <typename Pixel>
Cells CellsOf(int width, int height, Pixel rgbAt)
{
    Cells cells(kGrid * kGrid * 3, 0.0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto [r, g, b] = rgbAt(x, y);
            double* cell = &cells[size_t((y * kGrid / height) * kGrid + x * kGrid / width) * 3];
            cell[0] += r, cell[1] += g, cell[2] += b;
        }
    const double perCell = double(width) * height / (kGrid * kGrid);
    for (double& v : cells)
        v /= perCell;
    return cells;
}

double Brightness(const Cells& cells)
{
    double sum = 0;
    for (double v : cells)
        sum += v;
    return sum / double(cells.size());
}

// How far a picture's cells are from the game's, as it is or upside down.
double Distance(const Cells& picture, const Cells& game, bool flipped)
{
    double sum = 0;
    for (int r = 0; r < kGrid; ++r)
        for (int i = 0; i < kGrid * 3; ++i)
            sum += std::abs(picture[size_t(r * kGrid * 3 + i)] -
                            game[size_t((flipped ? kGrid - 1 - r : r) * kGrid * 3 + i)]);
    return sum;
}

std::ostream& operator<<(std::ostream& out, const FirstFrameRow& row) { return out << row.name; }

// The screen's cells; empty when it cannot be read.
Cells ScreenCells(const std::string& displayName)
{
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display)
        return {};
    const Window root = DefaultRootWindow(display);
    XWindowAttributes a{};
    XGetWindowAttributes(display, root, &a);
    XImage* image = XGetImage(display, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    Cells cells;
    if (image) {
        cells = CellsOf(image->width, image->height, [&](int x, int y) {
            const unsigned long p = XGetPixel(image, x, y);
            return std::array<double, 3>{double((p >> 16) & 0xFF), double((p >> 8) & 0xFF), double(p & 0xFF)};
        });
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return cells;
}

// The cells of the first picture ffmpeg decodes from the file, at the
// screen's size; empty when it cannot.
Cells FirstFrameCells(const std::string& file, const std::string& decoder)
{
    std::vector<std::string> argv{"ffmpeg", "-v", "error"};
    if (!decoder.empty())
        argv.insert(argv.end(), {"-c:v", decoder});
    argv.insert(argv.end(), {"-i", file, "-frames:v", "1", "-vf",
                             "scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight), "-f", "rawvideo",
                             "-pix_fmt", "rgb24", "-"});
    const testsupport::ProcessResult r = testsupport::RunProgram(argv);
    if (r.exitCode != 0 || r.out.size() != size_t(kWidth) * kHeight * 3)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(r.out.data());
    return CellsOf(kWidth, kHeight, [&](int x, int y) {
        const unsigned char* px = p + (size_t(y) * kWidth + size_t(x)) * 3;
        return std::array<double, 3>{double(px[0]), double(px[1]), double(px[2])};
    });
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
    rig.WriteSettings(row.settings);
    std::unique_ptr<ProgramProcess> app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << "no main window\n" << rig.Log("app.log");

    ASSERT_TRUE(rig.StartGame());
    // The game's own picture, once it has drawn: the gears are lit.
    Cells screen;
    double game = 0;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            screen = ScreenCells(rig.DisplayName());
            return (game = screen.empty() ? -1 : Brightness(screen)) > 3.0;
        },
        kHang))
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
    const Cells cells = FirstFrameCells(first, row.decoder);
    ASSERT_FALSE(cells.empty()) << "ffmpeg cannot read " << first;
    const double picture = Brightness(cells);
    const double upright = Distance(cells, screen, false), flipped = Distance(cells, screen, true);
    std::printf("%s: first picture's mean brightness %.2f, the game's %.2f; off the game %.0f, upside down %.0f\n",
                row.name, picture, game, upright, flipped);
    EXPECT_LT(upright * 1.5, flipped) << first << ": the picture is upside down";
    if (row.tolerance > 0)
        EXPECT_NEAR(picture, game, game * row.tolerance) << first << ": the picture is not the game's";
    else
        EXPECT_GT(picture, game * 0.25) << first << ": the first frame is black";
}

// A game that stops drawing for a while (stopped here, as one that stalls
// while it loads) is recorded for the whole time all the same: nothing new
// is read, and the file still holds what the program says it recorded.
TEST_P(FirstFrame, AGameThatStopsDrawingIsRecordedForTheWholeTime)
{
    const FirstFrameRow& row = GetParam();
    if (row.stopsByItself)
        GTEST_SKIP() << "a single image ends with its picture";
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    rig.WriteSettings(row.settings);
    std::unique_ptr<ProgramProcess> app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << "no main window\n" << rig.Log("app.log");
    ASSERT_TRUE(rig.StartGame());
    rig.FocusGame();
    rig.Key("F5");
    ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
    // The recording's spans, not waits for a state: what is compared is the
    // program's own account of them.
    // A stall in the middle, and one the recording ends in.
    const pid_t game = rig.GamePid();
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(kill(game, SIGSTOP), 0);
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(kill(game, SIGCONT), 0);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(kill(game, SIGSTOP), 0);
    std::this_thread::sleep_for(1500ms);
    rig.Key("F6");
    const bool stopped = rig.WaitForWindowBack(kHang);
    kill(game, SIGCONT);
    ASSERT_TRUE(stopped) << "F6 did not stop";
    ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
    EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_FALSE(files.empty());
    const std::string first = rig.SaveFolder() + files.front();
    const std::vector<RecordedAccount> accounts = RecordedAccounts(rig.Log("app.log"));
    ASSERT_EQ(accounts.size(), 1u) << rig.Log("app.log");
    const RecordedAccount& account = accounts.front();
    ASSERT_GE(account.seconds, 4.0) << rig.Log("app.log");
    if (std::string(row.name) == "ImageSequence") {
        // Pictures carry no time: there are as many as the program wrote.
        EXPECT_EQ(int(files.size()), account.frames);
        return;
    }
    const double video = StreamSeconds(first, "v:0");
    std::printf("%s: recorded %.3f s, picture %.3f s\n", row.name, account.seconds, video);
    EXPECT_NEAR(video, account.seconds, 0.3) << first;
}

std::string RowName(const ::testing::TestParamInfo<FirstFrameRow>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Types, FirstFrame,
                         ::testing::Values(FirstFrameRow{"SingleImage", {{"CapTypeCode", 7}}, "", true, 0.10},
                                           FirstFrameRow{"ImageSequence", {{"CapTypeCode", 6}}, "", false, 0},
                                           FirstFrameRow{"Wmv", {{"CapTypeCode", 3}}, "", false, 0},
                                           FirstFrameRow{"OwnAviTqmx", {{"CapTypeCode", 8}}, "ffv1", false, 0},
                                           FirstFrameRow{"OwnAviUncompressed", {{"CapTypeCode", 1}}, "", false, 0},
                                           FirstFrameRow{"OwnAviMjpg",
                                                         {{"CapTypeCode", 1},
                                                          {"AviOpenDml", 1},
                                                          {"AviCompressOptions", MjpgOptions()}},
                                                         "", false, 0},
                                           FirstFrameRow{"AviFileMjpg",
                                                         {{"CapTypeCode", 1},
                                                          {"AviOpenDml", 0},
                                                          {"AviCompressOptions", MjpgOptions()}},
                                                         "", false, 0},
                                           FirstFrameRow{"RealMedia", {{"CapTypeCode", 11}}, "", false, 0},
                                           FirstFrameRow{"Mov", {{"CapTypeCode", 13}}, "", false, 0}),
                         RowName);

} // namespace
