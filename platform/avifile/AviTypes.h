#pragma once
// AVI records and constants as the AVI writers and their callers use them,
// in their own namespace so that they never meet the compressor layer's.
// Records are converted to and from file bytes field by field (little-endian).
#include "platform/riff/RiffBytes.h"
#include "platform/riff/RiffFormats.h"

#include <cstdint>

namespace plat::avi {

using FOURCC = uint32_t;
using HRESULT = int32_t;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

constexpr FOURCC streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's');
constexpr FOURCC streamtypeAUDIO = mmioFOURCC('a', 'u', 'd', 's');

constexpr uint32_t AVIIF_KEYFRAME = 0x10;
constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVIF_ISINTERLEAVED = 0x100;
constexpr uint32_t AVICOMPRESSF_VALID = 8;

constexpr uint32_t OF_WRITE = 0x0001;
constexpr uint32_t OF_CREATE = 0x1000;

constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_UNSUPPORTED = HRESULT(0x80044065);
constexpr HRESULT AVIERR_BADFORMAT = HRESULT(0x80044066);
constexpr HRESULT AVIERR_MEMORY = HRESULT(0x80044067);
constexpr HRESULT AVIERR_BADPARAM = HRESULT(0x8004406A);
constexpr HRESULT AVIERR_BADHANDLE = HRESULT(0x8004406C);
constexpr HRESULT AVIERR_FILEREAD = HRESULT(0x8004406D);
constexpr HRESULT AVIERR_FILEWRITE = HRESULT(0x8004406E);
constexpr HRESULT AVIERR_FILEOPEN = HRESULT(0x8004406F);
constexpr HRESULT AVIERR_NOCOMPRESSOR = HRESULT(0x80044071);
constexpr HRESULT E_FAIL = HRESULT(0x80004005);

struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The stream description a caller gives when it creates a stream (140 bytes).
struct AVISTREAMINFOA {
    FOURCC fccType = 0;
    FOURCC fccHandler = 0;
    uint32_t dwFlags = 0;
    uint32_t dwCaps = 0;
    uint16_t wPriority = 0;
    uint16_t wLanguage = 0;
    uint32_t dwScale = 0;
    uint32_t dwRate = 0;
    uint32_t dwStart = 0;
    uint32_t dwLength = 0;
    uint32_t dwInitialFrames = 0;
    uint32_t dwSuggestedBufferSize = 0;
    uint32_t dwQuality = 0;
    uint32_t dwSampleSize = 0;
    RECT rcFrame;
    uint32_t dwEditCount = 0;
    uint32_t dwFormatChangeCount = 0;
    char szName[64] = {};
};
static_assert(sizeof(AVISTREAMINFOA) == 140);
using AVISTREAMINFO = AVISTREAMINFOA;

struct RECT16 {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;
};

// The "strh" contents (56 bytes).
struct AVISTREAMHEADER {
    FOURCC fccType = 0;
    FOURCC fccHandler = 0;
    uint32_t dwFlags = 0;
    uint16_t wPriority = 0;
    uint16_t wLanguage = 0;
    uint32_t dwInitialFrames = 0;
    uint32_t dwScale = 0;
    uint32_t dwRate = 0;
    uint32_t dwStart = 0;
    uint32_t dwLength = 0;
    uint32_t dwSuggestedBufferSize = 0;
    uint32_t dwQuality = 0;
    uint32_t dwSampleSize = 0;
    RECT16 rcFrame;
};

// The "avih" contents (56 bytes).
struct MainAVIHeader {
    uint32_t dwMicroSecPerFrame = 0;
    uint32_t dwMaxBytesPerSec = 0;
    uint32_t dwPaddingGranularity = 0;
    uint32_t dwFlags = 0;
    uint32_t dwTotalFrames = 0;
    uint32_t dwInitialFrames = 0;
    uint32_t dwStreams = 0;
    uint32_t dwSuggestedBufferSize = 0;
    uint32_t dwWidth = 0;
    uint32_t dwHeight = 0;
    uint32_t dwReserved[4] = {};
};


constexpr uint32_t kStreamHeaderBytes = 56;
constexpr uint32_t kMainHeaderBytes = 56;

void WriteStreamHeader(uint8_t* p, const AVISTREAMHEADER& h);
AVISTREAMHEADER ReadStreamHeader(const uint8_t* p);
void WriteMainHeader(uint8_t* p, const MainAVIHeader& h);
MainAVIHeader ReadMainHeader(const uint8_t* p);

// True for "DIB ", "dib " and 0: the frames are stored as they are.
constexpr bool IsUncompressedHandler(FOURCC handler)
{
    return handler == 0 || handler == mmioFOURCC('D', 'I', 'B', ' ') || handler == mmioFOURCC('d', 'i', 'b', ' ');
}

} // namespace plat::avi
