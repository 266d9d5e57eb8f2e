// The mouse pages: mouse tracking, the cursor with its click marks, click
// sound and highlight, and the drawing mode; and the sound-file set and play
// buttons the mouse page shares with the Sound page.
#include "options/pages/MousePages.h"

#include "capture/CaptureResources.h"
#include "core/Folders.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/TextTrim.h"
#include "options/OptionWin.h"
#include "platform/Platform.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/StdControls.h"
#include "platform/wave/Wave.h"

#include <QCursor>

#include <string>
#include <vector>

using namespace opt;

namespace {

// This colour and the radius below serve both the comparison and the reset of the cursor row in
// Rows, so that pressing Default leaves a highlight page that no longer counts as different.
constexpr plat::TColor kHighlightDefault = 0x80FFFF;
// Also the radius shown when the stored one lies outside the track bar's range.
constexpr int kRadiusDefault = 30;
// The previews' background (the image canvas's own brush).
constexpr plat::TColor kPreviewBack = plat::clWhite;

// The set and play buttons of each sound-file edit. The mouse page's title
// comes from the language file, the Sound page's are fixed.
struct SoundFileButtons {
    // The three names are looked up on the form or compared with a sender's name, so they must
    // match the form's components letter for letter.
    const char* setButton;
    const char* playButton;
    const char* edit;
    // A null title also marks the click sound: MouseWaveFileSetClick checks the chosen file only
    // for that row.
    const char* title; // null: the language file's
};

const SoundFileButtons kSoundFiles[] = {
    {"MouseWaveFileSet", "MouseWavePalyBut", "MouseWaveFile", nullptr},
    {"SndStartSet", "SndStartPlay", "SndFileStart", "Open (Start)"},
    {"SndStopSet", "SndStopPlay", "SndFileStop", "Open (Stop)"},
    {"SndPauseSet", "SndPausePlay", "SndFilePause", "Open (Pause)"},
    {"SndResumeSet", "SndResumePlay", "SndFileResume", "Open (Resume)"},
};

// The member pointer selects which column is compared, so one search serves both kinds of button.
// A sender named SndStopPlay, searched by `playButton`, gives the row whose edit is SndFileStop. A
// null sender, or one that is not in the table, gives null, and the click handlers then do
// nothing.
const SoundFileButtons* FilesOfButton(plat::TObject* sender, const char* SoundFileButtons::*button)
{
    auto* c = dynamic_cast<plat::TComponent*>(sender);
    for (const SoundFileButtons& s : kSoundFiles)
        if (c && c->Name() == s.*button)
            return &s;
    return nullptr;
}

// A null sender, or one that is not a component, fails the cast and counts as not named.
bool IsNamed(plat::TObject* sender, const char* name)
{
    auto* c = dynamic_cast<plat::TComponent*>(sender);
    return c && c->Name() == name;
}

// The visible page of the cursor sub-page's own page control.
std::string CursorInnerPage(plat::TForm& f)
{
    // Without an active page the result is empty and matches neither inner page, so the cursor row
    // then deals with the cursor box alone.
    plat::TTabSheet* page = f.Find<plat::TPageControl>("PageCtlMouseCursor")->ActivePage();
    return page ? page->Name() : std::string();
}

// An index a list or combo has; `fallback` otherwise.
int ItemOrFallback(int index, int count, int fallback) { return index >= 0 && index < count ? index : fallback; }

// The small pictures of the drawing tools (image i + 1 for tool i).
void DrawToolImages(plat::TImageList& list)
{
    // Emptying the list first makes the new pictures start at index 0, which the i + 1 numbering
    // relies on if this runs again.
    list.Clear();
    const int w = list.Width(), h = list.Height();
    // The loop includes both ends: picture 0 stays a blank white square and the tools take 1 to
    // kDrawingToolCount. Tool 0 in the list is therefore drawn with picture 1, the pen.
    for (int i = 0; i <= kDrawingToolCount; ++i) {
        plat::TBitmap b(w, h);
        plat::TCanvas& c = b.Canvas();
        c.Brush = {plat::clWhite, plat::TBrushStyle::bsSolid};
        c.FillRect({0, 0, w, h});
        c.Pen = {plat::clBlack, 1, plat::TPenStyle::psSolid, plat::TPenMode::pmCopy};
        // Pictures 3 and 4 share one outline, as do 5 and 6; only this brush makes 4 and 6 the
        // filled ones.
        c.Brush = {plat::clBlack, i == 4 || i == 6 ? plat::TBrushStyle::bsSolid : plat::TBrushStyle::bsClear};
        switch (i) {
        case 1: // pen
            c.MoveTo(2, h - 4);
            c.LineTo(5, h / 2);
            c.LineTo(9, h - 5);
            c.LineTo(w - 2, 3);
            break;
        case 2: // line
            c.MoveTo(2, h - 3);
            c.LineTo(w - 2, 2);
            break;
        case 3:
        case 4: // rectangles
            c.Rectangle(2, 3, w - 2, h - 3);
            break;
        case 5:
        case 6: // ellipses
            c.Ellipse(1, 3, w - 1, h - 3);
            break;
        case 7: // arrow
            c.MoveTo(2, h - 3);
            c.LineTo(w - 3, 3);
            // The brush was set to clear above, which would leave the arrow head hollow. On a 16
            // by 16 picture the head has its corners at (14, 2), (8, 4) and (12, 8).
            c.Brush.Style = plat::TBrushStyle::bsSolid;
            c.Polygon({{w - 2, 2}, {w - 8, 4}, {w - 4, 8}});
            break;
        default:
            break;
        }
        list.Add(b);
    }
}

// A panel shown exactly while its box is checked; the Default button follows.
void ShowWhileChecked(TOptionWin& w, const char* panel, const char* check)
{
    // The Guard covers only the panel, so the Default button is refreshed even when a control is
    // missing.
    Guard([&] { w.C<plat::TControl>(panel)->SetVisible(w.C<plat::TCheckBox>(check)->Checked()); });
    w.RefreshDefault(kGroupMouse);
}

} // namespace

namespace opt {

// The scan runs upwards, so a colour held by two cells gives the lower index. A result of 15 can
// mean either a match in the last cell or no match, so it must not be turned back into a colour;
// the swatch holds the real one.
int GridIndexOfColor(plat::TColor color)
{
    for (int i = 0; i < 16; ++i)
        if (plat::TColorGrid::ColorOf(i) == color)
            return i;
    return 15;
}

// Builds the whole message in one string: the refusal, the file, the reason, and then which sound
// stays in use. A `kept` of blanks alone is reported as no sound. Ok gives an empty string, so
// callers test the result of the read before they show anything.
std::string ClickSoundRefusal(const std::string& file, ClickSoundRead why, const std::string& kept)
{
    // Each failure has to set this before it reaches LangStr, so a new ClickSoundRead value needs
    // a case of its own; without one the pointer would still be null after the switch.
    const char* reason = nullptr;
    switch (why) {
    case ClickSoundRead::Ok:
        return {};
    case ClickSoundRead::Unreadable:
        reason = "Unreadable";
        break;
    case ClickSoundRead::NotWave:
        reason = "NotWave";
        break;
    case ClickSoundRead::NotPcm:
        reason = "NotPcm";
        break;
    case ClickSoundRead::NoSamples:
        reason = "NoSamples";
        break;
    }
    return LangStr("QX_MouseSound", "Refused") + "\r\n" + file + "\r\n\r\n" + LangStr("QX_MouseSound", reason)
           + "\r\n\r\n" + LangStr("QX_MouseSound", "Kept") + " "
           + (TrimBlanks(kept).empty() ? LangStr("QX_MouseSound", "NoSound") : TrimBlanks(kept));
}

} // namespace opt

PageGroup MousePage::Rows()
{
    PageGroup g{kGroupMouse, "mouse", {}};
    g.rows.push_back(OnLoad([](plat::TForm& f) {
        // Each grid has a Guard of its own, so a missing one does not keep the others from being
        // set flat.
        for (const char* grid : {"MarkColor", "DModeColor", "HighlightColor"})
            Guard([&] { f.Find<plat::TColorGrid>(grid)->SetFlat(true); });
        Guard([&] { DrawToolImages(*f.Find<plat::TImageList>("ImageList")); });
    }));

    // Tracking: the fixed area or the mouse, and how far the mouse may go.
    g.rows.push_back(RadioItems("MouseTrackingGp", MouseTracking, {0, 1}, 0, "TabMouseTracking"));
    g.rows.push_back(Radio("MouseTrackingIntervalGp", MouseTrackingInterval, 2, OutOfRange::Fallback, "TabMouseTracking"));

    // Only the first entry spells out std::pair; the list's element type is deduced from it and
    // the other braces convert to that type. The settings must therefore all be of the same type.
    for (auto [control, setting] : {std::pair{"MouseCursorAddChk", &MouseCursorAdd}, {"MouseMarkAddChk", &MouseMarkAdd},
                                    {"MouseRingsAddChk", &MouseRingsAdd}, {"MouseSoundAddChk", &MouseSoundAdd},
                                    {"MouseHighlightChk", &MouseHighlight}, {"DrawModeEnabledChk", &DrawModeEnabled},
                                    {"DModeShareOptsChk", &DModeShareOpts}})
        g.rows.push_back(CheckPass(control, *setting));
    // The text is trimmed here and both sides are trimmed again on saving, so stray blanks around
    // a stored path do not count as a new choice.
    g.rows.push_back(OnLoad([](plat::TForm& f) { f.Find<plat::TEdit>("MouseWaveFile")->SetText(TrimBlanks(ClickSoundFile)); }));

    // The colours: each swatch shows its colour as stored, the grids the
    // first cell of that colour (the last one when none is).
    struct Swatch {
        const char* shape;
        int32_t* setting;
        const char* grid;
        // The left and right click marks share the MarkColor grid: the left one is its foreground
        // cell and the right one its background cell. MarkColorMouseUp keeps to the same split.
        bool foreground;
    };
    for (const Swatch& s : {Swatch{"MarkShpL", &MarkColorL, "MarkColor", true}, Swatch{"MarkShpR", &MarkColorR, "MarkColor", false},
                            Swatch{"HighlightShp", &HighlightCircleColor, "HighlightColor", true}}) {
        BindingRow row;
        // The swatch is captured by value because the list the loop runs over is gone by the time
        // the row is used.
        row.load = [s](plat::TForm& f) {
            const auto color = static_cast<plat::TColor>(*s.setting);
            // The grid has its own Guard so that the swatch below still gets its colour when the
            // grid cannot be set.
            Guard([&] {
                auto* grid = f.Find<plat::TColorGrid>(s.grid);
                if (s.foreground)
                    grid->SetForegroundIndex(GridIndexOfColor(color));
                else
                    grid->SetBackgroundIndex(GridIndexOfColor(color));
            });
            f.Find<plat::TShape>(s.shape)->SetBrushColor(color);
        };
        // Saving reads the swatch, not the grid. A stored colour that none of the sixteen cells
        // has is shown with cell 15 selected, yet is written back unchanged unless the user picks
        // another.
        row.save = [s](plat::TForm& f) { *s.setting = static_cast<int32_t>(f.Find<plat::TShape>(s.shape)->BrushColor()); };
        g.rows.push_back(row);
    }
    BindingRow radius;
    radius.load = [](plat::TForm& f) {
        auto* tb = f.Find<plat::TTrackBar>("HighlightRadiusTB");
        // Both ends of the track bar count as valid. If its range began at 1, a stored 0 would
        // show as 30, and the next save would then store that 30.
        tb->SetPosition(HighlightCircleRadius >= tb->Min() && HighlightCircleRadius <= tb->Max() ? HighlightCircleRadius
                                                                                                 : kRadiusDefault);
    };
    radius.save = [](plat::TForm& f) { HighlightCircleRadius = f.Find<plat::TTrackBar>("HighlightRadiusTB")->Position(); };
    g.rows.push_back(radius);
    // The first drawing tool is shown, never stored back from here.
    g.rows.push_back(OnLoad([](plat::TForm& f) {
        // The combo and the list are set separately, each against its own item count. An index of
        // 7 in a list of seven items is one too many and selects item 0.
        Guard([&] {
            auto* com = f.Find<plat::TComboBox>("DModeBeginToolCom");
            com->SetItemIndex(ItemOrFallback(DModeBeginTool, com->ItemCount(), 0));
        });
        Guard([&] {
            auto* list = f.Find<plat::TListBox>("DModeToolsList");
            list->SetItemIndex(ItemOrFallback(DModeBeginTool, list->ItemCount(), 0));
        });
    }));

    // Differs and Default of the cursor sub-page: the cursor box, then the
    // visible inner page (the click-mark colours are never compared).
    BindingRow cursor;
    cursor.subPage = "TabMouseCursor";
    cursor.differs = [](plat::TForm& f) {
        // A cleared cursor box counts as a difference by itself, whichever inner page shows.
        if (!f.Find<plat::TCheckBox>("MouseCursorAddChk")->Checked())
            return true;
        const std::string inner = CursorInnerPage(f);
        if (inner == "TabMouseCurClick")
            return f.Find<plat::TCheckBox>("MouseMarkAddChk")->Checked() || f.Find<plat::TCheckBox>("MouseRingsAddChk")->Checked()
                   || f.Find<plat::TCheckBox>("MouseSoundAddChk")->Checked();
        if (inner == "TabMouseHighlight")
            return f.Find<plat::TCheckBox>("MouseHighlightChk")->Checked()
                   || f.Find<plat::TTrackBar>("HighlightRadiusTB")->Position() != kRadiusDefault
                   || f.Find<plat::TShape>("HighlightShp")->BrushColor() != kHighlightDefault;
        // Any other inner page has nothing to compare, so with the cursor box checked the sub-page
        // counts as being at its defaults.
        return false;
    };
    // The row keeps `this` for the redraws, so the page object has to live as long as the rows it
    // hands out.
    cursor.setDefault = [this](plat::TForm& f) {
        Guard([&] { f.Find<plat::TCheckBox>("MouseCursorAddChk")->SetChecked(true); });
        // Apart from the cursor box, only the visible inner page is reset; what the user set on
        // the other one stays, in step with what `differs` compares.
        const std::string inner = CursorInnerPage(f);
        if (inner == "TabMouseCurClick") {
            for (const char* chk : {"MouseMarkAddChk", "MouseRingsAddChk", "MouseSoundAddChk"})
                Guard([&] { f.Find<plat::TCheckBox>(chk)->SetChecked(false); });
            DrawClickPreview();
        } else if (inner == "TabMouseHighlight") {
            Guard([&] { f.Find<plat::TCheckBox>("MouseHighlightChk")->SetChecked(false); });
            Guard([&] { f.Find<plat::TTrackBar>("HighlightRadiusTB")->SetPosition(kRadiusDefault); });
            Guard([&] { f.Find<plat::TShape>("HighlightShp")->SetBrushColor(kHighlightDefault); });
            // The grid's selected cell is moved along with the swatch, since setting the one does
            // not involve the other here.
            Guard([&] { f.Find<plat::TColorGrid>("HighlightColor")->SetForegroundIndex(GridIndexOfColor(kHighlightDefault)); });
            DrawHighlightPreview();
        }
    };
    g.rows.push_back(cursor);

    // Calls the click handlers directly to bring the panels' visibility into line with the boxes.
    // They ignore the sender, so null will do. The row is pushed after those that fill the boxes,
    // swatches and radius, because the handlers and both previews read these controls and not the
    // settings.
    g.rows.push_back(OnLoad([this](plat::TForm&) {
        DrawClickPreview();
        DrawHighlightPreview();
        MouseCursorAddChkClick(nullptr);
        MouseMarkAddChkClick(nullptr);
        MouseSoundAddChkClick(nullptr);
        MouseHighlightChkClick(nullptr);
        DrawModeEnabledChkClick(nullptr);
        DModeToolsListClick(nullptr);
    }));

    // The click sound last: a file that cannot be used keeps the previous
    // one, and the user is told; the one kept is loaded again.
    g.rows.push_back(OnSave([](plat::TForm& f) {
        const std::string chosen = TrimBlanks(f.Find<plat::TEdit>("MouseWaveFile")->Text());
        // Only a changed path is checked, so saving other options does not bring up the refusal
        // for a sound file that has since been moved or deleted.
        if (chosen != TrimBlanks(ClickSoundFile)) {
            plat::riff::WaveFormatEx format{};
            // The format is there because the call takes one; only the returned result decides
            // what happens.
            const ClickSoundRead read = ReadClickSound(chosen, format, nullptr);
            if (read == ClickSoundRead::Ok)
                ClickSoundFile = chosen;
            else
                ShowInfoBox(ClickSoundRefusal(chosen, read, ClickSoundFile));
        }
        // This runs on every save, after an accepted, a refused or an unchanged choice alike, and
        // always after ClickSoundFile has its final value.
        LoadClickSound();
    }));
    return g;
}

void MousePage::AddHandlers(plat::HandlerTable& table)
{
    table.Add(On("MouseCursorAddChkClick", this, &MousePage::MouseCursorAddChkClick));
    table.Add(On("MouseMarkAddChkClick", this, &MousePage::MouseMarkAddChkClick));
    table.Add(On("MouseSoundAddChkClick", this, &MousePage::MouseSoundAddChkClick));
    table.Add(On("MouseHighlightChkClick", this, &MousePage::MouseHighlightChkClick));
    table.Add(On("MouseRingsAddChkClick", this, &MousePage::MouseRingsAddChkClick));
    table.Add(On("HighlightRadiusTBChange", this, &MousePage::HighlightRadiusTBChange));
    table.Add(On("MouseTrackingGpClick", this, &MousePage::MouseTrackingGpClick));
    table.Add(On("DrawModeEnabledChkClick", this, &MousePage::DrawModeEnabledChkClick));
    table.Add(On("MarkColorMouseUp", this, &MousePage::MarkColorMouseUp));
    table.Add(On("DModeToolsListMeasureItem", this, &MousePage::DModeToolsListMeasureItem));
    table.Add(On("DModeToolsListDrawItem", this, &MousePage::DModeToolsListDrawItem));
    table.Add(On("DModeToolsListClick", this, &MousePage::DModeToolsListClick));
    table.Add(On("DModePenWidthChange", this, &MousePage::DModePenWidthChange));
    table.Add(On("DModeTranslucentChkClick", this, &MousePage::DModeTranslucentChkClick));
    table.Add(On("DModeShareOptsChkClick", this, &MousePage::DModeShareOptsChkClick));
    // These last two handlers also serve the set and play buttons of the Sound page; the sender's
    // name tells them which edit is meant.
    table.Add(On("MouseWaveFileSetClick", this, &MousePage::MouseWaveFileSetClick));
    table.Add(On("MouseWavePalyButClick", this, &MousePage::MouseWavePalyButClick));
}

// The click and highlight sub-pages show while the cursor is drawn: marks,
// sound and highlight are all drawn with the cursor.
void MousePage::MouseCursorAddChkClick(plat::TObject*) { ShowWhileChecked(Win(), "PageCtlMouseCursor", "MouseCursorAddChk"); }

void MousePage::MouseMarkAddChkClick(plat::TObject*) { ShowWhileChecked(Win(), "MouseMarkPan", "MouseMarkAddChk"); }

void MousePage::MouseSoundAddChkClick(plat::TObject*) { ShowWhileChecked(Win(), "MouseSoundPan", "MouseSoundAddChk"); }

void MousePage::MouseHighlightChkClick(plat::TObject*) { ShowWhileChecked(Win(), "MouseHighlightPan", "MouseHighlightChk"); }

// The rings box has no panel to show or hide, but it changes the click picture, so this redraws
// instead of going through ShowWhileChecked.
void MousePage::MouseRingsAddChkClick(plat::TObject*)
{
    DrawClickPreview();
    Win().RefreshDefault(kGroupMouse);
}

void MousePage::HighlightRadiusTBChange(plat::TObject*)
{
    DrawHighlightPreview();
    Win().RefreshDefault(kGroupMouse);
}

void MousePage::MouseTrackingGpClick(plat::TObject*)
{
    Guard([&] {
        // The interval choice shows only for the second tracking item, index 1; with no item
        // selected the index is -1 and the group is hidden.
        Win().C<plat::TControl>("MouseTrackingIntervalGp")->SetVisible(Win().C<plat::TRadioGroup>("MouseTrackingGp")->ItemIndex() == 1);
    });
    Win().RefreshDefault(kGroupMouse);
}

void MousePage::DrawModeEnabledChkClick(plat::TObject*) { ShowWhileChecked(Win(), "PanDrawingModeMain", "DrawModeEnabledChk"); }

// One handler serves both colour grids and tells them apart by the sender's name. On the mark grid
// the left button sets the left mark and any other button the right one; on the highlight grid
// only the left button changes the colour.
void MousePage::MarkColorMouseUp(plat::TObject* Sender, plat::TMouseButton Button, plat::TShiftState, int, int)
{
    if (IsNamed(Sender, "MarkColor")) {
        Guard([&] {
            auto* grid = Win().C<plat::TColorGrid>("MarkColor");
            if (Button == plat::mbLeft)
                Win().C<plat::TShape>("MarkShpL")->SetBrushColor(grid->ForegroundColor());
            else
                Win().C<plat::TShape>("MarkShpR")->SetBrushColor(grid->BackgroundColor());
        });
        // The Default button is not refreshed here because the mark colours take no part in the
        // cursor row's comparison.
        DrawClickPreview();
    } else if (IsNamed(Sender, "HighlightColor")) {
        // The condition covers only the swatch; the redraw and the refresh after it run for any
        // button.
        if (Button == plat::mbLeft)
            Guard([&] { Win().C<plat::TShape>("HighlightShp")->SetBrushColor(Win().C<plat::TColorGrid>("HighlightColor")->ForegroundColor()); });
        DrawHighlightPreview();
        Win().RefreshDefault(kGroupMouse);
    }
}

void MousePage::DModeToolsListMeasureItem(plat::TObject*, int, int& Height)
{
    Guard([&] {
        plat::TCanvas* canvas = Win().C<plat::TListBox>("DModeToolsList")->Canvas();
        // Without a canvas to measure on, a text height of 14 is assumed.
        const int text = canvas ? canvas->TextHeight("TestStringHeightText") : 14;
        int image = 0;
        Guard([&] { image = Win().C<plat::TImageList>("ImageList")->Height(); });
        // The taller of text and picture decides, plus 2 pixels above and 2 below, matching the
        // offset at which the picture is drawn. Text of 13 and a picture of 16 give a row of 20.
        Height = std::max(text, image) + 4;
    });
}

// The list and the first-tool combo draw their items alike: the tool's
// picture, then its name.
void MousePage::DModeToolsListDrawItem(plat::TObject* Control, int Index, const plat::TRect& Rect, int)
{
    Guard([&] {
        plat::TCanvas* canvas = nullptr;
        std::string text;
        // The casts find out which control is being drawn. An index outside its items leaves the
        // text empty, while the background is still filled.
        if (auto* list = dynamic_cast<plat::TListBox*>(Control)) {
            canvas = list->Canvas();
            if (Index >= 0 && Index < list->ItemCount())
                text = list->Item(Index);
        } else if (auto* com = dynamic_cast<plat::TComboBox*>(Control)) {
            canvas = com->Canvas();
            if (Index >= 0 && Index < com->ItemCount())
                text = com->Item(Index);
        }
        if (!canvas)
            return;
        canvas->FillRect(Rect);
        // The width stays 0 when the picture cannot be drawn, and the text then moves left into
        // its place.
        int imageWidth = 0;
        Guard([&] {
            auto* images = Win().C<plat::TImageList>("ImageList");
            // Picture 0 is the blank one, so the item's index is shifted by one.
            images->Draw(*canvas, Rect.Left + 2, Rect.Top + 2, Index + 1);
            imageWidth = images->Width();
        });
        // The text follows the picture with a gap of 2 and is centred in height. With a 16 pixel
        // picture it starts at Left + 20; in a row of 20, text 13 high starts at Top + 3, as the
        // halved 7 is rounded down.
        canvas->TextOut(Rect.Left + 2 + imageWidth + 2, Rect.Top + (Rect.Height() - canvas->TextHeight(text)) / 2, text);
    });
}

void MousePage::DModeToolsListClick(plat::TObject*) {}
void MousePage::DModePenWidthChange(plat::TObject*) {}
void MousePage::DModeTranslucentChkClick(plat::TObject*) {}
void MousePage::DModeShareOptsChkClick(plat::TObject*) {}

void MousePage::DrawClickPreview()
{
    // Stays false when the box cannot be read, so the marks are then drawn without rings.
    bool rings = false;
    Guard([&] { rings = Win().C<plat::TCheckBox>("MouseRingsAddChk")->Checked(); });
    // The names are copied into the lambda by explicit captures because C++17 does not let a
    // lambda capture structured bindings directly. Each picture has its own Guard, so the right
    // one is drawn even if the left one fails.
    for (auto [image, shape] : {std::pair{"MarkPreviewL", "MarkShpL"}, {"MarkPreviewR", "MarkShpR"}})
        Guard([&, image = image, shape = shape] {
            auto* img = Win().C<plat::TImage>(image);
            plat::TBitmap b(img->Width(), img->Height());
            plat::TCanvas& c = b.Canvas();
            c.Brush = {kPreviewBack, plat::TBrushStyle::bsSolid};
            c.FillRect({0, 0, b.Width(), b.Height()});
            // The burst and the cursor share one point, 2 pixels up and left of the centre: an
            // image of 64 by 48 gives (30, 22).
            const int x = b.Width() / 2 - 2, y = b.Height() / 2 - 2;
            // The colour is read from the swatch, so the preview shows a choice before it is
            // saved; -1 in place of the last value goes with a cleared rings box.
            DrawClickBurst(c, x, y, Win().C<plat::TShape>(shape)->BrushColor(), 15, rings ? 85 : -1);
            DrawCursorIcon(c, x, y, QCursor(Qt::ArrowCursor));
            plat::TPicture picture;
            picture.Assign(b);
            img->SetPicture(picture);
        });
}

// Takes colour and radius from the controls as they stand, so callers must set the swatch and the
// track bar before they call this. The highlight and the cursor are drawn at the exact centre.
void MousePage::DrawHighlightPreview()
{
    Guard([&] {
        auto* img = Win().C<plat::TImage>("HighlightPreview");
        plat::TBitmap b(img->Width(), img->Height());
        plat::TCanvas& c = b.Canvas();
        c.Brush = {kPreviewBack, plat::TBrushStyle::bsSolid};
        c.FillRect({0, 0, b.Width(), b.Height()});
        const int x = b.Width() / 2, y = b.Height() / 2;
        DrawClickHighlight(c, x, y, Win().C<plat::TShape>("HighlightShp")->BrushColor(),
                           Win().C<plat::TTrackBar>("HighlightRadiusTB")->Position());
        DrawCursorIcon(c, x, y, QCursor(Qt::ArrowCursor));
        plat::TPicture picture;
        picture.Assign(b);
        img->SetPicture(picture);
    });
}

void MousePage::MouseWaveFileSetClick(plat::TObject* Sender)
{
    const SoundFileButtons* s = FilesOfButton(Sender, &SoundFileButtons::setButton);
    if (!s)
        return;
    Guard([&] {
        auto* edit = Win().C<plat::TEdit>(s->edit);
        const std::string current = TrimBlanks(edit->Text());
        // Splits the current path at its last slash so that the dialog opens where the present
        // file is: "/snd/click.wav" gives the folder "/snd/" and the name "click.wav". A bare name
        // or an empty edit has no folder, and the dialog starts in the folder GetAppDir names.
        const std::size_t slash = current.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : current.substr(0, slash + 1);
        if (TrimBlanks(folder).empty())
            folder = GetAppDir();
        plat::FileDialogParams params;
        params.owner = Win().Widget();
        params.title = s->title ? s->title : LangStr("QX_OptionWin", "MouseWaveOpenTitle");
        params.filter = "Wave Files (*.wav)|*.wav";
        params.defaultExt = "wav";
        params.fileName = slash == std::string::npos ? current : current.substr(slash + 1);
        params.initialDir = TrimBlanks(folder);
        const std::string chosen = TrimBlanks(plat::Dialogs().OpenFile(params));
        // An empty result means that no file was chosen, and the edit keeps its text.
        if (chosen.empty())
            return;
        // A click sound is checked as it is chosen: one that cannot be used
        // leaves the previous choice.
        if (!s->title) {
            plat::riff::WaveFormatEx format{};
            const ClickSoundRead read = ReadClickSound(chosen, format, nullptr);
            if (read != ClickSoundRead::Ok) {
                // The sound reported as kept is the one in the edit, which may not be saved yet;
                // the check on saving names the stored setting instead.
                ShowInfoBox(ClickSoundRefusal(chosen, read, edit->Text()));
                return;
            }
        }
        // Only the edit changes here. For the click sound, the setting itself is written by the
        // save row in Rows, which checks the file once more.
        edit->SetText(chosen);
    });
}

void MousePage::MouseWavePalyButClick(plat::TObject* Sender)
{
    const SoundFileButtons* s = FilesOfButton(Sender, &SoundFileButtons::playButton);
    if (!s)
        return;
    Guard([&] {
        // Plays the file the edit names at this moment, saved or not.
        const std::string file = Win().C<plat::TEdit>(s->edit)->Text();
        plat::IWave& wave = plat::Wave();
        // Stops a sound that is still playing, so repeated clicks start afresh.
        wave.PlaySound(nullptr, plat::SND_PURGE);
        // Playback is asynchronous, so the window stays responsive while it lasts; with
        // SND_NODEFAULT a file that cannot be found stays silent instead of giving the system's
        // default sound.
        wave.PlaySound(file.c_str(), plat::SND_FILENAME | plat::SND_ASYNC | plat::SND_NODEFAULT);
    });
}
