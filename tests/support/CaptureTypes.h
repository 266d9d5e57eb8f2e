#pragma once
// The capture types' factories in the program-services bundle, as
// app/main.cpp installs them, for tests that record through the real types.
#include "capture/CapTypeAviClass.h"
#include "capture/CapTypeMovClass.h"
#include "capture/CapTypeRmClass.h"
#include "capture/CapTypeWmvClass.h"
#include "capture/CaptureOwner.h"
#include "capture/CaptureStart.h"
#include "core/ProgramServices.h"

#include <utility>

namespace testsupport {

// An empty factory takes the kind's out; the image type has none to set.
inline void SetCaptureTypeFactory(CaptureClassKind kind, CaptureTypeFactory factory)
{
    if (OptionalSlot<CaptureTypeFactory>* slot = CaptureTypeSlot(ProgramServicesBundle(), kind))
        *slot = std::move(factory);
}

// The owner of the recordings in the bundle, as app/main.cpp installs the
// program's; a capture still current goes with it.
struct InstalledCaptureOwner {
    TCaptureOwner owner;
    InstalledCaptureOwner() { ProgramServicesBundle().captures = &owner; }
    ~InstalledCaptureOwner()
    {
        owner.DeleteCurrent();
        ProgramServicesBundle().captures.Clear();
    }
    InstalledCaptureOwner(const InstalledCaptureOwner&) = delete;
    InstalledCaptureOwner& operator=(const InstalledCaptureOwner&) = delete;
};

inline void InstallAviCaptureTypes()
{
    ProgramServicesBundle().aviType = MakeAviCaptureType;
    ProgramServicesBundle().avi2Type = MakeAvi2CaptureType;
}
inline void InstallWmvCaptureType() { ProgramServicesBundle().wmvType = MakeWmvCaptureType; }
inline void InstallMovCaptureTypes() { ProgramServicesBundle().movType = MakeMovCaptureType; }
inline void InstallRmCaptureTypes() { ProgramServicesBundle().rmType = MakeRmCaptureType; }

} // namespace testsupport
