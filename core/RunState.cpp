/*
 * Defines the program-wide run-state variables with their starting values and grades a processor
 * count into class 0, 1 or 2: six processors give 1 with vistaOrLater, 2 without.
 */
#include "core/RunState.h"

std::atomic<int32_t> CapStateCode{1};
std::atomic<int32_t> MainMsgCode{0};
std::atomic<bool> CaptureStopRequested{false};
std::atomic<bool> FrameLagging{false};

bool VistaOrLater = true;
bool ModalDialogOpen = false;
bool RestartAsAdminOnExit = false;

int32_t ProcessorCount = 1;
int32_t ProcessorClass = 0;

int32_t ProcessorClassFor(int32_t processorCount, bool vistaOrLater)
{
    const int32_t high = vistaOrLater ? 8 : 4;
    const int32_t mid = vistaOrLater ? 4 : 2;
    return processorCount >= high ? 2 : processorCount >= mid ? 1 : 0;
}
