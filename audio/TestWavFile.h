#pragma once
// The WAV file of the audio-source windows' test: a Record is written into
// a RIFF WAVE file of exactly two chunks ("fmt " of 18 bytes, "data"), and
// that file or the shipped test sound is read back for playback.
//
// The reader takes what others may have written: the format chunk is read
// only up to the 18 bytes used, a chunk under 16 bytes or of another format
// than PCM is refused, the data chunk (searched after the format chunk) is
// cut to what the file holds and to whole frames.
//
// One thread at a time (the UI thread).
#include "platform/riff/RiffFile.h"
#include "platform/riff/RiffFormats.h"

#include <cstdint>
#include <string>

class TTestWavWriter {
public:
    // Creates the file (it must not exist) and writes everything up to the
    // samples. False when it cannot be created or the header not written.
    [[nodiscard]] bool OpenTestWavWriter(const std::string& path, const plat::riff::WaveFormatEx& format);
    bool IsOpen() const { return m_file.IsOpen(); }
    // Appends samples to the data chunk.
    [[nodiscard]] bool Write(const uint8_t* data, uint32_t bytes);
    // Writes the chunk sizes and closes; true when every write went through.
    [[nodiscard]] bool CloseTestWav();

private:
    plat::riff::RiffFileWriter m_file;
    uint64_t m_riff = 0;
    uint64_t m_data = 0;
};

class TTestWavReader {
public:
    TTestWavReader() = default;
    ~TTestWavReader();
    TTestWavReader(const TTestWavReader&) = delete;
    TTestWavReader& operator=(const TTestWavReader&) = delete;

    [[nodiscard]] bool OpenTestWavReader(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }
    void CloseTestWav();

    const plat::riff::WaveFormatEx& Format() const { return m_format; }
    uint32_t DataSize() const { return m_dataSize; }
    uint32_t DataOffset() const { return m_dataOffset; }
    // Reads at most `bytes` at the file position; returns what it read.
    uint32_t Read(uint8_t* buffer, uint32_t bytes);
    [[nodiscard]] bool Seek(uint32_t filePosition);

private:
    int m_fd = -1;
    plat::riff::WaveFormatEx m_format{};
    uint32_t m_dataSize = 0;
    uint32_t m_dataOffset = 0;
};
