/*
 * Runs the modal dialog for choosing one format's automatic bit-rate level. The show function
 * creates the form, has it set up for the format and frees it after the modal loop. Setup loads
 * the stored level into the radio group first, because the list and the example figures are both
 * computed from the group's current item. A click on the group recomputes both, and a change of
 * the example size recomputes the example alone. The setting is written only when OK is clicked.
 */
#include "media/AutoBitrateOptWin.h"

#include "core/FormPlacement.h"
#include "core/LanguageFile.h"
#include "core/Settings.h"
#include "media/AutoBitrate.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/StdControls.h"

#include <QHeaderView>
#include <QTreeWidget>

TAutoBitrateOptWin* AutoBitrateOptWin = nullptr;

namespace {

constexpr int kColCodec = 0, kColSize = 1, kColKey = 2, kColBitrate = 3, kColSmoothness = 4;

} // namespace

TAutoBitrateOptWin::TAutoBitrateOptWin(plat::TComponent* owner) : TForm(owner, "TAUTOBITRATEOPTWIN")
{
    LoadFormResource("AutoBitrateOptWin",
                     {
                         plat::Handler("BpsTypeGpClick", &TAutoBitrateOptWin::BpsTypeGpClick),
                         plat::Handler("UserSizeWidthChange", &TAutoBitrateOptWin::UserSizeWidthChange),
                         plat::Handler("AddMaxKeyIntervalKeyPress", &TAutoBitrateOptWin::AddMaxKeyIntervalKeyPress),
                         plat::Handler("DefaultButClick", &TAutoBitrateOptWin::DefaultButClick),
                         plat::Handler("OkClick", &TAutoBitrateOptWin::OkClick),
                     });
    Bind(AutoOptionList, "AutoOptionList");
    Bind(OptionPan, "OptionPan");
    Bind(BpsTypeGp, "BpsTypeGp");
    Bind(UserSizeWidth, "UserSizeWidth");
    Bind(UserSizeHeight, "UserSizeHeight");
    Bind(VideoColLab, "VideoColLab");
    Bind(ScreenColLab, "ScreenColLab");
    Bind(KeyIntervalLab, "KeyIntervalLab");
    Bind(BitrateLab, "BitrateLab");
    Bind(UserSizeKeyIntervalV, "UserSizeKeyIntervalV");
    Bind(UserSizeBitrateV, "UserSizeBitrateV");
    Bind(UserSizeKeyIntervalS, "UserSizeKeyIntervalS");
    Bind(UserSizeBitrateS, "UserSizeBitrateS");
    Bind(DefaultBut, "DefaultBut");
    Bind(Ok, "Ok");
    Bind(Cancel, "Cancel");

    SetDefaultFormFont(*this);
    DefaultBut->SetCaption(LangStr("QX_Update_11", "ButtonDefault"));
    Ok->SetCaption(LangStr("Common", "OkButton"));
    Cancel->SetCaption(LangStr("Common", "CancelButton"));
    // The columns keep the widths given; the last one does not fill the view.
    if (auto* tree = qobject_cast<QTreeWidget*>(AutoOptionList->Widget()))
        tree->header()->setStretchLastSection(false);
    // The screen figures start hidden; only the ASF setup shows them again.
    VideoColLab->SetVisible(false);
    ScreenColLab->SetVisible(false);
    UserSizeKeyIntervalS->SetVisible(false);
    UserSizeBitrateS->SetVisible(false);
}

// Events can arrive while the form resource loads, before the group is bound, so the default level
// stands in until then.
int TAutoBitrateOptWin::Level() const { return BpsTypeGp ? BpsTypeGp->ItemIndex() : kAutoDefaultLevel; }

void TAutoBitrateOptWin::SetLevelGuarded(int level)
{
    // An index the group does not have selects the default.
    if (level < 0 || level >= BpsTypeGp->ItemCount())
        level = kAutoDefaultLevel;
    BpsTypeGp->SetItemIndex(level);
}

void TAutoBitrateOptWin::InitForFormat(int format)
{
    // The format is kept because the list filling and the OK handler both choose by it.
    m_format = format;
    int level = -1;
    switch (format) {
    case kAutoBpsAsf:
        VideoColLab->SetVisible(true);
        ScreenColLab->SetVisible(true);
        UserSizeKeyIntervalS->SetVisible(true);
        UserSizeBitrateS->SetVisible(true);
        SetCaption("ASF Video Auto Options");
        BpsTypeGp->SetCaption("ASF Bitrate");
        level = AsfAutoBpsLevel;
        break;
    case kAutoBpsRm:
    case kAutoBpsMov:
    case kAutoBpsAvi: {
        static const char* const kCaptions[3][2] = {{"RM Video Auto Options", "RM Bitrate"},
                                                    {"MOV Video Auto Options", "MOV Bitrate"},
                                                    {"AVI Video Auto Options", "AVI Bitrate"}};
        // The formats 1 to 3 map to caption rows 0 to 2, so kAutoBpsMov (2) takes row 1. The enum
        // values and the order of the captions must stay in step.
        SetCaption(kCaptions[format - 1][0]);
        BpsTypeGp->SetCaption(kCaptions[format - 1][1]);
        if (auto* tree = qobject_cast<QTreeWidget*>(AutoOptionList->Widget())) {
            // The minimum has to go down first, or the header would not let the next two columns
            // shrink to one pixel. They are narrowed rather than removed so that the column
            // numbers stay the same for each format.
            tree->header()->setMinimumSectionSize(1);
            tree->setColumnWidth(kColCodec, 1);
            tree->setColumnWidth(kColSmoothness, 1);
            // These widths grow from their current values, so a second setup of the same form
            // would widen them again.
            tree->setColumnWidth(kColSize, tree->columnWidth(kColSize) + 20);
            tree->setColumnWidth(kColKey, tree->columnWidth(kColKey) + 40);
            tree->setColumnWidth(kColBitrate, tree->columnWidth(kColBitrate) + 20);
        }
        level = format == kAutoBpsRm ? RmAutoBpsLevel : format == kAutoBpsMov ? MovAutoBpsLevel : AviAutoBpsLevel;
        break;
    }
    default:
        SetCaption("Video Auto Options");
        BpsTypeGp->SetCaption("Bitrate");
        break;
    }
    // An unknown format has no stored level, so the group keeps the item it was loaded with.
    if (format >= kAutoBpsAsf && format <= kAutoBpsAvi)
        SetLevelGuarded(level);
    // The level must be set by now, since each row's bit rate is worked out from it.
    FillList();
    UserSizeWidth->SetValue(CapAreaWidth);
    UserSizeHeight->SetValue(CapAreaHeight);
    // The example starts from the current capture area, and its matching row is selected in the
    // list.
    UpdateExample(true);
    DefaultBut->SetEnabled(Level() != kAutoDefaultLevel);
}

// Adds one table row at the current level, using the row's example size as the area. Row 0 as
// video at level 5 reads "~ 320 x 240", "10 sec", "520 kbps". A zero interval or smoothness shows
// as an empty cell, which is how the formats without smoothness leave that column blank.
void TAutoBitrateOptWin::AddListRow(const std::string& caption, int row, bool screen, bool withSmoothness)
{
    const AutoSizeRow& r = AutoSizeTable[row];
    const int key = screen ? r.screenKeySec : r.videoKeySec;
    const int smoothness = withSmoothness ? (screen ? r.screenSmoothness : r.videoSmoothness) : 0;
    const int32_t area = r.width * r.height;
    const int32_t kbps = screen ? AutoScreenBitrate(area, Level()) : AutoVideoBitrate(area, Level());
    AutoOptionList->AddItem(caption, {
                                         "~ " + std::to_string(r.width) + " x " + std::to_string(r.height),
                                         key != 0 ? std::to_string(key) + " sec" : std::string(),
                                         std::to_string(kbps) + " kbps",
                                         smoothness != 0 ? std::to_string(smoothness) : std::string(),
                                     });
}

// Rebuilds the list for the current format and level. The selected index is read before clearing
// and put back afterwards, so that changing the level does not lose the user's place. This works
// because the number and order of rows depend on the format alone.
void TAutoBitrateOptWin::FillList()
{
    const int selected = AutoOptionList->ItemIndex();
    AutoOptionList->ClearItems();
    if (m_format == kAutoBpsAsf) {
        for (int i = 0; i < kAutoSizeRows; ++i)
            AddListRow("Video", i, false, true);
        // The screen rows follow all the video rows, so screen row i sits at list index 12 + i.
        for (int i = 0; i < kAutoSizeRows; ++i)
            AddListRow("Screen", i, true, true);
    } else if (m_format >= kAutoBpsRm && m_format <= kAutoBpsAvi) {
        for (int i = 0; i < kAutoSizeRows; ++i)
            AddListRow("Video", i, false, false);
    }
    if (selected >= 0 && selected < AutoOptionList->ItemCount()) {
        AutoOptionList->SetItemIndex(selected);
        AutoOptionList->SetFocusOnItem(selected);
        ScrollToSelected(AutoOptionList);
    }
}

// Works out the example size with the same rules as a recording. With selectRow it also moves the
// list selection to the covering row; the event handlers pass false so that the user's own
// selection stays.
void TAutoBitrateOptWin::UpdateExample(bool selectRow)
{
    if (!UserSizeWidth || !UserSizeHeight || !UserSizeKeyIntervalV)
        return; // still loading
    const int32_t area = UserSizeWidth->Value() * UserSizeHeight->Value();
    const int row = AutoSizeRowOf(area);
    UserSizeKeyIntervalV->SetCaption(std::to_string(AutoSizeTable[row].videoKeySec));
    UserSizeBitrateV->SetCaption(std::to_string(AutoVideoBitrate(area, Level())));
    if (selectRow) {
        // The video rows come first in the list, so a table row number is also the list index of
        // its video entry.
        AutoOptionList->SetItemIndex(row);
        AutoOptionList->SetFocusOnItem(row);
        ScrollToSelected(AutoOptionList);
    }
    // The visible screen column marks the ASF setup, the one that uses these two labels.
    if (ScreenColLab->Visible()) {
        UserSizeKeyIntervalS->SetCaption(std::to_string(AutoSizeTable[row].screenKeySec));
        UserSizeBitrateS->SetCaption(std::to_string(AutoScreenBitrate(area, Level())));
    }
}

void TAutoBitrateOptWin::BpsTypeGpClick(plat::TObject*)
{
    if (!AutoOptionList || !DefaultBut)
        return; // still loading
    FillList();
    UpdateExample(false);
    // The default button is enabled only while the level differs from the default, as at setup.
    DefaultBut->SetEnabled(Level() != kAutoDefaultLevel);
}

void TAutoBitrateOptWin::UserSizeWidthChange(plat::TObject*) { UpdateExample(false); }

void TAutoBitrateOptWin::AddMaxKeyIntervalKeyPress(plat::TObject*, char& Key)
{
    // 13 is the Enter key; zeroing Key swallows the key press.
    if (Key == 13)
        Key = 0;
}

void TAutoBitrateOptWin::DefaultButClick(plat::TObject*) { BpsTypeGp->SetItemIndex(kAutoDefaultLevel); }

// Stores the level into the setting of the format the form was set up for. An unknown format
// closes with OK but stores nothing.
void TAutoBitrateOptWin::OkClick(plat::TObject*)
{
    const int level = Level();
    switch (m_format) {
    case kAutoBpsAsf:
        AsfAutoBpsLevel = level;
        break;
    case kAutoBpsRm:
        RmAutoBpsLevel = level;
        break;
    case kAutoBpsMov:
        MovAutoBpsLevel = level;
        break;
    case kAutoBpsAvi:
        AviAutoBpsLevel = level;
        break;
    default:
        break;
    }
    SetModalResult(plat::mrOk);
}

// The hourglass covers creation and the first filling, and the previous cursor is back before the
// form shows. The global pointer is valid only from creation until the form is freed.
int ShowAutoBitrateOptWin(plat::TForm* owner, int format)
{
    const int savedCursor = plat::Screen().Cursor();
    plat::Screen().SetCursor(plat::crHourGlass);
    AutoBitrateOptWin = new TAutoBitrateOptWin(owner);
    AutoBitrateOptWin->InitForFormat(format);
    plat::Screen().SetCursor(savedCursor);
    PlaceFormNear(AutoBitrateOptWin, owner, true, true); // the pages that open it centre it on the options window
    int result = plat::mrCancel;
    try {
        result = AutoBitrateOptWin->ShowModal();
    } catch (...) {
        // The form is freed and the pointer reset on this path too, so an exception leaves no
        // dangling global behind.
        AutoBitrateOptWin->Free();
        AutoBitrateOptWin = nullptr;
        throw;
    }
    AutoBitrateOptWin->Free();
    AutoBitrateOptWin = nullptr;
    return result;
}
