#include "capture/CapType3DClass.h"

#include "core/Settings.h"

TCapType3DClass::TCapType3DClass()
{
    TypeCode = kTypeCode3D;
    IsVideo = true;
}

void TCapType3DClass::StartRecording()
{
    PlayStartSound();
    // No sound is captured while waiting; the flag only tells the main
    // window that the recording will have sound.
    if (AudioRec)
        AudioRecording = true;
    Recording = true;
}

void TCapType3DClass::ShutdownCapture()
{
    StopAudioCapture();
    ReleaseCaptureResources();
    PlayStopSound();
    TCapTypeRootClass::ShutdownCapture();
}
