// The capture's requests to the main window, the second start's request
// and the global hot keys.
#include "mainwin/OrvantaWin.h"

#include "capture/CapTypeRootClass.h"
#include "capture/CaptureOwner.h"
#include "capture/HotKeys.h"
#include "core/RunState.h"
#include "mainwin/CaptureStateDisplay.h"
#include "mainwin/OutputFileNaming.h"
#include "platform/hotkeys/HotKeys.h"
#include "platform/messages/Clock.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/StdControls.h"

namespace {
constexpr int32_t kDebounceMs = 500;
constexpr int32_t kFpsDebounceMs = 200;
}

void TOrvantaWin::WMElapsedTime(plat::TMessage&)
{
    if (TCapTypeRootClass* capture = CurrentCapType())
        Sta_FileName->SetCaption(ElapsedTimeText(capture->ElapsedMs));
}

void TOrvantaWin::WMStopRequest(plat::TMessage&)
{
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
    if (slot == kHotKeySlotStop) {
        // Any state of a running capture, also between two files of a split.
        if (state != csIdle)
            EnableAndClick(MpStop);
        return;
    }
    const bool fpsKey = slot == kHotKeySlotFpsUp || slot == kHotKeySlotFpsDown;
    const uint32_t now = plat::timeGetTime();
    const int32_t since = static_cast<int32_t>(now - LastHotKeyTick);
    if (since < (fpsKey ? kFpsDebounceMs : kDebounceMs)) {
        // A clock that went back (the counter wrapped) restarts the window.
        if (since < 0)
            LastHotKeyTick = now;
        return;
    }
    LastHotKeyTick = now;
    switch (slot) {
    case kHotKeySlotPause: EnableAndClick(MpPause); break;
    case kHotKeySlotAsfMarker: OnAsfMarkerClick(this); break;
    case kHotKeySlotFpsUp: OnFpsUpClick(this); break;
    case kHotKeySlotFpsDown: OnFpsDownClick(this); break;
    default: break;
    }
}
