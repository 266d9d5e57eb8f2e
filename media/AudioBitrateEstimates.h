#pragma once
// The sound bit rates the MOV and RM writers produce for a set of choices,
// in bit/s: what the options pages show and the status panel reports.
#include "platform/riff/RiffFormats.h"

#include <cstdint>

// MP3 ('tam3') at its chosen kbit/s, any other QuickTime sound codec as the
// encoder estimates it from the PCM input; 0 when there is no estimate.
int32_t MovAudioBitrate(uint32_t codec, const plat::riff::WaveFormatEx& input, uint16_t mp3Kbps);

// The RealAudio table's rate for codec, content (1 voice, else music) and
// bit-rate class, with the input as it is (no correction); -1 for a codec
// the tables do not know.
int32_t RmAudioBitrate(int32_t codec, int32_t content, int32_t level, plat::riff::WaveFormatEx input);
