/*
 * Gives callers numeric handles for PcmConverter objects and checks their arguments before a
 * converter runs. Opening validates the format pair, opens the converter and then publishes its
 * handle; sizing, converting and resetting look the handle up and hold the stream's mutex while
 * they use the converter. A header has to be prepared on a stream before it can be converted
 * there: preparing stores the two lengths and the handle in the header's driver words, and
 * converting compares the header with them.
 */
#include "platform/acm/Acm.h"
#include "platform/acm/PcmConverter.h"
#include "platform/messages/HandleTable.h"

#include <memory>
#include <mutex>

namespace plat {

namespace {

// Prepared lengths and the owning stream live in the header's driver words.
constexpr size_t kPreparedSrc = 0, kPreparedDst = 1, kPreparedStream = 2;

struct AcmStreamObject {
    std::mutex mutex; // one call at a time
    PcmConverter converter;
};

// Created on first use and never deleted, so it is still there for calls made while static objects
// are destroyed at exit.
HandleTable<AcmStreamObject>& Table()
{
    static auto* table = new HandleTable<AcmStreamObject>;
    return *table;
}

// The shared pointer keeps the stream alive for the caller's whole call, even if another thread
// closes the handle meanwhile.
std::shared_ptr<AcmStreamObject> Find(HACMSTREAM h)
{
    return Table().Find(h);
}

} // namespace

MMRESULT acmStreamOpen(HACMSTREAM* stream, const void* srcFormat, size_t srcBytes, const void* dstFormat,
                       size_t dstBytes, uint32_t flags)
{
    if (flags & ~ACM_STREAMOPENF_QUERY)
        return MMSYSERR_INVALFLAG;
    // Cleared before the formats are looked at, so a refused pair leaves 0 and not an old handle.
    // A query may pass a null pointer here.
    if (stream)
        *stream = 0;
    if (!(flags & ACM_STREAMOPENF_QUERY) && !stream)
        return MMSYSERR_INVALPARAM;
    PcmLayout src, dst;
    if (!ReadPcmFormat(srcFormat, srcBytes, src) || !ReadPcmFormat(dstFormat, dstBytes, dst) ||
        !PcmConverter::Supports(src, dst))
        return ACMERR_NOTPOSSIBLE;
    if (flags & ACM_STREAMOPENF_QUERY)
        return MMSYSERR_NOERROR;
    auto object = std::make_shared<AcmStreamObject>();
    if (!object->converter.Open(src, dst))
        return ACMERR_NOTPOSSIBLE;
    *stream = Table().Add(std::move(object));
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream)
{
    return Table().Take(stream) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT acmStreamSize(HACMSTREAM stream, uint32_t input, uint32_t* output, uint32_t flags)
{
    auto s = Find(stream);
    if (!s)
        return MMSYSERR_INVALHANDLE;
    // A bad flag is reported ahead of a null output.
    if (!output || flags > ACM_STREAMSIZEF_DESTINATION)
        return flags > ACM_STREAMSIZEF_DESTINATION ? MMSYSERR_INVALFLAG : MMSYSERR_INVALPARAM;
    std::lock_guard lock(s->mutex);
    const PcmConverter& c = s->converter;
    const uint32_t srcBlock = c.Source().BlockAlign(), dstBlock = c.Destination().BlockAlign();
    const uint32_t inBlock = flags == ACM_STREAMSIZEF_SOURCE ? srcBlock : dstBlock;
    if (inBlock == 0 || input < inBlock)
        return ACMERR_NOTPOSSIBLE;
    // Worked in 64 bits, then checked against the 32-bit result. From 8-bit mono at 11,025 Hz to
    // 16-bit stereo at 22,050 Hz, 1000 source bytes give 2000 + 64 frames of 4 bytes, so 8256;
    // asked the other way, 8256 destination bytes give 1000 source bytes.
    uint64_t bytes;
    if (flags == ACM_STREAMSIZEF_SOURCE)
        bytes = c.MaxOutputFrames(input / srcBlock) * dstBlock;
    else
        bytes = c.MaxInputFrames(input / dstBlock) * srcBlock;
    // Zero arises with a rate change when the destination holds no more frames than the
    // resampler's reserve.
    if (bytes == 0 || bytes > UINT32_MAX)
        return ACMERR_NOTPOSSIBLE;
    *output = uint32_t(bytes);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags)
{
    if (!Find(stream))
        return MMSYSERR_INVALHANDLE;
    if (flags)
        return MMSYSERR_INVALFLAG;
    if (!header || !header->pbSrc || !header->pbDst || header->cbSrcLength == 0 || header->cbDstLength == 0)
        return MMSYSERR_INVALPARAM;
    // The lengths stored here are the upper limits for later conversions; the caller may lower
    // cbSrcLength or cbDstLength between calls but not raise them above these.
    header->dwReservedDriver[kPreparedSrc] = header->cbSrcLength;
    header->dwReservedDriver[kPreparedDst] = header->cbDstLength;
    header->dwReservedDriver[kPreparedStream] = stream;
    header->fdwStatus = (header->fdwStatus & ~ACMSTREAMHEADER_STATUSF_DONE) | ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

// Needs a live handle and the same stream that prepared the header, so it has to run before
// acmStreamClose.
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags)
{
    if (!Find(stream))
        return MMSYSERR_INVALHANDLE;
    if (flags)
        return MMSYSERR_INVALFLAG;
    if (!header)
        return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    if (header->dwReservedDriver[kPreparedStream] != stream)
        return MMSYSERR_INVALPARAM;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    header->dwReservedDriver[kPreparedStream] = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags)
{
    auto s = Find(stream);
    if (!s)
        return MMSYSERR_INVALHANDLE;
    // BLOCKALIGN is accepted but changes nothing, as the converter takes whole blocks in either
    // case.
    if (flags & ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END))
        return MMSYSERR_INVALFLAG;
    if (!header)
        return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    // The buffers may not have grown since they were prepared.
    if (header->dwReservedDriver[kPreparedStream] != stream ||
        header->cbSrcLength > header->dwReservedDriver[kPreparedSrc] ||
        header->cbDstLength > header->dwReservedDriver[kPreparedDst])
        return MMSYSERR_INVALPARAM;
    std::lock_guard lock(s->mutex);
    // Cleared before the work starts, so a failed conversion reports no bytes used and no DONE.
    header->cbSrcLengthUsed = 0;
    header->cbDstLengthUsed = 0;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
    // The reset has to come before Convert, or the old stream's tail would be mixed into the new
    // one's first output.
    if ((flags & ACM_STREAMCONVERTF_START) && !s->converter.Reset())
        return MMSYSERR_ERROR;
    uint32_t used = 0, produced = 0;
    if (!s->converter.Convert(header->pbSrc, header->cbSrcLength, header->pbDst, header->cbDstLength,
                              (flags & ACM_STREAMCONVERTF_END) != 0, used, produced))
        return MMSYSERR_ERROR;
    header->cbSrcLengthUsed = used;
    header->cbDstLengthUsed = produced;
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamReset(HACMSTREAM stream, uint32_t flags)
{
    auto s = Find(stream);
    if (!s)
        return MMSYSERR_INVALHANDLE;
    if (flags)
        return MMSYSERR_INVALFLAG;
    std::lock_guard lock(s->mutex);
    return s->converter.Reset() ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

} // namespace plat
