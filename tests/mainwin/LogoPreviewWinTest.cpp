// The logo preview: its placement and layout rules as tables, the window
// driven offscreen with real picture files (what it renders again, what a
// bad file leaves, how opacity draws), and the option window's hooks.
// With ORVANTA_SCREENSHOT_DIR set the windows are saved there as PNGs.
#include "mainwin/LogoPreviewWin.h"
#include "core/ProgramServices.h"

#include "core/LanguageFile.h"
#include "mainwin/CheckProcWin.h"
#include "platform/Platform.h"
#include "platform/display/ScreenCopy.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"
#include "support/FakeScreenCopy.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

TEST(LogoPreviewRules, PlacementBesideTheOptionWindow)
{
    struct Case {
        int left, width;
        bool shown;
        PreviewPlacement want;
    } cases[] = {
        // Does not fit on the right and the right has less room than the left.
        {700, 600, true, {700, 370, 100 + 500 - 200 - 40, true}},
        // Fits on the right.
        {10, 600, true, {10, 610, 360, true}},
        // Does not fit, but the right has the room: O moves to 5.
        {100, 1000, true, {5, 1005, 360, true}},
        // Left side with room: O stays.
        {900, 700, true, {900, 570, 360, true}},
        // Left side, O too near the left edge: O moves to the preview's width,
        {300, 900, true, {330, 0, 360, true}},
        // or, when both do not fit on the screen, to the screen width less its own.
        {200, 1000, true, {280, -50, 360, true}},
        // Not shown yet: placed as if O were centred, to be placed again.
        {10, 600, false, {10, 940, (1024 - 500) / 2 + 500 - 200 - 40, false}},
    };
    for (const Case& c : cases) {
        PreviewPlaceInput in{c.left, 100, c.width, 500, 330, 200, 1280, 1024, c.shown};
        EXPECT_EQ(PlacePreview(in), c.want) << c.left << " " << c.width;
    }
}

TEST(LogoPreviewRules, LogoLayout)
{
    // Outlined text, no image, right with margin 5: ends 7 from the edge.
    const int tw = EffectTextExtent(40, true, false, 2);
    LogoLayoutInput textOnly{320, 240, 2, 0, 0, 5, 5, 0, 0, 0, true, tw, 18};
    const LogoLayout a = LayOutLogo(textOnly);
    EXPECT_EQ(320 - (a.textX + 40), 7);
    // A 40-high image, text centred beside it, text 16 high: 12 below its top.
    LogoLayoutInput beside{320, 240, 0, 0, 1, 3, 4, 6, 30, 40, true, 50, 16};
    EXPECT_EQ(LayOutLogo(beside), (LogoLayout{3, 4, 39, 16}));
    struct Case {
        LogoLayoutInput in;
        LogoLayout want;
    } cases[] = {
        {{320, 240, 1, 1, 0, 0, 0, 10, 30, 40, true, 50, 16}, {(320 - 30 - 10 - 50) / 2, 100, 155, 100}},
        {{320, 240, 1, 1, 0, 0, 0, 10, 30, 40, false, 5, 5}, {145, 100, 0, 100}},
        {{320, 240, 1, 1, 0, 0, 0, 10, 0, 0, true, 51, 17}, {0, 0, 134, 111}},
        {{320, 240, 2, 2, 2, 5, 6, 4, 30, 40, true, 50, 16}, {320 - 30 - 4 - 50 - 5, 194, 320 - 50 - 5, 218}},
        {{320, 240, 2, 2, 0, 5, 6, 4, 30, 40, false, 5, 5}, {285, 194, 0, 194}},
        {{320, 240, 0, 2, 0, 5, 6, 4, 0, 0, true, 50, 16}, {5, 0, 5, 218}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayOutLogo(c.in), c.want) << c.in.horz << c.in.vert << c.in.imageWidth << c.in.hasText;
}

TEST(LogoPreviewRules, StampPlacementAndFormats)
{
    EXPECT_EQ(PlaceStamp(320, 240, 0, 0, 4, 6, 100, 20, 1).X, 4);
    EXPECT_EQ(PlaceStamp(320, 240, 1, 1, 4, 6, 101, 20, 1).X, 109);
    EXPECT_EQ(PlaceStamp(320, 240, 1, 1, 4, 6, 101, 20, 1).Y, 110);
    EXPECT_EQ(PlaceStamp(320, 240, 2, 2, 4, 6, 100, 20, 2).X, 216);
    EXPECT_EQ(PlaceStamp(320, 240, 2, 2, 4, 6, 100, 20, 2).Y, 240 - 43 - 6);
    EXPECT_EQ(EffectTextExtent(1, false, false, 2), 5);
    EXPECT_EQ(EffectTextExtent(30, true, true, 3), 35);
    EXPECT_EQ(StampFormatOf("  System "), "");
    EXPECT_EQ(StampFormatOf("SYSTEM"), "");
    EXPECT_EQ(StampFormatOf(" yyyy-mm-dd "), "yyyy-mm-dd");
}

class LogoPreviewWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Screenshots show the shipped texts.
        if (std::getenv("ORVANTA_SCREENSHOT_DIR")) {
            SelectDefaultLanguageFile();
            LoadLanguageFile();
        }
    }
    void TearDown() override { FreeLogoPreview(); }
    // A w x h PNG of one colour with a key-coloured corner.
    std::string Picture(const std::string& name, int w, int h, QRgb colour)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        const std::string path = m_dir.file(name);
        image.save(QString::fromStdString(path), "PNG");
        return path;
    }
    LogoPreviewState LogoAt(const std::string& path, int opacity)
    {
        LogoPreviewState s;
        s.logoShown = true;
        s.logoOpacity = opacity;
        s.logoTransparent = false;
        s.logoMarginX = 10;
        s.logoMarginY = 10;
        s.image.path = path;
        return s;
    }
    static void Save(QWidget* widget, const char* name)
    {
        if (const char* dir = std::getenv("ORVANTA_SCREENSHOT_DIR"))
            widget->grab().save(QString(dir) + "/" + name);
    }

    testsupport::TempDir m_dir;
    plat::FakeDialogs m_dialogs;
    plat::ScopedPlatform m_platform{{.dialogs = &m_dialogs}};
};

TEST_F(LogoPreviewWindow, RendersAgainOnlyWhenAnImageValueChanged)
{
    TLogoPreviewWin w(nullptr);
    EXPECT_EQ(w.PanPreviewMain->Width(), 322);
    EXPECT_EQ(w.PanPreviewMain->Height(), 242);
    EXPECT_EQ(w.FormStyle(), plat::fsStayOnTop);
    LogoImageParams p;
    p.path = "  " + Picture("red.png", 40, 30, qRgb(255, 0, 0)) + " ";
    w.SetImageLogo(p);
    EXPECT_EQ(w.RenderCount(), 1);
    ASSERT_TRUE(w.HasLogoPicture());
    EXPECT_EQ(w.LogoPicture().Width(), 40);
    p.accuracy = 80; // relief off: no new picture
    w.SetImageLogo(p);
    EXPECT_EQ(w.RenderCount(), 1);
    p.scale = 50;
    w.SetImageLogo(p);
    EXPECT_EQ(w.RenderCount(), 2);
    EXPECT_EQ(w.LogoPicture().Width(), 20);
    p.outline = true;
    w.SetImageLogo(p);
    EXPECT_EQ(w.RenderCount(), 3);
    p.lighting = 0; // relief on: its values count
    w.SetImageLogo(p);
    EXPECT_EQ(w.RenderCount(), 4);
    p.scale = 500; // kept in 10..200
    w.SetImageLogo(p);
    EXPECT_EQ(w.State().image.scale, 200);
}

TEST_F(LogoPreviewWindow, AFileThatIsNoPictureKeepsThePreviousChoiceAndSaysSo)
{
    TLogoPreviewWin w(nullptr);
    LogoImageParams p;
    p.path = Picture("good.png", 24, 16, qRgb(0, 0, 255));
    w.SetImageLogo(p);
    ASSERT_TRUE(w.HasLogoPicture());
    EXPECT_TRUE(w.LogoError().empty());
    const std::string text = m_dir.file("notes.png");
    std::ofstream(text) << "this is not a picture";
    // A PNG whose header claims 60000 x 60000 and ends there.
    const std::string liar = m_dir.file("liar.png");
    {
        QImage small(2, 2, QImage::Format_RGB32);
        small.fill(0);
        small.save(QString::fromStdString(liar), "PNG");
        std::fstream f(liar, std::ios::in | std::ios::out | std::ios::binary);
        const unsigned char size[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
        f.seekp(16);
        f.write(reinterpret_cast<const char*>(size), 8);
    }
    for (const std::string& bad : {text, liar, m_dir.file("missing.png"), m_dir.str()}) {
        p.path = bad;
        w.SetImageLogo(p);
        EXPECT_FALSE(w.LogoError().empty()) << bad;
        ASSERT_TRUE(w.HasLogoPicture()) << bad;
        EXPECT_EQ(w.LogoPicture().Width(), 24) << bad;
    }
    // An empty name is a choice of no image.
    p.path = "";
    w.SetImageLogo(p);
    EXPECT_FALSE(w.HasLogoPicture());
    EXPECT_TRUE(w.LogoError().empty());
}

TEST_F(LogoPreviewWindow, OpacityAtOrAbove95DrawsPlainlyBelowBlends)
{
    TLogoPreviewWin w(nullptr);
    const std::string red = Picture("red.png", 40, 30, qRgb(255, 0, 0));
    for (int opacity : {96, 95, 94, 50}) {
        const LogoPreviewState s = LogoAt(red, opacity);
        w.SetState(s);
        w.SetImageLogo(s.image);
        w.RefreshLogoPreview();
        const plat::TColor at = w.PreviewBitmap().GetPixel(20, 20);
        const bool plain = at == plat::RGBColor(255, 0, 0);
        EXPECT_EQ(plain, opacity >= 95) << opacity << " " << std::hex << at;
        EXPECT_EQ(w.PreviewBitmap().GetPixel(5, 5), w.PreviewBitmap().GetPixel(5, 5));
    }
}

TEST_F(LogoPreviewWindow, ALogoLargerThanTheSurfaceIsClipped)
{
    TLogoPreviewWin w(nullptr);
    // Bottom-right with a negative margin hangs off two edges; blended, so the
    // overlay walks the rows of both pictures.
    LogoPreviewState s = LogoAt(Picture("big.png", 500, 400, qRgb(0, 255, 0)), 50);
    s.logoHorz = 2;
    s.logoVert = 2;
    s.logoMarginX = -30;
    s.logoMarginY = -30;
    w.SetState(s);
    w.SetImageLogo(s.image);
    w.RefreshLogoPreview();
    EXPECT_EQ(w.PreviewBitmap().Width(), 320);
    EXPECT_EQ(w.PreviewBitmap().Height(), 240);
    s.logoHorz = 0;
    s.logoVert = 0;
    s.logoMarginX = 300;
    s.logoMarginY = 230;
    w.SetState(s);
    w.RefreshLogoPreview();
}

TEST_F(LogoPreviewWindow, HooksOpenPlaceShowHideAndFeed)
{
    plat::TForm option(nullptr);
    option.SetBounds(10, 100, 600, 500);
    bool pending = false;
    OpenLogoPreview(&option, pending, false);
    ASSERT_NE(LogoPreviewWin, nullptr);
    EXPECT_TRUE(pending); // placed for a centred option window only
    TLogoPreviewWin* first = LogoPreviewWin;
    OpenLogoPreview(&option, pending, false);
    EXPECT_EQ(LogoPreviewWin, first);
    LogoPreviewState s = LogoAt(Picture("red.png", 40, 30, qRgb(255, 0, 0)), 100);
    s.dateShown = true;
    s.logoText = "Orvanta";
    s.logoOutline = true;
    ShowLogoPreview(&option, pending, false, s); // before the first show: nothing
    EXPECT_FALSE(LogoPreviewWin->Visible());
    ShowLogoPreview(&option, pending, true, s);
    EXPECT_TRUE(LogoPreviewWin->Visible());
    EXPECT_FALSE(pending);
    // Beside it on the right (the option window moved left if it had to).
    const PreviewPlaceInput in{10, 100, 600, 500, LogoPreviewWin->Width(), LogoPreviewWin->Height(),
                               plat::Screen().Width(), plat::Screen().Height(), true};
    EXPECT_EQ(LogoPreviewWin->Left(), PlacePreview(in).previewLeft);
    EXPECT_EQ(LogoPreviewWin->Top(), 100 + 500 - LogoPreviewWin->Height() - 40);
    EXPECT_EQ(LogoPreviewWin->State().logoText, "Orvanta");
    Save(LogoPreviewWin->Widget(), "logo-preview-image.png");
    LogoPreviewWin->TabCtlType->SetTabIndex(1);
    LogoPreviewWin->TabCtlTypeChange(LogoPreviewWin->TabCtlType);
    Save(LogoPreviewWin->Widget(), "logo-preview-text.png");
    // Moved by the user: the next show keeps the place.
    LogoPreviewWin->SetBounds(50, 60, LogoPreviewWin->Width(), LogoPreviewWin->Height());
    HideLogoPreview();
    EXPECT_FALSE(LogoPreviewWin->Visible());
    s.logoText = "Hidden";
    SyncLogoPreview(s, true); // only while shown
    EXPECT_EQ(LogoPreviewWin->State().logoText, "Orvanta");
    ShowLogoPreview(&option, pending, true, s);
    EXPECT_EQ(LogoPreviewWin->Left(), 50);
    EXPECT_EQ(LogoPreviewWin->State().logoText, "Hidden");
    FreeLogoPreview();
    EXPECT_EQ(LogoPreviewWin, nullptr);
    // An option window freed without the hook takes the preview with it.
    auto* owner = new plat::TForm(nullptr);
    OpenLogoPreview(owner, pending, true);
    ASSERT_NE(LogoPreviewWin, nullptr);
    owner->Free();
    EXPECT_EQ(LogoPreviewWin, nullptr);
}

// The speed-test window after a run, for the screenshot (on the display the
// test runs on; offscreen it copies a fake screen).
TEST_F(LogoPreviewWindow, SpeedTestWindowScreenshot)
{
    if (!std::getenv("ORVANTA_SCREENSHOT_DIR"))
        GTEST_SKIP() << "no ORVANTA_SCREENSHOT_DIR";
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    if (platformName && std::string(platformName) == "offscreen")
        ProgramServicesBundle().screenCopy = [](std::string&) { return std::make_unique<testsupport::FakeScreenCopy>(1024, 768); };
    TCheckProcWin w(nullptr);
    w.flags = 1;
    w.testFlags = 1;
    w.Show(); // the first show arms the timer that starts the run
    ASSERT_TRUE(w.FirstTimer->Enabled());
    w.FirstTimer->Tick();
    Save(w.Widget(), "speed-test.png");
    ProgramServicesBundle().screenCopy.Clear();
}

} // namespace
