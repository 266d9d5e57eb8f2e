#pragma once
// The waiting placeholder: current while the armed 3D engine waits for a
// game. It records nothing; starting it plays the start sound and marks it
// recording, so the main window shows the waiting state (TypeCode 1201).

#include "capture/CapTypeRootClass.h"

class TCapType3DClass : public TCapTypeRootClass {
public:
    TCapType3DClass();

    void StartRecording() override; // 15

protected:
    void ShutdownCapture() override;
};
