#pragma once
// The DivX and XviD compressors take much of their configuration from their own
// registry keys. Around an AVI recording with one of them, ApplyCodecOverrides
// saves the compressor's values under the program's settings key, writes the
// recording's bit rate, key-frame interval and speed step into the compressor's
// key and refreshes the record's state block; RestoreCodecOverrides writes the
// saved values back afterwards. A compressor's values are only changed once all
// of their backups were written: a failed backup leaves them untouched (and the
// override reports false, so nothing is restored over them).
//
// Registry: plat::Registry(), HKCU. Compressors: plat::VideoCodecs().
// Called on the thread that starts and ends the recording.

#include "core/Settings.h"

#include <cstdint>
#include <string>

enum class CodecRestore {
    ModeOnly,   // the automatic settings were off: bit rate and interval stayed
    RateAndKey, // also the bit rate and key-frame interval values
};

// bitRate in bit/s, keyInterval in frames (0: not given); speedStep 0 = not given.
// True when some compressor setting was overridden (the caller must restore).
[[nodiscard]] bool ApplyCodecOverrides(const std::string& settingsKey, AVICOMPRESSOPTIONS& options, uint32_t bitRate,
                         uint32_t keyInterval, int32_t speedStep, int32_t width, int32_t height, int32_t fps);
void RestoreCodecOverrides(const std::string& settingsKey, AVICOMPRESSOPTIONS& options, CodecRestore restore,
                           int32_t speedStep);

[[nodiscard]] bool OverrideDivx4Settings(const std::string& settingsKey, uint32_t bitRate, uint32_t keyInterval);
void RestoreDivx4Settings(const std::string& settingsKey, CodecRestore restore);
[[nodiscard]] bool OverrideDivx5Options(const std::string& settingsKey, uint32_t bitRate, uint32_t keyInterval, int32_t speedStep,
                          int32_t width, int32_t height, int32_t fps);
void RestoreDivx5Options(const std::string& settingsKey);
[[nodiscard]] bool OverrideXvidSettings(const std::string& settingsKey, uint32_t bitRate, uint32_t keyInterval, int32_t speedStep);
void RestoreXvidSettings(const std::string& settingsKey, CodecRestore restore, int32_t speedStep);

// The DivX 5 option-string rewrite (steps after the backup), on its own.
std::string RewriteDivx5Options(std::string options, uint32_t bitRate, uint32_t keyInterval, int32_t speedStep,
                                int32_t width, int32_t height, int32_t fps);

// Keys of the compressors' own settings (HKCU).
inline constexpr const char* kDivx4Key = "Software\\DivXNetworks\\DivX4Windows\\";
inline constexpr const char* kDivx5StateKey = "Software\\DivXNetworks\\DivX4Windows\\State\\";
inline constexpr const char* kXvidKey = "Software\\GNU\\XviD\\";
// Where the DivX 5 option string is saved under the settings key.
inline constexpr const char* kDivx5Backup = "780051125617300167378811661184";
