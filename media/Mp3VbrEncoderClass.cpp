/*
 * Drives an MP3 library loaded at run time, and lists the formats and builds the AVI headers that
 * go with it. LoadEncoderLibrary resolves the entry points, Configure writes the settings record,
 * and Open starts a stream from that record and sizes the output buffer. Each Encode then takes at
 * most one chunk and leaves its MP3 bytes in m_outputBuffer, with their count in m_outputLength,
 * to be taken before the next call overwrites them. FlushStream and Close also leave the encoder's
 * tail there. A stream handle of 0 means that no stream is open.
 */
#include "media/Mp3VbrEncoderClass.h"

#include "core/Folders.h"
#include "platform/acm/WaveFormat.h"
#include "platform/riff/RiffBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace riff = plat::riff;
namespace mp3 = plat::mp3;

namespace {

// Where Open reads the bit rate back out of m_config; it must agree with the layout WriteConfig
// produces.
constexpr size_t kBitrateOffset = 24;

// Reads a caller's format block: false when it is missing or too short.
bool ReadFormatArg(const void* format, size_t size, riff::WaveFormatEx& out)
{
    if (!format || size < riff::kPcmWaveFormatBytes)
        return false;
    // A block too short for the full 18-byte header is read as its first 16 bytes.
    out = riff::ReadWaveFormat(static_cast<const uint8_t*>(format), size >= riff::kWaveFormatExBytes ? size : 16);
    return true;
}

// Gives a format a fixed 18-byte image, used to compare formats and to call the overloads that
// take a pointer and a size.
std::array<uint8_t, riff::kWaveFormatExBytes> Bytes18(const riff::WaveFormatEx& w)
{
    std::array<uint8_t, riff::kWaveFormatExBytes> b{};
    riff::WriteWaveFormat(b.data(), w, b.size());
    return b;
}

// Every header field counts, so formats that differ only in average rate or cbSize are not the
// same.
bool Same18(const riff::WaveFormatEx& a, const riff::WaveFormatEx& b) { return Bytes18(a) == Bytes18(b); }

} // namespace

// ---- TMp3EncoderClass

TMp3EncoderClass::TMp3EncoderClass() = default;

TMp3EncoderClass::~TMp3EncoderClass()
{
    (void)Close(); // nobody is left to tell; owners that care call Close()
    // The stream has to end before the library goes: unloading clears the function pointers Close
    // calls through.
    m_outputBuffer.clear();
    UnloadEncoderLibrary();
    ClearFormatList();
}

bool TMp3EncoderClass::Open(const riff::WaveFormatEx& format, uint16_t bitrateKbps)
{
    const auto b = Bytes18(format);
    return Open(b.data(), b.size(), bitrateKbps);
}

void TMp3EncoderClass::UnloadEncoderLibrary()
{
    // These point into the library, so they are cleared together with it; IsEncoderLoaded then
    // fails and the stream methods refuse to run.
    m_initStream = nullptr;
    m_encodeChunk = nullptr;
    m_deinitStream = nullptr;
    m_closeStream = nullptr;
    m_writeVbrTag = nullptr;
    m_library.reset();
}

bool TMp3EncoderClass::IsEncoderLoaded() const
{
    // A library that lacks even one of the five functions counts as not loaded.
    return m_library && m_initStream && m_encodeChunk && m_deinitStream && m_closeStream && m_writeVbrTag;
}

// Looks at the sample width alone; the format tag, channels and rate are not checked here.
bool TMp3EncoderClass::IsPcm8Or16(const void* format, size_t formatSize)
{
    riff::WaveFormatEx w;
    return ReadFormatArg(format, formatSize, w) && (w.wBitsPerSample == 8 || w.wBitsPerSample == 16);
}

// Starts a stream from m_config. Both sizes are zeroed first, and the handle is stored only on
// success; after a failure m_streamHandle keeps its old value, which is why callers set it to 0
// themselves. An exception from the library becomes an error code.
uint32_t TMp3EncoderClass::CallInit()
{
    try {
        m_samplesPerChunk = 0;
        m_outputBufferSize = 0;
        uint32_t handle = 0;
        const uint32_t r = m_initStream(m_config.data(), &m_samplesPerChunk, &m_outputBufferSize, &handle);
        if (r == mp3::kOk)
            m_streamHandle = handle;
        return r;
    } catch (...) {
        return mp3::kErrEncoder;
    }
}

// Drains what the encoder still holds into m_outputBuffer, which must not be empty. The stream
// stays open afterwards, so CallClose has to follow. The length is capped at the buffer's size so
// that readers stay inside it.
uint32_t TMp3EncoderClass::CallDeinit()
{
    try {
        uint32_t written = 0;
        const uint32_t r = m_deinitStream(m_streamHandle, m_outputBuffer.data(), &written);
        m_outputLength = r == mp3::kOk ? std::min<uint32_t>(written, uint32_t(m_outputBuffer.size())) : 0;
        return r;
    } catch (...) {
        m_outputLength = 0;
        return mp3::kErrEncoder;
    }
}

// Leaves m_streamHandle as it is; each caller clears it, or sets a new one, afterwards.
uint32_t TMp3EncoderClass::CallClose()
{
    try {
        return m_closeStream(m_streamHandle);
    } catch (...) {
        return mp3::kErrEncoder;
    }
}

// `count` is in single sample values over all channels, not in frames. Values past one chunk are
// ignored without an error: with a chunk of 2304, a count of 5000 encodes 2304 and still returns
// true, so the caller must feed the rest in further calls.
bool TMp3EncoderClass::Encode(const void* samples, uint32_t count)
{
    if (!IsEncoderLoaded() || !samples || m_streamHandle == 0 || m_outputBuffer.empty())
        return false;
    const uint32_t n = std::min(count, m_samplesPerChunk);
    const int16_t* values = static_cast<const int16_t*>(samples);
    std::vector<int16_t> aligned;
    if (m_sourceFormat.wBitsPerSample == 8) {
        // The buffer only grows and is kept between calls, so steady encoding allocates once.
        if (m_widenBuffer.size() < n) {
            try {
                m_widenBuffer.resize(n);
            } catch (const std::bad_alloc&) {
                m_widenBuffer.clear();
                m_widenBuffer.shrink_to_fit();
                return false;
            }
        }
        const auto* bytes = static_cast<const uint8_t*>(samples);
        // Moves unsigned 8-bit samples to the signed 16-bit range, wrapping modulo 65536: 128
        // (silence) gives 65536, so 0; 0 gives -32768; 255 gives 32512.
        for (uint32_t i = 0; i < n; ++i)
            m_widenBuffer[i] = int16_t(uint16_t(bytes[i] * 256 + 32768));
        values = m_widenBuffer.data();
    } else if (reinterpret_cast<uintptr_t>(samples) % alignof(int16_t) != 0) {
        // Sound buffers may start anywhere; the library reads whole values.
        aligned.resize(n);
        std::memcpy(aligned.data(), samples, size_t(n) * 2);
        values = aligned.data();
    }
    // Cleared before the call so that a failed encode does not leave the previous chunk's length
    // standing.
    m_outputLength = 0;
    uint32_t written = 0;
    uint32_t r;
    try {
        r = m_encodeChunk(m_streamHandle, n, values, m_outputBuffer.data(), &written);
    } catch (...) {
        r = mp3::kErrEncoder;
    }
    // Zero bytes written is a success: the encoder may hold input back for a later call, which
    // PrimeEncoder relies on.
    if (r != mp3::kOk || written > m_outputBuffer.size())
        return false;
    m_outputLength = written;
    return true;
}

bool TMp3EncoderClass::EncodeBytes(const void* data, size_t bytes)
{
    const size_t per = m_sourceFormat.wBitsPerSample == 8 ? 1 : 2;
    // An incomplete last sample is dropped, so 5 bytes of 16-bit sound make 2 values. The cap
    // keeps the cast to 32 bits from wrapping; Encode then applies its own limit of one chunk.
    const size_t count = std::min<size_t>(bytes / per, UINT32_MAX);
    return Encode(data, uint32_t(count));
}

// Ends the current stream and starts a new one from the same record. The old stream's tail is left
// in m_outputBuffer for the caller. False does not always mean that no stream is open: a failed
// drain or close is reported, yet the restart still goes ahead.
bool TMp3EncoderClass::FlushStream()
{
    if (!IsEncoderLoaded() || m_streamHandle == 0)
        return false;
    bool ok = true;
    m_outputLength = 0;
    if (!m_outputBuffer.empty() && CallDeinit() != mp3::kOk)
        ok = false;
    if (CallClose() != mp3::kOk)
        ok = false;
    m_streamHandle = 0;
    if (CallInit() != mp3::kOk) {
        m_streamHandle = 0;
        return false;
    }
    if (m_outputBufferSize > m_outputBuffer.size()) {
        // A bigger bound than before would let the library write past the buffer.
        try {
            // Growing with resize keeps the tail CallDeinit just wrote; clearing or assigning here
            // would lose it.
            m_outputBuffer.resize(m_outputBufferSize);
        } catch (const std::bad_alloc&) {
            CallClose();
            m_streamHandle = 0;
            return false;
        }
    }
    return ok;
}

// Drains and closes the stream, if there is one. The buffer is not cleared, so the tail can still
// be read afterwards. Without a loaded library the result is false; with one but no open stream it
// is true.
bool TMp3EncoderClass::Close()
{
    if (!IsEncoderLoaded())
        return false;
    bool ok = true;
    m_outputLength = 0;
    if (m_streamHandle != 0 && !m_outputBuffer.empty() && CallDeinit() != mp3::kOk)
        ok = false;
    if (m_streamHandle != 0) {
        if (CallClose() != mp3::kOk)
            ok = false;
        m_streamHandle = 0;
    }
    return ok;
}

// Measures the encoder's delay by feeding silence until the first MP3 bytes come out, then
// replaces the used stream with a fresh one. Call it after Open and before the first real sound,
// since whatever the stream holds is discarded.
bool TMp3EncoderClass::PrimeEncoder()
{
    if (!IsEncoderLoaded())
        return false;
    std::vector<uint8_t> chunk;
    try {
        // Two bytes a value are enough for either sample width. Without the memory the measurement
        // is skipped: the open stream stays usable and m_encoderDelayMs keeps its value.
        chunk.assign(size_t(m_samplesPerChunk) * 2, 0);
    } catch (const std::bad_alloc&) {
        return true;
    }
    // Silence in unsigned 8-bit sound is 128, which Encode widens to 0; zero bytes would be full
    // negative swing.
    if (m_sourceFormat.wBitsPerSample == 8)
        std::fill(chunk.begin(), chunk.begin() + m_samplesPerChunk, uint8_t(128));
    uint64_t fed = 0;
    // The limit ends the loop for an encoder that never gives output.
    for (uint32_t i = 0; i < kPrimeChunkLimit; ++i) {
        if (!Encode(chunk.data(), m_samplesPerChunk))
            break;
        if (m_outputLength > 0)
            break;
        // Only chunks that gave no output are counted; the one that brings the first bytes is not.
        fed += m_samplesPerChunk;
    }
    // Copies: the packed format's fields may sit at odd addresses.
    const uint32_t channels = m_sourceFormat.nChannels ? uint32_t(m_sourceFormat.nChannels) : 1;
    const uint32_t rate = m_sourceFormat.nSamplesPerSec ? uint32_t(m_sourceFormat.nSamplesPerSec) : 1;
    // Values divided by channels are frames: three silent chunks of 2304 values in 48000 Hz stereo
    // are 3456 frames, or 72 ms.
    m_encoderDelayMs = uint32_t((fed / channels) * 1000 / rate);
    // The encoder still holds silence it would put ahead of the sound; a fresh
    // stream with the same record starts with the sound and the same delay.
    if (m_streamHandle != 0) {
        if (!m_outputBuffer.empty())
            CallDeinit();
        CallClose();
        m_streamHandle = 0;
        // The output buffer is not resized here, so a new stream that asks for a larger one is
        // given up, and no stream is left open.
        if (CallInit() != mp3::kOk || m_samplesPerChunk == 0 || m_outputBufferSize > m_outputBuffer.size()) {
            if (m_streamHandle != 0)
                CallClose();
            m_streamHandle = 0;
            m_outputLength = 0;
            return false;
        }
    }
    m_outputLength = 0;
    return true;
}

// ---- format list

void TMp3EncoderClass::ClearFormatList() { m_formatList.clear(); }

// Rebuilds the list from nothing, so indexes handed out before may no longer fit. Candidates are
// 16-bit, mono before stereo at each rate.
void TMp3EncoderClass::BuildMp3FormatList()
{
    ClearFormatList();
    for (uint32_t rate : {8000u, 11025u, 12000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u})
        for (uint16_t channels : {uint16_t(1), uint16_t(2)})
            AddPcmRate(rate, channels);
}

void TMp3EncoderClass::AddPcmRate(uint32_t rate, uint16_t channels)
{
    const riff::WaveFormatEx format = plat::MakePcmFormat(rate, channels, 16);
    // The query is optional; when it is not set, every candidate goes on to the bit rates.
    if (WaveInQuery && !WaveInQuery(format))
        return;
    AddMp3Bitrates(format);
}

void TMp3EncoderClass::AddMp3Bitrates(const riff::WaveFormatEx& format)
{
    const auto b = Bytes18(format);
    if (!IsPcm8Or16(b.data(), b.size()))
        return;
    std::vector<uint16_t> rates;
    // Candidates by sample rate, which AddMp3Format then thins out. Below 32000 Hz the lists build
    // on each other: 8000 Hz ends at 56 kbps, 11025 Hz at 112 and 22050 Hz at 160.
    if (format.nSamplesPerSec >= 32000) {
        rates = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    } else {
        rates = {16, 24, 32, 40, 48, 56};
        if (format.nSamplesPerSec >= 11025)
            rates.insert(rates.end(), {64, 80, 96, 112});
        if (format.nSamplesPerSec >= 22050)
            rates.insert(rates.end(), {128, 144, 160});
    }
    for (uint16_t kbps : rates)
        AddMp3Format(format, kbps);
}

// Adds the entry only if its bit rate suits the PCM rate. For 44100 Hz 16-bit stereo (176400 bytes
// a second), 96 kbps is 12000 bytes or 6.8 percent and is left out, 112 kbps is 7.94 percent and
// just passes, and 320 kbps, three times 40000 bytes, is still below the upper bound.
void TMp3EncoderClass::AddMp3Format(const riff::WaveFormatEx& format, uint16_t bitrateKbps)
{
    // At most a third of the PCM rate ...
    if (int64_t(double(bitrateKbps) * 1000 * 0.125 * 3) > int64_t(format.nAvgBytesPerSec))
        return;
    // ... and at least 7.9 percent of the 16-bit PCM rate.
    double pcm = format.nAvgBytesPerSec;
    // 8-bit sound has half the byte rate of the same sound in 16 bits, so it is doubled for the
    // percentage test.
    if (format.wBitsPerSample == 8)
        pcm *= 2;
    // The test for 0 comes first and keeps the division from running on it.
    if (pcm <= 0 || double(bitrateKbps) * 1000 * 0.125 * 100 / pcm < 7.9)
        return;
    if (format.nChannels == 1 && !AllowMono)
        return;
    if (format.wBitsPerSample == 8 && !Allow8Bit)
        return;
    m_formatList.push_back({GetMp3FormatText(format, bitrateKbps), {format, bitrateKbps}});
}

// Out-of-range indexes, such as the -1 of a cancelled choice, give false and leave both outputs
// untouched.
bool TMp3EncoderClass::GetFormat(int index, riff::WaveFormatEx& format, uint16_t& bitrateKbps) const
{
    if (index < 0 || size_t(index) >= m_formatList.size())
        return false;
    format = m_formatList[size_t(index)].entry.format;
    bitrateKbps = m_formatList[size_t(index)].entry.bitrateKbps;
    return true;
}

int TMp3EncoderClass::FindFormat(const void* format, size_t formatSize, uint16_t bitrateKbps) const
{
    riff::WaveFormatEx w;
    if (!ReadFormatArg(format, formatSize, w))
        return -1;
    return FindFormat(w, bitrateKbps);
}

// Gives the first entry where both the bit rate and all 18 header bytes match, or -1; a nearby
// format is not offered instead.
int TMp3EncoderClass::FindFormat(const riff::WaveFormatEx& format, uint16_t bitrateKbps) const
{
    for (size_t i = 0; i < m_formatList.size(); ++i)
        if (m_formatList[i].entry.bitrateKbps == bitrateKbps && Same18(m_formatList[i].entry.format, format))
            return int(i);
    return -1;
}

std::string TMp3EncoderClass::GetMp3FormatText(const void* format, size_t formatSize, uint16_t bitrateKbps)
{
    riff::WaveFormatEx w;
    if (!ReadFormatArg(format, formatSize, w))
        return std::string();
    return GetMp3FormatText(w, bitrateKbps);
}

std::string TMp3EncoderClass::GetMp3FormatText(const riff::WaveFormatEx& w, uint16_t bitrateKbps)
{
    // A bit rate of 0 shows the PCM rate instead: 176400 bytes a second give 1411 kbps. The
    // product is taken in 64 bits because eight times a large byte rate would overflow 32.
    const uint32_t kbps = bitrateKbps != 0 ? bitrateKbps : uint32_t(uint64_t(w.nAvgBytesPerSec) * 8 / 1000);
    std::string text = std::to_string(w.nSamplesPerSec) + " Hz, " + std::to_string(kbps) + " kbps, ";
    if (w.nChannels == 1)
        text += "Mono";
    else if (w.nChannels == 2)
        text += "Stereo";
    else
        text += std::to_string(w.nChannels) + " Channels";
    return text;
}

// ---- AVI headers

bool TMp3EncoderClass::MakeMp3AviHeaders(plat::avi::AVISTREAMINFO* info, uint8_t* mp3Format, const void* pcm,
                                         size_t pcmSize, uint16_t bitrateKbps)
{
    riff::WaveFormatEx w;
    // A rate of 0 would leave the stream without a time base.
    if (!ReadFormatArg(pcm, pcmSize, w) || w.nSamplesPerSec == 0 || bitrateKbps == 0)
        return false;
    // Bytes a second: 128 kbps gives 16000.
    const uint32_t avg = uint32_t(bitrateKbps) * 1000 / 8;
    // Either output may be null, for a caller that wants only the other.
    if (info) {
        *info = plat::avi::AVISTREAMINFO{};
        info->fccType = plat::avi::streamtypeAUDIO;
        // With scale 1, a rate in bytes a second and a sample size of 1, the stream's length and
        // positions count in bytes.
        info->dwScale = 1;
        info->dwRate = avg;
        info->dwInitialFrames = 1;
        info->dwSuggestedBufferSize = 0;
        info->dwQuality = 0;
        info->dwSampleSize = 1;
    }
    if (mp3Format) {
        const double frame = w.nSamplesPerSec >= 32000 ? 1152 : 576;
        // The size of one MP3 frame in bytes, rounded to nearest: at 128 kbps and 44100 Hz, 16000
        // * 1152 / 44100 is 417.96, so 418.
        const auto blockSize = uint16_t(std::floor(double(avg) * frame / double(w.nSamplesPerSec) + 0.5));
        std::memset(mp3Format, 0, kMpegLayer3FormatBytes);
        // The fields must be written in this order. Those after the extra byte count add up to the
        // 12 it announces: one of 4 bytes and four of 2.
        riff::FieldWriter(mp3Format)
            .u16(0x55)
            .u16(w.nChannels)
            .u32(w.nSamplesPerSec)
            .u32(avg)
            .u16(1)  // block align
            .u16(0)  // bits per sample
            .u16(12) // extra bytes
            .u16(1)  // identifier: MPEG
            .u32(4)  // flags
            .u16(blockSize)
            .u16(1) // frames per block
            .u16(kMp3CodecDelay);
    }
    return true;
}

// ---- TMp3VbrEncoderClass

TMp3VbrEncoderClass::TMp3VbrEncoderClass()
{
    // A base constructor would not reach this class's loader.
    LoadEncoderLibrary();
}

TMp3VbrEncoderClass::~TMp3VbrEncoderClass() = default;

// Whatever was loaded before is dropped first, so a failed load leaves all pointers null. A symbol
// that is not found shows later, in IsEncoderLoaded.
void TMp3VbrEncoderClass::LoadEncoderLibrary()
{
    UnloadEncoderLibrary();
    m_library = mp3::LoadMp3Module(mp3::LibraryFileName(), GetAppDir());
    if (!m_library)
        return;
    m_initStream = reinterpret_cast<mp3::Mp3InitStreamFn>(m_library->Symbol(mp3::kInitStreamName));
    m_encodeChunk = reinterpret_cast<mp3::Mp3EncodeChunkFn>(m_library->Symbol(mp3::kEncodeChunkName));
    m_deinitStream = reinterpret_cast<mp3::Mp3DeinitStreamFn>(m_library->Symbol(mp3::kDeinitStreamName));
    m_closeStream = reinterpret_cast<mp3::Mp3CloseStreamFn>(m_library->Symbol(mp3::kCloseStreamName));
    m_writeVbrTag = reinterpret_cast<mp3::Mp3WriteVbrTagFn>(m_library->Symbol(mp3::kWriteVbrTagName));
}

bool TMp3VbrEncoderClass::Configure(const riff::WaveFormatEx& format, uint16_t bitrateKbps, Mp3RateMode rateMode,
                                    Mp3Abr abr, uint16_t qualityStep)
{
    const auto b = Bytes18(format);
    return Configure(b.data(), b.size(), bitrateKbps, rateMode, abr, qualityStep);
}

// Fills the settings record for the next Open. It is refused while a stream is open, because
// FlushStream and PrimeEncoder restart from the same record and would continue with other
// settings. When it returns false, the earlier record and source format are unchanged.
bool TMp3VbrEncoderClass::Configure(const void* format, size_t formatSize, uint16_t bitrateKbps,
                                    Mp3RateMode rateMode, Mp3Abr abr, uint16_t qualityStep)
{
    if (m_streamHandle != 0 || !IsPcm8Or16(format, formatSize))
        return false;
    riff::WaveFormatEx w;
    ReadFormatArg(format, formatSize, w);
    // The delay measure divides by both.
    if (w.nChannels == 0 || w.nSamplesPerSec == 0)
        return false;
    // Kept in step with the record: Encode takes the sample width from here, and Open compares
    // against it.
    m_sourceFormat = w;
    const bool vbr = rateMode == Mp3RateMode::Vbr;
    // The ABR choice counts only in VBR mode; with Cbr, Mp3Abr::On has no effect.
    const bool withAbr = vbr && abr == Mp3Abr::On;
    const unsigned q = std::min<unsigned>(qualityStep, 7);
    mp3::Mp3Config c;
    c.inputRate = w.nSamplesPerSec;
    c.outputRate = 0;
    c.mode = w.nChannels == 1 ? mp3::kModeMono : w.nChannels == 2 ? mp3::kModeJointStereo : mp3::kModeDualChannel;
    c.bitrateKbps = bitrateKbps;
    // The ceiling is twice the bit rate, at most 320: 128 gives 256, while 192 gives 320.
    c.maxBitrateKbps = vbr ? std::min<uint32_t>(uint32_t(bitrateKbps) * 2, 320) : 0;
    c.preset = -1;
    c.mpegVersion = w.nSamplesPerSec >= 32000 ? 1 : 0;
    c.writeVbrHeader = vbr ? 1 : 0;
    c.vbrEnabled = vbr ? 1 : 0;
    c.vbrQuality = vbr ? 6 : 0;
    c.abrBps = withAbr ? uint32_t(bitrateKbps) * 1000 : 0;
    c.vbrMethod = withAbr ? mp3::kVbrMethodAbr : 0;
    c.noReservoir = vbr ? 1 : 0;
    c.strictIso = 0;
    // The low byte holds the step and the high byte its complement to 255: step 6 gives 6 + 256 *
    // 249 = 63750.
    c.qualityWord = uint16_t(q + 256 * (255 - q));
    mp3::WriteConfig(c, m_config.data());
    return true;
}

// Starts a stream for the given format. To open with VBR or another quality step, call Configure
// first with the same format and bit rate. The stream left from before is closed first, also
// because Configure refuses to work while one is open.
bool TMp3VbrEncoderClass::Open(const void* format, size_t formatSize, uint16_t bitrateKbps)
{
    (void)Close(); // what an earlier open left goes; this open's own result is what counts
    if (!IsEncoderLoaded())
        return false;
    riff::WaveFormatEx w;
    if (!ReadFormatArg(format, formatSize, w))
        return false;
    const uint32_t configured = riff::GetU32(m_config.data() + kBitrateOffset);
    // A record that already matches is kept with its rate mode and quality; any difference
    // replaces it with constant bit rate at quality step 6.
    if (configured != bitrateKbps || !Same18(w, m_sourceFormat)) {
        if (!Configure(format, formatSize, bitrateKbps, Mp3RateMode::Cbr, Mp3Abr::On, 6))
            return false;
    }
    // The record cannot say how many channels there are: more than two would
    // be encoded as garbage.
    if (m_sourceFormat.nChannels < 1 || m_sourceFormat.nChannels > 2)
        return false;
    if (CallInit() != mp3::kOk) {
        m_streamHandle = 0;
        return false;
    }
    // With a chunk of 0, Encode would take no samples, and with a buffer of 0 it would refuse
    // every call, so such a stream is closed at once.
    if (m_samplesPerChunk == 0 || m_outputBufferSize == 0) {
        CallClose();
        m_streamHandle = 0;
        return false;
    }
    m_outputBuffer.clear();
    m_outputLength = 0;
    try {
        // Sized to the bound the library reported for this stream; Encode rejects a result that
        // claims more. If the memory is not there, the stream is closed again so that no handle
        // stays open.
        m_outputBuffer.assign(m_outputBufferSize, 0);
    } catch (const std::bad_alloc&) {
        CallClose();
        m_streamHandle = 0;
        return false;
    }
    return true;
}
