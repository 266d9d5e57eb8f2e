// The author pages: their pure rules as tables, the group's load, save,
// default and differs on the real layout offscreen, the handlers, the
// pictures that must not replace a good choice, and the preview hooks.
#include "OptionWinRig.h"

#include "support/FakeMainWindow.h"
#include "mainwin/LogoPreviewWin.h"
#include "options/pages/LogoPageRules.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Graphics.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace opttest;

namespace {

TEST(LogoPageRules, ThumbnailFitsThePanelAndIsCentred)
{
    // Each want is {left, top, width, height}. The room is the panel less one pixel on every side,
    // so 102 x 62 leaves 100 x 60. For 600 x 100 the width becomes 100, the height 100 * 100 / 600
    // = 16 after truncation, and the top 1 + (60 - 16) / 2 = 23.
    struct Case {
        int w, h, panelW, panelH;
        opt::ThumbnailRect want;
    } cases[] = {
        {600, 100, 102, 62, {1, 23, 100, 16}},   // wide: the width is the room
        {100, 600, 102, 62, {46, 1, 10, 60}},    // tall: the height is the room
        {50, 40, 182, 162, {66, 61, 50, 40}},    // small: its own size
        {180, 160, 182, 162, {1, 1, 180, 160}},  // exactly the room
        {181, 10, 182, 162, {1, 76, 180, 9}},    // one over: 180 wide, not 179
        {1, 1, 182, 162, {90, 80, 1, 1}},
        {0, 0, 182, 162, {0, 0, 0, 0}},          // no picture
        {60000, 1, 182, 162, {1, 81, 180, 0}},   // a sliver truncates to nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(opt::FitLogoThumbnail(c.w, c.h, c.panelW, c.panelH), c.want) << c.w << "x" << c.h;
}

// A bare slash stands for the system's date separator, so choosing "System" keeps it, while
// choosing "/" has to quote it to get a literal slash. Both rules trim the format and the
// separator first, as the last row shows.
TEST(LogoPageRules, DateSeparatorSwitchesBackAndForth)
{
    struct Case {
        const char* format;
        const char* separator;
        const char* chosen;   // from the list
        const char* switched; // on an edited format
    } cases[] = {
        {"dd/mm/yy", "-", "dd-mm-yy", "dd-mm-yy"},
        {"dd/mm/yy", ".", "dd.mm.yy", "dd.mm.yy"},
        {"dd/mm/yy", "/", "dd'/'mm'/'yy", "dd'/'mm'/'yy"},
        {"dd/mm/yy", "System", "dd/mm/yy", "dd/mm/yy"},
        {"dd/mm/yy", "system", "dd/mm/yy", "dd/mm/yy"},
        {"dd/mm/yy", "", "dd/mm/yy", "dd/mm/yy"},     // no separator: unchanged
        {"  yyyy/mm/dd ", " - ", "yyyy-mm-dd", "yyyy-mm-dd"},
    };
    // Both rules get the same input and must agree here, because an unedited format from the list
    // is also a valid edited format.
    for (const Case& c : cases) {
        EXPECT_EQ(opt::DateFormatWithSeparator(c.format, c.separator), c.chosen) << c.format << " " << c.separator;
        EXPECT_EQ(opt::SwitchDateSeparator(c.format, c.separator), c.switched) << c.format << " " << c.separator;
    }
    // Switching an edited format through every separator and back.
    std::string f = opt::DateFormatWithSeparator("dd/mm/yy", "-");
    // Each step has to recognise what the step before it wrote: the dots, the quoted slashes, the
    // bare slashes and the dashes. If one form were not recognised, the format would stick there
    // and the last "." would not give dd.mm.yy.
    for (const char* sep : {".", "/", "System", "-", "/", "."})
        f = opt::SwitchDateSeparator(f, sep);
    EXPECT_EQ(f, "dd.mm.yy");
    EXPECT_EQ(opt::SwitchDateSeparator("dd'/'mm'/'yy", "-"), "dd-mm-yy") << "the quoted slash is one separator";
}

// The last two letters of a button's name give its cell: L, C, R are columns 0 to 2 and T, C, B
// are rows 0 to 2. LogoPositionCB is therefore column 1, row 2. Unknown letters, or a name shorter
// than two letters, are refused.
TEST(LogoPageRules, GridCellsAndSwatches)
{
    struct Cell {
        const char* name;
        bool ok;
        int column, row;
    } cells[] = {
        {"LogoPositionLT", true, 0, 0}, {"LogoPositionCB", true, 1, 2}, {"DatePositionRC", true, 2, 1},
        {"DatePositionRB", true, 2, 2}, {"LogoPositionXX", false, 0, 0}, {"B", false, 0, 0},
    };
    for (const Cell& c : cells) {
        int col = -1, row = -1;
        EXPECT_EQ(opt::GridCell(c.name, col, row), c.ok) << c.name;
        // The cell is compared only after a success, so callers must not count on the column and
        // row left behind by a refused name.
        if (c.ok) {
            EXPECT_EQ(std::make_pair(col, row), std::make_pair(c.column, c.row)) << c.name;
        }
    }
    using F = opt::SwatchFollowUp;
    // Nothing and NotASwatch are different answers: DModeShp is a swatch whose new colour needs no
    // further step, while OsdScreenShape and an empty name are no swatches at all.
    const std::pair<const char*, F> swatches[] = {
        {"MarkShpL", F::ClickPreview},        {"MarkShpR", F::ClickPreview},       {"HighlightShp", F::Highlight},
        {"DModeShp", F::Nothing},             {"LogoFontShp", F::LogoFont},        {"DateFontShp", F::DateFont},
        {"LogoStrShadowShp", F::AuthorPage},  {"LogoStrOutlineShp", F::AuthorPage}, {"DateStrShadowShp", F::AuthorPage},
        {"DateStrOutlineShp", F::AuthorPage}, {"OsdScreenShape", F::NotASwatch},   {"", F::NotASwatch},
    };
    for (const auto& [name, want] : swatches)
        EXPECT_EQ(opt::SwatchFollowUpOf(name), want) << name;
}

// Every test starts by writing the global settings, then opens the option window, drives it by
// control names or by calling handlers directly, and reads the globals back after OK. The settings
// must be written before the window opens, because loading is what copies them into the controls.
class AuthorPages : public ::testing::Test {
protected:
    void SetUp() override { InstallMainWindowServices(&main); }
    void TearDown() override
    {
        // The window closes while the services still point at main. The pointer is withdrawn next,
        // since main is a member and ends with the fixture.
        rig.Close();
        InstallMainWindowServices(nullptr);
    }

    // A picture file of one colour.
    std::string Picture(const std::string& name, int w, int h, QRgb color, const char* format = "PNG")
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(color);
        const std::string path = rig.home.str() + "/" + name;
        // This is EXPECT and not ASSERT because a fatal assertion returns without a value, which a
        // function returning a string cannot do.
        EXPECT_TRUE(img.save(QString::fromStdString(path), format));
        return path;
    }
    // The author page on one inner page; the page change a click makes.
    void ShowInner(const std::string& sub, const std::string& inner = {})
    {
        // The outer page is chosen first and the inner page second. With an empty inner name the
        // second step is skipped, and the outer page keeps whatever it shows.
        rig.Show("TabAuthor", sub);
        if (!inner.empty())
            rig.Show("TabAuthor", inner);
    }
    template <class T>
    T* C(const std::string& n)
    {
        return rig.C<T>(n);
    }
    // The button shows whether the window re-evaluated itself after a change, whereas
    // VisibleDiffers computes the answer at the moment it is asked.
    bool DefaultEnabled() { return rig.win->DefaultBut->Enabled(); }
    // Where the placement rule puts the preview beside the window as it stands now.
    PreviewPlacement Expected(bool shown = true)
    {
        // The sizes and positions are read at the time of the call, so the result is only good
        // until either window moves. LogoPreviewWin must exist already.
        PreviewPlaceInput in{rig.win->Left(), rig.win->Top(), rig.win->Width(), rig.win->Height(),
                             LogoPreviewWin->Width(), LogoPreviewWin->Height(), plat::Screen().Width(),
                             plat::Screen().Height(), shown};
        return PlacePreview(in);
    }

    // The order matters: rig is declared after main, so it is built later and destroyed earlier.
    testsupport::FakeMainWindow main;
    OptionWinRig rig;
};

TEST_F(AuthorPages, LoadShowsTheSettingsAndSaveStoresThemTrimmed)
{
    // The values differ from the page defaults where a mix-up could hide, and the texts carry
    // outer blanks to show the trimming.
    LogoAdd = true;
    LogoText = "  My channel  ";
    LogoImageOpacity = 70;
    LogoImageScale = 150;
    // Column 2 and row 1 are the cell RC, which is why LogoPositionRC carries the mark below.
    LogoAlignH = 2;
    LogoAlignV = 1;
    LogoTextVertPos = 0;
    LogoTextShadowColor = 0x123456;
    LogoFontName = " DejaVu Serif ";
    LogoFontSize = 20;
    LogoFontColor = 0x00FF00;
    LogoFontStyle = 1 | 4;
    DateStampAdd = true;
    DateStampType = 3;
    DateFormat = "dd.mm.yyyy";
    TimeFormat = "hh:nn";
    DateEdgeMarginX = 40;
    MediaTitle = " Title ";
    MediaInformation = "info";
    rig.Open("TabAuthor", "TabAuthorLogo");
    // The group's controls hold the settings only once it is loaded, so the checks below would
    // mean nothing without this.
    ASSERT_TRUE(rig.win->Loaded(kGroupLogo));
    EXPECT_EQ(C<plat::TEdit>("LogoString")->Text(), "My channel");
    EXPECT_EQ(C<plat::TSpinEdit>("LogoImgOpacity")->Value(), 70);
    EXPECT_EQ(C<plat::TTrackBar>("LogoImgOpacity_TBar")->Position(), 70) << "the pair follows";
    EXPECT_EQ(C<plat::TRadioGroup>("LogoHorzGp")->ItemIndex(), 2);
    EXPECT_EQ(C<plat::TButton>("LogoPositionRC")->Caption(), "O");
    EXPECT_EQ(C<plat::TButton>("LogoPositionLT")->Caption(), "");
    EXPECT_EQ(C<plat::TComboBox>("LogoStrVertPosCom")->ItemIndex(), 0);
    EXPECT_EQ(C<plat::TShape>("LogoStrShadowShp")->BrushColor(), 0x123456u);
    EXPECT_EQ(C<plat::TLabel>("LogoStrPreview")->FontName(), "DejaVu Serif");
    EXPECT_EQ(C<plat::TShape>("LogoFontShp")->BrushColor(), 0x00FF00u);
    EXPECT_EQ(C<plat::TRadioGroup>("DateStrTypeGp")->ItemIndex(), 3);
    // The stamp's formats are fixed and their choosers hidden.
    EXPECT_EQ(C<plat::TEdit>("DateFormatEdit")->Text(), "mm'/'dd'/'yyyy");
    EXPECT_EQ(C<plat::TEdit>("TimeFormatEdit")->Text(), "AM/PM hh:nn:ss");
    for (const char* hidden : {"DateFormatCap", "TimeFormatCap", "DateFormatCom", "TimeFormatCom", "DateSeparatorCom",
                               "DateFormatEdit", "TimeFormatEdit"})
        EXPECT_FALSE(C<plat::TControl>(hidden)->Visible()) << hidden;
    EXPECT_EQ(C<plat::TEdit>("CapTitle")->Text(), "Title");

    // These blanks are typed after loading, so only the trimming done on save can remove them. The
    // blanks around the title were already gone when the page loaded.
    C<plat::TEdit>("LogoString")->SetText("  New text ");
    C<plat::TEdit>("CapAuthor")->SetText(" Me ");
    C<plat::TSpinEdit>("LogoMarginX")->SetValue(33);
    ASSERT_TRUE(rig.Ok());
    EXPECT_EQ(LogoText, "New text");
    EXPECT_EQ(MediaTitle, "Title");
    EXPECT_EQ(MediaAuthor, "Me");
    EXPECT_EQ(MediaInformation, "info");
    EXPECT_EQ(LogoEdgeMarginX, 33);
    // From here on the values were not touched on the page. They have to survive the trip through
    // the controls and back unchanged.
    EXPECT_EQ(LogoImageOpacity, 70);
    EXPECT_EQ(LogoImageScale, 150);
    EXPECT_EQ(LogoAlignH, 2);
    EXPECT_EQ(LogoAlignV, 1);
    EXPECT_EQ(LogoTextVertPos, 0);
    EXPECT_EQ(LogoTextShadowColor, 0x123456);
    EXPECT_EQ(LogoFontName, "DejaVu Serif");
    EXPECT_EQ(LogoFontSize, 20);
    EXPECT_EQ(LogoFontColor, 0x00FF00);
    EXPECT_EQ(LogoFontStyle, 1 | 4);
    EXPECT_EQ(DateStampType, 3);
    EXPECT_EQ(DateEdgeMarginX, 40);
    EXPECT_EQ(DateFormat, "mm'/'dd'/'yyyy") << "the stored format is replaced by the fixed one";
    EXPECT_EQ(TimeFormat, "AM/PM hh:nn:ss");
}

TEST_F(AuthorPages, AnEmptyFontFaceStaysEmptyUntilAFontIsPicked)
{
    // An empty face has to come back empty. Storing the face the controls happen to show would
    // turn "no choice" into a choice by merely pressing OK.
    LogoFontName = "";
    DateFontName = "";
    rig.Open("TabAuthor", "TabAuthorLogo");
    plat::TFont picked;
    picked.Name = "DejaVu Sans Mono";
    picked.Size = 14;
    picked.Style = plat::TFont::Bold;
    rig.dialogs.QueueFont(picked);
    // One handler serves both font buttons and tells them apart by the sender, so passing
    // DateFontSet must change the date font and leave the logo font alone.
    rig.win->Logo().LogoFontSetClick(C<plat::TButton>("DateFontSet"));
    ASSERT_TRUE(rig.Ok());
    EXPECT_EQ(LogoFontName, "") << "the untouched text logo font";
    EXPECT_EQ(DateFontName, "DejaVu Sans Mono");
    EXPECT_EQ(DateFontSize, 14);
    EXPECT_EQ(DateFontStyle, 1);
    EXPECT_EQ(DateFontColor, 0xFF0000) << "the font picker keeps the colour";
}

TEST_F(AuthorPages, DiffersAndDefaultFollowTheVisibleInnerPage)
{
    // Opacity 50, lighting 0, the text shadow and date type 0 are all off their page defaults, so
    // each page has something to report once its show box is checked.
    LogoAdd = false;
    DateStampAdd = false;
    LogoImageOpacity = 50;
    LogoImageLighting = 0;
    LogoTextShadow = true;
    DateStampType = 0;
    rig.Open("TabAuthor", "TabAuthorLogo");
    // The show box unchecked: the image page never differs; Default still resets it.
    ShowInner("TabAuthorLogo", "TabAuthorLogoImage");
    // The opacity is 50 and the default 100, yet the page counts as unchanged while the logo is
    // not shown.
    EXPECT_FALSE(rig.win->VisibleDiffers());
    rig.win->DefaultButClick(nullptr);
    EXPECT_EQ(C<plat::TSpinEdit>("LogoImgOpacity")->Value(), 100);
    EXPECT_EQ(C<plat::TRadioGroup>("LogoImgLightingGp")->ItemIndex(), 2);
    EXPECT_TRUE(C<plat::TCheckBox>("LogoStrShadowChk")->Checked()) << "another inner page is left alone";

    // Checking the box makes the comparison count again. The reset just before has already brought
    // the page to its defaults, so the button stays disabled until the invert box changes.
    C<plat::TCheckBox>("LogoStrAddChk")->SetChecked(true);
    EXPECT_FALSE(DefaultEnabled()) << "the image page is at its defaults now";
    C<plat::TCheckBox>("LogoImgInvertChk")->SetChecked(true);
    EXPECT_TRUE(DefaultEnabled());

    // The text page: shadow differs; Default clears it and hides its panel.
    ShowInner("TabAuthorLogo", "TabAuthorLogoText");
    EXPECT_TRUE(rig.win->VisibleDiffers());
    rig.win->DefaultButClick(nullptr);
    EXPECT_FALSE(C<plat::TCheckBox>("LogoStrShadowChk")->Checked());
    EXPECT_FALSE(C<plat::TControl>("PanLogoStrShadow")->Visible());
    EXPECT_FALSE(DefaultEnabled());
    EXPECT_TRUE(C<plat::TCheckBox>("LogoImgInvertChk")->Checked()) << "the image page keeps its change";

    // The position page's defaults are bottom right, not the settings' top left.
    ShowInner("TabAuthorLogo", "TabAuthorLogoPos");
    EXPECT_TRUE(rig.win->VisibleDiffers());
    rig.win->DefaultButClick(nullptr);
    EXPECT_EQ(C<plat::TRadioGroup>("LogoHorzGp")->ItemIndex(), 2);
    EXPECT_EQ(C<plat::TRadioGroup>("LogoVertGp")->ItemIndex(), 2);
    EXPECT_EQ(C<plat::TButton>("LogoPositionRB")->Caption(), "O");
    EXPECT_EQ(C<plat::TComboBox>("LogoStrVertPosCom")->ItemIndex(), 2);
    EXPECT_FALSE(rig.win->VisibleDiffers());

    // The date pages: nothing differs while the stamp is off.
    ShowInner("TabAuthorDate", "TabAuthorDateFormat");
    EXPECT_FALSE(rig.win->VisibleDiffers());
    // Type 0 was loaded long before this, but it only counts as a difference from the moment the
    // stamp is switched on.
    C<plat::TCheckBox>("DateStrAddChk")->SetChecked(true);
    EXPECT_TRUE(DefaultEnabled()) << "type 0 is not the page's default";
    rig.win->DefaultButClick(nullptr);
    EXPECT_EQ(C<plat::TRadioGroup>("DateStrTypeGp")->ItemIndex(), 1);
    ShowInner("TabAuthorDate", "TabAuthorDatePos");
    rig.win->DefaultButClick(nullptr);
    // Column 0 and row 2 are bottom left, so the date's default corner is not the logo's, which is
    // bottom right.
    EXPECT_EQ(C<plat::TRadioGroup>("DateHorzGp")->ItemIndex(), 0);
    EXPECT_EQ(C<plat::TRadioGroup>("DateVertGp")->ItemIndex(), 2);
    EXPECT_EQ(C<plat::TButton>("DatePositionLB")->Caption(), "O");

    // Media information never differs and Default leaves it alone.
    ShowInner("TabAuthorCopyright");
    C<plat::TEdit>("CapTitle")->SetText("kept");
    EXPECT_FALSE(rig.win->VisibleDiffers());
    rig.win->DefaultButClick(nullptr);
    EXPECT_EQ(C<plat::TEdit>("CapTitle")->Text(), "kept");
}

TEST_F(AuthorPages, PositionGridsMarkOneButtonAndSetTheirGroups)
{
    rig.Open("TabAuthor", "TabAuthorLogo");
    // The same handler serves the buttons of both grids. The sender's name decides the grid and
    // the cell, so CB sets column 1 and row 2 of the logo groups only.
    rig.win->Logo().LogoPositionLTClick(C<plat::TButton>("LogoPositionCB"));
    EXPECT_EQ(C<plat::TRadioGroup>("LogoHorzGp")->ItemIndex(), 1);
    EXPECT_EQ(C<plat::TRadioGroup>("LogoVertGp")->ItemIndex(), 2);
    // Counting all nine captions catches an old mark that was not cleared, which looking at the
    // new button alone would miss.
    int marked = 0;
    for (const char* pos : {"LT", "CT", "RT", "LC", "CC", "RC", "LB", "CB", "RB"})
        marked += C<plat::TButton>(std::string("LogoPosition") + pos)->Caption() == "O";
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(C<plat::TButton>("LogoPositionCB")->Caption(), "O");
    EXPECT_EQ(C<plat::TButton>("DatePositionLT")->Caption(), "O") << "the date grid is its own";
    rig.win->Logo().LogoPositionLTClick(C<plat::TButton>("DatePositionRC"));
    EXPECT_EQ(C<plat::TRadioGroup>("DateHorzGp")->ItemIndex(), 2);
    EXPECT_EQ(C<plat::TRadioGroup>("DateVertGp")->ItemIndex(), 1);
    EXPECT_EQ(C<plat::TButton>("DatePositionRC")->Caption(), "O");
    EXPECT_EQ(C<plat::TButton>("DatePositionLT")->Caption(), "");
    EXPECT_EQ(C<plat::TRadioGroup>("LogoHorzGp")->ItemIndex(), 1) << "the logo grid is untouched";
}

TEST_F(AuthorPages, FormatChoosersApplyTheSeparatorRule)
{
    // The handlers are called directly, without going through the combo boxes' own events. Save
    // stores what the edits hold at that time, so the formats put there on loading are only the
    // starting text.
    rig.Open("TabAuthor", "TabAuthorDate");
    auto* format = C<plat::TComboBox>("DateFormatCom");
    auto* sep = C<plat::TComboBox>("DateSeparatorCom");
    format->SetItemIndex(format->IndexOf("dd/mm/yy"));
    sep->SetItemIndex(sep->IndexOf("-"));
    // The format handler also reads the separator box, so dd/mm/yy with "-" reaches the edit as
    // dd-mm-yy.
    rig.win->Logo().DateFormatComChange(format);
    EXPECT_EQ(C<plat::TEdit>("DateFormatEdit")->Text(), "dd-mm-yy");
    for (auto [s, want] : {std::pair{".", "dd.mm.yy"}, {"/", "dd'/'mm'/'yy"}, {"System", "dd/mm/yy"}}) {
        sep->SetItemIndex(sep->IndexOf(s));
        // Each pass works on the text left by the pass before, so the last one must turn the
        // quoted slashes back into bare ones.
        rig.win->Logo().DateSeparatorComChange(sep);
        EXPECT_EQ(C<plat::TEdit>("DateFormatEdit")->Text(), want) << s;
    }
    auto* time = C<plat::TComboBox>("TimeFormatCom");
    time->SetItemIndex(time->IndexOf("System"));
    rig.win->Logo().TimeFormatComChange(time);
    ASSERT_TRUE(rig.Ok());
    EXPECT_EQ(DateFormat, "dd/mm/yy");
    EXPECT_EQ(TimeFormat, "") << "\"System\" stores the system's own format";
}

TEST_F(AuthorPages, SwatchesTakeAChosenColourAndCancelChangesNothing)
{
    rig.Open("TabAuthor", "TabAuthorLogo");
    ShowInner("TabAuthorLogo", "TabAuthorLogoText");
    C<plat::TCheckBox>("LogoStrAddChk")->SetChecked(true);
    std::vector<std::string> mouseSwatches;
    // None of the swatches clicked below belongs to the mouse highlight, so this hook has to stay
    // silent to the end.
    rig.win->MouseSwatchChanged = [&](const std::string& s) { mouseSwatches.push_back(s); };
    auto* font = C<plat::TShape>("LogoFontShp");
    const plat::TColor before = font->BrushColor();
    // An empty answer plays a cancelled colour dialog. The swatch must keep its colour and the
    // Default button must stay disabled.
    rig.dialogs.QueueColor(std::nullopt);
    rig.win->Logo().MarkShpLMouseDown(font, plat::mbLeft, 0, 1, 1);
    EXPECT_EQ(font->BrushColor(), before);
    EXPECT_FALSE(DefaultEnabled());
    rig.dialogs.QueueColor(0x00AA55);
    // The right button opens the dialog just as the left one did. The new colour has to reach the
    // sample label as well as the swatch.
    rig.win->Logo().MarkShpLMouseDown(font, plat::mbRight, 0, 1, 1);
    EXPECT_EQ(font->BrushColor(), 0x00AA55u);
    EXPECT_EQ(C<plat::TLabel>("LogoStrPreview")->FontColor(), 0x00AA55);
    rig.dialogs.QueueColor(0x0000FF);
    rig.win->Logo().MarkShpLMouseDown(C<plat::TShape>("LogoStrOutlineShp"), plat::mbLeft, 0, 1, 1);
    EXPECT_TRUE(DefaultEnabled()) << "the outline colour is not the page's default";
    // Not a swatch: no dialog at all (an unscripted one would fail the test).
    rig.win->Logo().MarkShpLMouseDown(C<plat::TShape>("OsdScreenShape"), plat::mbLeft, 0, 1, 1);
    // The sender here is a button and not a shape, so the handler must look at what it was given
    // before treating it as a swatch.
    rig.win->Logo().MarkShpLMouseDown(C<plat::TButton>("LogoFontSet"), plat::mbLeft, 0, 1, 1);
    EXPECT_TRUE(mouseSwatches.empty());
    ASSERT_TRUE(rig.Ok());
    EXPECT_EQ(LogoFontColor, 0x00AA55);
    EXPECT_EQ(LogoTextOutlineColor, 0x0000FF);
    EXPECT_TRUE(rig.dialogs.AllAnswersUsed());
}

TEST_F(AuthorPages, ChosenPictureShowsAsAFittedThumbnailAndReachesTheCapture)
{
    rig.Open("TabAuthor", "TabAuthorLogo");
    // A file dialog can change the working directory, which would shift every relative path in the
    // program, so it is compared after the choice.
    const std::filesystem::path cwd = std::filesystem::current_path();
    const std::string wide = Picture("wide.png", 600, 100, qRgb(255, 0, 0));
    rig.dialogs.QueueOpenFile(wide);
    rig.win->Logo().LogoImageFileSetClick(C<plat::TButton>("LogoImageFileSet"));
    ASSERT_EQ(rig.dialogs.Calls().size(), 1u);
    const plat::FileDialogParams& asked = rig.dialogs.Calls()[0].file;
    EXPECT_EQ(asked.initialDir, rig.home.str() + "/app/") << "no folder in the edit: the program folder";
    EXPECT_EQ(asked.filter.rfind("Bitmap Files (*.bmp)|*.bmp", 0), 0u);
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    EXPECT_EQ(C<plat::TEdit>("LogoImageFile")->Text(), wide);
    auto* thumb = C<plat::TImage>("LogoImgPreview");
    // 182 x 162 panel: 180 x 30, centred.
    EXPECT_EQ(thumb->Width(), 180);
    // The room is 180 x 160, so 600 x 100 becomes 180 wide and 100 * 180 / 600 = 30 high, with the
    // top at 1 + (160 - 30) / 2 = 66. Only the control is shrunk; the picture in it keeps its 600
    // pixels.
    EXPECT_EQ(thumb->Height(), 30);
    EXPECT_EQ(thumb->Left(), 1);
    EXPECT_EQ(thumb->Top(), 66);
    EXPECT_EQ(thumb->Picture().Width(), 600);

    // The next dialog starts in the picture's folder.
    rig.dialogs.QueueOpenFile("");
    // The empty answer is a cancelled dialog, after which the edit must still hold the first
    // picture for the saved path below. The handler also has to work without a sender.
    rig.win->Logo().LogoImageFileSetClick(nullptr);
    EXPECT_EQ(rig.dialogs.Calls()[1].file.initialDir, rig.home.str() + "/");
    EXPECT_EQ(rig.dialogs.Calls()[1].file.fileName, "wide.png");

    C<plat::TSpinEdit>("LogoImgResize")->SetValue(50);
    C<plat::TCheckBox>("LogoStrAddChk")->SetChecked(true);
    ASSERT_TRUE(rig.Ok());
    EXPECT_EQ(LogoImagePath, wide);
    // The capture's picture is rebuilt at once with the new scale.
    EXPECT_EQ(main.logo.Width(), 300);
    EXPECT_EQ(main.logo.Height(), 50);
}

TEST_F(AuthorPages, APictureThatCannotBeUsedLeavesThePreviousChoiceAndSaysSo)
{
    const std::string good = Picture("good.bmp", 40, 20, qRgb(0, 0, 255), "BMP");
    LogoImagePath = good;
    rig.Open("TabAuthor", "TabAuthorLogo");
    ASSERT_EQ(C<plat::TImage>("LogoImgPreview")->Picture().Width(), 40);
    const std::string dir = rig.home.str() + "/";
    std::ofstream(dir + "notes.bmp") << "this is not a picture";
    // A BMP whose header claims 40000 x 40000 and whose rows are missing.
    {
        std::ifstream in(good, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // A BMP keeps its width at byte 18 and its height at byte 22, low byte first, so 40 9C 00
        // 00 reads as 0x9C40 = 40000. At four bytes a pixel such a picture would need 6.4 GB, so
        // the header's word must not decide an allocation.
        const unsigned char big[8] = {0x40, 0x9C, 0, 0, 0x40, 0x9C, 0, 0};
        bytes.replace(18, 8, reinterpret_cast<const char*>(big), 8);
        std::ofstream(dir + "liar.bmp", std::ios::binary) << bytes;
    }
    // A PNG claiming 60000 x 60000.
    {
        Picture("liar.png", 2, 2, qRgb(0, 0, 0));
        // Opening for both reading and writing changes the bytes in place; opening for writing
        // alone would empty the file.
        std::fstream f(dir + "liar.png", std::ios::in | std::ios::out | std::ios::binary);
        // A PNG keeps its width at byte 16 and its height right after it, high byte first, so 00
        // 00 EA 60 is 60000.
        const unsigned char size[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
        f.seekp(16);
        f.write(reinterpret_cast<const char*>(size), 8);
    }
    // A pipe: read as a file only, never waited on.
    ASSERT_EQ(::mkfifo((dir + "pipe.bmp").c_str(), 0600), 0);
    for (const std::string& bad : {dir + "notes.bmp", dir + "liar.bmp", dir + "liar.png", dir + "missing.bmp",
                                   dir + "pipe.bmp", rig.home.str()}) {
        // Clearing the recorded calls lets the count of message boxes below stand for this one
        // file. The last entry in the list is a folder, which must be refused like the rest.
        rig.dialogs.ClearCalls();
        rig.dialogs.QueueOpenFile(bad);
        // This answers the error box; it has to be queued before the click, because the handler
        // shows the box before it returns.
        rig.dialogs.QueueButton(plat::IDOK);
        rig.win->Logo().LogoImageFileSetClick(C<plat::TButton>("LogoImageFileSet"));
        const auto boxes = rig.dialogs.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << bad;
        EXPECT_NE(boxes[0].text.find(bad), std::string::npos) << boxes[0].text;
        EXPECT_EQ(boxes[0].kind, plat::MsgKindError);
        EXPECT_EQ(C<plat::TEdit>("LogoImageFile")->Text(), good) << bad;
        EXPECT_EQ(C<plat::TImage>("LogoImgPreview")->Picture().Width(), 40) << bad;
    }
    // A stored name that is not a picture shows an empty thumbnail; one
    // that looks like a command is only ever a file name.
    for (const std::string& stored : {dir + "notes.bmp", "$(touch " + dir + "ran);`touch " + dir + "ran`.bmp"}) {
        // The window must be closed before the setting changes, since the stored path is read when
        // the page loads.
        rig.Close();
        LogoImagePath = stored;
        rig.Open("TabAuthor", "TabAuthorLogo");
        EXPECT_TRUE(C<plat::TImage>("LogoImgPreview")->Picture().Empty()) << stored;
        EXPECT_EQ(C<plat::TEdit>("LogoImageFile")->Text(), stored);
        ASSERT_TRUE(rig.Ok());
        EXPECT_TRUE(main.logo.Empty()) << "the capture's picture stays empty";
        rig.Close();
        // The window is opened again so that the clear button below has a page to work on after
        // the last pass.
        rig.Open("TabAuthor", "TabAuthorLogo");
    }
    // The file "ran" would exist if a shell had ever been given the stored name.
    EXPECT_FALSE(std::filesystem::exists(dir + "ran"));
    rig.win->Logo().LogoImageClearClick(nullptr);
    EXPECT_EQ(C<plat::TEdit>("LogoImageFile")->Text(), "");
    EXPECT_TRUE(rig.system.Started().empty() && rig.system.Opened().empty()) << "no file name reaches a program or the desktop";
}

TEST_F(AuthorPages, ThePreviewFollowsThePageAndTheShowBoxes)
{
    LogoAdd = true;
    LogoAlignH = 1;
    LogoText = "abc";
    rig.Open();
    EXPECT_EQ(LogoPreviewWin, nullptr) << "not made before the author page shows";
    // A known place and size make the expected spot easy to work out: the preview's left should be
    // near 10 + 600 = 610.
    rig.win->SetBounds(10, 100, 600, 450);
    rig.Show("TabAuthor", "TabAuthorLogo");
    ASSERT_NE(LogoPreviewWin, nullptr);
    EXPECT_TRUE(LogoPreviewWin->Visible());
    // (The offscreen platform reports a moved window's left a frame's width off.)
    EXPECT_NEAR(LogoPreviewWin->Left(), rig.win->Left() + rig.win->Width(), 3) << "beside the option window";
    EXPECT_NEAR(LogoPreviewWin->Top(), rig.win->Top() + rig.win->Height() - LogoPreviewWin->Height() - 40, 3);
    EXPECT_TRUE(LogoPreviewWin->State().logoShown);
    EXPECT_EQ(LogoPreviewWin->State().logoHorz, 1);
    EXPECT_EQ(LogoPreviewWin->State().logoText, "abc");
    EXPECT_EQ(LogoPreviewWin->State().dateFormat, "mm'/'dd'/'yyyy");

    // A change on the page reaches the preview before it is saved.
    C<plat::TEdit>("LogoString")->SetText("xyz");
    EXPECT_EQ(LogoPreviewWin->State().logoText, "xyz");
    // RB is column 2 and row 2. The click must reach the preview through the page's change path
    // and not wait for a save.
    rig.win->Logo().LogoPositionLTClick(C<plat::TButton>("LogoPositionRB"));
    EXPECT_EQ(LogoPreviewWin->State().logoHorz, 2);
    EXPECT_EQ(LogoPreviewWin->State().logoVert, 2);

    // Moved by the user, it stays where it was put.
    LogoPreviewWin->SetBounds(50, 60, LogoPreviewWin->Width(), LogoPreviewWin->Height());
    rig.Show("TabVideo");
    EXPECT_FALSE(LogoPreviewWin->Visible()) << "another page hides it";
    // Coming back to the author page must show the same window at left 50 and not place it again,
    // which would undo the user's move.
    rig.Show("TabAuthor", "TabAuthorDate");
    EXPECT_TRUE(LogoPreviewWin->Visible());
    EXPECT_EQ(LogoPreviewWin->Left(), 50);
    C<plat::TCheckBox>("LogoStrAddChk")->SetChecked(false);
    EXPECT_FALSE(LogoPreviewWin->Visible()) << "both show boxes unchecked";
    C<plat::TCheckBox>("DateStrAddChk")->SetChecked(true);
    EXPECT_TRUE(LogoPreviewWin->Visible());
    EXPECT_TRUE(LogoPreviewWin->State().dateShown);
    EXPECT_FALSE(LogoPreviewWin->State().logoShown);
    // The date box is still checked here, so it is the page itself that hides the preview.
    rig.Show("TabAuthor", "TabAuthorCopyright");
    EXPECT_FALSE(LogoPreviewWin->Visible());
    rig.Close();
    EXPECT_EQ(LogoPreviewWin, nullptr) << "freed with the option window";
}

TEST_F(AuthorPages, BeforeTheFirstShowThePreviewIsPlacedAgainLater)
{
    LogoAdd = true;
    // The window is built by hand so that the page change runs before FormShow, an order that a
    // normal open does not give. Storing it in rig.win lets TearDown close it.
    rig.win = new TOptionWin(nullptr, rig.Hooks());
    rig.win->ChoosePage("TabAuthor", "TabAuthorLogo");
    rig.win->PageCtlChange(rig.win->PageCtl);
    ASSERT_NE(LogoPreviewWin, nullptr);
    EXPECT_FALSE(LogoPreviewWin->Visible()) << "not shown before the option window";
    EXPECT_TRUE(rig.win->LogoPreviewPlacePending);
    EXPECT_EQ(LogoPreviewWin->Left(), Expected(false).previewLeft) << "as if the option window stood centred";
    rig.win->SetBounds(10, 100, 600, 450);
    // The wanted placement is worked out before the show, because placing can move the option
    // window too and a later reading would start from the moved position.
    const PreviewPlacement want = Expected();
    rig.win->FormShow(rig.win);
    // The first timer is fired by hand, so the test does not wait for it. The pending placement
    // has to be done by the time this returns.
    rig.win->FirstTimerTimer(nullptr);
    EXPECT_FALSE(rig.win->LogoPreviewPlacePending);
    EXPECT_TRUE(LogoPreviewWin->Visible());
    EXPECT_NEAR(LogoPreviewWin->Left(), want.previewLeft, 3);
    EXPECT_NEAR(rig.win->Left(), want.optionLeft, 3);
}

TEST_F(AuthorPages, ThePreviewDrawsTheChosenLogoWithThePagesOpacityClippedToItsSurface)
{
    LogoAdd = true;
    // A 500 x 400 picture set against the bottom right of a 320 x 240 surface starts about 180
    // pixels left of it and 160 above, before margins. A blend that did not clip would touch
    // memory outside the surface.
    LogoImagePath = Picture("big.png", 500, 400, qRgb(255, 0, 200));
    LogoImageTransparent = false;
    rig.Open("TabAuthor", "TabAuthorLogo");
    ASSERT_NE(LogoPreviewWin, nullptr);
    ASSERT_TRUE(LogoPreviewWin->HasLogoPicture());
    // Bottom right of a 320 x 240 surface: the picture hangs off the left and
    // top; half opacity blends it, row by row inside both pictures only.
    rig.win->Logo().LogoPositionLTClick(C<plat::TButton>("LogoPositionRB"));
    C<plat::TSpinEdit>("LogoImgOpacity")->SetValue(50);
    EXPECT_EQ(LogoPreviewWin->State().logoOpacity, 50);
    const plat::TBitmap& shown = LogoPreviewWin->PreviewBitmap();
    ASSERT_EQ(shown.Width(), TLogoPreviewWin::kSurfaceWidth);
    const plat::TColor corner = shown.GetPixel(2, 2);
    const plat::TColor inside = shown.GetPixel(TLogoPreviewWin::kSurfaceWidth - 20, TLogoPreviewWin::kSurfaceHeight - 20);
    // Blended: some red from the logo, not the logo's own colour.
    EXPECT_GT(int(corner & 0xFF), 100);
    EXPECT_LT(int(corner & 0xFF), 250);
    EXPECT_GT(int(inside & 0xFF), 100);
    // The grey-scale box hides the light colours; the relief panel follows its box.
    C<plat::TCheckBox>("LogoImgGrayscaleChk")->SetChecked(true);
    EXPECT_FALSE(C<plat::TControl>("LogoImgLightColorGp")->Visible());
    EXPECT_FALSE(C<plat::TControl>("PanLogoImgOutlineOpts")->Visible());
    C<plat::TCheckBox>("LogoImgOutlineChk")->SetChecked(true);
    EXPECT_TRUE(C<plat::TControl>("PanLogoImgOutlineOpts")->Visible());
    // The boxes were only changed on the page and nothing was saved, so the preview takes these
    // flags from the controls and not from the settings.
    EXPECT_TRUE(LogoPreviewWin->State().image.grayscale);
    EXPECT_TRUE(LogoPreviewWin->State().image.outline);
}

} // namespace
