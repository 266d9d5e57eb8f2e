#pragma once
// Reads a PCM WAV file (for sound playback): the format and the samples,
// every size checked against the file. Extensible PCM counts as PCM.
#include "platform/riff/RiffFormats.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct WaveFileData {
    riff::WaveFormatEx format; // tag 1
    std::vector<uint8_t> samples;
};

// Files above this size are refused rather than read into memory.
inline constexpr uint64_t kMaxWaveFileBytes = 256ull << 20;

// False when the file cannot be read, is not RIFF/WAVE, has no valid PCM
// "fmt " chunk or no "data" chunk. A data chunk that claims more than the
// file holds is cut to what is there, and to whole frames.
[[nodiscard]] bool ReadWaveFile(const std::string& path, WaveFileData& out);
[[nodiscard]] bool ParseWaveFile(const uint8_t* bytes, size_t size, WaveFileData& out);

} // namespace plat
