#pragma once
// The signals the fake devices make, and a check for the counting pattern.
//
// Counting pattern: frame f, channel c holds the low bits of f + c x 4096 as
// a 16-bit sample (8-bit formats: f + c x 32, unsigned). Every recorded frame
// therefore tells its own position, so a lost, doubled or reordered stretch
// shows as a step other than +1 from one frame to the next, and swapped
// channels show as a wrong offset between the channels of a frame.
#include "platform/acm/WaveFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

int16_t CountingSample16(uint64_t frame, uint16_t channel);
uint8_t CountingSample8(uint64_t frame, uint16_t channel);

// Writes `frames` frames from frame `first` (8 or 16 bits; wider formats get
// the 16-bit value in their top bytes).
void WriteCountingFrames(const PcmLayout& layout, uint64_t first, size_t frames, uint8_t* out);
// A sine of `hz` at `amplitude` (0..1 of full scale) on every channel,
// phase-continuous over frame numbers.
void WriteToneFrames(const PcmLayout& layout, double hz, double amplitude, uint64_t first, size_t frames, uint8_t* out);

// The frame counter of a recorded frame (channel 0), modulo 65536 (256 for
// 8-bit formats).
uint32_t CountingValue(const PcmLayout& layout, const uint8_t* frame);

// Checks `bytes` (whole frames) against the counting pattern: each frame
// follows the one before it and its channels agree. Returns the index of the
// first frame that does not, or npos when all do. `expectFirst` (if not
// npos) is the counter value the first frame must carry.
inline constexpr size_t kPatternOk = size_t(-1);
size_t FindCountingBreak(const PcmLayout& layout, const std::vector<uint8_t>& bytes, size_t expectFirst = kPatternOk);

} // namespace plat
