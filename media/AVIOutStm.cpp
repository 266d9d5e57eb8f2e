/*
 * Turns what callers write to a stream into chunks of the AVI file, and keeps each stream's format
 * and header. Writes end in the file object's WriteStreamChunk, which takes the lock and updates
 * the header's length and buffer size. Raw video is rearranged on the way into its stored form,
 * while compressed video passes through an encoder first. The encoder has to be opened before
 * frames are written, as that also supplies the stream's format.
 */
#include "media/AVIOutStm.h"

#include "core/ProgramServices.h"
#include "media/AVIOutFile.h"
#include "platform/pixels/DibRows.h"

#include <cmath>
#include <mutex>

using namespace plat::avi;

namespace {

// Halves go up, also below zero: 2.5 becomes 3 and -2.5 becomes -2.
int64_t RoundToInt64(long double x) { return int64_t(std::floor(x + 0.5L)); }

} // namespace

// Null data with a size gives a format of that many zero bytes, and it counts as set.
void TAVIOutStmBase::SetFormat(const void* data, uint32_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    m_format.assign(p, p + (p ? size : 0));
    m_format.resize(size, 0);
    m_hasFormat = true;
}

const uint8_t* TAVIOutStmBase::GetFormat() const { return m_hasFormat ? m_format.data() : nullptr; }
uint32_t TAVIOutStmBase::GetFormatSize() const { return uint32_t(m_format.size()); }
const AVISTREAMHEADER* TAVIOutStmBase::GetStreamHeader() const { return &m_header; }

// Length and buffer size start from zero because WriteChunkLocked builds them up from the chunks
// really written.
void TAVIOutStmBase::SetStreamInfo(const AVISTREAMHEADER& header)
{
    m_header = header;
    m_header.dwLength = 0;
    m_header.dwSuggestedBufferSize = 0;
}

// At rate 30000 and scale 1001, 1000 ms is 29.97 samples and gives 30. A zero scale gives 0
// instead of a division by zero.
int64_t TAVIOutStmBase::TimeToSample(int64_t milliseconds)
{
    if (m_header.dwScale == 0)
        return 0;
    return RoundToInt64((long double)milliseconds * m_header.dwRate / m_header.dwScale * 0.001L);
}

int64_t TAVIOutStmBase::SampleToTime(int64_t sample)
{
    if (m_header.dwRate == 0)
        return 0;
    return RoundToInt64((long double)sample * m_header.dwScale / m_header.dwRate * 1000.0L);
}

uint32_t TAVIOutStmBase::GetLength() { return m_header.dwLength; }

int TAVIOutStream::Write(uint32_t flags, const void* data, uint32_t size, uint32_t samples)
{
    return m_file->WriteStreamChunk(m_number, flags, data, size, samples);
}

uint32_t TAVIOutStream::GetLength() { return m_file->StreamLength(m_number); }

namespace {

// A frame as the file stores it, copied in the output's own pieces.
class StoredFrameSource final : public IByteSource {
public:
    explicit StoredFrameSource(const plat::pixels::DibRows& rows) : m_rows(rows) {}
    // Works from the offset alone and keeps no position between calls, so the output may choose
    // its own piece sizes.
    void CopyOut(uint64_t offset, uint8_t* dst, uint32_t n) const override
    {
        plat::pixels::CopyStoredBytes(m_rows, offset, dst, n);
    }

private:
    plat::pixels::DibRows m_rows;
};

} // namespace

// Keeps two formats: m_input describes the frames as callers pass them and is needed by each
// Write, while the converted copy becomes the stream's format.
TAVIOutRawVideoStream::TAVIOutRawVideoStream(TAVIOutFile* file, int number, const std::vector<uint8_t>& format)
    : TAVIOutStream(file, number), m_input(format)
{
    std::vector<uint8_t> stored = format;
    plat::pixels::ToStoredHeader(stored.data(), stored.size());
    SetFormat(stored.data(), uint32_t(stored.size()));
}

int TAVIOutRawVideoStream::Write(uint32_t flags, const void* data, uint32_t size, uint32_t samples)
{
    const auto rows = plat::pixels::RowsToStore(m_input.data(), m_input.size(), static_cast<const uint8_t*>(data), size);
    if (!rows)
        return TAVIOutStream::Write(flags, data, size, samples);
    // The chunk's size is that of the stored image, which need not equal the size passed in.
    return m_file->WriteStreamChunk(m_number, flags, StoredFrameSource(*rows), uint32_t(rows->ImageBytes()), samples);
}

HRESULT TAVIOutVCompressStream::OpenEncoder(const AVICOMPRESSOPTIONS* options, const uint8_t* format,
                                            uint32_t formatSize, uint32_t rate)
{
    m_encoder.reset();
    const AviFrameEncoderFactory& factory = ProgramServicesBundle().aviFrameEncoder.Get();
    // A factory set in the program services takes precedence over the built-in adapter.
    m_encoder = factory ? factory() : MakeVideoEncoderClassAdapter();
    if (!m_encoder)
        return AVIERR_NOCOMPRESSOR;
    const HRESULT hr = m_encoder->Open(options, format, formatSize, rate);
    if (hr == 0)
        SetFormat(m_encoder->OutputFormat(), m_encoder->OutputFormatSize());
    return hr;
}

// The caller's flags and sample count are ignored: the encoder decides the flags, and each call
// that writes a chunk adds one sample.
int TAVIOutVCompressStream::Write(uint32_t, const void* data, uint32_t size, uint32_t)
{
    if (!m_encoder)
        return AVIERR_NOCOMPRESSOR;
    m_encoder->NextFrame();
    // An empty frame still moves the encoder on and writes a zero-size chunk, so the stream's
    // length keeps step with time.
    if (!data || size == 0)
        return TAVIOutStream::Write(0, nullptr, 0, 1);
    const int rc = m_encoder->CompressFrame(data);
    // A failed frame writes no chunk, so the length doesn't grow.
    if (rc != 0)
        return rc;
    return TAVIOutStream::Write(m_encoder->OutputFlags(), m_encoder->OutputBuffer(), m_encoder->OutputSize(), 1);
}

AVISTREAMHEADER StreamInfoToHeader(const AVISTREAMINFO& info)
{
    AVISTREAMHEADER h;
    h.fccType = info.fccType;
    h.fccHandler = info.fccHandler;
    h.dwFlags = info.dwFlags;
    h.wPriority = info.wPriority;
    h.wLanguage = info.wLanguage;
    h.dwInitialFrames = info.dwInitialFrames;
    h.dwScale = info.dwScale;
    h.dwRate = info.dwRate;
    h.dwStart = info.dwStart;
    h.dwLength = info.dwLength;
    h.dwSuggestedBufferSize = info.dwSuggestedBufferSize;
    h.dwQuality = info.dwQuality;
    h.dwSampleSize = info.dwSampleSize;
    // The file's header holds the rectangle in 16-bit fields, hence the narrowing of each edge.
    h.rcFrame.left = int16_t(info.rcFrame.left);
    h.rcFrame.top = int16_t(info.rcFrame.top);
    h.rcFrame.right = int16_t(info.rcFrame.right);
    h.rcFrame.bottom = int16_t(info.rcFrame.bottom);
    return h;
}
