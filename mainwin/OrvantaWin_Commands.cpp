// The capture commands: start (with the delayed start), the steps right
// after a start, stop (with the after-capture shutdown), pause and resume,
// the circular indicator's toggle, and quit.
#include "mainwin/OrvantaWin.h"

#include "capture/CaptureAudioInput.h"
#include "capture/CapTypeRootClass.h"
#include "capture/CapTypeWmvClass.h"
#include "capture/CaptureStart.h"
#include "capture/FileStop.h"
#include "core/CompanionPrograms.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "core/SystemInfo.h"
#include "core/TextTrim.h"
#include "media/AsfMarkerListClass.h"
#include "mainwin/CaptureStateDisplay.h"
#include "mainwin/OutputFileNaming.h"
#include "mainwin/ScreenSaverSuspend.h"
#include "platform/Platform.h"
#include "platform/engine/Engine.h"
#include "platform/messages/Clock.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"

#include <unistd.h>

#include <algorithm>

namespace {

constexpr int kResumeSecondPass = 111;
constexpr uint32_t kMinResumeDelayMs = 160;

void DisarmEngine()
{
    plat::Engine().EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
}

} // namespace

void TOrvantaWin::OnStartClick(plat::TObject*)
{
    if (ModalDialogOpen)
        return;
    if (NewCaptureRun && CapStateCode != csBetweenFiles && !CanStartCapture())
        return;
    // MOV output goes through libavformat, which is always there: no
    // QuickTime check is needed before a MOV start.
    if (DelayStart && CapStateCode == csIdle) {
        SetCaptureState(csDelayedStart, true);
        DelayTimer->SetTag(0);
        DelayTimer->SetEnabled(true);
        return;
    }
    if (CapAutoHide)
        Hide();
    if (NewCaptureRun)
        m_statistics.BeginRun();
    FrameLagging = false;
    LimitEnded = false;
    CaptureStopRequested = false;
    if (CapTypeCode == 7) {
        LensPan->SetColor(0x0000FF);
        LensPan->Repaint();
    }
    const std::string fileName = MakeOutputFileName();
    const uint32_t stops = m_stopCount;
    if (NewCaptureRun) {
        BeginCapture(Handle(), fileName, CapTypeCode, true, StopReasonTaker());
    } else {
        const bool startSound = UseStartSound;
        UseStartSound = false;
        BeginCapture(Handle(), fileName, CapTypeCode, false, StopReasonTaker());
        UseStartSound = startSound;
    }
    if (m_stopCount == stops)
        AfterCaptureStart(fileName);
}

void TOrvantaWin::StartNextFile(const std::string& fileName, int32_t format, bool waitForGame)
{
    const bool startSound = UseStartSound;
    UseStartSound = false;
    const uint32_t stops = m_stopCount;
    if (waitForGame) {
        LensPan->Repaint();
        BeginCapture(Handle(), fileName, format, true, StopReasonTaker());
    } else {
        BeginCapture(Handle(), fileName, format, false, StopReasonTaker());
        if (TCapTypeRootClass* started = CurrentCapType()) {
            CapAreaWidth = started->OutWidth;
            CapAreaHeight = started->OutHeight;
        }
        ShowSaveSizeDisplay();
    }
    UseStartSound = startSound;
    if (m_stopCount == stops)
        AfterCaptureStart(fileName);
}

bool TOrvantaWin::CanStartCapture()
{
    std::string reason;
    if (!CaptureTypeAvailable(CaptureKindForTypeCode(CapTypeCode)))
        reason = TrimBlanks(CapTypeItemCaption(CapTypeCode)) + "\r\n\r\n" + CaptureTypeNotAvailableText();
    else
        reason = plat::Engine().EngineStartError();
    if (reason.empty() && CapTypeCode == 3)
        reason = WmvStartRefusal(); // a choice the writer cannot take: said now, not once a game comes
    if (reason.empty()) {
        TellEngineLimitation();
        return true;
    }
    ShowStartFailure(reason);
    return false;
}

void TOrvantaWin::TellEngineLimitation()
{
    // Once per program run, before a recording starts: the recording goes on
    // as it can, but the user knows what is in it.
    if (EngineLimitationSaid)
        return;
    const std::string text = plat::Engine().EngineLimitation();
    if (text.empty())
        return;
    EngineLimitationSaid = true;
    ShowMsgBox(GetProductCaption(), text, 2);
}

void TOrvantaWin::ShowStartFailure(const std::string& reason) { ShowMsgBox(GetProductCaption(), reason, 1); }

void TOrvantaWin::AfterCaptureStart(const std::string& fileName)
{
    m_statistics.BeginFile();
    ResetTimeDisplay();

    TCapTypeRootClass* capture = CurrentCapType();
    if (capture && capture->Recording) {
        // While it waits, the window says what brings the game in.
        if (capture->TypeCode == kTypeCode3D)
            Sta_FileName->SetHint(LangStr("QX_MainWin", "WaitingForGameHint"));
        SetDoubleBuffered(false);
        if (CapTypeSuspendsScreenSaver(CapTypeCode))
            SuspendScreenSaver();
        // Markers are named after the file: its name without folder and last extension.
        if ((CapTypeCode == 3 || CapTypeCode == 5) && capture->MarkerList) {
            std::string base = fileName.substr(fileName.rfind('/') == std::string::npos ? 0 : fileName.rfind('/') + 1);
            if (const size_t dot = base.rfind('.'); dot != std::string::npos)
                base.erase(dot);
            capture->MarkerList->SetNameTemplate(AsfMarkerName, base);
        }
        SetCaptureState(csRecording, true);
        UpdateOsdVisibility();
        if (PriorityBelowNormal)
            ApplyProcessPriority(true);
        return;
    }
    // The start failed, or a single image was taken already. Only a file
    // this start made is removed: the name was free before BeginCapture.
    // The reason is shown once the capture has ended, so that no engine
    // notice is served for it while the box is up.
    const bool image = CapTypeCode == 6 || CapTypeCode == 7;
    std::string reason;
    if (capture && !capture->StartErrorShown)
        reason = !capture->StartError.empty() ? capture->StartError
                                               : image ? std::string() : LangStr("QX_Start", "StartFailed");
    if (!image && !fileName.empty())
        ::unlink(fileName.c_str());
    OnStopClick(this);
    if (!reason.empty())
        ShowStartFailure(reason);
}

void TOrvantaWin::DelayTimerTimer(plat::TObject*)
{
    if (!DelayTimer->Enabled())
        return;
    DelayTimer->SetEnabled(false);
    if (CapStateCode == csDelayedStart) {
        DelayTimer->SetTag(DelayTimer->Tag() + 1);
        CaptureState->SetCaption(std::to_string(StartDelaySecs - DelayTimer->Tag()));
    }
    if (DelayTimer->Tag() >= StartDelaySecs) {
        SetCaptureState(csBetweenFiles, false);
        EnableAndClick(MpStart);
    } else {
        DelayTimer->SetEnabled(true);
    }
}

void TOrvantaWin::OnStopClick(plat::TObject*)
{
    ++m_stopCount;
    if (PriorityBelowNormal)
        ApplyProcessPriority(false);
    if (DelayStart && CapStateCode == csDelayedStart) {
        SetCaptureState(csIdle, true);
        UpdateOsdVisibility();
        DelayTimer->SetEnabled(false);
        return;
    }
    // Frames the engine still holds belong to this recording; the disarm
    // would drop them.
    if (TCapTypeRootClass* capture = CurrentCapType())
        capture->WriteWaitingFrames();
    DisarmEngine();
    Sta_Video1->SetFontColor(plat::clWhite);
    if (TCapTypeRootClass* capture = CurrentCapType()) {
        capture->CheckFileStillThere(); // a removed folder is told at Stop too
        DeleteCurrentCapType();
        if (CapTypeSuspendsScreenSaver(CapTypeCode))
            RestoreScreenSaver();
    }
    SetDoubleBuffered(true);
    CapResumeTimer->SetTag(0);
    NewCaptureRun = true;

    SetCaptureState(csIdle, true);
    Show();
    BringToFront();
    UpdateOsdVisibility();
    ResetTimeDisplay();

    if (CaptureStopRequested || !m_stopReasons.empty())
        MsgTimer->SetEnabled(true);
    PrepareCaptureCoder(); // for the next recording's start
    PrepareCaptureSound();

    if (EndTimeShutdown && TimeLenLimit && TimeLimitType != 2 && LimitEnded) {
        SaveSettings();
        // A refused power-off has been shown; the program stays open then.
        if (RunShutdownTool(ForceShutdown))
            EnableAndClick(MpQuit);
    }
}

void TOrvantaWin::OnPauseClick(plat::TObject*)
{
    const int32_t state = CapStateCode;
    TCapTypeRootClass* capture = CurrentCapType();
    if ((state != csRecording && state != csPaused) || !capture)
        return;
    if (capture->Paused && UseResumeSound) {
        if (CapResumeTimer->Tag() != kResumeSecondPass) {
            const uint32_t before = plat::timeGetTime();
            capture->PlaySoundFile(ResumeSoundFile);
            const uint32_t took = plat::timeGetTime() - before;
            CapResumeTimer->SetInterval(static_cast<int>(std::max(took, kMinResumeDelayMs)));
            CapResumeTimer->SetTag(kResumeSecondPass);
            CapResumeTimer->SetEnabled(true);
            return;
        }
        CapResumeTimer->SetTag(0);
    }
    capture->TogglePause();
    SetCaptureState(capture->Paused ? csPaused : csRecording, true);
    plat::Engine().EngineSetPaused(capture->Paused ? 1 : 0);
}

void TOrvantaWin::CapResumeTimerTimer(plat::TObject*)
{
    if (!CapResumeTimer->Enabled())
        return;
    CapResumeTimer->SetEnabled(false);
    OnPauseClick(this);
}

void TOrvantaWin::LensPanClick(plat::TObject*)
{
    switch (CapStateCode.load()) {
    case csIdle: EnableAndClick(MpStart); break;
    case csRecording:
    case csDelayedStart: EnableAndClick(MpStop); break;
    default: EnableAndClick(MpPause); break;
    }
}

void TOrvantaWin::OnQuitClick(plat::TObject*)
{
    if (CapStateCode != csIdle)
        OnStopClick(this);
    QuitApplication();
}

// The holds are the screen-saver suspension's; without an inhibit service
// installed nothing is held.
void TOrvantaWin::SuspendScreenSaver()
{
    m_screenSaver->SuspendScreenSaver();
    ScreenSaverSuspended = m_screenSaver->ScreenSaverSuspended();
    PowerSchemeSwitched = m_screenSaver->PowerSchemeSwitched();
}

void TOrvantaWin::RestoreScreenSaver()
{
    m_screenSaver->RestoreScreenSaver();
    ScreenSaverSuspended = false;
    PowerSchemeSwitched = false;
}
