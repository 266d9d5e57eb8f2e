// The mouse pages: the colour lookup, load/save/default/differs of the
// cursor and tracking sub-pages, the previews, the colour grids, and the
// click sound file that cannot be used.
#include "OptionWinRig.h"

#include "capture/CaptureResources.h"
#include "options/pages/MousePages.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/ImageList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using opttest::OptionWinRig;

// A RIFF WAVE file: a 16-byte format chunk with `tag`, then the data chunk
// (left out when `withData` is false).
std::string WaveFile(uint16_t tag, const std::string& samples, bool withData = true)
{
    // Appends the low `bytes` bytes of v, least significant first, which is the byte order a RIFF
    // file uses. 22050 is 0x5622, so four bytes of it come out as 22 56 00 00.
    auto le = [](std::string& s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s += char((v >> (8 * i)) & 0xFF);
    };
    // The body is built first because the RIFF header in front of it holds its length. That length
    // counts from "WAVE" on and leaves out the eight bytes of "RIFF" and the size itself. The 16
    // that follows is the length of the format chunk.
    std::string body = "WAVEfmt ";
    le(body, 16, 4);
    le(body, tag, 2);
    le(body, 1, 2);         // mono
    le(body, 22050, 4);     // rate
    // These fields must agree with each other: one channel of 16 bits makes a block of 2 bytes,
    // and 22050 blocks a second make 44100 bytes.
    le(body, 44100, 4);     // bytes a second
    le(body, 2, 2);         // block
    le(body, 16, 2);        // bits
    if (withData) {
        body += "data";
        // An empty `samples` still writes a data chunk, with length 0, which is a different file
        // from one without the chunk. RIFF chunks are padded to even lengths; the callers here
        // pass even sizes, so no pad byte is written.
        le(body, uint32_t(samples.size()), 4);
        body += samples;
    }
    std::string file = "RIFF";
    le(file, uint32_t(body.size()), 4);
    return file + body;
}

TEST(MouseColourLookup, StandardOrderAndTheLastCellForAnyOtherColour)
{
    // black, maroon, green, olive, navy, purple, teal, gray, silver, red,
    // lime, yellow, blue, fuchsia, aqua, white (0x00BBGGRR)
    const plat::TColor order[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
                                    0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    // Checks both directions for the 16 cells, so that a colour stored from a cell selects the
    // same cell when it is loaded again.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(plat::TColorGrid::ColorOf(i), order[i]) << i;
        EXPECT_EQ(opt::GridIndexOfColor(order[i]), i) << i;
    }
    // Cell 15 is white's own cell and also the answer for a colour the grid lacks, so an index of
    // 15 does not say that the colour is white. The lookup wants an exact match: 0x0000FE does not
    // go to red's cell 9.
    const struct {
        plat::TColor color;
        int index;
    } cases[] = {
        {0x80FFFF, 15},     // the highlight's default is not a grid colour
        {0x123456, 15},     {0x0000FE, 15}, // one step from red
        {0x01000000, 15},   // a system colour value
        {-1, 15},           // as a damaged store may hold
        {0x0000FF, 9},      {0x00FF00, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opt::GridIndexOfColor(c.color), c.index) << std::hex << c.color;
}

class MousePages : public ::testing::Test {
protected:
    // A member, so each test gets a window rig of its own. The stored settings are globals outside
    // it; tests set them before opening the page, because loading is what copies them into the
    // controls.
    OptionWinRig rig;

    // The inner tab matters to tests that ask VisibleDiffers or press Default, since both work on
    // the page in view.
    void OpenCursor(const std::string& inner = "TabMouseCurClick")
    {
        rig.Open("TabMouse", "TabMouseCursor");
        rig.win->ChoosePage({}, inner);
    }
    plat::TCheckBox* Chk(const char* name) { return rig.C<plat::TCheckBox>(name); }
    bool Visible(const char* name) { return rig.C<plat::TControl>(name)->Visible(); }
    // Calls the button's handler directly with the button as sender, instead of simulating a click
    // on it.
    void Default()
    {
        rig.win->DefaultButClick(rig.win->DefaultBut);
    }
};

TEST_F(MousePages, LoadShowsTheStoredValuesAndOkStoresTheControls)
{
    // Stored before the window opens, so that the checks below see what loading makes of them.
    MouseTracking = true;
    MouseTrackingInterval = 3;
    MouseCursorAdd = true;
    MouseMarkAdd = true;
    MouseRingsAdd = false;
    MouseSoundAdd = true;
    MouseHighlight = true;
    DrawModeEnabled = false;
    DModeShareOpts = false;
    MarkColorL = 0x123456; // not one of the grid's colours
    MarkColorR = 0x008000;
    HighlightCircleColor = 0x80FFFF;
    HighlightCircleRadius = 45;
    DModeBeginTool = 4;
    // The spaces around the name are there on purpose: the edit must show it trimmed.
    ClickSoundFile = "  /snd/click.wav ";
    OpenCursor();

    EXPECT_EQ(rig.C<plat::TRadioGroup>("MouseTrackingGp")->ItemIndex(), 1);
    EXPECT_EQ(rig.C<plat::TRadioGroup>("MouseTrackingIntervalGp")->ItemIndex(), 3);
    EXPECT_TRUE(Chk("MouseMarkAddChk")->Checked());
    EXPECT_FALSE(Chk("MouseRingsAddChk")->Checked());
    EXPECT_TRUE(Chk("MouseSoundAddChk")->Checked());
    EXPECT_FALSE(Chk("DrawModeEnabledChk")->Checked());
    EXPECT_EQ(rig.C<plat::TEdit>("MouseWaveFile")->Text(), "/snd/click.wav");
    auto* markGrid = rig.C<plat::TColorGrid>("MarkColor");
    // The grid can show nothing better than its last cell for 0x123456, but the swatch beside it
    // holds the true colour. Saving reads the swatch, which is how the colour survives OK further
    // down.
    EXPECT_EQ(markGrid->ForegroundIndex(), 15);
    // The right button's colour is the grid's background cell: 0x008000 is entry 2 of the standard
    // order.
    EXPECT_EQ(markGrid->BackgroundIndex(), 2);
    EXPECT_EQ(rig.C<plat::TShape>("MarkShpL")->BrushColor(), 0x123456);
    EXPECT_EQ(rig.C<plat::TColorGrid>("HighlightColor")->ForegroundIndex(), 15);
    EXPECT_EQ(rig.C<plat::TTrackBar>("HighlightRadiusTB")->Position(), 45);
    EXPECT_EQ(rig.C<plat::TComboBox>("DModeBeginToolCom")->ItemIndex(), 4);
    EXPECT_EQ(rig.C<plat::TListBox>("DModeToolsList")->ItemIndex(), 4);
    // Panels follow their boxes once loaded.
    EXPECT_TRUE(Visible("PageCtlMouseCursor"));
    EXPECT_TRUE(Visible("MouseMarkPan"));
    EXPECT_TRUE(Visible("MouseSoundPan"));
    EXPECT_TRUE(Visible("MouseHighlightPan"));
    EXPECT_TRUE(Visible("MouseTrackingIntervalGp"));
    // The one panel here that must be hidden, because DrawModeEnabled was stored as false.
    EXPECT_FALSE(Visible("PanDrawingModeMain"));

    rig.C<plat::TRadioGroup>("MouseTrackingGp")->SetItemIndex(0);
    rig.C<plat::TRadioGroup>("MouseTrackingIntervalGp")->SetItemIndex(1);
    Chk("MouseRingsAddChk")->SetChecked(true);
    Chk("MouseSoundAddChk")->SetChecked(false);
    Chk("DModeShareOptsChk")->SetChecked(true);
    // Sets the swatch without touching the grid. MarkColorR must still take this value on OK,
    // which shows that the swatch is the source for saving.
    rig.C<plat::TShape>("MarkShpR")->SetBrushColor(0xFF00FF);
    rig.C<plat::TTrackBar>("HighlightRadiusTB")->SetPosition(12);
    // This change must not reach the store: DModeBeginTool has to be 4 still after OK.
    rig.C<plat::TComboBox>("DModeBeginToolCom")->SetItemIndex(1);
    // The stored name had spaces around it and the edit does not, so without this line the two
    // would differ when OK compares them.
    ClickSoundFile = "/snd/click.wav"; // what the edit shows: no file check, no box
    ASSERT_TRUE(rig.Ok());
    EXPECT_FALSE(MouseTracking);
    EXPECT_EQ(MouseTrackingInterval, 1);
    EXPECT_TRUE(MouseRingsAdd);
    EXPECT_FALSE(MouseSoundAdd);
    EXPECT_TRUE(DModeShareOpts);
    EXPECT_EQ(MarkColorL, 0x123456) << "a colour the grid lacks is kept";
    EXPECT_EQ(MarkColorR, 0xFF00FF);
    EXPECT_EQ(HighlightCircleRadius, 12);
    EXPECT_EQ(DModeBeginTool, 4) << "the first tool is not stored from here";
}

TEST_F(MousePages, DamagedStoredValuesFallBack)
{
    // Values outside what the controls can hold. They are replaced and not clamped: the radius 500
    // becomes 30, although the same track takes 45 in the load test. The interval becomes 2, and
    // the tool becomes 0 in both the combo box and the list.
    MouseTrackingInterval = 9;
    HighlightCircleRadius = 500;
    DModeBeginTool = -3;
    OpenCursor();
    EXPECT_EQ(rig.C<plat::TRadioGroup>("MouseTrackingIntervalGp")->ItemIndex(), 2);
    EXPECT_EQ(rig.C<plat::TTrackBar>("HighlightRadiusTB")->Position(), 30);
    EXPECT_EQ(rig.C<plat::TComboBox>("DModeBeginToolCom")->ItemIndex(), 0);
    EXPECT_EQ(rig.C<plat::TListBox>("DModeToolsList")->ItemIndex(), 0);
}

// Each change makes its sub-page differ; Default there undoes it and the
// Default button goes off.
TEST_F(MousePages, EachChangeDiffersAndDefaultUndoesIt)
{
    // `inner` is null for the tracking sub-page, which has no inner tab to choose. "cursor off" is
    // listed under both inner tabs because the box belongs to both comparisons. The radius case
    // uses 31, one step from the 30 that a damaged radius falls back to.
    const struct {
        const char* sub;
        const char* inner;
        const char* what;
        std::function<void(OptionWinRig&)> change;
    } cases[] = {
        {"TabMouseCursor", "TabMouseCurClick", "cursor off", [](OptionWinRig& r) { r.C<plat::TCheckBox>("MouseCursorAddChk")->SetChecked(false); }},
        {"TabMouseCursor", "TabMouseHighlight", "cursor off", [](OptionWinRig& r) { r.C<plat::TCheckBox>("MouseCursorAddChk")->SetChecked(false); }},
        {"TabMouseCursor", "TabMouseCurClick", "marks", [](OptionWinRig& r) { r.C<plat::TCheckBox>("MouseMarkAddChk")->SetChecked(true); }},
        {"TabMouseCursor", "TabMouseCurClick", "rings", [](OptionWinRig& r) { r.C<plat::TCheckBox>("MouseRingsAddChk")->SetChecked(true); }},
        {"TabMouseCursor", "TabMouseCurClick", "sound", [](OptionWinRig& r) { r.C<plat::TCheckBox>("MouseSoundAddChk")->SetChecked(true); }},
        {"TabMouseCursor", "TabMouseHighlight", "highlight", [](OptionWinRig& r) { r.C<plat::TCheckBox>("MouseHighlightChk")->SetChecked(true); }},
        {"TabMouseCursor", "TabMouseHighlight", "radius", [](OptionWinRig& r) { r.C<plat::TTrackBar>("HighlightRadiusTB")->SetPosition(31); }},
        {"TabMouseCursor", "TabMouseHighlight", "colour",
         [](OptionWinRig& r) {
             // Both steps are needed. Setting the index only moves the grid's selection; the
             // mouse-up handler copies the selected cell, here 9 for red, into the swatch.
             r.C<plat::TColorGrid>("HighlightColor")->SetForegroundIndex(9);
             r.win->Mouse().MarkColorMouseUp(r.C<plat::TColorGrid>("HighlightColor"), plat::mbLeft, 0, 0, 0);
         }},
        {"TabMouseTracking", nullptr, "tracking", [](OptionWinRig& r) { r.C<plat::TRadioGroup>("MouseTrackingGp")->SetItemIndex(1); }},
        {"TabMouseTracking", nullptr, "interval", [](OptionWinRig& r) { r.C<plat::TRadioGroup>("MouseTrackingIntervalGp")->SetItemIndex(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rig is shared by the cases, so the settings go back to their defaults before each
        // window opens. Otherwise the check below that nothing differs yet would depend on the
        // case before.
        ResetSettingsToDefaults();
        rig.Open("TabMouse", c.sub);
        if (c.inner)
            rig.win->ChoosePage({}, c.inner);
        ASSERT_EQ(rig.win->VisibleGroup(), kGroupMouse);
        // Checked before the change as well, so that the difference found afterwards can come from
        // nothing but the change.
        EXPECT_FALSE(rig.win->VisibleDiffers());
        c.change(rig);
        EXPECT_TRUE(rig.win->VisibleDiffers());
        Default();
        EXPECT_FALSE(rig.win->VisibleDiffers());
        EXPECT_FALSE(rig.win->DefaultBut->Enabled());
        // Closes without OK, so the case stores nothing, and leaves the rig ready to open the next
        // sub-page.
        rig.Close();
    }
}

TEST_F(MousePages, WhatIsNotComparedNeverDiffers)
{
    OpenCursor();
    // The click does recolour the left swatch, as the next test shows. That swatch is left out of
    // the comparison, so Default stays off for it.
    auto* grid = rig.C<plat::TColorGrid>("MarkColor");
    grid->SetForegroundIndex(12);
    rig.win->Mouse().MarkColorMouseUp(grid, plat::mbLeft, 0, 0, 0);
    EXPECT_FALSE(rig.win->VisibleDiffers()) << "click-mark colours are not compared";
    // The drawing-mode sub-page never differs.
    rig.win->ChoosePage({}, "TabDrawingMode");
    Chk("DrawModeEnabledChk")->SetChecked(false);
    EXPECT_FALSE(rig.win->VisibleDiffers());
}

TEST_F(MousePages, GridButtonsColourTheirSwatchesAndLeaveTheDefaultButton)
{
    OpenCursor();
    auto* grid = rig.C<plat::TColorGrid>("MarkColor");
    // The state is remembered and compared later, so the test does not depend on whether the
    // button starts enabled.
    const bool before = rig.win->DefaultBut->Enabled();
    // Both cells are chosen before the first click, so the mouse button alone decides what is
    // copied: left takes the foreground cell to the left swatch, right takes the background cell
    // to the right swatch.
    grid->SetForegroundIndex(12); // blue
    grid->SetBackgroundIndex(11); // yellow
    rig.win->Mouse().MarkColorMouseUp(grid, plat::mbLeft, 0, 0, 0);
    EXPECT_EQ(rig.C<plat::TShape>("MarkShpL")->BrushColor(), 0xFF0000);
    EXPECT_EQ(rig.C<plat::TShape>("MarkShpR")->BrushColor(), 0x00FF00) << "the right one is untouched";
    rig.win->Mouse().MarkColorMouseUp(grid, plat::mbRight, 0, 0, 0);
    EXPECT_EQ(rig.C<plat::TShape>("MarkShpR")->BrushColor(), 0x00FFFF);
    EXPECT_EQ(rig.win->DefaultBut->Enabled(), before);
    // The highlight grid's other buttons colour nothing.
    auto* hl = rig.C<plat::TColorGrid>("HighlightColor");
    // Red is selected but the button is the right one, so the swatch must keep the highlight's
    // default 0x80FFFF.
    hl->SetForegroundIndex(9);
    rig.win->Mouse().MarkColorMouseUp(hl, plat::mbRight, 0, 0, 0);
    EXPECT_EQ(rig.C<plat::TShape>("HighlightShp")->BrushColor(), 0x80FFFF);
    // OK carries the two mark swatches into the settings, blue for the left button and yellow for
    // the right.
    ASSERT_TRUE(rig.Ok());
    EXPECT_EQ(MarkColorL, 0xFF0000);
    EXPECT_EQ(MarkColorR, 0x00FFFF);
}

TEST_F(MousePages, CursorBoxShowsAndHidesTheClickAndHighlightPages)
{
    OpenCursor();
    EXPECT_TRUE(Visible("PageCtlMouseCursor"));
    EXPECT_FALSE(Visible("MouseMarkPan")) << "marks are off by default";
    EXPECT_FALSE(Visible("MouseSoundPan"));
    // Changing the box in code runs its handler at once, so the inner pages vanish without a
    // further call. The cursor box is on by default, which is why the Default button goes on.
    Chk("MouseCursorAddChk")->SetChecked(false);
    EXPECT_FALSE(Visible("PageCtlMouseCursor"));
    EXPECT_TRUE(rig.win->DefaultBut->Enabled());
    Chk("MouseCursorAddChk")->SetChecked(true);
    EXPECT_TRUE(Visible("PageCtlMouseCursor"));
    // With the cursor box back on, the sound box is what now differs from the defaults and keeps
    // the Default button enabled.
    Chk("MouseSoundAddChk")->SetChecked(true);
    EXPECT_TRUE(Visible("MouseSoundPan"));
    EXPECT_TRUE(rig.win->DefaultBut->Enabled());
}

// The mark previews: the star at (w/2-2, h/2-2) in the swatch colour, the
// ring only with the rings box; Default redraws them without rings.
TEST_F(MousePages, ClickPreviewDrawsTheMarkAndItsRing)
{
    // Two different colours, red and lime in 0x00BBGGRR order, so that a preview drawn with the
    // other button's colour would be noticed.
    MarkColorL = 0x0000FF;
    MarkColorR = 0x00FF00;
    OpenCursor();
    // Looks up the image and its bitmap on each call, so a pixel read after a redraw comes from
    // the current picture.
    auto pixel = [&](const char* image, int x, int y) { return rig.C<plat::TImage>(image)->Picture().Bitmap().GetPixel(x, y); };
    const auto& bmp = rig.C<plat::TImage>("MarkPreviewL")->Picture().Bitmap();
    ASSERT_EQ(bmp.Width(), 48);
    // The mark's centre is (22, 22) in the 48-pixel preview. The star is read at x = 18 and the
    // ring at x = 8, both in row 22.
    const int cx = 48 / 2 - 2, cy = 48 / 2 - 2;
    // Left of the point (the arrow is drawn right of and below it).
    EXPECT_EQ(pixel("MarkPreviewL", cx - 4, cy), 0x0000FF);
    EXPECT_EQ(pixel("MarkPreviewR", cx - 4, cy), 0x00FF00);
    // The ring of radius 15 * 95 / 100 = 14 is not there without rings.
    EXPECT_EQ(pixel("MarkPreviewL", cx - 14, cy), plat::clWhite);
    // The preview is redrawn by the box itself; the same pixel turns from white to the mark's
    // colour.
    Chk("MouseRingsAddChk")->SetChecked(true);
    EXPECT_EQ(pixel("MarkPreviewL", cx - 14, cy), 0x0000FF);
    Default();
    EXPECT_FALSE(Chk("MouseRingsAddChk")->Checked());
    EXPECT_EQ(pixel("MarkPreviewL", cx - 14, cy), plat::clWhite);
}

TEST_F(MousePages, HighlightPreviewFollowsRadiusAndColour)
{
    OpenCursor("TabMouseHighlight");
    auto pixel = [&](int x, int y) { return rig.C<plat::TImage>("HighlightPreview")->Picture().Bitmap().GetPixel(x, y); };
    // The centre is 65. With the starting radius, x = 40 lies inside the circle and x = 30 outside
    // it; a radius of 40 reaches x = 25 and so covers both.
    const int c = 130 / 2;
    // Mask mode over white leaves the circle's colour.
    EXPECT_EQ(pixel(c - 25, c), 0x80FFFF);
    EXPECT_EQ(pixel(c - 35, c), plat::clWhite);
    rig.C<plat::TTrackBar>("HighlightRadiusTB")->SetPosition(40);
    EXPECT_EQ(pixel(c - 35, c), 0x80FFFF);
    auto* grid = rig.C<plat::TColorGrid>("HighlightColor");
    // Cell 10 is lime. As in the other grids, the preview follows the mouse-up and not the mere
    // change of index.
    grid->SetForegroundIndex(10);
    rig.win->Mouse().MarkColorMouseUp(grid, plat::mbLeft, 0, 0, 0);
    EXPECT_EQ(pixel(c - 35, c), 0x00FF00);
}

TEST_F(MousePages, ToolListDrawsItsPicturesAndIsTallerThanThem)
{
    OpenCursor();
    // Starts at 0, so the check below holds only if the handler writes a height through the
    // reference.
    int height = 0;
    rig.win->Mouse().DModeToolsListMeasureItem(rig.C<plat::TListBox>("DModeToolsList"), 0, height);
    EXPECT_GE(height, rig.C<plat::TImageList>("ImageList")->Height() + 4);
    EXPECT_EQ(rig.C<plat::TImageList>("ImageList")->Count(), opt::kDrawingToolCount + 1);
}

// ---- the click sound file

class MouseClickSound : public MousePages {
protected:
    // Holds the sound files of one test. It outlives TearDown, because members are destroyed after
    // that has run.
    testsupport::TempDir dir;
    std::string good, previous;

    // Makes two usable sounds with 200 and 300 bytes of samples, so that ClickSoundSize alone
    // tells which one is loaded. The size counts samples: the file of the first is 244 bytes long,
    // with 44 bytes of headers. If the load fails here, the fatal assertion keeps the test body
    // from running.
    void SetUp() override
    {
        previous = dir.file("previous.wav");
        testsupport::WriteFileBytes(previous, WaveFile(1, std::string(200, '\x10')));
        good = dir.file("new click.wav");
        testsupport::WriteFileBytes(good, WaveFile(1, std::string(300, '\x20')));
        ClickSoundFile = previous;
        LoadClickSound();
        ASSERT_EQ(ClickSoundSize, 200);
    }
    // The loaded sound and its name are globals, so they are dropped here or the next test would
    // start with them.
    void TearDown() override
    {
        FreeClickSound();
        ClickSoundFile.clear();
    }
    // The answer has to be queued before the click, because the handler asks for the file while it
    // runs. An empty path stands for a cancelled dialog.
    void Choose(const std::string& path)
    {
        rig.dialogs.QueueOpenFile(path);
        rig.win->Mouse().MouseWaveFileSetClick(rig.C<plat::TButton>("MouseWaveFileSet"));
    }
    std::string Edit() { return rig.C<plat::TEdit>("MouseWaveFile")->Text(); }
};

TEST_F(MouseClickSound, AFileThatCannotBeUsedKeepsThePreviousOneAndSaysWhy)
{
    // A folder with the extension of a sound: it exists, so a check for existence alone would let
    // it through.
    std::filesystem::create_directories(dir.file("a folder.wav"));
    testsupport::WriteFileBytes(dir.file("text.wav"), "this is not a sound");
    testsupport::WriteFileBytes(dir.file("mp3.wav"), WaveFile(0x55, std::string(100, '\0')));
    // This file lacks the data chunk, and the next has one of length 0. Both must be refused for
    // the same reason.
    testsupport::WriteFileBytes(dir.file("empty.wav"), WaveFile(1, {}, false));
    testsupport::WriteFileBytes(dir.file("nodata.wav"), WaveFile(1, {}));
    const struct {
        std::string file;
        const char* reason;
    } cases[] = {
        {dir.file("missing.wav"), "It cannot be read."},
        {dir.file("a folder.wav"), "It cannot be read."},
        {dir.file("text.wav"), "It is not a WAV sound."},
        {dir.file("mp3.wav"), "It is not in PCM format."},
        {dir.file("empty.wav"), "It holds no sound."},
        {dir.file("nodata.wav"), "It holds no sound."},
    };
    // The real language file, so that the reasons read as the user reads them.
    LanguageFile = rig.home.file("app/Language/English.ini");
    // copy_file throws when the source is missing, so a missing language file ends the test here
    // instead of giving wrong texts later.
    std::filesystem::copy_file(testsupport::BinDir() + "/Language/English.ini", LanguageFile);
    LoadLanguageFile();
    OpenCursor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Forgets the calls of the case before, so that the count of one box below belongs to this
        // file. The answer to that box is queued before Choose, since the box opens inside it.
        rig.dialogs.ClearCalls();
        rig.dialogs.QueueButton(1);
        Choose(c.file);
        EXPECT_EQ(Edit(), previous);
        const auto boxes = rig.dialogs.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        // The box must name the file that was refused, the reason, and the sound that stays in
        // use.
        EXPECT_NE(boxes[0].text.find(c.file), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(c.reason), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("The click sound stays: " + previous), std::string::npos) << boxes[0].text;
    }
    // After six refusals OK has to be silent: the edit still shows the previous name, so nothing
    // is left to complain about.
    rig.dialogs.ClearCalls();
    ASSERT_TRUE(rig.Ok());
    EXPECT_EQ(ClickSoundFile, previous);
    EXPECT_EQ(ClickSoundSize, 200);
    EXPECT_TRUE(rig.dialogs.MessageBoxes().empty());
}

TEST_F(MouseClickSound, AnEditedNameIsCheckedAgainOnOk)
{
    OpenCursor();
    // Typed into the edit, so the check made after the file dialog never sees this name. OK has to
    // check it.
    rig.C<plat::TEdit>("MouseWaveFile")->SetText(dir.file("gone.wav"));
    rig.dialogs.QueueButton(1);
    // A name that cannot be used does not stop OK. The box is shown, the window is accepted and
    // the previous name is kept.
    ASSERT_TRUE(rig.Ok());
    EXPECT_EQ(ClickSoundFile, previous);
    EXPECT_EQ(ClickSoundSize, 200) << "the previous sound is loaded again";
    EXPECT_EQ(rig.dialogs.MessageBoxes().size(), 1u);
}

TEST_F(MouseClickSound, AGoodFileIsTakenAndLoadedAtOnceOnOk)
{
    OpenCursor();
    Choose(good);
    // One call in all means the file dialog alone, without a message box for a good file.
    ASSERT_EQ(rig.dialogs.Calls().size(), 1u);
    EXPECT_EQ(rig.dialogs.Calls()[0].file.filter, "Wave Files (*.wav)|*.wav");
    // The dialog starts from the current sound, split into its folder with a closing slash and its
    // name.
    EXPECT_EQ(rig.dialogs.Calls()[0].file.initialDir, dir.str() + "/");
    EXPECT_EQ(rig.dialogs.Calls()[0].file.fileName, "previous.wav");
    EXPECT_EQ(Edit(), good);
    EXPECT_EQ(ClickSoundFile, previous) << "nothing is stored before OK";
    ASSERT_TRUE(rig.Ok());
    // The stored name and the loaded sound change together on OK: 300 bytes in place of 200.
    EXPECT_EQ(ClickSoundFile, good);
    EXPECT_EQ(ClickSoundSize, 300);
    EXPECT_TRUE(rig.dialogs.MessageBoxes().empty());
}

TEST_F(MouseClickSound, ANameWithoutAFolderStartsInTheProgramFolderAndCancelKeepsIt)
{
    // No folder in the name, and spaces around it: the dialog must get the trimmed name and the
    // program's own folder.
    ClickSoundFile = " Click.wav ";
    OpenCursor();
    Choose(""); // cancelled
    ASSERT_EQ(rig.dialogs.Calls().size(), 1u);
    EXPECT_EQ(rig.dialogs.Calls()[0].file.initialDir, rig.home.str() + "/app/");
    EXPECT_EQ(rig.dialogs.Calls()[0].file.fileName, "Click.wav");
    EXPECT_EQ(rig.dialogs.Calls()[0].file.title, "---") << "the language file's title (missing in the test's language)";
    EXPECT_EQ(Edit(), "Click.wav");
}

// A stored name is a file name only: shell words in it stay letters.
TEST_F(MouseClickSound, NamesAreUsedOnlyAsFiles)
{
    // Passed to a shell, this name would run three touch commands. As a file name it is one valid,
    // if odd, name, and the files those commands would create are looked for at the end.
    const std::string odd = dir.file("$(touch pwned) `touch pwned2`; touch pwned3 #.wav");
    testsupport::WriteFileBytes(odd, WaveFile(1, std::string(64, '\x01')));
    OpenCursor();
    Choose(odd);
    EXPECT_EQ(Edit(), odd);
    rig.win->Mouse().MouseWavePalyButClick(rig.C<plat::TButton>("MouseWavePalyBut"));
    const auto sounds = rig.wave.Sounds();
    // Playing makes two calls: the first, with SND_PURGE, stops what is sounding, and the second
    // starts the file by its exact name without waiting for it to finish.
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_TRUE(sounds[0].flags & plat::SND_PURGE);
    EXPECT_EQ(sounds[1].name, odd);
    EXPECT_EQ(sounds[1].flags, plat::SND_FILENAME | plat::SND_ASYNC | plat::SND_NODEFAULT);
    ASSERT_TRUE(rig.Ok());
    EXPECT_EQ(ClickSoundFile, odd);
    EXPECT_EQ(ClickSoundSize, 64);
    // Looks in the sound's folder and in the current directory, since a relative name given to
    // touch would land in the latter.
    for (const char* f : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(std::filesystem::exists(dir.file(f))) << f;
        EXPECT_FALSE(std::filesystem::exists(f)) << f;
    }
}

TEST_F(MouseClickSound, PlayWithAnEmptyNameStaysSilentAndAnotherButtonPlaysNothing)
{
    ClickSoundFile.clear();
    OpenCursor();
    rig.win->Mouse().MouseWavePalyButClick(rig.C<plat::TButton>("MouseWavePalyBut"));
    const auto sounds = rig.wave.Sounds();
    ASSERT_EQ(sounds.size(), 2u);
    // The empty name is passed on as it is. SND_NODEFAULT is what keeps it silent, because without
    // that flag Windows may play its default sound.
    EXPECT_EQ(sounds[1].name, "");
    EXPECT_TRUE(sounds[1].flags & plat::SND_NODEFAULT);
    // The handler goes by its sender: called for the button that picks a file, it must add no call
    // to the two already counted.
    rig.win->Mouse().MouseWavePalyButClick(rig.C<plat::TButton>("MouseWaveFileSet"));
    EXPECT_EQ(rig.wave.Sounds().size(), 2u);
}

} // namespace
