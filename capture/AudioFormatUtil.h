#pragma once
// PCM format filling and the texts that describe a wave format to the user
// (the option window's audio pages, the main window's status line).
// Format blocks are read field by field and never past the given size.
// Any thread.

#include "platform/riff/RiffFormats.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Tag 1, 2 channels, `rate`, 16 bits, block 4, 4 x rate bytes/s, cbSize 0.
// Null is left alone.
void SetPcmFormat(plat::riff::WaveFormatEx* format, uint32_t rate);
// The same on a format block of at least 18 bytes.
void SetPcmFormat(uint8_t* block, size_t blockBytes, uint32_t rate);
// SetPcmFormat at 22050 Hz.
void SetDefaultPcmFormat(plat::riff::WaveFormatEx* format);
void SetDefaultPcmFormat(uint8_t* block, size_t blockBytes);

enum class WithTagName { No, Yes };

// "PCM, 22,050 Hz, 16 Bit, Stereo" as the format layer words it, or from the
// record's own fields ("22,050 Hz, 16 bits, Stereo") when it has no words
// for it; the tag's name and ", " go first with WithTagName::Yes. "" for no
// format.
std::string GetAudioFormatText(const uint8_t* block, size_t blockBytes, WithTagName withName);
// The short name of the format's tag ("PCM", "MP3", "IMA", ...); for
// WAVE_FORMAT_EXTENSIBLE the name of its standard sub-format, else "0xFFFE";
// "0x" and four hex digits for a tag without a name.
std::string GetFormatTagShortName(const uint8_t* block, size_t blockBytes);

// The long name of a tag ("Microsoft ADPCM", ...); "" when the table lacks it.
std::string FormatTagLongName(uint16_t tag);
// "#,##0" with ',' as the thousands separator.
std::string GroupedNumber(uint64_t value);
