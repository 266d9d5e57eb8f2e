#pragma once
// The look of each capture state (which controls are enabled or shown, the
// indicator's colours and text, whose caption becomes its hint), the button
// that stands for each output type, and the process priority the user chose.
// Pure rules; TOrvantaWin applies them to its controls. UI thread.

#include "platform/vcl/Graphics.h"

#include <cstdint>
#include <string>

// CapStateCode values.
enum CaptureStateCode : int32_t {
    csIdle = 1,
    csRecording = 2,
    csPaused = 3,
    csDelayedStart = 4,
    csBetweenFiles = 5,
};

struct CaptureStateLook {
    bool pauseVisible = true;   // ImagePause shown, ImageResume hidden (or the reverse)
    bool idleControls = false;  // Start, tools, output types, frame rate, options, TyPmRecStart
    bool stopControls = false;  // ImageStop, ImagePause, ImageResume, TyPmRecStop
    bool trayPause = false;     // TyPmRecPause
    bool trayResume = false;    // TyPmRecResume
    bool trayAnimate = false;
    plat::TColor lensColor = 0;
    plat::TColor textColor = 0;
    std::string text;
    enum class Hint { Start, Stop, Pause } lensHint = Hint::Start;
    bool pauseItemResumes = false; // MpPause names the resume command
};

CaptureStateLook LookForState(int32_t state, plat::TColor lensPanColor, int32_t startDelaySecs);

// MpPause's caption: the pause or resume text, two blanks and the hot key
// in parentheses.
std::string PauseItemCaption(bool resume, uint16_t pauseHotKey);

// The capture-type button in front for an output type ("ImageCapType_Avi"
// ...), and the menu item whose caption becomes its hint ("" for none).
struct CapTypeButtonChoice {
    const char* button;
    const char* hintItem;
};
CapTypeButtonChoice CapTypeButtonFor(int32_t capTypeCode);

// The priority class for ProcessPriority (raised to 1 first when below):
// 1 above normal 0x8000, 2 high 0x80, else normal 0x20.
uint32_t PriorityClassForSetting(int32_t processPriority);
// ProcessPriority for the class the process has; `belowNormal` tells
// whether that class is idle or below normal.
int32_t PrioritySettingForClass(uint32_t priorityClass, bool& belowNormal);
