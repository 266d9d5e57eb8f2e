// Capture state display, the output type's button, the process priority,
// the file label and the status texts.
#include "mainwin/OrvantaWin.h"

#include "capture/CapTypeRootClass.h"
#include "core/LanguageFile.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "core/TextTrim.h"
#include "mainwin/CaptureStateDisplay.h"
#include "mainwin/OutputFileNaming.h"
#include "media/CompressOptions.h"
#include "platform/system/System.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Menu.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/TrayIcon.h"

#include <cstring>

void TOrvantaWin::SetCaptureState(int32_t state, bool refresh)
{
    CapStateCode = state;
    if (refresh)
        ShowCaptureState();
}

void TOrvantaWin::ShowCaptureState()
{
    const int32_t state = CapStateCode;
    const CaptureStateLook look = LookForState(state, LensPanColor, StartDelaySecs);

    ImagePause->SetVisible(look.pauseVisible);
    ImageResume->SetVisible(!look.pauseVisible);
    for (plat::TControl* c : std::initializer_list<plat::TControl*>{
             ImageStart, ImagePlayExe, ImageViewExe, ImageFileSet, ImageCapType_Avi, ImageCapType_Wmv,
             ImageCapType_TQMX, ImageCapType_Rm, ImageCapType_Mov, ImageCapType_Img, ImageCapType_Sqc,
             ImageCapType_Wave, ImageCapType_Wma, ImageCapType_Mp3, ImageCapType_Ogg, ImageFpsDown, ImageFpsUp,
             ImageOptSet, ImageAreaSet})
        c->SetEnabled(look.idleControls);
    TyPmRecStart->SetEnabled(look.idleControls);
    for (plat::TControl* c : std::initializer_list<plat::TControl*>{ImageStop, ImagePause, ImageResume})
        c->SetEnabled(look.stopControls);
    TyPmRecStop->SetEnabled(look.stopControls);
    TyPmRecPause->SetEnabled(look.trayPause);
    TyPmRecResume->SetEnabled(look.trayResume);

    TrayIcon->SetAnimate(look.trayAnimate);
    TrayIcon->SetIconIndex(0);

    LensPan->SetColor(look.lensColor);
    CaptureState->SetCaption(look.text);
    // The text takes the panel's colour where the state has one of its own.
    CaptureState->SetFontColor(state == csIdle || state == csDelayedStart ? look.textColor : LensPan->Color());
    if (state == csRecording)
        ShowRecordMode();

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
    auto* button = Find<plat::TJImageBtn>(choice.button);
    button->BringToFront();
    if (*choice.hintItem)
        button->SetHint(TrimBlanks(Item(choice.hintItem)->Caption()));
    ShowOutputDisplay();
    ShowCodecDisplay();
    ShowAudioDisplay();
    ShowSaveSizeDisplay();
}

uint32_t TOrvantaWin::ApplyProcessPriority(bool adjustBelowNormal)
{
    if (ProcessPriority < 1)
        ProcessPriority = 1;
    const uint32_t wanted = PriorityClassForSetting(ProcessPriority);
    plat::ISystem& system = plat::System();
    if (!system.SetPriorityClass(static_cast<plat::PriorityClass>(wanted)) && wanted == 0x8000)
        system.SetPriorityClass(plat::PriorityClass::High);
    ProcessPriority = 0;
    const uint32_t now = static_cast<uint32_t>(system.GetPriorityClass());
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
    TCapTypeRootClass* capture = CurrentCapType;
    const TimeDisplayText t = TimeDisplayFor(Target3DName, capture != nullptr, capture ? capture->TypeCode : 0,
                                             capture && capture->Recording);
    Sta_FileName->SetCaption(t.caption);
    Sta_FileName->SetHint(t.hint);
}

// ---- status texts

namespace {

// A fixed text followed by a number.
std::string Num(const char* prefix, long long value)
{
    std::string s(prefix);
    s += std::to_string(value);
    return s;
}

void SetLabelText(plat::TLabel* label, const std::string& text)
{
    const std::string t = TrimBlanks(text);
    label->SetCaption(t);
    label->SetHint(t);
}

} // namespace

void TOrvantaWin::ShowFpsDisplay(bool show, int32_t fps)
{
    if (!show) {
        Sta_Video1->SetCaption(std::to_string(CapColorBits) + Num("-bit  ", CapFps) + " fps");
        Sta_Video1->SetFontColor(plat::clWhite);
        return;
    }
    Sta_Video1->SetCaption(std::to_string(CapColorBits) + Num("-bit  ", fps) + " / " +
                           std::to_string(CapFps) + " fps");
    const int32_t p = CapturePercent;
    int32_t whiteFrom = 50, yellowFrom = 0;
    if (CapFps >= 10)
        whiteFrom = 80, yellowFrom = 60;
    else if (CapFps >= 4)
        whiteFrom = 60, yellowFrom = 30;
    Sta_Video1->SetFontColor(p >= whiteFrom ? 0xFFFFFF : p >= yellowFrom ? 0x00FFFF : 0x0000FF);
}

void TOrvantaWin::ShowRecordMode()
{
    TCapTypeRootClass* capture = CurrentCapType;
    if (!capture || !capture->Recording)
        return;
    std::string text = "RECORD V";
    switch (CapTypeCode) {
    case 1: case 3: case 8: case 11: case 13:
        text = capture->AudioRecording ? "RECORD V:A" : "RECORD V";
        break;
    case 4: case 5: case 9: case 10: case 12: case 14:
        text = "RECORD A";
        break;
    default:
        break;
    }
    CaptureState->SetCaption(text);
}

void TOrvantaWin::ShowSaveSizeDisplay()
{
    if (CapTypeCode == 4 || CapTypeCode == 5 || CapTypeCode == 9 || CapTypeCode == 10) {
        Sta_AreaSize->SetCaption("");
        return;
    }
    const int32_t scale = ResampleType == 1 ? ResamplePercent : ResampleType == 2 ? 0 : 100000;
    std::string text = std::to_string(CapAreaWidth) + Num("x", CapAreaHeight);
    text += ResampleType == 2 ? Num(" (W=", ResampleWidth) + ")" : Num(" (", scale / 1000) + "%)";
    SetLabelText(Sta_AreaSize, text);
}

void TOrvantaWin::ShowOutputDisplay()
{
    // The short bit-rate summary by output type; the Windows Media, RealMedia
    // and QuickTime parts read their settings only.
    const auto asfAudio = [] {
        if (AsfEncodingModeA == 0)
            return std::string("UnC");
        if (AsfEncodingModeA == 1)
            return Num("c/", AsfAudioBps / 1000);
        return Num("Q", AsfAudioFmtQuality);
    };
    std::string text;
    switch (CapTypeCode) {
    case 1: {
        text = "AVI (";
        text += IsDivxOrXvid(AviCompressOptions.fccHandler) && AviVideoAutoOpt
                    ? Num("Auto(", AviAutoBpsLevel) + ")"
                    : std::string("User");
        if (AudioRec) {
            uint32_t avgBytes = 0;
            std::memcpy(&avgBytes, AviWaveFormat + 8, 4);
            if (UseMp3InAvi)
                text += Num("+", Mp3Bitrate);
            else if (avgBytes < 125)
                text += "+User";
            else
                text += Num("+", avgBytes * 8u / 1000u);
        }
        text += ")";
        break;
    }
    case 8: text = "AVI (TQMX)"; break;
    case 3:
        text = "WMV (";
        if (AsfEncodingModeV == 0)
            text += "UnC";
        else if (AsfEncodingModeV == 1)
            text += std::string("c/") + (AsfVideoAutoOpt ? Num("Auto(", AsfAutoBpsLevel) + ")"
                                            : std::to_string(AsfVideoBps / 1000));
        else
            text += Num("Q", AsfVbrQuality);
        if (AudioRec)
            text += "+" + asfAudio();
        text += ")";
        break;
    case 5: text = "WMA (" + asfAudio() + ")"; break;
    case 11:
        text = "RM (";
        if (RmEncodingTypeV == 0 || RmEncodingTypeV == 1)
            text += std::string(RmEncodingTypeV == 0 ? "c/" : "v/") +
                    (RmVideoAutoOpt ? Num("Auto(", RmAutoBpsLevel) + ")" : std::to_string(RmAvgBps / 1000));
        else
            text += Num("Q", RmVbrQuality);
        if (AudioRec)
            text += Num("+", RmAudioBps / 1000);
        text += ")";
        break;
    case 13:
        text = "MOV (";
        text += MovVideoAutoOpt ? Num("Auto(", MovAutoBpsLevel) + ")" : std::to_string(MovAvgBps / 1000);
        if (AudioRec)
            text += Num("+", MovAudioBps / 1000);
        text += ")";
        break;
    case 4: text = "WAVE"; break;
    case 9: text = Num("MP3 (", Mp3Bitrate) + ")"; break;
    case 10: text = Num("Ogg Vorbis (", OggBitrate) + ")"; break;
    default: {
        const std::string image = ImgSaveFmt == 1 ? Num("JPG(", JpgQuality) + ")"
                                  : ImgSaveFmt == 2 ? std::string("PNG")
                                                    : std::string("BMP");
        text = image + "-" + (CapTypeCode == 6 ? "S" : "1");
        break;
    }
    }
    SetLabelText(Sta_CapType, text);
}

void TOrvantaWin::ShowCodecDisplay()
{
    switch (CapTypeCode) {
    case 1: case 3: case 6: case 7: case 8: case 11: case 13:
        ShowFpsDisplay(false, 0);
        break;
    default:
        Sta_Video1->SetCaption("");
        break;
    }
    Sta_Video1->SetHint(TrimBlanks(Sta_Video1->Caption()));

    std::string text;
    switch (CapTypeCode) {
    case 1: {
        std::string name, description;
        QueryCodecName(AviCompressOptions.fccHandler, name, description);
        text = name;
        if (IsDivxOrXvid(AviCompressOptions.fccHandler) && AviCodecSpeed != 0) {
            std::string word;
            switch (AviCodecSpeed) {
            case 1: word = LangStr("QX_Update_31", "Fastest"); break;
            case 2: word = LangStr("QX_Update_31", "Fast"); break;
            case 3: word = LangStr("QX_Update_31", "General"); break;
            case 4: word = LangStr("QX_Update_31", "Quality"); break;
            default: break;
            }
            text += " (" + word + ")";
        }
        break;
    }
    case 3:
        text = AsfVideoCodecName;
        if (AsfEncodingModeV != 0)
            text += " (" +
                    (AsfCodecSpeed < 30   ? LangStr("QX_Update_31", "Fast")
                     : AsfCodecSpeed > 69 ? LangStr("QX_Update_31", "Quality")
                                          : LangStr("QX_Update_31", "General")) +
                    ")";
        break;
    case 8: text = TqmxEncType == 1 ? "TQMX (Lossless)" : "TQMX (General)"; break;
    case 11:
        text = RmVideoCodecName + " (" +
               (RmCodecSpeed < 30   ? LangStr("QX_Update_31", "Fast")
                : RmCodecSpeed > 79 ? LangStr("QX_Update_31", "Quality")
                                    : LangStr("QX_Update_31", "General")) +
               ")";
        break;
    case 13: text = MovVideoCodecName; break;
    default: break;
    }
    SetLabelText(Sta_Video2, text);
    // A long name loses words from its front until it fits (three at most).
    for (int i = 0; i < 3; ++i) {
        if (Sta_Video2->MaxWidth() <= 0 || Sta_Video2->Width() < Sta_Video2->MaxWidth())
            break;
        const std::string caption = Sta_Video2->Caption();
        const size_t blank = caption.find(' ');
        if (blank == std::string::npos)
            break;
        Sta_Video2->SetCaption(caption.substr(blank + 1));
    }
}

void TOrvantaWin::ShowAudioDisplay()
{
    // The audio texts need the capture side's format names and the
    // audio-source description, which come with the audio-source side.
}
