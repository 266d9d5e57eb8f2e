#pragma once
// Format details and stream conversion in place of the Audio Compression
// Manager. Only integer PCM is converted (channels 1 <-> 2, 8 <-> 16 bits, any
// rate; rate changes go through libswresample); the MP3 tag 0x55 has a name
// and format descriptions but no codec.
//
// Threads: any thread; one stream is used by one thread at a time. Handles
// stay valid until acmStreamClose; a closed or unknown handle gives
// MMSYSERR_INVALHANDLE. The caller owns the header and both its buffers.
#include "platform/acm/MmSystem.h"

#include <cstddef>
#include <cstdint>

namespace plat {

using HACMSTREAM = uint32_t; // 0 is none

inline constexpr uint32_t ACM_FORMATTAGDETAILSF_INDEX = 0x0;
inline constexpr uint32_t ACM_FORMATTAGDETAILSF_FORMATTAG = 0x1;
inline constexpr uint32_t ACM_FORMATDETAILSF_FORMAT = 0x1;
inline constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_CODEC = 0x1;
inline constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_CONVERTER = 0x2;

inline constexpr uint32_t ACM_STREAMOPENF_QUERY = 0x1;
inline constexpr uint32_t ACM_STREAMSIZEF_SOURCE = 0x0;
inline constexpr uint32_t ACM_STREAMSIZEF_DESTINATION = 0x1;
inline constexpr uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x4;
inline constexpr uint32_t ACM_STREAMCONVERTF_START = 0x10;
inline constexpr uint32_t ACM_STREAMCONVERTF_END = 0x20;

inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

struct ACMFORMATTAGDETAILS {
    uint32_t cbStruct = 72;
    uint32_t dwFormatTagIndex = 0;
    uint32_t dwFormatTag = 0;
    uint32_t cbFormatSize = 0; // largest format block of the tag
    uint32_t fdwSupport = 0;
    uint32_t cFormats = 0;
    char szFormatTag[48] = {};
};

struct ACMFORMATDETAILS {
    uint32_t cbStruct = 152;
    uint32_t dwFormatIndex = 0;
    uint32_t dwFormatTag = 0;
    uint32_t fdwSupport = 0;
    const uint8_t* pwfx = nullptr; // the format block, cbwfx bytes
    uint32_t cbwfx = 0;
    char szFormat[128] = {};
};

struct ACMSTREAMHEADER {
    uint32_t cbStruct = 84;
    uint32_t fdwStatus = 0;
    uintptr_t dwUser = 0;
    uint8_t* pbSrc = nullptr;
    uint32_t cbSrcLength = 0;
    uint32_t cbSrcLengthUsed = 0;
    uintptr_t dwSrcUser = 0;
    uint8_t* pbDst = nullptr;
    uint32_t cbDstLength = 0;
    uint32_t cbDstLengthUsed = 0;
    uintptr_t dwDstUser = 0;
    uint32_t dwReservedDriver[10] = {};
};

// By tag (ACM_FORMATTAGDETAILSF_FORMATTAG, dwFormatTag) or by index
// (ACM_FORMATTAGDETAILSF_INDEX, dwFormatTagIndex: 0 PCM, 1 MP3). Known tags:
// PCM ("PCM") and MP3 ("MP3"); others give ACMERR_NOTPOSSIBLE.
[[nodiscard]] MMRESULT acmFormatTagDetails(ACMFORMATTAGDETAILS& details, uint32_t flags);

// ACM_FORMATDETAILSF_FORMAT: szFormat describes pwfx, e.g.
// "22,050 Hz, 16 Bit, Stereo" for PCM or "128 kBit/s, 44,100 Hz, Stereo" for
// MP3. Invalid or unknown formats give ACMERR_NOTPOSSIBLE.
[[nodiscard]] MMRESULT acmFormatDetails(ACMFORMATDETAILS& details, uint32_t flags);

// Formats are blocks of `...Bytes` bytes (a record of 16 or 18 + cbSize
// bytes). With ACM_STREAMOPENF_QUERY only tells whether the pair converts.
[[nodiscard]] MMRESULT acmStreamOpen(HACMSTREAM* stream, const void* srcFormat, size_t srcBytes, const void* dstFormat,
                       size_t dstBytes, uint32_t flags);
MMRESULT acmStreamClose(HACMSTREAM stream);
// ACM_STREAMSIZEF_SOURCE: the destination bytes that `input` source bytes
// may produce at most; ACM_STREAMSIZEF_DESTINATION: the source bytes that fit
// `input` destination bytes. A size under one block gives ACMERR_NOTPOSSIBLE.
[[nodiscard]] MMRESULT acmStreamSize(HACMSTREAM stream, uint32_t input, uint32_t* output, uint32_t flags);
[[nodiscard]] MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);
// Converts whole source blocks of cbSrcLength (at most the prepared length)
// into pbDst, never past cbDstLength: what does not fit is not consumed
// (cbSrcLengthUsed tells) or, with a rate change, stays in the resampler for
// the next call. START resets the stream, END drains the resampler.
[[nodiscard]] MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);
// Drops what the resampler holds.
MMRESULT acmStreamReset(HACMSTREAM stream, uint32_t flags);

} // namespace plat
