#pragma once
// Program-wide values of the running program, never stored. Values that the
// audio threads or the level feed also touch are atomic; the rest belong to
// the user-interface thread.

#include <atomic>
#include <cstdint>

// 1 idle, 2 recording, 3 paused, 4 waiting for a delayed start.
extern std::atomic<int32_t> CapStateCode;
// The capture side's reason for a stop request (1002: capture cannot keep up); 0 none.
extern std::atomic<int32_t> MainMsgCode;
extern std::atomic<bool> CaptureStopRequested;
// Set by every processed frame tick, cleared by the start command.
extern std::atomic<bool> FrameLagging;
// CurrentCapType, the capture object of the running capture, belongs to
// its owner in the program-services bundle (capture/CaptureOwner.h).

// User-interface thread only.
extern bool VistaOrLater; // always true on Linux; set again by the program entry
extern bool ModalDialogOpen;
extern bool RestartAsAdminOnExit;

// Measured by the main window before the settings load.
extern int32_t ProcessorCount;
extern int32_t ProcessorClass;

// 2, 1 or 0 from the processor count: from 8 and 4 processors with
// VistaOrLater, from 4 and 2 without.
int32_t ProcessorClassFor(int32_t processorCount, bool vistaOrLater);
