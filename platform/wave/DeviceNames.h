#pragma once
// Product names of sound devices as the device lists show them: short and
// unique, so that a name identifies one device. The wave layer and the
// mixer layer name the same device alike, which is how a wave device finds
// its mixer.
#include <cstddef>
#include <string>
#include <vector>

namespace plat {

inline constexpr size_t kDeviceNameBytes = 31;

// Cuts to `bytes` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& s, size_t bytes);

// One name per description, in order: cut to 31 bytes, a repeated one
// given " (2)", " (3)", ...
std::vector<std::string> UniqueProductNames(const std::vector<std::string>& descriptions);

// The " (n)" that tells a repeated name from the first one ("" when the
// name does not end in one), so that a shortened name keeps it.
std::string RepeatSuffix(const std::string& name);

} // namespace plat
