#pragma once
// TOrvantaWin: the program's main window and the owner of every capture.
// A frameless, skinned form (forms/OrvantaWin.form) whose image buttons,
// menus, tray menu, global hot keys and the capture's messages all end in
// OnStartClick, OnStopClick and OnPauseClick.
//
// The class is split by concern:
//   OrvantaWin.cpp              construction, first show, message map, shutdown
//   OrvantaWin_Commands.cpp     start, delayed start, next file, stop, pause, resume, quit
//   OrvantaWin_Messages.cpp     the capture's requests, the second start's request, hot keys
//   OrvantaWin_Skin.cpp         skin layout, window region, dragging, level bars
//   OrvantaWin_State.cpp        state display, capture-type button, priority, time label
//   OrvantaWin_Texts.cpp        menu captions and button hints
//   OrvantaWin_Menus.cpp        popup menus, their settings submenus, the menu bar
//   OrvantaWin_Tools.cpp        options, save folder, tools, help, priority, marker,
//                               language and the deferred stop message
// and the parts it owns, each given what it needs at construction:
//   CaptureStatistics           effective frame rate, slow-capture stop, limits, splits
//   EngineNotices               engine notices, frame ticks, recorded sound buffers
//   AudioSourceMenu             the audio-source menu and the source's description
//   ScreenSaverSuspension       the screen saver held off while recording
// The handlers and fields the rest of the program knows by name stay here
// and reach into the parts.
//
// Threads: everything runs on the UI thread. The capture's audio threads
// hand their buffers to the capture itself, which posts what it asks of the
// form (WM_CAPTURE_SHOWTIME, WM_CAPTURE_LIMITREQUEST).
//
// Ownership: the application owns the form (CreateForm); the form owns its
// components, the logo picture and the current capture object (deleted on
// stop, split, engine segment and exit).

#include "capture/AudioDrawClass.h"
#include "capture/FileStop.h"
#include "core/MainWindowServices.h"
#include "mainwin/AudioSourceMenu.h"
#include "mainwin/CaptureStatistics.h"
#include "mainwin/EngineNotices.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Graphics.h"

#include <QPoint>

class QMenuBar;

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plat {
class TImage;
class TJImageBtn;
class TLabel;
class TPanel;
class TProgressBar;
class TPopupMenu;
class TMenuItem;
class TTimer;
class TTrayIcon;
class TImageList;
class TControl;
struct TMsg;
}

class TOrvantaWin;
class SkinDragFilter;
class ScreenSaverSuspension;
class TTavoMixer;

// The one main form; null before it is made and after its shutdown.
extern TOrvantaWin* OrvantaWin;

struct SettingsEnv;
// The settings hooks of the main form's position and menu bar, reaching the
// form while it exists (app/main.cpp installs them).
void InstallMainFormSettingsHooks(SettingsEnv& env);
// A switch of a hidden menu item without further effect.
extern bool KeeperAutoRun;
// True while the desktop composition is off because this process switched it off.
extern bool AeroOffByUs;

// The options window's pages for a menu command (main page, sub-page; empty
// when the window keeps its own choice), and the online help address of a
// context word ("" when the help host is not a web address).
std::pair<std::string, std::string> OptionPageFor(const std::string& sender, int32_t capTypeCode);
std::string OnlineHelpAddress(const std::string& context);

inline constexpr plat::UINT WM_NCHITTEST = 0x84;
inline constexpr plat::LRESULT HTCLIENT = 1;
inline constexpr plat::LRESULT HTCAPTION = 2;

class TOrvantaWin : public plat::TForm {
public:
    explicit TOrvantaWin(plat::TComponent* owner);
    ~TOrvantaWin() override;

    // The services the capture side and the core use (installed by the entry).
    IMainWindowServices& Services();

    // ---- components (layout names) ----
    plat::TImage* ImageMain = nullptr;
    plat::TLabel* Sta_FileName = nullptr;
    plat::TLabel* Sta_CapType = nullptr;
    plat::TLabel* Sta_Video1 = nullptr;
    plat::TLabel* Sta_Video2 = nullptr;
    plat::TLabel* Sta_Audio1 = nullptr;
    plat::TLabel* Sta_Audio2 = nullptr;
    plat::TLabel* Sta_AreaSize = nullptr;
    plat::TLabel* ProgVerCap = nullptr;
    plat::TLabel* CompanyCap = nullptr;
    plat::TLabel* Game3DCap = nullptr;
    plat::TPanel* CaptureState = nullptr;
    plat::TPanel* LensPan = nullptr;
    plat::TProgressBar* AudioProgressLeft = nullptr;
    plat::TProgressBar* AudioProgressRight = nullptr;

    plat::TJImageBtn* ImageStart = nullptr;
    plat::TJImageBtn* ImageStop = nullptr;
    plat::TJImageBtn* ImagePause = nullptr;
    plat::TJImageBtn* ImageResume = nullptr;
    plat::TJImageBtn* ImageMin = nullptr;
    plat::TJImageBtn* ImageQuit = nullptr;
    plat::TJImageBtn* ImageOptSet = nullptr;
    plat::TJImageBtn* ImageFileSet = nullptr;
    plat::TJImageBtn* ImagePlayExe = nullptr;
    plat::TJImageBtn* ImageViewExe = nullptr;
    plat::TJImageBtn* ImageFpsDown = nullptr;
    plat::TJImageBtn* ImageFpsUp = nullptr;
    plat::TJImageBtn* ImageAreaSet = nullptr;
    plat::TJImageBtn* ImageAreaView = nullptr;
    plat::TJImageBtn* ImageCapType_Avi = nullptr;
    plat::TJImageBtn* ImageCapType_Wmv = nullptr;
    plat::TJImageBtn* ImageCapType_TQMX = nullptr;
    plat::TJImageBtn* ImageCapType_Rm = nullptr;
    plat::TJImageBtn* ImageCapType_Mov = nullptr;
    plat::TJImageBtn* ImageCapType_Img = nullptr;
    plat::TJImageBtn* ImageCapType_Sqc = nullptr;
    plat::TJImageBtn* ImageCapType_Wave = nullptr;
    plat::TJImageBtn* ImageCapType_Wma = nullptr;
    plat::TJImageBtn* ImageCapType_Mp3 = nullptr;
    plat::TJImageBtn* ImageCapType_Ogg = nullptr;

    plat::TPopupMenu* MainPopup = nullptr;
    plat::TPopupMenu* CapTypePopup = nullptr;
    plat::TPopupMenu* PopupMenuTray = nullptr;
    plat::TMenuItem* MpStart = nullptr;
    plat::TMenuItem* MpPause = nullptr;
    plat::TMenuItem* MpStop = nullptr;
    plat::TMenuItem* MpQuit = nullptr;
    plat::TMenuItem* MpMin = nullptr;
    plat::TMenuItem* MpLanguage = nullptr;
    plat::TMenuItem* MpLineAudioSrcSubStart = nullptr;
    plat::TMenuItem* TyPmRecStart = nullptr;
    plat::TMenuItem* TyPmRecPause = nullptr;
    plat::TMenuItem* TyPmRecResume = nullptr;
    plat::TMenuItem* TyPmRecStop = nullptr;
    plat::TMenuItem* TyPmExit = nullptr;
    plat::TTrayIcon* TrayIcon = nullptr;
    plat::TImageList* TrayImgList = nullptr;
    plat::TTimer* FirstTimer = nullptr;
    plat::TTimer* MsgTimer = nullptr;
    plat::TTimer* DelayTimer = nullptr;
    plat::TTimer* CapResumeTimer = nullptr;

    // A menu item of the layout by name (FormLoadError when missing).
    plat::TMenuItem* Item(const std::string& name) const;

private:
    // The parts with a job of their own, made before the form's names that
    // reach into them.
    CaptureStatistics m_statistics;
    EngineNotices m_engineNotices;

public:
    // ---- form fields ----
    bool FirstShowPending = false;
    bool NewCaptureRun = true;
    plat::TColor LensPanColor = 0xCEF0ED;
    // The capture statistics' figures and limits (CaptureStatistics.h).
    int32_t& CapturePercent = m_statistics.CapturePercent;
    std::atomic<int32_t>& StatElapsedMs = m_statistics.StatElapsedMs;
    int32_t& StatFrames = m_statistics.StatFrames;
    std::atomic<int32_t>& StopPercent = m_statistics.StopPercent;
    int32_t& SlowSeconds = m_statistics.SlowSeconds;
    std::atomic<uint32_t>& SegmentTimeLimit = m_statistics.SegmentTimeLimit;
    std::atomic<bool>& SegmentTimeLimited = m_statistics.SegmentTimeLimited;
    uint32_t& TotalTimeLeft = m_statistics.TotalTimeLeft;
    bool& LimitEnded = m_statistics.LimitEnded;
    bool PriorityRefusalSaid = false; // the system's refusal of a higher priority was shown
    bool EngineLimitationSaid = false; // what the engine cannot do here was shown
    bool ScreenSaverSuspended = false;
    bool PowerSchemeSwitched = false;
    uint32_t LastHotKeyTick = 0;

    // ---- published handlers ----
    void FormShow(plat::TObject* Sender);
    void FormCloseQuery(plat::TObject* Sender, bool& CanClose);
    void FormDestroy(plat::TObject* Sender);
    void FirstTimerTimer(plat::TObject* Sender);
    void OnStartClick(plat::TObject* Sender);
    void OnStopClick(plat::TObject* Sender);
    void OnPauseClick(plat::TObject* Sender);
    void OnQuitClick(plat::TObject* Sender);
    void OnMinClick(plat::TObject* Sender);
    void DelayTimerTimer(plat::TObject* Sender);
    void CapResumeTimerTimer(plat::TObject* Sender);
    void MsgTimerTimer(plat::TObject* Sender);
    // What the captures of this window handed over with their stops, until
    // the message timer shows it.
    std::vector<CaptureStopReason> m_stopReasons;
    // A capture held while the stop came ends later, when the window is
    // idle already: its reason then arms the message timer itself.
    StopReasonReceiver StopReasonTaker();
    void LensPanClick(plat::TObject* Sender);
    void MainPopupPopup(plat::TObject* Sender);
    void OnImageCapTypeClick(plat::TObject* Sender);
    void OnCapTypeClick(plat::TObject* Sender);
    void OnCapTypeItemClick(plat::TObject* Sender);
    void MpCapFpsClick(plat::TObject* Sender);
    void MpCapFpsItemClick(plat::TObject* Sender);
    void OnFpsDownClick(plat::TObject* Sender);
    void OnFpsUpClick(plat::TObject* Sender);
    void MpSaveSizeClick(plat::TObject* Sender);
    void MpSaveSizeItemClick(plat::TObject* Sender);
    void MpVideoCodecClick(plat::TObject* Sender);
    void MpVC_SpeedItemClick(plat::TObject* Sender);
    void MpVC_BitrateItemClick(plat::TObject* Sender);
    void OnOptSetClick(plat::TObject* Sender);
    void MpSaveInClick(plat::TObject* Sender);
    void OnPlayExeClick(plat::TObject* Sender);
    void OnViewExeClick(plat::TObject* Sender);
    void OnFolderOpenClick(plat::TObject* Sender);
    void OnQxCPUusageExeClick(plat::TObject* Sender);
    void MpToolsClick(plat::TObject* Sender);
    void MpRunQXKeeperClick(plat::TObject* Sender);
    void OnContentsClick(plat::TObject* Sender);
    void OnPPriorityClick(plat::TObject* Sender);
    void OnPPriorityItemClick(plat::TObject* Sender);
    void OnAsfMarkerClick(plat::TObject* Sender);
    void MpAudioSourceClick(plat::TObject*) { m_audioSourceMenu->MpAudioSourceClick(); }
    void MpSetAudioSrcClick(plat::TObject*) { m_audioSourceMenu->MpSetAudioSrcClick(); }
    void MpLanguageClick(plat::TObject* Sender);
    void OnLanguageItemClick(plat::TObject* Sender);
    void OnAreaViewClick(plat::TObject* Sender);
    void OnAreaSetClick(plat::TObject* Sender);
    void OnFileSetClick(plat::TObject* Sender);
    void MpDrawingModeClick(plat::TObject* Sender);

    // ---- message handlers ----
    void WMNCHitTest(plat::TMessage& Msg);
    // What the capture hands the window (m_engineNotices).
    void WMCaptureTick(plat::TMessage& Msg) { m_engineNotices.WMCaptureTick(Msg); }
    void WMCaptureWaveDone(plat::TMessage& Msg) { m_engineNotices.WMCaptureWaveDone(Msg); }
    void WMLimitRequest(plat::TMessage& Msg) { m_engineNotices.WMLimitRequest(Msg); }
    void WMEngineNotify(plat::TMessage& Msg) { m_engineNotices.WMEngineNotify(Msg); }
    void WMElapsedTime(plat::TMessage& Msg);
    void WMStopRequest(plat::TMessage& Msg);
    void WMStartRequest(plat::TMessage& Msg);
    void WMActivateInstance(plat::TMessage& Msg);
    void WMAudioLevel(plat::TMessage& Msg);
    // The application's hook: the global hot keys.
    void OnAppMessage(plat::TMsg& Msg, bool& Handled);

    // ---- main-window logic ----
    void AfterCaptureStart(const std::string& fileName);
    // The next file after the engine's notice that the game was found or left.
    void StartNextFile(const std::string& fileName, int32_t format, bool waitForGame);
    // Whether a new recording can start: its output type can record and the
    // engine runs. Says why not in the message box.
    bool CanStartCapture();
    // Shows EngineLimitation once per run.
    void TellEngineLimitation();
    // A start that failed, with its reason, in the message box.
    void ShowStartFailure(const std::string& reason);
    // The caption of the output type's menu item (with its "not available" mark).
    std::string CapTypeItemCaption(int32_t typeCode);
    // Marks the output types that cannot record in their menu items.
    void MarkUnavailableCaptureTypes();
    void QuitApplication();
    void SetCaptureState(int32_t state, bool refresh);
    void ShowCaptureState();
    void SelectCaptureType();
    // The priority class the process has afterwards.
    uint32_t ApplyProcessPriority(bool adjustBelowNormal);
    void ResetTimeDisplay();
    void ApplyLanguageTexts();
    void LayoutSkin();
    void ApplyWindowRegion();
    void UpdateOsdVisibility();
    bool IsPointOverControls(int screenX, int screenY) const;
    // The hit test's answer for a point on the screen: caption (drag) or client.
    plat::LRESULT HitTest(const QPoint& screenPos, bool leftButtonDown) const;
    void LoadCustomCursors();
    void AllowPrivateMessages();
    // The capture statistics (m_statistics).
    void UpdateCaptureStatistics() { m_statistics.UpdateCaptureStatistics(); }
    void StopByLimit() { m_statistics.StopByLimit(); }
    void SplitAtSegmentLimit() { m_statistics.SplitAtSegmentLimit(); }
    void SplitAtTimeLimit() { m_statistics.SplitAtTimeLimit(); }
    bool ApplyTimeLimit(uint32_t consumed, uint32_t next) { return m_statistics.ApplyTimeLimit(consumed, next); }
    void SuspendScreenSaver();
    void RestoreScreenSaver();
    void RebuildAudioSourceMenu() { m_audioSourceMenu->RebuildAudioSourceMenu(); }
    // Status texts.
    void ShowOutputDisplay();
    void ShowCodecDisplay();
    void ShowAudioDisplay();
    void ShowSaveSizeDisplay();
    void ShowFpsDisplay(bool show, int32_t fps);
    void ShowRecordMode();
    // The program's mixer component, made by the constructor and owned by
    // the form; the audio-source menu (m_audioSourceMenu) works on it.
    TTavoMixer* MixerComp = nullptr;
    // The current recording source, short and long.
    void DescribeAudioSource(std::string& shortText, std::string& longText) const
    {
        m_audioSourceMenu->DescribeAudioSource(shortText, longText);
    }
    void FillAudioSourceMenu(plat::TMenuItem* menu) { m_audioSourceMenu->FillAudioSourceMenu(menu); }
    void OnAudioSourceItemClick(plat::TObject* Sender) { m_audioSourceMenu->OnAudioSourceItemClick(Sender); }
    void OnMixerChange(plat::TObject*, int, int) { m_audioSourceMenu->OnMixerChange(); }

    // The window drag of the skin (tests).
    SkinDragFilter* DragFilter() const { return m_dragFilter.get(); }

    // The logo picture the capture side draws.
    plat::TPicture* LogoPicture() { return m_logoPicture.get(); }

    // The form's menu bar (ShowMainMenu): one entry that opens the main
    // menu. Made at construction; the settings load removes it unless the
    // setting is on, and the save stores whether the form still has it.
    bool HasMenuBar() const { return m_menuBar != nullptr; }
    void PlaceMenuBar();
    void RemoveMenuBar();
    QMenuBar* MenuBar() const { return m_menuBar; }

private:
    void BuildMenuBar();
    class ServicesImpl;
    void BindComponents();
    void HideUnofferedItems();
    void EnableAndClick(plat::TMenuItem* item);
    void PostToSelf(plat::UINT msg, plat::WPARAM wParam = 0, plat::LPARAM lParam = 0);
    void RemoveSpeedTestFiles();

    // Counts the stops; a start that sees it change while it ran (a stop
    // served by a message box's loop) leaves the outcome to that stop.
    uint32_t m_stopCount = 0;
    std::unique_ptr<ServicesImpl> m_services;
    std::unique_ptr<plat::TPicture> m_logoPicture;
    QMenuBar* m_menuBar = nullptr; // a child of the form's widget while it has one
    std::unique_ptr<SkinDragFilter> m_dragFilter;
    std::unique_ptr<ScreenSaverSuspension> m_screenSaver;
    std::unique_ptr<AudioSourceMenu> m_audioSourceMenu; // made with MixerComp
};
