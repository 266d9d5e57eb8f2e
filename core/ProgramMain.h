#pragma once
// The program entry: one running copy per user, the splash, the main form
// and the event loop.
//
// Single instance: the lock "Velmora_Trevalux" is taken with one atomic
// test-and-create (two copies started at the same instant cannot both pass).
// A copy that finds it held asks the running copy to come forward (through
// the system layer's hand-off; the running copy posts WM_ACTIVATE_INSTANCE
// to its windows of class "TORVANTAWIN" and "TTREVSUTWIN") and ends with 0.
// When "Velmora_Se8f2a1w9gt8s" is held elsewhere the copy ends with 0 and
// no message.

#include "platform/system/System.h"

#include <cstdint>
#include <memory>

inline constexpr const char* kInstanceMutexName = "Velmora_Trevalux";
inline constexpr const char* kSecondMutexName = "Velmora_Se8f2a1w9gt8s";

// The instance value given to the entry (the process id on Linux); the
// audio-source windows copy it.
extern uintptr_t AppInstanceHandle;

using NamedMutexHandle = std::unique_ptr<plat::INamedMutex>;

// Releases what `handle` holds, then takes the second mutex into it. False
// for a null reference and when another process holds the mutex; true when
// it is ours, or when no lock can be made at all (the program then runs).
bool CheckNamedMutex(NamedMutexHandle* handle);

// The second copy's side: asks every running copy (either window class) to
// come forward.
void ActivateRunningInstance();
// The running copy's side, called for each request: posts
// WM_ACTIVATE_INSTANCE (0, 0) to every window of either class.
void PostActivateToInstanceWindows();

// Does nothing: the program never needs administrator rights on Linux, so
// the restart with elevation is never made.
void RestartElevated();

// The entry. Always returns 0. argc and argv are handed to the application
// object (the program itself reads no arguments).
int ProgramMain(uintptr_t instanceHandle, int& argc, char** argv);
