#pragma once
// Which RealAudio codec, flavour and bit rate the RealMedia sound stream
// uses, from the chosen codec, voice or music, a quality level and the PCM
// format; optionally the format is adjusted to what the flavour takes.
#include "platform/riff/RiffFormats.h"

#include <cstdint>
#include <string>

struct RealAudioChoice {
    std::string codecName = "cook";
    int32_t flavour = 0;
    int32_t bitrate = -1; // bits per second; -1 when not chosen
};

// codec 0 selects from the tables; mode 1 voice, else music; level 0, 1, 2
// or any other ("other" column).
RealAudioChoice ChooseRealAudioCodec(int32_t codec, int32_t mode, int32_t level, plat::riff::WaveFormatEx& format,
                                     bool adjust);
