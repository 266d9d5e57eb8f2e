#pragma once
// The compression options record (core's AVICOMPRESSOPTIONS, the setting
// AviCompressOptions) and how the program treats it: deep copy, the state block's
// allocation and release, compressor names by FourCC, the installed MPEG-4
// compressors and the default choice among them. All calls go to the installed
// compressors (plat::VideoCodecs()); call them from the user-interface thread.

#include "core/Settings.h"
#include "platform/vfw/VfwTypes.h"

#include <cstdint>
#include <string>

// Bits of DetectMpeg4Codecs.
inline constexpr uint32_t kMpeg4Divx = 1;
inline constexpr uint32_t kMpeg4Div4 = 2;
inline constexpr uint32_t kMpeg4Div3 = 4;
inline constexpr uint32_t kMpeg4Xvid = 8;
inline constexpr uint32_t kMpeg4Mp43 = 16;
inline constexpr uint32_t kMpeg4Mp42 = 32;

// The handler of the uncompressed choice, in either spelling.
bool IsUncompressedFourCC(uint32_t fcc);

// Deep copy: `dest` releases its old block and gets its own copy of source's.
// Copying a record onto itself changes nothing.
void CopyCompressOptions(const AVICOMPRESSOPTIONS& source, AVICOMPRESSOPTIONS& dest);
// Releases what `field` points to, then gives it a zero-filled block of `size`
// bytes (none for 0 or when the allocation fails). The caller sets cbParms.
void AllocCompressParms(uint8_t*& field, uint32_t size);
void FreeCompressParms(uint8_t*& field);

// Display texts of a compressor. hasConfigure and flags are optional.
void GetCodecName(uint32_t fcc, std::string& name, std::string& description, bool* hasConfigure = nullptr,
                  uint32_t* flags = nullptr);
void QueryCodecName(uint32_t fcc, std::string& name, std::string& description);

uint32_t DetectMpeg4Codecs();
// "divx", "DIVX", "xvid", "XVID", "mp43", "MP43", "div4", "DIV4", "div3", "DIV3", "mp42", "MP42".
bool IsMpeg4FourCC(const AVICOMPRESSOPTIONS& options);
// "divx", "DIVX", "xvid", "XVID".
bool IsDivxOrXvid(uint32_t fcc);

enum class DefaultCodecRule {
    Always,             // the options window's default command: DivX first
    OnlyIfUncompressed, // the settings migration: only over "DIB ", XviD first
};
// Points the record at the preferred installed MPEG-4 compressor with default
// settings; no change when none is installed.
void ChooseDefaultCodec(AVICOMPRESSOPTIONS& options, DefaultCodecRule rule);
