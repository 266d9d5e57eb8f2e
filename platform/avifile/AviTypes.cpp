/*
 * Converts the two fixed AVI header records between their structs and file bytes, so that neither
 * struct padding nor host byte order matters. Each writer has a reader that takes the fields in
 * the same order, so a change to one must be made in the other. The caller supplies the whole
 * buffer: no length is passed and no value is checked.
 */
#include "platform/avifile/AviTypes.h"

namespace plat::avi {

using riff::FieldReader;
using riff::FieldWriter;

void WriteStreamHeader(uint8_t* p, const AVISTREAMHEADER& h)
{
    // The widths must add up to kStreamHeaderBytes: eleven 32-bit fields (44), two 16-bit (4) and
    // the rectangle (8) make 56.
    FieldWriter(p)
        .u32(h.fccType)
        .u32(h.fccHandler)
        .u32(h.dwFlags)
        .u16(h.wPriority)
        .u16(h.wLanguage)
        .u32(h.dwInitialFrames)
        .u32(h.dwScale)
        .u32(h.dwRate)
        .u32(h.dwStart)
        .u32(h.dwLength)
        .u32(h.dwSuggestedBufferSize)
        .u32(h.dwQuality)
        .u32(h.dwSampleSize)
        .i16(h.rcFrame.left)
        .i16(h.rcFrame.top)
        .i16(h.rcFrame.right)
        .i16(h.rcFrame.bottom);
}

AVISTREAMHEADER ReadStreamHeader(const uint8_t* p)
{
    FieldReader r(p);
    AVISTREAMHEADER h;
    h.fccType = r.u32();
    h.fccHandler = r.u32();
    h.dwFlags = r.u32();
    h.wPriority = r.u16();
    h.wLanguage = r.u16();
    h.dwInitialFrames = r.u32();
    h.dwScale = r.u32();
    h.dwRate = r.u32();
    h.dwStart = r.u32();
    h.dwLength = r.u32();
    h.dwSuggestedBufferSize = r.u32();
    h.dwQuality = r.u32();
    h.dwSampleSize = r.u32();
    // Signed, so a left edge of -8, stored as 0xFFF8, comes back as -8.
    h.rcFrame.left = r.i16();
    h.rcFrame.top = r.i16();
    h.rcFrame.right = r.i16();
    h.rcFrame.bottom = r.i16();
    return h;
}

void WriteMainHeader(uint8_t* p, const MainAVIHeader& h)
{
    FieldWriter w(p);
    w.u32(h.dwMicroSecPerFrame)
        .u32(h.dwMaxBytesPerSec)
        .u32(h.dwPaddingGranularity)
        .u32(h.dwFlags)
        .u32(h.dwTotalFrames)
        .u32(h.dwInitialFrames)
        .u32(h.dwStreams)
        .u32(h.dwSuggestedBufferSize)
        .u32(h.dwWidth)
        .u32(h.dwHeight);
    // The reserved words are written too: 40 bytes of fields and these 16 fill kMainHeaderBytes.
    for (uint32_t r : h.dwReserved)
        w.u32(r);
}

MainAVIHeader ReadMainHeader(const uint8_t* p)
{
    FieldReader r(p);
    MainAVIHeader h;
    h.dwMicroSecPerFrame = r.u32();
    h.dwMaxBytesPerSec = r.u32();
    h.dwPaddingGranularity = r.u32();
    h.dwFlags = r.u32();
    h.dwTotalFrames = r.u32();
    h.dwInitialFrames = r.u32();
    h.dwStreams = r.u32();
    h.dwSuggestedBufferSize = r.u32();
    h.dwWidth = r.u32();
    h.dwHeight = r.u32();
    for (uint32_t& v : h.dwReserved)
        v = r.u32();
    return h;
}

} // namespace plat::avi
