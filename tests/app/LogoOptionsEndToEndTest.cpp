// The author pages of the shipped program, driven as a user drives them:
// the logo is switched on, a picture is chosen through the file dialog and
// put at the bottom right, the date stamp is switched on, OK. A recording
// of the full-screen game then carries both: in its first frame the logo's
// colour sits where the page put it, and the stamp's corner is no longer
// the game's black. ORVANTA_SHOT_DIR collects the pages and the preview.
#include "ProgramRig.h"
#include "support/FfprobePackets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace apptest;
using namespace std::chrono_literals;

constexpr const char* kOptionsTitle = "Orvanta ZQ : Options";
constexpr const char* kPreviewTitle = "Logo Preview";

// Points of the options window (its layout under the test display's font).
constexpr WindowPoint kAuthorTab{552, 19};
constexpr WindowPoint kLogoAddChk{30, 75};
constexpr WindowPoint kLogoFileSet{592, 172};
constexpr WindowPoint kLogoPositionTab{196, 107};
constexpr WindowPoint kLogoPositionRB{121, 207};
constexpr WindowPoint kDateTab{107, 49};
constexpr WindowPoint kDateAddChk{30, 75};
constexpr WindowPoint kDateFontTab{110, 107};
constexpr WindowPoint kDatePositionTab{171, 107};
constexpr WindowPoint kCopyrightTab{192, 49};
constexpr WindowPoint kLogoTab{38, 49};
constexpr WindowPoint kLogoTextTab{120, 107};
constexpr WindowPoint kLogoImageTab{48, 107};
constexpr WindowPoint kLogoEffectTab{115, 137};
constexpr WindowPoint kOkButton{800, 434};
constexpr WindowPoint kCapTitle{384, 87};
constexpr WindowPoint kCapAuthor{384, 121};
constexpr WindowPoint kCapCopyright{384, 155};
constexpr WindowPoint kCapDescription{384, 189};

// The logo: a black frame (its lower-left pixel is the transparent key)
// round a colour no game here shows.
constexpr int kLogoW = 64, kLogoH = 48, kFrame = 2;
constexpr uint8_t kLogoR = 255, kLogoG = 0, kLogoB = 200;

void WriteLogoBmp(const std::string& path)
{
    const int rowBytes = (kLogoW * 3 + 3) & ~3;
    const uint32_t dataBytes = uint32_t(rowBytes * kLogoH);
    std::vector<uint8_t> f(54 + dataBytes, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, uint32_t(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, kLogoW);
    put32(22, kLogoH);
    f[26] = 1;
    f[28] = 24;
    put32(34, dataBytes);
    for (int y = 0; y < kLogoH; ++y)
        for (int x = 0; x < kLogoW; ++x) {
            const bool frame = x < kFrame || y < kFrame || x >= kLogoW - kFrame || y >= kLogoH - kFrame;
            uint8_t* p = &f[54 + size_t(y * rowBytes + x * 3)];
            p[0] = frame ? 0 : kLogoB;
            p[1] = frame ? 0 : kLogoG;
            p[2] = frame ? 0 : kLogoR;
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
}

// The first frame of a file as RGB rows (the default codec's tag is ours;
// ffmpeg decodes it as FFV1).
struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[size_t((y * width + x) * 3)]; }
};

Frame FirstFrame(const std::string& file, const std::string& pngCopy)
{
    Frame fr;
    fr.width = int(testsupport::ParseNumber(testsupport::FfprobeEntry(file, "v:0", "stream=width")));
    fr.height = int(testsupport::ParseNumber(testsupport::FfprobeEntry(file, "v:0", "stream=height")));
    const testsupport::ProcessResult r = testsupport::RunProgram(
        {"ffmpeg", "-v", "error", "-c:v", "ffv1", "-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    fr.rgb.assign(r.out.begin(), r.out.end());
    if (fr.rgb.empty())
        ADD_FAILURE() << "ffmpeg: " << r.exitCode << " " << r.err;
    if (!pngCopy.empty())
        testsupport::RunProgram({"ffmpeg", "-v", "error", "-y", "-c:v", "ffv1", "-i", file, "-frames:v", "1", pngCopy});
    return fr;
}

class LogoOptionsProgram : public ::testing::Test {
protected:
    ProgramRig rig;
    std::unique_ptr<ProgramProcess> app;

    bool OpenOptions() { return rig.OpenOptionsWindow(); }
    // F5 over the game; the stored time limit ends the recording; Quit.
    void RecordUntilTheLimitAndQuit()
    {
        ASSERT_TRUE(rig.StartGame());
        rig.FocusGame();
        rig.Key("F5");
        ASSERT_TRUE(rig.WaitForFiles(1, kHang)) << "F5 did not start\n" << rig.Log("app.log");
        ASSERT_TRUE(rig.WaitForWindowBack(kHang)) << "the limit did not end the capture\n" << rig.Log("app.log");
        ASSERT_TRUE(rig.WaitForRecorded(1)) << "the recording gave no account\n" << rig.Log("app.log");
        EXPECT_EQ(rig.Quit(*app), 0) << rig.Log("app.log");
    }
    // A click at `p`; when it is a tab, the wait until its page `sheet` shows.
    void Page(WindowPoint p, const char* sheet, const char* shot)
    {
        rig.ClickIn(kOptionsTitle, p);
        if (sheet) {
            ASSERT_TRUE(rig.WaitForPage(kOptionsTitle, sheet)) << sheet << " did not show";
        }
        rig.Screenshot(shot);
    }
};

TEST_F(LogoOptionsProgram, ALogoAndAStampChosenOnThePagesAreInTheRecording)
{
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    testsupport::TempDir pictures;
    const std::string logo = pictures.file("logo.bmp");
    WriteLogoBmp(logo);
    rig.WriteSettings({{"CapAutoHide", 1}, {"TimeLimitType", 0}, {"TimeLenLimit", 1}, {"TimeLengthLimit", 2900}});
    app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app.log");

    ASSERT_TRUE(OpenOptions()) << "no options window\n" << rig.Log("app.log");

    Page(kAuthorTab, "TabAuthor", "author-logo-off");
    EXPECT_FALSE(rig.Window(kPreviewTitle).viewable) << "no preview while nothing is drawn";
    Page(kLogoAddChk, nullptr, "author-logo-on");
    ASSERT_TRUE(testsupport::WaitFor([&] { return rig.Window(kPreviewTitle).viewable; }, kHang))
        << "the preview did not come with the show box\n" << rig.Log("app.log");

    // The picture through the file dialog: its name typed, Return.
    // The keys go once the dialog has the focus, and the pages are
    // clicked once it is gone.
    const std::vector<unsigned long> before = rig.ViewableWindows();
    rig.ClickIn(kOptionsTitle, kLogoFileSet);
    ASSERT_TRUE(rig.WaitForAnotherWindow(before)) << "no file dialog\n" << rig.Log("app.log");
    const std::vector<unsigned long> withDialog = rig.ViewableWindows();
    ASSERT_TRUE(rig.WaitForFocusOnAnotherWindow(before)) << "the file dialog never took the keys";
    rig.Screenshot("author-logo-dialog");
    testsupport::RunProgram({"xdotool", "type", "--delay", "20", logo});
    rig.Key("Return");
    ASSERT_TRUE(testsupport::WaitFor([&] { return rig.ViewableWindows().size() < withDialog.size(); }, kHang))
        << "the file dialog stayed";
    rig.Screenshot("author-logo-image");

    Page(kLogoPositionTab, "TabAuthorLogoPos", "author-logo-position");
    Page(kLogoPositionRB, nullptr, "author-logo-position-rb");
    Page(kDateTab, "TabAuthorDate", "author-date-off");
    Page(kDateAddChk, nullptr, "author-date-on");
    // The other pages, for a person to look at.
    Page(kDateFontTab, "TabAuthorDateText", "author-date-font");
    Page(kDatePositionTab, "TabAuthorDatePos", "author-date-position");
    Page(kCopyrightTab, "TabAuthorCopyright", "author-copyright");
    EXPECT_FALSE(rig.Window(kPreviewTitle).viewable) << "the media page has no preview";
    Page(kLogoTab, "TabAuthorLogo", "author-logo-back");
    Page(kLogoTextTab, "TabAuthorLogoText", "author-logo-text");
    Page(kLogoImageTab, "TabAuthorLogoImage", "author-logo-image-again");
    Page(kLogoEffectTab, "TabAuthorLogoImgEffect", "author-logo-effect");
    // The preview sits partly off this small screen beside the wide window;
    // moved into sight as a user would.
    EXPECT_TRUE(rig.Window(kPreviewTitle).viewable);
    testsupport::RunProgram({"xdotool", "search", "--name", kPreviewTitle, "windowmove", "680", "490"});
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            const testsupport::XWindowInfo w = rig.Window(kPreviewTitle);
            return w.x == 680 && w.y == 490;
        },
        kHang));
    rig.Screenshot("preview-window");
    rig.ClickIn(kPreviewTitle, {244, 13}); // its Text tab: the sample page of text
    rig.Screenshot("preview-window-text");
    rig.ClickIn(kOptionsTitle, kOkButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.Window(kOptionsTitle).viewable; }, kHang)) << "OK kept the window";
    ASSERT_TRUE(rig.WaitForWindowGone(kOptionsTitle)) << "the options window was not freed"; // the hot keys are back
    // The two windows leave the screen one after the other.
    EXPECT_TRUE(testsupport::WaitFor([&] { return !rig.Window(kPreviewTitle).viewable; }, kHang))
        << "the preview stayed after the option window";

    RecordUntilTheLimitAndQuit();
    if (HasFatalFailure())
        return;

    EXPECT_EQ(rig.StoredDWord("LogoAdd"), 1u);
    EXPECT_EQ(rig.StoredDWord("DateStampAdd"), 1u);
    EXPECT_EQ(rig.StoredDWord("LogoAlignH"), 2u);
    EXPECT_EQ(rig.StoredDWord("LogoAlignV"), 2u);

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const char* shots = std::getenv("ORVANTA_SHOT_DIR");
    const Frame fr =
        FirstFrame(rig.SaveFolder() + files[0], shots && *shots ? std::string(shots) + "/first-frame.png" : "");
    ASSERT_GT(fr.width, 200);
    ASSERT_EQ(fr.rgb.size(), size_t(fr.width * fr.height * 3));

    // The logo: bottom right, 5 pixels in (the page's margins). Its inside,
    // clear of the frame and of the codec's smearing at the edges, is the
    // logo's colour.
    const int left = fr.width - kLogoW - 5, top = fr.height - kLogoH - 5;
    int logoLike = 0, inside = 0;
    for (int y = top + 6; y < top + kLogoH - 6; ++y)
        for (int x = left + 6; x < left + kLogoW - 6; ++x) {
            const uint8_t* p = fr.At(x, y);
            ++inside;
            logoLike += std::abs(p[0] - kLogoR) < 48 && std::abs(p[1] - kLogoG) < 48 && std::abs(p[2] - kLogoB) < 48;
        }
    EXPECT_GT(logoLike, inside * 9 / 10) << logoLike << " of " << inside << " pixels are the logo's";
    // And nowhere else: the top-left corner, where it would be by default, is not.
    int elsewhere = 0;
    for (int y = 5; y < 5 + kLogoH; ++y)
        for (int x = fr.width / 2 - kLogoW / 2; x < fr.width / 2 + kLogoW / 2; ++x) {
            const uint8_t* p = fr.At(x, y);
            elsewhere += std::abs(p[0] - kLogoR) < 48 && std::abs(p[1] - kLogoG) < 48 && std::abs(p[2] - kLogoB) < 48;
        }
    EXPECT_LT(elsewhere, 10);

    // The stamp: top left (the stored place), blue text outlined in white
    // over the game's black background.
    int lit = 0;
    for (int y = 5; y < 45; ++y)
        for (int x = 5; x < 160; ++x) {
            const uint8_t* p = fr.At(x, y);
            lit += p[0] + p[1] + p[2] > 150;
        }
    // The same band at the top right is the game's own background.
    int litRight = 0;
    for (int y = 5; y < 45; ++y)
        for (int x = fr.width - 160; x < fr.width - 5; ++x) {
            const uint8_t* p = fr.At(x, y);
            litRight += p[0] + p[1] + p[2] > 150;
        }
    EXPECT_GT(lit, 200) << "the stamp's corner looks like the game";
    EXPECT_LT(litRight, lit / 10);
}

// The media information typed on its page, blanks around it, is in the
// MOV file's tags without them.
TEST_F(LogoOptionsProgram, MediaInformationTypedOnThePageIsInTheMovFile)
{
    if (const std::string missing = ProgramRig::MissingTools(true); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!rig.StartServers())
        GTEST_SKIP() << "no private display or sound server: " << rig.Why();
    rig.WriteSettings({{"CapTypeCode", 13}, {"CapAutoHide", 1}, {"TimeLimitType", 0}, {"TimeLenLimit", 1},
                       {"TimeLengthLimit", 1900}});
    app = rig.Launch("app.log");
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(rig.WaitForMainWindow(kHang)) << rig.Log("app.log");
    ASSERT_TRUE(OpenOptions()) << "no options window\n" << rig.Log("app.log");
    Page(kAuthorTab, "TabAuthor", "media-author");
    Page(kCopyrightTab, "TabAuthorCopyright", "media-empty");
    const std::pair<WindowPoint, const char*> fields[] = {
        {kCapTitle, "  Gear Run  "}, {kCapAuthor, "Test Pilot"}, {kCapCopyright, "(c) 2026 Nobody"},
        {kCapDescription, "three gears"}};
    for (const auto& [at, text] : fields) {
        rig.ClickIn(kOptionsTitle, at);
        testsupport::RunProgram({"xdotool", "type", "--delay", "20", text});
    }
    rig.Screenshot("media-typed");
    rig.ClickIn(kOptionsTitle, kOkButton);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.Window(kOptionsTitle).viewable; }, kHang)) << "OK kept the window";
    ASSERT_TRUE(rig.WaitForWindowGone(kOptionsTitle)) << "the options window was not freed"; // the hot keys are back

    RecordUntilTheLimitAndQuit();
    if (HasFatalFailure())
        return;

    const std::vector<std::string> files = rig.SavedFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = rig.SaveFolder() + files[0];
    auto tag = [&](const char* key) {
        return testsupport::RunProgram({"ffprobe", "-v", "error", "-show_entries", std::string("format_tags=") + key,
                                        "-of", "default=nw=1:nk=1", file})
            .out;
    };
    EXPECT_EQ(tag("title"), "Gear Run\n");
    EXPECT_EQ(tag("artist"), "Test Pilot\n") << "the author's atom reads back as the artist";
    EXPECT_EQ(tag("copyright"), "(c) 2026 Nobody\n");
    EXPECT_EQ(tag("comment"), "three gears\n");
}

} // namespace
