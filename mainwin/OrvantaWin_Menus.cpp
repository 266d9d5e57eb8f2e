// The popup menus, the form's menu bar and the settings submenus: enabling
// by state, output type, frame rate, frame size, codec speed and bit-rate
// level. The other commands of the menu are in OrvantaWin_Tools.cpp.
#include "mainwin/OrvantaWin.h"
#include "mainwin/OrvantaWin_MenuCommon.h"

#include "capture/CaptureAudioInput.h"
#include "capture/CapTypeRootClass.h"
#include "capture/CaptureStart.h"
#include "core/LanguageFile.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "mainwin/CaptureStateDisplay.h"
#include "mainwin/StatusTexts.h"
#include "media/CompressOptions.h"
#include "platform/Platform.h"
#include "platform/engine/Engine.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/StdControls.h"

#include <QCursor>
#include <QMenu>
#include <QMenuBar>


#include <string>

namespace {

using mainwin_menus::IsIdle;
using mainwin_menus::NameOf;

// Pairs a menu item with a setting's value. The text is only the end of the item's name in
// kCapTypeItems, but the whole name in the percent and speed tables.
struct NamedValue {
    const char* suffix;
    int32_t value;
};
// The values are those of CapTypeCode. Each suffix needs an item in both menus, one starting with
// MpCapType and one with CtPopCapType, since OnCapTypeClick looks up both.
constexpr NamedValue kCapTypeItems[] = {{"Avi", 1},  {"Wmv", 3},  {"TQMX", 8}, {"Wave", 4},  {"Wma", 5},
                                        {"ImgSqc", 6}, {"ImgOne", 7}, {"MP3", 9}, {"Ogg", 10}, {"Rm", 11},
                                        {"Ra", 12},  {"Mov", 13}, {"MovA", 14}};
// Each rate here needs an item named MpCapFps plus the number; a rate outside the list is shown as
// custom.
constexpr int32_t kFpsItems[] = {4, 6, 10, 15, 20, 25, 30, 40, 50, 60};
struct FixedSize {
    const char* item;
    int32_t width, height;
};
constexpr FixedSize kFixedSizes[] = {{"MpSizeFix320x240", 320, 240},   {"MpSizeFix400x300", 400, 300},
                                     {"MpSizeFix640x480", 640, 480},   {"MpSizeFix800x600", 800, 600},
                                     {"MpSizeFix1024x768", 1024, 768}, {"MpSizeFix1280x960", 1280, 960},
                                     {"MpSizeFix1920x1200", 1920, 1200}};
// Percentages are held in thousandths, so 25 percent is 25000. The match is exact: 33333 would be
// shown as a custom size, not as 33 percent.
constexpr NamedValue kPercentItems[] = {{"MpSizePer25", 25000}, {"MpSizePer33", 33000}, {"MpSizePer50", 50000},
                                        {"MpSizePer75", 75000}};
// These steps are the menu's common scale; MpVC_SpeedItemClick turns them into each output type's
// own numbers.
constexpr NamedValue kSpeedItems[] = {{"MpVC_SFastest", 0}, {"MpVC_SFast", 2}, {"MpVC_SGeneral", 5}, {"MpVC_SQuality", 9}};

void NotifyFps()
{
    plat::Engine().EngineSetFps(CapFps);
}

// The menu step that stands for a speed setting: 0, 2, 5, 9, or -1 for none.
const char* SpeedItemForStep(int32_t step)
{
    if (step < 0)
        return nullptr;
    if (step == 0)
        return "MpVC_SFastest";
    // A value between two steps goes to the next higher item: 1 is Fast, 3 is General, 7 is
    // Quality. From 11 up it is Custom, which MpVideoCodecClick uses on purpose.
    if (step <= 2)
        return "MpVC_SFast";
    if (step <= 5)
        return "MpVC_SGeneral";
    if (step <= 10)
        return "MpVC_SQuality";
    return "MpVC_SCustom";
}

} // namespace

// The bar's menu holds the main menu's own items, so their captions, checks
// and handlers are the same; it is enabled by state as the popup is.
void TOrvantaWin::BuildMenuBar()
{
    m_menuBar = new QMenuBar(Widget());
    m_menuBar->setNativeMenuBar(false); // on the skin, not in a desktop's global menu
    auto* menu = new QMenu(QString::fromStdString(Caption()), m_menuBar);
    menu->addActions(MainPopup->Menu()->actions());
    // The bar is the connection's context object, so the connection ends when RemoveMenuBar
    // deletes the bar. Running MainPopupPopup here brings the shared items up to date before the
    // menu is seen.
    QObject::connect(menu, &QMenu::aboutToShow, m_menuBar, [this] { MainPopupPopup(MainPopup); });
    m_menuBar->addMenu(menu);
    PlaceMenuBar();
    m_menuBar->show();
}

// The skin has no strip for a menu bar: it goes into the bottom band under
// the version caption, clear of the title and the buttons of the top band.
void TOrvantaWin::PlaceMenuBar()
{
    // Can be called before the bar or the version caption exists; it then does nothing.
    if (!m_menuBar || !ProgVerCap)
        return;
    // No layout manages the bar, so it has to be given its size by hand.
    m_menuBar->resize(m_menuBar->sizeHint());
    m_menuBar->move(ProgVerCap->Left(), ProgVerCap->Top() + ProgVerCap->Height() + 1);
    m_menuBar->raise();
}

void TOrvantaWin::RemoveMenuBar()
{
    // The drop-down menu is a child of the bar and goes with it, but a QMenu does not own actions
    // added this way, so the main popup keeps its items. Clearing the pointer lets PlaceMenuBar
    // return early.
    delete m_menuBar;
    m_menuBar = nullptr;
}

void TOrvantaWin::MainPopupPopup(plat::TObject*)
{
    // The state is read once, so that all items are set from the same value even if it changes
    // meanwhile. A delayed start and the gap between two files count as not idle: Stop is enabled
    // and the settings are locked.
    const int32_t state = CapStateCode;
    const bool idle = state == csIdle;
    MpStart->SetEnabled(idle);
    MpStop->SetEnabled(!idle);
    for (const char* name : {"MpCapType", "MpCapFps", "MpSaveSize", "MpVideoCodec", "MpSetAudioSrc", "MpAreaSet",
                             "MpFileSet", "MpSaveIn", "MpOptSet", "MpPlayExe", "MpViewExe", "MpFolderOpen",
                             "MpLanguage", "MpAbout"})
        Item(name)->SetEnabled(idle);
    const bool pause = state == csRecording || state == csPaused;
    MpPause->SetEnabled(pause);
    Item("MpDrawingMode")->SetEnabled(pause && DrawModeEnabled);
    // Inside a frame tick's pump a menu would hold the capture up.
    if (InProgressPump)
        plat::CloseActivePopups();
}

void TOrvantaWin::OnImageCapTypeClick(plat::TObject*)
{
    if (IsIdle())
        CapTypePopup->Popup(QCursor::pos());
}

// Only shows the current choice in both menus; OnCapTypeItemClick is what changes it.
void TOrvantaWin::OnCapTypeClick(plat::TObject*)
{
    for (const NamedValue& v : kCapTypeItems)
        if (v.value == CapTypeCode) {
            Item(std::string("MpCapType") + v.suffix)->SetChecked(true);
            Item(std::string("CtPopCapType") + v.suffix)->SetChecked(true);
        }
}

// CanStartCapture names the refused type with this. The caption includes the note that
// MarkUnavailableCaptureTypes may have added; an unknown code gives an empty text.
std::string TOrvantaWin::CapTypeItemCaption(int32_t typeCode)
{
    for (const NamedValue& v : kCapTypeItems)
        if (v.value == typeCode)
            return Item(std::string("MpCapType") + v.suffix)->Caption();
    return "";
}

void TOrvantaWin::MarkUnavailableCaptureTypes()
{
    for (const NamedValue& v : kCapTypeItems) {
        if (CaptureTypeAvailable(CaptureKindForTypeCode(v.value)))
            continue;
        plat::TMenuItem* item = Item(std::string("MpCapType") + v.suffix);
        // The note is added to the caption as it stands, so this may run only once for each fresh
        // set of captions; a second run would add it twice.
        item->SetCaption(item->Caption() + " (" + LangStr("QX_Start", "NotAvailable") + ")");
    }
}

void TOrvantaWin::OnCapTypeItemClick(plat::TObject* Sender)
{
    if (!IsIdle())
        return;
    const std::string& name = NameOf(Sender);
    // Either menu may be the sender, so both prefixes are tried. Without a match the type stays as
    // it was.
    for (const NamedValue& v : kCapTypeItems)
        if (name == std::string("MpCapType") + v.suffix || name == std::string("CtPopCapType") + v.suffix)
            CapTypeCode = v.value;
    SelectCaptureType();
    PrepareCaptureCoder();
    PrepareCaptureSound();
}

void TOrvantaWin::MpCapFpsClick(plat::TObject*)
{
    for (int32_t fps : kFpsItems)
        if (fps == CapFps) {
            Item("MpCapFps" + std::to_string(fps))->SetChecked(true);
            return;
        }
    Item("MpCapFpsCustom")->SetChecked(true);
}

void TOrvantaWin::MpCapFpsItemClick(plat::TObject* Sender)
{
    if (!IsIdle())
        return;
    const std::string& name = NameOf(Sender);
    for (int32_t fps : kFpsItems)
        if (name == "MpCapFps" + std::to_string(fps)) {
            // Set one too low so that OnFpsUpClick adds it back and also updates the display and
            // the engine. Choosing 30 stores 29, then 30; choosing 60 stores 59, which still
            // passes that method's upper limit.
            CapFps = fps - 1;
            OnFpsUpClick(this);
            return;
        }
}

void TOrvantaWin::OnFpsDownClick(plat::TObject*)
{
    // 2 may still go down to 1, but 1 stays, so the rate cannot reach zero here.
    if (!IsIdle() || CapFps < 2)
        return;
    --CapFps;
    ShowCodecDisplay();
    NotifyFps();
}

void TOrvantaWin::OnFpsUpClick(plat::TObject*)
{
    // 59 may still go up to 60, which is the top.
    if (!IsIdle() || CapFps >= 60)
        return;
    ++CapFps;
    ShowCodecDisplay();
    NotifyFps();
}

void TOrvantaWin::MpSaveSizeClick(plat::TObject*)
{
    const std::string size = SaveSizeMenuText();
    Item("MpSizeCustom")->SetCaption(LangStr("QX_Update_35", "Custom") + " : " + size + " ...");
    // Stays null when the percentage or size is not in its table, for example 1280 by 720, and the
    // custom item is then checked.
    const char* match = nullptr;
    if (ResampleType == 1) {
        for (const NamedValue& v : kPercentItems)
            if (v.value == ResamplePercent)
                match = v.suffix;
    } else if (ResampleType == 2) {
        for (const FixedSize& f : kFixedSizes)
            if (f.width == ResampleWidth && f.height == ResampleHeight)
                match = f.item;
    } else {
        match = "MpSizePer100";
    }
    Item(match ? match : "MpSizeCustom")->SetChecked(true);
}

void TOrvantaWin::MpSaveSizeItemClick(plat::TObject* Sender)
{
    if (!IsIdle())
        return;
    // A sender found in none of the tables changes no setting; only the display is refreshed.
    const std::string& name = NameOf(Sender);
    if (name == "MpSizePer100")
        ResampleType = 0;
    for (const NamedValue& v : kPercentItems)
        if (name == v.suffix)
            ResampleType = 1, ResamplePercent = v.value;
    for (const FixedSize& f : kFixedSizes)
        if (name == f.item)
            ResampleType = 2, ResampleWidth = f.width, ResampleHeight = f.height;
    ShowSaveSizeDisplay();
}

// The switch reduces each type's own settings to a common speed step and bit-rate level, and the
// code after it checks the items. -1 checks nothing, step 11 means custom speed and level 999
// custom bit rate.
void TOrvantaWin::MpVideoCodecClick(plat::TObject*)
{
    plat::TMenuItem* setVideo = Item("MpVC_SetVideo");
    plat::TMenuItem* speed = Item("MpVC_Speed");
    plat::TMenuItem* bitrate = Item("MpVC_Bitrate");
    const char* word = nullptr;
    int32_t step = -1, level = -1;
    bool speedOn = true, bitrateOn = true;
    switch (CapTypeCode) {
    case 1: {
        word = "AVI";
        // For AVI, speed and bit rate can be set here only with a DivX or Xvid codec; with another
        // both submenus are disabled and nothing is checked.
        const bool divx = IsDivxOrXvid(AviCompressOptions.fccHandler);
        speedOn = bitrateOn = divx;
        if (divx) {
            // AviCodecSpeed counts from 1, so entry 0 is only a filler: 3 gives step 5, General.
            // Outside 1 to 4 the speed is custom.
            static constexpr int32_t kAviSteps[] = {-1, 0, 2, 5, 9};
            step = AviCodecSpeed >= 1 && AviCodecSpeed <= 4 ? kAviSteps[AviCodecSpeed] : 11;
            level = AviVideoAutoOpt ? AviAutoBpsLevel : 999;
        }
        break;
    }
    case 3:
        word = "WMV";
        speedOn = AsfEncodingModeV == 1 || AsfEncodingModeV == 2;
        bitrateOn = AsfEncodingModeV == 1;
        // The stored speed is ten times the step and the division drops the rest: 20 gives 2,
        // Fast, and 59 gives 5, General.
        if (speedOn)
            step = AsfCodecSpeed / 10;
        if (bitrateOn)
            level = AsfVideoAutoOpt ? AsfAutoBpsLevel : 999;
        break;
    case 8:
        word = "TQMX";
        speedOn = bitrateOn = false;
        break;
    case 11:
        word = "RM";
        step = RmCodecSpeed / 10;
        bitrateOn = RmEncodingTypeV == 0 || RmEncodingTypeV == 1;
        if (bitrateOn)
            level = RmVideoAutoOpt ? RmAutoBpsLevel : 999;
        break;
    case 13: {
        word = "MOV";
        const int32_t s = MovCodecSpeed / 10;
        // MOV has its own scale, and this undoes what MpVC_SpeedItemClick stores: 20 becomes step
        // 0, 50 becomes 2, 60 becomes 5 and 90 stays 9. A value of 110 gives 11, custom.
        step = s < 3 ? 0 : s < 6 ? 2 : s < 7 ? 5 : s;
        level = MovVideoAutoOpt ? MovAutoBpsLevel : 999;
        break;
    }
    default:
        break;
    }
    // Types without a case above, such as MP3, have nothing to set here. The captions are
    // rewritten too, so that they do not keep the word of an earlier type.
    if (!word) {
        setVideo->SetEnabled(false);
        speed->SetEnabled(false);
        bitrate->SetEnabled(false);
        speed->SetCaption(LangStr("QX_Update_31", "Speed"));
        bitrate->SetCaption("Bitrate");
        return;
    }
    setVideo->SetEnabled(true);
    speed->SetEnabled(speedOn);
    bitrate->SetEnabled(bitrateOn);
    speed->SetCaption(LangStr("QX_Update_31", "Speed") + " (" + word + ")");
    bitrate->SetCaption(std::string("Bitrate (") + word + ")");
    // Nothing stays checked from another output type.
    for (plat::TMenuItem* group : {speed, bitrate})
        for (int i = 0; i < group->Count(); ++i)
            group->Items(i)->SetChecked(false);
    if (const char* item = SpeedItemForStep(step))
        Item(item)->SetChecked(true);
    if (level >= 0)
        Item(level <= 9 ? "MpVC_B" + std::to_string(level) : std::string("MpVC_BCustom"))->SetChecked(true);
}

void TOrvantaWin::MpVC_SpeedItemClick(plat::TObject* Sender)
{
    if (!IsIdle())
        return;
    // Fast is used if the sender is none of the four items.
    int32_t step = 2;
    for (const NamedValue& v : kSpeedItems)
        if (NameOf(Sender) == v.suffix)
            step = v.value;
    switch (CapTypeCode) {
    // The reverse of kAviSteps: steps 0, 2, 5 and 9 become 1, 2, 3 and 4.
    case 1: AviCodecSpeed = step == 0 ? 1 : step == 2 ? 2 : step == 5 ? 3 : 4; break;
    case 3: AsfCodecSpeed = step * 10; break;
    case 11: RmCodecSpeed = step * 10; break;
    // The numbers must fit the ranges in MpVideoCodecClick, or the menu would check another item
    // than the one chosen: 60 is read back as 6 and so as General.
    case 13: MovCodecSpeed = step == 0 ? 20 : step == 2 ? 50 : step == 5 ? 60 : 90; break;
    default: break;
    }
    ShowCodecDisplay();
}

void TOrvantaWin::MpVC_BitrateItemClick(plat::TObject* Sender)
{
    if (!IsIdle())
        return;
    int32_t level = 5;
    for (int i = 0; i <= 9; ++i)
        if (NameOf(Sender) == "MpVC_B" + std::to_string(i))
            level = i;
    // Choosing a level also turns the automatic setting on; with it off, MpVideoCodecClick would
    // go on showing the bit rate as custom.
    switch (CapTypeCode) {
    case 1: AviVideoAutoOpt = true, AviAutoBpsLevel = level; break;
    case 3: AsfVideoAutoOpt = true, AsfAutoBpsLevel = level; break;
    case 11: RmVideoAutoOpt = true, RmAutoBpsLevel = level; break;
    case 13: MovVideoAutoOpt = true, MovAutoBpsLevel = level; break;
    default: break;
    }
    ShowOutputDisplay();
}

