// The engine's notifications, the capture's messages, the second start's
// request and the global hot keys.
#include "mainwin/OrvantaWin.h"

#include "capture/CapTypeRootClass.h"
#include "capture/CaptureStart.h"
#include "capture/HotKeys.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "core/TextTrim.h"
#include "mainwin/CaptureStateDisplay.h"
#include "mainwin/OutputFileNaming.h"
#include "platform/Platform.h"
#include "platform/engine/Engine.h"
#include "platform/hotkeys/HotKeys.h"
#include "platform/messages/Clock.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/StdControls.h"

namespace {
// Smallest gap between two accepted presses of the pause and marker keys; start and stop are
// decided by state and skip this check.
constexpr int32_t kDebounceMs = 500;
constexpr int32_t kFpsDebounceMs = 200;
}

// Both ways out acknowledge the notification, and only after the work is done: a frame has been
// ticked, or the old capture replaced by the next one, before EngineAckNotify runs.
void TOrvantaWin::WMEngineNotify(plat::TMessage& Msg)
{
    plat::IEngine* engine = &plat::Engine();
    TCapTypeRootClass* capture = CurrentCapType();
    if (!capture) {
        // With no capture left to take frames, the engine gets the same all-zero call that
        // OnStopClick uses to disarm it.
        engine->EngineSetCapture(0, 0, 0, 0, 0, 0, 0, 0);
        engine->EngineAckNotify();
        return;
    }
    const plat::WPARAM code = Msg.WParam;
    if (code == plat::ENGINE_NOTIFY_FRAME) {
        // The tick is handled by a direct call, not posted, so the frame is dealt with before the
        // acknowledgement below.
        plat::TMessage tick;
        tick.Msg = WM_CAPTURE_TICK;
        tick.WParam = capture->CaptureCookie;
        tick.LParam = static_cast<plat::LPARAM>(plat::timeGetTime());
        WMCaptureTick(tick);
    } else if (code == plat::ENGINE_NOTIFY_GAME_LEFT || code == plat::ENGINE_NOTIFY_GAME_FOUND) {
        // Must come before DeleteCurrentCapType, because the elapsed time is read from the old
        // capture. The format is copied for the same reason.
        if (TimeLimitType == 1)
            ApplyTimeLimit(static_cast<uint32_t>(capture->ElapsedMs.load()), static_cast<uint32_t>(TimeLengthLimit));
        const int32_t format = capture->FormatCode;
        capture->StopSoundName.clear();
        DeleteCurrentCapType();

        Target3DName = TrimBlanks(plat::EngineGameName(*engine));
        const std::string fileName = MakeOutputFileName();
        // UseStartSound is the user's setting, so it is switched off only around BeginCapture and
        // put back afterwards.
        const bool startSound = UseStartSound;
        UseStartSound = false;
        // OnStopClick raises m_stopCount. If a stop ran during BeginCapture the counts differ and
        // AfterCaptureStart is skipped; it would otherwise find no recording, take that for a
        // failed start and stop again.
        const uint32_t stops = m_stopCount;
        if (code == plat::ENGINE_NOTIFY_GAME_LEFT) {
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
    engine->EngineAckNotify();
    Msg.Result = 1;
}

void TOrvantaWin::WMCaptureTick(plat::TMessage& Msg)
{
    TCapTypeRootClass* capture = CurrentCapType();
    // The cookie ties a tick to its capture, so one meant for an earlier capture is ignored.
    if (capture && Msg.WParam == capture->CaptureCookie) {
        capture->OnFrameTick(static_cast<uint32_t>(Msg.LParam));
        UpdateCaptureStatistics();
        // The flag keeps a tick dispatched by this pump from starting another pump inside it. A
        // stop handled here can delete the capture, so the pointer is not used afterwards.
        if (!InProgressPump && FrameLagging) {
            InProgressPump = true;
            plat::Application().ProcessMessages();
            InProgressPump = false;
        }
    }
    Msg.Result = 1;
}

void TOrvantaWin::WMCaptureWaveDone(plat::TMessage& Msg)
{
    // The capture posts what it asks of the window (WMLimitRequest).
    if (TCapTypeRootClass* capture = Captures().Find(Msg.WParam))
        capture->OnWaveBufferDone(reinterpret_cast<plat::WAVEHDR*>(Msg.LParam));
    Msg.Result = 1;
}

void TOrvantaWin::WMLimitRequest(plat::TMessage& Msg)
{
    // A capture without video after a sound buffer: the checks the frame
    // tick's statistics make for the others.
    TCapTypeRootClass* capture = CurrentCapType();
    if (capture && Msg.WParam == capture->CaptureCookie) {
        const int32_t elapsed = capture->ElapsedMs;
        // Both conditions must hold. With a limit of 10000 and StatElapsedMs at 9200, 10100 is
        // only 900 further and goes on, while 10200 stops.
        if (SegmentTimeLimited && elapsed - StatElapsedMs.load() >= 1000 &&
            static_cast<uint32_t>(elapsed) >= SegmentTimeLimit)
            StopByLimit();
        if (CaptureStopRequested) {
            StopPercent = 3;
            // Posted, so that the stop runs from WMStopRequest as a message of its own and not
            // inside this handler.
            PostToSelf(WM_CAPTURE_STOPREQUEST);
        }
    }
    Msg.Result = 1;
}

void TOrvantaWin::WMElapsedTime(plat::TMessage&)
{
    if (TCapTypeRootClass* capture = CurrentCapType())
        Sta_FileName->SetCaption(ElapsedTimeText(capture->ElapsedMs));
}

void TOrvantaWin::WMStopRequest(plat::TMessage&)
{
    // A request that arrives after the capture has ended is dropped here.
    if (CurrentCapType())
        EnableAndClick(MpStop);
}

void TOrvantaWin::WMStartRequest(plat::TMessage&)
{
    // The next file of a split; a stop in between ended the capture.
    if (!CurrentCapType() && CapStateCode == csBetweenFiles)
        EnableAndClick(MpStart);
}

void TOrvantaWin::WMAudioLevel(plat::TMessage& Msg)
{
    AudioProgressLeft->SetPosition(static_cast<int>(Msg.LParam));
    AudioProgressRight->SetPosition(static_cast<int>(Msg.WParam));
    Msg.Result = 1;
}

void TOrvantaWin::OnAppMessage(plat::TMsg& Msg, bool& Handled)
{
    if (Msg.message != plat::WM_HOTKEY)
        return;
    const int slot = HotKeySlotOfId(Msg.wParam);
    if (slot < 0)
        return;
    Handled = true;
    const int32_t state = CapStateCode;
    if (slot == kHotKeySlotStart) {
        if (state == csIdle)
            EnableAndClick(MpStart);
        return;
    }
    // Stop ignores the debounce, so it works right after another hot key. During a delayed start
    // it cancels the countdown.
    if (slot == kHotKeySlotStop) {
        // Any state of a running capture, also between two files of a split.
        if (state != csIdle)
            EnableAndClick(MpStop);
        return;
    }
    const bool fpsKey = slot == kHotKeySlotFpsUp || slot == kHotKeySlotFpsDown;
    const uint32_t now = plat::timeGetTime();
    // Unsigned subtraction gives the right gap across a counter wrap: from 0xFFFFFF00 to
    // 0x00000100 is 512 ms, enough for the pause key.
    const int32_t since = static_cast<int32_t>(now - LastHotKeyTick);
    if (since < (fpsKey ? kFpsDebounceMs : kDebounceMs)) {
        // A clock that went back (the counter wrapped) restarts the window.
        if (since < 0)
            LastHotKeyTick = now;
        return;
    }
    // Only accepted presses are recorded, so ignored ones do not lengthen the wait: after a pause
    // at 0, a press at 300 is dropped and one at 600 counts.
    LastHotKeyTick = now;
    switch (slot) {
    case kHotKeySlotPause: EnableAndClick(MpPause); break;
    case kHotKeySlotAsfMarker: OnAsfMarkerClick(this); break;
    case kHotKeySlotFpsUp: OnFpsUpClick(this); break;
    case kHotKeySlotFpsDown: OnFpsDownClick(this); break;
    default: break;
    }
}
