// Construction, first show, message map and shutdown of the main form.
#include "mainwin/OrvantaWin.h"

#include "audio/TavoMixer.h"

#include "capture/CaptureAudioInput.h"
#include "capture/CaptureOwner.h"
#include "capture/BandCopy.h"
#include "capture/CaptureResources.h"
#include "capture/CaptureStart.h"
#include "capture/HotKeys.h"
#include "core/Folders.h"
#include "core/FormPlacement.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "core/SystemInfo.h"
#include "mainwin/CaptureStateDisplay.h"
#include "mainwin/ScreenSaverSuspend.h"
#include "mainwin/SkinDrag.h"
#include "media/CompressOptions.h"
#include "platform/Platform.h"
#include "platform/engine/Engine.h"
#include "platform/messages/Clock.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"
#include "platform/vcl/TrayIcon.h"

#include <QCursor>
#include <QPixmap>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

// Set early in the constructor and cleared by FormDestroy. The settings hooks at the end test it
// to learn whether there is a form to ask.
TOrvantaWin* OrvantaWin = nullptr;
bool KeeperAutoRun = false;
// Set only after a successful DwmEnableComposition(0) in FirstTimerTimer, so it stays false when
// composition was left alone or the call failed.
bool AeroOffByUs = false;

// The main-window services the core and the capture side see.
class TOrvantaWin::ServicesImpl final : public IMainWindowServices {
public:
    // Holds a plain reference. That is enough because the form owns this object through
    // m_services.
    explicit ServicesImpl(TOrvantaWin& form) : m_form(form) {}
    plat::HWND MainWindowHandle() const override { return m_form.Handle(); }
    plat::TControl* LensPan() override { return m_form.LensPan; }
    plat::TPicture* LogoPicture() override { return m_form.LogoPicture(); }

private:
    TOrvantaWin& m_form;
};

namespace {

// The program's cursors as screen cursors 1 to 10, with their hot spots.
struct CursorResource {
    const char* name;
    int hotX, hotY;
};
// A cursor's number is its place in this table, counted from 1. New entries belong at the end, or
// the numbers behind them shift.
constexpr CursorResource kCursors[] = {
    {"CUR-WINMOVE", 15, 15},      {"CUR-CHOICEHAND", 11, 1},  {"CUR-DMODE-PEN", 3, 28},
    {"CUR-DMODE-LINE", 8, 8},     {"CUR-DMODE-RECT", 8, 8},   {"CUR-DMODE-FRECT", 8, 8},
    {"CUR-DMODE-ELLIPSE", 8, 8},  {"CUR-DMODE-FELLIPSE", 8, 8}, {"CUR-DMODE-ARROW", 8, 8},
    {"CUR-GETAREA", 15, 15},
};
// The place of CUR-CHOICEHAND in the table above.
constexpr int kHandCursor = 2;

} // namespace

// Builds the form in steps that rest on each other: the resource creates the components,
// BindComponents fills the pointers to them, then come the message map, the start values, the
// settings and the language, and last the menus, skin and hot keys that depend on those. The work
// that has to wait for a visible window is left to FirstTimerTimer.
TOrvantaWin::TOrvantaWin(plat::TComponent* owner)
    : TForm(owner, kMainWindowClass),
      m_statistics(Captures(), NewCaptureRun,
                   {.post = [this](plat::UINT msg, plat::WPARAM wParam) { PostToSelf(msg, wParam); },
                    .showFps = [this](int32_t fps) { ShowFpsDisplay(true, fps); },
                    .betweenFiles = [this] { SetCaptureState(csBetweenFiles, false); }}),
      m_engineNotices(Captures(), m_statistics,
                      [this](const std::string& fileName, int32_t format, bool waitForGame) {
                          StartNextFile(fileName, format, waitForGame);
                      }),
      m_services(std::make_unique<ServicesImpl>(*this)),
      m_screenSaver(std::make_unique<ScreenSaverSuspension>())
{
    // Each handler is passed together with its name as text. The compiler does not compare the
    // two, so a renamed method needs care with its string.
    LoadFormResource("OrvantaWin", {
        plat::Handler("FormShow", &TOrvantaWin::FormShow),
        plat::Handler("FormCloseQuery", &TOrvantaWin::FormCloseQuery),
        plat::Handler("FormDestroy", &TOrvantaWin::FormDestroy),
        plat::Handler("FirstTimerTimer", &TOrvantaWin::FirstTimerTimer),
        plat::Handler("OnStartClick", &TOrvantaWin::OnStartClick),
        plat::Handler("OnStopClick", &TOrvantaWin::OnStopClick),
        plat::Handler("OnPauseClick", &TOrvantaWin::OnPauseClick),
        plat::Handler("OnQuitClick", &TOrvantaWin::OnQuitClick),
        plat::Handler("OnMinClick", &TOrvantaWin::OnMinClick),
        plat::Handler("DelayTimerTimer", &TOrvantaWin::DelayTimerTimer),
        plat::Handler("CapResumeTimerTimer", &TOrvantaWin::CapResumeTimerTimer),
        plat::Handler("MsgTimerTimer", &TOrvantaWin::MsgTimerTimer),
        plat::Handler("LensPanClick", &TOrvantaWin::LensPanClick),
        plat::Handler("MainPopupPopup", &TOrvantaWin::MainPopupPopup),
        plat::Handler("OnImageCapTypeClick", &TOrvantaWin::OnImageCapTypeClick),
        plat::Handler("OnCapTypeClick", &TOrvantaWin::OnCapTypeClick),
        plat::Handler("OnCapTypeItemClick", &TOrvantaWin::OnCapTypeItemClick),
        plat::Handler("MpCapFpsClick", &TOrvantaWin::MpCapFpsClick),
        plat::Handler("MpCapFpsItemClick", &TOrvantaWin::MpCapFpsItemClick),
        plat::Handler("OnFpsDownClick", &TOrvantaWin::OnFpsDownClick),
        plat::Handler("OnFpsUpClick", &TOrvantaWin::OnFpsUpClick),
        plat::Handler("MpSaveSizeClick", &TOrvantaWin::MpSaveSizeClick),
        plat::Handler("MpSaveSizeItemClick", &TOrvantaWin::MpSaveSizeItemClick),
        plat::Handler("MpVideoCodecClick", &TOrvantaWin::MpVideoCodecClick),
        plat::Handler("MpVC_SpeedItemClick", &TOrvantaWin::MpVC_SpeedItemClick),
        plat::Handler("MpVC_BitrateItemClick", &TOrvantaWin::MpVC_BitrateItemClick),
        plat::Handler("OnOptSetClick", &TOrvantaWin::OnOptSetClick),
        plat::Handler("MpSaveInClick", &TOrvantaWin::MpSaveInClick),
        plat::Handler("OnPlayExeClick", &TOrvantaWin::OnPlayExeClick),
        plat::Handler("OnViewExeClick", &TOrvantaWin::OnViewExeClick),
        plat::Handler("OnFolderOpenClick", &TOrvantaWin::OnFolderOpenClick),
        plat::Handler("OnQxCPUusageExeClick", &TOrvantaWin::OnQxCPUusageExeClick),
        plat::Handler("MpToolsClick", &TOrvantaWin::MpToolsClick),
        plat::Handler("MpRunQXKeeperClick", &TOrvantaWin::MpRunQXKeeperClick),
        plat::Handler("OnContentsClick", &TOrvantaWin::OnContentsClick),
        plat::Handler("OnPPriorityClick", &TOrvantaWin::OnPPriorityClick),
        plat::Handler("OnPPriorityItemClick", &TOrvantaWin::OnPPriorityItemClick),
        plat::Handler("OnAsfMarkerClick", &TOrvantaWin::OnAsfMarkerClick),
        plat::Handler("MpAudioSourceClick", &TOrvantaWin::MpAudioSourceClick),
        plat::Handler("MpSetAudioSrcClick", &TOrvantaWin::MpSetAudioSrcClick),
        plat::Handler("MpLanguageClick", &TOrvantaWin::MpLanguageClick),
        plat::Handler("OnAreaViewClick", &TOrvantaWin::OnAreaViewClick),
        plat::Handler("OnAreaSetClick", &TOrvantaWin::OnAreaSetClick),
        plat::Handler("OnFileSetClick", &TOrvantaWin::OnFileSetClick),
        plat::Handler("MpDrawingModeClick", &TOrvantaWin::MpDrawingModeClick),
    });
    // From here on the component pointers may be used; nearly all the steps below do so without a
    // null check.
    BindComponents();

    MapMessage(WM_NCHITTEST, &TOrvantaWin::WMNCHitTest);
    MapMessage(WM_CAPTURE_TICK, &TOrvantaWin::WMCaptureTick);
    MapMessage(WM_CAPTURE_WAVEDONE, &TOrvantaWin::WMCaptureWaveDone);
    MapMessage(WM_CAPTURE_SHOWTIME, &TOrvantaWin::WMElapsedTime);
    MapMessage(WM_CAPTURE_STOPREQUEST, &TOrvantaWin::WMStopRequest);
    MapMessage(WM_CAPTURE_STARTREQUEST, &TOrvantaWin::WMStartRequest);
    MapMessage(WM_CAPTURE_LIMITREQUEST, &TOrvantaWin::WMLimitRequest);
    MapMessage(WM_ACTIVATE_INSTANCE, &TOrvantaWin::WMActivateInstance);
    MapMessage(plat::WM_ENGINE_NOTIFY, &TOrvantaWin::WMEngineNotify);
    MapMessage(WM_AUDIO_LEVEL, &TOrvantaWin::WMAudioLevel);
    OrvantaWin = this;
    // Set 1000 ms back, so that a hot key pressed right after the start already lies a full second
    // after the "last" one.
    LastHotKeyTick = plat::timeGetTime() - 1000;

    // COM and the AVIFile library need no start on Linux.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    ProcessorCount = GetProcessorCount();
    // A result of 0 or less leaves ProcessorClass at the value it had.
    if (const int32_t cls = ProcessorClassFor(ProcessorCount, VistaOrLater); cls > 0)
        ProcessorClass = cls;
    // Paired with EndTimerPeriod in FormDestroy.
    BeginTimerPeriod();
    AllowPrivateMessages();

    plat::TApplication& app = plat::Application();
    // The title comes first because the caption and the tray hint are read back from it.
    app.SetTitle(GetProductCaption());
    app.SetHintHidePause(5000);
    SetCaption(app.Title());
    TrayIcon->SetHint(app.Title());
    TrayIcon->SetVisible(true);

    m_logoPicture = std::make_unique<plat::TPicture>();
    SetDefaultFormFont(*this);
    // The hook captures this form, so it must be taken off before the form goes; FormDestroy and
    // the destructor both see to that.
    app.OnMessage = [this](plat::TMsg& msg, bool& handled) { OnAppMessage(msg, handled); };

    // The parameter block is freed before the structure is reset, because the reset would lose the
    // only pointer to it here. The type 'vids' marks a video stream.
    FreeCompressParms(AviCompressOptions.lpParms);
    AviCompressOptions = AVICOMPRESSOPTIONS{};
    AviCompressOptions.fccType = MakeFourCC('v', 'i', 'd', 's');
    // The loop variable is a mere pointer that knows no size, so each block must hold at least
    // kWaveFormatBlockBytes bytes. The clearing stands before LoadSettings so that it cannot wipe
    // loaded formats.
    for (uint8_t* block : {AviWaveFormat, AsfWaveFormat, RmWaveFormat, MovWaveFormat, Mp3WaveFormat, OggWaveFormat})
        std::memset(block, 0, kWaveFormatBlockBytes);

    SetDoubleBuffered(true);
    MpLineAudioSrcSubStart->SetTag(kAudioSourceMenuMarkerTag);
    InitBltRop();

    // The run state gets its idle values before settings, texts or displays are touched; the
    // display follows further down, once the texts are there.
    MainMsgCode = 0;
    NewCaptureRun = true;
    LimitEnded = false;
    ScreenSaverSuspended = false;
    PowerSchemeSwitched = false;
    SetCaptureState(csIdle, false);

    // The form has its menu bar until the settings load says otherwise.
    BuildMenuBar();
    // Loading can go through the hooks of InstallMainFormSettingsHooks, which move the form or
    // remove its menu bar by way of OrvantaWin. That pointer and the menu bar therefore have to
    // exist by now.
    LoadSettings();
    LoadLanguageFile();
    // Cleared after the load, so that each start begins without a game name.
    Target3DName.clear();

    // Without a mixer backend the component has no mixers, and the menu
    // lists the system playback and the recording devices alone.
    MixerComp = new TTavoMixer(this);
    // The menu object keeps working on the MpAudioSource item and the mixer component, so both are
    // made before it. Its callback refreshes the audio display of the form.
    m_audioSourceMenu =
        std::make_unique<AudioSourceMenu>(*this, *Item("MpAudioSource"), MixerComp, [this] { ShowAudioDisplay(); });
    RebuildAudioSourceMenu();

    LoadCustomCursors();
    ApplyLanguageTexts();
    // Idle is set a second time, now with true, because settings, cursors and language texts are
    // in place.
    SetCaptureState(csIdle, true);
    UpdateOsdVisibility();
    ResetTimeDisplay();

    // The services are installed only after construction, so the picture is
    // handed over directly.
    LoadLogoImageInto(*m_logoPicture);
    LoadClickSound();
    ApplyProcessPriority(false);
    SelectCaptureType();

    // The services are not installed yet, so the keys are registered for
    // this window by name. The keys refused were listed to the user by name.
    (void)RegisterHotKeysFor(Handle());
    // The position and margins must come from the loaded settings, so this cannot move above
    // LoadSettings.
    plat::Engine().EngineSetOsd(OsdPos, OsdMarginX, OsdMarginY);
    BuildLanguageMenu(MpLanguage, [this](plat::TObject* s) { OnLanguageItemClick(s); });
    LayoutSkin();
    BindOptionalApis();
    // Comes after the steps that build, label and lay out the menus, so the items stay hidden when
    // the constructor ends.
    HideUnofferedItems();
    // The loopback volume object of the original sound path has no
    // counterpart on PulseAudio: nothing to create and release here.
    FirstShowPending = true;
}

TOrvantaWin::~TOrvantaWin()
{
    // Free() ran FormDestroy already; a direct delete skips it, so the hook
    // that points at this object must still go.
    if (OrvantaWin == this) {
        // FormDestroy sets OrvantaWin to null, so the test above tells whether it has run. The
        // rest of the shutdown, such as saving the settings and stopping the engine, belongs to
        // FormDestroy alone.
        plat::Application().OnMessage = nullptr;
        OrvantaWin = nullptr;
    }
    m_dragFilter.reset();
}

IMainWindowServices& TOrvantaWin::Services() { return *m_services; }

// Looks an item up by its component name. The callers here use the result without a check, so the
// names have to be those in the form resource.
plat::TMenuItem* TOrvantaWin::Item(const std::string& name) const { return Find<plat::TMenuItem>(name); }

// Connects the members to the components LoadFormResource has created, by name. A new component
// needs both its member and its exact resource name here, and the call must stay ahead of the
// first use in the constructor.
void TOrvantaWin::BindComponents()
{
    Bind(ImageMain, "ImageMain");
    Bind(Sta_FileName, "Sta_FileName");
    Bind(Sta_CapType, "Sta_CapType");
    Bind(Sta_Video1, "Sta_Video1");
    Bind(Sta_Video2, "Sta_Video2");
    Bind(Sta_Audio1, "Sta_Audio1");
    Bind(Sta_Audio2, "Sta_Audio2");
    Bind(Sta_AreaSize, "Sta_AreaSize");
    Bind(ProgVerCap, "ProgVerCap");
    Bind(CompanyCap, "CompanyCap");
    Bind(Game3DCap, "Game3DCap");
    Bind(CaptureState, "CaptureState");
    Bind(LensPan, "LensPan");
    Bind(AudioProgressLeft, "AudioProgressLeft");
    Bind(AudioProgressRight, "AudioProgressRight");
    Bind(ImageStart, "ImageStart");
    Bind(ImageStop, "ImageStop");
    Bind(ImagePause, "ImagePause");
    Bind(ImageResume, "ImageResume");
    Bind(ImageMin, "ImageMin");
    Bind(ImageQuit, "ImageQuit");
    Bind(ImageOptSet, "ImageOptSet");
    Bind(ImageFileSet, "ImageFileSet");
    Bind(ImagePlayExe, "ImagePlayExe");
    Bind(ImageViewExe, "ImageViewExe");
    Bind(ImageFpsDown, "ImageFpsDown");
    Bind(ImageFpsUp, "ImageFpsUp");
    Bind(ImageAreaSet, "ImageAreaSet");
    Bind(ImageAreaView, "ImageAreaView");
    Bind(ImageCapType_Avi, "ImageCapType_Avi");
    Bind(ImageCapType_Wmv, "ImageCapType_Wmv");
    Bind(ImageCapType_TQMX, "ImageCapType_TQMX");
    Bind(ImageCapType_Rm, "ImageCapType_Rm");
    Bind(ImageCapType_Mov, "ImageCapType_Mov");
    Bind(ImageCapType_Img, "ImageCapType_Img");
    Bind(ImageCapType_Sqc, "ImageCapType_Sqc");
    Bind(ImageCapType_Wave, "ImageCapType_Wave");
    Bind(ImageCapType_Wma, "ImageCapType_Wma");
    Bind(ImageCapType_Mp3, "ImageCapType_Mp3");
    Bind(ImageCapType_Ogg, "ImageCapType_Ogg");
    Bind(MainPopup, "MainPopup");
    Bind(CapTypePopup, "CapTypePopup");
    Bind(PopupMenuTray, "PopupMenuTray");
    Bind(MpStart, "MpStart");
    Bind(MpPause, "MpPause");
    Bind(MpStop, "MpStop");
    Bind(MpQuit, "MpQuit");
    Bind(MpMin, "MpMin");
    Bind(MpLanguage, "MpLanguage");
    Bind(MpLineAudioSrcSubStart, "MpLineAudioSrcSubStart");
    Bind(TyPmRecStart, "TyPmRecStart");
    Bind(TyPmRecPause, "TyPmRecPause");
    Bind(TyPmRecResume, "TyPmRecResume");
    Bind(TyPmRecStop, "TyPmRecStop");
    Bind(TyPmExit, "TyPmExit");
    Bind(TrayIcon, "TrayIcon");
    Bind(TrayImgList, "TrayImgList");
    Bind(FirstTimer, "FirstTimer");
    Bind(MsgTimer, "MsgTimer");
    Bind(DelayTimer, "DelayTimer");
    Bind(CapResumeTimer, "CapResumeTimer");
}

void TOrvantaWin::HideUnofferedItems()
{
    // The items are hidden, not removed, so lookups by name and the bound pointers keep working.
    // Entries of the main menu and their CtPop twins in the capture-type popup are listed in pairs
    // and should be changed together.
    for (const char* name : {"MpFileSet", "MpAreaView", "N6", "MpAreaSet", "MpPPBelow", "MpPPNormal", "MpCapTypeWave",
                             "CtPopCapTypeWave", "MpCapTypeWma", "CtPopCapTypeWma", "MpCapTypeRa", "CtPopCapTypeRa",
                             "MpCapTypeMovA", "CtPopCapTypeMovA", "MpCapTypeMP3", "CtPopCapTypeMP3", "MpCapTypeOgg",
                             "CtPopCapTypeOgg", "MpCapTypeAudioLine", "CtPopCapTypeAudioLine", "MpRunQXKeeper",
                             "MpDrawingMode"})
        Item(name)->SetVisible(false);
    // The CPU-usage item stays: here it opens the installed system monitor.
}

// A disabled menu item ignores Click in the VCL, so it is enabled first; it stays enabled
// afterwards. FirstTimerTimer quits this way whatever state the item is in.
void TOrvantaWin::EnableAndClick(plat::TMenuItem* item)
{
    item->SetEnabled(true);
    item->Click();
}

// The message is posted, not sent: the handler runs from the message queue after the caller has
// returned. The statistics use this as their way to reach the form.
void TOrvantaWin::PostToSelf(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam)
{
    (void)plat::PostMessage(Handle(), msg, wParam, lParam); // our own window, alive while we run
}

// There are no messages from other processes on Linux (a second start
// reaches us through the system layer's hand-off), so nothing needs letting
// through a filter.
void TOrvantaWin::AllowPrivateMessages() {}

void TOrvantaWin::LoadCustomCursors()
{
    int id = 1;
    for (const CursorResource& c : kCursors) {
        QPixmap pixmap(QString::fromStdString(plat::PictureFolder() + "Skin/Cursors/" + c.name + ".png"));
        // A picture that cannot be loaded gives a null pixmap, and the arrow takes its number. The
        // numbers of the cursors after it therefore do not shift.
        plat::SetCustomCursor(id++, pixmap.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(pixmap, c.hotX, c.hotY));
    }
    // These are bound pointers, so BindComponents must have run.
    for (plat::TControl* control :
         std::initializer_list<plat::TControl*>{ImageMin, ImageQuit, LensPan, ImageStart, ImagePause, ImageResume,
                                                ImageStop, ImagePlayExe, ImageViewExe, ImageFileSet, ImageCapType_Avi,
                                                ImageCapType_Wmv, ImageCapType_TQMX, ImageCapType_Wave, ImageCapType_Wma,
                                                ImageCapType_Mp3, ImageCapType_Img, ImageCapType_Sqc, ImageCapType_Ogg,
                                                ImageCapType_Rm, ImageCapType_Mov, ImageFpsDown, ImageFpsUp,
                                                ImageOptSet, ImageAreaSet, ImageAreaView})
        control->SetCursor(kHandCursor);
}

// Only the first show starts the timer. Later ones, such as the Show in WMActivateInstance, must
// not repeat the start-up questions.
void TOrvantaWin::FormShow(plat::TObject*)
{
    if (!FirstShowPending)
        return;
    FirstShowPending = false;
    FirstTimer->SetEnabled(true);
}

// Closing is never refused, not even during a recording; FormDestroy deletes the capture that is
// still there.
void TOrvantaWin::FormCloseQuery(plat::TObject*, bool& CanClose) { CanClose = true; }

void TOrvantaWin::OnMinClick(plat::TObject*) { plat::Application().Minimize(); }

// Does the start-up work that needs the window on screen: the administrator question, attaching
// the engine, preparing the coder and the sound, and the question about desktop composition. It
// runs once, as FormShow starts the timer only for the first show.
void TOrvantaWin::FirstTimerTimer(plat::TObject*)
{
    // The timer is switched off before any message box opens. A tick that is delivered while a box
    // serves the queue ends here instead of asking twice.
    if (!FirstTimer->Enabled())
        return;
    FirstTimer->SetEnabled(false);
    Repaint();

    // RunAsAdminType 1 skips the restart, 0 asks the user, and other values restart without
    // asking.
    if (VistaOrLater && !IsAdminUser() && RunAsAdminType != 1) {
        bool yes = true;
        if (RunAsAdminType == 0)
            yes = ShowMsgBox(GetProductCaption(), LangStr("QX_Update_36", "AskRunAsAdmin"), 4) == plat::IDYES;
        if (yes) {
            // The flag only records the wish; the quit itself goes through the menu item. The
            // return keeps a program about to end from attaching the engine and preparing the
            // capture.
            RestartAsAdminOnExit = true;
            EnableAndClick(MpQuit);
            return;
        }
    }

    plat::Engine().EngineAttachWindow(Handle());
    PrepareCaptureCoder(); // the first recording's compressor, before the start key
    PrepareCaptureSound();

    // WinAeroOffType 1 leaves composition alone, 2 switches it off without a question, and other
    // values ask, but only when it is reported as on. The two function pointers are tested because
    // the calls are optional and may be unbound.
    if (VistaOrLater && WinAeroOffType != 1 && DwmIsCompositionEnabled && DwmEnableComposition) {
        if (WinAeroOffType == 2) {
            if (DwmEnableComposition(0) >= 0)
                AeroOffByUs = true;
        } else {
            int enabled = 0;
            // Results of 0 and above mean success, so a failed query asks nothing.
            if (DwmIsCompositionEnabled(&enabled) >= 0 && enabled) {
                const std::string text =
                    LangStr("QX_Update_34", "AeroOn") + "\r\n\r\n" + LangStr("QX_Update_34", "AskOffAero");
                if (ShowMsgBox(GetProductCaption(), text, 4) == plat::IDYES && DwmEnableComposition(0) >= 0)
                    AeroOffByUs = true;
            }
        }
    }
}

void TOrvantaWin::RemoveSpeedTestFiles()
{
    // The temporary folder is the program's private one, so these names
    // cannot be another user's files.
    const std::string dir = GetTempDir();
    // With an empty folder the path would be a bare file name, and the loop would delete in the
    // current directory.
    if (dir.empty())
        return;
    std::string name = "QXTempTest.avi";
    // The names grow by a leading C: QXTempTest.avi, CQXTempTest.avi, CCQXTempTest.avi and so on,
    // up to the first that does not exist. Files behind a gap in this row are not found. The loop
    // goes on to the next name even when a deletion fails, so it cannot hang on one file.
    for (;;) {
        const std::string path = dir + name;
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link is seen even if its target is gone,
        // and the link is removed, not the target.
        if (::lstat(path.c_str(), &st) != 0)
            break;
        ::unlink(path.c_str());
        name = "C" + name;
    }
}

// Takes the form down in an order that matters. The ways in go first, namely the message hook,
// drag filter and hot keys, then the running capture, while the logo picture and the engine it may
// use still exist. The settings are saved before the data behind them is freed, and the engine,
// timer period and language file close last.
void TOrvantaWin::FormDestroy(plat::TObject*)
{
    plat::Application().OnMessage = nullptr;
    m_dragFilter.reset();
    UnregisterHotKeys();
    if (CurrentCapType())
        DeleteCurrentCapType();
    RestoreScreenSaver();
    // Must run while OrvantaWin is still set: the hooks then report the form's present position,
    // where without it they would give the old stored values.
    SaveSettings();
    FreeCompressParms(AviCompressOptions.lpParms);
    // The size is zeroed along with the freed block, so the structure does not claim parameters it
    // no longer has.
    AviCompressOptions.cbParms = 0;
    FreeClickSound();
    RemoveSpeedTestFiles();
    // From here the settings hooks fall back to their variables, and the destructor skips its own
    // clean-up.
    OrvantaWin = nullptr;
    // The audio-format blocks are the settings' own storage: nothing to free.
    m_logoPicture.reset();
    UnbindOptionalApis();
    plat::Engine().EngineShutdown();
    EndTimerPeriod();
    CloseLanguageFile();
}

// The lambdas capture nothing and read OrvantaWin at each call, so the hooks can be installed
// before the form exists and remain valid after it is gone.
void InstallMainFormSettingsHooks(SettingsEnv& env)
{
    // Without the form the settings keep their own variables.
    env.formTop = [] { return OrvantaWin ? OrvantaWin->Top() : MainWinTop; };
    env.formLeft = [] { return OrvantaWin ? OrvantaWin->Left() : MainWinLeft; };
    // The width has no stored variable to fall back on, so 0 stands for no form.
    env.formWidth = [] { return OrvantaWin ? OrvantaWin->Width() : 0; };
    env.formHasMenu = [] { return OrvantaWin ? OrvantaWin->HasMenuBar() : ShowMainMenu; };
    // Without the form, this setter and the two below do nothing; the value is not kept for later.
    env.setFormTop = [](int32_t v) {
        if (OrvantaWin)
            OrvantaWin->SetTop(v);
    };
    env.setFormLeft = [](int32_t v) {
        if (OrvantaWin)
            OrvantaWin->SetLeft(v);
    };
    env.removeFormMenu = [] {
        if (OrvantaWin)
            OrvantaWin->RemoveMenuBar();
    };
}

// In the VCL, Terminate asks the message loop to end and then returns, so code after this call
// still runs.
void TOrvantaWin::QuitApplication() { plat::Application().Terminate(); }

// Brings the window forward when the program is started a second time. Restore comes first because
// OnMinClick minimizes the whole application, and a minimized one has to be undone before the
// window can be shown in front.
void TOrvantaWin::WMActivateInstance(plat::TMessage& Msg)
{
    plat::Application().Restore();
    Show();
    BringToFront();
    Msg.Result = 1;
}
