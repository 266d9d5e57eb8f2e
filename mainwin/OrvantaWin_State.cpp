// Capture state display, the output type's button, the process priority,
// the file label and the status texts.
#include "mainwin/OrvantaWin.h"

#include "capture/CapTypeRootClass.h"
#include "capture/CaptureOwner.h"
#include "capture/HotKeys.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "core/SystemInfo.h"
#include "core/TextTrim.h"
#include "mainwin/CaptureStateDisplay.h"
#include "mainwin/OutputFileNaming.h"
#include "mainwin/StatusTexts.h"
#include "capture/AudioFormatUtil.h"
#include "media/CompressOptions.h"
#include "platform/Platform.h"
#include "platform/wave/Wave.h"
#include "platform/system/System.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/TrayIcon.h"

#include <cstring>

// Stores the state before anything else, since the display methods read CapStateCode. SplitCapture
// passes refresh as false, so the display does not change between two files.
void TOrvantaWin::SetCaptureState(int32_t state, bool refresh)
{
    CapStateCode = state;
    // The marker key is taken from the other programs only while a capture
    // type that uses markers records.
    const TCapTypeRootClass* capture = CurrentCapType();
    // Asked at each state change, not just at the start of a recording, so that leaving the
    // recording and paused states also gives the key up. The null test must come before
    // UsesMarkers.
    if (!SetMarkerHotKeyWanted((state == csRecording || state == csPaused) && capture && capture->UsesMarkers()))
        // Told once the state change is over, so the recording is not held
        // up by the box; it records on without the key.
        plat::Dialogs().PostMessageBox(MsgBoxCaption(GetProductCaption(), 2),
                                       LangStr("QX_OptionWin", "HotKeySetFailMsg") + "\r\n\r\n" + "Key : ASF Marker", 2);
    if (refresh)
        ShowCaptureState();
}

void TOrvantaWin::ShowCaptureState()
{
    const int32_t state = CapStateCode;
    // All choices for the state are made in this one call; the rest of the method just applies
    // them to the controls, the tray and the menu.
    const CaptureStateLook look = LookForState(state, LensPanColor, StartDelaySecs);

    ImagePause->SetVisible(look.pauseVisible);
    ImageResume->SetVisible(!look.pauseVisible);
    // ImageMin, ImageQuit and ImageAreaView are not in this list, so their enabled state does not
    // depend on the capture state.
    for (plat::TControl* c : std::initializer_list<plat::TControl*>{
             ImageStart, ImagePlayExe, ImageViewExe, ImageFileSet, ImageCapType_Avi, ImageCapType_Wmv,
             ImageCapType_TQMX, ImageCapType_Rm, ImageCapType_Mov, ImageCapType_Img, ImageCapType_Sqc,
             ImageCapType_Wave, ImageCapType_Wma, ImageCapType_Mp3, ImageCapType_Ogg, ImageFpsDown, ImageFpsUp,
             ImageOptSet, ImageAreaSet})
        c->SetEnabled(look.idleControls);
    TyPmRecStart->SetEnabled(look.idleControls);
    // Both pause and resume are switched here, although just one of them is visible.
    for (plat::TControl* c : std::initializer_list<plat::TControl*>{ImageStop, ImagePause, ImageResume})
        c->SetEnabled(look.stopControls);
    TyPmRecStop->SetEnabled(look.stopControls);
    TyPmRecPause->SetEnabled(look.trayPause);
    TyPmRecResume->SetEnabled(look.trayResume);

    TrayIcon->SetAnimate(look.trayAnimate);
    TrayIcon->SetIconIndex(0);

    // Must come before the font colour is set below, which reads the lens colour back from the
    // panel.
    LensPan->SetColor(look.lensColor);
    CaptureState->SetCaption(look.text);
    // The text takes the panel's colour where the state has one of its own.
    CaptureState->SetFontColor(state == csIdle || state == csDelayedStart ? look.textColor : LensPan->Color());
    // Replaces the text set above with the record mode. If the capture is not recording yet,
    // ShowRecordMode returns early and the text of the look stays.
    if (state == csRecording)
        ShowRecordMode();

    // Has to precede the switch, because the Pause hint copies this caption.
    MpPause->SetCaption(PauseItemCaption(look.pauseItemResumes, PauseHotKey));
    switch (look.lensHint) {
    case CaptureStateLook::Hint::Start: LensPan->SetHint(TrimBlanks(MpStart->Caption())); break;
    case CaptureStateLook::Hint::Stop: LensPan->SetHint(TrimBlanks(MpStop->Caption())); break;
    case CaptureStateLook::Hint::Pause: LensPan->SetHint(TrimBlanks(MpPause->Caption())); break;
    }
}

void TOrvantaWin::SelectCaptureType()
{
    const CapTypeButtonChoice choice = CapTypeButtonFor(CapTypeCode);
    // The button is looked up by name and used without a test, so CapTypeButtonFor must return the
    // name of an existing image button for each type code.
    auto* button = Find<plat::TJImageBtn>(choice.button);
    button->BringToFront();
    // An empty item name means that the button keeps the hint it has.
    if (*choice.hintItem)
        button->SetHint(TrimBlanks(Item(choice.hintItem)->Caption()));
    ShowOutputDisplay();
    ShowCodecDisplay();
    ShowAudioDisplay();
    ShowSaveSizeDisplay();
}

// Asks the system for the chosen class, then stores the setting that matches the class really in
// effect, which is also returned. If 2 is chosen but refused while the process runs at normal, the
// setting ends as 0, so the next call no longer counts as a higher choice and shows no message.
uint32_t TOrvantaWin::ApplyProcessPriority(bool adjustBelowNormal)
{
    // Normal (0) is stored after a refusal: trying again is quiet then.
    const bool higherChosen = ProcessPriority >= 1;
    // The normal setting is also asked for as 1; higherChosen was taken before this, so a refusal
    // then stays silent.
    if (ProcessPriority < 1)
        ProcessPriority = 1;
    const uint32_t wanted = PriorityClassForSetting(ProcessPriority);
    plat::ISystem& system = plat::System();
    // High is tried only if the first request was refused and the wanted class was 0x8000.
    const bool set = system.SetPriorityClass(static_cast<plat::PriorityClass>(wanted)) ||
                     (wanted == 0x8000 && system.SetPriorityClass(plat::PriorityClass::High));
    ProcessPriority = 0;
    const uint32_t now = static_cast<uint32_t>(system.GetPriorityClass());
    // A normal user may not raise the priority: said once a run when a
    // higher one was chosen, never while a capture runs; the menu shows the
    // class in effect anyway.
    if (!set && higherChosen && !PriorityRefusalSaid && CapStateCode == csIdle) {
        // Set before the box opens, so a call made while it is open does not show a second one.
        PriorityRefusalSaid = true;
        ShowMsgBox("", LangStr("QX_System", "PriorityRefused"), 2);
    }
    // With false the flag is left alone: OnPPriorityItemClick sets it from the clicked item and
    // passes false to keep that choice.
    if (adjustBelowNormal)
        PriorityBelowNormal = false;
    bool below = false;
    ProcessPriority = PrioritySettingForClass(now, below);
    if (below && adjustBelowNormal)
        PriorityBelowNormal = true;
    return now;
}

void TOrvantaWin::ResetTimeDisplay()
{
    TCapTypeRootClass* capture = CurrentCapType();
    // Without a capture the type is passed as 0 and recording as false, so the pointer is not
    // followed when null.
    const TimeDisplayText t = TimeDisplayFor(Target3DName, capture != nullptr, capture ? capture->TypeCode : 0,
                                             capture && capture->Recording);
    Sta_FileName->SetCaption(t.caption);
    Sta_FileName->SetHint(t.hint);
}

// ---- status texts

namespace {

void SetLabelText(plat::TLabel* label, const StatusText& text)
{
    label->SetCaption(text.caption);
    label->SetHint(text.hint);
}

void SetLabelText(plat::TLabel* label, const std::string& text) { SetLabelText(label, StatusText{text, text}); }

// The label's own width for a caption: its auto size, capped at its maximum.
TextWidthFn LabelWidth(plat::TLabel* label)
{
    // Measuring writes each tried text into the real label and leaves the last one there. The
    // caller must set the final caption afterwards, as ShowCodecDisplay and ShowAudioDisplay do
    // through SetLabelText.
    return [label](const std::string& text) {
        label->SetCaption(text);
        return label->Width();
    };
}

} // namespace

void TOrvantaWin::ShowFpsDisplay(bool show, int32_t fps)
{
    Sta_Video1->SetCaption(FpsDisplayText(show, fps));
    // The colour comes from CapturePercent, not from the fps argument, so UpdateCaptureStatistics
    // stores the new percentage before it calls this.
    Sta_Video1->SetFontColor(show ? FpsDisplayColor(CapFps, CapturePercent) : plat::clWhite);
}

void TOrvantaWin::ShowRecordMode()
{
    TCapTypeRootClass* capture = CurrentCapType();
    if (!capture || !capture->Recording)
        return;
    CaptureState->SetCaption(RecordModeText(CapTypeCode, capture->AudioRecording));
}

void TOrvantaWin::ShowSaveSizeDisplay()
{
    if (const std::optional<std::string> text = SaveSizeText())
        SetLabelText(Sta_AreaSize, *text);
    else
        Sta_AreaSize->SetCaption("");
}

void TOrvantaWin::ShowOutputDisplay() { SetLabelText(Sta_CapType, OutputDisplayText()); }

void TOrvantaWin::ShowCodecDisplay()
{
    // Types with a frame rate get the rate text in its inactive form, in white; for the others the
    // line is blank.
    if (ShowsFrameRate(CapTypeCode))
        ShowFpsDisplay(false, 0);
    else
        Sta_Video1->SetCaption("");
    // Taken from the caption, so it has to follow the branch that sets it.
    Sta_Video1->SetHint(TrimBlanks(Sta_Video1->Caption()));
    SetLabelText(Sta_Video2, CodecDisplayText(Sta_Video2->MaxWidth(), LabelWidth(Sta_Video2)));
}

void TOrvantaWin::ShowAudioDisplay()
{
    // The source names are passed as a callback, so DescribeAudioSource runs only if the text
    // builder asks for them.
    const AudioDisplayTexts texts = AudioDisplayText(Sta_Audio1->MaxWidth(), LabelWidth(Sta_Audio1), [this] {
        AudioSourceNames names;
        DescribeAudioSource(names.shortText, names.longText);
        return names;
    });
    SetLabelText(Sta_Audio1, texts.first);
    SetLabelText(Sta_Audio2, texts.second);
}
