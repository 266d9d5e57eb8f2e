#pragma once
// System answers, processor helpers, the timer period, the product caption
// and the optional desktop-composition functions.
//
// On Linux the program is always on the "Vista or later" paths and never
// needs elevation: IsVistaOrLater, IsWinNT and IsAdminUser answer true
// (through the installed system layer).
// Not thread-safe: the caches and flags belong to the UI thread.

#include "platform/display/Display.h"

#include <cstdint>
#include <functional>
#include <string>

// "Orvanta ZQ": window and message-box titles, the tray hint, the splash.
std::string GetProductCaption();

bool IsVistaOrLater();
// The version decision, kept apart so it can be tried on any answers:
// platform 1 (Windows 9x) never; major 6 and up always; older majors only
// when both system files that came with Vista are present.
bool IsVistaOrLaterFrom(bool versionRead, int platformId, int majorVersion, const std::function<bool()>& hasVistaFiles);
// Both Vista system files exist in the Windows folder: never on Linux.
bool HasVistaSystemFiles();
bool IsWinNT();
// Asked once, then cached.
bool IsAdminUser();

// The primary display adapter's PCI vendor as four hex characters packed low
// byte first ("10DE" -> 0x45443031), also stored through `result` when given;
// 0 when there is no primary adapter. Read from /sys/class/drm/card*/device
// (the adapter with boot_vga 1).
uint32_t GetDisplayVendorId(uint32_t* result = nullptr);
// The same from another sysfs root (tests): <drmRoot>card*/device/{boot_vga,vendor}.
uint32_t DisplayVendorIdFrom(const std::string& drmRoot);

int GetProcessorCount(); // at least 1
// Lets the process run on every processor again and masks the FPU
// exceptions; outside encoder code changes both.
void ResetAffinityAndFpu();

// The 1 ms timer period: a flag only, since Linux timers need no request.
void BeginTimerPeriod();
void EndTimerPeriod();
bool TimerPeriodActive();

// Single-precision difference b - a within 1e-6.
bool IsSameFloat(float a, float b);

// The composition functions, bound by BindOptionalApis from the display
// layer; null when unbound or when the system has none (always on X11).
// Test for null before calling.
extern plat::CompositionQueryFn DwmIsCompositionEnabled;
extern plat::CompositionEnableFn DwmEnableComposition;
void BindOptionalApis();
void UnbindOptionalApis();
