/*
 * Reports the sound rate of the two writers in bit/s: MP3's chosen kbit/s is scaled by 1000, and
 * everything else is asked from the encoder class or the RealAudio table.
 */
#include "media/AudioBitrateEstimates.h"

#include "media/QtEncoderClass.h"
#include "media/RealAudioCodec.h"

#include <limits>

int32_t MovAudioBitrate(uint32_t codec, const plat::riff::WaveFormatEx& input, uint16_t mp3Kbps)
{
    if (codec == kQtMp3Codec)
        return int32_t(mp3Kbps) * 1000;
    const uint32_t bps = TQtEncoderClass::EstimateAudioBitrate(codec, input);
    // An estimate above the int32_t maximum would turn negative in the cast, so it is reported as
    // 0, no estimate.
    return bps > uint32_t(std::numeric_limits<int32_t>::max()) ? 0 : int32_t(bps);
}

int32_t RmAudioBitrate(int32_t codec, int32_t content, int32_t level, plat::riff::WaveFormatEx input)
{
    return ChooseRealAudioCodec(codec, content, level, input, false).bitrate;
}
