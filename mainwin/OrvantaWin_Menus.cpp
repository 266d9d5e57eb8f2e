// The popup menus and the commands behind them: enabling by state, output
// type, frame rate, frame size, codec speed and bit-rate level, options,
// save folder, tools, help, priority, language and the deferred message.
#include "mainwin/OrvantaWin.h"

#include "capture/CaptureAudioInput.h"
#include "capture/CapTypeRootClass.h"
#include "capture/CaptureStart.h"
#include "capture/FileStop.h"
#include "core/CompanionPrograms.h"
#include "core/Folders.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/OptionWindowServices.h"
#include "core/ProgramServices.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "core/TextTrim.h"
#include "mainwin/CaptureLimits.h"
#include "mainwin/CaptureStateDisplay.h"
#include "mainwin/StatusTexts.h"
#include "media/AsfMarkerListClass.h"
#include "media/CompressOptions.h"
#include "platform/Platform.h"
#include "platform/engine/Engine.h"
#include "platform/system/System.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Timer.h"

#include <QCursor>
#include <QUrl>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The online help's host; the path, query key and context word are fixed.

struct NamedValue {
    const char* suffix;
    int32_t value;
};
constexpr NamedValue kCapTypeItems[] = {{"Avi", 1},  {"Wmv", 3},  {"TQMX", 8}, {"Wave", 4},  {"Wma", 5},
                                        {"ImgSqc", 6}, {"ImgOne", 7}, {"MP3", 9}, {"Ogg", 10}, {"Rm", 11},
                                        {"Ra", 12},  {"Mov", 13}, {"MovA", 14}};
constexpr int32_t kFpsItems[] = {4, 6, 10, 15, 20, 25, 30, 40, 50, 60};
struct FixedSize {
    const char* item;
    int32_t width, height;
};
constexpr FixedSize kFixedSizes[] = {{"MpSizeFix320x240", 320, 240},   {"MpSizeFix400x300", 400, 300},
                                     {"MpSizeFix640x480", 640, 480},   {"MpSizeFix800x600", 800, 600},
                                     {"MpSizeFix1024x768", 1024, 768}, {"MpSizeFix1280x960", 1280, 960},
                                     {"MpSizeFix1920x1200", 1920, 1200}};
constexpr NamedValue kPercentItems[] = {{"MpSizePer25", 25000}, {"MpSizePer33", 33000}, {"MpSizePer50", 50000},
                                        {"MpSizePer75", 75000}};
constexpr NamedValue kSpeedItems[] = {{"MpVC_SFastest", 0}, {"MpVC_SFast", 2}, {"MpVC_SGeneral", 5}, {"MpVC_SQuality", 9}};

const std::string& NameOf(plat::TObject* sender)
{
    static const std::string none;
    auto* c = dynamic_cast<plat::TComponent*>(sender);
    return c ? c->Name() : none;
}

bool IsIdle() { return CapStateCode == csIdle; }

// The process's current folder with a trailing slash; "" when unknown.
std::string CurrentFolder()
{
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? WithTrailingSlash(buf) : std::string();
}

void NotifyFps()
{
    plat::Engine().EngineSetFps(CapFps);
}

void SaveFolderAsCurrent()
{
    if (!SaveFolder.empty())
        (void)::chdir(SaveFolder.c_str());
}

// The menu step that stands for a speed setting: 0, 2, 5, 9, or -1 for none.
const char* SpeedItemForStep(int32_t step)
{
    if (step < 0)
        return nullptr;
    if (step == 0)
        return "MpVC_SFastest";
    if (step <= 2)
        return "MpVC_SFast";
    if (step <= 5)
        return "MpVC_SGeneral";
    if (step <= 10)
        return "MpVC_SQuality";
    return "MpVC_SCustom";
}

// The online help page for a context word; "" unless the host is an http
// or https address, so the desktop's opener never gets a file or a command.
std::string HelpAddress(const std::string& host, const std::string& context)
{
    const QUrl base(QString::fromStdString(host), QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty() || (base.scheme() != "http" && base.scheme() != "https"))
        return {};
    QUrl url(base);
    url.setPath("/root_help/ovt.php");
    url.setQuery("ctnt=" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(context))));
    return url.toString(QUrl::FullyEncoded).toStdString();
}

} // namespace

std::pair<std::string, std::string> OptionPageFor(const std::string& sender, int32_t capTypeCode)
{
    if (sender == "MpAbout")
        return {"TabAbout", ""};
    if (sender == "MpSizeCustom")
        return {"TabSize", ""};
    if (sender == "MpVC_SetVideo" || sender == "MpVC_SCustom" || sender == "MpVC_BCustom") {
        switch (capTypeCode) {
        case 1: return {"TabVideo", "TabVideoAvi"};
        case 3: return {"TabVideo", "TabVideoAsf"};
        case 8: return {"TabVideo", "TabVideoTQMX"};
        case 11: return {"TabVideo", "TabVideoRm"};
        case 13: return {"TabVideo", "TabVideoMov"};
        default: return {"TabVideo", ""};
        }
    }
    if (sender == "MpAS_SetAudio")
        return {"TabAudio", ""};
    return {"", ""};
}

// What the help of a window opens: the help server's page when one is set,
// else the installed page for the context word, else the installed start
// page; "" when there is none.
std::string OnlineHelpAddress(const std::string& context)
{
    const std::string host = TrimBlanks(HelpHost);
    if (!host.empty())
        return HelpAddress(host, context);
    std::error_code ec;
    for (const std::string& page : {context, std::string("ovt_top")}) {
        const std::string file = GetAppDir() + "Help/" + page + ".html";
        if (std::filesystem::is_regular_file(file, ec))
            return file;
    }
    return {};
}

void TOrvantaWin::MainPopupPopup(plat::TObject*)
{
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

void TOrvantaWin::OnCapTypeClick(plat::TObject*)
{
    for (const NamedValue& v : kCapTypeItems)
        if (v.value == CapTypeCode) {
            Item(std::string("MpCapType") + v.suffix)->SetChecked(true);
            Item(std::string("CtPopCapType") + v.suffix)->SetChecked(true);
        }
}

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
        item->SetCaption(item->Caption() + " (" + LangStr("QX_Start", "NotAvailable") + ")");
    }
}

void TOrvantaWin::OnCapTypeItemClick(plat::TObject* Sender)
{
    if (!IsIdle())
        return;
    const std::string& name = NameOf(Sender);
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
            CapFps = fps - 1;
            OnFpsUpClick(this);
            return;
        }
}

void TOrvantaWin::OnFpsDownClick(plat::TObject*)
{
    if (!IsIdle() || CapFps < 2)
        return;
    --CapFps;
    ShowCodecDisplay();
    NotifyFps();
}

void TOrvantaWin::OnFpsUpClick(plat::TObject*)
{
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
        const bool divx = IsDivxOrXvid(AviCompressOptions.fccHandler);
        speedOn = bitrateOn = divx;
        if (divx) {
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
        step = s < 3 ? 0 : s < 6 ? 2 : s < 7 ? 5 : s;
        level = MovVideoAutoOpt ? MovAutoBpsLevel : 999;
        break;
    }
    default:
        break;
    }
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
    int32_t step = 2;
    for (const NamedValue& v : kSpeedItems)
        if (NameOf(Sender) == v.suffix)
            step = v.value;
    switch (CapTypeCode) {
    case 1: AviCodecSpeed = step == 0 ? 1 : step == 2 ? 2 : step == 5 ? 3 : 4; break;
    case 3: AsfCodecSpeed = step * 10; break;
    case 11: RmCodecSpeed = step * 10; break;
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
    switch (CapTypeCode) {
    case 1: AviVideoAutoOpt = true, AviAutoBpsLevel = level; break;
    case 3: AsfVideoAutoOpt = true, AsfAutoBpsLevel = level; break;
    case 11: RmVideoAutoOpt = true, RmAutoBpsLevel = level; break;
    case 13: MovVideoAutoOpt = true, MovAutoBpsLevel = level; break;
    default: break;
    }
    ShowOutputDisplay();
}

void TOrvantaWin::OnOptSetClick(plat::TObject* Sender)
{
    if (!IsIdle())
        return;
    IOptionWindowServices* options = ProgramServicesBundle().optionWindow.Get();
    const int32_t device = WaveInDeviceId;
    const bool wasModal = ModalDialogOpen;
    ModalDialogOpen = true;
    const auto [mainPage, subPage] = OptionPageFor(NameOf(Sender), CapTypeCode);
    const int okTag = options->ShowOptionWindow(this, mainPage, subPage);
    if (okTag == 1) {
        if (WaveInDeviceId != device)
            RebuildAudioSourceMenu();
        ShowAudioDisplay();
        ShowSaveSizeDisplay();
        ShowCodecDisplay();
        ShowOutputDisplay();
        ApplyProcessPriority(false);
        ApplyLanguageTexts();
        PrepareCaptureCoder();
        PrepareCaptureSound();
    } else {
        ShowCodecDisplay();
    }
    ModalDialogOpen = wasModal;
    plat::Engine().EngineSetOsd(OsdPos, OsdMarginX, OsdMarginY);
}

void TOrvantaWin::MpSaveInClick(plat::TObject*)
{
    if (!IsIdle())
        return;
    const bool wasModal = ModalDialogOpen;
    ModalDialogOpen = true;
    SaveFolder = BrowseFolder(this, TrimBlanks(Item("MpSaveIn")->Caption()), SaveFolder);
    ModalDialogOpen = wasModal;
    if (SaveFolder.empty())
        SaveFolder = CurrentFolder();
    // A folder that cannot be entered cannot take files either; the test
    // must not answer for the folder we happen to be in.
    const bool entered = !SaveFolder.empty() && ::chdir(SaveFolder.c_str()) == 0;
    if (!entered || !IsFolderWritable(CurrentFolder()))
        ShowInfoBox(LangStr("QX_Update_12", "DisabledFileMake"));
}

void TOrvantaWin::OnPlayExeClick(plat::TObject*)
{
    if (!IsIdle())
        return;
    SaveFolderAsCurrent();
    RunSiblingPlayer(true);
}

void TOrvantaWin::OnViewExeClick(plat::TObject*)
{
    if (!IsIdle())
        return;
    SaveFolderAsCurrent();
    ViewLastImage();
    EnableAndClick(MpMin);
}

void TOrvantaWin::OnFolderOpenClick(plat::TObject*)
{
    if (!IsIdle())
        return;
    SaveFolderAsCurrent();
    OpenSaveFolder(false);
    EnableAndClick(MpMin);
}

void TOrvantaWin::OnQxCPUusageExeClick(plat::TObject*) { RunCpuUsageTool(); }

void TOrvantaWin::MpToolsClick(plat::TObject*) { Item("MpRunQXKeeper")->SetChecked(KeeperAutoRun); }

void TOrvantaWin::MpRunQXKeeperClick(plat::TObject*) { KeeperAutoRun = !KeeperAutoRun; }

void TOrvantaWin::OnContentsClick(plat::TObject*)
{
    // The help server when one is set, else the page built from the
    // project's own documentation and installed beside the program.
    const char* context = "ovt_top";
    const std::string host = TrimBlanks(HelpHost);
    std::string target;
    if (!host.empty()) {
        target = HelpAddress(host, context);
        if (target.empty()) {
            ShowMsgBox("", LangStr("QX_System", "HelpHostInvalid") + "\r\n" + host, 1);
            return;
        }
    } else {
        target = GetAppDir() + "Help/" + context + ".html";
        std::error_code ec;
        if (!std::filesystem::is_regular_file(target, ec)) {
            ShowMsgBox("", LangStr("QX_System", "NoHelpPage") + "\r\n" + target, 1);
            return;
        }
    }
    if (plat::System().OpenWithDesktop(target) != plat::OpenResult::Started)
        ShowMsgBox("", LangStr("QX_System", "NoDesktopOpener"), 1);
}

void TOrvantaWin::OnPPriorityClick(plat::TObject*)
{
    // The mark is the class the process really has, read back from the
    // system (which may have refused a higher one), so the item of that
    // class is shown even where it is hidden otherwise.
    bool below = false;
    const int32_t inEffect = PrioritySettingForClass(static_cast<uint32_t>(plat::System().GetPriorityClass()), below);
    const char* item = inEffect == 2 ? "MpPPHigh" : inEffect == 1 ? "MpPPAbove" : below ? "MpPPBelow" : "MpPPNormal";
    for (const char* hidden : {"MpPPBelow", "MpPPNormal"})
        Item(hidden)->SetVisible(std::strcmp(hidden, item) == 0);
    Item(item)->SetChecked(true);
}

void TOrvantaWin::OnPPriorityItemClick(plat::TObject* Sender)
{
    PriorityBelowNormal = false;
    const std::string& name = NameOf(Sender);
    if (name == "MpPPBelow")
        ProcessPriority = 0, PriorityBelowNormal = true;
    else if (name == "MpPPNormal")
        ProcessPriority = 0;
    else if (name == "MpPPAbove")
        ProcessPriority = 1;
    else if (name == "MpPPHigh")
        ProcessPriority = 2;
    ApplyProcessPriority(false);
}

// The marker hot key: a marker at the recording's elapsed time while a
// Windows Media capture records or pauses; while it records, the preview
// holds a few frames and flashes white so the user sees the marker taken.
void TOrvantaWin::OnAsfMarkerClick(plat::TObject*)
{
    TCapTypeRootClass* capture = CurrentCapType;
    if ((CapStateCode != csRecording && CapStateCode != csPaused) || (CapTypeCode != 3 && CapTypeCode != 5) ||
        !capture || !capture->MarkerList)
        return;
    capture->MarkerList->AddMarker(uint32_t(capture->ElapsedMs.load()));
    if (CapStateCode != csRecording || CapTypeCode != 3)
        return;
    capture->PreviewHoldFrames = CapFps / 3 + 1;
    constexpr int32_t kWhite = 0xFFFFFF;
    if (LensPan->Color() == kWhite) {
        LensPan->SetColor(0);
        LensPan->Repaint();
    }
    LensPan->SetColor(kWhite);
    LensPan->Repaint();
}

void TOrvantaWin::MpLanguageClick(plat::TObject*)
{
    const size_t slash = LanguageFile.rfind('/');
    const std::string fileName = slash == std::string::npos ? LanguageFile : LanguageFile.substr(slash + 1);
    if (fileName.empty())
        return;
    // By the file name each item keeps, not by its caption: "English.ini"
    // must not match the item of "OldEnglish.ini".
    for (int i = 0; i < MpLanguage->Count(); ++i) {
        plat::TMenuItem* item = MpLanguage->Items(i);
        if (item->DataText() == fileName) {
            item->SetChecked(true);
            return;
        }
    }
}

void TOrvantaWin::OnLanguageItemClick(plat::TObject* Sender)
{
    if (!IsIdle())
        return;
    auto* item = dynamic_cast<plat::TMenuItem*>(Sender);
    if (!item)
        return;
    // The item keeps its file name, so a language name with " -> " in it
    // cannot lead to another file.
    LanguageFile = LanguageFileOfItem(*item);
    LoadLanguageFile();
    ApplyLanguageTexts();
    RebuildAudioSourceMenu();
    ShowCaptureState();
    SelectCaptureType();
    SaveSettings();
}

void TOrvantaWin::MsgTimerTimer(plat::TObject*)
{
    if (!MsgTimer->Enabled())
        return;
    MsgTimer->SetEnabled(false);
    if (MainMsgCode == kMsgCaptureTooSlow)
        ShowInfoBox(LangStr("QX_MainWin", "CapacityBreakMsg") + " " + std::to_string(StopPercent) + " %");
    else if (MainMsgCode == kMainMsgFileStopped)
        if (const FileStopNote note = TakeFileStop(); note.reason != FileStopReason::None)
            ShowInfoBox(FileStopText(note));
    MainMsgCode = 0;
    if (SoundLossNoted())
        ShowInfoBox(SoundLossText(TakeSoundLoss()));
}

void TOrvantaWin::OnAreaViewClick(plat::TObject*) {}
void TOrvantaWin::OnAreaSetClick(plat::TObject*) {}
void TOrvantaWin::OnFileSetClick(plat::TObject*) {}
void TOrvantaWin::MpDrawingModeClick(plat::TObject*) {}
