#pragma once
// The steps the encoder capture types (MOV, RealMedia) share at their start.
// User-interface thread.
#include "capture/CapTypeRootClass.h"

#include <string>

// The audio path when sound is recorded, its set-up, the click sound, and
// the output format: the recording's, else the click's.
void PrepareEncoderSound(TCapTypeRootClass& capture);
// The sound format the writer gets: the recording's, else the click's.
plat::riff::WaveFormatEx EncoderSoundFormat(const TCapTypeRootClass& capture);
// "NeedCheckingConfig" with the reason under it, and StartError.
void ReportStartFailure(TCapTypeRootClass& capture, const std::string& reason);
