#pragma once
// The MP3 encoder object and the AVI headers of an MP3 sound stream.
//
// The object loads the MP3 encoder library when it is created, is configured
// for one PCM format and bit rate, and encodes PCM in chunks of at most
// SamplesPerChunk() 16-bit values; the encoded bytes of the last Encode,
// FlushStream or Close are in OutputBuffer()/OutputLength() until the next
// call, for the caller to write into its own file. Order of use: create;
// Configure (optional); Open; PrimeEncoder; Encode...; Close; destroy.
//
// Formats are passed as byte blocks with their size (16 bytes for a plain
// PCM record, 18 or more otherwise); they are checked against that size and
// only read, never changed.
//
// Threads: no lock of its own; one thread at a time (the audio thread while
// recording, the stopping thread after the audio threads were joined).
#include "platform/avifile/AviTypes.h"
#include "platform/mp3/Mp3Library.h"
#include "platform/riff/RiffFormats.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One selectable MP3 format: the PCM format to record and the bit rate.
struct Mp3FormatEntry {
    plat::riff::WaveFormatEx format;
    uint16_t bitrateKbps = 0;
};

struct Mp3FormatItem {
    std::string text; // GetMp3FormatText of the entry
    Mp3FormatEntry entry;
};

enum class Mp3RateMode { Vbr, Cbr };
enum class Mp3Abr { Off, On };

// MPEGLAYER3WAVEFORMAT: a wave format of tag 0x55 with 12 extra bytes.
inline constexpr size_t kMpegLayer3FormatBytes = 30;
inline constexpr uint16_t kMp3CodecDelay = 1393;
// PrimeEncoder gives up after this many silent chunks without output.
inline constexpr uint32_t kPrimeChunkLimit = 64;

// Whether some wave-in device can record a PCM format (the mapper first,
// then each device). Null: every format is taken as recordable.
using WaveInFormatQuery = std::function<bool(const plat::riff::WaveFormatEx&)>;

class TMp3EncoderClass {
public:
    TMp3EncoderClass();
    virtual ~TMp3EncoderClass();
    TMp3EncoderClass(const TMp3EncoderClass&) = delete;
    TMp3EncoderClass& operator=(const TMp3EncoderClass&) = delete;

    // Binds the library; IsEncoderLoaded tells whether it worked.
    virtual void LoadEncoderLibrary() = 0;
    // Starts a stream for the PCM format and bit rate.
    [[nodiscard]] virtual bool Open(const void* format, size_t formatSize, uint16_t bitrateKbps) = 0;
    [[nodiscard]] bool Open(const plat::riff::WaveFormatEx& format, uint16_t bitrateKbps);

    void UnloadEncoderLibrary();
    // The library and all five entry points are there.
    bool IsEncoderLoaded() const;
    // A format is given (at least 16 bytes) and has 8 or 16 bits per sample;
    // the format tag is not looked at.
    static bool IsPcm8Or16(const void* format, size_t formatSize);

    // `count` 16-bit values from `samples` (bytes for an 8-bit source, each
    // one sample); at most SamplesPerChunk() of them are encoded.
    [[nodiscard]] bool Encode(const void* samples, uint32_t count);
    // The same for a buffer of `bytes` bytes of the source format.
    [[nodiscard]] bool EncodeBytes(const void* data, size_t bytes);
    // Ends the stream (its last bytes are in the output until the next call)
    // and starts a new one with the same configuration.
    [[nodiscard]] bool FlushStream();
    // Ends the stream, leaving its last bytes in the output. The tail is
    // produced once: closing again gives no bytes.
    [[nodiscard]] bool Close();
    // After Open: feeds silence until the first output and sets EncoderDelayMs
    // from the samples swallowed before it; then starts the stream afresh, so
    // that none of that silence reaches the file. False when the fresh stream
    // does not start.
    [[nodiscard]] bool PrimeEncoder();

    // The selectable formats (rates 8000 to 48000 Hz, mono then stereo).
    void BuildMp3FormatList();
    void ClearFormatList();
    [[nodiscard]] bool GetFormat(int index, plat::riff::WaveFormatEx& format, uint16_t& bitrateKbps) const;
    // First entry with the same 18 format bytes and bit rate; -1 when none.
    int FindFormat(const void* format, size_t formatSize, uint16_t bitrateKbps) const;
    int FindFormat(const plat::riff::WaveFormatEx& format, uint16_t bitrateKbps) const;
    // "44100 Hz, 128 kbps, Stereo"; kbps 0 shows the format's own rate.
    static std::string GetMp3FormatText(const void* format, size_t formatSize, uint16_t bitrateKbps);
    static std::string GetMp3FormatText(const plat::riff::WaveFormatEx& format, uint16_t bitrateKbps);
    const std::vector<Mp3FormatItem>& FormatList() const { return m_formatList; }

    // The stream information (140 bytes) and MP3 format (30 bytes, written
    // field by field) of an AVI sound stream of MP3 at `bitrateKbps` made from
    // `pcm`; either output may be null. False without a usable PCM format or
    // without a bit rate.
    [[nodiscard]] static bool MakeMp3AviHeaders(plat::avi::AVISTREAMINFO* info, uint8_t* mp3Format, const void* pcm,
                                  size_t pcmSize, uint16_t bitrateKbps);

    const uint8_t* OutputBuffer() const { return m_outputBuffer.empty() ? nullptr : m_outputBuffer.data(); }
    uint32_t OutputLength() const { return m_outputLength; }
    // Callers that consume the bytes piecewise lower it as they go.
    void SetOutputLength(uint32_t length) { m_outputLength = length <= m_outputLength ? length : m_outputLength; }
    uint32_t OutputBufferSize() const { return m_outputBufferSize; }
    uint32_t SamplesPerChunk() const { return m_samplesPerChunk; }
    uint32_t EncoderDelayMs() const { return m_encoderDelayMs; }
    uint32_t StreamHandle() const { return m_streamHandle; }
    const plat::riff::WaveFormatEx& SourceFormat() const { return m_sourceFormat; }
    const std::array<uint8_t, plat::mp3::kConfigBytes>& Mp3EncoderConfig() const { return m_config; }

    bool AllowMono = true;
    bool Allow8Bit = true;
    // Used by BuildMp3FormatList.
    WaveInFormatQuery WaveInQuery;

protected:
    void AddPcmRate(uint32_t rate, uint16_t channels);
    void AddMp3Bitrates(const plat::riff::WaveFormatEx& format);
    void AddMp3Format(const plat::riff::WaveFormatEx& format, uint16_t bitrateKbps);

    // Calls into the library; an exception counts as a failing code.
    uint32_t CallInit();
    uint32_t CallDeinit();
    uint32_t CallClose();

    std::unique_ptr<plat::mp3::Mp3Module> m_library;
    plat::mp3::Mp3InitStreamFn m_initStream = nullptr;
    plat::mp3::Mp3EncodeChunkFn m_encodeChunk = nullptr;
    plat::mp3::Mp3DeinitStreamFn m_deinitStream = nullptr;
    plat::mp3::Mp3CloseStreamFn m_closeStream = nullptr;
    plat::mp3::Mp3WriteVbrTagFn m_writeVbrTag = nullptr;
    uint32_t m_streamHandle = 0;
    std::array<uint8_t, plat::mp3::kConfigBytes> m_config{};
    plat::riff::WaveFormatEx m_sourceFormat;
    uint32_t m_outputBufferSize = 0;
    std::vector<int16_t> m_widenBuffer;
    uint32_t m_encoderDelayMs = 0;
    uint32_t m_samplesPerChunk = 0;
    std::vector<uint8_t> m_outputBuffer;
    uint32_t m_outputLength = 0;
    std::vector<Mp3FormatItem> m_formatList;
};

class TMp3VbrEncoderClass : public TMp3EncoderClass {
public:
    // Loads the library (plat::mp3::LibraryFileName(), then from the program folder).
    TMp3VbrEncoderClass();
    ~TMp3VbrEncoderClass() override;

    void LoadEncoderLibrary() override;
    using TMp3EncoderClass::Open;
    // Reconfigures to CBR, ABR flag set, quality step 6 unless the format and
    // bit rate are the configured ones. Refuses sources of other than one or
    // two channels, which MP3 cannot carry.
    [[nodiscard]] bool Open(const void* format, size_t formatSize, uint16_t bitrateKbps) override;

    // Fills the configuration record; refused while a stream is open and for
    // formats other than 8 or 16 bits (or without channels or rate).
    [[nodiscard]] bool Configure(const void* format, size_t formatSize, uint16_t bitrateKbps, Mp3RateMode rateMode, Mp3Abr abr,
                   uint16_t qualityStep);
    [[nodiscard]] bool Configure(const plat::riff::WaveFormatEx& format, uint16_t bitrateKbps, Mp3RateMode rateMode, Mp3Abr abr,
                   uint16_t qualityStep);
};
