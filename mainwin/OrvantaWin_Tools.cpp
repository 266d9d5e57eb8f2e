// The commands of the main menu beyond the settings submenus: options,
// save folder, tools, help, priority, the WMV marker, language and the
// deferred stop message.
#include "mainwin/OrvantaWin.h"
#include "mainwin/OrvantaWin_MenuCommon.h"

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
#include "media/AsfMarkerListClass.h"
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

#include <filesystem>
#include <string>

namespace {

using mainwin_menus::IsIdle;
using mainwin_menus::NameOf;

// The process's current folder with a trailing slash; "" when unknown.
std::string CurrentFolder()
{
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? WithTrailingSlash(buf) : std::string();
}

void SaveFolderAsCurrent()
{
    if (!SaveFolder.empty())
        (void)::chdir(SaveFolder.c_str());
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
    TCapTypeRootClass* capture = CurrentCapType();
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
    if (!UnusableLanguageFile().empty())
        ShowInfoBox(LangStr("QX_Faults", "LanguageFileNotUsed") + "\r\n\r\n" + UnusableLanguageFile());
    ApplyLanguageTexts();
    RebuildAudioSourceMenu();
    ShowCaptureState();
    SelectCaptureType();
    SaveSettings();
}

StopReasonReceiver TOrvantaWin::StopReasonTaker()
{
    return [this](CaptureStopReason reason) {
        if (!reason.Any())
            return;
        m_stopReasons.push_back(std::move(reason));
        if (CapStateCode == csIdle)
            MsgTimer->SetEnabled(true);
    };
}

void TOrvantaWin::MsgTimerTimer(plat::TObject*)
{
    if (!MsgTimer->Enabled())
        return;
    MsgTimer->SetEnabled(false);
    if (MainMsgCode == kMsgCaptureTooSlow)
        ShowInfoBox(LangStr("QX_MainWin", "CapacityBreakMsg") + " " + std::to_string(StopPercent) + " %");
    MainMsgCode = 0;
    // Each capture's own reasons, in the order they stopped; the boxes may
    // serve a stop that hands over more.
    std::vector<CaptureStopReason> reasons;
    reasons.swap(m_stopReasons);
    std::vector<SoundLossNote> soundLoss;
    for (const CaptureStopReason& reason : reasons) {
        if (reason.file.reason != FileStopReason::None)
            ShowInfoBox(FileStopText(reason.file));
        soundLoss.insert(soundLoss.end(), reason.soundLoss.begin(), reason.soundLoss.end());
    }
    if (!soundLoss.empty())
        ShowInfoBox(SoundLossText(soundLoss));
}

void TOrvantaWin::OnAreaViewClick(plat::TObject*) {}
void TOrvantaWin::OnAreaSetClick(plat::TObject*) {}
void TOrvantaWin::OnFileSetClick(plat::TObject*) {}
void TOrvantaWin::MpDrawingModeClick(plat::TObject*) {}

