// The MP3 variant of the movie encoder: sound coded by the program's MP3
// encoder, packed into whole packets for the sound track.
#include "media/QtEncoderClass.h"
#include "media/Mp3VbrEncoderClass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qt = plat::qt;
using qt::Fcc;

TQtMp3EncoderClass::TQtMp3EncoderClass() = default;

// Runs while the MP3 members still exist; Release itself goes on to the base class's part.
TQtMp3EncoderClass::~TQtMp3EncoderClass() { TQtMp3EncoderClass::Release(); }

// The base class decides whether the format is taken. The bit rate and quality are stored whatever
// it answers, for OpenMp3Encoder to use later.
bool TQtMp3EncoderClass::SetAudioFormat(uint32_t codec, const plat::riff::WaveFormatEx* format,
                                        uint16_t bitrateKbps, uint16_t qualityStep)
{
    const bool taken = TQtEncoderClass::SetAudioFormat(codec, format);
    if (codec == kQtMp3Codec)
        mp3Mode = true;
    mp3Bitrate = bitrateKbps;
    mp3Quality = qualityStep;
    return taken;
}

void TQtMp3EncoderClass::BuildAudioCodecList(QtCodecList* list)
{
    if (!list)
        return;
    // The base method clears the list before filling it, so the MP3 record has to be added
    // afterwards. It goes in without an availability check, as the coder is the program's own.
    TQtEncoderClass::BuildAudioCodecList(list);
    AddCodecRecord(list, "MPEG Layer 3", kQtMp3Codec);
}

int TQtMp3EncoderClass::GetDefaultAudioCodecIndex(const QtCodecList* list)
{
    if (int i = FindCodecIndex(list, kQtMp3Codec); i >= 0)
        return i;
    return TQtEncoderClass::GetDefaultAudioCodecIndex(list);
}

int16_t TQtMp3EncoderClass::OpenAudio()
{
    if (!mp3Mode)
        return TQtEncoderClass::OpenAudio();
    return OpenMp3Audio();
}

bool TQtMp3EncoderClass::OpenMp3Encoder()
{
    const plat::riff::WaveFormatEx& f = pcmFormat;
    if (f.wFormatTag != plat::riff::kWaveFormatPcm || (f.wBitsPerSample != 8 && f.wBitsPerSample != 16))
        return false;
    mp3Encoder.reset();
    mp3Encoder = std::make_unique<TMp3VbrEncoderClass>();
    // NewSoundTrack and the sound description read this value. No sound converter runs in MP3
    // mode, so it is set here from the PCM rate.
    audioTimeScale = f.nSamplesPerSec << 16;
    // The calls stop at the first that fails, so the encoder is opened only once configured and
    // primed only once open. The delay is read only when all three succeeded.
    const bool ok = mp3Encoder->Configure(f, mp3Bitrate, Mp3RateMode::Cbr, Mp3Abr::On, mp3Quality)
                    && mp3Encoder->Open(f, mp3Bitrate) && mp3Encoder->PrimeEncoder();
    if (ok)
        encoderDelayMs = mp3Encoder->EncoderDelayMs();
    return ok;
}

// The encoder comes first because it sets audioTimeScale, which both the description and the track
// need. The announcement comes last because it does nothing unless media and description both
// exist.
int16_t TQtMp3EncoderClass::OpenMp3Audio()
{
    if (!audioEnabled)
        return 0;
    if (!movie)
        return -1;
    if (!OpenMp3Encoder())
        return -1;
    if (int16_t s = BuildMp3SoundDescription(); s != 0)
        return s;
    if (int16_t s = NewSoundTrack(); s != 0)
        return s;
    return AnnounceSoundFormat();
}

int16_t TQtMp3EncoderClass::BuildMp3SoundDescription()
{
    const uint32_t rate = pcmFormat.nSamplesPerSec;
    const uint32_t channels = pcmFormat.nChannels;
    // An MP3 frame holds 1152 samples per channel from 32000 Hz up, and 576 at the lower rates.
    const uint32_t samplesPerFrame = rate < 32000 ? 576 : 1152;
    // Bytes per second divided by frames per second, rounded down: 128 kbit/s at 44100 Hz is 16000
    // / 38.28, which gives 417.
    const uint32_t bytesPerPacket =
        uint32_t(std::trunc(double(mp3Bitrate) * 125.0 / (double(rate) / double(samplesPerFrame))));
    auto d = std::make_unique<plat::qt::SoundDescription>();
    d->dataFormat = plat::qt::kMp3SoundFormat;
    d->version = 1;
    d->channels = uint16_t(channels);
    d->sampleSize = 16;
    d->compressionId = -1;
    d->sampleRate = audioTimeScale;
    // Packets are scaled by the channel count, so a stereo packet at that rate has 2 * 417 = 834
    // bytes and stands for 2304 sample frames, the length of two MP3 frames.
    d->samplesPerPacket = channels * samplesPerFrame;
    d->bytesPerPacket = bytesPerPacket;
    d->bytesPerFrame = channels * bytesPerPacket;
    d->bytesPerSample = 2;
    // The "wave" atoms: frma, the MPEG Layer 3 wave format, enda, terminator.
    std::vector<uint8_t>& w = d->waveExtension;
    // Atom sizes and types are written high byte first, the wave format inside them low byte
    // first.
    auto be32 = [&w](uint32_t v) {
        for (int i = 3; i >= 0; --i)
            w.push_back(uint8_t(v >> (8 * i)));
    };
    auto le16 = [&w](uint32_t v) { w.push_back(uint8_t(v)), w.push_back(uint8_t(v >> 8)); };
    auto le32 = [&](uint32_t v) { le16(v & 0xFFFF), le16(v >> 16); };
    be32(12), be32(Fcc("frma")), be32(d->dataFormat);
    // The size counts itself and the type: 38 is 8 bytes of header, 18 of wave format and 12 of
    // MP3 fields. A field added below changes both this 38 and the 12 that ends the wave format.
    be32(38), be32(d->dataFormat);
    le16(0x0055), le16(channels), le32(rate), le32(uint32_t(mp3Bitrate) * 125), le16(1), le16(0), le16(12);
    le16(1), le32(4), le16(d->bytesPerFrame), le16(1), le16(0);
    be32(10), be32(Fcc("enda")), w.push_back(0), w.push_back(0);
    be32(8), be32(0);
    vbrOutput = false;
    packetSize = d->bytesPerFrame;
    packetBuffer.assign(packetSize, 0);
    packetFill = 0;
    soundDescription = std::move(d);
    return 0;
}

// Cuts the encoder's output into packets of exactly packetSize bytes and carries the rest over in
// packetBuffer. With packetSize 834, packetFill 700 and 1000 new bytes, 134 bytes complete one
// packet, 834 make another and 32 wait for the next call.
int16_t TQtMp3EncoderClass::PackMp3Output()
{
    const uint8_t* out = mp3Encoder->OutputBuffer();
    uint32_t remaining = mp3Encoder->OutputLength();
    uint32_t at = 0;
    while (remaining > 0 && out && packetSize > 0) {
        // An exact fit is not kept back: it falls through and is written at once, so packetFill
        // stays below packetSize between calls.
        if (packetFill + remaining < packetSize) {
            std::memcpy(packetBuffer.data() + packetFill, out + at, remaining);
            packetFill += remaining;
            at += remaining;
            remaining = 0;
            break;
        }
        const uint32_t take = packetSize - packetFill;
        std::memcpy(packetBuffer.data() + packetFill, out + at, take);
        at += take;
        remaining -= take;
        packetFill = 0;
        if (int16_t s = audioMedia->AddMediaSample(packetBuffer.data(), packetSize, 1, *soundDescription,
                                                   int32_t(soundDescription->samplesPerPacket), 0);
            s != 0) {
            mp3Encoder->SetOutputLength(remaining);
            return s;
        }
    }
    // Marks the output as taken, so a later call without new output finds nothing to pack.
    mp3Encoder->SetOutputLength(0);
    return 0;
}

int16_t TQtMp3EncoderClass::EncodeMp3Audio(const uint8_t* data, uint32_t bytes)
{
    if (!mp3Encoder || !soundDescription || !audioMedia)
        return -1;
    // A sample here is one channel's value, not a frame, so a 16-bit stereo frame counts as two.
    const uint32_t valueBytes = std::max<uint32_t>(pcmFormat.wBitsPerSample / 8, 1);
    const uint32_t chunkBytes = mp3Encoder->SamplesPerChunk() * valueBytes;
    if (chunkBytes == 0)
        return -1;
    // The time line may hand more than one chunk (silence before a buffer).
    for (uint32_t done = 0; done < bytes;) {
        const uint32_t n = std::min(chunkBytes, bytes - done);
        const uint32_t samples = n / valueBytes;
        // A refused piece does not fail the call. If the stream can be flushed, its output is
        // packed and the piece is tried once more.
        if (!mp3Encoder->Encode(data + done, samples)) {
            if (mp3Encoder->FlushStream()) {
                if (int16_t s = PackMp3Output(); s != 0)
                    return s;
                if (!mp3Encoder->Encode(data + done, samples) && mp3Encoder->FlushStream()) {
                    // what the retry did not encode is lost
                }
            }
        }
        if (int16_t s = PackMp3Output(); s != 0)
            return s;
        done += n;
    }
    return 0;
}

int16_t TQtMp3EncoderClass::AddAudio(const uint8_t* data, uint32_t bytes)
{
    // The lock is held for the whole call on both paths, since they share the packet or converter
    // buffers and write to the media.
    plat::MutexLock lock(m_lock);
    if (m_closing)
        return -1;
    return mp3Mode ? EncodeMp3Audio(data, bytes) : ConvertAudio(data, bytes);
}

// Closing the encoder can release more output, so that is packed before the remainder is looked
// at. Disabled or never opened sound counts as success.
int16_t TQtMp3EncoderClass::FlushMp3()
{
    if (!audioEnabled || !mp3Encoder || !soundDescription || !audioMedia)
        return 0;
    if (!QtAvailable)
        return -1;
    if (mp3Encoder->Close())
        if (int16_t s = PackMp3Output(); s != 0)
            return s;
    // The last packet goes in even when it is not full: its frames are whole.
    if (packetFill > 0) {
        // Converts the filled bytes back to MP3 frames, at least one: 417 bytes in an 834-byte
        // stereo packet give 417 * 2 / 834 = 1, and so 2304 / 2 * 1 = 1152 sample frames below.
        const uint32_t frames = soundDescription->bytesPerFrame
                                    ? std::max<uint32_t>(1, packetFill * soundDescription->channels
                                                                / soundDescription->bytesPerFrame)
                                    : 1;
        const int16_t s = audioMedia->AddMediaSample(
            packetBuffer.data(), packetFill, 1, *soundDescription,
            int32_t(soundDescription->samplesPerPacket / std::max<uint32_t>(soundDescription->channels, 1) * frames),
            0);
        packetFill = 0;
        if (s != 0)
            return s;
    }
    return 0;
}

int16_t TQtMp3EncoderClass::Finish()
{
    // The remaining MP3 packets must be in the media before the base class finishes the movie. A
    // failed flush returns at once, without the base step.
    if (mp3Mode) {
        plat::MutexLock lock(m_lock);
        if (int16_t s = FlushMp3(); s != 0)
            return s;
    }
    return TQtEncoderClass::Finish();
}

void TQtMp3EncoderClass::Release()
{
    {
        // The inner block drops the lock before the base Release is called.
        plat::MutexLock lock(m_lock);
        packetBuffer.clear();
        packetFill = 0;
        mp3Encoder.reset();
    }
    TQtEncoderClass::Release();
}
