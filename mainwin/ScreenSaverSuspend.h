#pragma once
// Keeps the screen saver and the idle (power) timeout from interrupting a
// recording: held off when a recording has started, given back at stop and
// at exit. The main form owns one ScreenSaverSuspension and calls it from
// the UI thread:
//   AfterCaptureStart, once the capture records:   SuspendScreenSaver()
//   OnStopClick, and FormDestroy:                  RestoreScreenSaver()
// both only for the types CapTypeSuspendsScreenSaver accepts. Restoring
// when nothing is held does nothing, so a stop after a failed start, a
// second stop and the destroy after a quit are all safe.
//
// On Linux "switching off" is a hold of the desktop's inhibit service
// (plat::Inhibitor()): nothing system-wide is written, and the desktop
// drops the hold should this process die.

#include "platform/display/Inhibit.h"

#include <cstdint>

// The capture types whose recording holds the screen saver off: the video
// types 1 (AVI), 3 (WMV), 8 (TQMX AVI), 11 (RealMedia) and 13 (MOV).
bool CapTypeSuspendsScreenSaver(int32_t capTypeCode);

class ScreenSaverSuspension {
public:
    ScreenSaverSuspension() = default;
    // Gives back what is still held (a window closed during a recording).
    ~ScreenSaverSuspension();
    ScreenSaverSuspension(const ScreenSaverSuspension&) = delete;
    ScreenSaverSuspension& operator=(const ScreenSaverSuspension&) = delete;

    // Holds the screen saver and the idle timeout off when StopScreenSaver
    // is on. While a suspension is in force (the next file of a split
    // capture starts without a stop between) it is kept as it is: asking
    // again would lose track of the first holds.
    void SuspendScreenSaver();
    // Gives back exactly what SuspendScreenSaver got; then nothing is held.
    void RestoreScreenSaver();

    // The screen saver is held off by us.
    bool ScreenSaverSuspended() const { return m_saver != 0; }
    // The idle timeout is held off by us.
    bool PowerSchemeSwitched() const { return m_idle != 0; }

private:
    // The service that granted the holds; they go back to it.
    plat::IInhibit* m_service = nullptr;
    plat::InhibitHandle m_saver = 0;
    plat::InhibitHandle m_idle = 0;
    bool m_inForce = false;
};
