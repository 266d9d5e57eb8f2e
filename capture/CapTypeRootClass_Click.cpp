// The click sound's slots and forwards: the part Click (capture/ClickSound.h)
// keeps the samples, detects presses and mixes.
#include "capture/CapTypeRootClass.h"
#include "capture/CaptureResources.h"

#include "core/ProgramServices.h"
#include "core/Settings.h"

#include <algorithm>

bool TCapTypeRootClass::CopyClickSound() { return Click.CopyLoaded(); }

void TCapTypeRootClass::PrepareClickSound()
{
    Click.ClickData.clear();
    Click.ClickSize = 0;
    if (!MouseCursorAdd || !MouseSoundAdd || ClickSoundSize < 1 || ClickSoundData.size() < size_t(ClickSoundSize))
        return;
    if (!AudioRecording) {
        Click.ClickReady = CopyClickSound();
        return;
    }
    // A click that does not convert leaves ClickReady as it was.
    if (RecFormatFields().wFormatTag == plat::riff::kWaveFormatPcm && Click.ConvertLoaded(RecFormat.data(), RecFormat.size()))
        Click.ClickReady = true;
}

void TCapTypeRootClass::CheckMouseClick()
{
    if (!Recording || Paused)
        return;
    UpdateElapsedTime();
    WriteClickSound(Click.Pressed(ProgramServicesBundle().mouseButtons.Get()()));
}

void TCapTypeRootClass::MixClickSound(plat::WAVEHDR* header)
{
    // A loopback period without sound carries no data to mix into.
    if (header && header->dwBytesRecorded != uint32_t(kNoDataMarker))
        MixClickSound(header->lpData, std::min(header->dwBytesRecorded, header->dwBufferLength));
}

void TCapTypeRootClass::MixClickSound(uint8_t* data, uint32_t bytesRecorded)
{
    Click.Mix(data, bytesRecorded, Timeline.AudioBufStart.load(), MsPerAudioBuffer.load());
}
