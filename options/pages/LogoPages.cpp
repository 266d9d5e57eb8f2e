// The author pages: logo picture, text logo, date-time stamp and the media
// information the writers store, and their handlers. What the floating
// preview is fed is options/pages/LogoPreviewFeed.cpp; the pure rules are
// options/pages/LogoPageRules.cpp.
#include "options/OptionWin.h"
#include "options/pages/LogoPageRules.h"
#include "options/pages/LogoPages.h"
#include "options/pages/LogoPreviewFeed.h"

#include "capture/CaptureResources.h"
#include "core/Folders.h"
#include "core/FormPlacement.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/TextTrim.h"
#include "mainwin/LogoPreviewWin.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/StdControls.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

using namespace opt;
using namespace opt::logo;


namespace {

// The formats the stamp uses whatever was stored; the choosers stay hidden.
constexpr const char* kFixedDateFormat = "mm'/'dd'/'yyyy";
constexpr const char* kFixedTimeFormat = "AM/PM hh:nn:ss";

// A row that Differs and Default look at only on one inner page; Differs
// also only while the page's show box is checked.
BindingRow OnInner(const char* innerPage, const char* showBox, BindingRow row)
{
    // An action the row does not have must stay empty; a wrapper around an empty function would
    // look like a real action and fail when called.
    if (row.differs) {
        // The original is copied out first, since the wrapper takes its place in the row. The page
        // and the show box are tested before it, so a control on another inner page is not even
        // read.
        auto differs = row.differs;
        row.differs = [=](plat::TForm& f) { return AuthorInnerPage(f) == innerPage && Checked(f, showBox) && differs(f); };
    }
    if (row.setDefault) {
        auto set = row.setDefault;
        // Unlike the differs test, this one does not ask for the show box.
        row.setDefault = [=](plat::TForm& f) {
            if (AuthorInnerPage(f) == innerPage)
                set(f);
        };
    }
    return row;
}

// A radio group whose page default differs from the setting's load-time one.
BindingRow Pick(const char* control, int32_t& setting, int loadDefault, int pageDefault)
{
    // The two defaults go to different places: loadDefault to Radio, pageDefault to the two
    // actions replaced below. LogoHorzGp passes 0 and 2, so item 0 counts as changed and Default
    // selects item 2.
    BindingRow row = Radio(control, setting, loadDefault, OutOfRange::Fallback);
    row.differs = [=](plat::TForm& f) { return f.Find<plat::TRadioGroup>(control)->ItemIndex() != pageDefault; };
    row.setDefault = [=](plat::TForm& f) { f.Find<plat::TRadioGroup>(control)->SetItemIndex(pageDefault); };
    return row;
}

// A colour swatch and a 0x00BBGGRR setting.
BindingRow Swatch(const char* control, int32_t& setting, int32_t def)
{
    BindingRow row;
    // The setting is captured by reference, so a save reaches the variable itself; it has to
    // outlive the row. The control name is kept as a pointer and has to last as long.
    row.load = [=, &setting](plat::TForm& f) { f.Find<plat::TShape>(control)->SetBrushColor(setting); };
    row.save = [=, &setting](plat::TForm& f) { setting = int32_t(f.Find<plat::TShape>(control)->BrushColor()); };
    row.differs = [=](plat::TForm& f) { return int32_t(f.Find<plat::TShape>(control)->BrushColor()) != def; };
    row.setDefault = [=](plat::TForm& f) { f.Find<plat::TShape>(control)->SetBrushColor(def); };
    return row;
}

// A hidden label that carries a font: face (trimmed), size, colour, style
// flags. An empty stored face stays empty until the user picks a font.
BindingRow FontLabel(const char* label, std::string& name, int32_t& size, int32_t& color, int32_t& style)
{
    // The face an untouched label showed when the stored one was empty.
    auto shownFace = std::make_shared<std::string>();
    // The row gets no differs and no setDefault action; a chosen font is only loaded and saved.
    BindingRow row;
    // Both lambdas hold the same shared string, so the save sees what the load recorded even after
    // the row has been copied into the group.
    row.load = [=, &name, &size, &color, &style](plat::TForm& f) {
        auto* l = f.Find<plat::TLabel>(label);
        const std::string face = TrimBlanks(name);
        if (!face.empty())
            Guard([&] { l->SetFontName(face); });
        // Each property has its own Guard, so that one that fails does not hold up the others.
        Guard([&] { l->SetFontSize(size); });
        Guard([&] { l->SetFontColor(color); });
        Guard([&] { FlagsToFontStyle(*l, style); });
        *shownFace = face.empty() ? l->FontName() : std::string();
    };
    row.save = [=, &name, &size, &color, &style](plat::TForm& f) {
        auto* l = f.Find<plat::TLabel>(label);
        const std::string face = TrimBlanks(l->FontName());
        // If the stored face was empty, shownFace holds the label's own face. While the label
        // still shows that face the setting is left alone; any other face is stored. If a face was
        // stored, shownFace is empty and the label's face is taken each time.
        if (shownFace->empty() || face != *shownFace)
            name = face;
        size = l->FontSize();
        color = l->FontColor();
        style = FontStyleToFlags(*l);
    };
    return row;
}

// The stored stamp format from its hidden edit: trimmed, "system" empty.
BindingRow StampFormat(const char* edit, std::string& setting, const char* fixed)
{
    BindingRow row;
    // The load does not look at the stored format. The fixed one goes into the edit, and the next
    // save writes back whatever the edit then holds, so an older stored format is replaced.
    row.load = [=](plat::TForm& f) { f.Find<plat::TEdit>(edit)->SetText(fixed); };
    row.save = [=, &setting](plat::TForm& f) { setting = StampFormatOf(f.Find<plat::TEdit>(edit)->Text()); };
    return row;
}

// Loads a picture file for the page as the capture side will load it.
// False, with the reason, when it is not a readable picture.
bool ReadLogoPicture(const std::string& path, plat::TPicture& picture, std::string& why)
{
    // Only the path comes from the caller; the page's effect boxes play no part in this load. The
    // reason is written on failure only, so the caller must test the result before using it.
    LogoImageParams params;
    params.path = path;
    params.transparent = false;
    if (LoadLogoImageInto(picture, params))
        return true;
    why = "\"" + path + "\" " + LangStr("QX_LogoPages", "NotAPicture");
    return false;
}

} // namespace

// Builds the rows in an order the later ones depend on. The controls are filled first, then an
// OnLoad row runs the handlers on the filled controls and draws the thumbnail. The last row acts
// on a save and reloads the capture's logo, so it has to follow the rows that store the logo
// settings.
PageGroup LogoPage::Rows()
{
    // OnInner's lambdas keep these pointers and not copies of the text, so the names must outlive
    // the rows, as string literals do.
    static const char* const kImage = "TabAuthorLogoImage";
    static const char* const kText = "TabAuthorLogoText";
    static const char* const kPos = "TabAuthorLogoPos";
    static const char* const kDateFormat = "TabAuthorDateFormat";
    static const char* const kDateText = "TabAuthorDateText";
    static const char* const kDatePos = "TabAuthorDatePos";
    static const char* const kLogoAdd = "LogoStrAddChk";
    static const char* const kDateAdd = "DateStrAddChk";

    PageGroup g{kGroupLogo, "logo", {}};
    auto& r = g.rows;
    // The show boxes and the texts.
    r.push_back(CheckPass(kDateAdd, DateStampAdd));
    r.push_back(OnInner(kDateText, kDateAdd, Check("DateStrShadowChk", DateShadow, false)));
    r.push_back(OnInner(kDateText, kDateAdd, Check("DateStrOutlineChk", DateOutline, true)));
    r.push_back(CheckPass(kLogoAdd, LogoAdd));
    r.push_back(TrimmedText("LogoString", LogoText));
    r.push_back(TrimmedText("LogoImageFile", LogoImagePath));
    // The image and its effects (both inner pages are one for Differs).
    r.push_back(OnInner(kImage, kLogoAdd, Check("LogoImgTransparentChk", LogoImageTransparent, true)));
    r.push_back(OnInner(kImage, kLogoAdd, Check("LogoImgGrayscaleChk", LogoImageGrayscale, false)));
    r.push_back(OnInner(kImage, kLogoAdd, Check("LogoImgOutlineChk", LogoImageOutline, false)));
    r.push_back(OnInner(kImage, kLogoAdd, Check("LogoImgInvertChk", LogoImageInvert, false)));
    r.push_back(OnInner(kText, kLogoAdd, Check("LogoStrShadowChk", LogoTextShadow, false)));
    r.push_back(OnInner(kText, kLogoAdd, Check("LogoStrOutlineChk", LogoTextOutline, true)));
    // The stamp's formats are fixed; the choosers stay hidden.
    r.push_back(StampFormat("DateFormatEdit", DateFormat, kFixedDateFormat));
    r.push_back(StampFormat("TimeFormatEdit", TimeFormat, kFixedTimeFormat));
    r.push_back(OnLoad([](plat::TForm& f) {
        // One Guard per name, so that a control that cannot be found does not leave the rest
        // visible.
        for (const char* name : {"DateFormatCap", "TimeFormatCap", "DateFormatCom", "TimeFormatCom", "DateSeparatorCom",
                                 "DateFormatEdit", "TimeFormatEdit"})
            Guard([&] { f.Find<plat::TControl>(name)->SetVisible(false); });
    }));
    // The stamp.
    r.push_back(OnInner(kDateFormat, kDateAdd, Pick("DateStrTypeGp", DateStampType, 1, 1)));
    r.push_back(OnInner(kDateText, kDateAdd, Spin("DateStrShadowSize", DateShadowSize, 2, true)));
    r.push_back(OnInner(kDateText, kDateAdd, Swatch("DateStrShadowShp", DateShadowColor, 0xC0C0C0)));
    r.push_back(OnInner(kDateText, kDateAdd, Swatch("DateStrOutlineShp", DateOutlineColor, 0xFFFFFF)));
    r.push_back(OnInner(kDatePos, kDateAdd, Pick("DateHorzGp", DateAlignH, 0, 0)));
    // The position grid counts its rows T, C, B as 0, 1, 2. The page default 2 is therefore the B
    // row, while the load default is 0.
    r.push_back(OnInner(kDatePos, kDateAdd, Pick("DateVertGp", DateAlignV, 0, 2)));
    r.push_back(OnInner(kDatePos, kDateAdd, Spin("DateMarginX", DateEdgeMarginX, 5, true)));
    r.push_back(OnInner(kDatePos, kDateAdd, Spin("DateMarginY", DateEdgeMarginY, 5, true)));
    r.push_back(FontLabel("DateStrPreview", DateFontName, DateFontSize, DateFontColor, DateFontStyle));
    // The image values, the text and the position.
    r.push_back(OnInner(kImage, kLogoAdd, Spin("LogoImgOpacity", LogoImageOpacity, 100, true)));
    r.push_back(OnInner(kImage, kLogoAdd, Spin("LogoImgResize", LogoImageScale, 100, true)));
    r.push_back(OnInner(kImage, kLogoAdd, Spin("LogoImgAccuracy", LogoImageAccuracy, 50, true)));
    r.push_back(OnInner(kImage, kLogoAdd, Pick("LogoImgLightColorGp", LogoImageLightColor, 1, 1)));
    r.push_back(OnInner(kImage, kLogoAdd, Pick("LogoImgLightingGp", LogoImageLighting, 2, 2)));
    r.push_back(OnInner(kText, kLogoAdd, Spin("LogoStrShadowSize", LogoTextShadowSize, 2, true)));
    r.push_back(OnInner(kText, kLogoAdd, Swatch("LogoStrShadowShp", LogoTextShadowColor, 0xC0C0C0)));
    r.push_back(OnInner(kText, kLogoAdd, Swatch("LogoStrOutlineShp", LogoTextOutlineColor, 0xFFFFFF)));
    // With both page defaults at 2, Default puts the logo in the cell of LogoPositionRB.
    r.push_back(OnInner(kPos, kLogoAdd, Pick("LogoHorzGp", LogoAlignH, 0, 2)));
    r.push_back(OnInner(kPos, kLogoAdd, Pick("LogoVertGp", LogoAlignV, 0, 2)));
    r.push_back(OnInner(kPos, kLogoAdd, Spin("LogoMarginX", LogoEdgeMarginX, 5, true)));
    r.push_back(OnInner(kPos, kLogoAdd, Spin("LogoMarginY", LogoEdgeMarginY, 5, true)));
    r.push_back(OnInner(kPos, kLogoAdd, Spin("LogoSpacing", LogoTextSpacing, 3, true)));
    {
        BindingRow pos;
        pos.load = [](plat::TForm& f) {
            auto* com = f.Find<plat::TComboBox>("LogoStrVertPosCom");
            // A stored -1, or an index equal to the item count, falls back to item 2, the same
            // item that Default picks.
            com->SetItemIndex(LogoTextVertPos >= 0 && LogoTextVertPos < com->ItemCount() ? LogoTextVertPos : 2);
        };
        // With nothing selected this stores -1, which the next load turns into item 2.
        pos.save = [](plat::TForm& f) { LogoTextVertPos = f.Find<plat::TComboBox>("LogoStrVertPosCom")->ItemIndex(); };
        pos.differs = [](plat::TForm& f) { return f.Find<plat::TComboBox>("LogoStrVertPosCom")->ItemIndex() != 2; };
        pos.setDefault = [](plat::TForm& f) { f.Find<plat::TComboBox>("LogoStrVertPosCom")->SetItemIndex(2); };
        r.push_back(OnInner(kPos, kLogoAdd, pos));
    }
    r.push_back(FontLabel("LogoStrPreview", LogoFontName, LogoFontSize, LogoFontColor, LogoFontStyle));
    // The swatches of the two fonts show their colours; the handlers set
    // what they enable; then the thumbnail.
    r.push_back(OnLoad([this](plat::TForm& f) {
        // These two lines copy from the preview labels, so both FontLabel rows have to be loaded
        // before this row.
        Guard([&] { f.Find<plat::TShape>("DateFontShp")->SetBrushColor(f.Find<plat::TLabel>("DateStrPreview")->FontColor()); });
        Guard([&] { f.Find<plat::TShape>("LogoFontShp")->SetBrushColor(f.Find<plat::TLabel>("LogoStrPreview")->FontColor()); });
        // Called directly with the loaded boxes, so the inner pages' visibility matches the boxes
        // even where the load changed no state.
        Guard([&] { DateStrAddChkClick(Win().C<plat::TCheckBox>("DateStrAddChk")); });
        Guard([&] { LogoStrAddChkClick(Win().C<plat::TCheckBox>("LogoStrAddChk")); });
        for (const char* box : {"DateStrShadowChk", "LogoImgOutlineChk", "LogoStrShadowChk", "LogoImgGrayscaleChk"})
            Guard([&] { Win().LogoChkBoxDefaultClickEvent(Win().C<plat::TCheckBox>(box)); });
        Guard([&] {
            // One call for each grid is enough, because the handler reads the horizontal and the
            // vertical group of the prefix it finds in the name.
            LogoHorzGpClick(Win().C<plat::TRadioGroup>("LogoHorzGp"));
            LogoHorzGpClick(Win().C<plat::TRadioGroup>("DateHorzGp"));
        });
        ShowLogoThumbnail();
    }));
    // Media information.
    r.push_back(TrimmedText("CapTitle", MediaTitle));
    r.push_back(TrimmedText("CapAuthor", MediaAuthor));
    r.push_back(TrimmedText("CapCopyright", MediaCopyright));
    r.push_back(TrimmedText("CapInformation", MediaInformation));
    r.push_back(TrimmedText("CapDescription", MediaDescription));
    // The capture's logo picture follows the new settings at once.
    r.push_back(OnSave([](plat::TForm&) { LoadLogoImage(); }));
    return g;
}

// Some handlers serve both the logo and the stamp, such as LogoFontSetClick and
// LogoPositionLTClick. They tell the two apart by the Sender's name, so renaming a control on the
// form changes what its handler does.
void LogoPage::AddHandlers(plat::HandlerTable& table)
{
    table.Add(On("LogoFontSetClick", this, &LogoPage::LogoFontSetClick));
    table.Add(On("LogoImageFileSetClick", this, &LogoPage::LogoImageFileSetClick));
    table.Add(On("LogoImageClearClick", this, &LogoPage::LogoImageClearClick));
    table.Add(On("LogoStrAddChkClick", this, &LogoPage::LogoStrAddChkClick));
    table.Add(On("DateStrAddChkClick", this, &LogoPage::DateStrAddChkClick));
    table.Add(On("LogoPositionLTClick", this, &LogoPage::LogoPositionLTClick));
    table.Add(On("LogoHorzGpClick", this, &LogoPage::LogoHorzGpClick));
    table.Add(On("DateFormatComChange", this, &LogoPage::DateFormatComChange));
    table.Add(On("DateSeparatorComChange", this, &LogoPage::DateSeparatorComChange));
    table.Add(On("TimeFormatComChange", this, &LogoPage::TimeFormatComChange));
    table.Add(On("MarkShpLMouseDown", this, &LogoPage::MarkShpLMouseDown));
}

// Compares only what the visible sub-page offers, and stays false if the comparison does not
// finish. The show-box handlers use the result to enable the Default button.
bool LogoPage::LogoPageChanged()
{
    bool differs = false;
    Guard([&] { differs = GroupDiffers(Win().Group(kGroupLogo), Win(), Win().VisibleSubPage()); });
    return differs;
}

// Serves both font buttons. The chosen font goes to the hidden preview label, from which the
// FontLabel row reads it on a save, so the settings do not change yet.
void LogoPage::LogoFontSetClick(plat::TObject* Sender)
{
    auto* button = dynamic_cast<plat::TComponent*>(Sender);
    if (!button)
        return;
    const bool date = button->Name() == "DateFontSet";
    // A sender with any other name is ignored, or it would be taken for the logo's button.
    if (!date && button->Name() != "LogoFontSet")
        return;
    Guard([&] {
        auto* label = Win().C<plat::TLabel>(date ? "DateStrPreview" : "LogoStrPreview");
        plat::TFont font = FontOf(*label);
        // A cancelled dialog leaves the label, the swatch and the preview as they were.
        if (!plat::Dialogs().ChooseFont(Win().Widget(), font))
            return;
        label->SetFontName(font.Name);
        label->SetFontSize(font.Size);
        label->SetFontColor(int32_t(font.Color));
        FlagsToFontStyle(*label, int(font.Style));
        // The swatch repeats the label's colour and has to be set with it, or the two would
        // disagree until the next load.
        Win().C<plat::TShape>(date ? "DateFontShp" : "LogoFontShp")->SetBrushColor(font.Color);
        Win().LogoDefaultClickEvent(Sender);
    });
}

// Redraws the thumbnail from the path in the edit, not from the stored setting, so a choice shows
// before it is saved. An unreadable file just shows no picture; the reason text is not used here.
void LogoPage::ShowLogoThumbnail()
{
    Guard([&] {
        auto* image = Win().C<plat::TImage>("LogoImgPreview");
        auto* panel = Win().C<plat::TPanel>("PanLogoImgPreview");
        // Cleared first, so that an empty path or an unreadable file does not leave the former
        // picture standing.
        image->Picture().Clear();
        const std::string file = TrimBlanks(Win().C<plat::TEdit>("LogoImageFile")->Text());
        plat::TPicture picture;
        std::string why;
        if (!file.empty() && ReadLogoPicture(file, picture, why))
            image->SetPicture(picture);
        // A 400 x 100 picture in a 102 x 52 panel has 100 x 50 of room. The width is the tighter
        // side, so it becomes 100 x 25, placed at left 1 and top 13. A picture without a size gets
        // an empty rectangle.
        const ThumbnailRect at = FitLogoThumbnail(image->Picture().Width(), image->Picture().Height(),
                                                  panel->Width(), panel->Height());
        image->SetBounds(at.left, at.top, at.width, at.height);
        image->PictureChanged();
    });
}

// Lets the user pick a picture, starting in the folder of the current one, and takes it only after
// a test load. The path goes into the edit; the setting follows on a save.
void LogoPage::LogoImageFileSetClick(plat::TObject* Sender)
{
    std::error_code ec;
    // A file dialog can change the working directory of the whole process, so it is noted here and
    // put back at the end. The returns inside the Guard leave only the lambda and still reach that
    // step.
    const std::filesystem::path before = std::filesystem::current_path(ec);
    Guard([&] {
        auto* edit = Win().C<plat::TEdit>("LogoImageFile");
        const std::string current = TrimBlanks(edit->Text());
        const std::size_t slash = current.rfind('/');
        // "pics/a.bmp" gives the folder "pics/" and the name "a.bmp". Without a slash the whole
        // text is the name and the search starts in the application's folder.
        std::string folder = slash == std::string::npos ? std::string() : TrimBlanks(current.substr(0, slash + 1));
        if (folder.empty())
            folder = GetAppDir();
        plat::FileDialogParams params;
        params.owner = Win().Widget();
        params.title = LangStr("QX_Update_8", "LogoImageFindTitle");
        // Bitmaps first; the loader reads PNG and JPEG as well.
        params.filter = "Bitmap Files (*.bmp)|*.bmp|Pictures (*.png;*.jpg;*.jpeg)|*.png;*.jpg;*.jpeg";
        params.defaultExt = "BMP";
        params.fileName = slash == std::string::npos ? current : current.substr(slash + 1);
        params.initialDir = folder;
        const std::string chosen = TrimBlanks(plat::Dialogs().OpenFile(params));
        // An empty name means that nothing was chosen, and the old path stays.
        if (chosen.empty())
            return;
        // Only a readable picture replaces the choice; the page says why not.
        plat::TPicture picture;
        std::string why;
        if (!ReadLogoPicture(chosen, picture, why)) {
            ShowMsgBox(LangStr("QX_Update_8", "LogoImageFindTitle"), why, plat::MsgKindError);
            return;
        }
        // The edit has to be set first, because ShowLogoThumbnail reads the path from it.
        edit->SetText(chosen);
        ShowLogoThumbnail();
        Win().LogoDefaultClickEvent(Sender);
    });
    // The path is empty if the directory could not be read, and then there is nothing to go back
    // to.
    if (!before.empty())
        std::filesystem::current_path(before, ec);
}

// Empties the edit and redraws from it, which leaves the thumbnail blank. The stored path is
// untouched until a save.
void LogoPage::LogoImageClearClick(plat::TObject* Sender)
{
    Guard([&] { Win().C<plat::TEdit>("LogoImageFile")->SetText(""); });
    ShowLogoThumbnail();
    Win().LogoDefaultClickEvent(Sender);
}

// The logo's inner pages show only while its box is checked. The preview and the Default button
// are then brought up to date.
void LogoPage::LogoStrAddChkClick(plat::TObject*)
{
    Guard([&] { Win().C<plat::TControl>("PageCtlAuthorLogo")->SetVisible(Win().C<plat::TCheckBox>("LogoStrAddChk")->Checked()); });
    LogoPreviewFollowPage();
    // Worked out after the click, because the box itself takes part: once it is clear, the rows
    // tied to it no longer count as changed.
    Guard([&] { Win().DefaultBut->SetEnabled(LogoPageChanged()); });
}

// The stamp's counterpart of LogoStrAddChkClick, with its own box and inner pages but the same
// preview and Default button.
void LogoPage::DateStrAddChkClick(plat::TObject*)
{
    Guard([&] { Win().C<plat::TControl>("PageCtlAuthorDate")->SetVisible(Win().C<plat::TCheckBox>("DateStrAddChk")->Checked()); });
    LogoPreviewFollowPage();
    Guard([&] { Win().DefaultBut->SetEnabled(LogoPageChanged()); });
}

// Turns a grid button into a choice in the two radio groups, which hold the real position.
// "DatePositionRC" ends in R and C, so DateHorzGp gets item 2 and DateVertGp item 1.
void LogoPage::LogoPositionLTClick(plat::TObject* Sender)
{
    Guard([&] {
        auto* button = dynamic_cast<plat::TComponent*>(Sender);
        int column = 0, row = 0;
        if (!button || !GridCell(button->Name(), column, row))
            return;
        const std::string name = button->Name();
        // Tests the start of the name: rfind from position 0 can match only there.
        const bool date = name.rfind("DatePosition", 0) == 0;
        if (!date && name.rfind("LogoPosition", 0) != 0)
            return;
        Win().C<plat::TRadioGroup>(date ? "DateHorzGp" : "LogoHorzGp")->SetItemIndex(column);
        Win().C<plat::TRadioGroup>(date ? "DateVertGp" : "LogoVertGp")->SetItemIndex(row);
        // Setting an item that is already chosen clicks nothing; the grid is marked anyway.
        LogoHorzGpClick(Win().C<plat::TRadioGroup>(date ? "DateHorzGp" : "LogoHorzGp"));
    });
}

// Redraws the grid for the logo or the stamp from its two radio groups. Either group may be the
// sender, since only the prefix of its name is used; other senders are ignored.
void LogoPage::LogoHorzGpClick(plat::TObject* Sender)
{
    auto* group = dynamic_cast<plat::TComponent*>(Sender);
    if (!group)
        return;
    const std::string name = group->Name();
    const char* prefix = nullptr;
    if (name == "LogoHorzGp" || name == "LogoVertGp")
        prefix = "Logo";
    else if (name == "DateHorzGp" || name == "DateVertGp")
        prefix = "Date";
    if (!prefix)
        return;
    // The letters must stay in the order of the radio items and match those in GridCell, or the
    // mark would land on another cell than the button sets.
    static const char kCols[] = "LCR", kRows[] = "TCB";
    Guard([&] {
        const std::string p = prefix;
        // All nine captions are cleared, because the cell marked before is not remembered.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                Guard([&] { Win().C<plat::TButton>(p + "Position" + kCols[c] + kRows[r])->SetCaption(""); });
        const int h = Win().C<plat::TRadioGroup>(p + "HorzGp")->ItemIndex();
        const int v = Win().C<plat::TRadioGroup>(p + "VertGp")->ItemIndex();
        // A group without a selection gives -1; the grid then stays blank.
        if (h >= 0 && h <= 2 && v >= 0 && v <= 2)
            Win().C<plat::TButton>(p + "Position" + kCols[h] + kRows[v])->SetCaption("O");
    });
    // Outside the Guard, so the refresh follows even when a button could not be marked.
    Win().LogoDefaultClickEvent(Sender);
}

// Starts again from the list's format: "dd/mm/yy" with "-" becomes "dd-mm-yy", and with "/" it
// becomes "dd'/'mm'/'yy". The result goes to the edit that the save reads.
void LogoPage::DateFormatComChange(plat::TObject*)
{
    Guard([&] {
        const std::string sep = Win().C<plat::TComboBox>("DateSeparatorCom")->Caption();
        const std::string format = Win().C<plat::TComboBox>("DateFormatCom")->Caption();
        Win().C<plat::TEdit>("DateFormatEdit")->SetText(DateFormatWithSeparator(format, sep));
    });
}

// Works on the edit's present text, which may already carry another separator: "dd-mm-yy" with "."
// goes through "dd/mm/yy" to "dd.mm.yy".
void LogoPage::DateSeparatorComChange(plat::TObject*)
{
    Guard([&] {
        const std::string sep = Win().C<plat::TComboBox>("DateSeparatorCom")->Caption();
        auto* edit = Win().C<plat::TEdit>("DateFormatEdit");
        edit->SetText(SwitchDateSeparator(edit->Text(), sep));
    });
}

void LogoPage::TimeFormatComChange(plat::TObject*)
{
    Guard([&] { Win().C<plat::TEdit>("TimeFormatEdit")->SetText(TrimBlanks(Win().C<plat::TComboBox>("TimeFormatCom")->Caption())); });
}

// One handler for every swatch. The name decides what follows a chosen colour, and a shape that is
// not in the swatch table does nothing.
void LogoPage::MarkShpLMouseDown(plat::TObject* Sender, plat::TMouseButton, plat::TShiftState, int, int)
{
    auto* shape = dynamic_cast<plat::TShape*>(Sender);
    // The cast also lets derived classes through; the class name test keeps out those that report
    // another name.
    if (!shape || std::string(shape->ClassName()) != "TShape")
        return;
    const std::string name = shape->Name();
    const SwatchFollowUp follow = SwatchFollowUpOf(name);
    if (follow == SwatchFollowUp::NotASwatch)
        return;
    Guard([&] {
        plat::TColor color = shape->BrushColor();
        // The colour goes in as the starting value and comes back as the choice; a cancelled
        // dialog changes nothing.
        if (!plat::Dialogs().ChooseColor(Win().Widget(), color))
            return;
        shape->SetBrushColor(color);
        switch (follow) {
        case SwatchFollowUp::ClickPreview:
        case SwatchFollowUp::Highlight:
            // The callback may be unset; the swatch keeps its new colour either way.
            if (Win().MouseSwatchChanged)
                Win().MouseSwatchChanged(name);
            if (follow == SwatchFollowUp::Highlight)
                Win().RefreshDefault(kGroupMouse);
            break;
        case SwatchFollowUp::LogoFont:
            // The save takes the font colour from this label and not from the swatch, so without
            // this line the choice would be lost.
            Win().C<plat::TLabel>("LogoStrPreview")->SetFontColor(int32_t(color));
            Win().LogoDefaultClickEvent(Sender);
            break;
        case SwatchFollowUp::DateFont:
            Win().C<plat::TLabel>("DateStrPreview")->SetFontColor(int32_t(color));
            Win().LogoDefaultClickEvent(Sender);
            break;
        case SwatchFollowUp::AuthorPage:
            // Shadow and outline colours are saved straight from the shape by their Swatch rows,
            // so only the refresh is needed.
            Win().LogoDefaultClickEvent(Sender);
            break;
        // The drawing-mode swatch ends here, with its new colour and no follow-up.
        default:
            break;
        }
    });
}
