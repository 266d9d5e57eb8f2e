/*
 * Converts sound between two wave formats, chunk by chunk, through one ACM stream that stays open
 * between chunks. OpenConversion copies both formats, opens the stream, sizes one source and one
 * destination buffer for the largest chunk and prepares a header over them. ConvertChunk then
 * reuses that header for each chunk and leaves the result in the destination buffer. For PCM at
 * differing sample rates it also keeps a running byte balance and corrects the output by one block
 * when the balance calls for it.
 */
#include "capture/WaveConvertClass.h"

#include "platform/acm/WaveFormat.h"

#include <algorithm>
#include <cstring>

namespace {

// Room for one repeated block behind the estimated output.
constexpr uint32_t kSpareBytes = 100;

// Keeps only the bytes the format block itself occupies, so a caller may pass a larger buffer. A
// measured size of 0 refuses the block and leaves out unchanged.
bool CopyFormat(const uint8_t* block, size_t size, std::vector<uint8_t>& out)
{
    const size_t bytes = plat::FormatBlockBytes(block, size);
    if (bytes == 0)
        return false;
    out.assign(block, block + bytes);
    return true;
}

plat::riff::WaveFormatEx Fields(const std::vector<uint8_t>& block)
{
    return plat::riff::ReadWaveFormat(block.data(), std::min(block.size(), plat::riff::kWaveFormatExBytes));
}

} // namespace

TWaveConvertClass::~TWaveConvertClass() { CloseConversion(); }

// Starts by closing any earlier conversion, so an object can be reopened. On a failure after the
// stream was opened, m_prepared stays false: ConvertChunk refuses, and the next CloseConversion
// closes the stream.
bool TWaveConvertClass::OpenConversion(const uint8_t* source, size_t sourceBytes, const uint8_t* destination,
                                       size_t destinationBytes, uint32_t sourceCapacity)
{
    CloseConversion();
    m_capacity = sourceCapacity;
    if (!source || !destination || !CopyFormat(source, sourceBytes, m_sourceFormat)
        || !CopyFormat(destination, destinationBytes, m_destinationFormat))
        return false;
    const plat::riff::WaveFormatEx src = Fields(m_sourceFormat);
    const plat::riff::WaveFormatEx dst = Fields(m_destinationFormat);
    // At least 1, so the drift thresholds below never work with a block of zero bytes.
    m_destinationBlock = std::max<uint16_t>(uint16_t(dst.nBlockAlign), 1);
    // Tag 1 is PCM. The source byte rate is checked because the ratio divides by it.
    m_driftCompensation = src.wFormatTag == 1 && dst.wFormatTag == 1 && src.nSamplesPerSec != dst.nSamplesPerSec
                          && src.nAvgBytesPerSec != 0;
    // Output bytes per input byte: 16-bit stereo from 44100 to 48000 Hz gives 192000 / 176400,
    // about 1.088.
    m_ratio = m_driftCompensation ? double(dst.nAvgBytesPerSec) / double(src.nAvgBytesPerSec) : 1.0;
    m_drift = 0.0;

    if (plat::acmStreamOpen(&m_stream, m_sourceFormat.data(), m_sourceFormat.size(), m_destinationFormat.data(),
                            m_destinationFormat.size(), 0) != plat::MMSYSERR_NOERROR) {
        m_stream = 0;
        return false;
    }
    uint32_t dstBytes = 0;
    if (m_capacity == 0
        || plat::acmStreamSize(m_stream, m_capacity, &dstBytes, plat::ACM_STREAMSIZEF_SOURCE) != plat::MMSYSERR_NOERROR
        || dstBytes == 0)
        return false;
    // The most one source block can give is what the stream may hold back
    // (its filter's delay) plus that block's own share.
    uint32_t oneBlock = 0;
    const uint32_t sourceBlock = std::max<uint16_t>(uint16_t(src.nBlockAlign), 1);
    m_holdBack = plat::acmStreamSize(m_stream, sourceBlock, &oneBlock, plat::ACM_STREAMSIZEF_SOURCE)
                         == plat::MMSYSERR_NOERROR
                     ? oneBlock
                     : m_destinationBlock;
    dstBytes += kSpareBytes;
    try {
        m_source.assign(m_capacity, 0);
        m_destination.assign(dstBytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The header points into the two vectors, so they must not be resized until it has been
    // unprepared.
    m_header = plat::ACMSTREAMHEADER{};
    m_header.pbSrc = m_source.data();
    m_header.cbSrcLength = m_capacity;
    m_header.pbDst = m_destination.data();
    m_header.cbDstLength = dstBytes;
    m_prepared = plat::acmStreamPrepareHeader(m_stream, &m_header, 0) == plat::MMSYSERR_NOERROR;
    return m_prepared;
}

bool TWaveConvertClass::ConvertChunk(uint32_t bytes, const uint8_t* data)
{
    // Cleared first, so that each failing return leaves a size of 0.
    m_convertedSize = 0;
    if (!m_stream || !m_prepared || bytes > m_capacity || (bytes > 0 && !data))
        return false;
    if (bytes > 0)
        std::memcpy(m_source.data(), data, bytes);
    m_header.cbSrcLength = bytes;
    // The spare bytes stay free for a repeated block.
    m_header.cbDstLength = uint32_t(m_destination.size()) - kSpareBytes;
    // The start flag goes with each attempt until one succeeds; from then on the stream carries
    // its state over from chunk to chunk.
    const uint32_t flags = m_started ? plat::ACM_STREAMCONVERTF_BLOCKALIGN : plat::ACM_STREAMCONVERTF_START;
    if (plat::acmStreamConvert(m_stream, &m_header, flags) != plat::MMSYSERR_NOERROR)
        return false;
    m_started = true;
    m_convertedSize = std::min<uint32_t>(m_header.cbDstLengthUsed, m_header.cbDstLength);

    if (m_driftCompensation) {
        // Every chunk counts, also one whose output the resampler still holds:
        // leaving those out reads as excess and drops blocks, which on small
        // packets raises the pitch.
        const uint32_t block = m_destinationBlock;
        // Positive means too little output so far. At the ratio above, 1764 bytes in should give
        // 1920 out; if 1916 came, the drift grows by 4.
        m_drift += double(bytes) * m_ratio - double(m_convertedSize);
        // What the resampler holds back comes out with the next chunks; only a
        // shortfall beyond it is sound that was lost.
        if (m_drift >= double(m_holdBack) + block && m_convertedSize >= block
            && m_convertedSize + block <= m_destination.size()) {
            // Repeats the last block directly behind the output. With a hold-back of 8 and a block
            // of 4 this happens from a drift of 12, which leaves 8.
            std::memmove(m_destination.data() + m_convertedSize, m_destination.data() + m_convertedSize - block, block);
            m_convertedSize += block;
            m_drift -= block;
        } else if (m_drift <= -double(block) && m_convertedSize >= block) {
            // Too much output: the last block is cut off by shortening the size. With a block of
            // 4, a drift of -4 returns to 0.
            m_convertedSize -= block;
            m_drift += block;
        }
    }
    return true;
}

// The header is unprepared before the stream closes, and the buffers it points to are released
// only after that. May be called repeatedly, as a closed stream is skipped.
void TWaveConvertClass::CloseConversion()
{
    if (m_stream) {
        if (m_prepared)
            plat::acmStreamUnprepareHeader(m_stream, &m_header, 0);
        plat::acmStreamClose(m_stream);
        m_stream = 0;
    }
    m_prepared = false;
    m_started = false;
    m_driftCompensation = false;
    m_drift = 0.0;
    m_ratio = 1.0;
    m_holdBack = 0;
    m_convertedSize = 0;
    m_source.clear();
    m_source.shrink_to_fit();
    m_destination.clear();
    m_destination.shrink_to_fit();
    m_sourceFormat.clear();
    m_destinationFormat.clear();
}
