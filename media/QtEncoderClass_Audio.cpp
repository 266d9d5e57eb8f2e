// The movie encoder's sound: the standard sound compression's target, the
// sound converter, the sound track and its samples.
#include "media/QtEncoderClass.h"

#include "core/SystemInfo.h"

#include <algorithm>
#include <exception>

namespace qt = plat::qt;
using qt::Fcc;

// Runs the set-up in a fixed order, because each step reads what an earlier one left: the target
// format opens the converter, the converter's output rate becomes the track's time scale, and the
// description goes with the sample announced last. Sound that is switched off counts as success.
// The first non-zero status ends the run, and what was built by then stays in the members.
int16_t TQtEncoderClass::OpenAudio()
{
    if (!audioEnabled)
        return 0;
    if (!movie)
        return -1;
    if (pcmFormat.wFormatTag != plat::riff::kWaveFormatPcm)
        return -1;
    sourceSound = {};
    // Eight-bit PCM in a wave format is unsigned, which is "raw "; sixteen-bit PCM is signed with
    // the low byte first, which is "sowt". Other sizes are refused.
    if (pcmFormat.wBitsPerSample == 8)
        sourceSound.format = Fcc("raw ");
    else if (pcmFormat.wBitsPerSample == 16)
        sourceSound.format = Fcc("sowt");
    else
        return -1;
    sourceSound.channels = pcmFormat.nChannels;
    sourceSound.sampleSize = pcmFormat.wBitsPerSample;
    // The rate is 16.16 fixed point with the whole hertz in the upper half, so 44100 becomes
    // 0xAC440000.
    sourceSound.sampleRate = pcmFormat.nSamplesPerSec << 16;
    if (int16_t s = QueryTargetFormat(); s != 0)
        return s;
    if (int16_t s = OpenSoundConverter(); s != 0)
        return s;
    if (int16_t s = NewSoundTrack(); s != 0)
        return s;
    if (int16_t s = BuildSoundDescription(); s != 0)
        return s;
    if (int16_t s = AllocAudioBuffers(); s != 0)
        return s;
    return AnnounceSoundFormat();
}

int16_t TQtEncoderClass::QueryTargetFormat()
{
    ResetAffinityAndFpu();
    const int16_t s = qt::ChooseSoundTarget(sourceSound, audioCodec, targetSound);
    if (s != 0)
        return s;
    targetSound.flags = 128;
    targetSound.sampleCount = 0;
    return 0;
}

int16_t TQtEncoderClass::OpenSoundConverter()
{
    int16_t s;
    // A converter that throws while opening is turned into status -1, so callers deal with status
    // codes alone.
    try {
        s = qt::SoundConverterOpen(sourceSound, targetSound, soundConverter);
    } catch (...) {
        s = -1;
    }
    if (s != 0)
        return s;
    // A converter that does not say its output rate keeps the target's.
    if (soundConverter->GetInfo(Fcc("cort"), &audioTimeScale) != qt::noErr)
        audioTimeScale = targetSound.sampleRate;
    return soundConverter->Begin();
}

// Needs audioTimeScale beforehand, from OpenSoundConverter or, for MP3 sound, from OpenMp3Encoder.
// On success the media is left open for edits, ready for samples.
int16_t TQtEncoderClass::NewSoundTrack()
{
    audioTrack = movie->NewMovieTrack(0, 0, 0x100);
    if (!audioTrack)
        return -1;
    if (int16_t s = movie->GetMoviesError(); s != 0)
        return s;
    // The media's time scale is the whole-hertz part of the fixed-point rate, so one unit of media
    // time lasts one sample frame.
    audioMedia = audioTrack->NewTrackMedia(Fcc("soun"), int32_t(audioTimeScale >> 16));
    if (!audioMedia)
        return -1;
    if (int16_t s = movie->GetMoviesError(); s != 0)
        return s;
    return audioMedia->BeginMediaEdits();
}

int16_t TQtEncoderClass::BuildSoundDescription()
{
    if (int16_t s = soundConverter->GetInfo(Fcc("cmfa"), &compressionInfo); s != 0)
        return s;
    auto d = std::make_unique<qt::SoundDescription>();
    d->dataFormat = targetSound.format;
    d->version = 1;
    d->channels = targetSound.channels;
    d->sampleSize = targetSound.sampleSize;
    d->compressionId = compressionInfo.compressionId;
    d->sampleRate = audioTimeScale;
    d->samplesPerPacket = compressionInfo.samplesPerPacket;
    d->bytesPerPacket = compressionInfo.bytesPerPacket;
    // bytesPerPacket counts one channel and a frame spans them all: 34-byte packets in stereo make
    // frames of 68 bytes.
    d->bytesPerFrame = uint32_t(compressionInfo.bytesPerPacket) * targetSound.channels;
    d->bytesPerSample = compressionInfo.bytesPerSample;
    soundDescription = std::move(d);
    // The id -2 marks packets of varying length; AddSoundSample then counts packets instead of
    // single sample frames.
    vbrOutput = compressionInfo.compressionId == -2;
    return 0;
}

int16_t TQtEncoderClass::AllocAudioBuffers()
{
    // This is the same bound as most in ConvertAudio. Change both together, or a piece of input
    // may produce more than outputBuffer holds.
    const uint32_t inputTarget = std::max<uint32_t>(pcmFormat.nAvgBytesPerSec, 65536);
    uint32_t largest = 0;
    if (soundConverter->GetInfo(Fcc("cmxp"), &largest) != qt::noErr || largest == 0)
        largest = 65536;
    uint32_t size = 0;
    if (int16_t s = soundConverter->BufferSizes(inputTarget, size); s != 0)
        return s;
    outputBuffer.assign(std::max(size, largest), 0);
    return 0;
}

// Adds a sample of no bytes and a count of zero, so the media gets the description before any
// sound arrives.
int16_t TQtEncoderClass::AnnounceSoundFormat()
{
    if (!audioMedia || !soundDescription)
        return 0;
    static const uint8_t none = 0;
    return audioMedia->AddMediaSample(&none, 0, 1, *soundDescription, 0, 0);
}

int16_t TQtEncoderClass::AddAudio(const uint8_t* data, uint32_t bytes)
{
    plat::MutexLock lock(m_lock);
    if (m_closing)
        return -1;
    return ConvertAudio(data, bytes);
}

// Takes no lock itself; both AddAudio methods hold m_lock around the call.
int16_t TQtEncoderClass::ConvertAudio(const uint8_t* data, uint32_t bytes)
{
    if (!soundConverter || !soundDescription || pcmFormat.nBlockAlign == 0)
        return -1;
    // One call carries at most what the output buffer was sized for.
    const uint32_t most = std::max<uint32_t>(pcmFormat.nAvgBytesPerSec, 65536);
    for (uint32_t done = 0; done < bytes;) {
        // The limit is rounded down to whole blocks so that a full piece never splits a sample
        // frame: with 6-byte blocks, 65536 becomes 65532.
        const uint32_t n = std::min(bytes - done, most - most % pcmFormat.nBlockAlign);
        inputFrames = n / pcmFormat.nBlockAlign;
        outputBytes = 0;
        int16_t s;
        try {
            s = soundConverter->Convert(data + done, inputFrames, outputBuffer.data(), uint32_t(outputBuffer.size()),
                                        outputFrames, outputBytes);
        } catch (...) {
            s = -1;
        }
        if (s != 0)
            return s;
        // A converter may keep input back until it has a whole packet, so no output is not an
        // error.
        if (outputBytes > 0)
            if (int16_t e = AddSoundSample(outputBuffer.data(), outputBytes); e != 0)
                return e;
        if (n == 0)
            break;
        done += n;
    }
    return 0;
}

// Reads outputFrames as well as its arguments, so the caller sets that first. For 10 output frames
// of 1024 samples, variable packets give 10 samples lasting 1024 units each, and fixed ones give
// 10240 samples lasting one unit each.
int16_t TQtEncoderClass::AddSoundSample(const uint8_t* data, uint32_t bytes)
{
    if (vbrOutput) {
        sampleCount = int32_t(outputFrames);
        durationPerSample = compressionInfo.samplesPerPacket;
    } else {
        sampleCount = int32_t(compressionInfo.samplesPerPacket * outputFrames);
        durationPerSample = 1;
    }
    return audioMedia->AddMediaSample(data, bytes, durationPerSample, *soundDescription, sampleCount, 0);
}

int16_t TQtEncoderClass::FlushAudio()
{
    if (!audioEnabled || !audioMedia || !soundConverter || !soundDescription)
        return 0;
    if (!QtAvailable)
        return -1;
    uint32_t frames = 0, bytes = 0;
    if (int16_t s = soundConverter->End(outputBuffer.data(), uint32_t(outputBuffer.size()), frames, bytes); s != 0)
        return s;
    if (bytes > 0) {
        // AddSoundSample counts from outputFrames, which still holds the figure of the last
        // Convert until End's own count replaces it.
        outputFrames = frames;
        return AddSoundSample(outputBuffer.data(), bytes);
    }
    return 0;
}
