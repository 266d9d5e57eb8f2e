#include "mainwin/CaptureStateDisplay.h"

#include "core/LanguageFile.h"
#include "platform/vcl/Menu.h"

namespace {
constexpr plat::TColor kRed = 0x0000FF;
constexpr plat::TColor kGreen = 0x00FF00;
constexpr plat::TColor kYellow = 0x00FFFF;
constexpr plat::TColor kMagenta = 0xFF00FF;
} // namespace

CaptureStateLook LookForState(int32_t state, plat::TColor lensPanColor, int32_t startDelaySecs)
{
    CaptureStateLook look;
    look.pauseVisible = state != csPaused;
    look.idleControls = state == csIdle;
    look.stopControls = state != csIdle;
    look.trayPause = state == csRecording;
    look.trayResume = state == csPaused;
    look.trayAnimate = state == csRecording;
    switch (state) {
    case csIdle:
        look.lensColor = lensPanColor;
        look.textColor = kYellow;
        look.text = "STOP";
        look.lensHint = CaptureStateLook::Hint::Start;
        break;
    case csRecording:
        look.lensColor = kRed;
        look.textColor = kRed;
        look.text = "RECORD";
        look.lensHint = CaptureStateLook::Hint::Stop;
        break;
    case csDelayedStart:
        look.lensColor = kMagenta;
        look.textColor = kYellow;
        look.text = std::to_string(startDelaySecs);
        look.lensHint = CaptureStateLook::Hint::Stop;
        break;
    default:
        look.lensColor = kGreen;
        look.textColor = kGreen;
        look.text = "PAUSE";
        look.lensHint = CaptureStateLook::Hint::Pause;
        break;
    }
    look.pauseItemResumes = !(state == csIdle || state == csRecording || state == csDelayedStart);
    return look;
}

std::string PauseItemCaption(bool resume, uint16_t pauseHotKey)
{
    const std::string word = resume ? LangStr("QX_MainWin", "CaptureResume") : LangStr("QX_MainWin", "CapturePause");
    return word + "  (" + plat::ShortCutToText(pauseHotKey) + ")";
}

CapTypeButtonChoice CapTypeButtonFor(int32_t capTypeCode)
{
    switch (capTypeCode) {
    case 1: return {"ImageCapType_Avi", ""};
    case 3: return {"ImageCapType_Wmv", ""};
    case 4: return {"ImageCapType_Wave", ""};
    case 5: return {"ImageCapType_Wma", ""};
    case 6: return {"ImageCapType_Sqc", ""};
    case 8: return {"ImageCapType_TQMX", ""};
    case 9: return {"ImageCapType_Mp3", ""};
    case 10: return {"ImageCapType_Ogg", ""};
    case 11: return {"ImageCapType_Rm", "MpCapTypeRm"};
    case 12: return {"ImageCapType_Rm", "MpCapTypeRa"};
    case 13: return {"ImageCapType_Mov", "MpCapTypeMov"};
    case 14: return {"ImageCapType_Mov", "MpCapTypeMovA"};
    default: return {"ImageCapType_Img", ""};
    }
}

uint32_t PriorityClassForSetting(int32_t processPriority)
{
    if (processPriority < 1)
        processPriority = 1;
    if (processPriority == 1)
        return 0x8000;
    if (processPriority == 2)
        return 0x80;
    return 0x20;
}

int32_t PrioritySettingForClass(uint32_t priorityClass, bool& belowNormal)
{
    belowNormal = false;
    switch (priorityClass) {
    case 0x100:
    case 0x80:
        return 2;
    case 0x8000:
        return 1;
    case 0x40:
    case 0x4000:
        belowNormal = true;
        return 0;
    default:
        return 0;
    }
}
